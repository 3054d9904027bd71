/*
 * 372-WQN2 main view: the card's status words ("i", "t"), its identity
 * memory and its one or two SFP channels, read behind the bus selects.
 *
 * Loaded after qtcomms.js, misc.js and WQN-enumerations.js. The decoders
 * are top-level functions that read the register store only, so they can
 * be used without a document.
 */

var WQN_INITIAL_REFRESH = [
    "z", "i", "t",
    "u 77,02.", "v 51 00 0100",
    "u 77,02.", "v 50 00 0100",
    "u 77,01.", "v 57 00 0100",
    "u 77,02.", "v 58 00 0100",
    "u 77,02.", "v 59 00 0100"
];
// The bus selects and reads of the second channel, at the end of the list.
var WQN_SECOND_CHANNEL_ENTRIES = 4;

/* ---- Register access ------------------------------------------------------------- */

function wqnByte(page, register) { return getRegisterValue(page, register, eightBit); }
function wqnLe16(page, register) { return getRegisterValue(page, register, sixteenBit, "little"); }
function wqnBe16(page, register) { return getRegisterValue(page, register, sixteenBit, "big"); }
function wqnSigned16(page, register) { return twosComplement(wqnBe16(page, register), 16); }

function wqnPagePresent(page) { return i2cPagePresent("local", 0, page); }

// The characters of registers first..first+count-1; with `printableOnly`
// only those that pass validASCII.
function wqnRegisterText(page, first, count, printableOnly) {
    var text = "";
    for (var r = first; r < first + count; r++) {
        var b = wqnByte(page, r);
        if (!printableOnly || validASCII(b)) text += String.fromCharCode(b);
    }
    return text;
}

/* ---- Optical channels present ---------------------------------------------------------- */

// The runtime keeps whether the last read of each identification page answered.
function wqnA0Exists() { return sessionGet("A0existsWQN") !== "false"; }
function wqnB0Exists() { return sessionGet("B0exists") !== "false"; }

// A channel can be decoded when its identification page answered and both
// of its pages are in the store.
function wqnChannelPresent(a0, a2) {
    var exists = a0 === A0Addr ? wqnA0Exists() : wqnB0Exists();
    return exists && wqnPagePresent(a0) && wqnPagePresent(a2);
}

// The first channel decides for both: without it the second shows nothing either.
function wqnSecondChannelPresent() {
    return wqnChannelPresent(A0Addr, A2Addr) && wqnChannelPresent(B0Addr, B2Addr);
}

// Every page the loading spec waits for has been answered: the status words
// and identity memory are in the store, and each channel's pages are in the
// store or its identification page answered empty (no SFP fitted there).
function wqnLoadingReady() {
    if (!wqnPagePresent(idata) || !wqnPagePresent(tdata) || !wqnPagePresent(WQN_EEPROM)) return false;
    var answered = function (a0, a2, exists) {
        return (wqnPagePresent(a0) && wqnPagePresent(a2)) || !exists;
    };
    return answered(A0Addr, A2Addr, wqnA0Exists()) && answered(B0Addr, B2Addr, wqnB0Exists());
}

/* ---- Board type ------------------------------------------------------------------------ */

// From idata 4 (video channel directions) and idata 5 (SW7:4 = MSA mode).
function wqnBoardTypeFromBytes(directions, modes) {
    var msa = (modes & bit0) === 0;
    var channel1Input = (directions & bit0) !== 0;
    var channel2Input = (directions & bit1) !== 0;
    if (!msa && channel1Input !== channel2Input) return UnknownBoard;
    if (msa) return channel1Input ? ConsoleMSA : RemoteMSA;
    return channel1Input ? ConsoleNonMSA : RemoteNonMSA;
}

function wqnBoardType() {
    return wqnBoardTypeFromBytes(wqnByte(idata, 4), wqnByte(idata, 5));
}

function wqnIsMsa(type) { return type === ConsoleMSA || type === RemoteMSA; }

function wqnCardModeText(type) {
    switch (type) {
    case ConsoleMSA: return "Console, Single Receive Mode (MSA)";
    case ConsoleNonMSA: return "Console, Dual Receive Mode (Non-MSA)";
    case RemoteMSA: return "Remote, Single Transmit Mode (MSA)";
    case RemoteNonMSA: return "Remote, Dual Transmit Mode (Non-MSA)";
    default: return "Error";
    }
}

function wqnDescriptorText(code) {
    if (code === 0x03) return "Optical SFP";
    if (code === 0x81) return "Dual Channel Optical SM Transmitter";
    if (code === 0x82) return "Dual Channel Optical SM Receiver";
    return "Unknown Extended Description ID: " + code;
}

/* ---- Card analog values ------------------------------------------------------------------------ */

// Input supply: the count through the 750/5450 divider, 3.3 V reference.
function wqnInputVoltage() {
    return limitDecimalPlaces(wqnLe16(tdata, 9) * (3.3 / 1023) / (750 / 5450), 2);
}

function wqnReferenceVoltage() {
    return limitDecimalPlaces(wqnLe16(tdata, 7) * 3.3 / 1023, 2);
}

// Microcontroller temperature sensor: two slopes either side of 25 °C.
function wqnMicroTemperature() {
    var x = wqnLe16(tdata, 5) * 0.003125;
    var divisor = x >= 0.7012 ? 0.001646 : 0.001769;
    return limitDecimalPlaces(25 - (x - 0.7012) / divisor, 2);
}

// Levels around a nominal voltage, in getStatusClass order.
function wqnMarginLevels(nominal, alarm, warning) {
    return [limitDecimalPlaces(nominal + alarm, 3), limitDecimalPlaces(nominal - alarm, 3),
        limitDecimalPlaces(nominal + warning, 3), limitDecimalPlaces(nominal - warning, 3)];
}

// Levels of the card's analog values, in getStatusClass order.
var WQN_INPUT_LEVELS = [13, 4.5, 12.6, 4.9];
var WQN_MICRO_TEMPERATURE_LEVELS = [100, -40, 95, -35];
function wqnReferenceLevels() { return wqnMarginLevels(3.3, broadAlarm, broadWarning); }

// An SFP channel's link is up (its A2 register 0x6E bit 1, the receiver's
// loss of signal, is clear).
function wqnLinkUp(a2) { return !BitSet(a2, 0x6E, bit1); }

// A switch bit: set is off.
function wqnSwitchText(byte, mask) { return BitisSet(byte, mask) ? "Off" : "On"; }

// A lamp bit: set is dark, clear lit in `litClass`.
function wqnLampClass(byte, mask, litClass) { return BitisSet(byte, mask) ? "status off" : litClass; }

/* ---- SFP channel (SFF-8472 layout) --------------------------------------------------------------- */

// Slope and offset of an externally calibrated quantity (slope at
// `register`, its fraction after it, signed offset in the next two).
function wqnCalibration(a0, a2, register) {
    if (internallyCalibrated(a0)) return { slope: 1, offset: 0 };
    return {
        slope: wqnByte(a2, register) + wqnByte(a2, register + 1) / 256,
        offset: twosComplement(wqnBe16(a2, register + 2), 16)
    };
}

function wqnSfpTemperature(a0, a2) {
    var c = wqnCalibration(a0, a2, 84);
    return limitDecimalPlaces(((c.slope * wqnSigned16(a2, 96)) + c.offset) / 256, 1);
}

function wqnSfpTemperatureLevels(a2) {
    return [0, 2, 4, 6].map(function (r) { return wqnSigned16(a2, r) / 256; });
}

function wqnSfpVoltageFromRaw(a0, a2, raw) {
    var c = wqnCalibration(a0, a2, 88);
    return limitDecimalPlaces(((c.slope * raw) + c.offset) * 0.0001, 3);
}

function wqnSfpVoltage(a0, a2) { return wqnSfpVoltageFromRaw(a0, a2, wqnBe16(a2, 98)); }

function wqnSfpVoltageLevels(a0, a2) {
    return [8, 10, 12, 14].map(function (r) { return wqnSfpVoltageFromRaw(a0, a2, wqnBe16(a2, r)); });
}

function wqnTxDbmFromRaw(a0, a2, raw) {
    var c = wqnCalibration(a0, a2, 80);
    var mW = limitDecimalPlaces(((c.slope * raw) + c.offset) * 0.0001, 9);
    return limitDecimalPlaces(10 * Math.log10(mW), 1);
}

function wqnTxPowerLevels(a0, a2) {
    return [24, 26, 28, 30].map(function (r) { return wqnTxDbmFromRaw(a0, a2, wqnBe16(a2, r)); });
}

function wqnRxPowerLevels(a0, a2) {
    return [32, 34, 36, 38].map(function (r) { return rxPowerFromRaw(a0, a2, wqnBe16(a2, r)); });
}

function wqnTxBias(a0, a2) {
    var c = wqnCalibration(a0, a2, 76);
    return limitDecimalPlaces(((c.slope * wqnBe16(a2, 100)) + c.offset) * 0.002, 1);
}

function wqnTxBiasLevels(a2) {
    return [16, 18, 20, 22].map(function (r) { return wqnBe16(a2, r) * 0.002; });
}

/* ---- Texts ------------------------------------------------------------------------------------------ */

// A number with `decimals` decimals; infinities as symbols, anything else "N/A".
function wqnNumberText(v, decimals) {
    if (v === Infinity) return "&infin;";
    if (v === -Infinity) return "-&infin;";
    if (typeof v !== "number" || isNaN(v)) return "N/A";
    return v.toFixed(decimals);
}

// A limit padded by SignificantDigits from one decimal, then the unit.
function wqnLimitText(v, unit) {
    if (typeof v !== "number" || !isFinite(v)) return wqnNumberText(v, 1) + unit;
    return SignificantDigits(limitDecimalPlaces(v, 1).toFixed(1)) + unit;
}

// A limit shown as the number itself, then the unit.
function wqnPlainLimitText(v, unit) {
    if (typeof v !== "number" || !isFinite(v)) return wqnNumberText(v, 1) + unit;
    return String(limitDecimalPlaces(v, 1)) + unit;
}

function wqnWavelengthNm(a0) { return wqnBe16(a0, 60); }
function wqnWavelengthText(a0) { return wqnWavelengthNm(a0) + "nm"; }

// The identification page whose wavelength the second transmitter shows:
// its own when it answered, else the first channel's; null without either.
function wqnSecondWavelengthPage() {
    if (wqnB0Exists() && wqnPagePresent(B0Addr)) return B0Addr;
    return wqnChannelA() ? A0Addr : null;
}

/* ---- Element specs ------------------------------------------------------------------------------------ */

function wqnSetHtml(id, html) {
    var element = pageElement(id);
    if (element && element.innerHTML !== html) element.innerHTML = html;
}

function wqnChannelA() { return wqnChannelPresent(A0Addr, A2Addr); }

// The value and lamp specs of one SFP quantity. `q`: ids (value, status,
// low, high), pages (a0, a2), present(), read(a0, a2), valueText(v),
// levels(a0, a2) in getStatusClass order, limitText(level), and the
// `pages` of the value spec when it has any (the lamp runs on every reply).
function wqnQuantitySpecs(q) {
    var valueSpec = {
        id: q.value,
        translate: function () {
            return { innerHTML: q.present() ? q.valueText(q.read(q.a0, q.a2)) : "N/A" };
        }
    };
    if (q.pages) valueSpec.pages = q.pages.slice();
    var statusSpec = {
        id: q.status,
        translate: function () {
            if (!q.present()) {
                wqnSetHtml(q.low, "N/A");
                wqnSetHtml(q.high, "N/A");
                return { "class": "status off" };
            }
            var levels = q.levels(q.a0, q.a2);
            wqnSetHtml(q.low, q.limitText(levels[1]));
            wqnSetHtml(q.high, q.limitText(levels[0]));
            return { "class": getStatusClass(q.read(q.a0, q.a2), levels[0], levels[1], levels[2], levels[3]) };
        }
    };
    return [valueSpec, statusSpec];
}

function dbmLimit(v) { return wqnLimitText(v, "dBm"); }

function wqnTxPowerQuantity(ids, a0, a2, present, limitText) {
    return {
        value: ids[0], status: ids[1], low: ids[2], high: ids[3], a0: a0, a2: a2, present: present,
        read: getTxPower, valueText: function (v) { return wqnNumberText(v, 2); },
        levels: wqnTxPowerLevels, limitText: limitText || dbmLimit
    };
}

function wqnRxPowerQuantity(ids, a0, a2, present) {
    return {
        value: ids[0], status: ids[1], low: ids[2], high: ids[3], a0: a0, a2: a2, present: present,
        read: getRxPower, valueText: function (v) { return wqnNumberText(v, 2); },
        levels: wqnRxPowerLevels, limitText: dbmLimit
    };
}

function stateSpec(id, translate) { return { id: id, translate: translate }; }

// Specs shown on every board type.
function wqnCommonSpecs() {
    var specs = [
        stateSpec("input_value", function () { return { innerHTML: wqnInputVoltage().toFixed(2) }; }),
        stateSpec("input_status", function () { return { "class": getStatusClass.apply(null, [wqnInputVoltage()].concat(WQN_INPUT_LEVELS)) }; }),
        stateSpec("vref_value", function () { return { innerHTML: wqnReferenceVoltage().toFixed(2) }; }),
        stateSpec("vref_status", function () {
            var l = wqnReferenceLevels();
            return { "class": getStatusClass(wqnReferenceVoltage(), l[0], l[1], l[2], l[3]) };
        }),
        stateSpec("temp_value", function () { return { innerHTML: wqnMicroTemperature().toFixed(2) }; }),
        stateSpec("temp_status", function () {
            return { "class": getStatusClass.apply(null, [wqnMicroTemperature()].concat(WQN_MICRO_TEMPERATURE_LEVELS)) };
        })
    ];
    [["SW71_state", 0, bit2], ["SW72_state", 0, bit1], ["SW73_state", 0, bit0], ["SW74_state", 5, bit0],
        ["SW21_state", 4, bit0], ["SW61_state", 4, bit1]].forEach(function (s) {
        specs.push(stateSpec(s[0], function () { return { innerHTML: wqnSwitchText(wqnByte(idata, s[1]), s[2]) }; }));
    });
    [["J75_state", 3, bit0, "status error"], ["J77_state", 3, bit1, "status good"], ["J76_state", 3, bit2, "status good"],
        ["J78_state", 3, bit3, "status good"], ["J79_state", 3, bit4, "status good"], ["D2_state", 2, bit0, "status good"],
        ["D7_state", 2, bit1, "status good"], ["Video1_state", 3, bit3, "status good"]].forEach(function (s) {
        specs.push(stateSpec(s[0], function () { return { "class": wqnLampClass(wqnByte(idata, s[1]), s[2], s[3]) }; }));
    });
    specs = specs.concat(wqnQuantitySpecs({
        value: "MSA_Temperature_value", status: "MSA_Temperature_status", low: "msaTempLowLimit", high: "msaTempHighLimit",
        a0: A0Addr, a2: A2Addr, present: wqnChannelA, pages: [A0Addr, A2Addr],
        read: wqnSfpTemperature, valueText: function (v) { return v.toFixed(1); },
        levels: function (a0, a2) { return wqnSfpTemperatureLevels(a2); },
        limitText: function (v) { return Math.round(v) + "&deg;C"; }
    }));
    specs = specs.concat(wqnQuantitySpecs({
        value: "MSA_Voltage_value", status: "MSA_Voltage_status", low: "msaVoltageLowLimit", high: "msaVoltageHighLimit",
        a0: A0Addr, a2: A2Addr, present: wqnChannelA,
        read: wqnSfpVoltage, valueText: function (v) { return (v >= 0 ? "+" : "") + v.toFixed(1); },
        levels: wqnSfpVoltageLevels, limitText: function (v) { return Math.round(v) + "V"; }
    }));
    return specs;
}

function wqnLinkSpec(id, a2) {
    return stateSpec(id, function () {
        var present = a2 === A2Addr ? wqnChannelA() : wqnSecondChannelPresent();
        if (!present) return { "class": "status off" };
        return { "class": wqnLinkUp(a2) ? "status good" : "status off" };
    });
}

function wqnMsaSpecs() {
    var specs = [
        stateSpec("DateCode", function () {
            return { innerHTML: wqnChannelA() ? escapeHtml(wqnRegisterText(A0Addr, 84, 8, false)) : "N/A" };
        }),
        stateSpec("SerialNumber", function () {
            return { innerHTML: wqnChannelA() ? escapeHtml(wqnRegisterText(A0Addr, 68, 16, false)) : "N/A" };
        }),
        stateSpec("Wavelength", function () { return { innerHTML: wqnChannelA() ? wqnWavelengthText(A0Addr) : "N/A" }; })
    ];
    specs = specs.concat(wqnQuantitySpecs(wqnTxPowerQuantity(
        ["MSA_TxPower_value", "MSA_TxPower_status", "txPowerLowLimit", "txPowerHighLimit"], A0Addr, A2Addr, wqnChannelA)));
    specs = specs.concat(wqnQuantitySpecs(wqnRxPowerQuantity(
        ["MSA_RxPower_value", "MSA_RxPower_status", "rxPowerLowLimit", "rxPowerHighLimit"], A0Addr, A2Addr, wqnChannelA)));
    specs = specs.concat(wqnQuantitySpecs({
        value: "MSA_TxBias_value", status: "MSA_TxBias_status", low: "txBiasLowLimit", high: "txBiasHighLimit",
        a0: A0Addr, a2: A2Addr, present: wqnChannelA,
        read: wqnTxBias, valueText: function (v) { return wqnNumberText(v, 2); },
        levels: function (a0, a2) { return wqnTxBiasLevels(a2); },
        limitText: function (v) { return wqnLimitText(v, "mA"); }
    }));
    return specs;
}

function wqnConsoleMsaSpecs() { return [wqnLinkSpec("Link1_state", A2Addr)]; }

function wqnNonMsaSpecs() {
    return [stateSpec("Video2_state", function () { return { "class": wqnLampClass(wqnByte(idata, 3), bit4, "status good") }; })];
}

function wqnConsoleNonMsaSpecs() {
    var rxP1 = wqnQuantitySpecs(wqnRxPowerQuantity(
        ["RxPowerP1_value", "RxPowerP1_status", "rxPowerP1LowLimit", "rxPowerP1HighLimit"], A0Addr, A2Addr, wqnChannelA));
    var rxP2 = wqnQuantitySpecs(wqnRxPowerQuantity(
        ["RxPowerP2_value", "RxPowerP2_status", "rxPowerP2LowLimit", "rxPowerP2HighLimit"], B0Addr, B2Addr, wqnSecondChannelPresent));
    rxP2.forEach(function (spec) { spec.pages = [B0Addr, B2Addr]; });
    return [wqnLinkSpec("Link1_state", A2Addr), wqnLinkSpec("Link2_state", B2Addr)].concat(rxP1, rxP2);
}

function wqnRemoteNonMsaSpecs() {
    var plain = function (v) { return wqnPlainLimitText(v, "dBm"); };
    var txP1 = wqnQuantitySpecs(wqnTxPowerQuantity(
        ["TxPowerP1_value", "TxPowerP1_status", "txPowerP1LowLimit", "txPowerP1HighLimit"], A0Addr, A2Addr, wqnChannelA, plain));
    var txP2 = wqnQuantitySpecs(wqnTxPowerQuantity(
        ["TxPowerP2_value", "TxPowerP2_status", "txPowerP2LowLimit", "txPowerP2HighLimit"], B0Addr, B2Addr, wqnSecondChannelPresent, plain));
    return [
        stateSpec("WavelengthTx1", function () { return { innerHTML: wqnChannelA() ? wqnWavelengthText(A0Addr) : "N/A" }; }),
        stateSpec("WavelengthTx2", function () {
            var a0 = wqnSecondWavelengthPage();
            return { innerHTML: a0 === null ? "N/A" : wqnWavelengthText(a0) };
        })
    ].concat(txP1, txP2);
}

function wqnSpecsForBoardType(type) {
    switch (type) {
    case ConsoleMSA: return wqnMsaSpecs().concat(wqnConsoleMsaSpecs());
    case RemoteMSA: return wqnMsaSpecs();
    case ConsoleNonMSA: return wqnNonMsaSpecs().concat(wqnConsoleNonMsaSpecs());
    case RemoteNonMSA: return wqnNonMsaSpecs().concat(wqnRemoteNonMsaSpecs());
    default: return [];
    }
}

var WQN_MSA_ROWS_OF_NON_MSA = ["SerialNumberRow", "DateCodeRow", "WavelengthRow", "RxPowerRow", "TxPowerRow", "TxBiasRow"];

// Rows hidden and shown for each board type.
function wqnBoardRows(type) {
    switch (type) {
    case ConsoleMSA: return { hide: ["Link2Row", "Video2Row"], show: [] };
    case RemoteMSA: return { hide: ["linkTable", "Video2Row"], show: [] };
    case ConsoleNonMSA: return { hide: WQN_MSA_ROWS_OF_NON_MSA.slice(), show: ["RxPowerP1Row", "RxPowerP2Row"] };
    case RemoteNonMSA:
        return { hide: ["linkTable"].concat(WQN_MSA_ROWS_OF_NON_MSA),
            show: ["Wavelength1TxRow", "Wavelength2TxRow", "TxPowerP1Row", "TxPowerP2Row"] };
    default: return { hide: [], show: [] };
    }
}

function wqnApplyBoardRows(type) {
    var rows = wqnBoardRows(type);
    rows.hide.forEach(function (id) { addClassName(pageElement(id), "hidden"); });
    rows.show.forEach(function (id) { removeClassName(pageElement(id), "hidden"); });
    if (type === ConsoleNonMSA || type === RemoteNonMSA) removeClassName(pageElement("VoltageRow"), "stripe");
}

/* ---- Card information ---------------------------------------------------------------------------- */

function wqnCardInformation(type) {
    var info = {
        serial_number: wqnRegisterText(WQN_EEPROM, 0, 16, true),
        date_code: wqnRegisterText(WQN_EEPROM, 16, 16, true),
        assembly_number: wqnRegisterText(WQN_EEPROM, 32, 16, true),
        pcb_number: wqnRegisterText(WQN_EEPROM, 48, 16, true),
        firmware_revision: toHex2(wqnByte(tdata, 0)),
        card_mode: wqnCardModeText(type),
        Descriptor: wqnChannelA() ? wqnDescriptorText(wqnByte(A0Addr, 0)) : "N/A"
    };
    return info;
}

function wqnFillCardInformation(type) {
    var info = wqnCardInformation(type);
    Object.keys(info).forEach(function (id) { wqnSetHtml(id, escapeHtml(info[id])); });
}

/* ---- Loading and start ---------------------------------------------------------------------------- */

// Runs each spec once; a failing one is logged and the others still run.
function wqnRunSpecsOnce(specs) {
    specs.forEach(function (spec) {
        try {
            translateSpecsElement(spec);
        } catch (e) {
            logRuntimeError("element spec " + (spec.id || "(operation)"), e);
        }
    });
}

// The refresh list after loading: without "z" (the board answered as a
// 372-WQN2), and without the second channel on an MSA card. Offline the
// list stays as it is.
function wqnShortenRefreshList(list, type, offline) {
    if (offline) return false;
    var changed = false;
    if (wqnIsMsa(type) && !window.wqn_second_channel_dropped) {
        list.splice(list.length - WQN_SECOND_CHANNEL_ENTRIES, WQN_SECOND_CHANNEL_ENTRIES);
        window.wqn_second_channel_dropped = true;
        changed = true;
    }
    if (list[0] === "z") {
        list.shift();
        changed = true;
    }
    return changed;
}

function wqnFinishLoading(spinner) {
    window.wqn_page_loaded = true;
    if (typeof spinner.removeAttribute === "function") spinner.removeAttribute("id");
    spinner.id = "";

    var type = wqnBoardType();
    window.wqn_board_type = type;
    var specs = wqnCommonSpecs().concat(wqnSpecsForBoardType(type));
    wqnApplyBoardRows(type);
    if (wqnShortenRefreshList(window.specs.dataset.refresh.local[0], type, offlineModeEnabled())) {
        startMediaConverterDataRefresh();
    }
    wqnRunSpecsOnce(specs);
    try {
        wqnFillCardInformation(type);
    } catch (e) {
        logRuntimeError("card information", e);
    }
    window.specs.elements = specs;
    return { "class": "fa fa-fw" };
}

var wqnLoadingSpec = {
    id: "preload_data",
    translate: function () {
        if (window.wqn_page_loaded || !wqnLoadingReady()) return {};
        return wqnFinishLoading(pageElement("preload_data"));
    }
};

window.specs = {
    dataset: {
        oneshot: { local: [[]], remote: [[]] },
        refresh: { local: [WQN_INITIAL_REFRESH.slice()], remote: [[]] }
    },
    elements: [wqnLoadingSpec]
};

function wqnMainViewStart() {
    window.on_board_enabled = function (enabled) {
        if (!enabled) return;
        if (!window.wqn_page_loaded) setElementClass("preload_data", "fa fa-refresh fa-spin");
        startMediaConverterDataRefresh();
    };
    if (!offlineModeEnabled()) window.on_board_enabled(window.board_enabled);
    loadCachedMediaConverteri2c();
    if (window.qtobj && typeof window.qtobj.screensKMX === "function") window.qtobj.screensKMX(false);
    if (typeof document !== "undefined" && document.body) document.body.style.visibility = "visible";
}

// Called at the end of the page body.
function wqnMainViewMain() {
    init_qtcomms(wqnMainViewStart);
}
