// The simulator's built-in 372-KMX system tells a consistent story in the
// real pages: no lamp of the stack view, the main board, optical and card
// pages lights red, no LED header lamp contradicts the status lamp it
// repeats, no disabled channel shows activity, and the NP settings page
// finds the ports advertising.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { chooseKmxAndPort, lampClass, screenshot, startSystem, waitFor, waitForPage } from "./harness.mjs";

const KMX = "qrc:/html/372-KMX/";
const SIDES = ["local", "remote"];

// Every lamp lit red in the page and its frames: [frame, id].
async function redLamps(page) {
    const found = [];
    for (const frame of page.frames()) {
        const ids = await frame.evaluate(() => Array.from(document.querySelectorAll(".status.error"))
            .filter((e) => e.getClientRects().length > 0).map((e) => e.id || e.outerHTML.slice(0, 60)));
        found.push(...ids.map((id) => [frame.url().split("/").pop(), id]));
    }
    return found;
}

// Opens a page of the system and waits until both boards' data are shown.
async function open(page, address, probeIds) {
    await page.evaluate((url) => { window.location = url; }, address);
    await waitForPage(page, address);
    await waitFor(() => page.evaluate((ids) => window.kmx_page_loaded === true && ids.every((id) => {
        const e = document.getElementById(id);
        return e && e.textContent.trim() !== "" && e.textContent.trim() !== "ND";
    }), probeIds), address + " with the data of both boards", 30000);
}

// className of every id; lit: anything but "status off".
async function lamps(page, ids) {
    return page.evaluate((list) => Object.fromEntries(list.map((id) => {
        const e = document.getElementById(id);
        return [id, e ? e.className : null];
    })), ids);
}
async function textsOf(page, ids) {
    return page.evaluate((list) => Object.fromEntries(list.map((id) => {
        const e = document.getElementById(id);
        return [id, e ? e.textContent.trim() : null];
    })), ids);
}
const lit = (cls) => cls !== null && cls !== "status off";

// Checks "header lamp lit exactly when the status lamp(s) are" for every pair.
function agree(pairs, classes, where) {
    const wrong = pairs.filter(([header, status]) => {
        const statusLit = [].concat(status).some((id) => lit(classes[id]));
        return lit(classes[header]) !== statusLit;
    }).map(([header, status]) => header + " (" + classes[header] + ") vs " + [].concat(status).map((id) => id + " (" + classes[id] + ")").join(" + "));
    assert.deepEqual(wrong, [], where + ": LED header lamps that contradict the status lamps");
}

// The J9 header rows of a TL or WTL side by their labels: label -> state id.
async function headerRows(page, side) {
    const ids = [];
    for (let h = 2; h <= 9; h++) ids.push(side + "_J9" + h + "_mode");
    const labels = await textsOf(page, ids);
    const rows = {};
    for (let h = 2; h <= 9; h++) rows[labels[side + "_J9" + h + "_mode"].replace(/^J9:\d: /, "")] = side + "_J9" + h + "_state";
    return rows;
}

// A serial card side (TL or WTL): the headers against the lamps, and no
// activity on a disabled channel.
async function checkSerialCard(page, side, prefix, channels, extraPairs) {
    const rows = await headerRows(page, side);
    const pairs = [[rows["Expansion Link"], side + "_exlink_ready"], [rows["Expansion Fault"], side + "_exlink_fault"]];
    if (prefix === "WTL") pairs.splice(0, 2, [rows["Expansion Link"], side + "_explink_ready"], [rows["Expansion Fault"], side + "_explink_fault"]);
    const lampIds = [];
    for (let n = 1; n <= channels; n++) {
        const tx = side + "_" + prefix + "ch" + n + "_serialtx_status";
        const rx = side + "_" + prefix + "ch" + n + "_serialrx_status";
        lampIds.push(tx, rx);
        if (rows["Serial Channel " + n + " Act."]) pairs.push([rows["Serial Channel " + n + " Act."], [tx, rx]]);
    }
    pairs.push(...extraPairs(rows));
    const classes = await lamps(page, pairs.flat(2).concat(lampIds));
    agree(pairs, classes, side + " " + prefix);
    const protocols = await textsOf(page, Array.from({ length: channels }, (_, i) => side + "_" + prefix + "serialch" + (i + 1) + "_protocol"));
    const busyDisabled = Object.entries(protocols).filter(([, text]) => text === "DISABLED").map(([id]) => id)
        .filter((id) => {
            const n = id.match(/ch(\d)_protocol$/)[1];
            return lit(classes[side + "_" + prefix + "ch" + n + "_serialtx_status"]) || lit(classes[side + "_" + prefix + "ch" + n + "_serialrx_status"]);
        });
    assert.deepEqual(busyDisabled, [], side + " " + prefix + ": disabled channels showing activity");
    assert.ok(Object.values(protocols).some((text) => text !== "DISABLED"), side + " " + prefix + ": some channel is set up");
}

describe("the simulator's built-in 372-KMX system is consistent", { timeout: 240000 }, () => {
    let system;
    let page;

    before(async () => {
        system = await startSystem({ name: "kmx-demo-data" });
        page = system.page;
        const header = await chooseKmxAndPort(page);
        await waitFor(async () => (await lampClass(header, "module-border")) === "status good", "the module lamp to turn good", 30000);
    });

    after(async () => {
        if (system) await system.stop();
    });

    it("no lamp is red on the stack view, the main board and optical pages", async () => {
        await waitFor(async () => (await textsOf(page, ["outbound_link1_loss"])).outbound_link1_loss !== "ND", "the optical loss", 30000);
        assert.deepEqual(await redLamps(page), [], "stack view");
        for (const side of SIDES) {
            await open(page, KMX + "motherboard.html?module=" + side, ["local_serial_number", "remote_serial_number", "remote_12V_value"]);
            assert.deepEqual(await redLamps(page), [], "main board page " + side);
        }
        await open(page, KMX + "optical.html", ["outbound_link1_loss", "inbound_link1_loss"]);
        assert.deepEqual(await redLamps(page), [], "optical page");
    });

    it("the NP card: no red lamp, the LED headers agree with the link and port lamps", async () => {
        await open(page, KMX + "NP-status.html?module=local&slot=1&card=1", ["local_serial_number", "remote_serial_number", "remote_card_mode"]);
        await screenshot(page, "np-status-demo");
        assert.deepEqual(await redLamps(page), [], "NP status page");
        for (const side of SIDES) {
            const s = (id) => side + "_" + id;
            const pairs = [[s("J92_state"), s("explink1_ready")], [s("J93_state"), s("explink1_fault")],
                [s("J94_state"), s("explink2_ready")], [s("J95_state"), s("explink2_fault")],
                [s("J96_state"), s("CU1_link_activity")], [s("J97_state"), s("CU1_link_status")],
                [s("J98_state"), s("CU2_link_activity")], [s("J99_state"), s("CU2_link_status")]];
            agree(pairs, await lamps(page, pairs.flat()), side + " NP");
            const shown = await textsOf(page, [s("expansion_mode"), s("CU1_elinkSpeed"), s("CU2_elinkSpeed")]);
            const classes = await lamps(page, [s("explink2_ready"), s("CU1_link_status"), s("CU2_link_status")]);
            if (shown[s("expansion_mode")] === "SINGLE") assert.ok(!lit(classes[s("explink2_ready")]), side + ": a single expansion link shows no second one");
            for (const port of [1, 2]) {
                assert.equal(shown[s("CU" + port + "_elinkSpeed")] !== "UNKNOWN", lit(classes[s("CU" + port + "_link_status")]),
                    side + " CU" + port + ": a speed exactly when linked");
            }
        }
    });

    it("the NP settings page finds every speed and duplex advertised", async () => {
        await waitFor(() => page.$eval("#settings_button", (e) => e.className === "btn primary vertical-center"),
            "\"Modify NP Settings\" to become usable", 30000);
        await page.click("#settings_button");
        await waitForPage(page, KMX + "settings/NP-settings.html");
        const ids = [];
        for (const side of SIDES) {
            for (const port of [1, 2]) {
                for (const kind of ["10BTFULL", "100BTFULL", "1000BTFULL", "10BTHALF", "100BTHALF"]) ids.push(side + "_" + kind + "_enabled_CU" + port);
            }
        }
        await waitFor(() => page.evaluate((list) => typeof savedSettings === "object" &&
            list.every((id) => Object.prototype.hasOwnProperty.call(savedSettings, id)), ids), "the NP settings to be read", 45000);
        const unchecked = await page.evaluate((list) => list.filter((id) => !document.getElementById(id).checked), ids);
        assert.deepEqual(unchecked, [], "advertising switches found off");
    });

    it("the WTL card: no red lamp, video present only where enabled, headers agree with the lamps", async () => {
        await open(page, KMX + "WTL-status.html?module=local&slot=1&card=2", ["local_serial_number", "remote_serial_number", "remote_card_mode"]);
        assert.deepEqual(await redLamps(page), [], "WTL status page");
        for (const side of SIDES) {
            await checkSerialCard(page, side, "WTL", 4, (rows) => [1, 2].map((n) => [rows["Video " + n + " Present"], side + "_video" + n + "_link_status"]));
            const directions = await textsOf(page, [side + "_video1_direction", side + "_video2_direction"]);
            const present = await lamps(page, [side + "_video1_link_status", side + "_video2_link_status"]);
            for (const n of [1, 2]) {
                if (directions[side + "_video" + n + "_direction"] === "DISABLED") {
                    assert.ok(!lit(present[side + "_video" + n + "_link_status"]), side + " video " + n + " is disabled but present");
                }
            }
        }
    });

    for (const card of [1, 2]) {
        it("the TL card in LS" + card + ": no red lamp, no activity on disabled channels, headers agree", async () => {
            await open(page, KMX + "TL-status.html?module=local&slot=2&card=" + card, ["local_serial_number", "remote_serial_number", "remote_card_mode"]);
            assert.deepEqual(await redLamps(page), [], "TL status page");
            for (const side of SIDES) await checkSerialCard(page, side, "TL", 6, () => []);
        });
    }
});
