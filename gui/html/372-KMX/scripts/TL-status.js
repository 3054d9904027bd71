/*
 * 372-TL status page: the TL cards at one low-speed position of the near
 * and the far board, side by side.
 *
 * Loaded after qtcomms.js, misc.js, querystring.js, enumerations.js,
 * TL-enumerations.js and common.js; the element specs are built by
 * tlElementSpecs(card) and read only the store.
 */

// The TL's rails from a byte reader of its status page: suffix → display.
function tlRails(r) {
    var code = r(0x05) & 0xF0;
    var micro = r(0xA0);
    var rev6 = tlRevision6(code);
    var w = function (reg) { return cardWord(r, reg); };
    var v3 = rev6 ? w(TL_REG.RAIL_3V3) * ANALOG_RAIL_SCALE : w(TL_REG.RAIL_3V3_OLD) * TL_RAIL_3V3_OLD_SCALE;
    return {
        _input: cardRailDisplay(w(TL_REG.RAIL_12V) * INPUT_12V_SCALE, CARD_RAIL_LEVELS.input, rev6, micro),
        _1_0V: cardRailDisplay(w(TL_REG.RAIL_1V0) * ANALOG_RAIL_SCALE, CARD_RAIL_LEVELS.v1_0, rev6, micro),
        _1_8V: cardRailDisplay(w(TL_REG.RAIL_1V8) * ANALOG_RAIL_SCALE, CARD_RAIL_LEVELS.v1_8, rev6, micro),
        _3_3V: cardRailDisplay(v3, CARD_RAIL_LEVELS.v3_3, false, micro)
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
    return cardElementSpecs(2, card, tlSideSpecs);
}

/* ---- Page ---------------------------------------------------------------------------------------------------- */

window.specs = cardStatusPageSpecs();

function setupTLStatusPage() {
    setupCardStatusPage({
        slot: 2, settingsAddress: TL_CARD.settingsAddress, resetButtons: false, elementSpecs: tlElementSpecs, identityBase: 0x30,
        firmwareText: function () { return TL_CARD.firmwareText; },
        revisionText: function (r) { return tlHardwareRevisionText(r(0x05)); },
        name: "TL:", positionPrefix: "LS"
    });
}

function startTLStatusPage() {
    setupTLStatusPage();
    kmxStartStatusPage();
}
