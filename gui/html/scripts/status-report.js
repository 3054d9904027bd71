/*
 * The status report of a module: what its status pages show of it, as one
 * object (varen-cli status). Every value comes from the decoders the pages
 * use (misc.js and the family's scripts named by statusReportScripts());
 * nothing is decoded here. The command line loads this file into a script
 * engine without a document (the global object is `window`, the module's
 * registers in `window.i2c`), so it is plain ES5 and touches nothing but
 * the register store, through the decoders.
 *
 * How a report is made (the command line's order). This file comes first
 * and alone, so that the probes go out while the rest loads:
 *   statusReportProbes()             commands that tell the family apart
 *   statusReportScripts(family, stage)  the scripts to load: stage "common"
 *                                    (any family) before statusReportDetect,
 *                                    the family's "plan" before
 *                                    statusReportPlan, "report" before
 *                                    statusReport
 *   statusReportDetect(replies)      the family from the probes' replies,
 *                                    [[command, data or null], ..]
 *   statusReportPlan(family, done)   { commands, more_after }: the commands
 *                                    to send (without those in `done`, already
 *                                    answered); once the first `more_after`
 *                                    of them are stored,
 *   statusReportMore(family)         the commands that follow from their answers
 *   statusReportReset(family)        an empty store, for the next round
 *   statusReportStore(family, command, data)  a reply into the store, as the
 *                                    family's main page stores it
 *   statusReportAbsence(family, context)  null, or why the board is not there
 *   statusReport(family, context)    the report (schema_version 1, described
 *                                    in docs/varen-cli-status.md); context:
 *                                    { port, detected }
 *   statusReportJson(report)         its JSON text
 *   statusReportText(report)         its text, aligned like ethtool -m
 *   statusReportOutput(family, context, format)  the report's JSON ("json")
 *                                    or text
 *
 * Commands are the module's command lines without their line end.
 */

var STATUS_REPORT_SCHEMA_VERSION = 1;

// The scripts of the pages' runtime and helpers, which every family's come after.
var STATUS_REPORT_COMMON_SCRIPTS = ["scripts/qtcomms.js", "scripts/misc.js"];

var STATUS_REPORT_FAMILIES = {
    "372-KMX": {
        board: "kmx", name: "KMX", page: "qrc:/html/372-KMX/stack-view.html",
        plan: ["372-KMX/scripts/enumerations.js"],
        report: ["scripts/querystring.js", "372-KMX/scripts/common.js", "372-KMX/scripts/stack-view.js",
            "372-KMX/scripts/motherboard.js", "372-KMX/scripts/optical.js",
            "372-KMX/scripts/NP-enumerations.js", "372-KMX/scripts/NP-status.js",
            "372-KMX/scripts/TL-enumerations.js", "372-KMX/scripts/TL-status.js",
            "372-KMX/scripts/WTL-enumerations.js", "372-KMX/scripts/WTL-status.js"]
    },
    "372-WQN2": {
        board: "wqn2", name: "WQN2", page: "qrc:/html/372-WQN2/main-view.html",
        plan: ["372-WQN2/scripts/WQN-enumerations.js", "372-WQN2/scripts/main-view.js"],
        report: []
    },
    "372-MCX": {
        board: "mcx", name: "MCX", page: "qrc:/html/372-MCX/MCX-main-view.html",
        plan: ["372-MCX/scripts/MCX-enumerations.js", "372-MCX/scripts/MCX-main-view.js"],
        report: []
    }
};

// The family of a --board name ("kmx", "wqn2", "mcx"), or null.
function statusReportFamilyOf(board) {
    var names = Object.keys(STATUS_REPORT_FAMILIES);
    for (var i = 0; i < names.length; i++) {
        if (STATUS_REPORT_FAMILIES[names[i]].board === board) return names[i];
    }
    return null;
}

function statusReportFamily(family) {
    var f = STATUS_REPORT_FAMILIES[family];
    if (!f) throw new Error("no status report for " + family);
    return f;
}

function statusReportScripts(family, stage) {
    if (stage === "common") return STATUS_REPORT_COMMON_SCRIPTS.slice();
    return statusReportFamily(family)[stage === "plan" ? "plan" : "report"].slice();
}

/* ---- Which board ----------------------------------------------------------------------------- */

// The probes of the pages: every 372-KMX and 372-WQN2 page takes data in the
// answer to "z" for a board that is not theirs (the 372-MCX answers it with
// data); the 372-WQN2 answers its status word "i" with data, the 372-KMX
// without.
function statusReportProbes() {
    return ["z", "i"];
}

function statusReportDetect(replies) {
    var data = {};
    (replies || []).forEach(function (r) { data[r[0]] = r[1] ? String(r[1]).trim() : ""; });
    if (data.z) return "372-MCX";
    if (data.i) return "372-WQN2";
    return "372-KMX";
}

/* ---- What to read ------------------------------------------------------------------------------ */

function statusPageRead(page) {
    return readPageCommand(page).replace(/\r\n$/, "");
}

// The 372-KMX: the probe of the stack view; the card identity register of
// every stack position (a vacant one reads 00); both main boards' optical
// module, settings, identity and FPGA pages. Then the status pages of the
// cards the stack holds.
function kmxStatusPlan() {
    var commands = ["z"];
    KMX_SIDES.forEach(function (side) {
        var p = kmxPages(side);
        p.MS.concat(p.LS).forEach(function (page) {
            commands.push("v " + toHex2(page) + " " + toHex2(CARD_IDENTITY_REG) + " 0001");
        });
    });
    var after = commands.length;
    KMX_SIDES.forEach(function (side) {
        var p = kmxPages(side);
        [p.A0, p.A2, p.EEPROM6, p.EEPROM7, p.FPGA0, p.FPGA1].forEach(function (page) { commands.push(statusPageRead(page)); });
    });
    return { commands: commands, more_after: after };
}

// The stack positions in the report's order: [{ kind, k, slot }].
var KMX_STATUS_POSITIONS = (function () {
    var list = [];
    [["MS", 1], ["LS", 2]].forEach(function (g) {
        for (var k = 1; k <= 4; k++) list.push({ kind: g[0], k: k, slot: g[1] });
    });
    return list;
})();

function kmxPositionPage(side, position) {
    return kmxPages(side)[position.kind][position.k - 1];
}

function kmxStatusMore() {
    var code = statusTry(determineSlots);
    var commands = [];
    if (code === null) return commands;
    KMX_SIDES.forEach(function (side) {
        KMX_STATUS_POSITIONS.forEach(function (position) {
            if (stackCodeAt(code, side, position.kind, position.k) !== "0") commands.push(statusPageRead(kmxPositionPage(side, position)));
        });
    });
    return commands;
}

// The 372-WQN2: the main view's list up to its second optical channel, which
// follows when the card's board type shows anything of it.
function wqnStatusPlan() {
    var commands = WQN_INITIAL_REFRESH.slice(0, WQN_INITIAL_REFRESH.length - WQN_SECOND_CHANNEL_ENTRIES);
    return { commands: commands, more_after: commands.indexOf("i") + 1 };
}

function wqnStatusMore() {
    var type = statusTry(wqnBoardType);
    if (type === null || !wqnReportShows(type).channels[2]) return [];
    return WQN_INITIAL_REFRESH.slice(WQN_INITIAL_REFRESH.length - WQN_SECOND_CHANNEL_ENTRIES);
}

// The 372-MCX: the main view's list.
function mcxStatusPlan() {
    return { commands: MCX_REFRESH.slice(), more_after: MCX_REFRESH.length };
}

var STATUS_REPORT_PLANS = {
    "372-KMX": { plan: kmxStatusPlan, more: kmxStatusMore },
    "372-WQN2": { plan: wqnStatusPlan, more: wqnStatusMore },
    "372-MCX": { plan: mcxStatusPlan, more: function () { return []; } }
};

function statusReportPlan(family, done) {
    statusReportFamily(family);
    var plan = STATUS_REPORT_PLANS[family].plan();
    var skip = (done || []).slice();
    var commands = [];
    var after = 0;
    plan.commands.forEach(function (command, i) {
        var d = skip.indexOf(command);
        if (d >= 0) {
            skip.splice(d, 1);
            return;
        }
        commands.push(command);
        if (i < plan.more_after) after++;
    });
    return { commands: commands, more_after: after };
}

function statusReportMore(family) {
    statusReportFamily(family);
    return STATUS_REPORT_PLANS[family].more();
}

/* ---- The store ----------------------------------------------------------------------------------- */

// Whether the page's warning "does not identify" shows, as the replies left it.
var statusReportState = { identityWarning: false };

// A fresh store and state, for a new round of the same module or another
// module of the family (a service that reports many).
function statusReportReset(family) {
    statusReportFamily(family);
    window.i2c = createEmptyI2cStore();
    statusReportState.identityWarning = false;
    stackViewWarning.probeAnswered = false;
}

function statusReportStore(family, command, data) {
    window.location = { href: statusReportFamily(family).page };
    if (!window.i2c) window.i2c = createEmptyI2cStore();
    var shown = window.showWarningLabel;
    window.showWarningLabel = function (visible) { statusReportState.identityWarning = !!visible; };
    try {
        store_datarecvd("372-KMX\r\n" + command + "\r\n" + (data || ""));
    } finally {
        window.showWarningLabel = shown;
    }
}

/* ---- Values --------------------------------------------------------------------------------------- */

// fn(), or null when it cannot be decoded (a page not read, or too short).
function statusTry(fn) {
    try {
        var v = fn();
        return v === undefined ? null : v;
    } catch (e) {
        return null;
    }
}

// A number as the report gives it: finite, without binary rounding noise;
// null otherwise.
function statusNumber(v) {
    if (typeof v !== "number" || !isFinite(v)) return null;
    return limitDecimalPlaces(v, 9);
}

var STATUS_VERDICTS = { "status good": "ok", "status partial": "warning", "status error": "alarm", "status off": "off" };

function statusVerdict(lampClass) {
    return Object.prototype.hasOwnProperty.call(STATUS_VERDICTS, lampClass) ? STATUS_VERDICTS[lampClass] : null;
}

// Levels in getStatusClass order as the report's limits.
function statusLimits(levels) {
    if (!levels) return null;
    return { high_alarm: statusNumber(levels[0]), low_alarm: statusNumber(levels[1]),
        high_warning: statusNumber(levels[2]), low_warning: statusNumber(levels[3]) };
}

// A measurement from `read()` → { value, levels, lamp } (any may be
// missing): { name, value, unit, verdict, limits }; a power adds no_light.
// Nothing decodes: value, verdict and limits null.
function statusMeasurement(name, unit, read, power) {
    var r = statusTry(read) || {};
    var m = { name: name, value: statusNumber(r.value), unit: unit, verdict: statusVerdict(r.lamp), limits: statusLimits(r.levels) };
    if (power) m.no_light = r.value === -Infinity;
    return m;
}

// A value with its levels and the lamp the page gives it.
function statusLevelled(value, levels) {
    return { value: value, levels: levels, lamp: getStatusClass(value, levels[0], levels[1], levels[2], levels[3]) };
}

// A text field: without the blanks and NUL bytes that pad it (as the
// optical module's vendor and part number are read).
function statusText(fn) {
    var t = statusTry(fn);
    return t === null ? null : String(t).replace(/[\s\u0000]+$/, "");
}

function statusBoard(name, kind, side, position) {
    return { name: name, kind: kind, side: side, position: position, present: false, identity: {},
        rails: [], temperatures: [], optical_modules: [], links: [], readings: [] };
}

function statusLink(name, up, fault, lossCount, crcErrors) {
    return { name: name, up: up, fault: fault, loss_count: lossCount, crc_errors: crcErrors };
}

// An optical module's fields, all null until filled.
function statusOpticalModule(name) {
    var m = { name: name, fitted: false, vendor: null, part_number: null, serial_number: null, date_code: null, wavelength_nm: null };
    STATUS_OPTICAL_QUANTITIES.forEach(function (q) { m[q.key] = statusMeasurement(q.name, q.unit, function () { return null; }, q.power); });
    return m;
}

// The quantities of an optical module: report key, name, unit, and the
// 372-KMX optical page's kind (OPTICAL_QUANTITIES).
var STATUS_OPTICAL_QUANTITIES = [
    { key: "temperature", name: "Temperature", unit: "\u00b0C", kind: "temperature" },
    { key: "supply", name: "Supply voltage", unit: "V", kind: "voltage" },
    { key: "bias", name: "Bias current", unit: "mA", kind: "bias" },
    { key: "tx_power", name: "Tx power", unit: "dBm", kind: "txPower", power: true },
    { key: "rx_power", name: "Rx power", unit: "dBm", kind: "rxPower", power: true }
];

function statusSide(side) {
    return side === "remote" ? "far" : "near";
}

/* ---- 372-KMX ---------------------------------------------------------------------------------------- */

// Card detail suffixes of the pages → report keys.
var KMX_STATUS_IDENTITY = [
    ["_assembly_part_number", "assembly_part_number"], ["_assembly_pn", "assembly_part_number"],
    ["_pcb_part_number", "pcb_part_number"], ["_pcb_pn", "pcb_part_number"],
    ["_serial_number", "serial_number"], ["_date_code", "date_code"],
    ["_fpga_firmware", "fpga_firmware"], ["_fpga_firmware_rev", "fpga_firmware_rev"], ["_fpga_revision", "fpga_firmware_rev"],
    ["_micro_firmware", "micro_firmware"], ["_hardware_revision", "hardware_revision"],
    ["_board_speed", "speed"], ["_device_dna", "device_dna"]
];

// The main board's card details in the page's order.
var KMX_MAIN_IDENTITY = ["assembly_part_number", "pcb_part_number", "serial_number", "date_code", "fpga_firmware",
    "fpga_firmware_rev", "micro_firmware", "hardware_revision", "speed", "device_dna", "card_mode"];

function kmxIdentityKey(suffix) {
    for (var i = 0; i < KMX_STATUS_IDENTITY.length; i++) {
        if (KMX_STATUS_IDENTITY[i][0] === suffix) return KMX_STATUS_IDENTITY[i][1];
    }
    return null;
}

function kmxOpticalModule(side) {
    var p = kmxPages(side);
    var m = statusOpticalModule("SFP #1");
    m.fitted = statusTry(function () { return opticalModuleFitted(side); }) === true;
    if (!m.fitted) {
        STATUS_OPTICAL_QUANTITIES.forEach(function (q) { m[q.key].verdict = "off"; });
        return m;
    }
    m.vendor = statusText(function () { return sffVendorName(p.A0); });
    m.part_number = statusText(function () { return sffVendorPartNumber(p.A0); });
    m.serial_number = statusText(function () { return opticalSerialNumber(p.A0); });
    m.wavelength_nm = statusTry(function () { return opticalWavelengthNm(p.A0); });
    STATUS_OPTICAL_QUANTITIES.forEach(function (sq) {
        var q = OPTICAL_QUANTITIES.filter(function (o) { return o.kind === sq.kind; })[0];
        m[sq.key] = statusMeasurement(sq.name, sq.unit, function () {
            return statusLevelled(q.read(p.A0, p.A2), sffLevels(p.A0, p.A2, q.kind));
        }, sq.power);
    });
    return m;
}

function kmxMainBoardReport(side) {
    var p = kmxPages(side);
    var board = statusBoard(KMX_SIDE_NAMES[side] + " KMX", "KMX", statusSide(side), null);
    board.present = statusTry(function () { return kmxPagePresent(p.FPGA0); }) === true;
    var details = {};
    kmxCardDetailFields(side).forEach(function (f) { details[kmxIdentityKey(f[0])] = statusText(f[1]); });
    details.card_mode = statusTry(function () { return cardModeRemote(side) ? "REMOTE" : "CONSOLE"; });
    KMX_MAIN_IDENTITY.forEach(function (key) { board.identity[key] = details[key] === undefined ? null : details[key]; });
    KMX_RAILS.forEach(function (rail) {
        board.rails.push(statusMeasurement(rail.label, "V", function () {
            var d = kmxRailDisplay(side, rail.suffix);
            return { value: d.reading.value, levels: rail.levels, lamp: d.cls };
        }));
    });
    board.temperatures.push(statusMeasurement("FPGA Junction", "\u00b0C", function () {
        return statusLevelled(kmxFpgaTemperatureC(p.FPGA0), FPGA_TEMPERATURE_LEVELS);
    }));
    board.temperatures.push(statusMeasurement("Transceiver", "\u00b0C", function () {
        if (!opticalModuleFitted(side)) return { value: null, lamp: "status off" };
        return statusLevelled(sffTemperatureC(p.A0, p.A2), sffLevels(p.A0, p.A2, "temperature"));
    }));
    board.optical_modules.push(kmxOpticalModule(side));
    board.links.push(statusLink("Optical link",
        statusTry(function () { return !BitSet(p.FPGA0, FPGA0_REG.STATUS, STATUS_BIT.LINK_VALID); }),
        statusTry(function () { return !BitSet(p.FPGA0, FPGA0_REG.STATUS, STATUS_BIT.LINK_FAULT); }),
        statusTry(function () { return linkLossCount(p.FPGA0); }),
        statusTry(function () { return crcErrorCount(p.FPGA0); })));
    return board;
}

// The status page's card of a stack code digit.
var KMX_STATUS_CARDS = { "1": "NP_STATUS_CARD", "2": "WTL_STATUS_CARD", "3": "TL_STATUS_CARD" };

// The rows of a card's voltages, in the pages' order: reading suffix, label.
var KMX_CARD_RAIL_ROWS = [["_input", "VIN"], ["_3_3V", "+3.3 V"], ["_1_8V", "+1.8 V"], ["_1_2V", "+1.2 V"], ["_1_0V", "+1.0 V"],
    ["_vccint", "FPGA VCCint"], ["_vccaux", "FPGA VCCaux"], ["_vccbram", "FPGA VCCbram"]];

function kmxCardReport(side, position, digit) {
    var config = window[KMX_STATUS_CARDS[digit]];
    var page = kmxPositionPage(side, position);
    var r = cardByteReader(page);
    var name = config.card.name;
    var where = position.kind + position.k;
    var board = statusBoard(KMX_SIDE_NAMES[side] + " " + where + " " + name, name, statusSide(side), where);
    board.present = statusTry(function () { return r(0xFF); }) !== null;
    var details = statusTry(function () { return cardDetails(r, config.identityBase, config.firmwareText(r), config.revisionText(r)); }) || {};
    ["_assembly_pn", "_pcb_pn", "_serial_number", "_date_code", "_fpga_firmware", "_fpga_revision", "_micro_firmware", "_hardware_revision"]
        .forEach(function (suffix) { board.identity[kmxIdentityKey(suffix)] = details[suffix] === undefined ? null : String(details[suffix]); });
    board.identity.card_mode = statusTry(function () { return config.cardModeText(r); });
    var readings = statusTry(function () { return config.readings(r); });
    var reading = function (suffix) {
        return function () {
            var x = readings[suffix];
            return { value: x.value, levels: x.levels, lamp: x.status };
        };
    };
    KMX_CARD_RAIL_ROWS.forEach(function (row) {
        if (config.analogSuffixes.indexOf(row[0]) < 0) return;
        board.rails.push(statusMeasurement(row[1], "V", reading(row[0])));
    });
    if (config.temperatureSuffix) board.temperatures.push(statusMeasurement("FPGA Junction", "\u00b0C", reading(config.temperatureSuffix)));
    var links = statusTry(function () { return config.expansionLinks(r, page); }) || [];
    links.forEach(function (l, i) {
        board.links.push(statusLink("Expansion link" + (links.length > 1 ? " " + (i + 1) : ""), l.ready, l.fault, l.lossCount, null));
    });
    return board;
}

function kmxLinkSummary(txSide, rxSide) {
    var tx = kmxPages(txSide);
    return {
        from: statusSide(txSide), to: statusSide(rxSide),
        status: statusVerdict(statusTry(function () { return linkStatusClass(tx.FPGA0); })),
        loss_db: statusNumber(statusTry(function () { return kmxLinkLossDb(txSide, rxSide); }))
    };
}

function kmxStatusReport(report) {
    var code = statusTry(determineSlots);
    var texts = stackWarningTexts();
    if (code !== null) {
        (statusTry(function () { return stackWarningsShown(code); }) || []).forEach(function (id) { report.warnings.push(texts[id]); });
    }
    report.link = { outbound: kmxLinkSummary("local", "remote"), inbound: kmxLinkSummary("remote", "local") };
    report.stack = { code: code, positions: [] };
    KMX_SIDES.forEach(function (side) { report.boards.push(kmxMainBoardReport(side)); });
    KMX_SIDES.forEach(function (side) {
        KMX_STATUS_POSITIONS.forEach(function (position) {
            var digit = code === null ? "0" : stackCodeAt(code, side, position.kind, position.k);
            var card = STACK_CARDS[digit];
            report.stack.positions.push({ side: statusSide(side), position: position.kind + position.k, card: card ? card.name : null });
            if (card) report.boards.push(kmxCardReport(side, position, digit));
        });
    });
}

/* ---- 372-WQN2 -------------------------------------------------------------------------------------- */

// The main view's elements of the optical channels and links: element id →
// [channel, report field].
var WQN_STATUS_FIELDS = {
    MSA_Temperature_value: [1, "temperature"], MSA_Voltage_value: [1, "supply"],
    MSA_TxPower_value: [1, "tx_power"], MSA_RxPower_value: [1, "rx_power"], MSA_TxBias_value: [1, "bias"],
    SerialNumber: [1, "serial_number"], DateCode: [1, "date_code"], Wavelength: [1, "wavelength_nm"],
    RxPowerP1_value: [1, "rx_power"], RxPowerP2_value: [2, "rx_power"],
    TxPowerP1_value: [1, "tx_power"], TxPowerP2_value: [2, "tx_power"],
    WavelengthTx1: [1, "wavelength_nm"], WavelengthTx2: [2, "wavelength_nm"],
    Link1_state: [1, "link"], Link2_state: [2, "link"]
};

// What the main view shows for a board type, from the element specs it
// runs: { channels: {1: {field: true}, 2: {..}} } (a channel it shows nothing
// of is missing).
function wqnReportShows(type) {
    var shows = { channels: {} };
    wqnCommonSpecs().concat(wqnSpecsForBoardType(type)).forEach(function (spec) {
        var f = WQN_STATUS_FIELDS[spec.id];
        if (!f) return;
        var channel = shows.channels[f[0]] || (shows.channels[f[0]] = {});
        channel[f[1]] = true;
    });
    return shows;
}

var WQN_STATUS_CHANNELS = {
    1: { name: "SFP channel 1", a0: function () { return A0Addr; }, a2: function () { return A2Addr; }, present: function () { return wqnChannelA(); } },
    2: { name: "SFP channel 2", a0: function () { return B0Addr; }, a2: function () { return B2Addr; }, present: function () { return wqnSecondChannelPresent(); } }
};

// The decoders of the main view: report field → { read(a0, a2), levels(a0, a2) }.
var WQN_STATUS_QUANTITIES = {
    temperature: { read: function (a0, a2) { return wqnSfpTemperature(a0, a2); }, levels: function (a0, a2) { return wqnSfpTemperatureLevels(a2); } },
    supply: { read: function (a0, a2) { return wqnSfpVoltage(a0, a2); }, levels: function (a0, a2) { return wqnSfpVoltageLevels(a0, a2); } },
    bias: { read: function (a0, a2) { return wqnTxBias(a0, a2); }, levels: function (a0, a2) { return wqnTxBiasLevels(a2); } },
    tx_power: { read: function (a0, a2) { return getTxPower(a0, a2); }, levels: function (a0, a2) { return wqnTxPowerLevels(a0, a2); } },
    rx_power: { read: function (a0, a2) { return getRxPower(a0, a2); }, levels: function (a0, a2) { return wqnRxPowerLevels(a0, a2); } }
};

function wqnOpticalModule(n, fields) {
    var c = WQN_STATUS_CHANNELS[n];
    var a0 = c.a0(), a2 = c.a2();
    var m = statusOpticalModule(c.name);
    m.fitted = statusTry(c.present) === true;
    if (m.fitted) {
        m.vendor = statusText(function () { return sffVendorName(a0); });
        m.part_number = statusText(function () { return sffVendorPartNumber(a0); });
    }
    if (fields.serial_number && m.fitted) m.serial_number = statusText(function () { return wqnRegisterText(a0, 68, 16, false); });
    if (fields.date_code && m.fitted) m.date_code = statusText(function () { return wqnRegisterText(a0, 84, 8, false); });
    if (fields.wavelength_nm) {
        m.wavelength_nm = statusTry(function () {
            var page = n === 2 ? wqnSecondWavelengthPage() : (wqnChannelA() ? A0Addr : null);
            return page === null ? null : wqnWavelengthNm(page);
        });
    }
    STATUS_OPTICAL_QUANTITIES.forEach(function (sq) {
        if (!fields[sq.key]) return;
        var q = WQN_STATUS_QUANTITIES[sq.key];
        m[sq.key] = statusMeasurement(sq.name, sq.unit, function () {
            if (!m.fitted) return { value: null, lamp: "status off" };
            return statusLevelled(q.read(a0, a2), q.levels(a0, a2));
        }, sq.power);
    });
    return m;
}

function wqnStatusReport(report) {
    var board = statusBoard("372-WQN2", "WQN2", null, null);
    report.boards.push(board);
    board.present = statusTry(function () { return wqnPagePresent(idata) && wqnPagePresent(tdata); }) === true;
    var type = statusTry(wqnBoardType);
    var info = type === null ? null : statusTry(function () { return wqnCardInformation(type); });
    [["serial_number", "serial_number"], ["date_code", "date_code"], ["assembly_number", "assembly_part_number"],
        ["pcb_number", "pcb_part_number"], ["firmware_revision", "firmware_revision"], ["card_mode", "card_mode"],
        ["Descriptor", "descriptor"]].forEach(function (f) {
        board.identity[f[1]] = info ? String(info[f[0]]) : null;
    });
    board.rails.push(statusMeasurement("Input Voltage", "V", function () { return statusLevelled(wqnInputVoltage(), WQN_INPUT_LEVELS); }));
    board.rails.push(statusMeasurement("Reference Voltage", "V", function () { return statusLevelled(wqnReferenceVoltage(), wqnReferenceLevels()); }));
    board.temperatures.push(statusMeasurement("Micro Temperature", "\u00b0C", function () {
        return statusLevelled(wqnMicroTemperature(), WQN_MICRO_TEMPERATURE_LEVELS);
    }));
    if (type === null) return;
    var shows = wqnReportShows(type);
    [1, 2].forEach(function (n) {
        var fields = shows.channels[n];
        if (!fields) return;
        board.optical_modules.push(wqnOpticalModule(n, fields));
        if (fields.link) {
            var a2 = WQN_STATUS_CHANNELS[n].a2();
            board.links.push(statusLink("Link " + n, statusTry(function () {
                return WQN_STATUS_CHANNELS[n].present() ? wqnLinkUp(a2) : null;
            }), null, null, null));
        }
    });
}

/* ---- 372-MCX ------------------------------------------------------------------------------------- */

function mcxStatusReport(report) {
    var board = statusBoard("372-MCX", "MCX", null, null);
    report.boards.push(board);
    board.present = statusTry(mcxStatusPresent) === true;
    board.identity.vendor_name = statusTry(function () { return mcxVendorText(13); });
    board.identity.part_number = statusTry(function () { return mcxVendorText(29); });
    board.identity.serial_number = statusTry(function () { return mcxVendorText(45); });
    board.identity.firmware = statusTry(function () { return "0x" + toHex2(mcxByte(61)); });
    board.temperatures.push(statusMeasurement("Core Temperature", "\u00b0C", function () { return statusLevelled(mcxTemperature(), MCX_TEMPERATURE_LEVELS); }));
    board.rails.push(statusMeasurement("Voltage", "V", function () { return statusLevelled(mcxVoltage(), MCX_VOLTAGE_LEVELS); }));
    // The page's lamps of these carry no spec (hidden): no verdicts, no limits.
    board.readings.push(statusMeasurement("Pump Current", "mA", function () { return { value: mcxPumpCurrent() }; }));
    board.readings.push(statusMeasurement("Gain", "dB", function () { return { value: mcxGain() }; }));
    board.readings.push(statusMeasurement("Rx Power", "dBm", function () { return { value: mcxRxPowerDbm() }; }, true));
    board.readings.push(statusMeasurement("Tx Power", "dBm", function () { return { value: mcxTxPowerDbm() }; }, true));
}

/* ---- The report ------------------------------------------------------------------------------------ */

var STATUS_REPORT_BUILDERS = { "372-KMX": kmxStatusReport, "372-WQN2": wqnStatusReport, "372-MCX": mcxStatusReport };

// Why the board is not there at all (what the family always answers brought
// no data), or null.
var STATUS_REPORT_ABSENCE = {
    "372-KMX": function () {
        return kmxPagePresent(KMX_NEAR_PAGES.FPGA0) ? null : "the near main board's FPGA status page (" + toHex2(KMX_NEAR_PAGES.FPGA0) + ") brought no data";
    },
    "372-WQN2": function () {
        return wqnPagePresent(idata) && wqnPagePresent(tdata) ? null : "its status words (i and t) brought no data";
    },
    "372-MCX": function () {
        return mcxStatusPresent() ? null : "its status bytes (i) brought no data or too little";
    }
};

function statusReportAbsence(family, context) {
    statusReportFamily(family);
    var why = STATUS_REPORT_ABSENCE[family]();
    if (why === null) return null;
    var ctx = context || {};
    return "no " + family + " answers on " + (ctx.port || "the port") + ": " + why +
        (ctx.detected ? " (is a module of the 372 family connected?)" : " (leave out --board to tell the family from the board's answers)");
}

function statusReportWarningText(family) {
    return "Warning: Attached board does not identify as an " + statusReportFamily(family).name + ".";
}

function statusReport(family, context) {
    var ctx = context || {};
    var report = {
        schema_version: STATUS_REPORT_SCHEMA_VERSION,
        port: ctx.port === undefined ? null : ctx.port,
        family: family,
        detected: !!ctx.detected,
        identifies: !statusReportState.identityWarning,
        warnings: [],
        link: null,
        stack: null,
        boards: []
    };
    if (statusReportState.identityWarning) report.warnings.push(statusReportWarningText(family));
    STATUS_REPORT_BUILDERS[family](report);
    return report;
}

function statusReportJson(report) {
    return JSON.stringify(report, null, 2) + "\n";
}

// The report as the command prints it: format "json" or "text".
function statusReportOutput(family, context, format) {
    var report = statusReport(family, context);
    return format === "json" ? statusReportJson(report) : statusReportText(report);
}

/* ---- Text -------------------------------------------------------------------------------------------- */

var STATUS_TEXT_WIDTH = 41;

var STATUS_IDENTITY_LABELS = {
    assembly_part_number: "Assembly part number", pcb_part_number: "PCB part number", serial_number: "Serial number",
    date_code: "Date code (YYYYMMDD)", fpga_firmware: "FPGA firmware", fpga_firmware_rev: "FPGA firmware rev",
    micro_firmware: "Micro firmware", hardware_revision: "Hardware revision", speed: "Speed", device_dna: "Device DNA",
    card_mode: "Card mode", firmware_revision: "Firmware revision", descriptor: "Descriptor", vendor_name: "Vendor name",
    part_number: "Vendor part number", firmware: "Application firmware"
};

// The optical module's lines, named as ethtool -m names them.
var STATUS_OPTICAL_LABELS = {
    temperature: "Module temperature", supply: "Module voltage", bias: "Laser bias current",
    tx_power: "Laser output power", rx_power: "Receiver signal average optical power"
};
var STATUS_OPTICAL_LIMIT_LABELS = {
    temperature: "Module temperature", supply: "Module voltage", bias: "Laser bias current",
    tx_power: "Laser output power", rx_power: "Laser rx power"
};

// Decimals of a unit in the text.
var STATUS_TEXT_DECIMALS = { "V": 2, "\u00b0C": 2, "dBm": 2, "dB": 2, "mA": 2 };

function statusLine(label, value) {
    var text = String(label);
    while (text.length < STATUS_TEXT_WIDTH) text += " ";
    return "\t" + text + " : " + value + "\n";
}

function statusNumberText(v, unit) {
    if (v === null || v === undefined) return "N/A";
    var d = STATUS_TEXT_DECIMALS[unit];
    return (d === undefined ? String(v) : v.toFixed(d)) + (unit ? " " + unit : "");
}

function statusValueText(m) {
    if (m.value === null && m.no_light) return "-inf " + m.unit + " (no light)";
    return statusNumberText(m.value, m.unit);
}

// "12.02 V, ok (alarm at 4.50 and 13.00 V, warning at 4.90 and 12.60 V)"
function statusMeasurementText(m) {
    var text = statusValueText(m);
    if (m.verdict) text += ", " + m.verdict;
    var l = m.limits;
    if (l) {
        var pair = function (low, high) {
            var n = function (v) { return v === null ? "-inf" : statusNumberText(v, ""); };
            return n(low) + " and " + n(high) + " " + m.unit;
        };
        text += " (alarm at " + pair(l.low_alarm, l.high_alarm) + ", warning at " + pair(l.low_warning, l.high_warning) + ")";
    }
    return text;
}

function statusFlag(v, yes, no) {
    if (v === null || v === undefined) return "N/A";
    return v ? yes : no;
}

function statusOpticalText(heading, m) {
    var text = heading + " " + m.name + "\n";
    if (!m.fitted) return text + statusLine("Module", "not fitted");
    [["Vendor name", m.vendor], ["Vendor PN", m.part_number], ["Vendor SN", m.serial_number], ["Date code", m.date_code]]
        .forEach(function (f) { if (f[1] !== null) text += statusLine(f[0], f[1]); });
    if (m.wavelength_nm !== null) text += statusLine("Laser wavelength", m.wavelength_nm + " nm");
    STATUS_OPTICAL_QUANTITIES.forEach(function (q) {
        var x = m[q.key];
        if (x.value === null && !x.no_light && x.limits === null && x.verdict === null) return;
        text += statusLine(STATUS_OPTICAL_LABELS[q.key], statusValueText(x) + (x.verdict ? ", " + x.verdict : ""));
        if (!x.limits) return;
        [["high_alarm", "high alarm"], ["low_alarm", "low alarm"], ["high_warning", "high warning"], ["low_warning", "low warning"]]
            .forEach(function (l) {
                var v = x.limits[l[0]];
                text += statusLine(STATUS_OPTICAL_LIMIT_LABELS[q.key] + " " + l[1] + " threshold", v === null ? "-inf " + x.unit : statusNumberText(v, x.unit));
            });
    });
    return text;
}

function statusBoardText(board) {
    var text = board.name + (board.present ? "" : " (no answer)") + "\n";
    Object.keys(board.identity).forEach(function (key) {
        var v = board.identity[key];
        text += statusLine(STATUS_IDENTITY_LABELS[key] || key, v === null ? "N/A" : v);
    });
    board.rails.concat(board.temperatures, board.readings).forEach(function (m) { text += statusLine(m.name, statusMeasurementText(m)); });
    board.links.forEach(function (l) {
        var parts = [statusFlag(l.up, "up", "down")];
        if (l.fault !== null) parts.push(statusFlag(l.fault, "fault", "no fault"));
        if (l.loss_count !== null) parts.push("loss count " + l.loss_count);
        if (l.crc_errors !== null) parts.push("CRC errors " + l.crc_errors);
        text += statusLine(l.name, parts.join(", "));
    });
    board.optical_modules.forEach(function (m) { text += "\n" + statusOpticalText(board.name, m); });
    return text;
}

function statusReportText(report) {
    var text = statusLine("Port", report.port === null ? "N/A" : report.port);
    text += statusLine("Board family", report.family + (report.detected ? " (detected)" : ""));
    report.warnings.forEach(function (w) { text += statusLine("Warning", w.replace(/^Warning: /, "")); });
    if (report.link) {
        text += "\nLink\n";
        [["outbound", "Outbound (near to far)"], ["inbound", "Inbound (far to near)"]].forEach(function (d) {
            var l = report.link[d[0]];
            text += statusLine(d[1], (l.status || "N/A") + ", loss " + statusNumberText(l.loss_db, "dB"));
        });
    }
    if (report.stack) {
        text += "\nCard stack" + (report.stack.code === null ? "" : " (" + report.stack.code + ")") + "\n";
        report.stack.positions.forEach(function (p) {
            text += statusLine((p.side === "far" ? "Far " : "Near ") + p.position, p.card || "-");
        });
    }
    report.boards.forEach(function (b) { text += "\n" + statusBoardText(b); });
    return text;
}
