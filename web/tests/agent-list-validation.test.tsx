// One wrong-typed field in the service's agent list leaves that agent out (logged once) and the
// others shown; an answer that is not a list at all is an error of the parts that need it. The
// frame never falls over.
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import { App } from "../src/app/App";
import { initI18n } from "../src/i18n";
import { resetSessionForTests } from "../src/api/session";
import { resetRateLimitForTests } from "../src/api/agents";
import { readAgentList } from "../src/agents/documents";
import { refreshAgents, resetAgentsForTests, useAgents } from "../src/agents/store";
import { INVALID_ANSWER } from "../src/api/errors";
import { installShell } from "./fake-shell";
import { json, stubFetch } from "./fetch-stub";

const good = { id: "z2", name: "Ada", look: { color: "#123456", char: "A" } };
const wrong = [
  { id: "z1", name: 5 },
  { id: "z3", name: "Bea", look: { char: 7 } },
  { id: "z4", name: "Cy", grants: { capabilities: "all" } },
  { id: "z5", name: "Di", runs_on: ["device"] },
  { id: "z6", name: "Ed", role: { admin: true } },
];

function service(zorls: unknown) {
  return stubFetch((sent) => {
    if (sent.url.endsWith("/api/auth/get-session")) return json({ user: { id: "u1" } });
    if (new URL(sent.url).pathname === "/api/v1/zorls") return json({ zorls });
    return json({});
  });
}

describe("the service's agent list", () => {
  beforeAll(async () => {
    await initI18n("en");
  });
  beforeEach(() => {
    resetSessionForTests();
    resetRateLimitForTests();
    resetAgentsForTests();
  });

  it("leaves out each agent with a field of the wrong type, and logs it once", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(readAgentList({ zorls: [...wrong, good, { id: "z7", name: null, look: null }] }).map((a) => a.id)).toEqual(["z2", "z7"]);
    expect(warn).toHaveBeenCalledTimes(wrong.length);
    readAgentList({ zorls: [...wrong, good] });
    expect(warn).toHaveBeenCalledTimes(wrong.length);
  });

  it("shows the frame and the other agents when one agent's name is a number", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    window.history.replaceState(null, "", "/");
    installShell("main");
    service([{ id: "z1", name: 5 }, good]);
    render(<App />);
    expect(await screen.findByTestId("home")).toBeTruthy();
    await refreshAgents();
    expect(useAgents.getState().zorls.map((a) => a.id)).toEqual(["z2"]);
    expect((await screen.findAllByText("Ada")).length).toBeGreaterThan(0);
    expect(screen.getByTestId("frame")).toBeTruthy();
    expect(screen.queryByText(/Something went wrong/)).toBeNull();
  });

  it("takes an answer that is not a list as one error, keeping the frame", async () => {
    window.history.replaceState(null, "", "/");
    installShell("main");
    service("not a list");
    render(<App />);
    expect(await screen.findByTestId("home")).toBeTruthy();
    await refreshAgents();
    expect(useAgents.getState().error).toBe(INVALID_ANSWER);
    expect(screen.getByTestId("frame")).toBeTruthy();
  });
});
