// Long listings draw only the rows in view, keep the room of the others so that the scroll bar
// stays true, and follow the scroller; short ones are drawn whole.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import type { Entry } from "../src/api/workspace";
import { EntryList } from "../src/files/ui/EntryList";

const ROW = 33;
const VIEW = 330;

const entries = (count: number): Entry[] =>
  Array.from({ length: count }, (_, i) => ({ name: `file-${i}.md`, path: `file-${i}.md`, kind: "file", size: i, modifiedAt: 0 }));

function list(count: number) {
  return render(
    <EntryList
      entries={entries(count)}
      selection={new Set()}
      onSelect={() => {}}
      onSelectAll={() => {}}
      onOpen={() => {}}
      actionsFor={() => []}
      drop={null}
      draggable={false}
      sort="name"
      onSort={() => {}}
      showFolder={false}
    />,
  );
}

const drawn = () => screen.queryAllByTestId("entry").map((row) => row.getAttribute("data-path"));

describe("a listing's rows", () => {
  // jsdom lays nothing out: the scroller shows VIEW pixels, each row is ROW pixels high.
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.tagName === "UL" ? VIEW : 0;
    });
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(
      () => ({ height: ROW, width: 600, top: 0, left: 0, right: 600, bottom: ROW, x: 0, y: 0, toJSON: () => ({}) }) as DOMRect,
    );
  });
  afterEach(() => vi.restoreAllMocks());

  it("are all drawn for a short listing", () => {
    list(120);
    expect(drawn()).toHaveLength(120);
  });

  it("are drawn around the view for a long one, with the room of the rest kept, and follow the scroll", async () => {
    const { container } = list(2000);
    const shown = drawn();
    expect(shown[0]).toBe("file-0.md");
    expect(shown.length).toBeGreaterThanOrEqual(VIEW / ROW);
    expect(shown.length).toBeLessThan(40);
    const scroller = container.querySelector("ul")!;
    const room = () => [...scroller.children].reduce((sum, child) => sum + (parseFloat((child as HTMLElement).style.height) || ROW), 0);
    expect(room()).toBeCloseTo(2000 * ROW, 0);

    scroller.scrollTop = 1000 * ROW;
    act(() => {
      scroller.dispatchEvent(new Event("scroll"));
    });
    await waitFor(() => expect(drawn()).toContain("file-1000.md"));
    const later = drawn();
    expect(later).toContain("file-1000.md");
    expect(later).toContain("file-1009.md");
    expect(later).not.toContain("file-0.md");
    expect(room()).toBeCloseTo(2000 * ROW, 0);
  });
});
