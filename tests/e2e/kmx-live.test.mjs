// A user's session with a 372-KMX module, end to end: the program under
// Xvfb, the simulated module on a pseudo-terminal, every step through the
// pages as a user takes it.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import {
    SIM_PORT_NAME, chooseKmxAndPort, dialogsShown, lampClass, screenshot, startSystem, texts, waitFor,
} from "./harness.mjs";

// What the simulator's built-in 372-KMX profile holds.
const PROFILE = {
    tiles: {
        local_slot1_card1_type: "MS1 - NP", local_slot1_card2_type: "MS2 - WTL",
        local_slot2_card1_type: "LS1 - TL", local_slot2_card2_type: "LS2 - TL",
        remote_slot1_card1_type: "MS1 - NP", remote_slot1_card2_type: "MS2 - WTL",
        remote_slot2_card1_type: "LS1 - TL", remote_slot2_card2_type: "LS2 - TL",
    },
    vacantTiles: ["local_slot1_card3", "local_slot1_card4", "local_slot2_card3", "local_slot2_card4",
        "remote_slot1_card3", "remote_slot1_card4", "remote_slot2_card3", "remote_slot2_card4"],
    // Near Tx -2.00 dBm, far Rx -7.25 dBm; far Tx -1.50 dBm, near Rx -6.80 dBm.
    loss: { outbound_link1_loss: "+5.25", inbound_link1_loss: "+5.30" },
    board: {
        local_serial_number: "KMX2104-0017", remote_serial_number: "KMX2104-0018",
        local_date_code: "20210412", local_assembly_part_number: "372-1000-02",
        local_fpga_firmware: "372-1012-04", local_fpga_firmware_rev: "B5", local_micro_firmware: "A5",
        remote_fpga_firmware: "372-1012-04",
        local_card_mode: "CONSOLE", remote_card_mode: "REMOTE",
        local_12V_value: "12.02V", remote_12V_value: "11.96V",
        local_2_5V_value: "2.50V", remote_2_5V_value: "2.49V",
        local_1_2V_value: "1.20V", remote_1_0V_value: "1.01V",
    },
};

describe("372-KMX module on the simulator", { timeout: 240000 }, () => {
    let system;
    let page;
    let header;

    before(async () => {
        system = await startSystem({ name: "kmx-live" });
        page = system.page;
    });

    after(async () => {
        if (system) await system.stop();
    });

    it("choosing the board and the simulator's port connects the module", async () => {
        header = await chooseKmxAndPort(page);
        await waitFor(async () => (await lampClass(header, "module-border")) === "status good",
            async () => "the module lamp to turn good (class \"" + (await lampClass(header, "module-border")) + "\")", 30000);
        assert.deepEqual(dialogsShown(system), [], "no dialog on a good connection");
    });

    it("the stack view shows the profile's cards and the optical loss", async () => {
        await waitFor(() => page.$("#local_stack .grid-item.motherboard"), "the stack view's board tiles (live data)", 30000);
        await waitFor(async () => (await texts(page, ["outbound_link1_loss"])).outbound_link1_loss !== "ND",
            "the optical loss", 60000);
        const shown = await texts(page, Object.keys(PROFILE.tiles).concat(Object.keys(PROFILE.loss)));
        assert.deepEqual(shown, { ...PROFILE.tiles, ...PROFILE.loss });

        const classes = await page.evaluate((ids) => ids.map((id) => document.getElementById(id).className),
            Object.keys(PROFILE.tiles).map((id) => id.replace(/_type$/, "")));
        for (const cls of classes) assert.equal(cls, "grid-item expansion-card");
        const vacant = await page.evaluate((ids) => ids.map((id) => document.getElementById(id).classList.contains("hidden")),
            PROFILE.vacantTiles);
        assert.deepEqual(vacant, PROFILE.vacantTiles.map(() => true), "vacant positions on both boards are hidden");
        const links = await page.evaluate(() => ["outbound_link1_status", "inbound_link1_status"]
            .map((id) => document.getElementById(id).className));
        assert.deepEqual(links, ["status good", "status good"]);
        await screenshot(page, "stack-view");
    });

    it("the main board page shows the boards' identity, firmware, voltages and optics", async () => {
        await page.click("#local_motherboard");
        await waitFor(() => page.url().includes("/372-KMX/motherboard.html?module=local"),
            () => "the main board page (page is " + page.url() + ")", 60000);
        await waitFor(async () => (await texts(page, ["local_serial_number"])).local_serial_number === PROFILE.board.local_serial_number,
            async () => "the near serial number (shows " + JSON.stringify(await texts(page, ["local_serial_number"])) + ")", 30000);
        await waitFor(async () => (await texts(page, ["remote_12V_value"])).remote_12V_value !== "ND", "the far voltages", 60000);
        assert.deepEqual(await texts(page, Object.keys(PROFILE.board)), PROFILE.board);

        const optics = await texts(page, ["local_sfp_temp_value", "remote_sfp_temp_value"]);
        assert.match(optics.local_sfp_temp_value, /^38\.5\s*°C$/);
        assert.match(optics.remote_sfp_temp_value, /^41\.0\s*°C$/);
        const lamps = await page.evaluate(() => ["local_olink_status", "local_olink_faulted", "remote_olink_status", "local_12V_status"]
            .map((id) => document.getElementById(id).className));
        assert.deepEqual(lamps, ["status good", "status off", "status good", "status good"]);
        await screenshot(page, "motherboard");
    });

    it("the simulator vanishing turns the lamp red and says the port has been lost", async () => {
        header = await waitFor(() => page.frames().find((f) => f.url().endsWith("/372-KMX/header.html")), "the header frame", 60000);
        assert.equal(await lampClass(header, "module-border"), "status good");
        process.kill(system.sim.pid, "SIGUSR1");
        const expected = "COM port '" + SIM_PORT_NAME + "' has been lost";
        await waitFor(() => dialogsShown(system).some((d) => d.dialog === "alert" && d.text === expected),
            () => "the alert \"" + expected + "\" (dialogs: " + JSON.stringify(dialogsShown(system)) + ")", 60000);
        await waitFor(async () => (await lampClass(header, "module-border")) === "status error",
            async () => "the module lamp to turn red (class \"" + (await lampClass(header, "module-border")) + "\")", 60000);
        assert.deepEqual(dialogsShown(system).filter((d) => d.dialog === "alert").map((d) => [d.title, d.text]),
            [["ERROR", expected]], "exactly one alert");
        await screenshot(page, "module-lost");
    });
});
