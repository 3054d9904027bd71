// Changing the settings of a 372-KMX system end to end: the settings pages
// write to the simulated boards, reload and read the new settings back; a
// write the module never answers ends in the save alert and a page that can
// still be used.

import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import {
    PROFILES, checkedStates, chooseKmxAndPort, clickControl, dialogsShown, headerFrame, lampClass, screenshot, startSystem, waitFor,
    waitForDialog, waitForPage,
} from "./harness.mjs";

const MB_SETTINGS = "qrc:/html/372-KMX/settings/motherboard-settings.html";
const TL_SETTINGS = "qrc:/html/372-KMX/settings/TL-settings.html";
const SAVE_FAILED = "Unable to save settings, please try again!";
const SAVE_ENABLED = "btn primary vertical-center";

// The settings page has read the boards and filled its controls: the page
// is enabled again (`probe` is an input that is never left unavailable) and
// the saved state is recorded.
async function waitForSettingsFilled(page, probe, what) {
    await waitFor(() => page.evaluate((id) => {
        const element = document.getElementById(id);
        return !!element && !element.disabled && typeof savedSettings === "object" &&
            Object.prototype.hasOwnProperty.call(savedSettings, id);
    }, probe), what + " to be read and filled", 45000);
}

async function saveButtonClass(page) {
    return page.$eval("#save_button", (element) => element.className);
}

// Marks the current document, so that a reload (a new document) is told
// apart from the page that was saved.
async function markDocument(page) {
    await page.evaluate(() => { window.__e2eBeforeReload = true; });
}

async function waitForReloaded(page, probe, what) {
    await waitFor(() => page.evaluate(() => window.__e2eBeforeReload !== true), what + " to reload after the save", 60000);
    await waitForSettingsFilled(page, probe, what + " (after the reload)");
}

function confirmations(system) {
    return dialogsShown(system).filter((d) => d.dialog === "confirm").map((d) => [d.title, d.text]);
}

describe("372-KMX settings pages on the simulator", { timeout: 300000 }, () => {
    let system;
    let page;

    before(async () => {
        // The profile sets up three TL serial channels, channel 2 with a programmable time-out.
        system = await startSystem({ name: "kmx-settings", simArgs: ["--profile", path.join(PROFILES, "kmx-all-cards.json")] });
        page = system.page;
        const header = await chooseKmxAndPort(page);
        await waitFor(async () => (await lampClass(header, "module-border")) === "status good",
            "the module lamp to turn good", 30000);
        await waitFor(() => page.$("#local_stack .grid-item.motherboard"), "the stack view's board tiles", 30000);
    });

    after(async () => {
        if (system) {
            // A test that failed while the simulator was held must not leave it stopped.
            try { process.kill(system.sim.pid, "SIGCONT"); } catch { /* gone */ }
            await system.stop();
        }
    });

    it("a main board serial channel saved on the settings page reads back after the reload", async () => {
        await page.click("#local_motherboard");
        await waitForPage(page, "qrc:/html/372-KMX/motherboard.html?module=local");
        await waitFor(() => page.$eval("#settings_button", (e, cls) => e.className === cls, SAVE_ENABLED),
            "\"Modify KMX Settings\" to become usable", 30000);
        await page.click("#settings_button");
        await waitForPage(page, MB_SETTINGS);
        await waitForSettingsFilled(page, "local_CH1_RS422", "the main board settings");

        const ids = ["local_CH1_RS232", "local_CH1_RS422", "remote_CH1_RS232"];
        assert.deepEqual(await checkedStates(page, ids),
            { local_CH1_RS232: true, local_CH1_RS422: false, remote_CH1_RS232: true }, "the simulator's serial channels");
        assert.notEqual(await saveButtonClass(page), SAVE_ENABLED, "Save is greyed before anything changes");

        await clickControl(page, "local_CH1_RS422");
        assert.equal(await saveButtonClass(page), SAVE_ENABLED, "a changed channel makes Save usable");
        assert.equal(await page.$eval("#local_CH1_RS422", (e) => e.className), "option-altered");

        await markDocument(page);
        await page.click("#save_button");
        await waitForReloaded(page, "local_CH1_RS422", "the main board settings page");
        assert.deepEqual(await checkedStates(page, ids),
            { local_CH1_RS232: false, local_CH1_RS422: true, remote_CH1_RS232: true }, "near channel 1 reads back as RS-422");
        assert.equal(await page.$eval("#local_CH1_120Term", (e) => e.disabled), false,
            "termination is offered for RS-422");
        assert.notEqual(await saveButtonClass(page), SAVE_ENABLED, "nothing is altered after the reload");
        assert.deepEqual(confirmations(system), [["SAVE SETTINGS", "Are you sure?"]]);
        assert.deepEqual(dialogsShown(system).filter((d) => d.dialog === "alert"), [], "no alert on a good save");
        await screenshot(page, "kmx-settings-saved");
    });

    it("a TL serial channel saved on the TL settings page reads back after the reload", async () => {
        const header = await headerFrame(page);
        await header.click("#nav-stack");
        await waitForPage(page, "qrc:/html/372-KMX/stack-view.html");
        await waitFor(() => page.$("#local_slot2_card1.expansion-card"), "the LS1 TL tile", 30000);
        await page.click("#local_slot2_card1");
        await waitForPage(page, "qrc:/html/372-KMX/TL-status.html");
        await waitFor(() => page.$eval("#settings_button", (e, cls) => e.className === cls, SAVE_ENABLED),
            "\"Modify TL Settings\" to become usable", 30000);
        await page.click("#settings_button");
        await waitForPage(page, TL_SETTINGS);
        await waitForSettingsFilled(page, "local_TLCH2_RS232", "the TL settings");

        const protocols = ["TTL", "RS232", "RS422", "RS485"];
        const channel = async () => {
            const states = await checkedStates(page, protocols.map((p) => "local_TLCH2_" + p));
            return protocols.filter((p) => states["local_TLCH2_" + p]);
        };
        // The profile's near channel 2: RS-485 with a programmable time-out.
        assert.deepEqual(await channel(), ["RS485"], "TL channel 2 as the profile sets it");
        const wanted = "RS232";
        const farBefore = await checkedStates(page, protocols.map((p) => "remote_TLCH2_" + p));

        await clickControl(page, "local_TLCH2_" + wanted);
        assert.equal(await saveButtonClass(page), SAVE_ENABLED, "a changed TL channel makes Save usable");
        await markDocument(page);
        await page.click("#save_button");
        await waitForReloaded(page, "local_TLCH2_RS232", "the TL settings page");
        assert.deepEqual(await channel(), [wanted], "near TL channel 2 reads back as " + wanted);
        assert.deepEqual(await checkedStates(page, protocols.map((p) => "remote_TLCH2_" + p)), farBefore,
            "the far card's channel 2 is untouched");
        assert.equal(confirmations(system).length, 2, "one more confirmation");
        assert.deepEqual(dialogsShown(system).filter((d) => d.dialog === "alert"), [], "no alert on a good save");
        await screenshot(page, "tl-settings-saved");
    });

    it("a write without reply shows the save alert and leaves the page usable", async () => {
        // Back to the main board settings as a user goes: stack view, main board, "Modify KMX Settings".
        await (await headerFrame(page)).click("#nav-stack");
        await waitForPage(page, "qrc:/html/372-KMX/stack-view.html");
        await waitFor(() => page.$("#local_stack .grid-item.motherboard"), "the stack view's board tiles", 30000);
        await page.click("#local_motherboard");
        await waitForPage(page, "qrc:/html/372-KMX/motherboard.html?module=local");
        await waitFor(() => page.$eval("#settings_button", (e, cls) => e.className === cls, SAVE_ENABLED),
            "\"Modify KMX Settings\" to become usable", 30000);
        await page.click("#settings_button");
        await waitForPage(page, MB_SETTINGS);
        await waitForSettingsFilled(page, "local_CH2_RS422", "the main board settings");
        assert.deepEqual(await checkedStates(page, ["local_CH2_RS485", "local_CH2_RS422"]),
            { local_CH2_RS485: true, local_CH2_RS422: false });
        await clickControl(page, "local_CH2_RS422");
        assert.equal(await saveButtonClass(page), SAVE_ENABLED);

        // The module stops answering: the first write of the list gets no reply in time.
        process.kill(system.sim.pid, "SIGSTOP");
        try {
            await markDocument(page);
            await page.click("#save_button");
            const alert = await waitForDialog(system, (d) => d.dialog === "alert" && d.text === SAVE_FAILED,
                "the alert \"" + SAVE_FAILED + "\"", 30000);
            assert.equal(alert.title, "ERROR");
            await waitFor(() => page.evaluate(() => !document.getElementById("local_CH2_RS485").disabled),
                "the page to be enabled again after the failed save", 60000);
            const usable = await page.evaluate(() => ({
                reloaded: window.__e2eBeforeReload !== true,
                altered: document.getElementById("local_CH2_RS422").className,
                protocolEnabled: !document.getElementById("local_CH1_RS232").disabled,
            }));
            assert.deepEqual(usable, { reloaded: false, altered: "option-altered", protocolEnabled: true });
            // The user can go on editing: a further change is tracked and Save comes back.
            await clickControl(page, "local_CH1_RS232");
            await clickControl(page, "local_CH1_RS422");
            assert.equal(await saveButtonClass(page), SAVE_ENABLED, "Save is usable again after a further change");
            await screenshot(page, "kmx-settings-save-failed");
        } finally {
            process.kill(system.sim.pid, "SIGCONT");
        }
        assert.equal(dialogsShown(system).filter((d) => d.dialog === "alert").length, 1, "exactly one alert");
        // The reply that still comes carries the list on to its end, and the page reloads with it.
        await waitForReloaded(page, "local_CH2_RS422", "the main board settings page");
        assert.deepEqual(await checkedStates(page, ["local_CH2_RS485", "local_CH2_RS422"]),
            { local_CH2_RS485: false, local_CH2_RS422: true }, "near channel 2 reads back as RS-422");
    });
});
