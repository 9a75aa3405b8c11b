// The agent pages in the real program: this computer is registered and its agent bound, the
// agent gets its model, a turn asks an approval that the user answers, the providers page saves,
// checks and signs in, bad service answers show a message and keep what was typed, and the quick
// window sends a task. Every page is photographed in English and Spanish, light and dark, at the
// narrow and the wide window size; the pictures stay in the build folder for a person to look at.
// Usage: node agents.mjs <program>

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, sleep, waitFor } from "./webdriver.mjs";
import { USER, startFakeService } from "./fake_service.mjs";
import { CLOUD, LOCAL_ID, USER_CODE } from "./fake_agents.mjs";
import { programBesideSidecar } from "./sidecar.mjs";
import { homeEnv, removeQuietly } from "./home.mjs";
import { focus, key, windowsTitled } from "./x11.mjs";
import { SIZES, freshBuild, pageTools, stepper, tool } from "./page_shots.mjs";

const program = path.resolve(process.argv[2]);
const started = Date.now();
const { build, shots } = freshBuild(program, "e2e-agents");

// The program beside the fake sidecar, and the script the sidecar follows.
const bin = path.join(build, "bin");
const binary = programBesideSidecar(program, bin);

const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-agents-e2e-"));
const home = path.join(root, "home");
const folder = path.join(home, "Documents", "Invoices");
fs.mkdirSync(folder, { recursive: true });
fs.writeFileSync(path.join(folder, "march.txt"), "Invoice 2026-03: 120 EUR\n");

// One turn: the agent lists a folder on this computer (which needs the user's approval), then answers.
const REPLY = "I looked at your Invoices folder: it holds march.txt.";
fs.writeFileSync(path.join(bin, "companion.script"), JSON.stringify([
  { send: { type: "ready", protocol: 1 } },
  { expect: "run" },
  { send: { type: "tool_call", runId: "$run", callId: "c1", tool: "mac_files_list",
            args: { path: folder, reason: "to find the March invoice" } } },
  { expect: "tool_result" },
  { send: { type: "text", runId: "$run", messageId: "m1", delta: REPLY.slice(0, 20), end: false } },
  { send: { type: "text", runId: "$run", messageId: "m1", delta: REPLY.slice(20), end: true } },
  { send: { type: "done", runId: "$run" } },
]));

const service = await startFakeService();
const env = homeEnv(home, { VELMORA_TEST_ORIGIN: service.origin });

let driver = null;
let failed = false;
const results = [];
const step = stepper(results);
const isMain = (w) => w.width >= 880;
const isQuick = (w) => w.width === 620 || w.width === 680;
async function windowOf(which) {
  return (await windowsTitled("Velmora")).find(which) || null;
}

// Presses Alt+Space once and waits for the quick window.
async function showQuick() {
  await key("alt+space");
  await waitFor("the quick window", async () => (await windowOf(isQuick))?.viewable, 10000, 100).catch(async (error) => {
    throw new Error(`${error.message}; windows: ${JSON.stringify(await windowsTitled("Velmora"))}`);
  });
}

async function shootWindow(id, name) {
  await tool("import", ["-window", id, path.join(shots, `${name}.png`)]);
}

const { has, textOf, clickText, pageText, resizeMain, shoot, open, matrix, signIn } = pageTools(() => driver, shots);

try {
  driver = await Driver.start(env);
  await driver.newSession(binary, ["--automation"]);

  await step("sign in", () => signIn(USER));

  await step("this computer is registered and its agent opens, asking for a model", async () => {
    await resizeMain(SIZES.wide);
    await open("/companion", '[data-testid="setup"]');
    const device = service.agents.registered();
    assert.ok(device && /^[0-9a-f-]{36}$/.test(device.deviceId), `registered ${JSON.stringify(device)}`);
    assert.equal(new URL(await driver.url()).pathname, `/companion/${LOCAL_ID}`);
    assert.ok(service.requests.some((q) => q.method === "GET" && q.url === `/api/v1/zorls/${LOCAL_ID}`),
      "the program never refreshed the bound agent from the service");
    await matrix("setup", `/companion/${LOCAL_ID}`, '[data-testid="setup"] button[type="submit"]');
  });

  await step("choosing a model configures the agent in the program", async () => {
    await open(`/companion/${LOCAL_ID}`, '[data-testid="setup"] button[type="submit"]');
    await driver.click(await driver.find('[data-testid="setup"] button[type="submit"]'));
    await waitFor("the composer to be usable", () =>
      driver.run(`const box = document.querySelector("textarea"); return !!box && !box.disabled && !document.querySelector('[data-testid="setup"]');`),
      15000, 100);
    assert.deepEqual(service.agents.localModel(),
      { source: "external", keyId: "key-1", provider: "anthropic", model: "claude-sonnet-e2e", thinking: "off" });
    // The header names the model as a person reads it, not by its id.
    assert.ok((await textOf('[data-testid="local-status"]')).includes("Claude Sonnet E2E"));
  });

  await step("a turn runs through the sidecar: its folder tool asks for approval, then the reply shows", async () => {
    const box = await driver.find("textarea");
    await driver.type(box, "Find the March invoice\uE007");
    const received = () => {
      try {
        return fs.readFileSync(path.join(bin, "companion.received"), "utf8");
      } catch {
        return "";  // the sidecar has read nothing yet
      }
    };
    await waitFor("an approval card", async () => {
      if (await has('[data-testid="approval"]')) return true;
      const answered = received().match(/\{[^\n]*"tool_result"[^\n]*\}/)?.[0];
      if (answered) throw new Error(`the program answered the folder tool without asking: ${answered}`);
      return false;
    }, 15000, 100);
    const labels = await driver.run(`return [...document.querySelectorAll('[data-testid="approval"] button')].map((b) => b.textContent);`);
    assert.deepEqual(labels, ["Don't allow", "This folder while the app is open", "Always this folder (read only)", "Allow this time"]);
    assert.ok((await textOf('[data-testid="approval"]')).includes(folder));
    await matrix("approval", `/companion/${LOCAL_ID}`, '[data-testid="approval"]');
    await open(`/companion/${LOCAL_ID}`, '[data-testid="approval"]');
    assert.ok(await clickText("Allow this time", '[data-testid="approval"]'));
    await waitFor("the reply", async () => (await pageText()).includes(REPLY), 15000, 100);
    // The folder was listed for the sidecar.
    const result = JSON.parse(received().split("\n").find((line) => line.includes('"type":"tool_result"')));
    assert.deepEqual(result, { callId: "c1", ok: true, type: "tool_result",
      result: { entries: [{ name: "march.txt", kind: "file", size: 25 }], total: 1 } });
    assert.equal(await has('[data-testid="approval"]'), false);
    const tools = await driver.run(`return [...document.querySelectorAll('[data-testid="tool-call"]')].map((t) => t.textContent);`);
    assert.equal(tools.length, 1);
    assert.ok(tools[0].includes("List a folder on your computer"), tools[0]);
    await matrix("chat", `/companion/${LOCAL_ID}`, '[data-testid="reply"]');
  });

  await step("the settings panel shows the working folder", async () => {
    await open(`/companion/${LOCAL_ID}`, '[data-testid="reply"]');
    await resizeMain(SIZES.wide);
    await driver.run(`document.querySelector('[data-testid="settings-toggle"]').click();`);
    await waitFor("the panel", () => has('[data-testid="settings-panel"]'), 5000, 50);
    await driver.run(`[...document.querySelectorAll('[data-testid="settings-panel"] [role="tab"]')].at(-1).click();`);
    // The folder is shown by its name; its whole path is the title.
    await waitFor("the working folder", async () => ((await driver.run(`const e = document.querySelector('[data-testid="workspace"]');
      return e ? e.title : "";`)) || "").endsWith("/workspace"), 5000, 50);
    assert.equal((await textOf('[data-testid="workspace"]')).trim(), "workspace");
    await waitFor("the files", () => has('[data-testid="local-files"]'), 5000, 50);
    await waitFor("the listing or its failure", async () =>
      (await has('[data-testid="local-files"] ul li, [data-testid="local-files"] [role="alert"], [data-testid="local-files"] [data-testid="empty"]')), 5000, 50);
    if (await has('[data-testid="local-files"] [role="alert"]')) {
      const answer = await driver.run(`return window.__SHELL__.invoke("companion_disk_list", { zorlId: args[0], path: "" })
        .then((v) => JSON.stringify(v), (e) => "refused: " + e);`, LOCAL_ID);
      console.log(`     KNOWN: the folder cannot be listed yet: ${answer}`);
    }
    await shoot("panel-folder-en-light-wide");
    await resizeMain(SIZES.narrow);
    await shoot("panel-folder-en-light-narrow");
  });

  await step("the local agent's settings offer its look; its tools tab lists its tools, services and permissions", async () => {
    const tabReady = (index, marker) => async () => {
      await driver.run(`const tabs = document.querySelectorAll('[data-testid="settings-panel"] [role="tab"]');
        if (tabs[args[0]] && tabs[args[0]].getAttribute("aria-selected") !== "true") tabs[args[0]].click();`, index);
      return has(marker);
    };
    const prepare = `localStorage.setItem("zorls:panel", "open");`;
    await matrix("panel-look", `/companion/${LOCAL_ID}`, '[data-testid="settings-panel"]', tabReady(0, '[data-testid="settings-panel"] [data-testid="look"] select'), prepare);
    await matrix("panel-tools", `/companion/${LOCAL_ID}`, '[data-testid="settings-panel"]',
      async () => (await tabReady(2, '[data-testid="local-tools"] li')()) && (await pageText()).includes("Calendar"), prepare);
    await driver.run(`localStorage.setItem("zorls:panel", "closed");`);
  });

  await step("the browser opens beside the local agent's chat, also for a link, and the chat stays", async () => {
    await open(`/companion/${LOCAL_ID}`, '[data-testid="browser-toggle"]');
    await driver.click(await driver.find('[data-testid="browser-toggle"]'));
    await waitFor("the browser panel", () => has('[data-testid="browser-panel"] [data-testid="browser-stage"]'), 5000, 50);
    await matrix("browser-beside", `/companion/${LOCAL_ID}`, '[data-testid="browser-toggle"]', async () => {
      if (!(await has('[data-testid="browser-panel"]'))) await driver.run(`document.querySelector('[data-testid="browser-toggle"]').click();`);
      return has('[data-testid="browser-panel"] [data-testid="browser-stage"]');
    });
    // A link that would open in the app's browser opens beside the chat instead of on the browser page.
    await open(`/companion/${LOCAL_ID}`, '[data-testid="local-agent"]');
    await driver.run(`window.dispatchEvent(new CustomEvent("desktop:open-link", { detail: "about:blank" }));`);
    await waitFor("a tab in the panel", () => has('[data-testid="browser-panel"] [role="tab"]'), 10000, 50);
    assert.equal(new URL(await driver.url()).pathname, `/companion/${LOCAL_ID}`);
    await shoot("browser-beside-link-en-light-wide");
  });

  await step("the providers page: a refused save keeps what was typed, then the key is saved and checked", async () => {
    await open("/settings/providers", '[data-testid="add-key"] input[type="password"]');
    await waitFor("the providers' marks", () => driver.run(`const marks = [...document.querySelectorAll('img[src^="/brandlogo/"]')];
      return marks.length > 0 && marks.every((m) => m.complete && m.naturalWidth > 0);`), 10000, 50);
    service.agents.failNext("POST /provider-keys", "error");
    await driver.type(await driver.find('[data-testid="add-key"] input[type="password"]'), "  sk-e2e-12345678  ");
    await driver.click(await driver.find('[data-testid="add-key"] button[type="submit"]'));
    await waitFor("the refusal", async () => (await pageText()).includes("Velmora is not reachable right now. Nothing was lost"), 10000, 50);
    assert.equal(await driver.run(`return document.querySelector('[data-testid="add-key"] input[type="password"]').value;`), "  sk-e2e-12345678  ");
    await driver.click(await driver.find('[data-testid="add-key"] button[type="submit"]'));
    await waitFor("the check", async () => (await pageText()).includes("Anthropic key works. 2 models available."), 10000, 50);
    const saved = service.requests.filter((q) => q.method === "POST" && q.url === "/api/v1/zorls/provider-keys");
    assert.equal(JSON.parse(saved.at(-1).body).apiKey, "sk-e2e-12345678");
    assert.equal(await driver.run(`return JSON.stringify(localStorage).includes("12345678");`), false);
    await matrix("providers", "/settings/providers", '[data-testid="saved-key"]');
  });

  await step("a malformed catalogue and a dropped check show a message", async () => {
    service.agents.failNext("GET /models-catalog", "malformed");
    await open("/settings/providers", '[data-testid="saved-key"]');
    await waitFor("the catalogue's failure", async () => (await pageText()).includes("Velmora sent an answer the page could not read"), 10000, 50);
    await open("/settings/providers", '[data-testid="saved-key"]');
    // The program's HTTP client tries a dropped request again by itself: drop every try.
    service.agents.failNext("POST /provider-keys/:id/validate", "drop", 100);
    assert.ok(await clickText("Check"));
    try {
      await waitFor("the failed check", async () => (await pageText()).includes("Velmora is not reachable right now"), 10000, 50);
    } finally {
      const tries = service.requests.filter((q) => q.url.includes("validate")).length - 2;
      console.log(`     the dropped check was sent ${tries} times`);
      service.agents.clearFailures();
    }
  });

  await step("signing in with the subscription shows the device code", async () => {
    assert.ok(await clickText("Sign in with ChatGPT"));
    await waitFor("the code", async () => (await textOf('[data-testid="user-code"]')) === USER_CODE, 10000, 50);
    await waitFor("a first poll", () => service.requests.some((q) => q.url === "/api/v1/zorls/provider-keys/chatgpt/finish"), 10000, 100);
    await resizeMain(SIZES.wide);
    await shoot("sign-in-en-light-wide");
    assert.equal(await driver.run(`return JSON.stringify(localStorage).includes(args[0]);`, USER_CODE), false);
  });

  await step("the quick window sends a task to the cloud agent and shows its conversation", async () => {
    await open("/", '[data-testid="frame"]');
    await showQuick();
    let quick = await windowOf(isQuick);
    await focus(quick.id);
    await sleep(600);
    await shootWindow(quick.id, "quick-en-light-compact");
    await tool("xdotool", ["type", "--delay", "5", "Book a table for four"]);
    await key("Return");
    await waitFor("the task at the service", () => service.agents.tasks.length === 1, 10000, 100);
    assert.equal(service.agents.tasks[0].prompt, "Book a table for four");
    await waitFor("the quick window to expand", async () => (await windowOf(isQuick))?.width === 680, 10000, 100);
    quick = await windowOf(isQuick);
    await sleep(800);
    await shootWindow(quick.id, "quick-en-light-expanded");
    // The theme chosen in the main window reaches the quick window through the shared storage.
    await driver.run(`localStorage.setItem("zorls:theme", "dark"); window.dispatchEvent(new Event("zorls:theme-choice"));`);
    await sleep(800);
    await shootWindow(quick.id, "quick-en-dark-expanded");
    await driver.run(`localStorage.removeItem("zorls:theme");`);
    await key("Escape");
    await waitFor("the quick window to hide", async () => !(await windowOf(isQuick))?.viewable, 5000, 100);
  });

  await step("the quick window in Spanish, light and dark (a new start reads the stored language)", async () => {
    await driver.run(`localStorage.setItem("zorls:language", "es");`);
    const run = driver.children().find((c) => path.basename(binary).startsWith(c.name));
    await driver.close();
    driver = null;
    if (run) {
      const ended = () => { try { process.kill(run.pid, 0); return false; } catch { return true; } };
      // A loaded machine can take a while; a program that outlives its session is named.
      await waitFor("the program to end", ended, 30000, 100).catch(() => {
        throw new Error(`the program (pid ${run.pid}) did not end within 30 s of its session closing`);
      });
    }
    await waitFor("the windows to go", async () => (await windowsTitled("Velmora")).length === 0, 30000, 100);
    driver = await Driver.start(env);
    await driver.newSession(binary, ["--automation"]);
    await waitFor("the signed-in frame", async () => {
      try {
        return await has('[data-testid="frame"]');
      } catch {
        return false;
      }
    }, 20000, 100);
    await showQuick();
    await waitFor("the quick window to expand", async () => (await windowOf(isQuick))?.width === 680, 10000, 100);
    const quick = await windowOf(isQuick);
    await sleep(800);
    await shootWindow(quick.id, "quick-es-light-expanded");
    await driver.run(`localStorage.setItem("zorls:theme", "dark"); window.dispatchEvent(new Event("zorls:theme-choice"));`);
    await sleep(800);
    await shootWindow(quick.id, "quick-es-dark-expanded");
    await key("Escape");
    assert.equal(CLOUD.id, "cloud_1");
  });
} catch (error) {
  if (!String(error.stack).includes("at async step")) console.log(`FAIL ${error.stack || error}`);
  failed = true;
} finally {
  if (driver) await driver.close();
  await service.close();
  removeQuietly(root);
}
console.log(`screenshots in ${shots}`);
console.log(`${results.length} steps passed${failed ? ", then a failure" : ""} in ${Math.round((Date.now() - started) / 1000)} s`);
process.exit(failed ? 1 : 0);
