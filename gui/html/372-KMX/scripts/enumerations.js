/*
 * 372-KMX constant tables and register decoders.
 *
 * Plain script loaded after qtcomms.js and misc.js. The decoders are pure
 * top-level functions of the register bytes (the store readers at the end
 * take page addresses); nothing here touches the document while loading.
 */

/* ---- Register pages ------------------------------------------------------------- */

// The far board's pages sit this far above the near board's.
var KMX_FAR_OFFSET = 0x20;

// Near-board page addresses; `kmxPages(side)` gives either side's.
var KMX_NEAR_PAGES = {
    A0: 0x38,        // optical module identification memory (SFF-8472 A0)
    A2: 0x39,        // optical module diagnostics (SFF-8472 A2)
    EEPROM6: 0x40,   // board settings
    EEPROM7: 0x41,   // board identity
    FPGA0: 0x42,     // FPGA status
    FPGA1: 0x43,     // FPGA control and microcontroller
    PHY_READ: 0x44,  // Ethernet PHY registers, read copy
    PHY_WRITE: 0x45, // Ethernet PHY registers, write copy
    LS: [0x46, 0x47, 0x48, 0x49],  // status pages of the cards in LS1-LS4
    MS: [0x4A, 0x4C, 0x4E, 0x50]   // status pages of the cards in MS1-MS4 (settings page + 1)
};

var KMX_SIDES = ["local", "remote"];
var KMX_SIDE_NAMES = { local: "Near", remote: "Far" };

function kmxPages(side) {
    var offset = side === "remote" ? KMX_FAR_OFFSET : 0;
    var pages = {};
    Object.keys(KMX_NEAR_PAGES).forEach(function (name) {
        var p = KMX_NEAR_PAGES[name];
        pages[name] = Array.isArray(p) ? p.map(function (x) { return x + offset; }) : p + offset;
    });
    return pages;
}

/* ---- Register numbers ---------------------------------------------------------------- */

var FPGA0_REG = {
    FPGA_REVISION: 0x02,
    REVISION_CODE: 0x05,   // upper nibble hardware revision code, lower nibble firmware number
    STATUS: 0x06,          // active low: bit 0 video 1, bit 3 link valid, bit 4 link fault, bit 5 Ethernet packets
    ACTIVITY: 0x07,
    MODE: 0x08,            // bit 0 card mode (older firmware), bits 5-4 board speed
    VIDEO_DIRECTION: 0x09, // bit 0 video direction (older firmware)
    MODE_QUALIFIER: 0x0E,
    VIDEO_INPUT_FORMAT: 0x10,
    VIDEO_OUTPUT_FORMAT: 0xC0,
    CRC_BYTES: [0x13, 0x5F, 0x63, 0x67],
    LED_STATES: 0x1F,
    LINK_LOSS: 0x28,
    FOS_ERRORS: 0x64,
    ETH_TX_DROPPED: 0x80,
    ETH_RX_DROPPED: 0x90,
    LSE34_ACTIVITY: 0x9C,
    DNA: 0xA0,
    FPGA_TEMPERATURE: 0xA8,
    VCCINT: 0xAA,
    VCCAUX: 0xAC,
    VCCBRAM: 0xAE,
    RX_ERRORS: 0xC2
};

var STATUS_BIT = { VIDEO1: 0x01, LINK_VALID: 0x08, LINK_FAULT: 0x10, ETH_PACKETS: 0x20 };

var FPGA1_REG = { MICRO_FIRMWARE: 0x40, RAIL_1V0: 0x43, RAIL_1V2: 0x45, RAIL_2V5: 0x47, RAIL_12V: 0x49, RAIL_3V3: 0x51 };

var EEPROM6_REG = {
    ROLE: 0x01,                 // bit 0 card mode (set = remote), bit 1 video direction (set = input)
    LED_DIRECTION: { local: 0x0A, remote: 0x0B },
    LOW_SPEED_TYPE: { local: 0x0E, remote: 0x0F },
    SERIAL: { local: [0x10, 0x13], remote: [0x20, 0x23] }, // the 16-bit time-out follows each
    FOS: 0x19
};

var PHY_REG = { CONTROL: 1, STATUS: 2, SPECIFIC: 62 };

// Activity bits of FPGA0 0x07 (and 0x9C for LSE3/LSE4), 1 = active.
var ACTIVITY_BITS = {
    serialRx: [0x01, 0x02], serialTx: [0x10, 0x20],
    lseRx: [{ reg: 0x07, mask: 0x04 }, { reg: 0x07, mask: 0x08 }, { reg: 0x9C, mask: 0x01 }, { reg: 0x9C, mask: 0x02 }],
    lseTx: [{ reg: 0x07, mask: 0x40 }, { reg: 0x07, mask: 0x80 }, { reg: 0x9C, mask: 0x04 }, { reg: 0x9C, mask: 0x08 }]
};

// LED header J9:2 to J9:9 (bits 0 to 7 of FPGA0 0x1F, active low).
var LED_HEADERS = [
    { id: "J92", name: "J9:2", label: "Optical Link Valid" },
    { id: "J93", name: "J9:3", label: "Optical Link Fault" },
    { id: "J94", name: "J9:4", label: "Video 1 Present" },
    { id: "J95", name: "J9:5", label: "Ethernet Link" },
    { id: "J96", name: "J9:6", label: "Serial Ch. 1 Rx" },
    { id: "J97", name: "J9:7", label: "Serial Ch. 1 Tx" },
    { id: "J98", name: "J9:8", label: "Serial Ch. 2 Rx" },
    { id: "J99", name: "J9:9", label: "Serial Ch. 2 Tx" }
];

/* ---- Cards and the stack code ---------------------------------------------------------- */

// Unlock code of the main board firmware for its lock register (page 0x43
// register 0x06); 0x00 locks again. varen-modsim honours the same value.
var KMX_UNLOCK_CODE = 0x6B;

var CARD_IDENTITY_REG = 0x01;
var CARD_ROLE_REG = 0x09;     // bit 0: NP, WTL set = remote; TL set = console
var CARD_IDENTITY = { NP: 0x16, WTL: 0x17, TL: 0x18 };

// Stack code digit → card name and status page.
var STACK_CARDS = {
    "1": { name: "NP", page: "qrc:/html/372-KMX/NP-status.html" },
    "2": { name: "WTL", page: "qrc:/html/372-KMX/WTL-status.html" },
    "3": { name: "TL", page: "qrc:/html/372-KMX/TL-status.html" }
};

// Which identity a position kind accepts, and the digit it gives.
var STACK_POSITION_CODES = {
    MS: [[CARD_IDENTITY.NP, "1"], [CARD_IDENTITY.WTL, "2"]],
    LS: [[CARD_IDENTITY.TL, "3"]]
};

// The stack code digit of one position: "0" for no card (or a card that
// cannot stand there), else the card's digit.
function stackCodeDigit(kind, identity) {
    var table = STACK_POSITION_CODES[kind] || [];
    for (var i = 0; i < table.length; i++) {
        if (table[i][0] === identity) return table[i][1];
    }
    return "0";
}

// The 16-digit stack code from card identities (register 0x01 of each status
// page, null or undefined when unknown), given per side as
// { ms: [4], ls: [4] }: near MS1-MS4, near LS1-LS4, far MS1-MS4, far LS1-LS4.
function stackCodeFromIdentities(near, far) {
    var code = "";
    [near, far].forEach(function (side) {
        ["ms", "ls"].forEach(function (kind) {
            for (var k = 0; k < 4; k++) {
                var ids = (side && side[kind]) || [];
                code += stackCodeDigit(kind.toUpperCase(), ids[k]);
            }
        });
    });
    return code;
}

// Digit of a position in a stack code: side "local"/"remote", kind "MS"/"LS", k 1-4.
function stackCodeAt(code, side, kind, k) {
    var index = (side === "remote" ? 8 : 0) + (kind === "LS" ? 4 : 0) + (k - 1);
    return String(code).charAt(index) || "0";
}

/* ---- Board decoders ------------------------------------------------------------------------ */

// Hardware revision code (FPGA0 0x05 & 0xF0) → revision.
var HARDWARE_REVISIONS = { 0x00: 5, 0x10: 6, 0x30: 8, 0x70: 10 };
// Revision 8 hardware running this microcontroller firmware is a revision 9 board.
var REVISION9_MICRO_FIRMWARE = 0xB0;
// From this microcontroller firmware on, boards without the 1.0, 1.2 and 3.3 V rails report none.
var NO_RAILS_MICRO_FIRMWARE = 0xB0;

// The hardware revision number, or null when unknown.
function getHardwareRevision(revisionCode, microFirmware) {
    var revision = HARDWARE_REVISIONS[revisionCode & 0xF0];
    if (revision === undefined) return null;
    if (revision === 8 && microFirmware === REVISION9_MICRO_FIRMWARE) return 9;
    return revision;
}

function hardwareRevisionText(revision) {
    if (revision === null || revision === undefined) return "Unknown";
    if (revision === 5) return "5 Or Earlier";
    return String(revision);
}

var BOARD_SPEEDS = ["L1", "M1", "H1"];

function getBoardSpeed(modeRegister) {
    return BOARD_SPEEDS[(modeRegister & 0x30) >> 4] || "UNKNOWN";
}

function getFirmwareNumber(revisionCode) {
    return revisionCode & 0x0F;
}

// "372-1012-" and the firmware number as two decimal digits.
function fpgaFirmwareText(revisionCode) {
    return "372-1012-" + zeropad(getFirmwareNumber(revisionCode), 2, "0");
}

// Firmware with the new register layout (card mode and video direction in EEPROM6).
function isNewRegisterLayout(firmwareNumber, fpgaRevision) {
    return (firmwareNumber >= 3 && fpgaRevision >= 0xC2) ||
        (firmwareNumber === 0 && fpgaRevision >= 0xB2) ||
        firmwareNumber === 4;
}

// The FOS function exists on this near-board firmware.
function fosSupported(firmwareNumber, fpgaRevision) {
    return (firmwareNumber < 4 && fpgaRevision >= 0xE2) || (firmwareNumber >= 4 && fpgaRevision >= 0xB4);
}

/* ---- Serial channels of the main board ---------------------------------------------------------- */

var SERIAL_CFG = { RS232: 0x01, RS422: 0x02, TERMINATION: 0x04, LONG_FIXED_DELAY: 0x08, FIXED_DELAY: 0x20, TTL: 0x40 };
// One programmable time-out step is 269.2 ns.
var SERIAL_TIMEOUT_STEP_US = 0.2692;

// Protocol by precedence: the first bit set names it.
var SERIAL_PROTOCOLS = [[SERIAL_CFG.TTL, "TTL"], [SERIAL_CFG.RS232, "RS-232"], [SERIAL_CFG.RS422, "RS-422"]];

function getSerialProtocol(config) {
    for (var i = 0; i < SERIAL_PROTOCOLS.length; i++) {
        if (config & SERIAL_PROTOCOLS[i][0]) return SERIAL_PROTOCOLS[i][1];
    }
    return "RS-485";
}

// The RS-485 time-out in microseconds: fixed 1000 or 2, or the programmable
// count of 269.2 ns steps, rounded.
function getSerialTimeout(config, programmable) {
    if (config & SERIAL_CFG.FIXED_DELAY) return (config & SERIAL_CFG.LONG_FIXED_DELAY) ? 1000 : 2;
    return Math.round(programmable * SERIAL_TIMEOUT_STEP_US);
}

function serialTerminationText(config) {
    var protocol = getSerialProtocol(config);
    if (protocol !== "RS-422" && protocol !== "RS-485") return "N/A";
    return (config & SERIAL_CFG.TERMINATION) ? "ENABLED" : "DISABLED";
}

function serialTimeoutText(config, programmable) {
    if (getSerialProtocol(config) !== "RS-485") return "N/A";
    return String(getSerialTimeout(config, programmable));
}

/* ---- Video format -------------------------------------------------------------------------------- */

var VIDEO_MODES = ["HD-SDI", "SD-SDI", "3G-SDI", "UNKNOWN"];
var VIDEO_LEVEL_B = "3G-SDI LEVEL B";
var VIDEO_RATES = {
    interlaced1080: { 5: "50Hz", 6: "59.94Hz", 7: "60Hz" },
    progressive1080: { 2: "23.98Hz", 3: "24Hz", 5: "25Hz", 6: "29.97Hz", 7: "30Hz", 9: "50Hz", 10: "59.94Hz", 11: "60Hz" },
    progressive720: { 9: "50Hz", 10: "59.94Hz", 11: "60Hz" }
};
var VIDEO_NOT_LINKED = "NOT LINKED";
var VIDEO_L1_MESSAGE = "3G-SDI video is not compatible with L1 versions of the 372-KMX due to optical bandwidth " +
    "limitations, please contact Tarn Varen for upgrade options.";

// The format part from the status register b and the next one s.
function videoFormatText(b, s) {
    var structure = s & 0x0F;
    var rate = s >> 4;
    if (!(b & 0x40)) { // interlaced
        if (structure === 0) {
            var ri = VIDEO_RATES.interlaced1080[rate];
            return ri ? "1080i " + ri : "UNKNOWN";
        }
        if (structure === 8) return "NTSC";
        if (structure === 9) return "PAL";
        return "UNKNOWN";
    }
    if (structure === 0) {
        var rp = VIDEO_RATES.progressive1080[rate];
        return rp ? "1080p " + rp : "UNKNOWN";
    }
    if (structure === 1) return "720p " + (VIDEO_RATES.progressive720[rate] || "UNKNOWN");
    return "UNKNOWN";
}

// The video text of one board. v: { present, input, format: [b, b+1, b+2]
// at this board's direction register, otherLevelB: the other board's byte at
// the opposite direction's register + 2, fpgaRevision, firmwareNumber,
// nearBoard, speed }.
function decodeVideoDetails(v) {
    if (!v.present) return VIDEO_NOT_LINKED;
    var b = v.format[0], s = v.format[1], b2 = v.format[2];
    var levelB = v.input
        ? ((b2 & 0x20) !== 0 || (v.otherLevelB & 0x10) !== 0)
        : ((b2 & 0x10) !== 0 || (v.otherLevelB & 0x20) !== 0);
    var mode;
    if (levelB) {
        mode = (v.fpgaRevision >= 0xB1 || v.firmwareNumber === 4) ? VIDEO_LEVEL_B : "UNKNOWN";
    } else {
        mode = VIDEO_MODES[(b >> 4) & 3];
    }
    if (v.nearBoard && v.speed === "L1" && (mode === "3G-SDI" || mode === VIDEO_LEVEL_B)) return VIDEO_L1_MESSAGE;
    var format = mode === "UNKNOWN" ? "" : videoFormatText(b, s);
    return format ? mode + " " + format : mode;
}

/* ---- Levels -------------------------------------------------------------------------------------- */

// Tolerances around a rail's nominal voltage.
var VOLTAGE_TOLERANCE = { fine: { warning: 0.03, alarm: 0.05 }, broad: { warning: 0.08, alarm: 0.10 } };

// Levels in the order getStatusClass takes them: high alarm, low alarm, high warning, low warning.
function voltageLevels(nominal, tolerance) {
    var t = VOLTAGE_TOLERANCE[tolerance];
    var r = function (x) { return limitDecimalPlaces(x, 3); };
    return [r(nominal + t.alarm), r(nominal - t.alarm), r(nominal + t.warning), r(nominal - t.warning)];
}

var INPUT_12V_LEVELS = [13, 4.5, 12.6, 4.9];
var FPGA_TEMPERATURE_LEVELS = [100, -40, 95, -35];

var ANALOG_RAIL_SCALE = 3.3 / 1023;
var INPUT_12V_SCALE = 0.015173238; // 3.3/1023 through the 2700/12700 divider

// The main board's voltage rows: suffix, label, nominal, tolerance.
var KMX_RAILS = [
    { suffix: "_12V", label: "VIN", levels: INPUT_12V_LEVELS },
    { suffix: "_3_3V", label: "+3.3 V", levels: voltageLevels(3.3, "broad") },
    { suffix: "_2_5V", label: "+2.5 V", levels: voltageLevels(2.5, "fine") },
    { suffix: "_1_2V", label: "+1.2 V", levels: voltageLevels(1.2, "fine") },
    { suffix: "_1_0V", label: "+1.0 V", levels: voltageLevels(1.0, "fine") },
    { suffix: "_fpga_vccint", label: "FPGA VCCint", levels: voltageLevels(1.0, "fine") },
    { suffix: "_fpga_vccaux", label: "FPGA VCCaux", levels: voltageLevels(1.8, "fine") },
    { suffix: "_fpga_vccbram", label: "FPGA VCCbram", levels: voltageLevels(1.0, "fine") }
];

// A limit as fixed text: "4.5V", "13V", "2.45V".
function limitText(value, unit) {
    return String(limitDecimalPlaces(value, 3)) + unit;
}

/* ---- FPGA system monitor ---------------------------------------------------------------------------- */

// Temperature in °C from the 16-bit register (upper 12 bits used).
function fpgaTemperatureC(raw) {
    return limitDecimalPlaces((raw >> 4) * 503.975 / 4096 - 273.15, 2);
}

function fpgaSupplyV(raw) {
    return limitDecimalPlaces((raw >> 4) * 3 / 4096, 2);
}

/* ---- Ethernet -------------------------------------------------------------------------------------- */

var ETHERNET_SPEEDS = [[0x40, "1000BASE-T"], [0x20, "100BASE-Tx"], [0x10, "10BASE-T"]];

function ethernetLinked(phyControl, phyStatus) {
    return !(phyControl & 0x08) && (phyStatus & 0x04) !== 0;
}

function ethernetSpeedText(specific) {
    for (var i = 0; i < ETHERNET_SPEEDS.length; i++) {
        if (specific & ETHERNET_SPEEDS[i][0]) return ETHERNET_SPEEDS[i][1];
    }
    return "UNKNOWN";
}

/* ---- Text --------------------------------------------------------------------------------------------- */

// Identity-memory text: only printable bytes (validASCII) are kept.
function identityText(bytes) {
    var text = "";
    for (var i = 0; i < bytes.length; i++) {
        if (validASCII(bytes[i])) text += String.fromCharCode(bytes[i]);
    }
    return text;
}

// Bytes as characters, every byte kept (the optical module's serial number).
function rawText(bytes) {
    return bytes.map(function (b) { return String.fromCharCode(b); }).join("");
}

function hexByteText(b) {
    return toHex2(b);
}

/* ---- Optical link loss ------------------------------------------------------------------------------- */

// Transmit minus receive power in dB, or null when either is not a number
// (no light gives minus infinity, and its difference is not finite).
function opticalLoss(txDbm, rxDbm) {
    var loss = txDbm - rxDbm;
    return isFinite(loss) ? loss : null;
}

// The stack view's form: two decimals, "+" when the loss is not negative.
function stackLossText(loss) {
    return (loss >= 0 ? "+" : "") + loss.toFixed(2);
}

// The optical page's form: the change in power along the link, so a loss
// shows negative and a gain (a measurement error) positive.
function opticalPageLossText(loss) {
    return (loss >= 0 ? "-" + loss.toFixed(2) : "+" + (-loss).toFixed(2)) + " dB";
}

/* ---- Store readers ------------------------------------------------------------------------------------- */

function kmxByte(page, register) {
    return getRegisterValue(page, register, 8);
}

function kmxBytes(page, first, count) {
    var bytes = [];
    for (var i = 0; i < count; i++) bytes.push(getRegisterValue(page, first + i, 8));
    return bytes;
}

function kmxPagePresent(page) {
    return i2cPagePresent("local", 0, page);
}

// True when every register of the page reads "00" (or it was never read).
function kmxPageAllZero(page) {
    var regs = (window.i2c && window.i2c.local) ? window.i2c.local[0][page] : null;
    if (!regs) return true;
    for (var r = 0; r < I2C_REGISTERS; r++) {
        if (regs[r] !== undefined && regs[r] !== null && regs[r] !== "00") return false;
    }
    return true;
}

// The CRC error count: FPGA0 bytes 0x13, 0x5F, 0x63, 0x67, least significant first.
function crcErrorCount(fpga0) {
    var b = FPGA0_REG.CRC_BYTES.map(function (r) { return kmxByte(fpga0, r); });
    return ((b[3] << 24) | (b[2] << 16) | (b[1] << 8) | b[0]) >>> 0;
}

// The stack code of the boards from the store; a card page not yet read counts as no card.
function determineSlots() {
    var identities = function (side) {
        var pages = kmxPages(side);
        var read = function (page) { return kmxPagePresent(page) ? kmxByte(page, CARD_IDENTITY_REG) : null; };
        return { ms: pages.MS.map(read), ls: pages.LS.map(read) };
    };
    return stackCodeFromIdentities(identities("local"), identities("remote"));
}

// Revision facts of one side's firmware from FPGA0 and FPGA1.
function kmxRevisionInfo(side) {
    var pages = kmxPages(side);
    var code = kmxByte(pages.FPGA0, FPGA0_REG.REVISION_CODE);
    var fpgaRevision = kmxByte(pages.FPGA0, FPGA0_REG.FPGA_REVISION);
    var micro = kmxByte(pages.FPGA1, FPGA1_REG.MICRO_FIRMWARE);
    var firmware = getFirmwareNumber(code);
    return {
        revisionCode: code,
        fpgaRevision: fpgaRevision,
        firmwareNumber: firmware,
        microFirmware: micro,
        hardwareRevision: getHardwareRevision(code, micro),
        newLayout: isNewRegisterLayout(firmware, fpgaRevision)
    };
}

/* ---- Optical module (SFF-8472) ---------------------------------------------------------------------------- */

// Calibration registers of the externally calibrated values (slope, then offset at +2).
var SFF_CALIBRATION = { temperature: 84, voltage: 88, bias: 76, txPower: 80 };
// Threshold registers: high alarm, low alarm, high warning, low warning.
var SFF_LEVELS = {
    temperature: [0, 2, 4, 6], voltage: [8, 10, 12, 14], bias: [16, 18, 20, 22],
    txPower: [24, 26, 28, 30], rxPower: [32, 34, 36, 38]
};

function sffCalibrate(a0, a2, kind, raw) {
    if (internallyCalibrated(a0)) return raw;
    var s = SFF_CALIBRATION[kind];
    var slope = kmxByte(a2, s) + kmxByte(a2, s + 1) / 256;
    var offset = twosComplement(getRegisterValue(a2, s + 2, 16, "big"), 16);
    return slope * raw + offset;
}

function sffTemperatureFromRaw(raw) {
    return twosComplement(raw, 16) / 256;
}

function sffTemperatureC(a0, a2) {
    return sffCalibrate(a0, a2, "temperature", twosComplement(getRegisterValue(a2, 96, 16, "big"), 16)) / 256;
}

function sffVoltageV(a0, a2) {
    return limitDecimalPlaces(sffCalibrate(a0, a2, "voltage", getRegisterValue(a2, 98, 16, "big")) * 0.0001, 3);
}

function sffBiasMa(a0, a2) {
    return sffCalibrate(a0, a2, "bias", getRegisterValue(a2, 100, 16, "big")) * 0.002;
}

function sffTxDbm(a0, a2, raw) {
    var mW = limitDecimalPlaces(sffCalibrate(a0, a2, "txPower", raw) * 0.0001, 9);
    return limitDecimalPlaces(10 * Math.log10(mW), 1);
}

// The module's own levels of one quantity, in getStatusClass order.
function sffLevels(a0, a2, kind) {
    return SFF_LEVELS[kind].map(function (reg) {
        var raw = getRegisterValue(a2, reg, 16, "big");
        if (kind === "temperature") return sffTemperatureFromRaw(raw);
        if (kind === "voltage") return limitDecimalPlaces(sffCalibrate(a0, a2, "voltage", raw) * 0.0001, 3);
        if (kind === "bias") return raw * 0.002;
        if (kind === "txPower") return sffTxDbm(a0, a2, raw);
        return rxPowerFromRaw(a0, a2, raw);
    });
}

// The side's optical module is fitted: either of its pages holds anything but zeros.
function opticalModuleFitted(side) {
    var pages = kmxPages(side);
    return !(kmxPageAllZero(pages.A0) && kmxPageAllZero(pages.A2));
}

/* ---- Measured values of a main board (status pages and trends) ---------------------------------------------- */

// The optical link is up: link valid (active low) and no link fault (the
// fault bit, active low, is set).
function opticalLinkUp(fpga0) {
    var status = kmxByte(fpga0, FPGA0_REG.STATUS);
    return !(status & STATUS_BIT.LINK_VALID) && (status & STATUS_BIT.LINK_FAULT) !== 0;
}

// Video 1 is present (FPGA0 status bit 0, active low).
function videoPresent(fpga0) {
    return !BitSet(fpga0, FPGA0_REG.STATUS, STATUS_BIT.VIDEO1);
}

// Loss in dB from one side's optical module transmitter to the other's
// receiver (null without light).
function kmxLinkLossDb(txSide, rxSide) {
    var tx = kmxPages(txSide), rx = kmxPages(rxSide);
    return opticalLoss(getTxPower(tx.A0, tx.A2), getRxPower(rx.A0, rx.A2));
}

function linkLossCount(fpga0) {
    return getRegisterValue(fpga0, FPGA0_REG.LINK_LOSS, 32, "little");
}

// Ethernet packets dropped, direction "tx" or "rx".
function ethernetDroppedCount(fpga0, direction) {
    return getRegisterValue(fpga0, direction === "tx" ? FPGA0_REG.ETH_TX_DROPPED : FPGA0_REG.ETH_RX_DROPPED, 32, "little");
}

// Receive errors of the optical link (the engineering page's counter).
function opticalRxErrorCount(fpga0) {
    return getRegisterValue(fpga0, FPGA0_REG.RX_ERRORS, 16, "little");
}

function kmxFpgaTemperatureC(fpga0) {
    return fpgaTemperatureC(getRegisterValue(fpga0, FPGA0_REG.FPGA_TEMPERATURE, 16, "little"));
}

function kmxFpgaSupplyV(fpga0, register) {
    return fpgaSupplyV(getRegisterValue(fpga0, register, 16, "little"));
}

function phyLinked(side) {
    var phy = kmxPages(side).PHY_READ;
    return ethernetLinked(kmxByte(phy, PHY_REG.CONTROL), kmxByte(phy, PHY_REG.STATUS));
}

// The near board's fibre switching: on (supported and enabled), automatic, fibre A.
function fosState() {
    var info = kmxRevisionInfo("local");
    var fos = kmxByte(KMX_NEAR_PAGES.EEPROM6, EEPROM6_REG.FOS);
    var on = fosSupported(info.firmwareNumber, info.fpgaRevision) && (fos & 0x01) !== 0;
    return { on: on, automatic: (fos & 0x02) !== 0, fibreA: (fos & 0x04) !== 0 };
}

// The near board's FOS error count, or null while fibre switching is off.
function fosErrorCount() {
    return fosState().on ? getRegisterValue(KMX_NEAR_PAGES.FPGA0, FPGA0_REG.FOS_ERRORS, 16, "little") : null;
}

// Where each rail of KMX_RAILS is measured: an analog input of FPGA1
// (register and scale; `absentFrom9`: revision 9 boards and later lack it;
// `sfpFrom9`: from revision 9 on it is the optical module's supply), or the
// FPGA0 system monitor.
var KMX_RAIL_SOURCES = {
    "_12V": { fpga1: FPGA1_REG.RAIL_12V, scale: INPUT_12V_SCALE },
    "_3_3V": { fpga1: FPGA1_REG.RAIL_3V3, scale: ANALOG_RAIL_SCALE, sfpFrom9: true },
    "_2_5V": { fpga1: FPGA1_REG.RAIL_2V5, scale: ANALOG_RAIL_SCALE },
    "_1_2V": { fpga1: FPGA1_REG.RAIL_1V2, scale: ANALOG_RAIL_SCALE, absentFrom9: true },
    "_1_0V": { fpga1: FPGA1_REG.RAIL_1V0, scale: ANALOG_RAIL_SCALE, absentFrom9: true },
    "_fpga_vccint": { fpga0: FPGA0_REG.VCCINT },
    "_fpga_vccaux": { fpga0: FPGA0_REG.VCCAUX },
    "_fpga_vccbram": { fpga0: FPGA0_REG.VCCBRAM }
};

// The pages a rail's reading depends on.
function kmxRailPages(side, suffix) {
    var p = kmxPages(side);
    var source = KMX_RAIL_SOURCES[suffix];
    if (source.fpga0 !== undefined) return [p.FPGA0];
    if (source.sfpFrom9) return [p.FPGA0, p.FPGA1, p.A0, p.A2];
    if (source.absentFrom9) return [p.FPGA0, p.FPGA1];
    return [p.FPGA1];
}

function kmxRailLevels(suffix) {
    return KMX_RAILS.filter(function (r) { return r.suffix === suffix; })[0].levels;
}

// One rail of a main board: { value: volts or null, source: "board" (its
// own measurement, two decimals), "sfp" (the optical module's supply, one
// decimal; null when no module is fitted) or "absent" (the board has no
// such rail) }.
function kmxRailReading(side, suffix) {
    var p = kmxPages(side);
    var source = KMX_RAIL_SOURCES[suffix];
    if (source.fpga0 !== undefined) return { value: kmxFpgaSupplyV(p.FPGA0, source.fpga0), source: "board" };
    if (source.absentFrom9 || source.sfpFrom9) {
        var revision = kmxRevisionInfo(side).hardwareRevision;
        if (revision !== null && revision >= 9) {
            if (source.absentFrom9) return { value: null, source: "absent" };
            return { value: opticalModuleFitted(side) ? sffVoltageV(p.A0, p.A2) : null, source: "sfp" };
        }
    }
    return { value: limitDecimalPlaces(getRegisterValue(p.FPGA1, source.fpga1, 16, "little") * source.scale, 2), source: "board" };
}
