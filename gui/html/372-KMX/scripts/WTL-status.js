/*
 * 372-WTL status page: the WTL cards at one medium-speed position of the near
 * and the far board, side by side.
 *
 * Loaded after qtcomms.js, misc.js, querystring.js, enumerations.js,
 * WTL-enumerations.js and common.js; the element specs are built by
 * wtlElementSpecs(card) and read only the store.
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

var WTL_ANALOG_SUFFIXES = ["_input", "_1_0V", "_1_2V", "_1_8V", "_3_3V", "_vccint", "_vccaux", "_vccbram", "_WTL_temp"];

function wtlAnalog(r) {
    return mediumSpeedCardAnalog(r, false, "_WTL_temp");
}

// One serial channel's display: { tx, rx, protocol, termination, timeout }.
function wtlChannelStatus(r, n) {
    var reg = wtlSerialRegister(n);
    var config = r(reg);
    var activity = r(WTL_REG.ACTIVITY);
    return {
        tx: lampClass((activity & (1 << (n + 3))) !== 0, "status good"),
        rx: lampClass((activity & (1 << (n - 1))) !== 0, "status good"),
        protocol: wtlProtocol(config),
        termination: wtlTerminationText(config),
        timeout: wtlTimeoutText(config, cardWord(r, reg + 1))
    };
}

function wtlSideSpecs(side, page) {
    var r = cardByteReader(page);
    var specs = [];
    var add = function (suffix, f) { specs.push(cardSpec(side + suffix, page, function () { return f(r); })); };
    add("_card_mode", function (r) { return textResult((r(WTL_REG.MODE) & WTL_MODE_REMOTE) ? "REMOTE" : "CONSOLE"); });
    WTL_ANALOG_SUFFIXES.forEach(function (suffix) {
        add(suffix + "_value", function (r) { return { innerHTML: wtlAnalog(r)[suffix].value }; });
        add(suffix + "_status", function (r) { return { "class": wtlAnalog(r)[suffix].status }; });
    });
    add("_explink_ready", function (r) { return { "class": lampClass((r(WTL_REG.MODE) & 0x04) === 0, "status good") }; });
    add("_explink_fault", function (r) { return { "class": lampClass((r(WTL_REG.MODE) & 0x08) === 0, "status error") }; });
    add("_link_losscounter", function () { return textResult(String(getRegisterValue(page, WTL_REG.LINK_LOSS, 32, "little"))); });
    [1, 2].forEach(function (n) {
        add("_video" + n + "_link_status", function (r) { return { "class": lampClass((r(WTL_REG.MODE) & (1 << (n - 1))) === 0, "status good") }; });
        add("_video" + n + "_direction", function (r) { return textResult(wtlVideoDirectionText(r(WTL_REG.VIDEO), n)); });
    });
    for (var n = 1; n <= WTL_CHANNELS; n++) {
        (function (n) {
            add("_WTLch" + n + "_serialtx_status", function (r) { return { "class": wtlChannelStatus(r, n).tx }; });
            add("_WTLch" + n + "_serialrx_status", function (r) { return { "class": wtlChannelStatus(r, n).rx }; });
            ["protocol", "termination", "timeout"].forEach(function (field) {
                add("_WTLserialch" + n + "_" + field, function (r) { return textResult(wtlChannelStatus(r, n)[field]); });
            });
        })(n);
    }
    for (var h = 2; h <= 9; h++) {
        (function (h) {
            var row = function (r) { return cardLedHeaders(WTL_LED_MEANINGS[wtlLedOption(r(WTL_REG.VIDEO))], r(WTL_REG.LEDS))[h - 2]; };
            add("_J9" + h + "_mode", function (r) { return textResult(row(r).label); });
            add("_J9" + h + "_state", function (r) { return { "class": row(r).state }; });
        })(h);
    }
    return specs;
}

function wtlElementSpecs(card) {
    return wtlSideSpecs("local", getStatusPage(1, card, "local")).concat(wtlSideSpecs("remote", getStatusPage(1, card, "remote")));
}

/* ---- Page ---------------------------------------------------------------------------------------------------- */

window.specs = {
    dataset: { oneshot: { local: [[], []], remote: [[], []] }, refresh: { local: [[], []], remote: [[], []] } },
    elements: []
};

function setupWTLStatusPage() {
    var position = cardPagePosition();
    position.slot = 1;
    var near = getStatusPage(1, position.card, "local");
    var far = getStatusPage(1, position.card, "remote");
    window.specs.dataset.refresh.local[0] = [near, far];
    window.specs.elements = [kmxLoadingSpec([near, far], function () {
        kmxEnableButton("settings_button", function () { window.location = WTL_CARD.settingsAddress + cardPageQuery(position); });
        if (!offlineModeEnabled()) {
            kmxEnableButton("reset_local_statistics", function () { resetStatistics("localexpansion", position.card); });
            kmxEnableButton("reset_remote_statistics", function () { resetStatistics("remoteexpansion", position.card); });
        }
        kmxSwitchToSpecs(wtlElementSpecs(position.card));
        KMX_SIDES.forEach(function (side) {
            var r = cardByteReader(getStatusPage(1, position.card, side));
            showCardDetails(side, cardDetails(r, 0xC0, WTL_CARD.firmwareText, wtlHardwareRevisionText(r(0x05))));
        });
    })];
    setCardPageHeader("WTL:", "MS" + position.card);
}

function startWTLStatusPage() {
    setupWTLStatusPage();
    kmxStartStatusPage();
}
