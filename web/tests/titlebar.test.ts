import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installTitlebarDrag } from "../src/desktop/titlebar";
import { FakeShell, installShell } from "./fake-shell";

let shell: FakeShell;
let remove: () => void;

function press(target: Element, init: MouseEventInit & { detail?: number }) {
  target.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, clientY: 10, detail: 1, ...init }));
}

const ops = () => shell.calls.map((c) => c.cmd);

describe("title bar dragging", () => {
  beforeEach(() => {
    shell = installShell();
    remove = installTitlebarDrag(document);
    document.body.innerHTML = `
      <div id="bar"><span id="text">Velmora</span><button id="b">x</button>
      <div role="tab" id="tab"><span id="inner">t</span></div><div data-no-drag id="nodrag"></div></div>`;
  });
  afterEach(() => {
    remove();
    document.body.replaceChildren();
    document.documentElement.style.removeProperty("--titlebar-h");
  });

  it("drags on a single press and toggles maximise on a double press within the bar", () => {
    press(document.getElementById("text")!, {});
    press(document.getElementById("text")!, { detail: 2 });
    expect(ops()).toEqual(["shell:window.start_dragging", "shell:window.toggle_maximize"]);
  });

  it("ignores presses below the bar, of other buttons, and on interactive elements", () => {
    press(document.getElementById("text")!, { clientY: 36 });
    press(document.getElementById("text")!, { button: 2 });
    for (const id of ["b", "inner", "nodrag"]) press(document.getElementById(id)!, {});
    expect(ops()).toEqual([]);
  });

  it("reads the bar height from --titlebar-h", () => {
    document.documentElement.style.setProperty("--titlebar-h", "50px");
    press(document.getElementById("text")!, { clientY: 45 });
    document.documentElement.style.setProperty("--titlebar-h", "0px");
    press(document.getElementById("text")!, { clientY: 0 });
    expect(ops()).toEqual(["shell:window.start_dragging"]);
  });
});
