// A 372-KMX stack configuration end to end: saved from the advanced page to
// a file, a main board setting changed on the simulator through the page's
// write control, the file loaded back (one command a second), and the
// setting read back with the page's read control: it has its saved value
// again. The file dialogs are answered from a list of paths
// (VAREN_TEST_FILE_ANSWERS); questions are answered "yes" by the dialog log.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import {
    dialogsShown, screenshot, startSystem, waitFor, waitForPage,
} from "./harness.mjs";
import {
    ADVANCED, STACK_DIGITS, controlsEnabled, hex2, openKmxAdvancedPage, processingText, readPage, writeRegister,
} from "./advanced-page.mjs";

// The main board's settings page, the register changed, the lock register.
const SETTINGS_PAGE = "40";
const SETTING = 0x19;
const LOCK_PAGE = "43";
const LOCK_REGISTER = 0x06;
const KMX_UNLOCK = "6B";

describe("372-KMX stack configuration on the simulator", { timeout: 360000 }, () => {
    let system;
    let page;
    let answers;
    let configFile;
    let saved;
    let changed;

    before(async () => {
        const scratch = fs.mkdtempSync(path.join(process.env.TMPDIR || "/tmp", "varen-e2e-files-"));
        answers = path.join(scratch, "file-answers.txt");
        configFile = path.join(scratch, "stack-config.json");
        fs.writeFileSync(answers, "");
        system = await startSystem({ name: "kmx-stackconfig", env: { VAREN_TEST_FILE_ANSWERS: answers } });
        system.scratch = scratch;
        page = system.page;
        await openKmxAdvancedPage(page);
    });

    after(async () => {
        if (system) {
            await system.stop();
            fs.rmSync(system.scratch, { recursive: true, force: true });
        }
    });

    it("saves the stack configuration to a file", async () => {
        saved = (await readPage(page, SETTINGS_PAGE))[SETTING];
        await waitFor(() => controlsEnabled(page, ["saveKMX"]), "the stack configuration Save button", 30000);
        fs.appendFileSync(answers, configFile + "\n");
        await page.click("#saveKMX");
        const file = await waitFor(() => {
            try { return JSON.parse(fs.readFileSync(configFile, "utf8")); } catch { return null; }
        }, "a complete stack configuration file at " + configFile, 120000, 500);
        await waitFor(async () => (await processingText(page)) === "" && await controlsEnabled(page, ["loadKMX"]),
            async () => "the save to finish (progress shows \"" + await processingText(page).catch((e) => e.message) + "\")", 30000);
        assert.ok(dialogsShown(system).some((d) => d.dialog === "save"), "the save dialog was asked");
        assert.equal(file.fileType, "Stack Configuration");
        assert.match(file.data, /^[0-9a-f]+$/);
        const inFile = file.data.substr(STACK_DIGITS + 2 * SETTING, 2).toUpperCase();
        assert.equal(inFile, saved, "the file holds register " + SETTINGS_PAGE + "/" + hex2(SETTING) + " as read");
        assert.deepEqual(dialogsShown(system).filter((d) => d.title === "ERROR"), [], "no error on saving");
    });

    it("a setting changed on the board reads back changed", async () => {
        changed = hex2(parseInt(saved, 16) ^ 0x01);
        const lock = await writeRegister(page, LOCK_PAGE, LOCK_REGISTER, KMX_UNLOCK);
        assert.equal(lock[LOCK_REGISTER], KMX_UNLOCK, "the main board unlocked");
        const settings = await writeRegister(page, SETTINGS_PAGE, SETTING, changed);
        assert.equal(settings[SETTING], changed, "register " + SETTINGS_PAGE + "/" + hex2(SETTING) + " took the new value");
        // Locked again: loading the file must unlock the board itself.
        const relocked = await writeRegister(page, LOCK_PAGE, LOCK_REGISTER, "00");
        assert.equal(relocked[LOCK_REGISTER], "00", "the main board locked again");
    });

    it("loading the file restores the setting", { timeout: 200000 }, async () => {
        await waitFor(() => controlsEnabled(page, ["loadKMX"]), "the stack configuration Load button", 30000);
        // The page reloads when every command has gone out; the mark goes with it.
        await page.evaluate(() => { window.stackLoadMark = true; });
        fs.appendFileSync(answers, configFile + "\n");
        await page.click("#loadKMX");
        await waitFor(() => dialogsShown(system).some((d) => d.dialog === "open"), "the open dialog", 30000);
        await waitFor(async () => (await processingText(page)) === "Writing...",
            async () => "the load to start writing (progress shows \"" + await processingText(page).catch((e) => e.message) +
                "\", dialogs: " + JSON.stringify(dialogsShown(system)) + ")", 60000, 200);
        await waitFor(async () => {
            const state = await page.evaluate(() => ({
                mark: window.stackLoadMark === true, ready: document.readyState,
                busy: (document.getElementById("processing_data") || {}).textContent,
            }));
            return !state.mark && state.ready === "complete" && !state.busy;
        }, async () => "the load to send every command and reload the page (progress shows \"" +
            await processingText(page).catch((e) => e.message) + "\", dialogs: " + JSON.stringify(dialogsShown(system)) + ")",
        150000, 1000);
        await waitForPage(page, ADVANCED);
        const errors = dialogsShown(system).filter((d) => d.title === "ERROR");
        assert.deepEqual(errors, [], "no error while loading");
        assert.equal(await page.evaluate(() => sessionStorage.getItem("wroteCommands")), "true");

        const settings = await readPage(page, SETTINGS_PAGE);
        assert.equal(settings[SETTING], saved, "register " + SETTINGS_PAGE + "/" + hex2(SETTING) +
            " has its saved value again (was changed to " + changed + ")");
        const lock = await readPage(page, LOCK_PAGE);
        assert.equal(lock[LOCK_REGISTER], "00", "the load locked the main board again");
        await screenshot(page, "kmx-stackconfig-loaded");
    });
});
