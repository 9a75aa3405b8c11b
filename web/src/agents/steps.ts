// What a tool step is shown as: a text key of the "agents" namespace ("steps.*") and the values
// it takes. The caller translates, e.g. t(`agents:${label.key}`, label.values).

export interface StepLabel {
  key: string;
  values: Record<string, string>;
}

const MOST = 60;
const CREDENTIAL = /\{\{credential:[0-9A-Za-z-]{36}(?::(?:username|secret))?\}\}/g;

/** Tools of the service with a fixed label. */
export const FIXED_STEP_TOOLS = new Set([
  "vault_search",
  "vault_read",
  "vault_write",
  "vault_blob",
  "vault_deliver_file",
  "web_research",
  "computer_read",
  "computer_snapshot",
  "computer_screenshot",
  "computer_navigate",
  "computer_click",
  "computer_upload_image",
  "computer_type",
  "computer_key",
  "computer_scroll",
  "computer_files_list",
  "computer_files_read",
  "computer_files_write",
  "computer_exec",
  "propose_action",
  "execute_approved",
  "credentials_list",
  "skill_read",
  "mcp_tools",
  "mcp_call",
]);

export function cut(value: string, most = MOST): string {
  return value.length > most ? value.slice(0, most) + "…" : value;
}

const str = (value: unknown): string => (typeof value === "string" ? value : "");

function hostAndPath(url: string): string {
  try {
    const parsed = new URL(url);
    return parsed.host + (parsed.pathname === "/" ? "" : parsed.pathname);
  } catch {
    return url;
  }
}

/**
 * A step's label from its tool and arguments. `mask` replaces every saved sign-in placeholder
 * in typed text.
 */
export function stepLabel(tool: string, args: Record<string, unknown> = {}, mask = "••••"): StepLabel {
  if (tool.startsWith("mcp:")) {
    const [server = "", name = ""] = tool.slice(4).split("/");
    const to = str(args.to) || str(args.recipient) || str(args.channel);
    if (to) return { key: "steps.mcpMessage", values: { to: cut(to), subject: cut(str(args.subject) || str(args.title)) } };
    return { key: "steps.mcpTool", values: { tool: cut(name.replace(/[_-]/g, " ")), server: cut(server) } };
  }
  if (tool === "computer") {
    const operation = str(args.operation);
    switch (operation) {
      case "navigate":
        return { key: "steps.computer.navigate", values: { target: cut(hostAndPath(str(args.url) || str(args.host))) } };
      case "type":
        return { key: "steps.computer.type", values: { text: cut(str(args.text).replace(CREDENTIAL, mask)) } };
      case "exec":
        return { key: "steps.computer.exec", values: { command: cut(str(args.command)) } };
      case "files/write":
        return { key: "steps.computer.write", values: { path: cut(str(args.path)) } };
      case "click":
      case "key":
      case "scroll":
        return { key: `steps.computer.${operation}`, values: {} };
      default:
        return { key: "steps.generic", values: { tool } };
    }
  }
  if (FIXED_STEP_TOOLS.has(tool)) return { key: `steps.fixed.${tool}`, values: {} };
  return { key: "steps.generic", values: { tool } };
}
