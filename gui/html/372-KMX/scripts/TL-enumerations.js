/*
 * 372-TL low-speed serial card: constant table and register decoders of
 * its status and settings pages.
 *
 * Plain script loaded after enumerations.js; pure functions only.
 */

var TL_CARD = {
    name: "TL",
    identity: 0x18,
    slotName: "LS",
    statusAddress: "qrc:/html/372-KMX/TL-status.html",
    settingsAddress: "qrc:/html/372-KMX/settings/TL-settings.html",
    firmwareText: "372-1018-00"
};

// Unlock code of the TL firmware for its lock register (0xC5 of the status
// page); 0x00 locks again. varen-modsim honours the same value.
var TL_UNLOCK_CODE = 0x3C;

var TL_CHANNELS = 6;
// One programmable time-out step is 266.7 ns.
var TL_TIMEOUT_STEP_US = 0.2667;

// Status page of the card at a stack position: LS (slot 2) 0x46 + card − 1,
// MS (slot 1) 0x4A + 2 × (card − 1); the far side 0x20 above.
function getStatusPage(slot, card, side) {
    var page = Number(slot) === 1 ? 0x4A + 2 * (Number(card) - 1) : 0x46 + (Number(card) - 1);
    return page + (side === "remote" ? KMX_FAR_OFFSET : 0);
}

var TL_REG = {
    MODE: 0x09,          // bit 0 set = console
    LED_OPTION: 0xB8,    // bit 0 clear = option A
    LEDS: 0x03,
    RX_ACTIVITY: 0x06,   // bit n−1 channel n Rx (active low); bit 6 expansion ready, bit 7 fault (active low)
    TX_ACTIVITY: 0x07,
    RAIL_1V0: 0xA3, RAIL_1V8: 0xA7, RAIL_12V: 0xA9,
    RAIL_3V3_OLD: 0xA5, RAIL_3V3: 0xB1,
    // Settings registers of the near card's page.
    MODE_VALUE: 0xC1, MODE_TRIGGER: 0xC0, LOCK: 0xC5, TRIGGER: 0xC6, STAGING: 0xC8, LED_OPTION_VALUE: 0xF8
};
var TL_EXPANSION_READY = 0x40;
var TL_EXPANSION_FAULT = 0x80;
var TL_LED_OPTION_TRIGGER = 0x40;
var TL_RAIL_3V3_OLD_SCALE = 0.012196984;

// Hardware revision code → text; 0x70 is revision 6.
var TL_HARDWARE_REVISIONS = { 0x00: "3 or Less", 0x10: "4", 0x30: "5", 0x70: "6" };
var TL_REVISION6_CODE = 0x70;

function tlHardwareRevisionText(code) {
    return TL_HARDWARE_REVISIONS[code & 0xF0] || "Unknown";
}

function tlRevision6(code) {
    return (code & 0xF0) === TL_REVISION6_CODE;
}

// Configuration register of channel n on the status page (`offset` 4 for a
// remote card's copy, as the far side's page holds it).
function tlChannelRegister(n, offset) {
    return 0x10 + 8 * (n - 1) + (offset || 0) + (n >= 4 ? 0x5A : 0);
}

var TL_PROTOCOLS = { 0x40: "RS-232", 0x44: "RS-422", 0x46: "RS-485", 0x54: "TTL" };

function tlProtocol(config) {
    return TL_PROTOCOLS[config & 0x56] || "DISABLED";
}

function tlTerminationText(config) {
    var protocol = tlProtocol(config);
    if (protocol !== "RS-422" && protocol !== "RS-485") return "N/A";
    return (config & 0x01) ? "ENABLED" : "DISABLED";
}

// The delay kind from the time-out configuration byte: "prog", "1ms" or "2us".
function tlDelayKind(timeoutConfig) {
    if (timeoutConfig & 0x02) return "prog";
    return (timeoutConfig & 0x01) ? "1ms" : "2us";
}

function tlTimeoutText(config, timeoutConfig, value) {
    if (tlProtocol(config) !== "RS-485") return "N/A";
    var kind = tlDelayKind(timeoutConfig);
    if (kind === "prog") return String(Math.round(value * TL_TIMEOUT_STEP_US));
    return kind === "1ms" ? "1000" : "2";
}

// LED header meanings J9:2 to J9:9 for option A and option B.
var TL_LED_MEANINGS = {
    A: ["Serial Channel 1 Act.", "Serial Channel 2 Act.", "Serial Channel 3 Act.", "Serial Channel 4 Act.",
        "Serial Channel 5 Act.", "Serial Channel 6 Act.", "Expansion Link", "Expansion Fault"],
    B: ["Expansion Link", "Expansion Fault", "Serial Channel 1 Act.", "Serial Channel 2 Act.",
        "Serial Channel 3 Act.", "Serial Channel 4 Act.", "Serial Channel 5 Act.", "Serial Channel 6 Act."]
};

// Label and lamp of every header: [{ header, label, state }], from the
// option ("A" or "B") and register 0x03 (active low). The header carrying
// the expansion fault lights red.
function cardLedHeaders(meanings, leds) {
    var rows = [];
    for (var n = 2; n <= 9; n++) {
        var meaning = meanings[n - 2];
        var lit = (leds & (1 << (n - 2))) === 0;
        var state = lit ? (meaning === "Expansion Fault" ? "status error" : "status good") : "status off";
        rows.push({ header: n, label: "J9:" + n + ": " + meaning, state: state });
    }
    return rows;
}

function tlLedOption(ledOptionRegister) {
    return (ledOptionRegister & 0x01) ? "B" : "A";
}

// Settings written by the card's page.
var TL_SERIAL_CONFIG = { RS485: 0x4E, RS422: 0x45, RS232: 0x48, TTL: 0x5C };
var TL_SERIAL_RS485_BIT = 0x20;
var TL_MODE_BYTE = { "1ms": 0x01, "prog": 0x02 };
