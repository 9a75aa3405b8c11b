// The page's command list against the program's registered tables (src/desktop/native-table.json,
// written by `make commands-table` and checked against the program by the native tests): every
// command and shell operation the page calls exists, is sent the way the program reads it, and
// carries exactly the argument keys the program's reader takes.
import { describe, expect, it } from "vitest";
import { commands } from "../src/desktop/commands";
import { shellOps } from "../src/desktop/shell-ops";
import table from "../src/desktop/native-table.json";
import { installShell, type Call } from "./fake-shell";

interface Key {
  key: string;
  type: string;
  required: boolean;
}
interface Row {
  name: string;
  kind: string;
  available: boolean;
  args: Key[];
}

const rows = (list: Row[]) => new Map(list.map((row) => [row.name, row]));
const programCommands = rows(table.commands);
const programOperations = rows(table.operations);

type Caller = (...args: unknown[]) => Promise<unknown>;

// Calls every function of `api` once, with a placeholder for each parameter, and answers what
// each one sent.
async function callsOf(api: Record<string, Caller>): Promise<Array<[string, Call]>> {
  const out: Array<[string, Call]> = [];
  for (const [name, fn] of Object.entries(api)) {
    const shell = installShell();
    // The fake refuses what it has no handler for; only what was sent matters here.
    await fn(...Array.from({ length: fn.length }, () => "x")).catch(() => {});
    expect(shell.calls, name).toHaveLength(1);
    out.push([name, shell.calls[0]!]);
  }
  return out;
}

// What a call sent, in the terms of the program's reader.
function sent(call: Call): { raw: boolean; keys: string[]; headers: string[] } {
  const headers = Object.keys(call.options?.headers ?? {}).map((h) => h.toLowerCase());
  const args = call.args;
  const raw = typeof args === "string" || args instanceof ArrayBuffer || ArrayBuffer.isView(args);
  return { raw, keys: raw ? [] : Object.keys(args ?? {}), headers };
}

function expectReadAsSent(row: Row, call: Call) {
  const what = sent(call);
  const keys = row.args.filter((k) => k.type !== "header" && k.type !== "raw body");
  expect(what.raw, `${row.name}: raw body`).toBe(row.args.some((k) => k.type === "raw body"));
  expect(what.headers.sort(), `${row.name}: headers`).toEqual(
    row.args.filter((k) => k.type === "header").map((k) => k.key).sort(),
  );
  expect(what.keys.sort(), `${row.name}: argument keys`).toEqual(keys.map((k) => k.key).sort());
}

describe("the page's command list", () => {
  it("holds the program's 55 commands", () => {
    expect(programCommands.size).toBe(55);
  });

  it("calls only registered commands, with the keys the program reads", async () => {
    for (const [name, call] of await callsOf(commands as unknown as Record<string, Caller>)) {
      const row = programCommands.get(call.cmd);
      expect(row, `${name} calls ${call.cmd}`).toBeDefined();
      expectReadAsSent(row!, call);
    }
  });

  it("calls only shell operations that the program carries out, with the keys it reads", async () => {
    for (const [name, call] of await callsOf(shellOps as unknown as Record<string, Caller>)) {
      const row = programOperations.get(call.cmd);
      expect(row, `${name} calls ${call.cmd}`).toBeDefined();
      expect(row!.available, `${call.cmd} has a handler`).toBe(true);
      expectReadAsSent(row!, call);
    }
  });
});
