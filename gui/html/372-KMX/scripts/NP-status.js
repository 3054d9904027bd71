/*
 * 372-NP status page: the NP cards at one medium-speed position of the near
 * and the far board, side by side.
 *
 * Loaded after qtcomms.js, misc.js, querystring.js, enumerations.js,
 * NP-enumerations.js and common.js; the element specs are built by
 * npElementSpecs(card) and read only the store.
 */

var NP_ANALOG_SUFFIXES = ["_input", "_1_0V", "_1_2V", "_1_8V", "_3_3V", "_vccint", "_vccaux", "_vccbram", "_NP_temp"];

function npHidesFineRails(r) {
    return (r(0x05) & 0xF0) === NP_REVISION7_CODE;
}

function npReadings(r) {
    return mediumSpeedCardReadings(r, npHidesFineRails(r), "_NP_temp");
}

function npAnalog(r) {
    return mediumSpeedCardAnalog(r, npHidesFineRails(r), "_NP_temp");
}

function npCardModeText(r) {
    return (r(NP_REG.MODE) & NP_MODE_REMOTE) ? "REMOTE" : "CONSOLE";
}

// The two expansion links of the card on `page`: [{ ready, fault, lossCount }]
// (ready and fault are the lamps, active low).
function npExpansionLinks(r, page) {
    var b = NP_REG.LINK2_LOSS_BYTES.map(r);
    return [
        { ready: (r(NP_REG.MODE) & 0x04) === 0, fault: (r(NP_REG.MODE) & 0x08) === 0,
            lossCount: getRegisterValue(page, NP_REG.LINK1_LOSS, 32, "little") },
        { ready: (r(NP_REG.LEDS) & 0x40) === 0, fault: (r(NP_REG.LEDS) & 0x80) === 0,
            lossCount: ((b[3] << 24) | (b[2] << 16) | (b[1] << 8) | b[0]) >>> 0 }
    ];
}

function npSideSpecs(side, page) {
    var r = cardByteReader(page);
    var specs = [];
    var add = function (suffix, f) { specs.push(cardSpec(side + suffix, page, function () { return f(r); })); };
    add("_card_mode", function (r) { return textResult(npCardModeText(r)); });
    NP_ANALOG_SUFFIXES.forEach(function (suffix) {
        add(suffix + "_value", function (r) { return { innerHTML: npAnalog(r)[suffix].value }; });
        add(suffix + "_status", function (r) { return { "class": npAnalog(r)[suffix].status }; });
    });
    [1, 2].forEach(function (n) {
        var link = function (r) { return npExpansionLinks(r, page)[n - 1]; };
        add("_explink" + n + "_ready", function (r) { return { "class": lampClass(link(r).ready, "status good") }; });
        add("_explink" + n + "_fault", function (r) { return { "class": lampClass(link(r).fault, "status error") }; });
        add("_link" + n + "_losscounter", function (r) { return textResult(String(link(r).lossCount)); });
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
    return cardElementSpecs(1, card, npSideSpecs);
}

/* ---- Page ---------------------------------------------------------------------------------------------------- */

// The page's card: what setupCardStatusPage and the status report take.
var NP_STATUS_CARD = {
    card: NP_CARD, slot: 1, settingsAddress: NP_CARD.settingsAddress, resetButtons: true, elementSpecs: npElementSpecs, identityBase: 0xC0,
    firmwareText: function (r) { return npFirmwareText(r(0x05)); },
    revisionText: function (r) { return npHardwareRevisionText(r(0x05)); },
    cardModeText: npCardModeText, readings: npReadings, analogSuffixes: NP_ANALOG_SUFFIXES, temperatureSuffix: "_NP_temp",
    expansionLinks: npExpansionLinks,
    name: "NP:", positionPrefix: "MS"
};

window.specs = cardStatusPageSpecs();

function setupNPStatusPage() {
    setupCardStatusPage(NP_STATUS_CARD);
}

function startNPStatusPage() {
    setupNPStatusPage();
    kmxStartStatusPage();
}
