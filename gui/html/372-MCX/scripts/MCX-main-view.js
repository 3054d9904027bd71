/*
 * 372-MCX main view: the media converter's 63 status bytes ("i").
 *
 * Loaded after qtcomms.js, misc.js and MCX-enumerations.js. The decoders
 * are top-level functions that read the register store only.
 */

var MCX_REFRESH = ["i", "z"];
var MCX_TEXT_LENGTH = 16;
var MCX_LAST_STATUS_REGISTER = 61;

function mcxByte(register) { return getRegisterValue(idata, register, eightBit); }

// Vendor texts: the characters from `first` up to, not including, the
// first "*", at most sixteen.
function mcxVendorText(first) {
    var text = "";
    for (var i = 0; i < MCX_TEXT_LENGTH; i++) {
        var c = String.fromCharCode(mcxByte(first + i));
        if (c === "*") break;
        text += c;
    }
    return text;
}

// Two bytes that carry decimal digits in their hexadecimal form (0x03 and
// 0x30 are 3.3): the number they spell. A byte that is not made of decimal
// digits is an error.
function mcxDigitsValue(wholeRegister, fractionRegister) {
    var text = mcxByte(wholeRegister).toString(16) + "." + mcxByte(fractionRegister).toString(16);
    if (!/^[0-9]+\.[0-9]+$/.test(text)) {
        throw new Error("non-decimal digit in registers " + wholeRegister + " and " + fractionRegister + ": " + text);
    }
    return Number(text);
}

function mcxVoltage() { return mcxDigitsValue(9, 10); }
function mcxPumpCurrent() { return mcxDigitsValue(7, 8); }
function mcxGain() { return getRegisterValue(idata, 5, sixteenBit, "big"); }
function mcxTemperature() { return mcxByte(0); }

// Levels of the temperature and the rail, in getStatusClass order.
var MCX_TEMPERATURE_LEVELS = [100, -20, 90, -10];
var MCX_VOLTAGE_LEVELS = [3.31, 2.99, 3.30, 3.00];

// Optical power of a count in dBm: 10 log10(count / 500); a count of 0 (no
// light) is minus infinity.
function mcxPowerDbm(raw) {
    return raw === 0 ? -Infinity : 10 * Math.log10(raw / 500);
}

function mcxRxPowerRaw() { return getRegisterValue(idata, 1, sixteenBit, "big"); }
function mcxTxPowerRaw() { return getRegisterValue(idata, 3, sixteenBit, "big"); }
function mcxRxPowerDbm() { return mcxPowerDbm(mcxRxPowerRaw()); }
function mcxTxPowerDbm() { return mcxPowerDbm(mcxTxPowerRaw()); }

// The power of a count shown with two decimals; the text starts with "-"
// unless the power is above 0, and no light is minus infinity.
function mcxPowerText(raw) {
    var power = mcxPowerDbm(raw);
    if (power === -Infinity) return "-&infin;";
    var hundredths = Math.round(Math.abs(power) * 100);
    var text = Math.floor(hundredths / 100) + "." + zeropad(hundredths % 100, 2, "0");
    return (power > 0 ? "" : "-") + text;
}

function mcxRxPowerText() { return mcxPowerText(mcxRxPowerRaw()); }
function mcxTxPowerText() { return mcxPowerText(mcxTxPowerRaw()); }

function mcxElementSpecs() {
    var spec = function (id, translate) { return { id: id, translate: translate }; };
    return [
        spec("VendorName", function () { return { innerHTML: escapeHtml(mcxVendorText(13)) }; }),
        spec("VendorPN", function () { return { innerHTML: escapeHtml(mcxVendorText(29)) }; }),
        spec("VendorSN", function () { return { innerHTML: escapeHtml(mcxVendorText(45)) }; }),
        spec("AppFirmware", function () { return { innerHTML: "0x" + toHex2(mcxByte(61)) }; }),
        spec("Temperature_value", function () { return { innerHTML: String(mcxTemperature()) }; }),
        spec("Temperature_status", function () { return { "class": getStatusClass.apply(null, [mcxTemperature()].concat(MCX_TEMPERATURE_LEVELS)) }; }),
        spec("Voltage_value", function () { return { innerHTML: String(mcxVoltage()) }; }),
        spec("Voltage_status", function () { return { "class": getStatusClass.apply(null, [mcxVoltage()].concat(MCX_VOLTAGE_LEVELS)) }; }),
        spec("PumpCurrent_value", function () { return { innerHTML: String(mcxPumpCurrent()) }; }),
        spec("Gain_value", function () { return { innerHTML: String(mcxGain()) }; }),
        spec("RxPower_value", function () { return { innerHTML: mcxRxPowerText() }; }),
        spec("TxPower_value", function () { return { innerHTML: mcxTxPowerText() }; })
    ];
}

// The status bytes are in: page 0x55 holds the 372-MCX's bytes up to the
// firmware byte (a 372-WQN2's seven bytes are not enough).
function mcxStatusPresent() {
    var regs = i2cPage("local", 0, idata);
    return !!regs && typeof regs[MCX_LAST_STATUS_REGISTER] === "string";
}

var mcxLoadingSpec = {
    id: "preload_data",
    translate: function () {
        if (window.mcx_page_loaded || !mcxStatusPresent()) return {};
        window.mcx_page_loaded = true;
        var spinner = pageElement("preload_data");
        if (typeof spinner.removeAttribute === "function") spinner.removeAttribute("id");
        spinner.id = "";
        var specs = mcxElementSpecs();
        specs.forEach(function (s) {
            try {
                translateSpecsElement(s);
            } catch (e) {
                logRuntimeError("element spec " + s.id, e);
            }
        });
        window.specs.elements = specs;
        return { "class": "fa fa-fw" };
    }
};

window.specs = {
    dataset: {
        oneshot: { local: [[]], remote: [[]] },
        refresh: { local: [MCX_REFRESH.slice()], remote: [[]] }
    },
    elements: [mcxLoadingSpec]
};

function mcxMainViewStart() {
    window.on_board_enabled = function (enabled) {
        if (!enabled) return;
        if (!window.mcx_page_loaded) setElementClass("preload_data", "fa fa-refresh fa-spin");
        startMediaConverterDataRefresh();
    };
    if (!offlineModeEnabled()) window.on_board_enabled(window.board_enabled);
    loadCachedMediaConverteri2c();
    if (typeof document !== "undefined" && document.body) document.body.style.visibility = "visible";
}

// Called at the end of the page body.
function mcxMainViewMain() {
    init_qtcomms(mcxMainViewStart);
}
