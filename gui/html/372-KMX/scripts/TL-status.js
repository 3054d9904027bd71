/*
 * 372-TL status page: the TL cards at one low-speed position of the near
 * and the far board, side by side.
 *
 * Loaded after qtcomms.js, misc.js, querystring.js, enumerations.js,
 * TL-enumerations.js and common.js; the element specs are built by
 * tlElementSpecs(card) and read only the store.
 */

var TL_RAIL_LEVELS = {
    input: INPUT_12V_LEVELS,
    v1_0: voltageLevels(1.0, "fine"),
    v1_8: voltageLevels(1.8, "fine"),
    v3_3: voltageLevels(3.3, "broad")
};

// A rail's value and lamp; a rail the card does not have shows "N/A", with
// a dark lamp when the microcontroller firmware reports none.
function cardRailDisplay(volts, levels, hidden, microFirmware) {
    if (hidden) return { value: "N/A", status: microFirmware >= NO_RAILS_MICRO_FIRMWARE ? "status off" : "status error" };
    var v = limitDecimalPlaces(volts, 2);
    return { value: v.toFixed(2) + "V", status: getStatusClass(v, levels[0], levels[1], levels[2], levels[3]) };
}

// The TL's rails from a byte reader of its status page: suffix → display.
function tlRails(r) {
    var code = r(0x05) & 0xF0;
    var micro = r(0xA0);
    var rev6 = tlRevision6(code);
    var w = function (reg) { return r(reg) | (r(reg + 1) << 8); };
    var v3 = rev6 ? w(TL_REG.RAIL_3V3) * ANALOG_RAIL_SCALE : w(TL_REG.RAIL_3V3_OLD) * TL_RAIL_3V3_OLD_SCALE;
    return {
        _input: cardRailDisplay(w(TL_REG.RAIL_12V) * INPUT_12V_SCALE, TL_RAIL_LEVELS.input, rev6, micro),
        _1_0V: cardRailDisplay(w(TL_REG.RAIL_1V0) * ANALOG_RAIL_SCALE, TL_RAIL_LEVELS.v1_0, rev6, micro),
        _1_8V: cardRailDisplay(w(TL_REG.RAIL_1V8) * ANALOG_RAIL_SCALE, TL_RAIL_LEVELS.v1_8, rev6, micro),
        _3_3V: cardRailDisplay(v3, TL_RAIL_LEVELS.v3_3, false, micro)
    };
}

// One serial channel's display: { tx, rx, protocol, termination, timeout }.
function tlChannelStatus(r, n, side) {
    var reg = tlChannelRegister(n, side === "remote" ? 4 : 0);
    var config = r(reg);
    var bit = 1 << (n - 1);
    return {
        register: reg,
        tx: (r(TL_REG.TX_ACTIVITY) & bit) === 0 ? "status good" : "status off",
        rx: (r(TL_REG.RX_ACTIVITY) & bit) === 0 ? "status good" : "status off",
        protocol: tlProtocol(config),
        termination: tlTerminationText(config),
        timeout: tlTimeoutText(config, r(reg + 3), r(reg + 1) | (r(reg + 2) << 8))
    };
}

function cardByteReader(page) {
    return function (reg) { return getRegisterValue(page, reg, 8); };
}

function cardSpec(id, page, translate) {
    return { id: id, page: page, translate: translate };
}

function tlSideSpecs(side, page) {
    var r = cardByteReader(page);
    var specs = [];
    var add = function (suffix, translate) { specs.push(cardSpec(side + suffix, page, translate)); };
    add("_card_mode", function () { return textResult((r(TL_REG.MODE) & 0x01) ? "CONSOLE" : "REMOTE"); });
    ["_input", "_1_0V", "_1_8V", "_3_3V"].forEach(function (rail) {
        add(rail + "_value", function () { return textResult(tlRails(r)[rail].value); });
        add(rail + "_status", function () { return { "class": tlRails(r)[rail].status }; });
    });
    add("_exlink_ready", function () { return { "class": (r(TL_REG.RX_ACTIVITY) & TL_EXPANSION_READY) === 0 ? "status good" : "status off" }; });
    add("_exlink_fault", function () { return { "class": (r(TL_REG.RX_ACTIVITY) & TL_EXPANSION_FAULT) === 0 ? "status error" : "status off" }; });
    for (var n = 1; n <= TL_CHANNELS; n++) {
        (function (n) {
            add("_TLch" + n + "_serialtx_status", function () { return { "class": tlChannelStatus(r, n, side).tx }; });
            add("_TLch" + n + "_serialrx_status", function () { return { "class": tlChannelStatus(r, n, side).rx }; });
            ["protocol", "termination", "timeout"].forEach(function (field) {
                add("_TLserialch" + n + "_" + field, function () { return textResult(tlChannelStatus(r, n, side)[field]); });
            });
        })(n);
    }
    for (var h = 2; h <= 9; h++) {
        (function (h) {
            var row = function () { return cardLedHeaders(TL_LED_MEANINGS[tlLedOption(r(TL_REG.LED_OPTION))], r(TL_REG.LEDS))[h - 2]; };
            add("_J9" + h + "_mode", function () { return textResult(row().label); });
            add("_J9" + h + "_state", function () { return { "class": row().state }; });
        })(h);
    }
    return specs;
}

function tlElementSpecs(card) {
    return tlSideSpecs("local", getStatusPage(2, card, "local")).concat(tlSideSpecs("remote", getStatusPage(2, card, "remote")));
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

/* ---- Page ---------------------------------------------------------------------------------------------------- */

window.specs = {
    dataset: { oneshot: { local: [[], []], remote: [[], []] }, refresh: { local: [[], []], remote: [[], []] } },
    elements: []
};

function setupTLStatusPage() {
    var position = cardPagePosition();
    position.slot = 2;
    var near = getStatusPage(2, position.card, "local");
    var far = getStatusPage(2, position.card, "remote");
    window.specs.dataset.refresh.local[0] = [near, far];
    window.specs.elements = [kmxLoadingSpec([near, far], function () {
        kmxEnableButton("settings_button", function () { window.location = TL_CARD.settingsAddress + cardPageQuery(position); });
        kmxSwitchToSpecs(tlElementSpecs(position.card));
        KMX_SIDES.forEach(function (side) {
            var r = cardByteReader(getStatusPage(2, position.card, side));
            showCardDetails(side, cardDetails(r, 0x30, TL_CARD.firmwareText, tlHardwareRevisionText(r(0x05))));
        });
    })];
    setCardPageHeader("TL:", "LS" + position.card);
}

function startTLStatusPage() {
    setupTLStatusPage();
    kmxStartStatusPage();
}
