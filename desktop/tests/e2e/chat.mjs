// The chat pages in the real program against the fake service: an agent's conversation with a
// markdown table and a structured reply, a message that fails to send and survives a reload, a
// sign-in request whose secret never reaches the page's storage, a running task followed live with
// a decision, the side panel, and a group chat with a failed and resent message. Every page is
// photographed in English and Spanish, light and dark, narrow and wide; the pictures stay in the
// build folder for a person to look at.
// Usage: node chat.mjs <program>

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, waitFor } from "./webdriver.mjs";
import { USER, startFakeService } from "./fake_service.mjs";
import { GROUP_ID, NOVA, ORION, RUNNING_TASK, VEGA } from "./fake_chat.mjs";
import { homeEnv, removeQuietly } from "./home.mjs";
import { SIZES, freshBuild, pageTools, stepper } from "./page_shots.mjs";

const program = path.resolve(process.argv[2]);
const started = Date.now();
const { shots } = freshBuild(program, "e2e-chat");

const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-chat-e2e-"));
const home = path.join(root, "home");

const service = await startFakeService({ chat: true });
const env = homeEnv(home, { VELMORA_TEST_ORIGIN: service.origin });

let driver = null;
let failed = false;
const results = [];
const step = stepper(results);
const { has, textOf, clickText, pageText, resizeMain, shoot, open, matrix, signIn } = pageTools(() => driver, shots);
// Sets a text field as a person typing would (React follows the native input event).
const fill = (css, value) => driver.run(`
  const field = document.querySelector(args[0]);
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value").set;
  setter.call(field, args[1]);
  field.dispatchEvent(new Event("input", { bubbles: true }));
  return true;`, css, value);
const pressEnter = (css) => driver.run(`
  document.querySelector(args[0]).dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  return true;`, css);

const chatOf = (agent) => `/zorls/${agent.id}`;
const COMPOSER = '[data-testid="composer"] textarea';

try {
  driver = await Driver.start(env);
  await driver.newSession(path.resolve(program), ["--automation"]);

  await step("sign in", () => signIn(USER));

  await step("an agent's conversation: markdown table, structured reply and the sign-in request", async () => {
    await resizeMain(SIZES.wide);
    await open(chatOf(NOVA), '[data-testid="sign-in-request"]');
    assert.ok(await has('[data-testid="reply"] table'), "the markdown table");
    await waitFor("the structured reply", () => has('[data-testid="structured-reply"]'), 5000, 50);
    assert.ok((await textOf('[data-testid="structured-reply"]')).includes("Booking plan"));
    assert.ok((await textOf('[data-testid="sign-in-request"]')).includes("TAP Miles"));
    await matrix("chat", chatOf(NOVA), '[data-testid="sign-in-request"]', () => has('[data-testid="structured-reply"]'),
      `localStorage.setItem("zorls:panel", "closed");`);
  });

  await step("the sign-in is saved and answered; its secret never reaches the page's storage", async () => {
    await open(chatOf(NOVA), '[data-testid="sign-in-request"]');
    await fill('[data-testid="sign-in-request"] .grid > :nth-child(3) input', "ada@example.test");
    await fill('[data-testid="sign-in-request"] input[type="password"]', "s3cret-e2e-pass");
    // The button is enabled once the page has taken both fields in, as a person would see it.
    await waitFor("the save button to be enabled", () => driver.run(`
      const button = [...document.querySelectorAll('[data-testid="sign-in-request"] button')]
        .find((b) => b.textContent.trim() === "Save the sign-in");
      return !!button && !button.disabled;`), 10000, 50);
    assert.ok(await clickText("Save the sign-in", '[data-testid="sign-in-request"]'));
    await waitFor("the answer", () => service.chat.posted.answers.length === 1, 10000, 50);
    assert.deepEqual(service.chat.posted.answers[0], { action: "answer", answer: 'I saved the access "TAP Miles". Continue.' });
    assert.equal(service.chat.posted.credentials[0].secret, "s3cret-e2e-pass");
    await waitFor("the card to go", async () => !(await has('[data-testid="sign-in-request"]')), 10000, 50);
    assert.equal(await driver.run(`return JSON.stringify(localStorage).includes("s3cret");`), false);
  });

  await step("a draft survives a reload; a dropped send stays as unsent through a reload and its retry carries the same key", async () => {
    await open(chatOf(NOVA), COMPOSER);
    await fill(COMPOSER, "Also find a hotel near the river");
    await driver.navigate(`app://localhost${chatOf(NOVA)}`);
    await waitFor("the draft after a reload", async () =>
      (await driver.run(`const b = document.querySelector(args[0]); return b ? b.value : null;`, COMPOSER)) === "Also find a hotel near the river", 15000, 50);
    // The program's HTTP client tries a dropped request again by itself: drop every try.
    service.chat.failNext(`POST /${NOVA.id}/tasks`, "drop", 100);
    await pressEnter(COMPOSER);
    try {
      await waitFor("the unsent message", async () => (await textOf('[data-testid="unsent"]') || "").includes("not reachable"), 20000, 100);
    } finally {
      service.chat.clearFailures();
    }
    assert.equal(await driver.run(`return document.querySelector(args[0]).value;`, COMPOSER), "");
    const stored = JSON.parse(await driver.run(`return localStorage.getItem("zorls:dm-outbox:" + args[0]);`, NOVA.id));
    assert.equal(stored.failed, true);
    assert.equal(stored.body.prompt, "Also find a hotel near the river");
    await shoot("chat-unsent-en-light-wide");
    await driver.navigate(`app://localhost${chatOf(NOVA)}`);
    await waitFor("the unsent message after a reload", async () => (await textOf('[data-testid="unsent"]') || "").includes("Not sent."), 15000, 50);
    assert.ok(await clickText("Retry", '[data-testid="unsent"]'));
    await waitFor("the task at the service", () => service.chat.posted.tasks.length >= 1, 10000, 50);
    await waitFor("the outbox to go", async () => !(await has('[data-testid="unsent"]')), 10000, 50);
    assert.ok(service.chat.posted.tasks.every((t) => t.requestKey === stored.body.requestKey));
    await waitFor("the message in the conversation", async () => (await pageText()).includes("Also find a hotel near the river"), 10000, 50);
  });

  await step("a malformed agents list shows a message and keeps the draft", async () => {
    await open(chatOf(NOVA), COMPOSER);
    await fill(COMPOSER, "Half-written thought");
    service.chat.failNext("GET ", "malformed", 3);
    await waitFor("the error bar", async () => (await textOf('[data-testid="store-error"]') || "").includes("Your draft is saved."), 25000, 100);
    assert.equal(await driver.run(`return document.querySelector(args[0]).value;`, COMPOSER), "Half-written thought");
    await shoot("chat-error-en-light-wide");
    service.chat.clearFailures();
    await fill(COMPOSER, "");
  });

  await step("a running task is followed live and a decision waits", async () => {
    await resizeMain(SIZES.wide);
    await driver.run(`localStorage.setItem("zorls:liveNarration", "on");`);
    await open(chatOf(ORION), '[data-testid="decision"]');
    // The decision waits for the user, so the one state line says so; the steps show in the conversation.
    await waitFor("the waiting line", async () => (await textOf('[data-testid="activity"]') || "").includes("Waiting for your answer"), 10000, 50);
    await waitFor("the current step", async () => (await pageText()).includes("booking.example"), 10000, 50);
    service.pushEvent({ sequence: 1000, kind: "task_step", task_id: RUNNING_TASK, zorl_id: ORION.id,
      data: { tool: "computer", operation: "click", phase: "start", callId: "live-click" } });
    await waitFor("the live step", async () => (await pageText()).includes("Clicking"), 10000, 50);
    await matrix("chat-live", chatOf(ORION), '[data-testid="decision"]', async () => (await has('[data-testid="tool-call"]')),
      `localStorage.setItem("zorls:liveNarration", "on"); localStorage.setItem("zorls:panel", "closed");`);
  });

  await step("the side panel: access, memory, look and the pack export", async () => {
    await matrix("panel", chatOf(NOVA), '[data-testid="agent-panel"]', () => has('[data-testid="access"]'),
      `localStorage.setItem("zorls:panel", "open");`);
    await open(chatOf(NOVA), '[data-testid="agent-panel"]');
    await driver.run(`document.querySelector('[data-testid="share"] summary').click();`);
    await waitFor("the pack form with the skills", () => has('[data-testid="pack-export"] button[type="submit"]:not(:disabled)'), 10000, 50);
    await driver.run(`document.querySelector('[data-testid="pack-export"] button[type="submit"]').click();`);
    await waitFor("the pack", () => has('[data-testid="pack-result"]'), 10000, 50);
    assert.deepEqual(service.chat.posted.packs[0].skillIds, ["sk1", "sk3"]);
    await resizeMain(SIZES.wide);
    await driver.run(`document.querySelector('[data-testid="pack-result"]').scrollIntoView();`);
    await shoot("panel-pack-en-light-wide");
    await driver.run(`localStorage.setItem("zorls:panel", "closed");`);
  });

  // Chooses the panel's tab named in either language, and tells whether `marker` shows in it.
  const panelTab = (names, marker) => async () => {
    await driver.run(`const tab = [...document.querySelectorAll('[data-testid="agent-panel"] [role="tab"]')].find((t) => args[0].includes(t.textContent));
      if (tab && tab.getAttribute("aria-selected") !== "true") tab.click();`, names);
    return has(marker);
  };
  const deliveries = panelTab(["Deliveries", "Entregas"], '[data-testid="deliveries"] [data-testid="delivery"]');
  const rowOf = (name) => `[...document.querySelectorAll('[data-testid="delivery"]')].find((r) => r.textContent.includes(${JSON.stringify(name)}))`;

  await step("deliveries: a reply's file marker opens the file in the viewer; the panel lists, pins and deletes", async () => {
    await resizeMain(SIZES.wide);
    await driver.run(`localStorage.setItem("zorls:panel", "closed");`);
    await open(chatOf(NOVA), 'a[href^="#zorls-file:"]');
    await driver.run(`document.querySelector('a[href^="#zorls-file:"]').click();`);
    await waitFor("the file in the viewer", async () => (await textOf('[data-testid="delivered-file"]') || "").includes("Alfama, three nights"), 10000, 50);
    assert.equal(new URL(await driver.url()).pathname, chatOf(NOVA));
    await shoot("chat-delivered-file-en-light-wide");
    await driver.run(`document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));`);
    await waitFor("the viewer to close", async () => !(await has('[data-testid="delivered-file"]')), 5000, 50);

    await matrix("panel-deliveries", chatOf(NOVA), '[data-testid="agent-panel"]', deliveries, `localStorage.setItem("zorls:panel", "open");`);
    await open(chatOf(NOVA), '[data-testid="agent-panel"]');
    await waitFor("the deliveries", deliveries, 10000, 50);
    await driver.run(`[...${rowOf("fares.csv")}.querySelectorAll("button")].find((b) => b.textContent === "Pin").click();`);
    await waitFor("the pin at the service", () => service.chat.delivered().find((f) => f.id === "df2")?.pinned === true, 10000, 50);
    await waitFor("the pinned file first", () => driver.run(`return document.querySelector('[data-testid="delivery"]').textContent.includes("fares.csv");`), 10000, 50);
    await driver.run(`[...${rowOf("fares.csv")}.querySelectorAll("button")].find((b) => b.textContent === "Delete").click();`);
    await waitFor("the confirmation", () => has('[role="alertdialog"]'), 5000, 50);
    await shoot("panel-deliveries-delete-en-light-wide");
    assert.ok(await clickText("Delete", '[role="alertdialog"]'));
    await waitFor("the file gone", async () => service.chat.delivered().length === 1 &&
      (await driver.run(`return document.querySelectorAll('[data-testid="delivery"]').length;`)) === 1, 10000, 50);
    await driver.run(`localStorage.setItem("zorls:panel", "closed");`);
  });

  await step("earlier messages come in front at the top, and the conversation stays where it was", async () => {
    await open(chatOf(NOVA), '[data-testid="earlier"] button');
    // Scrolls to the top until the earlier messages come, as a reader would: the conversation
    // follows its newest entry while the page settles, and may take a first scroll back.
    let before = 0;
    await waitFor("the earlier messages", async () => {
      if ((await pageText()).includes("fares drop by a fifth")) return true;
      const height = await driver.run(`const box = document.querySelector('[data-testid="agent-chat"] [data-testid="conversation"]');
        const button = document.querySelector('[data-testid="earlier"] button');
        if (button?.disabled) return null;
        box.scrollTop = 0;
        return button ? box.scrollHeight : null;`);
      if (height !== null) before = height;
      return false;
    }, 30000, 200);
    assert.ok(service.requests.some((q) => q.method === "GET" && q.url === `/api/v1/zorls/${NOVA.id}/messages?before=nm1&limit=100`));
    const [top, height] = await driver.run(`const box = document.querySelector('[data-entry="cloud:ne1"]').closest(".overflow-auto"); return [box.scrollTop, box.scrollHeight];`);
    assert.ok(height > before && top >= height - before - 2, `scrolled to ${top} of ${height} (was ${before} high)`);
    assert.equal(await has('[data-testid="earlier"]'), false);
    await driver.run(`document.querySelector('[data-entry="cloud:ne1"]').scrollIntoView({ block: "start" });`);
    await shoot("chat-earlier-en-light-wide");
  });

  await step("the agent's messages offer reply, copy and forward; a reply quotes the message and its author", async () => {
    await open(chatOf(NOVA), '[data-testid="reply"][data-entry="cloud:nm2"]');
    await driver.run(`document.querySelector('[data-entry="cloud:nm2"] button[aria-label="Message actions"]').click();`);
    await waitFor("the menu", () => has('[role="menuitem"]'), 5000, 50);
    const items = await driver.run(`return [...document.querySelectorAll('[role="menuitem"]')].map((m) => m.textContent);`);
    assert.deepEqual(items, ["Reply", "Copy", "Forward to \u2068Orion\u2069", "Forward to \u2068Vega\u2069"]);
    await shoot("chat-message-actions-en-light-wide");
    await driver.run(`[...document.querySelectorAll('[role="menuitem"]')].find((m) => m.textContent === "Reply").click();`);
    await waitFor("the quote in the composer", async () => (await textOf('[data-testid="reply-target"]') || "").startsWith("Nova"), 5000, 50);
    await shoot("chat-reply-target-en-light-wide");
    assert.ok(await clickText("Cancel", '[data-testid="reply-target"]'));
  });

  await step("the computer tab opens by itself while a person controls the agent's computer", async () => {
    await driver.run(`localStorage.setItem("zorls:panel", "closed");`);
    await matrix("panel-computer", `/zorls/${VEGA.id}`, '[data-testid="computer-tab"]', () => has('[data-testid="computer-tab"] [data-testid="control-panel"]'));
    // The last picture of the matrix is the Spanish one.
    assert.ok(["Computer", "Ordenador"].includes(await driver.run(`return document.querySelector('[data-testid="agent-panel"] [role="tab"][aria-selected="true"]').textContent;`)));
    // Its five tabs keep one row with every name whole, in Spanish too.
    assert.deepEqual(await driver.run(`
      const tabs = [...document.querySelectorAll('[data-testid="agent-panel"] [role="tab"]')];
      return {
        tabs: tabs.length,
        rows: new Set(tabs.map((tab) => Math.round(tab.getBoundingClientRect().top))).size,
        cut: tabs.filter((tab) => { const name = tab.querySelector("span"); return name.scrollWidth > name.clientWidth; }).map((tab) => tab.textContent),
      };`), { tabs: 5, rows: 1, cut: [] });
  });

  await step("a group: mentions, a question, a working task; a failed message is resent once", async () => {
    await matrix("group", `/groups/${GROUP_ID}`, '[data-testid="group-question"]', () => has('[data-testid="group-working"]'));
    await open(`/groups/${GROUP_ID}`, '[data-testid="group-question"]');
    service.chat.failNext(`POST /groups/${GROUP_ID}/messages`, "error");
    await fill(COMPOSER, "@Orion book the second hotel");
    await pressEnter(COMPOSER);
    await waitFor("the refusal", async () => (await textOf('[data-testid="unsent"]') || "").includes("not reachable"), 10000, 50);
    await shoot("group-unsent-en-light-wide");
    assert.ok(await clickText("Retry", '[data-testid="unsent"]'));
    await waitFor("the message in the group", async () => (await pageText()).includes("@Orion book the second hotel") &&
      !(await has('[data-testid="unsent"]')), 10000, 50);
    const posts = service.requests.filter((q) => q.method === "POST" && q.url === `/api/v1/zorls/groups/${GROUP_ID}/messages`);
    assert.equal(posts.length, 2);
    const [first, second] = posts.map((q) => JSON.parse(q.body));
    assert.deepEqual(second, first);
    assert.deepEqual(first.recipients, [ORION.id]);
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
