// The test hooks live only in the test variant of the program: with the
// hooks' environment set, the shipped program still shows the pages'
// questions and file dialogs to the user (nothing is answered for them,
// nothing logged), while the test variant answers them at once.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { SHIPPED_PROGRAM, STACK_VIEW, TEST_PROGRAM, dialogsShown, startSystem, waitFor, waitForPage, windowNames } from "./harness.mjs";

// The page's notes in the program's debug output ("varen.page: hooks: ...";
// the page category is turned on for these runs).
function notes(system) {
    let text = "";
    try { text = fs.readFileSync(system.programLog, "utf8"); } catch { /* not yet */ }
    return text.split("\n").map((line) => line.replace(/^varen\.page: /, ""))
        .filter((line) => line.startsWith("hooks: ")).map((line) => line.slice(7).trim());
}

// Starts `program` with both hooks asked for, opens a page that has the
// bridge, and has the page ask a question and choose a file to save to; the
// page notes each answer in the program's debug output. While a real dialog
// is open the engine's debugging connection does not answer, so the test
// reads what happened from the program's output, the dialog log and the
// windows on the program's display only. `answered(system)` is the state
// to wait for once the page has asked.
async function askWith(program, answered, what) {
    const scratch = fs.mkdtempSync(path.join(process.env.TMPDIR || "/tmp", "varen-e2e-hooks-"));
    const answers = path.join(scratch, "file-answers.txt");
    const chosen = path.join(scratch, "chosen.log");
    fs.writeFileSync(answers, chosen + "\n");
    const system = await startSystem({ name: "test-hooks-" + program, program, env: { VAREN_TEST_FILE_ANSWERS: answers, QT_LOGGING_RULES: "varen.page.debug=true" } });
    try {
        const page = system.page;
        const tile = ".board-selector[data-board=\"" + STACK_VIEW + "\"]";
        await waitFor(() => page.$(tile), "the board choice page's 372-KMX tile", 60000);
        await page.click(tile);
        await waitForPage(page, STACK_VIEW);
        await waitFor(() => page.evaluate(() => !!(window.qtobj && !window.qtobj.isPlaceholder &&
            typeof window.qtobj.confirm_dialog === "function")), "the page's bridge object", 60000);
        // Not awaited: with the shipped program the call never returns.
        page.evaluate(() => {
            const obj = window.qtobj;
            obj.qdebug("hooks: asking");
            obj.confirm_dialog("RESET STATISTICS", "Are you sure?", (answer) => obj.qdebug("hooks: confirm " + answer));
            obj.save_file_dialog("Save File", "", "", "", (file) => obj.qdebug("hooks: save " + file));
        }).catch(() => { /* the program went first */ });
        await waitFor(() => notes(system).includes("asking"), "the page to ask (" + system.programLog + ")", 60000);
        await waitFor(() => answered(system), () => what + " (notes " + JSON.stringify(notes(system)) + ", windows " +
            JSON.stringify(windowNames(system)) + ")", 60000);
        return { notes: notes(system), logged: dialogsShown(system), chosen, chosenExists: fs.existsSync(chosen) };
    } finally {
        await system.stop();
        fs.rmSync(scratch, { recursive: true, force: true });
    }
}

describe("the test hooks", { timeout: 180000 }, () => {
    it("are not in the shipped program: its dialogs wait for the user", async () => {
        // The question waits on the screen; the file dialog comes after it.
        const result = await askWith(SHIPPED_PROGRAM, (system) => windowNames(system).includes("RESET STATISTICS"),
            "the question's message box");
        assert.deepEqual(result.notes, ["asking"], "nothing answered the page's question or file dialog");
        assert.deepEqual(result.logged, [], "no dialog was logged");
        assert.equal(result.chosenExists, false);
    });

    it("are in the test variant: its dialogs are logged and answered at once", async () => {
        const result = await askWith(TEST_PROGRAM, (system) => notes(system).length >= 3, "both answers");
        assert.deepEqual(result.notes.slice().sort(), ["asking", "confirm true", "save " + result.chosen].sort());
        assert.deepEqual(result.logged.map((d) => [d.dialog, d.title]), [["confirm", "RESET STATISTICS"], ["save", "Save File"]]);
    });
});
