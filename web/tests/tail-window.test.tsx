// Long conversations draw their newest rows, and older ones as the reader scrolls up, keeping what
// is read in its place; rows that arrive at either end leave the drawn ones as they were.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import { useRef } from "react";
import { TAIL_PAGE, useTailWindow } from "../src/app/lists/useTailWindow";

const ROW = 50;
const VIEW = 400;
const NEAR = 200;

function Conversation({ rows, reach = -1 }: { rows: string[]; reach?: number }) {
  const scroller = useRef<HTMLDivElement>(null);
  const tail = useTailWindow(rows, scroller, { near: NEAR, reach });
  return (
    <div ref={scroller} data-testid="scroller" onScroll={tail.onScroll}>
      {rows.slice(tail.first).map((row) => (
        <p key={row} data-testid="row">
          {row}
        </p>
      ))}
    </div>
  );
}

const names = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `m${from + i}`);
const drawn = () => screen.queryAllByTestId("row").map((row) => row.textContent);
const scroller = () => screen.getByTestId("scroller");

describe("a conversation's drawn rows", () => {
  // jsdom lays nothing out: the scroller shows VIEW pixels and each drawn row is ROW high.
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.dataset.testid === "scroller" ? VIEW : 0;
    });
    vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.dataset.testid === "scroller" ? this.children.length * ROW : 0;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  it("are the newest ones at first, and older ones near the top, with the rows read kept in place", () => {
    render(<Conversation rows={names(0, 600)} />);
    expect(drawn()).toEqual(names(600 - TAIL_PAGE, 600));

    const el = scroller();
    el.scrollTop = 3 * ROW; // the reader is on the fourth drawn row, m563
    act(() => {
      el.dispatchEvent(new Event("scroll"));
    });
    expect(drawn()).toEqual(names(600 - 2 * TAIL_PAGE, 600));
    expect(el.scrollTop).toBe((TAIL_PAGE + 3) * ROW); // m563 is where it was

    // Far from the top nothing more is drawn.
    el.scrollTop = 40 * ROW;
    act(() => {
      el.dispatchEvent(new Event("scroll"));
    });
    expect(drawn()).toHaveLength(2 * TAIL_PAGE);
  });

  it("keep in place the row the reader scrolled to while older ones were being drawn", async () => {
    render(<Conversation rows={names(0, 600)} />);
    const el = scroller();
    el.scrollTop = 3 * ROW;
    // Outside act: the older rows are drawn in a later task, and the reader moves meanwhile.
    el.dispatchEvent(new Event("scroll"));
    expect(drawn()).toHaveLength(TAIL_PAGE);
    el.scrollTop = 5 * ROW;
    await waitFor(() => expect(drawn()).toEqual(names(600 - 2 * TAIL_PAGE, 600)));
    expect(el.scrollTop).toBe((TAIL_PAGE + 5) * ROW);
  });

  it("keep their first row when rows arrive at either end", () => {
    const { rerender } = render(<Conversation rows={names(100, 200)} />);
    expect(drawn()[0]).toBe(`m${200 - TAIL_PAGE}`);
    // Older rows loaded above and a new one below: the new one is drawn, the older ones are not.
    rerender(<Conversation rows={names(0, 201)} />);
    expect(drawn()).toEqual(names(200 - TAIL_PAGE, 201));
  });

  it("take in older rows that arrive while the reader is at the top of a conversation drawn whole", async () => {
    const { rerender } = render(<Conversation rows={names(600 - TAIL_PAGE, 600)} />);
    const el = scroller();
    el.scrollTop = 10;
    rerender(<Conversation rows={names(500, 600)} />);
    // In a task of their own, after the frame that shows what arrived.
    await waitFor(() => expect(drawn()[0]).toBe(`m${600 - 2 * TAIL_PAGE}`));
    expect(el.scrollTop).toBe(10 + TAIL_PAGE * ROW); // what was read stays where it was
  });

  it("are the newest page when a conversation that held nothing loads, whatever the scroller's position", () => {
    const { rerender } = render(<Conversation rows={[]} />);
    rerender(<Conversation rows={names(0, 600)} />);
    expect(drawn()).toEqual(names(600 - TAIL_PAGE, 600));
  });

  it("reach a focused row far up, and fill a view that they do not fill", async () => {
    const { rerender } = render(<Conversation rows={names(0, 600)} reach={10} />);
    expect(drawn()[0]).toBe("m10");
    expect(drawn()).toHaveLength(590);

    // Rows too few to scroll by: older ones are drawn until the view is filled at once, and until
    // its margin is in later tasks.
    vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.dataset.testid === "scroller" ? this.children.length * 5 : 0;
    });
    rerender(<Conversation key="short rows" rows={names(0, 600)} />);
    expect(drawn().length * 5).toBeGreaterThanOrEqual(VIEW);
    expect(drawn().length * 5).toBeLessThan(VIEW + NEAR);
    await waitFor(() => expect(drawn().length * 5).toBeGreaterThanOrEqual(VIEW + NEAR));
    expect(drawn().length).toBeLessThan(600);
  });
});
