// Data snapshots of a 372-KMX system end to end: saved from the advanced
// page to a file, loaded back into offline mode, shown by the stack view,
// and left again with "Exit Offline Mode" for live data on the same port.
// The file dialogs are answered from a list of paths (VAREN_TEST_FILE_ANSWERS).

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import {
    SIM_PORT_NAME, chooseKmxAndPort, dialogsShown, headerFrame, lampClass, screenshot, startSystem, texts, waitFor,
    waitForDialog, waitForPage,
} from "./harness.mjs";

const ADVANCED = "qrc:/html/372-KMX/advanced.html";
const STACK_VIEW = "qrc:/html/372-KMX/stack-view.html";
const TILES = {
    local_slot1_card1_type: "MS1 - NP", local_slot2_card1_type: "LS1 - TL",
    remote_slot1_card1_type: "MS1 - NP", remote_slot2_card2_type: "LS2 - TL",
};

async function exitOfflineHidden(page) {
    const header = await headerFrame(page);
    return header.$eval("#exit-offline-link", (e) => e.classList.contains("hidden"));
}

describe("372-KMX data snapshots on the simulator", { timeout: 240000 }, () => {
    let system;
    let page;
    let answers;
    let snapshot;

    before(async () => {
        const scratch = fs.mkdtempSync(path.join(process.env.TMPDIR || "/tmp", "varen-e2e-files-"));
        answers = path.join(scratch, "file-answers.txt");
        snapshot = path.join(scratch, "snapshot.json");
        fs.writeFileSync(answers, "");
        system = await startSystem({ name: "kmx-snapshots", env: { VAREN_TEST_FILE_ANSWERS: answers } });
        system.scratch = scratch;
        page = system.page;
        const header = await chooseKmxAndPort(page);
        await waitFor(async () => (await lampClass(header, "module-border")) === "status good", "the module lamp to turn good", 30000);
        await waitFor(() => page.$("#local_stack .grid-item.motherboard"), "the stack view's board tiles", 30000);
    });

    after(async () => {
        if (system) {
            await system.stop();
            fs.rmSync(system.scratch, { recursive: true, force: true });
        }
    });

    it("a snapshot saved on the advanced page loads back into offline mode", async () => {
        await (await headerFrame(page)).click("#nav-advanced");
        await waitForPage(page, ADVANCED);
        await waitFor(() => page.$eval("#save-button", (e) => !e.disabled), "the snapshot Save button", 30000);
        fs.appendFileSync(answers, snapshot + "\n");
        await page.click("#save-button");
        await waitFor(() => {
            try { return JSON.parse(fs.readFileSync(snapshot, "utf8")); } catch { return null; }
        }, "a complete snapshot file at " + snapshot, 120000, 500);
        assert.ok(dialogsShown(system).some((d) => d.dialog === "save"), "the save dialog was asked");

        fs.appendFileSync(answers, snapshot + "\n");
        await waitFor(() => page.$eval("#loadSnapButton", (e) => !e.disabled), "the snapshot Load button", 30000);
        await page.click("#loadSnapButton");
        const entered = await waitForDialog(system, (d) => d.dialog === "alert" && d.title === "Entered OFFLINE data mode",
            "the offline mode alert", 30000);
        assert.equal(entered.text, "Press 'Exit Offline Mode' to return to LIVE data");
        // The page reloads into offline mode: the header frame is looked up afresh each time.
        await waitFor(async () => !(await exitOfflineHidden(page)), "\"Exit Offline Mode\" in the header", 60000);
    });

    it("the stack view shows the snapshot offline", async () => {
        await (await headerFrame(page)).click("#nav-stack");
        await waitForPage(page, STACK_VIEW);
        await waitFor(async () => (await texts(page, ["local_slot1_card1_type"])).local_slot1_card1_type === TILES.local_slot1_card1_type,
            async () => "the snapshot's cards on the stack view (shows " + JSON.stringify(await texts(page, Object.keys(TILES))) + ")", 30000);
        assert.deepEqual(await texts(page, Object.keys(TILES)), TILES);
        assert.equal(await exitOfflineHidden(page), false);
        await screenshot(page, "kmx-stack-view-offline");
    });

    it("\"Exit Offline Mode\" returns to live data on the remembered port", async () => {
        const header = await headerFrame(page);
        await header.click("#exit-offline-link");
        await waitForDialog(system, (d) => d.dialog === "confirm" && d.title === "Return to LIVE data mode",
            "the question \"Return to LIVE data mode\"", 60000);
        await waitFor(async () => (await exitOfflineHidden(page)) &&
            (await lampClass(await headerFrame(page), "module-border")) === "status good",
            async () => "live data: \"Exit Offline Mode\" gone and the module lamp good (hidden: " +
                await exitOfflineHidden(page).catch((e) => e.message) + ", lamp: " +
                await lampClass(await headerFrame(page), "module-border").catch((e) => e.message) + ", port: " +
                JSON.stringify(await page.evaluate(() => window.portinfo).catch((e) => e.message)) + ", dialogs: " +
                JSON.stringify(dialogsShown(system)) + ")", 30000);
        assert.equal(await page.evaluate(() => window.portinfo && window.portinfo.selected), SIM_PORT_NAME);
        await waitFor(async () => (await texts(page, ["local_slot2_card2_type"])).local_slot2_card2_type === "LS2 - TL",
            "live card tiles", 30000);
        await screenshot(page, "kmx-stack-view-live-again");
    });
});
