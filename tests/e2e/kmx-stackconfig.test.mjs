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
    chooseKmxAndPort, dialogsShown, headerFrame, lampClass, screenshot, startSystem, waitFor, waitForPage,
} from "./harness.mjs";

const ADVANCED = "qrc:/html/372-KMX/advanced.html";
// The main board's settings page, the register changed, the lock register.
const SETTINGS_PAGE = "40";
const SETTING = 0x19;
const LOCK_PAGE = "43";
const LOCK_REGISTER = 0x06;
const KMX_UNLOCK = "6B";
// Digits before the main board part of the data string (the stack code).
const STACK_DIGITS = 16;

const hex2 = (n) => n.toString(16).toUpperCase().padStart(2, "0");

// Fills a hex field (key events of the remote debugging protocol do not
// reach the web engine's page here, so the value is set as a paste would).
async function typeField(page, id, text) {
    await page.$eval("#" + id, (e, value) => {
        e.focus();
        e.value = value;
        e.dispatchEvent(new Event("input", { bubbles: true }));
        e.dispatchEvent(new Event("change", { bubbles: true }));
    }, text);
    const value = await page.$eval("#" + id, (e) => e.value);
    assert.equal(value.toUpperCase(), text.toUpperCase(), "field #" + id + " holds " + text);
}

// The register grid's cells, or null while a cell is not filled.
async function gridCells(page) {
    return page.evaluate(() => {
        const out = [];
        for (let r = 0; r < 256; r++) {
            const cell = document.getElementById(String(r));
            const text = cell ? cell.textContent.trim() : "";
            if (!/^[0-9A-Fa-f]{2}$/.test(text)) return null;
            out.push(text.toUpperCase());
        }
        return out;
    });
}

// Blanks the grid so that the next filled grid is known to be fresh.
async function blankGrid(page) {
    await page.evaluate(() => {
        for (let r = 0; r < 256; r++) {
            const cell = document.getElementById(String(r));
            if (cell) cell.textContent = "";
        }
    });
}

async function controlsEnabled(page, ids) {
    return page.evaluate((list) => list.every((id) => {
        const e = document.getElementById(id);
        return e && !e.disabled;
    }), ids);
}

// Reads a page with the Read control; gives the grid's 256 register texts.
async function readPage(page, PP) {
    await waitFor(() => controlsEnabled(page, ["i2c_addr", "read-btn"]), "the Read control to be enabled", 30000);
    await typeField(page, "i2c_addr", PP);
    await blankGrid(page);
    await page.click("#read-btn");
    await waitFor(async () => (await page.$eval("#location", (e) => e.textContent.trim())) === PP && await gridCells(page),
        async () => "the register grid to show page " + PP + " (location: " +
            await page.$eval("#location", (e) => e.textContent).catch((e) => e.message) + ", message: " +
            await page.$eval("#serial_data", (e) => e.textContent).catch((e) => e.message) + ")", 20000, 200);
    await waitFor(() => controlsEnabled(page, ["read-btn"]), "the Read button to be enabled after the read", 10000);
    return gridCells(page);
}

// Writes one register with the Write control; gives the grid's register
// texts of the page read back after the write.
async function writeRegister(page, PP, register, value) {
    await waitFor(() => controlsEnabled(page, ["i2c_addrW", "write_register", "write_value", "write-btn"]),
        "the Write control to be enabled", 30000);
    await typeField(page, "i2c_addrW", PP);
    await typeField(page, "write_register", hex2(register));
    await typeField(page, "write_value", value);
    await blankGrid(page);
    await page.click("#write-btn");
    await waitFor(async () => (await page.$eval("#location", (e) => e.textContent.trim())) === PP && await gridCells(page),
        async () => "the read-back of page " + PP + " after writing " + value + " to register " + hex2(register) +
            " (message: " + await page.$eval("#serial_data", (e) => e.textContent).catch((e) => e.message) + ")", 20000, 200);
    await waitFor(() => controlsEnabled(page, ["write-btn"]), "the Write button to be enabled after the write", 10000);
    return gridCells(page);
}

async function processingText(page) {
    return page.$eval("#processing_data", (e) => e.textContent.trim());
}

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
        const header = await chooseKmxAndPort(page);
        await waitFor(async () => (await lampClass(header, "module-border")) === "status good", "the module lamp to turn good", 30000);
        await waitFor(() => page.$("#local_stack .grid-item.motherboard"), "the stack view's board tiles", 30000);
        await (await headerFrame(page)).click("#nav-advanced");
        await waitForPage(page, ADVANCED);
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
