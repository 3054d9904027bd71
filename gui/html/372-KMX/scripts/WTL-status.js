/*
 * 372-WTL status page: the WTL cards at one medium-speed position of the near
 * and the far board, side by side.
 *
 * Loaded after qtcomms.js, misc.js, querystring.js, enumerations.js,
 * WTL-enumerations.js and common.js; the element specs are built by
 * wtlElementSpecs(card) and read only the store.
 */

var WTL_ANALOG_SUFFIXES = ["_input", "_1_0V", "_1_2V", "_1_8V", "_3_3V", "_vccint", "_vccaux", "_vccbram", "_WTL_temp"];

function wtlReadings(r) {
    return mediumSpeedCardReadings(r, false, "_WTL_temp");
}

function wtlAnalog(r) {
    return mediumSpeedCardAnalog(r, false, "_WTL_temp");
}

function wtlCardModeText(r) {
    return (r(WTL_REG.MODE) & WTL_MODE_REMOTE) ? "REMOTE" : "CONSOLE";
}

// The expansion link of the card on `page`: [{ ready, fault, lossCount }]
// (ready and fault are the lamps, active low).
function wtlExpansionLinks(r, page) {
    return [{ ready: (r(WTL_REG.MODE) & 0x04) === 0, fault: (r(WTL_REG.MODE) & 0x08) === 0,
        lossCount: getRegisterValue(page, WTL_REG.LINK_LOSS, 32, "little") }];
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
    add("_card_mode", function (r) { return textResult(wtlCardModeText(r)); });
    WTL_ANALOG_SUFFIXES.forEach(function (suffix) {
        add(suffix + "_value", function (r) { return { innerHTML: wtlAnalog(r)[suffix].value }; });
        add(suffix + "_status", function (r) { return { "class": wtlAnalog(r)[suffix].status }; });
    });
    var link = function (r) { return wtlExpansionLinks(r, page)[0]; };
    add("_explink_ready", function (r) { return { "class": lampClass(link(r).ready, "status good") }; });
    add("_explink_fault", function (r) { return { "class": lampClass(link(r).fault, "status error") }; });
    add("_link_losscounter", function (r) { return textResult(String(link(r).lossCount)); });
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
    return cardElementSpecs(1, card, wtlSideSpecs);
}

/* ---- Page ---------------------------------------------------------------------------------------------------- */

// The page's card: what setupCardStatusPage and the status report take.
var WTL_STATUS_CARD = {
    card: WTL_CARD, slot: 1, settingsAddress: WTL_CARD.settingsAddress, resetButtons: true, elementSpecs: wtlElementSpecs, identityBase: 0xC0,
    firmwareText: function () { return WTL_CARD.firmwareText; },
    revisionText: function (r) { return wtlHardwareRevisionText(r(0x05)); },
    cardModeText: wtlCardModeText, readings: wtlReadings, analogSuffixes: WTL_ANALOG_SUFFIXES, temperatureSuffix: "_WTL_temp",
    expansionLinks: wtlExpansionLinks,
    name: "WTL:", positionPrefix: "MS"
};

window.specs = cardStatusPageSpecs();

function setupWTLStatusPage() {
    setupCardStatusPage(WTL_STATUS_CARD);
}

function startWTLStatusPage() {
    setupWTLStatusPage();
    kmxStartStatusPage();
}
