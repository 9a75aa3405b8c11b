import { describe, expect, it, vi } from "vitest";
import { openChannel, orderedReceiver } from "../src/desktop/channel";
import { installShell } from "./fake-shell";

describe("ordered channel", () => {
  it("delivers early messages only once the gap before them is filled", () => {
    const got: unknown[] = [];
    const receiver = orderedReceiver((m) => got.push(m));
    receiver.receive({ index: 1, message: "b" });
    expect(got).toEqual([]);
    receiver.receive({ index: 0, message: "a" });
    receiver.receive({ index: 3, message: "d" });
    receiver.receive({ index: 2, message: "c" });
    expect(got).toEqual(["a", "b", "c", "d"]);
  });

  it("closes on an early end item only after every message before it", () => {
    const got: unknown[] = [];
    const onEnd = vi.fn();
    const receiver = orderedReceiver((m) => got.push(m), onEnd);
    receiver.receive({ index: 2, end: true });
    receiver.receive({ index: 1, message: 1 });
    expect(onEnd).not.toHaveBeenCalled();
    expect(receiver.closed).toBe(false);
    receiver.receive({ index: 0, message: 0 });
    expect(got).toEqual([0, 1]);
    expect(onEnd).toHaveBeenCalledTimes(1);
    expect(receiver.closed).toBe(true);
    receiver.receive({ index: 2, message: "late" });
    expect(got).toEqual([0, 1]);
  });

  it("ignores repeated indexes and keeps delivering after a throwing handler", () => {
    const reported = vi.fn();
    vi.stubGlobal("reportError", reported);
    const got: unknown[] = [];
    const receiver = orderedReceiver((m) => {
      got.push(m);
      if (m === "boom") throw new Error("handler failed");
    });
    receiver.receive({ index: 0, message: "boom" });
    receiver.receive({ index: 0, message: "again" });
    receiver.receive({ index: 1, message: "after" });
    expect(got).toEqual(["boom", "after"]);
    expect(reported).toHaveBeenCalledTimes(1);
  });

  it("serialises into arguments as the shell's channel reference", () => {
    const shell = installShell();
    const got: unknown[] = [];
    const channel = openChannel((m) => got.push(m));
    expect(JSON.stringify({ onEvent: channel.ref })).toBe('{"onEvent":"__CHANNEL__:1"}');
    shell.push(channel.ref, { index: 0, message: { x: 1 } });
    expect(got).toEqual([{ x: 1 }]);
  });
});
