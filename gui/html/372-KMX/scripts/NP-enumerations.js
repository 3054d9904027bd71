/*
 * 372-NP medium-speed Ethernet card: constant table and register decoders
 * of its status and settings pages.
 *
 * Plain script loaded after enumerations.js; pure functions only.
 */

var NP_CARD = {
    name: "NP",
    identity: 0x16,
    slotName: "MS",
    statusAddress: "qrc:/html/372-KMX/NP-status.html",
    settingsAddress: "qrc:/html/372-KMX/settings/NP-settings.html"
};

// Unlock code of the NP firmware for its lock register (0x06 of the
// settings page); 0x00 locks again. varen-modsim honours the same value.
var NP_UNLOCK_CODE = 0x4E;

function getStatusPage(slot, card, side) {
    var page = Number(slot) === 1 ? 0x4A + 2 * (Number(card) - 1) : 0x46 + (Number(card) - 1);
    return page + (side === "remote" ? KMX_FAR_OFFSET : 0);
}

var NP_REG = {
    MODE: 0x06,        // bit 4 set = remote; bit 2 link 1 ready, bit 3 link 1 fault (active low)
    EXPANSION: 0x09,   // bit 4 set = dual
    LEDS: 0x03,        // also bit 6 link 2 ready, bit 7 link 2 fault (active low)
    LINK1_LOSS: 0x14,
    LINK2_LOSS_BYTES: [0xBD, 0xBE, 0xBF, 0x82],
    RAIL_1V0: 0xA3, RAIL_1V2: 0xA5, RAIL_1V8: 0xA7, RAIL_12V: 0xA9, RAIL_3V3: 0xB1,
    TEMPERATURE: 0x7A, VCCINT: 0x7C, VCCAUX: 0x7E, VCCBRAM: 0x80,
    // Settings page (status page + 1).
    LOCK: 0x06
};
var NP_MODE_REMOTE = 0x10;
var NP_DUAL = 0x10;

// Hardware revision code → text; 0x10 ("5 or 6") reads the PHY copies differently.
var NP_HARDWARE_REVISIONS = { 0x00: "4 or Earlier", 0x10: "5 or 6", 0x20: "7" };
var NP_REVISION56_CODE = 0x10;
var NP_REVISION7_CODE = 0x20;

function npHardwareRevisionText(code) {
    return NP_HARDWARE_REVISIONS[code & 0xF0] || "Unknown";
}

function npFirmwareText(code) {
    return (code & 0xF0) >= NP_REVISION56_CODE ? "372-1016-01" : "372-1016-00";
}

// PHY register copies and configuration of each copper port on the status page.
var NP_PORTS = {
    1: {
        linkOld: 0x64, link: 0x6F, speedOld: 0x70, masterSlave: 0x6B, config: 0x85,
        adv4Low: 0x66, adv4High: 0x67, adv9High: 0x69, txDropped: 0xB5, rxDropped: 0x3E,
        activityBit: 0x02, linkLedBit: 0x01
    },
    2: {
        linkOld: 0x92, link: 0x9D, speedOld: 0x9E, masterSlave: 0x99, config: 0x88,
        adv4Low: 0x94, adv4High: 0x95, adv9High: 0x97, txDropped: 0xB9, rxDropped: 0x42,
        activityBit: 0x08, linkLedBit: 0x04
    }
};

// One copper port's display from a byte reader r(register) of its status page.
function npPortStatus(r, port, revisionCode) {
    var map = NP_PORTS[port];
    var old = (revisionCode & 0xF0) === NP_REVISION56_CODE;
    var linked = (r(old ? map.linkOld : map.link) & 0x04) !== 0;
    var speed, duplex;
    if (old) {
        var s = r(map.speedOld);
        speed = (s & 0x08) ? ((s & 0x04) ? "1000BASE-T" : "100BASE-Tx") : "10BASE-T";
        duplex = (s & 0x10) ? "FULL DUPLEX" : "HALF DUPLEX";
    } else {
        var p = r(map.link);
        speed = (p & 0x80) ? "1000BASE-T" : ((p & 0x40) ? "100BASE-Tx" : "10BASE-T");
        duplex = (p & 0x20) ? "FULL DUPLEX" : "HALF DUPLEX";
    }
    var master = (r(map.masterSlave) & 0x40) ? "MASTER" : "SLAVE";
    return {
        link: linked ? "status good" : "status off",
        activity: (r(NP_REG.LEDS) & map.activityBit) === 0 ? "status good" : "status off",
        speed: linked ? speed : "UNKNOWN",
        duplex: linked ? duplex : "UNKNOWN",
        master: linked ? master : "UNKNOWN"
    };
}

function npSyncOn(configByte) {
    return (configByte & 0xC0) === 0xC0;
}

// LED headers: fixed meanings, bit of register 0x03 (active low), and
// whether a lit header is a fault.
var NP_LED_HEADERS = [
    { header: 2, label: "J9:2: Expansion 1 Link", bit: 4 },
    { header: 3, label: "J9:3: Expansion 1 Fault", bit: 5, fault: true },
    { header: 4, label: "J9:4: Expansion 2 Link", bit: 6 },
    { header: 5, label: "J9:5: Expansion 2 Fault", bit: 7, fault: true },
    { header: 6, label: "J9:6: CU1 Activity", bit: 1 },
    { header: 7, label: "J9:7: CU1 Link", bit: 0 },
    { header: 8, label: "J9:8: CU2 Activity", bit: 3 },
    { header: 9, label: "J9:9: CU2 Link", bit: 2 }
];

function npLedState(leds, header) {
    if ((leds & (1 << header.bit)) !== 0) return "status off";
    return header.fault ? "status error" : "status good";
}

// Settings written by the card's page: per side { config, trigger } and per
// port the configuration register.
var NP_SETTINGS_REG = {
    local: { config: 0x02, portBase: 0x10, portTrigger: 0x0E },
    remote: { config: 0x08, portBase: 0x20, portTrigger: 0x0F }
};
var NP_CONFIG_BASE = 0x0E;
var NP_CONFIG_WORD = 0x0800;
// Port configuration bits (set = not advertised, master, manual).
var NP_PORT_BITS = {
    "10BTFULL_enabled": 0x01, "100BTFULL_enabled": 0x02, "1000BTFULL_enabled": 0x04,
    "10BTHALF_enabled": 0x20, "100BTHALF_enabled": 0x40
};
var NP_PORT_MASTER = 0x08;
var NP_PORT_MANUAL = 0x10;
var NP_PORT_FORCED = 0x02;
var NP_PORT_SYNC = 0xC0;
