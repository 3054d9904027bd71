// The 372-WQN2 and 372-MCX pages end to end: a simulated WQN2 card chosen
// through the header's "Board Type" list, then a simulated media converter
// on the same port, and the 372-KMX stack view telling that the board
// attached is not a 372-KMX.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import {
    SIM_PORT_NAME, chooseBoardInHeader, chooseKmxAndPort, dialogsShown, headerFrameOf, lampClass, screenshot,
    startSystem, texts, waitFor, waitForDialog, waitForPage,
} from "./harness.mjs";

const WQN_MAIN = "qrc:/html/372-WQN2/main-view.html";
const MCX_MAIN = "qrc:/html/372-MCX/MCX-main-view.html";
const STACK_VIEW = "qrc:/html/372-KMX/stack-view.html";
const KMX_WARNING = "Warning: Attached board does not identify as an KMX.";

// The simulator's built-in 372-WQN2 card (console, MSA) and 372-MCX.
const WQN_CARD = {
    serial_number: "WQN2105-0031", date_code: "20210503", assembly_number: "372-1030-02", pcb_number: "372-0300-01",
    firmware_revision: "21", card_mode: "Console, Single Receive Mode (MSA)", Descriptor: "Optical SFP",
    vref_value: "3.30", input_value: "12.00",
};
const MCX_VALUES = {
    VendorName: "VAREN", VendorPN: "372-MCX-01", VendorSN: "MCX2105-0007", AppFirmware: "0x12",
    Temperature_value: "42", Voltage_value: "3.25", Gain_value: "20", TxPower_value: "2.00",
};

async function warningShown(page) {
    return page.$eval("#warning_label", (e) => getComputedStyle(e).display !== "none");
}

async function waitForModuleGood(header, what) {
    await waitFor(async () => (await lampClass(header, "module-border")) === "status good",
        async () => "the module lamp to turn good on " + what + " (class \"" + (await lampClass(header, "module-border")) + "\")", 30000);
}

describe("372-WQN2 and 372-MCX pages on the simulator", { timeout: 240000 }, () => {
    let system;
    let page;

    before(async () => {
        system = await startSystem({ name: "wqn-mcx", board: "wqn2" });
        page = system.page;
    });

    after(async () => {
        if (system) await system.stop();
    });

    it("the 372-WQN2 chosen in the header's Board Type list shows the card's status", async () => {
        // The way in is the 372-KMX stack view; it notices that the card is no 372-KMX.
        const kmxHeader = await chooseKmxAndPort(page);
        await waitForModuleGood(kmxHeader, "the stack view");
        await waitFor(() => warningShown(page), "the stack view's warning against a 372-WQN2", 30000);

        await chooseBoardInHeader(kmxHeader, "372-WQN2");
        await waitForPage(page, WQN_MAIN);
        assert.deepEqual(dialogsShown(system).filter((d) => d.dialog === "confirm").map((d) => [d.title, d.text]),
            [["Change Board Type", "Are you sure?"]]);
        const header = await headerFrameOf(page, "/372-WQN2/WQN-header.html");
        await waitForModuleGood(header, "the 372-WQN2 main view");
        await waitFor(async () => (await texts(page, ["card_mode"])).card_mode === WQN_CARD.card_mode,
            async () => "the card mode (shows " + JSON.stringify(await texts(page, ["card_mode"])) + ")", 30000);
        assert.deepEqual(await texts(page, Object.keys(WQN_CARD)), WQN_CARD);
        assert.equal(await warningShown(page), false, "no warning with a 372-WQN2 attached");
        const rows = await page.evaluate(() => ["Link2Row", "Video2Row"].map((id) => {
            const row = document.getElementById(id);
            return row ? getComputedStyle(row).display : "missing";
        }));
        assert.deepEqual(rows, ["none", "none"], "a console MSA card has no second link and video row");
        assert.equal(await page.evaluate(() => localStorage.getItem("currentBoard")), WQN_MAIN);
        await screenshot(page, "wqn2-main-view");
    });

    it("a 372-MCX on the same port shows the media converter's values", async () => {
        // The card goes away; a media converter comes on the same port.
        process.kill(system.sim.pid, "SIGUSR1");
        const lost = "COM port '" + SIM_PORT_NAME + "' has been lost";
        await waitForDialog(system, (d) => d.dialog === "alert" && d.text === lost, "the alert \"" + lost + "\"", 60000);
        await system.replaceSimulator({ board: "mcx" });
        const wqnHeader = await headerFrameOf(page, "/372-WQN2/WQN-header.html");
        await waitForModuleGood(wqnHeader, "the 372-WQN2 main view after the port came back");

        // No header list offers the 372-MCX but its own; the page is opened by its address.
        await page.evaluate((address) => { window.location = address; }, MCX_MAIN);
        await waitForPage(page, MCX_MAIN);
        const header = await headerFrameOf(page, "/372-MCX/MCX-header.html");
        await waitForModuleGood(header, "the 372-MCX main view");
        await waitFor(async () => (await texts(page, ["VendorName"])).VendorName === MCX_VALUES.VendorName,
            async () => "the vendor name (shows " + JSON.stringify(await texts(page, ["VendorName"])) + ")", 30000);
        assert.deepEqual(await texts(page, Object.keys(MCX_VALUES)), MCX_VALUES);
        assert.match((await texts(page, ["RxPower_value"])).RxPower_value, /^-\d+\.\d\d$/, "receive power with two decimals");
        assert.equal(await warningShown(page), false, "no warning with a 372-MCX attached");
        assert.equal(await lampClass(page.mainFrame(), "Voltage_status"), "status good");
        await screenshot(page, "mcx-main-view");
    });

    it("the 372-KMX stack view against the 372-MCX shows its warning", async () => {
        const header = await headerFrameOf(page, "/372-MCX/MCX-header.html");
        await chooseBoardInHeader(header, "372-KMX");
        await waitForPage(page, STACK_VIEW);
        await waitFor(() => warningShown(page), "the stack view's warning against a 372-MCX", 30000);
        assert.equal((await texts(page, ["warning_label"])).warning_label, KMX_WARNING);
        assert.equal(await page.evaluate(() => localStorage.getItem("currentBoard")), STACK_VIEW);
        assert.equal(dialogsShown(system).filter((d) => d.dialog === "alert").length, 1, "only the port-lost alert");
        await screenshot(page, "kmx-stack-view-mcx");
    });
});
