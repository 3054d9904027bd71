// The 372-KMX advanced page as the end-to-end tests drive it: opened on a
// connected module, its hex fields filled, pages read and registers written
// with its controls.

import assert from "node:assert/strict";

import { chooseKmxAndPort, headerFrame, lampClass, waitFor, waitForPage } from "./harness.mjs";

export const ADVANCED = "qrc:/html/372-KMX/advanced.html";
// Digits before the main board part of a stack configuration's data string (the stack code).
export const STACK_DIGITS = 16;

export const hex2 = (n) => n.toString(16).toUpperCase().padStart(2, "0");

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

export async function controlsEnabled(page, ids) {
    return page.evaluate((list) => list.every((id) => {
        const e = document.getElementById(id);
        return e && !e.disabled;
    }), ids);
}

// Reads a page with the Read control; gives the grid's 256 register texts.
export async function readPage(page, PP) {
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
export async function writeRegister(page, PP, register, value) {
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

export async function processingText(page) {
    return page.$eval("#processing_data", (e) => e.textContent.trim());
}

// Chooses the 372-KMX and the simulator's port in the module's header, waits
// for the module to answer and its stack to show, and opens the advanced page.
export async function openKmxAdvancedPage(page) {
    const header = await chooseKmxAndPort(page);
    await waitFor(async () => (await lampClass(header, "module-border")) === "status good", "the module lamp to turn good", 30000);
    await waitFor(() => page.$("#local_stack .grid-item.motherboard"), "the stack view's board tiles", 30000);
    await (await headerFrame(page)).click("#nav-advanced");
    await waitForPage(page, ADVANCED);
}
