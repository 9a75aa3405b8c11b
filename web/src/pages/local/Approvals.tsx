// The local agent's pending permission requests, each with its answers. "Don't allow" is always
// offered; the other answers only when the request lists them. A failed answer is left alone: the next
// state event removes the card once an answer took.
import { useTranslation } from "react-i18next";
import type { Approval } from "../../agents/companion";
import { commands, quietly } from "../../desktop/commands";
import { ApprovalCard } from "../../app/ApprovalCard";

const TITLES: Record<string, string> = {
  mac_files: "approvals.kinds.mac_files",
  shell_network: "approvals.kinds.shell_network",
  browser: "approvals.kinds.browser",
  zorl_delegate: "approvals.kinds.zorl_delegate",
  mcp_write: "approvals.kinds.mcp_write",
  credential_fill: "approvals.kinds.credential_fill",
};

const SESSION: Record<string, string> = {
  mac_files: "approvals.session.mac_files",
  browser: "approvals.session.browser",
};

const ALWAYS: Record<string, string> = {
  browser: "approvals.always.browser",
  zorl_delegate: "approvals.always.zorl_delegate",
  mcp_write: "approvals.always.mcp_write",
  credential_fill: "approvals.always.credential_fill",
  mac_files: "approvals.always.mac_files",
};

/** The answers an approval offers, in the order they are shown. */
export function approvalAnswers(approval: Approval): Array<{ decision: string; key: string }> {
  const answers = [{ decision: "deny", key: "approvals.deny" }];
  if (approval.options.includes("session")) {
    answers.push({ decision: "session", key: SESSION[approval.kind] ?? "approvals.session.other" });
  }
  if (approval.options.includes("always")) {
    answers.push({ decision: "always", key: ALWAYS[approval.kind] ?? "approvals.always.other" });
  }
  if (approval.options.includes("once")) answers.push({ decision: "once", key: "approvals.once" });
  return answers;
}

// The program words what a permission is for in its own terms ("click · Send", "write in Name ·
// “Ana”", "choose “M” in Size", "press Enter", "password → Email"); these read them back as a
// label of the page's language. Anything else is shown as it came.
const DETAILS: Array<[kind: string, pattern: RegExp, key: string, names: string[]]> = [
  ["browser", /^click · (.*)$/s, "click", ["label"]],
  ["browser", /^write in (.*) · “(.*)”$/s, "fill", ["label", "value"]],
  ["browser", /^choose “(.*)” in (.*)$/s, "select", ["value", "label"]],
  ["browser", /^press (.+)$/s, "keys", ["keys"]],
  ["credential_fill", /^username → (.*)$/s, "username", ["label"]],
  ["credential_fill", /^password → (.*)$/s, "password", ["label"]],
];

/** The text key and values of a permission's detail, or null when it is to be shown as it is. */
export function approvalDetail(kind: string, detail: string): { key: string; values: Record<string, string> } | null {
  for (const [of, pattern, key, names] of DETAILS) {
    const match = of === kind ? pattern.exec(detail) : null;
    if (match) return { key: `approvalDetails.${key}`, values: Object.fromEntries(names.map((name, i) => [name, match[i + 1]!])) };
  }
  return null;
}

/** The detail in the page's words, when the page has words for it; the exact text is shown below it. */
function DetailLine({ approval }: { approval: Approval }) {
  const { t } = useTranslation("local");
  const label = approvalDetail(approval.kind, approval.detail);
  return label ? <p className="text-zinc-600 dark:text-zinc-300">{t(label.key, label.values)}</p> : null;
}

function LocalApproval({ approval, names }: { approval: Approval; names: (id: string) => string }) {
  const { t } = useTranslation("local");
  // Names and subjects come from the agent: isolated, so that one cannot turn the title around.
  const subject = `\u2068${approval.kind === "zorl_delegate" ? names(approval.subject) : approval.subject}\u2069`;
  const title = t(TITLES[approval.kind] ?? "approvals.kinds.other", { subject });
  const choices = approvalAnswers(approval).map(({ decision, key }) => ({
    id: decision,
    label: t(key),
    tone: decision === "deny" ? ("deny" as const) : decision === "once" ? ("allow" as const) : ("grant" as const),
    onChoose: () => quietly(commands.companionAnswer(approval.id, decision)),
  }));
  return (
    <ApprovalCard title={title} choices={choices} exact={[approval.subject, approval.detail]}>
      {approval.detail ? <DetailLine approval={approval} /> : null}
      {approval.kind === "mac_files" ? <p className="text-xs text-zinc-600 dark:text-zinc-400">{t("approvals.readOnly")}</p> : null}
    </ApprovalCard>
  );
}

export function Approvals({ approvals, names }: { approvals: Approval[]; names: (id: string) => string }) {
  const { t } = useTranslation("local");
  if (approvals.length === 0) return null;
  return (
    <section className="flex flex-col gap-3" aria-label={t("approvals.count", { count: approvals.length })}>
      <p className="text-sm font-medium text-amber-700 dark:text-amber-300">{t("approvals.count", { count: approvals.length })}</p>
      {approvals.map((approval) => (
        <LocalApproval key={approval.id} approval={approval} names={names} />
      ))}
    </section>
  );
}
