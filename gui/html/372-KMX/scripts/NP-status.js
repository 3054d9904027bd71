/*
 * 372-NP status page: the NP cards at one medium-speed position of the near
 * and the far board, side by side.
 *
 * Loaded after qtcomms.js, misc.js, querystring.js, enumerations.js,
 * NP-enumerations.js and common.js; the element specs are built by
 * npElementSpecs(card) and read only the store.
 */

var CARD_RAIL_LEVELS = {
    input: INPUT_12V_LEVELS,
    v1_0: voltageLevels(1.0, "fine"),
    v1_2: voltageLevels(1.2, "fine"),
    v1_8: voltageLevels(1.8, "fine"),
    v3_3: voltageLevels(3.3, "broad")
};
var CARD_FPGA_SUPPLIES = [["_vccint", 0x7C, voltageLevels(1.0, "fine")], ["_vccaux", 0x7E, voltageLevels(1.8, "fine")],
    ["_vccbram", 0x80, voltageLevels(1.0, "fine")]];

// A rail's value and lamp; a rail the card does not have shows "N/A", with
// a dark lamp when the microcontroller firmware reports none.
function cardRailDisplay(volts, levels, hidden, microFirmware) {
    if (hidden) return { value: "N/A", status: microFirmware >= NO_RAILS_MICRO_FIRMWARE ? "status off" : "status error" };
    var v = limitDecimalPlaces(volts, 2);
    return { value: v.toFixed(2) + "V", status: getStatusClass(v, levels[0], levels[1], levels[2], levels[3]) };
}

function cardByteReader(page) {
    return function (reg) { return getRegisterValue(page, reg, 8); };
}

function cardSpec(id, page, translate) {
    return { id: id, page: page, translate: translate };
}

/* ---- One-time details ------------------------------------------------------------------------------------ */

// Identity texts, firmware and revisions of one side: id suffix → text.
function cardDetails(r, identityBase, firmwareText, revisionText) {
    var text = function (first) {
        var bytes = [];
        for (var i = 0; i < 16; i++) bytes.push(r(first + i));
        return identityText(bytes);
    };
    return {
        _serial_number: text(identityBase),
        _date_code: text(identityBase + 0x10),
        _assembly_pn: text(identityBase + 0x20),
        _pcb_pn: text(identityBase + 0x30),
        _fpga_firmware: firmwareText,
        _fpga_revision: toHex2(r(0x02)),
        _micro_firmware: toHex2(r(0xA0)),
        _hardware_revision: "Rev " + revisionText
    };
}

function showCardDetails(side, details) {
    Object.keys(details).forEach(function (suffix) { kmxSetText(side + suffix, details[suffix]); });
}

function cardWord(r, reg) {
    return r(reg) | (r(reg + 1) << 8);
}

// The rails, FPGA supplies and temperature of an NP or WTL card: suffix →
// display; `hideFineRails` hides the 1.0 V and 1.8 V rails.
function mediumSpeedCardAnalog(r, hideFineRails, temperatureSuffix) {
    var micro = r(0xA0);
    var out = {
        _input: cardRailDisplay(cardWord(r, 0xA9) * INPUT_12V_SCALE, CARD_RAIL_LEVELS.input, false, micro),
        _1_0V: cardRailDisplay(cardWord(r, 0xA3) * ANALOG_RAIL_SCALE, CARD_RAIL_LEVELS.v1_0, hideFineRails, micro),
        _1_2V: cardRailDisplay(cardWord(r, 0xA5) * ANALOG_RAIL_SCALE, CARD_RAIL_LEVELS.v1_2, false, micro),
        _1_8V: cardRailDisplay(cardWord(r, 0xA7) * ANALOG_RAIL_SCALE, CARD_RAIL_LEVELS.v1_8, hideFineRails, micro),
        _3_3V: cardRailDisplay(cardWord(r, 0xB1) * ANALOG_RAIL_SCALE, CARD_RAIL_LEVELS.v3_3, false, micro)
    };
    CARD_FPGA_SUPPLIES.forEach(function (s) {
        var v = fpgaSupplyV(cardWord(r, s[1]));
        out[s[0]] = { value: v.toFixed(2) + "V", status: getStatusClass(v, s[2][0], s[2][1], s[2][2], s[2][3]) };
    });
    var t = fpgaTemperatureC(cardWord(r, 0x7A));
    var levels = FPGA_TEMPERATURE_LEVELS;
    out[temperatureSuffix] = { value: t.toFixed(2) + "&deg;C", status: getStatusClass(t, levels[0], levels[1], levels[2], levels[3]) };
    return out;
}

function lampClass(lit, litClass) {
    return lit ? litClass : "status off";
}

var NP_ANALOG_SUFFIXES = ["_input", "_1_0V", "_1_2V", "_1_8V", "_3_3V", "_vccint", "_vccaux", "_vccbram", "_NP_temp"];

function npAnalog(r) {
    return mediumSpeedCardAnalog(r, (r(0x05) & 0xF0) === NP_REVISION7_CODE, "_NP_temp");
}

function npSideSpecs(side, page) {
    var r = cardByteReader(page);
    var specs = [];
    var add = function (suffix, f) { specs.push(cardSpec(side + suffix, page, function () { return f(r); })); };
    add("_card_mode", function (r) { return textResult((r(NP_REG.MODE) & NP_MODE_REMOTE) ? "REMOTE" : "CONSOLE"); });
    NP_ANALOG_SUFFIXES.forEach(function (suffix) {
        add(suffix + "_value", function (r) { return { innerHTML: npAnalog(r)[suffix].value }; });
        add(suffix + "_status", function (r) { return { "class": npAnalog(r)[suffix].status }; });
    });
    add("_explink1_ready", function (r) { return { "class": lampClass((r(NP_REG.MODE) & 0x04) === 0, "status good") }; });
    add("_explink1_fault", function (r) { return { "class": lampClass((r(NP_REG.MODE) & 0x08) === 0, "status error") }; });
    add("_explink2_ready", function (r) { return { "class": lampClass((r(NP_REG.LEDS) & 0x40) === 0, "status good") }; });
    add("_explink2_fault", function (r) { return { "class": lampClass((r(NP_REG.LEDS) & 0x80) === 0, "status error") }; });
    add("_link1_losscounter", function () { return textResult(String(getRegisterValue(page, NP_REG.LINK1_LOSS, 32, "little"))); });
    add("_link2_losscounter", function (r) {
        var b = NP_REG.LINK2_LOSS_BYTES.map(r);
        return textResult(String(((b[3] << 24) | (b[2] << 16) | (b[1] << 8) | b[0]) >>> 0));
    });
    add("_expansion_mode", function (r) { return textResult((r(NP_REG.EXPANSION) & NP_DUAL) ? "DUAL" : "SINGLE"); });
    [1, 2].forEach(function (port) {
        var p = "_CU" + port + "_";
        var status = function (r) { return npPortStatus(r, port, r(0x05)); };
        add(p + "link_status", function (r) { return { "class": status(r).link }; });
        add(p + "link_activity", function (r) { return { "class": status(r).activity }; });
        add(p + "elinkSpeed", function (r) { return textResult(status(r).speed); });
        add(p + "elinkDuplex", function (r) { return textResult(status(r).duplex); });
        add(p + "elink_mastslave", function (r) { return textResult(status(r).master); });
        add(p + "elink_TxDropped", function () { return textResult(String(getRegisterValue(page, NP_PORTS[port].txDropped, 32, "little"))); });
        add(p + "elink_RxDropped", function () { return textResult(String(getRegisterValue(page, NP_PORTS[port].rxDropped, 32, "little"))); });
        if (side === "local") {
            add(p + "RLSS_enabled", function (r) { return textResult(npSyncOn(r(NP_PORTS[port].config)) ? "ENABLED" : "DISABLED"); });
        }
    });
    NP_LED_HEADERS.forEach(function (header) {
        add("_J9" + header.header + "_state", function (r) { return { "class": npLedState(r(NP_REG.LEDS), header) }; });
    });
    return specs;
}

function npElementSpecs(card) {
    return npSideSpecs("local", getStatusPage(1, card, "local")).concat(npSideSpecs("remote", getStatusPage(1, card, "remote")));
}

/* ---- Page ---------------------------------------------------------------------------------------------------- */

window.specs = {
    dataset: { oneshot: { local: [[], []], remote: [[], []] }, refresh: { local: [[], []], remote: [[], []] } },
    elements: []
};

function setupNPStatusPage() {
    var position = cardPagePosition();
    position.slot = 1;
    var near = getStatusPage(1, position.card, "local");
    var far = getStatusPage(1, position.card, "remote");
    window.specs.dataset.refresh.local[0] = [near, far];
    window.specs.elements = [kmxLoadingSpec([near, far], function () {
        kmxEnableButton("settings_button", function () { window.location = NP_CARD.settingsAddress + cardPageQuery(position); });
        if (!offlineModeEnabled()) {
            kmxEnableButton("reset_local_statistics", function () { resetStatistics("localexpansion", position.card); });
            kmxEnableButton("reset_remote_statistics", function () { resetStatistics("remoteexpansion", position.card); });
        }
        kmxSwitchToSpecs(npElementSpecs(position.card));
        KMX_SIDES.forEach(function (side) {
            var r = cardByteReader(getStatusPage(1, position.card, side));
            showCardDetails(side, cardDetails(r, 0xC0, npFirmwareText(r(0x05)), npHardwareRevisionText(r(0x05))));
        });
    })];
    setCardPageHeader("NP:", "MS" + position.card);
}

function startNPStatusPage() {
    setupNPStatusPage();
    kmxStartStatusPage();
}
