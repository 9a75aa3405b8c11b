// Accessibility checks of a page in the real program: axe-core, the accessibility engine,
// injected into the page over WebDriver and run on the whole document. A violation of impact
// moderate or above fails, naming the rule and the elements. With AXE_REPORT set to a file,
// nothing fails: every finding is appended to that file as one JSON line (with the time the check
// took), for a survey.

import fs from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
let source = null;
function axeSource() {
  source ??= fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
  return source;
}

const FAILING = new Set(["moderate", "serious", "critical"]);

// Loads axe into the page unless this document has it already.
async function inject(driver) {
  const present = await driver.run(`return typeof window.axe === "object";`);
  if (present) return;
  await driver.request("POST", `/session/${driver.session}/execute/sync`, { script: `${axeSource()}\nreturn true;`, args: [] }, 60000);
  // A menu or a list that pops up over the page is drawn at the end of the document, outside the
  // landmarks, like a dialog, which axe already lets stand there.
  await driver.run(`window.axe.configure({ checks: [{ id: "region", options: { regionMatcher: args[0] } }] });`,
    "dialog, [role=dialog], [role=alertdialog], [role=menu], [role=listbox], svg");
}

// The violations of impact moderate or above on the page as it stands, each as
// { id, impact, help, nodes: [{ target, html, summary }] }.
export async function axeViolations(driver) {
  await inject(driver);
  const found = await driver.run(`
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({
      id: v.id, impact: v.impact, help: v.help,
      nodes: v.nodes.map((n) => ({ target: n.target.join(" "), html: n.html.slice(0, 160), summary: (n.failureSummary || "").split("\\n").slice(1, 3).join(" ").trim() })),
    }));`);
  return found.filter((v) => FAILING.has(v.impact));
}

// What the checks cost this suite, said once as it ends.
const spent = { pages: 0, ms: 0 };
process.on("exit", () => {
  if (spent.pages) console.log(`accessibility checks: ${spent.pages} pages in ${(spent.ms / 1000).toFixed(1)} s`);
});

// Fails, naming every rule broken on the page and its elements; `where` names the page.
export async function assertAccessible(driver, where) {
  const started = Date.now();
  const violations = await axeViolations(driver);
  spent.pages += 1;
  spent.ms += Date.now() - started;
  if (process.env.AXE_REPORT) {
    fs.appendFileSync(process.env.AXE_REPORT, `${JSON.stringify({ where, ms: Date.now() - started, violations })}\n`);
    return;
  }
  if (!violations.length) return;
  const lines = violations.flatMap((v) => [
    `${v.id} (${v.impact}): ${v.help}`,
    ...v.nodes.slice(0, 6).map((n) => `    ${n.target}  ${n.html}${n.summary ? `\n      ${n.summary}` : ""}`),
    ...(v.nodes.length > 6 ? [`    … and ${v.nodes.length - 6} more`] : []),
  ]);
  throw new Error(`${where}: ${violations.length} accessibility rule(s) broken\n  ${lines.join("\n  ")}`);
}
