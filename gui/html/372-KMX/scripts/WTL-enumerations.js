/*
 * 372-WTL medium-speed analog video card: constant table and register
 * decoders of its status and settings pages.
 *
 * Plain script loaded after enumerations.js; pure functions only.
 */

var WTL_CARD = {
    name: "WTL",
    identity: 0x17,
    slotName: "MS",
    statusAddress: "qrc:/html/372-KMX/WTL-status.html",
    settingsAddress: "qrc:/html/372-KMX/settings/WTL-settings.html",
    firmwareText: "372-1017-00"
};

// Unlock code of the WTL firmware for its lock register (0x06 of the
// settings page); 0x00 locks again. varen-modsim honours the same value.
var WTL_UNLOCK_CODE = 0x57;

var WTL_CHANNELS = 4;
// One programmable time-out step is 512 ns.
var WTL_TIMEOUT_STEP_US = 0.512;

function getStatusPage(slot, card, side) {
    var page = Number(slot) === 1 ? 0x4A + 2 * (Number(card) - 1) : 0x46 + (Number(card) - 1);
    return page + (side === "remote" ? KMX_FAR_OFFSET : 0);
}

var WTL_REG = {
    MODE: 0x06,       // bit 4 set = remote; bits 0-1 video present (active low); bit 2 ready, bit 3 fault (active low)
    ACTIVITY: 0x07,   // bits 0-3 channel Rx, bits 4-7 channel Tx (set = active)
    VIDEO: 0x09,      // bit 1/3 video 1/2 enabled, bit 2/4 input, bit 6 LED option B
    SERIAL_ACTIVITY: 0x0B,
    LEDS: 0x03,
    LINK_LOSS: 0x14,
    SERIAL: 0x84,     // + 3 × (channel − 1): configuration, time-out low, high
    RAIL_1V0: 0xA3, RAIL_1V2: 0xA5, RAIL_1V8: 0xA7, RAIL_12V: 0xA9, RAIL_3V3: 0xB1,
    TEMPERATURE: 0x7A, VCCINT: 0x7C, VCCAUX: 0x7E, VCCBRAM: 0x80,
    LOCK: 0x06
};
var WTL_MODE_REMOTE = 0x10;
var WTL_OPTION_B = 0x40;
var WTL_VIDEO_BITS = { 1: { enabled: 0x02, input: 0x04 }, 2: { enabled: 0x08, input: 0x10 } };

var WTL_HARDWARE_REVISIONS = { 0x00: "3 Or Earlier", 0x10: "4", 0x30: "5" };
// Hardware revision code from which the card has TTL.
var WTL_TTL_HARDWARE = 0x10;

function wtlHardwareRevisionText(code) {
    return WTL_HARDWARE_REVISIONS[code & 0xF0] || "Unknown";
}

function wtlSerialRegister(n) {
    return WTL_REG.SERIAL + 3 * (n - 1);
}

function wtlProtocol(config) {
    if (config & 0x40) return "TTL";
    if (config & 0x01) return "RS-232";
    if (config & 0x02) return "RS-422";
    return "RS-485";
}

function wtlTerminationText(config) {
    var protocol = wtlProtocol(config);
    if (protocol !== "RS-422" && protocol !== "RS-485") return "N/A";
    return (config & 0x04) ? "ENABLED" : "DISABLED";
}

// The RS-485 delay kind: "1ms", "2us" (fixed) or "prog".
function wtlDelayKind(config) {
    if (config & 0x20) return (config & 0x08) ? "1ms" : "2us";
    return "prog";
}

function wtlTimeoutText(config, value) {
    if (wtlProtocol(config) !== "RS-485") return "N/A";
    var kind = wtlDelayKind(config);
    if (kind === "prog") return String(Math.round(value * WTL_TIMEOUT_STEP_US));
    return kind === "1ms" ? "1000" : "2";
}

function wtlVideoDirectionText(videoRegister, channel) {
    var bits = WTL_VIDEO_BITS[channel];
    if (!(videoRegister & bits.enabled)) return "DISABLED";
    return "ENABLED " + ((videoRegister & bits.input) ? "INPUT" : "OUTPUT");
}

var WTL_LED_MEANINGS = {
    A: ["Video 1 Present", "Video 2 Present", "Serial Channel 1 Act.", "Serial Channel 2 Act.",
        "Serial Channel 3 Act.", "Serial Channel 4 Act.", "Expansion Link", "Expansion Fault"],
    B: ["Expansion Link", "Expansion Fault", "Video 1 Present", "Video 2 Present",
        "Serial Channel 1 Act.", "Serial Channel 2 Act.", "Serial Channel 3 Act.", "Serial Channel 4 Act."]
};

function wtlLedOption(videoRegister) {
    return (videoRegister & WTL_OPTION_B) ? "B" : "A";
}

// Label and lamp of every header (active low in register 0x03); the header
// carrying the expansion fault lights red.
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

// Activity of a serial channel from register 0x0B: "TX", "RX" or "TXRX".
function wtlActivity(register, n) {
    var bits = (register >> (2 * (n - 1))) & 0x03;
    if (bits === 0x02) return "TX";
    if (bits === 0x01) return "RX";
    return "TXRX";
}
var WTL_ACTIVITY_BITS = { TX: 0x02, RX: 0x01, TXRX: 0x00 };

// Settings written by the card's page.
var WTL_SETTINGS_REG = {
    local: { config: 0x02, trigger: 0x05, serialBase: 0x10, serialTrigger: 0x0E },
    remote: { config: 0x08, trigger: 0x0B, serialBase: 0x20, serialTrigger: 0x0F }
};
var WTL_CONFIG_SERIAL_ENABLED = 0x20;
var WTL_CONFIG_SECOND = 0x08;
var WTL_SERIAL_BASE = 0x90;
