/*
 * 372-TL status page: the TL cards at one low-speed position of the near
 * and the far board, side by side.
 *
 * Loaded after qtcomms.js, misc.js, querystring.js, enumerations.js,
 * TL-enumerations.js and common.js; the element specs are built by
 * tlElementSpecs(card) and read only the store.
 */

var TL_RAIL_SUFFIXES = ["_input", "_1_0V", "_1_8V", "_3_3V"];

// The TL's rails from a byte reader of its status page: suffix → reading
// (cardRailReading).
function tlReadings(r) {
    var code = r(0x05) & 0xF0;
    var micro = r(0xA0);
    var rev6 = tlRevision6(code);
    var w = function (reg) { return cardWord(r, reg); };
    var v3 = rev6 ? w(TL_REG.RAIL_3V3) * ANALOG_RAIL_SCALE : w(TL_REG.RAIL_3V3_OLD) * TL_RAIL_3V3_OLD_SCALE;
    return {
        _input: cardRailReading(w(TL_REG.RAIL_12V) * INPUT_12V_SCALE, CARD_RAIL_LEVELS.input, rev6, micro),
        _1_0V: cardRailReading(w(TL_REG.RAIL_1V0) * ANALOG_RAIL_SCALE, CARD_RAIL_LEVELS.v1_0, rev6, micro),
        _1_8V: cardRailReading(w(TL_REG.RAIL_1V8) * ANALOG_RAIL_SCALE, CARD_RAIL_LEVELS.v1_8, rev6, micro),
        _3_3V: cardRailReading(v3, CARD_RAIL_LEVELS.v3_3, false, micro)
    };
}

// The same as the page shows it: suffix → { value: text, status }.
function tlRails(r) {
    var readings = tlReadings(r);
    var out = {};
    TL_RAIL_SUFFIXES.forEach(function (suffix) { out[suffix] = cardReadingDisplay(readings[suffix], "V"); });
    return out;
}

function tlCardModeText(r) {
    return (r(TL_REG.MODE) & 0x01) ? "CONSOLE" : "REMOTE";
}

// The expansion link: [{ ready, fault, lossCount }] (the lamps, active low;
// the TL counts no losses).
function tlExpansionLinks(r) {
    return [{ ready: (r(TL_REG.RX_ACTIVITY) & TL_EXPANSION_READY) === 0, fault: (r(TL_REG.RX_ACTIVITY) & TL_EXPANSION_FAULT) === 0,
        lossCount: null }];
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
    add("_card_mode", function () { return textResult(tlCardModeText(r)); });
    TL_RAIL_SUFFIXES.forEach(function (rail) {
        add(rail + "_value", function () { return textResult(tlRails(r)[rail].value); });
        add(rail + "_status", function () { return { "class": tlRails(r)[rail].status }; });
    });
    add("_exlink_ready", function () { return { "class": lampClass(tlExpansionLinks(r)[0].ready, "status good") }; });
    add("_exlink_fault", function () { return { "class": lampClass(tlExpansionLinks(r)[0].fault, "status error") }; });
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

// The page's card: what setupCardStatusPage and the status report take.
var TL_STATUS_CARD = {
    card: TL_CARD, slot: 2, settingsAddress: TL_CARD.settingsAddress, resetButtons: false, elementSpecs: tlElementSpecs, identityBase: 0x30,
    firmwareText: function () { return TL_CARD.firmwareText; },
    revisionText: function (r) { return tlHardwareRevisionText(r(0x05)); },
    cardModeText: tlCardModeText, readings: tlReadings, analogSuffixes: TL_RAIL_SUFFIXES, temperatureSuffix: null,
    expansionLinks: tlExpansionLinks,
    name: "TL:", positionPrefix: "LS"
};

window.specs = cardStatusPageSpecs();

function setupTLStatusPage() {
    setupCardStatusPage(TL_STATUS_CARD);
}

function startTLStatusPage() {
    setupTLStatusPage();
    kmxStartStatusPage();
}
