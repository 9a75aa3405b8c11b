import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { initI18n } from "../src/i18n";
import { resetRateLimitForTests } from "../src/api/agents";
import { NO_FLAGS, useSession } from "../src/api/session";
import ProvidersPage from "../src/pages/providers/ProvidersPage";
import { awaitDeviceSignIn, useProviderKeys, type DeviceStart } from "../src/providers/keys";
import { json } from "./fetch-stub";
import { fakeService, type Service } from "./service-answers";

const CATALOG = {
  providers: [
    { id: "anthropic", name: "Anthropic", models: ["a1", "a2"] },
    { id: "openai", name: "OpenAI", models: [{ id: "o1" }] },
    { id: "openai-codex", name: "ChatGPT", models: ["c1"], signIn: "chatgpt" },
  ],
};
const saved = (extra = {}) => ({ id: "k 1", provider: "anthropic", providerName: "Anthropic", label: "Work", last4: "wxyz", status: "unvalidated", ...extra });

let service: Service;

beforeAll(async () => {
  await initI18n("en");
});

beforeEach(() => {
  resetRateLimitForTests();
  useProviderKeys.setState({ keys: [], loaded: false, error: "" });
  useSession.setState({ status: "authenticated", user: { id: "u1" }, account: NO_FLAGS, error: null });
  service = fakeService({
    "GET /api/v1/zorls/models-catalog": CATALOG,
    "GET /api/v1/zorls/provider-keys": { keys: [] },
    "POST /api/v1/zorls/provider-keys": (_: unknown, body: { label: string }) => ({ key: saved({ label: body.label }) }),
    "POST /api/v1/zorls/provider-keys/k%201/validate": { key: saved({ status: "valid" }), result: "valid", models: ["a1", "a2"] },
  });
});

afterEach(() => {
  vi.useRealTimers();
  useSession.setState({ status: "loading", user: null, account: NO_FLAGS, error: null });
});

function show() {
  render(
    <MemoryRouter>
      <ProvidersPage />
    </MemoryRouter>,
  );
}

describe("the model providers page", () => {
  it("needs a key of 8 characters, sends it trimmed, checks it and lists it", async () => {
    show();
    expect(await screen.findByText("No key saved yet. Add one below: a Zorl cannot work without it.")).toBeTruthy();
    const form = await screen.findByTestId("add-key");
    // The subscription provider is not offered in the form; the first other one is chosen.
    expect(within(form).getAllByRole("option").map((o) => o.textContent)).toEqual(["Anthropic", "OpenAI"]);
    const key = within(form).getByLabelText("API key") as HTMLInputElement;
    const save = within(form).getByRole("button", { name: "Save key" }) as HTMLButtonElement;
    fireEvent.change(key, { target: { value: "  abcdefg  " } });
    expect(save.disabled).toBe(true);
    fireEvent.change(key, { target: { value: "  abcdefgh  " } });
    expect(save.disabled).toBe(false);
    fireEvent.click(save);
    expect(await screen.findByText("Anthropic key works. 2 models available.")).toBeTruthy();
    expect(service.requests("POST /api/v1/zorls/provider-keys")[0]!.body).toEqual({ provider: "anthropic", label: "Anthropic", apiKey: "abcdefgh" });
    expect(key.value).toBe("");
    expect(screen.getByText("Saved keys · 1")).toBeTruthy();
    expect(within(screen.getByTestId("saved-key")).getByText("Works")).toBeTruthy();
    // Nothing of the key reached page storage.
    expect(JSON.stringify({ ...localStorage, ...sessionStorage })).not.toContain("abcdefgh");
  });

  it("keeps a key saved while the provider cannot be reached, with the inconclusive text", async () => {
    service.on("POST /api/v1/zorls/provider-keys/k%201/validate", { key: saved(), result: "provider_unreachable" });
    show();
    const form = await screen.findByTestId("add-key");
    fireEvent.change(within(form).getByLabelText("API key"), { target: { value: "sk-12345678" } });
    fireEvent.click(within(form).getByRole("button", { name: "Save key" }));
    expect(await screen.findByText("The key is saved, but Anthropic could not confirm it. Check it again later.")).toBeTruthy();
    expect(screen.getByText("Not checked")).toBeTruthy();
  });

  it.each([
    [() => json({ error: "provider_key_limit" }, 409), "You reached the limit of 20 saved keys."],
    [() => json({ error: "Bad Thing" }, 400), "Velmora is not reachable right now. Nothing was lost: try again."],
    [() => new TypeError("Failed to fetch"), "Velmora is not reachable right now. Nothing was lost: try again."],
  ])("shows why a key was not saved and keeps what was typed: %#", async (answer, text) => {
    service.on("POST /api/v1/zorls/provider-keys", answer);
    show();
    const form = await screen.findByTestId("add-key");
    const key = within(form).getByLabelText("API key") as HTMLInputElement;
    fireEvent.change(within(form).getByLabelText("Label"), { target: { value: "Home" } });
    fireEvent.change(key, { target: { value: "sk-12345678" } });
    fireEvent.click(within(form).getByRole("button", { name: "Save key" }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(key.value).toBe("sk-12345678");
    expect((within(form).getByLabelText("Label") as HTMLInputElement).value).toBe("Home");
  });

  it("deletes a key after confirming", async () => {
    service.on("GET /api/v1/zorls/provider-keys", [saved({ status: "invalid", lastValidatedAt: new Date().toISOString() })]);
    service.on("DELETE /api/v1/zorls/provider-keys/k%201", {});
    show();
    const row = await screen.findByTestId("saved-key");
    expect(within(row).getByText("Rejected")).toBeTruthy();
    expect(row.textContent).toContain("Anthropic · ••••wxyz · checked");
    fireEvent.click(within(row).getByRole("button", { name: "Delete" }));
    expect(await screen.findByText("Zorls using this key stop working until you save another one for the same provider.")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "Delete" }).at(-1)!);
    await waitFor(() => expect(screen.queryByTestId("saved-key")).toBeNull());
    expect(service.requests("DELETE /api/v1/zorls/provider-keys/k%201")).toHaveLength(1);
  });
});

describe("a check that does not go through", () => {
  it("is told beside its key, which keeps what was known of it", async () => {
    service.on("GET /api/v1/zorls/provider-keys", [saved({ status: "valid", lastValidatedAt: new Date().toISOString() })]);
    service.on("POST /api/v1/zorls/provider-keys/k%201/validate", new TypeError("Failed to fetch"));
    show();
    const row = await screen.findByTestId("saved-key");
    fireEvent.click(within(row).getByRole("button", { name: "Check" }));
    expect((await within(row).findByRole("alert")).textContent).toBe("It could not be checked now: Velmora is not reachable right now. Nothing was lost: try again. Its last check still holds.");
    expect(within(row).getByText("Works")).toBeTruthy();
    expect(screen.getAllByRole("alert")).toHaveLength(1);
  });
});

describe("signing in with a device code", () => {
  const start: DeviceStart = { deviceAuthId: "d1", userCode: "ABCD-EFGH", verificationUri: "https://auth.example/device", expiresInSeconds: 30, intervalSeconds: 1 };

  async function run(answers: Array<() => unknown>, seconds: number) {
    vi.useFakeTimers({ now: 0 });
    let asked = 0;
    service.on("POST /api/v1/zorls/provider-keys/chatgpt/finish", () => {
      const answer = answers[Math.min(asked, answers.length - 1)]!;
      asked += 1;
      return answer();
    });
    const outcome: { connected?: unknown; failed?: string; at?: number } = {};
    awaitDeviceSignIn(start, {
      connected: (key) => ((outcome.connected = key), (outcome.at = Date.now())),
      failed: (code) => ((outcome.failed = code), (outcome.at = Date.now())),
    });
    await vi.advanceTimersByTimeAsync(seconds * 1000);
    return { outcome, asked, bodies: service.requests("POST /api/v1/zorls/provider-keys/chatgpt/finish").map((r) => r.body) };
  }

  it("ends with the expiry after the code's lifetime, even while answers say slow_down", async () => {
    const { outcome, asked } = await run([() => ({ status: "slow_down" })], 60);
    expect(outcome).toEqual({ failed: "sign_in_expired", at: 30_000 });
    // Intervals of 2 s (the least), then 7, 12: asked at 2, 9 and 21 s.
    expect(asked).toBe(3);
  });

  it("keeps polling through an unreachable provider and connects", async () => {
    const { outcome, bodies } = await run(
      [() => json({ error: "provider_unreachable" }, 502), () => ({ status: "pending" }), () => ({ status: "connected", key: saved({ provider: "openai-codex" }) })],
      10,
    );
    expect(outcome.connected).toMatchObject({ id: "k 1", provider: "openai-codex" });
    expect(outcome.at).toBe(6_000);
    expect(bodies[0]).toEqual({ deviceAuthId: "d1", userCode: "ABCD-EFGH" });
    expect(useProviderKeys.getState().keys.map((k) => k.provider)).toEqual(["openai-codex"]);
  });

  it("ends at once on a failure that is not passing", async () => {
    const { outcome } = await run([() => json({ error: "access_denied" }, 403)], 10);
    expect(outcome).toEqual({ failed: "access_denied", at: 2_000 });
  });

  it("shows the code and waits on the page", async () => {
    service.on("POST /api/v1/zorls/provider-keys/chatgpt/start", start);
    service.on("POST /api/v1/zorls/provider-keys/chatgpt/finish", { status: "pending" });
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Sign in with ChatGPT" }));
    expect((await screen.findByTestId("user-code")).textContent).toBe("ABCD-EFGH");
    expect(screen.getByRole("link", { name: "https://auth.example/device" })).toBeTruthy();
    expect(screen.getByText("Waiting for you to approve it…")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(await screen.findByRole("button", { name: "Sign in with ChatGPT" })).toBeTruthy();
    expect(JSON.stringify({ ...localStorage, ...sessionStorage })).not.toContain("ABCD-EFGH");
  });
});

describe("a catalogue the page cannot read", () => {
  it("says so where the form would be, and not that Velmora is unreachable", async () => {
    service.on("GET /api/v1/zorls/models-catalog", new Response('{"providers": [unfinished', { status: 200, headers: { "Content-Type": "application/json" } }));
    show();
    const form = (await screen.findByRole("heading", { name: "Add a key" })).closest("section") as HTMLElement;
    await waitFor(() => expect(form.textContent).toContain("Velmora sent an answer the page could not read."));
  });
});
