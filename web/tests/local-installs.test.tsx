// Agents of this Mac from packs and plans: the plan rule that turns the "On this Mac" switch on,
// and the pack import's way to this Mac (device first, bind, refresh, open its page).
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { initI18n } from "../src/i18n";
import { resetRateLimitForTests } from "../src/api/agents";
import { DEFAULT_CONFIG, usePublicConfig } from "../src/api/public-config";
import { NO_FLAGS, useSession } from "../src/api/session";
import { resetCompanionForTests, useCompanion } from "../src/agents/companion";
import { planAllowsNoCloudAgent } from "../src/agents/plan";
import { resetAgentsForTests } from "../src/agents/store";
import ImportPackDialog from "../src/app/dialogs/ImportPackDialog";
import { readBilling } from "../src/api/billing";
import { installShell, type FakeShell } from "./fake-shell";
import { json } from "./fetch-stub";
import { fakeService, type Service } from "./service-answers";

describe("whether the plan allows a new cloud agent", () => {
  const billing = (doc: Record<string, unknown>) => readBilling(doc);
  it.each([
    ["billing unknown", null, "invite_only", false],
    ["a paid plan needed and none", billing({ planRequired: true }), "open", true],
    ["a paid plan needed and cancelled", billing({ planRequired: true, plan: "Team", status: "canceled" }), "open", true],
    ["a paid plan needed and in force", billing({ planRequired: true, plan: { name: "Team" }, status: "active" }), "invite_only", false],
    ["a free plan where sign-up is by invitation", billing({ plan: "free" }), "invite_only", true],
    ["a free plan where sign-up is open", billing({ plan: "free" }), "open", false],
    ["a paid plan where sign-up is by invitation", billing({ plan: "Pro", status: "trialing" }), "invite_only", false],
  ])("%s", (_case, read, signupMode, blocked) => {
    expect(planAllowsNoCloudAgent(read, { signupMode })).toBe(blocked);
  });
});

const DEVICE = { deviceId: "dev-1", deviceLabel: "Ada's computer" };
const PACK = '{"name":"Scout"}';
let shell: FakeShell;
let service: Service;

function start(billingAnswer: unknown = { plan: "Team", status: "active" }) {
  shell = installShell("main").on("companion_device", DEVICE).answerNull("companion_bind");
  service = fakeService({
    "GET /api/v1/billing": billingAnswer,
    "POST /api/v1/zorls/pack/preview": { name: "Scout", skills: [1], memories: [], routines: [] },
    "POST /api/v1/zorls/pack/import": { id: "scout1" },
    "GET /api/v1/zorls": { zorls: [] },
  });
  useCompanion.setState({ deviceId: DEVICE.deviceId, server: true });
}

function showDialog() {
  const router = createMemoryRouter([{ path: "/", element: <ImportPackDialog /> }, { path: "*", element: <p>elsewhere</p> }], { initialEntries: ["/"] });
  render(<RouterProvider router={router} />);
  return router;
}

async function choosePack() {
  fireEvent.change(await screen.findByLabelText("Pack file"), { target: { files: [new File([PACK], "scout.zorlpack.json", { type: "application/json" })] } });
  await screen.findByText("Scout");
}

beforeAll(async () => {
  await initI18n("en");
});

beforeEach(() => {
  resetRateLimitForTests();
  resetAgentsForTests();
  resetCompanionForTests();
  usePublicConfig.setState({ ...DEFAULT_CONFIG, signupMode: "open" });
  useSession.setState({ status: "authenticated", user: { id: "u1" }, account: NO_FLAGS, error: null });
});

afterEach(() => {
  useSession.setState({ status: "loading", user: null, account: NO_FLAGS, error: null });
});

describe("importing a pack on this Mac", () => {
  it("asks for the device first, sends it, binds the agent and opens its page", async () => {
    start();
    const router = showDialog();
    await choosePack();
    const here = screen.getByRole("checkbox", { name: "On this computer" }) as HTMLInputElement;
    expect(here.checked).toBe(false);
    fireEvent.click(here);
    fireEvent.click(screen.getByRole("button", { name: "Import" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/companion/scout1"));
    expect(service.requests("POST /api/v1/zorls/pack/import")[0]!.body).toEqual({ pack: PACK, device: DEVICE });
    expect(shell.callsOf("companion_bind").map((c) => c.args)).toEqual([{ zorlId: "scout1" }]);
    expect(service.requests("GET /api/v1/zorls").length).toBeGreaterThan(0);
  });

  it("imports in the cloud with the switch off", async () => {
    start();
    const router = showDialog();
    await choosePack();
    fireEvent.click(screen.getByRole("button", { name: "Import" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/zorls/scout1"));
    expect(service.requests("POST /api/v1/zorls/pack/import")[0]!.body).toEqual({ pack: PACK });
  });

  it("says this Mac is not available when it gives no device, and imports nothing", async () => {
    start();
    shell.on("companion_device", () => {
      throw "not_configured";
    });
    showDialog();
    await choosePack();
    fireEvent.click(screen.getByRole("checkbox", { name: "On this computer" }));
    fireEvent.click(screen.getByRole("button", { name: "Import" }));
    expect((await screen.findByRole("alert")).textContent).toBe("This computer is not available for Zorls right now.");
    expect(service.requests("POST /api/v1/zorls/pack/import")).toHaveLength(0);
  });

  it("turns the switch on by itself when the plan allows no new cloud agent, and leaves the user's choice", async () => {
    start({ planRequired: true });
    showDialog();
    const here = (await screen.findByRole("checkbox", { name: "On this computer" })) as HTMLInputElement;
    await waitFor(() => expect(here.checked).toBe(true));
    fireEvent.click(here);
    expect(here.checked).toBe(false);
  });

  it("leaves the switch off when billing cannot be read", async () => {
    start(json({ error: "service_unavailable" }, 503));
    showDialog();
    const here = (await screen.findByRole("checkbox", { name: "On this computer" })) as HTMLInputElement;
    await waitFor(() => expect(service.requests("GET /api/v1/billing")).toHaveLength(1));
    expect(here.checked).toBe(false);
  });
});

describe("a new agent on this Mac", () => {
  it("sets the model chosen in the dialog once it is created", async () => {
    start();
    service
      .on("GET /api/v1/zorls/models", { providers: [{ id: "anthropic", name: "Anthropic", models: ["claude-x", "claude-y"], keys: [{ id: "k1", label: "Work", last4: "abcd" }] }] })
      .on("POST /api/v1/zorls/companions/new", { id: "new1" })
      .on("PUT /api/v1/zorls/new1/model", {});
    const { default: NewZorlDialog } = await import("../src/app/dialogs/NewZorlDialog");
    const router = createMemoryRouter([{ path: "/", element: <NewZorlDialog /> }, { path: "*", element: <p>elsewhere</p> }], { initialEntries: ["/"] });
    render(<RouterProvider router={router} />);
    fireEvent.change(await screen.findByLabelText("Name"), { target: { value: "Scout" } });
    fireEvent.click(screen.getByRole("checkbox", { name: "On this computer" }));
    const picker = await screen.findByTestId("model-picker");
    await waitFor(() => expect(picker.querySelectorAll("option").length).toBeGreaterThan(1));
    fireEvent.change(picker.querySelector("select")!, { target: { value: "0" } });
    fireEvent.change(picker.querySelectorAll("select")[1]!, { target: { value: "claude-y" } });
    fireEvent.click(screen.getByRole("button", { name: "Create" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/companion/new1"));
    expect(service.requests("PUT /api/v1/zorls/new1/model").map((r) => r.body)).toEqual([
      { source: "external", keyId: "k1", provider: "anthropic", model: "claude-y", thinking: "off" },
    ]);
    expect(service.requests("POST /api/v1/zorls/companions/new")[0]!.body).toMatchObject({ ...DEVICE, name: "Scout" });
  });
});
