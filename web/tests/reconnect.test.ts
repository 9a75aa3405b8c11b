import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createReconnector, RECONNECT_DELAYS_S, type LinkState } from "../src/remote/reconnect";

/** A reconnector whose status question answers from `running` and whose connects always fail. */
function harness(running: () => Promise<boolean>) {
  const states: LinkState[] = [];
  const asked: number[] = [];
  const start = Date.now();
  const hooks = {
    isRunning: vi.fn(() => {
      asked.push((Date.now() - start) / 1000);
      return running();
    }),
    connect: vi.fn(),
    onState: (state: LinkState) => states.push(state),
    onStopped: vi.fn(),
  };
  const reconnector = createReconnector(hooks);
  // Each connect fails again at once, as a desktop that cannot be reached does.
  hooks.connect.mockImplementation(() => queueMicrotask(() => reconnector.disconnected()));
  return { reconnector, hooks, states, asked, since: () => (Date.now() - start) / 1000 };
}

describe("reconnecting the remote desktop", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("waits 1, 2, 4, 8, 16 and 30 seconds before its attempts, then the view is lost", async () => {
    const { reconnector, hooks, states, asked } = harness(async () => true);
    reconnector.disconnected();
    await vi.advanceTimersByTimeAsync(120_000);
    // Each question comes after the sum of the delays so far.
    expect(asked).toEqual([1, 3, 7, 15, 31, 61]);
    expect(hooks.connect).toHaveBeenCalledTimes(RECONNECT_DELAYS_S.length);
    expect(states.at(-1)).toBe("lost");
    expect(states.filter((s) => s === "reconnecting")).toHaveLength(6);
  });

  it("after the view is lost, reconnect asks at once and starts again at 1 second", async () => {
    const { reconnector, hooks, asked, since } = harness(async () => true);
    reconnector.disconnected();
    await vi.advanceTimersByTimeAsync(120_000);
    const lostAt = since();
    asked.length = 0;
    reconnector.reconnectNow();
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(asked.map((t) => t - lostAt)).toEqual([0, 1]);
    expect(hooks.connect).toHaveBeenCalledTimes(8);
  });

  it("a connection that comes up resets the delays", async () => {
    const { reconnector, hooks, asked } = harness(async () => true);
    hooks.connect.mockImplementation(() => {});
    reconnector.disconnected();
    await vi.advanceTimersByTimeAsync(1_000);
    reconnector.disconnected();
    await vi.advanceTimersByTimeAsync(2_000);
    reconnector.connected();
    reconnector.disconnected();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(asked).toEqual([1, 3, 4]);
  });

  it("a computer that no longer runs stops the view and tells the page, without connecting", async () => {
    const { reconnector, hooks, states } = harness(async () => false);
    reconnector.disconnected();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(states).toEqual(["reconnecting", "stopped"]);
    expect(hooks.onStopped).toHaveBeenCalledTimes(1);
    expect(hooks.connect).not.toHaveBeenCalled();
  });

  it("a failed status question takes the next delay", async () => {
    let answers = 0;
    const { reconnector, hooks, asked } = harness(() => (answers++ < 2 ? Promise.reject(new Error("service_unavailable")) : Promise.resolve(true)));
    hooks.connect.mockImplementation(() => {});
    reconnector.disconnected();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(asked).toEqual([1, 3, 7]);
    expect(hooks.connect).toHaveBeenCalledTimes(1);
  });

  it("after dispose nothing more happens", async () => {
    const { reconnector, hooks } = harness(async () => true);
    reconnector.disconnected();
    reconnector.dispose();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(hooks.isRunning).not.toHaveBeenCalled();
  });
});
