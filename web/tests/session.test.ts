import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { followLiveEvents } from "../src/api/live-events";
import { SESSION_EXPIRED_EVENT, subscribeServiceEvents } from "../src/api/service-events";
import { useFeedbackDraft } from "../src/api/feedback-draft";
import {
  followSessionExpiry,
  loadSession,
  onSignedOut,
  resetSessionForTests,
  signIn,
  signOut,
  useSession,
} from "../src/api/session";
import { installMainWindowListeners } from "../src/desktop/main-listeners";
import { FakeShell, installShell, settle } from "./fake-shell";
import { json, stubFetch, type Sent } from "./fetch-stub";

type Service = { session: () => Response | Error; account?: () => Response | Error };

function service(routes: Service) {
  return stubFetch((sent: Sent) => {
    const path = sent.url.replace("zorls-api://localhost", "");
    if (path === "/api/auth/get-session") return routes.session();
    if (path === "/api/v1/account") return routes.account?.() ?? json({ isOwner: true, adminRoles: ["ops"] });
    return json({});
  });
}

const signedIn = () => json({ user: { id: "u1", email: "a@example.com" } });
const status = () => useSession.getState().status;

describe("sign-in state", () => {
  beforeEach(() => resetSessionForTests());
  afterEach(() => vi.useRealTimers());

  it("loads the user with the account flags, or the defaults when that query fails", async () => {
    service({ session: signedIn });
    await loadSession();
    expect(useSession.getState()).toMatchObject({ status: "authenticated", account: { isOwner: true, adminRoles: ["ops"] } });
    service({ session: signedIn, account: () => json({}, 500) });
    await loadSession();
    expect(useSession.getState()).toMatchObject({ status: "authenticated", account: { isOwner: false, adminRoles: [] } });
  });

  it.each([
    ["401", () => json({}, 401)],
    ["404", () => json({}, 404)],
    ["no user", () => json({ session: null })],
  ])("signs out on %s", async (_, session) => {
    service({ session: signedIn });
    await loadSession();
    service({ session });
    await loadSession();
    expect(status()).toBe("anonymous");
  });

  it.each([
    ["a network failure", () => new TypeError("Load failed")],
    ["a 503", () => json({ error: "service_unavailable" }, 503)],
    ["a 500 without a body", () => new Response("", { status: 500 })],
  ])("stays signed in on %s and keeps the code", async (_, session) => {
    service({ session: signedIn });
    await loadSession();
    service({ session });
    await loadSession();
    expect(useSession.getState()).toMatchObject({ status: "authenticated", error: "service_unavailable" });
  });

  it("keeps trying the first load while the service cannot be reached", async () => {
    vi.useFakeTimers();
    let reachable = false;
    service({ session: () => (reachable ? signedIn() : new TypeError("Load failed")) });
    await loadSession();
    expect(status()).toBe("loading");
    reachable = true;
    await vi.advanceTimersByTimeAsync(2_000);
    expect(status()).toBe("authenticated");
  });

  it("signs in, and reports unauthorized when the session still has no user", async () => {
    let user = false;
    const { sent } = stubFetch((s) => {
      if (s.url.endsWith("/sign-in/email")) return json({});
      if (s.url.endsWith("/get-session")) return user ? signedIn() : json({}, 401);
      return json({});
    });
    await expect(signIn("a@example.com", "pw")).rejects.toMatchObject({ code: "unauthorized", status: 401 });
    expect(JSON.parse(sent[0]!.body as string)).toEqual({ email: "a@example.com", password: "pw" });
    user = true;
    await signIn("a@example.com", "pw");
    expect(status()).toBe("authenticated");
    expect(Object.keys(localStorage)).toEqual([]);
  });

  it("signs out whatever the service answers and clears the feedback draft", async () => {
    service({ session: signedIn });
    await loadSession();
    useFeedbackDraft.setState({ text: "half a report" });
    stubFetch(new TypeError("Load failed"));
    await signOut();
    expect(status()).toBe("anonymous");
    expect(useFeedbackDraft.getState().text).toBe("");
  });

  it("reloads on the session-expired event and tells sign-out watchers once", async () => {
    service({ session: signedIn });
    await loadSession();
    const watcher = vi.fn();
    const stop = onSignedOut(watcher);
    const stopExpiry = followSessionExpiry();
    service({ session: () => json({}, 401) });
    window.dispatchEvent(new Event(SESSION_EXPIRED_EVENT));
    await settle();
    expect(status()).toBe("anonymous");
    await loadSession();
    expect(watcher).toHaveBeenCalledTimes(1);
    stop();
    stopExpiry();
  });
});

describe("service events", () => {
  let shell: FakeShell;
  beforeEach(() => {
    resetSessionForTests();
    shell = installShell();
  });

  it("delivers the five members only, and turns an expiry marker into a session reload", async () => {
    shell.on("events_subscribe", 4);
    const got: unknown[] = [];
    const expired = vi.fn();
    window.addEventListener(SESSION_EXPIRED_EVENT, expired);
    subscribeServiceEvents((event) => got.push(event));
    const channel = (shell.callsOf("events_subscribe")[0]!.args as { onEvent: unknown }).onEvent;
    shell.push(channel, { index: 0, message: { sequence: 3, kind: "task_step", extra: true } });
    shell.push(channel, { index: 1, message: { __expired: true } });
    window.removeEventListener(SESSION_EXPIRED_EVENT, expired);
    expect(got).toEqual([{ sequence: 3, kind: "task_step", task_id: null, zorl_id: null, data: null }]);
    expect(expired).toHaveBeenCalledTimes(1);
  });

  it("unsubscribes once the id arrives when asked before it did", async () => {
    let answer!: (id: number) => void;
    shell.on("events_subscribe", () => new Promise<number>((resolve) => (answer = resolve)));
    const unsubscribe = subscribeServiceEvents(() => {});
    unsubscribe();
    unsubscribe();
    expect(shell.callsOf("events_unsubscribe")).toHaveLength(0);
    answer(9);
    await settle();
    expect(shell.callsOf("events_unsubscribe").map((c) => c.args)).toEqual([{ id: 9 }]);
  });

  it("a live view drops stale sequences and starts over when the user signs out", async () => {
    shell.on("events_subscribe", 1);
    service({ session: signedIn });
    await loadSession();
    const got: number[] = [];
    const reset = vi.fn();
    followLiveEvents((event) => got.push(event.sequence), reset);
    const channel = (shell.callsOf("events_subscribe")[0]!.args as { onEvent: unknown }).onEvent;
    [5, 5, 4, 6].forEach((sequence, index) => shell.push(channel, { index, message: { sequence } }));
    stubFetch(json({}));
    await signOut();
    expect(reset).toHaveBeenCalledTimes(1);
    shell.push(channel, { index: 4, message: { sequence: 1 } });
    expect(got).toEqual([5, 6, 1]);
  });
});

describe("main window and the sign-in state", () => {
  beforeEach(() => resetSessionForTests());

  it("calls session_clear only on a passage from signed in to signed out", async () => {
    const shell = installShell("main");
    const remove = installMainWindowListeners({
      navigate: () => {},
      currentPath: () => "/",
      language: () => "en",
      onLanguageChange: () => () => {},
    });
    service({ session: () => json({}, 401) });
    await loadSession();
    expect(shell.callsOf("session_clear")).toHaveLength(0);
    service({ session: signedIn });
    await loadSession();
    service({ session: () => new TypeError("Load failed") });
    await loadSession();
    expect(shell.callsOf("session_clear")).toHaveLength(0);
    service({ session: () => json({}, 401) });
    await loadSession();
    expect(shell.callsOf("session_clear")).toHaveLength(1);
    remove();
  });
});
