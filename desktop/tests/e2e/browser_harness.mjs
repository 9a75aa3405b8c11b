// What the embedded browser's windowed tests share: a home of their own for the program, the
// test build's browser calls (WebDriver cannot reach a tab's page, which lives in a web context
// of its own) and PNG pictures read back into pixels.

import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { homeEnv } from "./home.mjs";
import { stepper as stepAfterStep } from "./steps.mjs";

// A fresh home under `root` with its XDG folders, and the program's environment for it.
export function programHome(root, service) {
  const home = path.join(root, "home");
  const env = homeEnv(home, { XDG_DOWNLOAD_DIR: path.join(home, "Downloads"), VELMORA_TEST_ORIGIN: service.origin });
  return { home, env };
}

// The test build's "test:browser.*" calls, made from the main page over WebDriver.
export function browserCalls(driver) {
  // A call as { value } or { error }. The value travels as JSON text, since WebDriver does not
  // keep the order of an object's keys.
  const call = async (name, args) => {
    const r = await driver.run(`
      return window.__SHELL__.invoke(args[0], args[1])
        .then((value) => ({ text: JSON.stringify(value === undefined ? null : value) }), (error) => ({ error }));`,
      name, args);
    return "text" in r ? { value: JSON.parse(r.text) } : r;
  };
  // A browser command through its handler.
  const command = (name, args = {}) => call("test:browser.command", { name, args });
  // An agent operation as the agent host calls it.
  const agentOp = (op, id, args = {}) => call("test:browser.agent", { op, id, args });
  // Runs `body` as an async function in the tab's page (or, with `agentWorld`, as a plain
  // script in the page agent's world).
  const inTab = (id, body, agentWorld = false) => driver.run(
    `return window.__SHELL__.invoke("test:browser.eval", { id: args[0], body: args[1], agentWorld: args[2] });`,
    id, body, agentWorld);
  // A call that answers bytes, as a Buffer, or { error }.
  const bytes = async (name, args) => {
    const r = await driver.run(`
      try {
        const png = await window.__SHELL__.invoke(args[0], args[1]);
        const bytes = png instanceof Uint8Array ? png : new Uint8Array(png);
        let text = "";
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return { base64: btoa(text) };
      } catch (error) {
        return { error };
      }`, name, args);
    return "base64" in r ? Buffer.from(r.base64, "base64") : r;
  };
  return { call, command, agentOp, inTab, bytes };
}

function tool(command, args, encoding = "buffer") {
  return new Promise((resolve, reject) => {
    execFile(command, args, { timeout: 10000, encoding, maxBuffer: 64 << 20 }, (error, stdout, stderr) =>
      error ? reject(new Error(`${command}: ${error.message} ${stderr}`)) : resolve(stdout));
  });
}

// A PNG file as { width, height, pixel(x, y) → [r, g, b] }.
export async function decodePng(file) {
  const ppm = await tool("convert", [file, "-depth", "8", "ppm:-"]);
  const header = ppm.subarray(0, 64).toString("latin1").match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  if (!header) throw new Error("convert gave no 8-bit PPM picture");
  const [text, width, height] = [header[0], Number(header[1]), Number(header[2])];
  const data = ppm.subarray(text.length);
  return { width, height, pixel: (x, y) => [...data.subarray((y * width + x) * 3, (y * width + x) * 3 + 3)] };
}

export const near = ([r, g, b], [R, G, B]) => Math.abs(r - R) < 40 && Math.abs(g - G) < 40 && Math.abs(b - B) < 40;

// Where `colour` shows in a picture: its box and how many pixels.
export function findColour(pic, colour) {
  let count = 0, left = Infinity, top = Infinity, right = -1, bottom = -1;
  for (let y = 0; y < pic.height; y++) {
    for (let x = 0; x < pic.width; x++) {
      if (!near(pic.pixel(x, y), colour)) continue;
      count++;
      left = Math.min(left, x), top = Math.min(top, y), right = Math.max(right, x), bottom = Math.max(bottom, y);
    }
  }
  return count ? { count, x: left, y: top, width: right - left + 1, height: bottom - top + 1 } : { count: 0 };
}

// Runs the named steps in order, reporting each; the first failure ends the run.
export function stepper() {
  const passed = [];
  return { step: stepAfterStep(passed), passed };
}
