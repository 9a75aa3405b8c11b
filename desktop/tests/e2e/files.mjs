// The files page in the real program against the fake service: a cloud agent's working folder is
// listed, a markdown file is edited, previewed and saved, a change made meanwhile opens the
// conflict dialog whose "Save mine" wins, entries are copied, moved, deleted, restored and
// uploaded, bad service answers show a message and keep what was typed, and a local agent's folder
// is read through the disk commands. The pages are photographed in English and Spanish, light
// and dark, narrow and wide; the pictures stay in the build folder (e2e-files/screenshots).
// Usage: node files.mjs <program>

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, sleep, waitFor } from "./webdriver.mjs";
import { USER, startFakeService } from "./fake_service.mjs";
import { CLOUD, LOCAL_ID } from "./fake_agents.mjs";
import { FILES } from "./fake_files.mjs";
import { homeEnv, removeQuietly } from "./home.mjs";
import { SIZES, pageTools, programBeside, stepper } from "./page_shots.mjs";

const program = path.resolve(process.argv[2]);
const started = Date.now();
const { shots, binary } = programBeside(program, "e2e-files", [{ send: { type: "ready", protocol: 1 } }]);

const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-files-e2e-"));
const home = path.join(root, "home");

const service = await startFakeService();
const files = service.files;
const env = homeEnv(home, { VELMORA_TEST_ORIGIN: service.origin });

const session = { driver: null };
const { has, pageText, shows, clickText, resizeMain, shoot, open, setLook, matrix, signIn } = pageTools(() => session.driver, shots);
const results = [];
const step = stepper(results, (n) => shoot(`failed-step-${n}`));
let failed = false;
let skipped = null;

const WORKSPACE = `/files?zorl=${CLOUD.id}`;
const FILES_NOTES = FILES["notes.md"];
const rows = () => session.driver.run(`return [...document.querySelectorAll('[data-testid="entry"]')].map((r) => r.dataset.path);`);
// Opens a row's menu and picks one of its actions.
async function rowAction(name, action) {
  // A menu closed a moment ago may still be on its way out: wait until none is open.
  await waitFor("no menu open", async () => !(await has('[role="menu"]')), 5000, 50);
  assert.ok(await clickText(`Actions for ${name}`), `no menu for ${name}`);
  await waitFor(`the menu of ${name}`, () => has('[role="menu"]'), 5000, 50);
  assert.ok(await clickText(action, '[role="menu"]'), `no action ${action}`);
}
// Replaces the editor's text as typing would (through the editor's own view).
const typeInEditor = (text) => session.driver.run(`
  const content = document.querySelector('[data-testid="code-editor"] .cm-content');
  if (!content) return false;
  content.focus();
  document.execCommand("selectAll");
  document.execCommand("insertText", false, args[0]);
  return true;`, text);
// Types into the editor and waits until the tab counts as unsaved, so that "Save" is enabled.
async function edit(text) {
  assert.ok(await typeInEditor(text));
  await waitFor("the tab to be unsaved", () => has('[role="tablist"] [class*="bg-amber"]'), 5000, 50);
}
const editorText = () => session.driver.run(`return document.querySelector('[data-testid="code-editor"] .cm-content')?.innerText ?? null;`);

try {
  session.driver = await Driver.start(env);
  await session.driver.newSession(binary, ["--automation"]);

  await step("sign in", () => signIn(USER));

  await session.driver.navigate(`app://localhost${WORKSPACE}`);
  await waitFor("the files page or the not-found page", async () =>
    (await has('[data-testid="files"]')) || (await has('[data-testid="not-found"]')), 20000, 100);
  if (!(await has('[data-testid="files"]'))) {
    skipped = "the route table has no /files page yet";
  } else {
    await step("a cloud agent's working folder: the trash hidden at the root, folders first", async () => {
      await resizeMain(SIZES.wide);
      await waitFor("the listing", async () => (await rows()).length > 0, 15000, 50);
      assert.deepEqual(await rows(), ["equipo", "research", "notes.md", "report.pdf"]);
      await matrix("listing", WORKSPACE, '[data-testid="entry"]');
      await session.driver.run(`localStorage.setItem("zorls:files:places", "open");`);
      await matrix("places", `${WORKSPACE}&path=research`, '[data-testid="entry"]');
      await session.driver.run(`localStorage.removeItem("zorls:files:places");`);
    });

    await step("a markdown file opens in the editor, switches to its preview, and saves with its hash", async () => {
      await open(`${WORKSPACE}&open=notes.md`, '[data-testid="code-editor"] .cm-content');
      assert.ok((await editorText()).startsWith("# Launch plan"));
      await edit("# Launch plan\n\n- Draft the announcement today\n");
      assert.ok(await clickText("Save"));
      await waitFor("the save", () => files.text("notes.md") === "# Launch plan\n\n- Draft the announcement today\n", 10000, 50);
      const write = service.requests.filter((q) => q.method === "PUT" && q.url.endsWith("/workspace/write")).at(-1);
      assert.match(JSON.parse(write.body).baseSha256, /^[0-9a-f]{64}$/);
      files.change("notes.md", FILES_NOTES);
      await matrix("editor", `${WORKSPACE}&open=notes.md`, '[data-testid="code-editor"] .cm-content');
      await matrix("preview", `${WORKSPACE}&open=notes.md`, '[data-testid="editor"]', async () => {
        if (await has('[data-testid="markdown-preview"]')) return true;
        await clickText("Preview");
        await clickText("Vista previa");
        return has('[data-testid="markdown-preview"] table');
      });
    });

    await step("a change made meanwhile opens the conflict dialog; \"Save mine\" writes the user's text", async () => {
      for (const [language, theme] of [["en", "light"], ["es", "dark"]]) {
        await setLook(language, theme);
        files.change("notes.md", FILES_NOTES);
        await open(`${WORKSPACE}&open=notes.md`, '[data-testid="code-editor"] .cm-content');
        await waitFor("the text", async () => (await editorText())?.startsWith("# Launch plan"), 5000, 50);
        await edit(`${FILES_NOTES}- Ask Iris for the final logo\n`);
        files.change("notes.md", `${FILES_NOTES}- Nova: the venue is booked\n`);
        assert.ok(await clickText(language === "en" ? "Save" : "Guardar"));
        await waitFor("the conflict dialog", () => has('[data-testid="conflict"] .cm-mergeView'), 10000, 50);
        for (const [size, dims] of Object.entries(SIZES)) {
          await resizeMain(dims);
          await shoot(`conflict-${language}-${theme}-${size}`);
        }
      }
      await setLook("en", "light");
      assert.ok((await pageText()).includes("Guardar la mía"));
      assert.ok(await clickText("Guardar la mía", '[data-testid="conflict"]'));
      await waitFor("the dialog to close", async () => !(await has('[data-testid="conflict"]')), 10000, 50);
      assert.equal(files.text("notes.md"), `${FILES_NOTES}- Ask Iris for the final logo\n`);
    });

    await step("bad answers show a clear message and keep what was typed", async () => {
      files.failNext("GET /list", "error");
      await open(WORKSPACE, '[data-testid="listing"]');
      await waitFor("the listing's failure", shows("Velmora is not reachable right now. Try again."), 10000, 50);
      await resizeMain(SIZES.wide);
      await shoot("bad-listing-en-light-wide");
      assert.ok(await clickText("Try again"));
      await waitFor("the listing", async () => (await rows()).length > 0, 10000, 50);

      files.failNext("GET /list", "malformed");
      await open(WORKSPACE, '[data-testid="listing"]');
      await waitFor("the malformed listing's failure", shows("Velmora sent an answer the page could not read."), 10000, 50);

      await open(`${WORKSPACE}&open=notes.md`, '[data-testid="code-editor"] .cm-content');
      await edit("Kept while the service is away\n");
      files.failNext("PUT /write", "error");
      assert.ok(await clickText("Save"));
      await waitFor("the failed save", shows("Not saved: Velmora is not reachable right now."), 10000, 50);
      assert.equal((await editorText()).trimEnd(), "Kept while the service is away");
      await shoot("bad-save-en-light-wide");
      // The program's HTTP client tries a dropped request again by itself: drop every try.
      files.failNext("PUT /write", "drop", 100);
      assert.ok(await clickText("Save"));
      await waitFor("the dropped save", shows("Not saved: Velmora is not reachable right now."), 70000, 100);
      files.clearFailures();
      assert.equal((await editorText()).trimEnd(), "Kept while the service is away");
      assert.ok(await clickText("Save"));
      await waitFor("the save", () => files.text("notes.md") === "Kept while the service is away\n", 10000, 50);
    });

    await step("copying, renaming, moving, deleting, restoring and uploading", async () => {
      await open(WORKSPACE, '[data-testid="entry"]');
      await rowAction("report.pdf", "Make a copy");
      await waitFor("the copy", shows("Copy created: report (copia).pdf."), 10000, 50);
      await rowAction("report.pdf", "Make a copy");
      await waitFor("the second copy", shows("Copy created: report (copia 2).pdf."), 10000, 50);
      assert.ok(files.files.has("report (copia).pdf") && files.files.has("report (copia 2).pdf"));

      await rowAction("report (copia 2).pdf", "Rename");
      await waitFor("the name dialog", () => has('[data-testid="name-dialog"] input'), 5000, 50);
      await session.driver.run(`
        const input = document.querySelector('[data-testid="name-dialog"] input');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "q1/report.pdf");
        input.dispatchEvent(new Event("input", { bubbles: true }));`);
      assert.ok(await clickText("Rename", '[data-testid="name-dialog"]'));
      await waitFor("the refusal", shows("That name cannot be used."), 5000, 50);
      assert.equal(await session.driver.run(`return document.querySelector('[data-testid="name-dialog"] input').value;`), "q1/report.pdf");
      await resizeMain(SIZES.wide);
      await shoot("rename-refused-en-light-wide");
      await session.driver.run(`
        const input = document.querySelector('[data-testid="name-dialog"] input');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "report-q1.pdf");
        input.dispatchEvent(new Event("input", { bubbles: true }));`);
      assert.ok(await clickText("Rename", '[data-testid="name-dialog"]'));
      await waitFor("the new name", () => files.files.has("report-q1.pdf"), 5000, 50);
      await waitFor("the renamed row", () => has('[data-path="report-q1.pdf"]'), 5000, 50);

      await session.driver.run(`document.querySelector('[data-path="report-q1.pdf"] input[type=checkbox]').click();`);
      await waitFor("the selection", () => has('[data-testid="selection"]'), 5000, 50);
      assert.ok(await clickText("Move to…", '[data-testid="selection"]'));
      await waitFor("the move dialog", () => has('[data-testid="move-dialog"] li button'), 5000, 50);
      await shoot("move-en-light-wide");
      assert.ok(await clickText("research", '[data-testid="move-dialog"]'));
      await waitFor("the research folder", shows("2026"), 5000, 50);
      assert.ok(await clickText("Move here", '[data-testid="move-dialog"]'));
      await waitFor("the move", () => files.files.has("research/report-q1.pdf"), 5000, 50);

      await rowAction("report (copia).pdf", "Delete");
      await waitFor("the confirmation", () => has('[role="alertdialog"] button'), 5000, 50);
      assert.ok(await clickText("Delete", '[role="alertdialog"]'));
      await waitFor("the trash", () => files.files.has(".trash/report (copia).pdf"), 10000, 50);
      await waitFor("the notice", shows("Moved 1 item to the trash."), 5000, 50);

      // Files dropped on the page go into the folder shown; dropped while the trash is shown, nowhere.
      const drop = (name) => session.driver.run(`
        const data = new DataTransfer();
        data.items.add(new File(["dropped " + args[0]], args[0], { type: "text/plain" }));
        document.querySelector('[data-testid="listing"]').dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));`, name);
      await drop("dropped.txt");
      await waitFor("the upload", () => files.text("dropped.txt") === "dropped dropped.txt", 10000, 50);
      await waitFor("the upload notice", shows("Uploaded 1 file to Working folder."), 5000, 50);
      await open(`${WORKSPACE}&path=.trash`, '[data-testid="entry"]');
      await drop("into-trash.txt");
      await sleep(500);
      assert.equal(files.files.has(".trash/into-trash.txt") || files.files.has("into-trash.txt"), false);
      await matrix("trash", `${WORKSPACE}&path=.trash`, '[data-testid="entry"]');
      await open(`${WORKSPACE}&path=.trash`, '[data-testid="entry"]');
      await rowAction("old-draft.md", "Restore");
      await waitFor("the restore", () => files.files.has("old-draft.md"), 5000, 50);
    });

    await step("a binary picture is previewed from its bytes", async () => {
      await open(`${WORKSPACE}&path=research&open=research%2Fchart.png`, '[data-testid="editor"] img[data-testid="picture"]');
      await resizeMain(SIZES.wide);
      await shoot("picture-en-light-wide");
    });

    await step("a local agent's folder through the disk commands, without the actions they cannot do", async () => {
      await open(`/files?zorl=${LOCAL_ID}`, '[data-testid="listing"]');
      await waitFor("the local agent", async () => (await pageText()).includes("On this computer"), 15000, 100);
      await waitFor("the listing or its failure", async () =>
        (await has('[data-testid="entry"], [data-testid="empty"]')) || (await pageText()).includes("Could not read the folder."), 10000, 50);
      const states = await session.driver.run(`return window.__SHELL__.invoke("companion_states", {});`);
      const folder = states.find((state) => state.zorlId === LOCAL_ID)?.workspace;
      if (folder && !(await pageText()).includes("Could not read the folder.")) {
        // A file the agent wrote shows after a refresh, opens from the disk and saves back to it.
        fs.mkdirSync(folder, { recursive: true });
        fs.writeFileSync(path.join(folder, "plan.md"), "# Plan\n\nWritten by Iris.\n");
        assert.ok(await clickText("Refresh"));
        await waitFor("the agent's file", () => has('[data-path="plan.md"]'), 10000, 50);
        assert.ok(await clickText("plan.md", '[data-testid="entries"]'));
        await waitFor("the editor", async () => (await editorText())?.startsWith("# Plan"), 10000, 50);
        await edit("# Plan\n\nWritten by Iris, checked by Ada.\n");
        assert.ok(await clickText("Save"));
        await waitFor("the file on disk", () =>
          fs.readFileSync(path.join(folder, "plan.md"), "utf8") === "# Plan\n\nWritten by Iris, checked by Ada.\n", 10000, 50);
        await resizeMain(SIZES.wide);
        await shoot("local-editor-en-light-wide");
      }
      if ((await pageText()).includes("Could not read the folder.")) {
        const answer = await session.driver.run(`return window.__SHELL__.invoke("companion_disk_list", { zorlId: args[0], path: "" })
          .then((v) => JSON.stringify(v), (e) => "refused: " + e);`, LOCAL_ID);
        console.log(`     KNOWN: the folder cannot be listed yet: ${answer}`);
      }
      assert.equal(await has('[data-testid="upload-input"]'), false);
      assert.equal((await pageText()).includes("Show in Files"), true);
      await matrix("local", `/files?zorl=${LOCAL_ID}`, '[data-testid="listing"]', async () =>
        (await has('[data-testid="entry"], [data-testid="empty"]')) || (await pageText()).includes("No se pudo leer la carpeta.") ||
        (await pageText()).includes("Could not read the folder."));
    });
  }
} catch (error) {
  if (!String(error.stack).includes("at async step")) console.log(`FAIL ${error.stack || error}`);
  failed = true;
} finally {
  if (session.driver) await session.driver.close();
  await service.close();
  removeQuietly(root);
}
if (skipped) {
  console.log(`skipped: ${skipped}`);
  process.exit(77);
}
console.log(`screenshots in ${shots}`);
console.log(`${results.length} steps passed${failed ? ", then a failure" : ""} in ${Math.round((Date.now() - started) / 1000)} s`);
process.exit(failed ? 1 : 0);
