// The demo's tour of the program over WebDriver, a step at a time, with a picture after each in
// the tour's folder (NN-name.png): signing in with the printed account, the dashboard with the
// team, Nova's chat with its live steps, the group chat, a turn of Mika on this computer with its
// approval, the demo page shared with Mika in a browser tab, Iris's computer taking a click and
// keys, Nova's files, team memory and the Skill Hub. The demo's test takes the first steps.

import path from "node:path";
import { sleep, waitFor } from "./webdriver.mjs";
import { pageTools, SIZES, tool } from "./page_shots.mjs";
import { focus, picture, windowsTitled } from "./x11.mjs";
import { COLOURS } from "./fake_desktop.mjs";
import { INK } from "./demo_screen.mjs";
import { LOCAL, LIVE_TASK, PAGE_DONE_TITLE, PAGE_TITLE, WORKSPACE } from "./demo_services.mjs";

export const TEAM = ["Iris", "Nova", "Atlas", "Mika"];

const isMain = (w) => w.width >= 880;

export function tourTools(driverOf, shots) {
  const tools = pageTools(driverOf, shots);
  let pictures = 0;
  const numbered = (name) => `${String(++pictures).padStart(2, "0")}-${name}`;
  const settle = () => driverOf().run(
    `await document.fonts.ready; await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  // The page as WebDriver draws it.
  const shoot = async (name) => {
    await settle();
    await sleep(200);
    await tools.shoot(numbered(name));
  };
  // The whole main window from the X server, with the browser tabs' own views in it.
  const shootWindow = async (name) => {
    await settle();
    const main = (await windowsTitled("Velmora")).find(isMain);
    await waitFor(`the window to show ${name}`, async () => {
      const pic = await picture(main.id);
      let dark = 0, all = 0;
      for (let y = 0; y < pic.height; y += 16) for (let x = 0; x < pic.width; x += 16, all++) if (pic.pixel(x, y).every((v) => v < 16)) dark++;
      return dark < all / 2;
    }, 10000, 200);
    await sleep(400);
    await tool("import", ["-window", main.id, path.join(shots, `${numbered(name)}.png`)]);
  };
  return { ...tools, driver: driverOf, shoot, shootWindow };
}

// Signs in with `account` and waits for the dashboard to list the team.
export async function signInAndSeeTeam(t, account) {
  await t.signIn(account);
  await waitFor("the dashboard's team", async () => {
    const team = await t.textOf('[data-testid="home"] [data-testid="team"]');
    return !!team && TEAM.every((name) => team.includes(name));
  }, 20000, 100).catch(async (error) => {
    throw new Error(`${error.message}: ${await t.textOf('[data-testid="home"]')}`);
  });
}

// The last reply shown whole, as far as the window allows.
const showLastReply = (t) => t.driver().run(`[...document.querySelectorAll('[data-testid="reply"]')].pop()?.scrollIntoView({ block: "end" });`);

const reply = (t) => t.driver().run(`const r = [...document.querySelectorAll('[data-testid="reply"]')]; return r.length ? r[r.length - 1].innerText : "";`);

// Sends `prompt` to Mika and answers each approval it asks with `choice` (the button's text);
// answers the reply's text once the turn ended.
export async function localTurn(t, prompt, choices, { onApproval = async () => {} } = {}) {
  await t.open(`/companion/${LOCAL.id}`, "textarea");
  await waitFor("the composer", () => t.driver().run(`const box = document.querySelector("textarea"); return !!box && !box.disabled;`), 15000, 100);
  const before = await reply(t);
  await t.driver().type(await t.driver().find("textarea"), `${prompt}\uE007`);
  for (const choice of choices) {
    await waitFor("the approval", () => t.has('[data-testid="approval"]'), 30000, 100);
    await onApproval();
    if (!(await t.clickText(choice, '[data-testid="approval"]'))) throw new Error(`no "${choice}" on the approval`);
    await waitFor("the approval to go", async () => !(await t.has('[data-testid="approval"]')), 10000, 100);
  }
  let text = "";
  await waitFor("Mika's reply, with the turn over", async () => {
    text = await reply(t);
    const status = (await t.textOf('[data-testid="local-status"]')) ?? "";
    return text !== before && text.includes("You asked") && status.startsWith("Ready");
  }, 30000, 100).catch((error) => {
    throw new Error(`${error.message}: ${text}`);
  });
  return reply(t);
}

// The tour; `step(name, fn)` runs and reports each part.
export async function tour({ t, step, account, pageUrl }) {
  const driver = t.driver;

  await step("signing in with the printed account shows the dashboard with the team", async () => {
    await t.resizeMain(SIZES.wide);
    await signInAndSeeTeam(t, account);
    await waitFor("what needs the user", () => t.has('[data-testid="needs"] [data-kind]'), 15000, 100);
    await t.shoot("dashboard");
  });

  await step("Nova's chat follows its running task with live steps", async () => {
    await t.open(`/zorls/${LIVE_TASK.zorl}`, '[data-testid="agent-chat"]');
    const chat = async () => (await t.textOf('[data-testid="agent-chat"]')) || "";
    await waitFor("a live step", async () => (await chat()).includes("vendor-"), 20000, 200);
    await t.clickText("Show live detail");
    await waitFor("the live text", async () => (await chat()).includes("Vendor"), 20000, 200);
    await t.shoot("chat-live");
  });

  await step("the group chat", async () => {
    await t.open("/groups/launch", '[data-testid="group-chat"] [data-testid="group-message"]');
    await t.shoot("group-chat");
  });

  let text = "";
  await step("Mika works on this computer: its folder, the sandboxed shell and a folder it asks for", async () => {
    text = await localTurn(t, "What is left for the launch?", ["This folder while the app is open"], {
      onApproval: () => t.shoot("local-approval"),
    });
    for (const part of [WORKSPACE["notes.md"].split("\n")[0], "Hello from the sandbox", "Budget 2026.txt", pageUrl]) {
      if (!text.includes(part)) throw new Error(`the reply lacks ${part}: ${text}`);
    }
    await showLastReply(t);
    await t.shoot("local-reply");
  });

  await step("the link in Mika's reply opens the demo page in a tab, which the user shares", async () => {
    const links = await driver().run(`return [...document.querySelectorAll('[data-testid="reply"] a')].map((a) => a.href);`);
    if (!links.includes(pageUrl)) throw new Error(`no link to the demo page: ${links}`);
    await driver().run(`[...document.querySelectorAll('[data-testid="reply"] a')].find((a) => a.href === args[0]).click();`, pageUrl);
    await waitFor("the browser with the page", async () => (await t.has('[data-testid="browser-view"]')) && (await t.shows(PAGE_TITLE)()), 15000, 100);
    await waitFor("the tab shared", async () => (await t.clickText("Share this tab with the Companion", '[data-testid="browser-view"]')) ||
      (await t.has('[data-testid="browser-view"] button[aria-pressed="true"]')), 15000, 100);
    await waitFor("the tab shown as shared", () => t.has('[data-testid="browser-view"] button[aria-pressed="true"]'), 5000, 50);
  });

  await step("Mika reads the shared tab and ticks the checklist after asking for the site", async () => {
    text = await localTurn(t, "Read the page I shared and tick the checklist", ["Allow this time"], {
      onApproval: () => t.shoot("browser-approval"),
    });
    if (!text.includes(PAGE_DONE_TITLE)) throw new Error(`the reply does not tell the page's change: ${text}`);
    await t.open("/browser", '[data-testid="browser-stage"]');
    await waitFor("the page ticked", t.shows(PAGE_DONE_TITLE), 10000, 100);
    await t.shootWindow("browser");
  });

  await step("Iris's computer: the screen ticks, takes a click and the keys typed", async () => {
    await t.open("/zorls/agent_1/computer", '[data-testid="remote-desktop"]');
    const pixel = (x, y) => driver().run(`
      const canvas = document.querySelector('[data-testid="remote-desktop"] canvas');
      if (!canvas || canvas.width < 100) return null;
      return [...canvas.getContext("2d").getImageData(args[0], args[1], 1, 1).data.slice(0, 3)];`, x, y);
    const near = (a, b) => !!a && a.every((v, i) => Math.abs(v - b[i]) <= 3);
    await waitFor("the remote screen", async () => near(await pixel(600, 400), COLOURS.window), 20000, 200);
    await driver().click(await driver().find('[data-testid="remote-desktop"] canvas'));
    await focus((await windowsTitled("Velmora")).find(isMain).id);
    await tool("xdotool", ["type", "--delay", "80", "Hello Iris"]);
    // The keys reach the notes window of the screen: its first line's second letter is drawn
    // where the hint was.
    await waitFor("the keys on the screen", async () => near(await pixel(198, 166), INK), 10000, 200);
    await sleep(500);
    await t.shoot("remote-computer");
  });

  await step("Nova's working folder", async () => {
    await t.open(`/files?zorl=nova`, '[data-testid="files"]');
    await waitFor("the listing", () => t.has('[data-testid="entry"]'), 15000, 100);
    await t.shoot("files");
  });

  await step("team memory and the Skill Hub", async () => {
    await t.open("/settings/team-memory", '[data-testid="team-memory"] li');
    await t.shoot("team-memory");
    await t.open("/skill-hub", '[data-testid="skill-hub"] a[href="/t/inbox"]');
    await t.shoot("skill-hub");
  });
}
