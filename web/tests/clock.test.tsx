import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CLOCK_MS, useClock } from "../src/app/clock";

let state: DocumentVisibilityState = "visible";

function setVisibility(next: DocumentVisibilityState) {
  state = next;
  act(() => void document.dispatchEvent(new Event("visibilitychange")));
}

describe("the page clock", () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 1_000_000 });
    state = "visible";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => state);
  });
  afterEach(() => vi.useRealTimers());

  it("renews every period while shown, stands still while hidden, and is renewed when shown again", () => {
    const { result, unmount } = renderHook(() => useClock());
    expect(result.current).toBe(1_000_000);
    act(() => void vi.advanceTimersByTime(CLOCK_MS));
    expect(result.current).toBe(1_000_000 + CLOCK_MS);

    setVisibility("hidden");
    act(() => void vi.advanceTimersByTime(5 * CLOCK_MS));
    expect(result.current).toBe(1_000_000 + CLOCK_MS);
    // Nothing is left to wake a hidden page.
    expect(vi.getTimerCount()).toBe(0);

    setVisibility("visible");
    expect(result.current).toBe(1_000_000 + 6 * CLOCK_MS);
    act(() => void vi.advanceTimersByTime(CLOCK_MS));
    expect(result.current).toBe(1_000_000 + 7 * CLOCK_MS);

    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("starts still in a page that is hidden from the first", () => {
    state = "hidden";
    const { result } = renderHook(() => useClock());
    act(() => void vi.advanceTimersByTime(3 * CLOCK_MS));
    expect(result.current).toBe(1_000_000);
    setVisibility("visible");
    expect(result.current).toBe(1_000_000 + 3 * CLOCK_MS);
  });
});
