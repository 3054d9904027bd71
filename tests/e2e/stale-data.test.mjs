// Values that do not come from the current connection are plainly marked,
// end to end: a module whose replies stop, one whose port is unplugged
// (Lost), one with no port, on the 372-KMX pages and on the 372-WQN2 and
// 372-MCX pages. Marked means lamps dark, values dimmed and "last data
// hh:mm:ss" in the page header; live values return as soon as replies do.
// Screenshots: stack-view-silent-<width>.png, stack-view-lost-<width>.png,
// optical-lost-<width>.png (the cached display of a page loaded while lost).
// A normal run writes none of the pages' own lines to the terminal.

import assert from "node:assert/strict";
import fs from "node:fs";
import { after, before, describe, it } from "node:test";

import {
    SIM_PORT_NAME, chooseKmxAndPort, currentFrame, dialogsShown, goTo, lampClass, screenshot, startSystem, waitFor,
    waitForModuleLamp,
} from "./harness.mjs";

const STACK_VIEW = "qrc:/html/372-KMX/stack-view.html";
const OPTICAL = "qrc:/html/372-KMX/optical.html";
const WQN_MAIN = "qrc:/html/372-WQN2/main-view.html";
const MCX_MAIN = "qrc:/html/372-MCX/MCX-main-view.html";
const KMX_HEADER = "/372-KMX/header.html";
const SIZES = [[1024, 768], [1600, 900]];

// Runs in the page: how it presents its data. `lamps` and `values` are
// element ids; a lamp is dark when it shows no colour (no gradient), a
// value dimmed when it is drawn at less than 0.6 of its strength.
function presentation({ lamps, values }) {
    const note = document.getElementById("data_age");
    const shown = (element) => !!element && element.getClientRects().length > 0;
    const strength = (element) => {
        let product = 1;
        for (let e = element; e; e = e.parentElement) product *= Number(getComputedStyle(e).opacity);
        return product;
    };
    return {
        marked: document.body.classList.contains("data-stale"),
        note: shown(note) ? note.textContent : null,
        lampsDark: lamps.map((id) => getComputedStyle(document.getElementById(id)).backgroundImage === "none"),
        valuesDimmed: values.map((id) => strength(document.getElementById(id)) < 0.6),
        spinning: [...document.querySelectorAll(".fa-spin")].some((e) => getComputedStyle(e).animationName !== "none"),
        // CSS transitions still running (the dimming's and the lamps').
        transitions: document.getAnimations().filter((a) => typeof a.transitionProperty === "string").length,
    };
}

// Waits until the page is marked (wanted true) or shows live data (false):
// live once it is not marked and its lamps show the data's colours (a page
// just loaded is not marked as soon as a reply has come, but a lamp whose
// register has not come yet is still off), and until the transitions
// between the two have ended.
async function waitForPresentation(page, wanted, elements, what, timeoutMs = 60000) {
    let last;
    await waitFor(async () => {
        last = await page.evaluate(presentation, elements);
        return last.marked === wanted && (wanted || last.lampsDark.every((dark) => !dark)) && last.transitions === 0;
    }, () => what + " (page shows " + JSON.stringify(last) + ")", timeoutMs);
    return last;
}

function assertMarked(state, elements, what) {
    assert.equal(state.marked, true, what);
    assert.match(state.note ?? "", /^last data \d\d:\d\d:\d\d$/, what + ": the time of the last data");
    assert.deepEqual(state.lampsDark, elements.lamps.map(() => true), what + ": lamps dark");
    assert.deepEqual(state.valuesDimmed, elements.values.map(() => true), what + ": values dimmed");
}

function assertLive(state, elements, what) {
    assert.equal(state.marked, false, what);
    assert.equal(state.note, null, what + ": no note");
    assert.deepEqual(state.lampsDark, elements.lamps.map(() => false), what + ": lamps lit");
    assert.deepEqual(state.valuesDimmed, elements.values.map(() => false), what + ": values plain");
}

const STACK = { lamps: ["outbound_link1_status", "inbound_link1_status"], values: ["outbound_link1_loss", "inbound_link1_loss"] };
const OPTICAL_ELEMENTS = { lamps: ["local_sfp1_temp_status"], values: ["local_sfp1_temp_value", "remote_sfp1_rx_power"] };

async function headerLamps(page) {
    const header = await currentFrame(page, KMX_HEADER);
    return header.evaluate(() => ["uplinkStatus", "downlinkStatus"].map((id) => document.getElementById(id).className));
}

async function portLost(system, since) {
    const lost = "COM port '" + SIM_PORT_NAME + "' has been lost";
    await waitFor(() => dialogsShown(system).slice(since).some((d) => d.dialog === "alert" && d.text === lost),
        "the alert \"" + lost + "\"", 60000);
}

describe("old values are marked as old", { timeout: 600000, concurrency: SIZES.length }, () => {
    for (const [width, height] of SIZES) {
        describe("at " + width + " x " + height, { concurrency: 1 }, () => {
            let system;
            let page;

            before(async () => {
                system = await startSystem({ name: "stale-data-" + width, args: ["-geometry", width + "x" + height + "+0+0"] });
                page = system.page;
                await chooseKmxAndPort(page);
                await waitForModuleLamp(page, KMX_HEADER, "status good", "the stack view");
                await waitFor(() => page.$eval("#outbound_link1_loss", (e) => e.textContent !== "ND"), "the optical loss", 30000);
            });

            after(async () => {
                if (system) {
                    try { process.kill(system.sim.pid, "SIGCONT"); } catch { /* gone */ }
                    await system.stop();
                }
            });

            it("live values are shown plain", async () => {
                assertLive(await waitForPresentation(page, false, STACK, "the live stack view"), STACK, "the live stack view");
                assert.deepEqual(await headerLamps(page), ["status good", "status good"]);
            });

            it("replies that stop are marked, and live values return with the replies", async () => {
                process.kill(system.sim.pid, "SIGSTOP");
                try {
                    const state = await waitForPresentation(page, true, STACK, "the stack view to mark its values");
                    assertMarked(state, STACK, "replies stopped");
                    // The lamps follow the module's state, which the page's
                    // marking of its values does not wait for: wait for them.
                    await waitFor(async () => (await headerLamps(page)).every((c) => c === "status off"), "the link lamps to go dark", 60000);
                    await waitFor(async () => (await lampClass(await currentFrame(page, KMX_HEADER), "module-border")) !== "status good",
                        "the module lamp to leave good", 60000);
                    await screenshot(page, "stack-view-silent-" + width);
                } finally {
                    process.kill(system.sim.pid, "SIGCONT");
                }
                assertLive(await waitForPresentation(page, false, STACK, "the stack view to show live values again", 30000), STACK,
                    "replies back");
                await waitFor(async () => (await headerLamps(page)).every((c) => c === "status good"), "the link lamps to light again", 60000);
            });

            it("a Lost module is marked, and so is the cached display of a page loaded meanwhile", async () => {
                const since = dialogsShown(system).length;
                process.kill(system.sim.pid, "SIGUSR1");
                await portLost(system, since);
                await waitForModuleLamp(page, KMX_HEADER, "status error", "the stack view of a lost module");
                const state = await waitForPresentation(page, true, STACK, "the stack view of a lost module");
                assertMarked(state, STACK, "lost");
                assert.equal(state.spinning, false, "no spinner while nothing is coming");
                assert.deepEqual(await headerLamps(page), ["status off", "status off"], "the link lamps are dark");
                await screenshot(page, "stack-view-lost-" + width);

                await goTo(page, OPTICAL);
                await waitFor(() => page.$eval("#local_sfp1_temp_value", (e) => e.textContent !== "ND"), "the cached optical values", 60000);
                assertMarked(await waitForPresentation(page, true, OPTICAL_ELEMENTS, "the optical page"), OPTICAL_ELEMENTS,
                    "the cached display while lost");
                await screenshot(page, "optical-lost-" + width);

                process.kill(system.sim.pid, "SIGUSR2"); // the module comes back on its port
                await waitForModuleLamp(page, KMX_HEADER, "status good", "the optical page once the module is back");
                assertLive(await waitForPresentation(page, false, OPTICAL_ELEMENTS, "the optical page to show live values", 30000),
                    OPTICAL_ELEMENTS, "back");
            });

            it("a module with no port shows its old values marked", async () => {
                await goTo(page, STACK_VIEW);
                await waitForPresentation(page, false, STACK, "the live stack view");
                const header = await currentFrame(page, KMX_HEADER);
                await header.click("#hardware-link");
                await header.select("#port-select", "<None>");
                await header.click(".ribbon-title");
                assertMarked(await waitForPresentation(page, true, STACK, "the stack view without a port"), STACK, "no port");
                await header.click("#hardware-link");
                await header.select("#port-select", SIM_PORT_NAME);
                await header.click(".ribbon-title");
                assertLive(await waitForPresentation(page, false, STACK, "the stack view with its port again", 30000), STACK, "port again");
            });

            it("the 372-WQN2 and 372-MCX pages and headers mark replies that stop", async () => {
                const boards = [
                    ["wqn2", WQN_MAIN, "/372-WQN2/WQN-header.html", { lamps: ["input_status"], values: ["serial_number", "input_value"] }],
                    ["mcx", MCX_MAIN, "/372-MCX/MCX-header.html", { lamps: ["Voltage_status"], values: ["VendorName", "Voltage_value"] }],
                ];
                for (const [board, address, header, elements] of boards) {
                    const since = dialogsShown(system).length;
                    process.kill(system.sim.pid, "SIGUSR1");
                    await portLost(system, since);
                    await system.replaceSimulator({ board });
                    await goTo(page, address);
                    await waitForModuleLamp(page, header, "status good", address);
                    assertLive(await waitForPresentation(page, false, elements, address + " live", 30000), elements, address + " live");
                    process.kill(system.sim.pid, "SIGSTOP");
                    try {
                        await waitForModuleLamp(page, header, "status partial", address + " once replies stop", 60000);
                        const state = await waitForPresentation(page, true, elements, address + " to mark its values");
                        assertMarked(state, elements, address + " with replies stopped");
                        assert.equal(state.spinning, false, "no spinner while nothing is coming");
                    } finally {
                        process.kill(system.sim.pid, "SIGCONT");
                    }
                    assertLive(await waitForPresentation(page, false, elements, address + " live again", 30000), elements, address + " back");
                }
            });

            it("a normal run writes none of the pages' own lines to the terminal", () => {
                const log = fs.readFileSync(system.programLog, "utf8");
                for (const noise of ["Unhandled signal", "restored: board_enabled", "Loading cached"]) {
                    assert.ok(!log.includes(noise), "the program's output has no \"" + noise + "\" line");
                }
            });
        });
    }
});
