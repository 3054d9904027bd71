/*
 * Shared helpers of the module pages: register decoding, number
 * formatting, status lamps, optical module power, command builders,
 * page disabling and the statistics reset.
 *
 * Plain script loaded after qtcomms.js; every helper is a top-level
 * function. Nothing here touches the document while the script loads.
 */

var STATISTICS_RESET_TIMEOUT_MS = 5000;
var STATISTICS_RESET_DELAY_MS = 1000;

/* ---- Register decoding ------------------------------------------------------------ */

function registerPageHex(page) {
    return Number(page).toString(16);
}

// Reads 8, 16 or 32 bits from module "local", memory space 0. The 32-bit
// result is unsigned.
function getRegisterValue(page, register, bits, endian) {
    var regs = (window.i2c && window.i2c.local && window.i2c.local[0]) ? window.i2c.local[0][page] : null;
    if (!regs) {
        throw new Error('window.i2c["local"][0][0x' + registerPageHex(page) + '] not defined' +
            " (module=local, memoryspace=0, page=0x" + registerPageHex(page) + ", register=" + register +
            ", bits=" + bits + ", endian=" + endian + ")\n" + new Error().stack);
    }
    var byteAt = function (r) {
        var text = regs[r];
        var value = (typeof text === "string") ? parseInt(text, 16) : NaN;
        if (isNaN(value)) {
            throw new Error('window.i2c["local"][0][0x' + registerPageHex(page) + '][' + r + '] not defined' +
                " (bits=" + bits + ", endian=" + endian + ")");
        }
        return value;
    };
    bits = Number(bits);
    if (bits === 8) return byteAt(register);
    if (bits === 16) {
        if (endian === "big") return (byteAt(register) << 8) | byteAt(register + 1);
        if (endian === "little") return (byteAt(register + 1) << 8) | byteAt(register);
        throw new Error("Invalid endianness selection");
    }
    if (bits === 32) {
        var b0 = byteAt(register), b1 = byteAt(register + 1), b2 = byteAt(register + 2), b3 = byteAt(register + 3);
        if (endian === "big") return (((b0 << 24) | (b1 << 16) | (b2 << 8) | b3) >>> 0);
        if (endian === "little") return (((b3 << 24) | (b2 << 16) | (b1 << 8) | b0) >>> 0);
        throw new Error("Invalid endianness selection");
    }
    throw new Error("Invalid bit count: " + bits + ", for page=0x" + registerPageHex(page) +
        ", register=" + register + ", endian=" + endian);
}

// The signed value of an 8, 16, 21 or 32-bit two's complement field.
function twosComplement(value, bits) {
    if (bits !== 8 && bits !== 16 && bits !== 21 && bits !== 32) throw new Error("Invalid bit count: " + bits);
    var span = Math.pow(2, bits);
    var v = ((Number(value) % span) + span) % span;
    if (v >= span / 2) return -((span - 1 - v) + 1);
    return v;
}

// Four registers as an IEEE 754 single-precision number ("big" by default).
function getSingle(page, register, endian) {
    var raw = getRegisterValue(page, register, 32, endian || "big");
    var view = new DataView(new ArrayBuffer(4));
    view.setUint32(0, raw);
    return view.getFloat32(0);
}

// 32-bit little-endian read, low 21 bits, signed.
function getSigned21Bit(page, register) {
    return twosComplement(getRegisterValue(page, register, 32, "little") & 0x1FFFFF, 21);
}

function BitSet(page, register, mask) {
    return (getRegisterValue(page, register, 8) & mask) !== 0;
}

function BitisSet(byte, mask) { return (byte & mask) !== 0; }
function SetBit(byte, mask) { return byte | mask; }
function ClearBit(byte, mask) { return byte & ~mask; }

/* ---- Numbers and text ------------------------------------------------------------------ */

// x × 10^n without binary rounding noise (works on the decimal text).
function shiftDecimal(x, n) {
    var parts = String(x).split("e");
    return Number(parts[0] + "e" + (Number(parts[1] || 0) + n));
}

// value rounded to n decimals (halves away from zero).
function limitDecimalPlaces(value, n) {
    value = Number(value);
    if (!isFinite(value)) return value;
    n = Math.max(0, Math.floor(Number(n) || 0));
    var sign = value < 0 ? -1 : 1;
    var rounded = sign * shiftDecimal(Math.round(shiftDecimal(Math.abs(value), n)), -n);
    return rounded === 0 ? 0 : rounded;
}

function scaleAnalogValue(counts, factor, n) {
    return limitDecimalPlaces(Number(counts) * Number(factor), n);
}

// Pads a decimal number's text with trailing zeros: below 10 to two
// decimals, from 10 on to one; more decimals are kept; other text is
// returned as it is.
function SignificantDigits(text) {
    var s = String(text);
    var m = /^(\s*)([+\-\u2212]?)(\d*)(?:\.(\d*))?(\s*)$/.exec(s);
    if (!m || (m[3] === "" && !m[4])) return s;
    var sign = m[2], whole = m[3], decimals = m[4] || "";
    var magnitude = Math.abs(parseFloat((whole || "0") + "." + (decimals || "0")));
    var wanted = magnitude < 10 ? 2 : 1;
    if (decimals.length >= wanted) return s;
    while (decimals.length < wanted) decimals += "0";
    return m[1] + sign + whole + "." + decimals + m[5];
}

function zeropad(text, len, chr) {
    var s = String(text);
    var pad = (chr === undefined || chr === null || String(chr) === "") ? "0" : String(chr);
    while (s.length < len) s = pad + s;
    return s;
}

// Text for use inside markup: & < > " ' as entities.
function escapeHtml(text) {
    return String(text).replace(/[&<>"']/g, function (c) {
        return { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" }[c];
    });
}

// Lamp class of a value against its alarm and warning levels. A value that
// is not a number lights nothing.
function getStatusClass(v, highAlarm, lowAlarm, highWarning, lowWarning) {
    var value = (typeof v === "number") ? v : (typeof v === "string" && v.trim() !== "" ? Number(v) : NaN);
    if (isNaN(value)) return "status off";
    if (value >= highAlarm) return "status error";
    if (value >= highWarning) return "status partial";
    if (value <= lowAlarm) return "status error";
    if (value <= lowWarning) return "status partial";
    return "status good";
}

function validASCII(b) {
    return b > 0x2C && b < 0x7B;
}

/* ---- Optical module power -------------------------------------------------------------------- */

function internallyCalibrated(a0) {
    return BitSet(a0, 92, 0x20);
}

// Receive power in dBm (minus infinity for no light).
function getRxPower(a0, a2) {
    return rxPowerFromRaw(a0, a2, getRegisterValue(a2, 104, 16, "big"));
}

// Receive power in dBm of a raw count (the measured value or a threshold).
function rxPowerFromRaw(a0, a2, raw) {
    var mW;
    if (internallyCalibrated(a0)) {
        mW = limitDecimalPlaces(raw * 0.0001, 9);
    } else {
        var r4 = getSingle(a2, 56, "big"), r3 = getSingle(a2, 60, "big"), r2 = getSingle(a2, 64, "big");
        var r1 = getSingle(a2, 68, "big"), r0 = getSingle(a2, 72, "big");
        mW = (r4 * Math.pow(raw, 4) + r3 * Math.pow(raw, 3) + r2 * Math.pow(raw, 2) + r1 * raw + r0) * 0.0001;
    }
    return limitDecimalPlaces(10 * Math.log10(mW), 9);
}

// Transmit power in dBm, one decimal (minus infinity for no light).
function getTxPower(a0, a2) {
    var raw = getRegisterValue(a2, 102, 16, "big");
    var slope = 1, offset = 0;
    if (!internallyCalibrated(a0)) {
        slope = getRegisterValue(a2, 80, 8) + getRegisterValue(a2, 81, 8) / 256;
        offset = twosComplement(getRegisterValue(a2, 82, 16, "big"), 16);
    }
    var mW = limitDecimalPlaces(((slope * raw) + offset) * 0.0001, 9);
    return limitDecimalPlaces(10 * Math.log10(mW), 1);
}

// An SFF-8472 identification text: A0 registers first to first + count − 1
// as characters, without the blanks that pad it (vendor name 20-35, vendor
// part number 40-55).
function sffIdentificationText(a0, first, count) {
    var text = "";
    for (var r = first; r < first + count; r++) text += String.fromCharCode(getRegisterValue(a0, r, 8));
    return text.replace(/[\s\u0000]+$/, "");
}

function sffVendorName(a0) { return sffIdentificationText(a0, 20, 16); }
function sffVendorPartNumber(a0) { return sffIdentificationText(a0, 40, 16); }

/* ---- Command builders -------------------------------------------------------------------------- */

function commandByte(value, what) {
    var n = Number(value);
    if (!isFinite(n) || Math.floor(n) !== n || n < 0 || n > 0xFF) {
        throw new RangeError("Invalid " + what + " for a command: " + value);
    }
    return toHex2(n);
}

function commandWord(value) {
    var n = Number(value);
    if (!isFinite(n) || Math.floor(n) !== n || n < 0 || n > 0xFFFF) {
        throw new RangeError("Invalid 16-bit value for a command: " + value);
    }
    return { lo: toHex2(n & 0xFF), hi: toHex2(n >> 8) };
}

function blockWriteCommand(page, start, byteTexts) {
    return "x " + commandByte(page, "page") + " " + toHex2(byteTexts.length) + " " + commandByte(start, "register") +
        " " + byteTexts.join(",") + ".\r\n";
}

function pushCommand(list, cmd, page, register, value) {
    var entry = { cmd: cmd, data: { i2caddr: page, reg: register, val: value } };
    if (list) list.push(entry);
    return entry;
}

// Single write w PP 01 VV RR, or `command` when given.
function load_singlecmd(list, page, register, value, command) {
    var cmd = command;
    if (cmd === undefined || cmd === null || cmd === "") {
        cmd = "w " + commandByte(page, "page") + " 01 " + commandByte(value, "value") + " " +
            commandByte(register, "register") + "\r\n";
    }
    return pushCommand(list, cmd, page, register, value);
}

// x PP 02 RR LO,HI. — the 16-bit value low byte first.
function load_doublecmd(list, page, start, value16) {
    var w = commandWord(value16);
    return pushCommand(list, blockWriteCommand(page, start, [w.lo, w.hi]), page, start, Number(value16));
}

// x PP 03 RR B1,LO,HI.
function load_triplecmd_Serial(list, page, start, b1, value16) {
    var w = commandWord(value16);
    var bytes = [commandByte(b1, "byte"), w.lo, w.hi];
    return pushCommand(list, blockWriteCommand(page, start, bytes), page, start, bytes.join(","));
}

// x PP 03 RR B1,B2,B3.
function load_triplecmd_standard(list, page, start, b1, b2, b3) {
    var bytes = [commandByte(b1, "byte"), commandByte(b2, "byte"), commandByte(b3, "byte")];
    return pushCommand(list, blockWriteCommand(page, start, bytes), page, start, bytes.join(","));
}

// x PP 04 RR B1,LO,HI,B4.
function load_quadracmd(list, page, start, b1, value16, b4) {
    var w = commandWord(value16);
    var bytes = [commandByte(b1, "byte"), w.lo, w.hi, commandByte(b4, "byte")];
    return pushCommand(list, blockWriteCommand(page, start, bytes), page, start, bytes.join(","));
}

/* ---- Page state ------------------------------------------------------------------------------------ */

function onWQNScreen() {
    return currentPageAddress().indexOf("qrc:/html/372-WQN2/") === 0;
}

function setElementClass(id, className) {
    var element = pageElement(id);
    if (element) element.className = className;
}

function headerFrameDocument() {
    var frame = pageElement("headerKMX") || pageElement("headerWQN2");
    if (!frame) return null;
    try {
        return frame.contentDocument || (frame.contentWindow && frame.contentWindow.document) || null;
    } catch (e) {
        return null;
    }
}

function elementsByTag(tag) {
    if (typeof document === "undefined" || !document || typeof document.getElementsByTagName !== "function") return [];
    return Array.prototype.slice.call(document.getElementsByTagName(tag));
}

// Disables (or enables again) the page's controls while an operation runs.
function setPageDisabled(disabled) {
    disabled = !!disabled;
    if (!offlineModeEnabled()) {
        setElementClass("preload_data", disabled ? "fa fa-refresh fa-spin" : "initial");
        var back = pageElement("backButton");
        if (back) {
            back.className = disabled ? "btn_unavailable vertical-center" : "btn primary vertical-center";
            back.onclick = disabled ? null : function () { window.location = STACK_VIEW_ADDRESS; };
        }
        var header = headerFrameDocument();
        if (header) {
            var links = Array.prototype.slice.call(header.getElementsByTagName("a"));
            // The last two links (hardware connection, exit offline mode) stay usable.
            links.slice(0, Math.max(0, links.length - 2)).forEach(function (link) {
                link.style.opacity = disabled ? "0.4" : "";
                link.style.pointerEvents = disabled ? "none" : "";
                if (disabled) link.setAttribute("aria-disabled", "true"); else link.removeAttribute("aria-disabled");
            });
        }
        ["settings_button", "reset_local_statistics", "reset_remote_statistics"].forEach(function (id) {
            setElementClass(id, disabled ? "btn_unavailable vertical-center" : "btn primary vertical-center");
        });
    }
    elementsByTag("input").concat(elementsByTag("button")).forEach(function (element) {
        if (disabled) element.disabled = true;
        else if (!(element.dataset && element.dataset.shouldbedisabled !== undefined)) element.disabled = false;
    });
    elementsByTag("select").concat(elementsByTag("textarea")).forEach(function (element) {
        element.disabled = disabled;
    });
    callPageHook("on_page_disabled", disabled);
}

/* ---- Statistics reset ---------------------------------------------------------------------------------- */

// The register whose bit 0 resets the statistics: { page, register }, or
// null for an unknown type or card.
function getStatisticsResetTarget(type, card) {
    var kind = String(type).toLowerCase();
    if (kind === "local") return { page: 0x43, register: 0x07 };
    if (kind === "remote") return { page: 0x43, register: 0x87 };
    if (kind === "localexpansion" || kind === "remoteexpansion") {
        var n = Number(card);
        if (!(n >= 1 && n <= 4 && Math.floor(n) === n)) return null;
        return { page: 0x4B + 2 * (n - 1), register: kind === "localexpansion" ? 0x07 : 0x87 };
    }
    return null;
}

// The three single writes that pulse bit 0 of the target register.
function getStatisticsResetCommands(target) {
    return [0x00, 0x01, 0x00].map(function (value) {
        return "w " + toHex2(target.page) + " 01 " + toHex2(value) + " " + toHex2(target.register) + "\r\n";
    });
}

function resetStatistics(type, card) {
    var target = getStatisticsResetTarget(type, card);
    if (!target) {
        qdebugLog("resetStatistics: unknown target " + type + " " + card);
        return;
    }
    if (!window.qtobj) return;
    window.qtobj.confirm_dialog("RESET STATISTICS", "Are you sure?", function (answer) {
        if (answer !== "true") return;
        runStatisticsReset(target);
    });
}

// Sends the reset writes one after the other, each after the reply to the
// previous one and a 1 s pause. Only the reply to the outstanding write
// (its page and register) counts; a late refresh reply does not.
function runStatisticsReset(target) {
    var commands = getStatisticsResetCommands(target);
    var next = 0;
    var timer = null;
    var finished = false;

    setPageDisabled(true);
    stopDataRefresh();

    function finish() {
        if (finished) return;
        finished = true;
        if (timer !== null) { clearTimeout(timer); timer = null; }
        setPageDisabled(false);
        window.data_received_cb = data_received_common;
        startDataRefresh();
    }

    function onTimeout() {
        timer = null;
        set_comms_message("COMMAND TIMED OUT");
        alertDialog("ERROR", "Reset statistics operation failed: TIMED OUT");
        finish();
    }

    function sendNext() {
        if (next >= commands.length) {
            finish();
            return;
        }
        Delay(STATISTICS_RESET_DELAY_MS);
        window.qtobj.execcmd(commands[next++]);
        timer = setTimeout(onTimeout, STATISTICS_RESET_TIMEOUT_MS);
    }

    window.data_received_cb = function (page, register) {
        if (finished || timer === null) return;
        if (page !== target.page || register !== target.register) return;
        clearTimeout(timer);
        timer = null;
        sendNext();
    };
    sendNext();
}

/* ---- Selection lists ---------------------------------------------------------------------------------- */

function clearSelectOptions(list) {
    if (!list) return;
    while (list.options && list.options.length > 0) list.remove(0);
}

function addSelectOption(list, text) {
    if (!list) return null;
    var option = document.createElement("option");
    option.text = String(text);
    option.value = String(text);
    list.add(option);
    return option;
}

/* ---- Settings pages: change tracking ---------------------------------------------------------------- */

// Marker class of a control whose value differs from the one the page
// filled in, and the mark it shows (on its label, its switch or itself).
var option_changed_class = "option-altered";
var highlight_change = "0 0 5px 2px #FF1010";
// Marker class of a number field whose text the page cannot write.
var option_invalid_class = "option-invalid";

// Control id → the value the control showed when the page filled it:
// true/false for radio buttons and check boxes, the text for text inputs.
var savedSettings = {};

var SETTINGS_READ_TIMEOUT_MS = 5000;
var SETTINGS_WRITE_TIMEOUT_MS = 5000;
var SETTINGS_RELOAD_DELAY_MS = 2000;
var SETTINGS_SAVE_FAILED_TEXT = "Unable to save settings, please try again!";

function settingsElement(x) {
    if (typeof x === "string") return pageElement(x);
    return x || null;
}

function classNames(el) {
    return String((el && el.className) || "").split(/\s+/).filter(function (c) { return c !== ""; });
}

function hasClassName(el, name) {
    return classNames(el).indexOf(name) >= 0;
}

function addClassName(el, name) {
    if (!el || hasClassName(el, name)) return;
    el.className = classNames(el).concat([name]).join(" ");
}

function removeClassName(el, name) {
    if (!el || !hasClassName(el, name)) return;
    el.className = classNames(el).filter(function (c) { return c !== name; }).join(" ");
}

function isToggleInput(el) {
    return !!el && (el.type === "radio" || el.type === "checkbox");
}

// The label whose "for" names the element.
function findLabelofInput(el) {
    el = settingsElement(el);
    if (!el || !el.id) return null;
    var labels = elementsByTag("label");
    for (var i = 0; i < labels.length; i++) {
        var target = labels[i].htmlFor !== undefined && labels[i].htmlFor !== "" ? labels[i].htmlFor
            : (typeof labels[i].getAttribute === "function" ? labels[i].getAttribute("for") : null);
        if (target === el.id) return labels[i];
    }
    return null;
}

// The switch drawn beside a check box: the element of class "slider" in
// the same parent.
function findLabelofSlider(el) {
    el = settingsElement(el);
    var parent = el ? el.parentNode : null;
    if (!parent) return null;
    var children = parent.children || parent.childNodes || [];
    for (var i = 0; i < children.length; i++) {
        if (children[i] !== el && hasClassName(children[i], "slider")) return children[i];
    }
    return null;
}

// Where a control shows its mark: the label of a radio button, the switch
// of a check box, a text input itself.
function settingMarkTarget(el) {
    if (!el) return null;
    if (el.type === "radio") return findLabelofInput(el);
    if (el.type === "checkbox") return findLabelofSlider(el);
    return el;
}

function setSettingAltered(el, altered) {
    el = settingsElement(el);
    if (!el) return;
    if (altered) addClassName(el, option_changed_class); else removeClassName(el, option_changed_class);
    var target = settingMarkTarget(el);
    if (target && target.style) target.style.boxShadow = altered ? highlight_change : "";
}

function isSettingAltered(el) {
    el = settingsElement(el);
    return !!el && hasClassName(el, option_changed_class);
}

// The control's value in the form savedSettings keeps.
function currentSettingValue(el) {
    return isToggleInput(el) ? !!el.checked : String(el.value === undefined || el.value === null ? "" : el.value);
}

function saveSettingValue(el) {
    el = settingsElement(el);
    if (!el || !el.id) return;
    savedSettings[el.id] = currentSettingValue(el);
    setSettingAltered(el, false);
}

// The control differs from its saved value (a control never filled counts
// as unchanged).
function settingDiffers(el) {
    if (!el || !Object.prototype.hasOwnProperty.call(savedSettings, el.id)) return false;
    return currentSettingValue(el) !== savedSettings[el.id];
}

// Change tracking of one control and, for a radio group, its partners.
function elementUpdated(el, other, el2, el3) {
    el = settingsElement(el);
    other = settingsElement(other);
    el2 = settingsElement(el2);
    el3 = settingsElement(el3);
    if (!el) return;
    if (settingDiffers(el)) {
        setSettingAltered(el, true);
    } else {
        setSettingAltered(el, false);
        [other, el2, el3].forEach(function (partner) {
            if (partner && isSettingAltered(partner)) setSettingAltered(partner, false);
        });
    }
    if (el2) {
        setSettingAltered(other, false);
        setSettingAltered(el2, false);
    }
    if (el3) setSettingAltered(el3, false);
    updateSaveButton();
}

// Checks the selected radio button and unchecks its partners, saving true
// for the one and false for the others.
function setValues(selectedId) {
    var selected = settingsElement(selectedId);
    for (var i = 1; i < arguments.length; i++) {
        var other = settingsElement(arguments[i]);
        if (!other) continue;
        other.checked = false;
        saveSettingValue(other);
    }
    if (selected) {
        selected.checked = true;
        saveSettingValue(selected);
    }
}

// Fills a check box or text input and saves what it shows.
function setSettingChecked(id, checked) {
    var el = settingsElement(id);
    if (!el) return;
    el.checked = !!checked;
    saveSettingValue(el);
}

function setSettingText(id, text) {
    var el = settingsElement(id);
    if (!el) return;
    el.value = String(text);
    saveSettingValue(el);
    setSettingInvalid(el, false);
}

// A control that must stay unavailable carries `shouldbedisabled`, which
// page enabling respects.
function setSettingAvailable(id, available) {
    var el = settingsElement(id);
    if (!el) return;
    if (!el.dataset) el.dataset = {};
    if (available) {
        delete el.dataset.shouldbedisabled;
        el.disabled = false;
    } else {
        el.dataset.shouldbedisabled = "true";
        el.disabled = true;
    }
}

// Puts a control back to its saved state and clears its mark.
function restoreSavedSetting(id) {
    var el = settingsElement(id);
    if (!el || !Object.prototype.hasOwnProperty.call(savedSettings, el.id)) return;
    if (isToggleInput(el)) el.checked = savedSettings[el.id]; else el.value = savedSettings[el.id];
    setSettingAltered(el, false);
    setSettingInvalid(el, false);
}

function anySettingAltered() {
    return Object.keys(savedSettings).some(function (id) { return isSettingAltered(pageElement(id)); });
}

/* ---- Settings pages: number fields ------------------------------------------------------------------ */

// A time-out or threshold text: empty, or a non-negative decimal number.
function isSettingNumberText(text) {
    return /^\s*(\d+(\.\d*)?|\.\d+)?\s*$/.test(String(text === undefined || text === null ? "" : text));
}

// The number of a valid text, null for an empty one; throws for text that
// is not a non-negative number (the page refuses such text at the field).
function parseSettingNumber(text) {
    var s = String(text === undefined || text === null ? "" : text).trim();
    if (!isSettingNumberText(s)) throw new RangeError("Not a non-negative number: " + text);
    return s === "" ? null : Number(s);
}

function setSettingInvalid(el, invalid) {
    el = settingsElement(el);
    if (!el) return;
    if (invalid) {
        addClassName(el, option_invalid_class);
        el.title = "Enter a number of 0 or more";
    } else if (hasClassName(el, option_invalid_class)) {
        removeClassName(el, option_invalid_class);
        el.title = "";
    }
}

// Marks a number field that holds no number; returns whether it is valid.
function validateSettingNumber(el) {
    el = settingsElement(el);
    if (!el) return true;
    var valid = isSettingNumberText(el.value);
    setSettingInvalid(el, !valid);
    return valid;
}

function anySettingInvalid() {
    return Object.keys(savedSettings).some(function (id) {
        var el = pageElement(id);
        return !!el && !el.disabled && hasClassName(el, option_invalid_class);
    });
}

/* ---- Settings pages: save button and confirmation ----------------------------------------------------- */

function setSaveButtonEnabled(enable) {
    var button = pageElement("save_button");
    if (!button) return;
    if (enable) {
        button.className = "btn primary vertical-center";
        button.onclick = function () {
            setSaveButtonEnabled(false);
            if (typeof window.saveSettings === "function") window.saveSettings();
        };
    } else {
        button.className = "btn_unavailable vertical-center";
        button.onclick = null;
    }
}

// The save button is usable exactly when some control is altered and no
// number field holds text that cannot be written.
function updateSaveButton() {
    setSaveButtonEnabled(anySettingAltered() && !anySettingInvalid());
}

// Asks "SAVE SETTINGS" / "Are you sure?"; only the answer "true" goes on.
function saveSettingsPrompt(continuation) {
    if (!bridgeAvailable()) {
        alertDialog("ERROR", "Settings cannot be saved");
        updateSaveButton();
        return;
    }
    window.qtobj.confirm_dialog("SAVE SETTINGS", "Are you sure?", function (answer) {
        if (answer !== "true") {
            setSaveButtonEnabled(true);
            return;
        }
        continuation();
    });
}

// The commands' counterpart on a settings page header: greyed and inert.
function disableReturnOption() {
    var button = pageElement("return_option");
    if (!button) return;
    button.className = "btn_unavailable vertical-center";
    button.onclick = null;
}

// Project-supplied fields ("{cpp}" with data attribute `setting`): filled
// from the project and written back when altered.
function projectSettingFields() {
    return elementsByTag("input").concat(elementsByTag("span"), elementsByTag("div")).filter(function (el) {
        var name = el.name !== undefined ? el.name : (typeof el.getAttribute === "function" ? el.getAttribute("name") : null);
        return name === "{cpp}" && el.dataset && el.dataset.setting;
    });
}

function requestProjectSettings() {
    if (!bridgeAvailable() || typeof window.qtobj.request_setting !== "function") return;
    projectSettingFields().forEach(function (el) {
        window.qtobj.request_setting(el.dataset.setting, function (value) {
            if (el.tagName === "INPUT") el.value = value; else el.textContent = value;
            if (el.id) saveSettingValue(el);
        });
    });
}

function writeAlteredProjectSettings() {
    if (!bridgeAvailable() || typeof window.qtobj.update_setting !== "function") return;
    projectSettingFields().forEach(function (el) {
        if (!isSettingAltered(el)) return;
        window.qtobj.update_setting(el.dataset.setting, el.tagName === "INPUT" ? el.value : el.textContent);
        saveSettingValue(el);
    });
}

/* ---- Settings pages: reading and writing ------------------------------------------------------------- */

// The state of every tracked control for the command builders:
// { values: id → checked or text, altered: id → true }.
function collectSettingsState() {
    var state = { values: {}, altered: {} };
    Object.keys(savedSettings).forEach(function (id) {
        var el = pageElement(id);
        if (!el) return;
        state.values[id] = currentSettingValue(el);
        if (isSettingAltered(el)) state.altered[id] = true;
    });
    return state;
}

var activeSettingsSequence = null;

function cancelSettingsSequence() {
    if (activeSettingsSequence) activeSettingsSequence.cancel();
    activeSettingsSequence = null;
}

// Reads whole pages one at a time, each after the reply to the one before
// (and `pauseMs` of blocking pause); a page without reply in 5 s shows
// "COMMAND TIMED OUT" and the read starts again from the first page.
function readSettingsPages(pages, pauseMs, onComplete) {
    cancelSettingsSequence();
    var index = 0;
    var timer = null;
    var done = false;
    var sequence = {
        cancel: function () {
            done = true;
            if (timer !== null) { clearTimeout(timer); timer = null; }
        }
    };
    activeSettingsSequence = sequence;

    function send() {
        window.qtobj.execcmd(readPageCommand(pages[index]));
        timer = setTimeout(onTimeout, SETTINGS_READ_TIMEOUT_MS);
    }
    function onTimeout() {
        timer = null;
        if (done) return;
        set_comms_message("COMMAND TIMED OUT");
        if (typeof window.qtobj.flush === "function") window.qtobj.flush();
        index = 0;
        send();
    }
    window.data_received_cb = function (page) {
        if (done || timer === null || page !== pages[index]) return;
        clearTimeout(timer);
        timer = null;
        if (pauseMs > 0) Delay(pauseMs);
        index++;
        if (index < pages.length) {
            send();
            return;
        }
        done = true;
        if (activeSettingsSequence === sequence) activeSettingsSequence = null;
        window.data_received_cb = data_received_common;
        onComplete();
    };
    if (pages.length === 0) {
        window.data_received_cb = data_received_common;
        onComplete();
        return;
    }
    send();
}

// The single writes of a command list that lock again what the list
// unlocked: a write of 00 to a register that an earlier single write of the
// same list set to another value (the unlock code). Entries are command texts
// or command objects ({ cmd }); the answer holds the command texts.
function relockCommands(cmds) {
    var unlocked = {};
    var relocks = [];
    (cmds || []).forEach(function (entry) {
        var text = String(typeof entry === "string" ? entry : (entry && entry.cmd) || "");
        var m = /^w ([0-9A-Fa-f]{1,2}) 01 ([0-9A-Fa-f]{1,2}) ([0-9A-Fa-f]{1,2})\r?\n?$/.exec(text);
        if (!m) return;
        var key = parseInt(m[1], 16) + ":" + parseInt(m[3], 16);
        var value = parseInt(m[2], 16);
        if (value === 0 && unlocked[key]) relocks.push(text);
        unlocked[key] = value !== 0;
    });
    return relocks;
}

// Tells the application that a command list starts writing to the module,
// with the writes that lock the boards again should it be cut short (the
// window closing, the page going away), and that it has ended.
function beginCommandList(cmds) {
    var obj = window.qtobj;
    if (obj && typeof obj.begin_command_list === "function") obj.begin_command_list(JSON.stringify(relockCommands(cmds)));
}

function endCommandList() {
    var obj = window.qtobj;
    if (obj && typeof obj.end_command_list === "function") obj.end_command_list();
}

// Sends the command list one command at a time: after the reply to a
// command (its page and register) the sent value goes into the store and,
// after `pauseMs` of blocking pause, the next command goes out. After the
// last reply the page reloads in 2 s. A command without reply in 5 s makes
// the page usable again with an alert; a reply that still arrives carries
// on with the rest.
function sendSettingsCommands(cmds, pauseMs) {
    cancelSettingsSequence();
    var next = 0;
    var outstanding = null;
    var timer = null;
    var done = false;
    var sequence = {
        cancel: function () {
            done = true;
            if (timer !== null) { clearTimeout(timer); timer = null; }
        }
    };
    activeSettingsSequence = sequence;
    setPageDisabled(true);
    beginCommandList(cmds);

    function finish() {
        done = true;
        if (activeSettingsSequence === sequence) activeSettingsSequence = null;
        endCommandList();
        window.data_received_cb = data_received_common;
        setTimeout(function () {
            if (window.location && typeof window.location.reload === "function") window.location.reload();
        }, SETTINGS_RELOAD_DELAY_MS);
    }
    function sendNext() {
        if (next >= cmds.length) {
            finish();
            return;
        }
        outstanding = cmds[next++];
        window.qtobj.execcmd(outstanding.cmd);
        timer = setTimeout(onTimeout, SETTINGS_WRITE_TIMEOUT_MS);
    }
    function onTimeout() {
        timer = null;
        if (done) return;
        setPageDisabled(false);
        set_comms_message("COMMAND TIMED OUT");
        alertDialog("ERROR", SETTINGS_SAVE_FAILED_TEXT);
    }
    window.data_received_cb = function (page, register) {
        if (done || outstanding === null) return;
        if (page !== outstanding.data.i2caddr || register !== outstanding.data.reg) return;
        var late = timer === null;
        if (timer !== null) { clearTimeout(timer); timer = null; }
        if (late) setPageDisabled(true);
        update_i2c("local", 0, outstanding.data.i2caddr, outstanding.data.reg, outstanding.data.val);
        outstanding = null;
        if (pauseMs > 0 && next < cmds.length) Delay(pauseMs);
        sendNext();
    };
    sendNext();
}

/* ---- Settings pages: page start --------------------------------------------------------------------------- */

// The stack position of a card page from its address: { module, slot, card }
// (card 1 to 4; a missing or bad value reads as 1).
function cardPagePosition(url) {
    var card = parseInt(getQueryStringParam("card", url), 10);
    var slot = parseInt(getQueryStringParam("slot", url), 10);
    return {
        module: getQueryStringParam("module", url) || "local",
        slot: slot === 1 || slot === 2 ? slot : null,
        card: card >= 1 && card <= 4 ? card : 1
    };
}

function cardPageQuery(position) {
    return "?module=" + encodeURIComponent(position.module) + "&slot=" + position.slot + "&card=" + position.card;
}

// The start of a settings page: no refresh; the read starts while the board
// is connected; in offline mode the controls show the store and stay disabled.
function startSettingsPage(populate, populateCached, returnAddress) {
    init_qtcomms(function () {
        var back = pageElement("return_option");
        if (back) back.onclick = function () { window.location = returnAddress; };
        requestProjectSettings();
        stopDataRefresh();
        setSaveButtonEnabled(false);
        window.on_board_enabled = function (enabled) {
            if (enabled) populate();
        };
        if (offlineModeEnabled()) populateCached();
        else window.on_board_enabled(window.board_enabled);
        if (typeof document !== "undefined" && document.body) document.body.style.visibility = "visible";
    });
}

// Confirms, saves the project, builds the command list and sends it.
function saveCardSettings(buildCommands, pauseMs) {
    saveSettingsPrompt(function () {
        writeAlteredProjectSettings();
        window.qtobj.save_project("false");
        var cmds;
        try {
            cmds = buildCommands();
        } catch (e) {
            logRuntimeError("building the settings commands", e);
            alertDialog("ERROR", SETTINGS_SAVE_FAILED_TEXT);
            updateSaveButton();
            return;
        }
        disableReturnOption();
        sendSettingsCommands(cmds, pauseMs);
    });
}

// The card name ("cardName") and position ("slot_card") of a card page's header.
function setCardPageHeader(name, slotText) {
    var nameEl = pageElement("cardName");
    if (nameEl) nameEl.textContent = name;
    var slotEl = pageElement("slot_card");
    if (slotEl) slotEl.textContent = slotText;
}

/* ---- Settings pages: shared fill helpers ------------------------------------------------------------------ */

// True when one of the controls `ids` is altered in a collected state.
function anyAltered(state, ids) {
    return ids.some(function (id) { return !!state.altered[id]; });
}

// Selects one radio button of a group (all ids, the selected among them).
function setRadioGroup(selected, ids) {
    setValues.apply(null, [selected].concat(ids.filter(function (id) { return id !== selected; })));
}

// Availability of a serial channel's controls for protocol "TTL", "232",
// "422" or "485": the delays only for RS-485, the time-out text only for a
// programmable RS-485 delay, termination only for RS-422 and RS-485.
function setSerialControlsAvailable(prefix, protocol, programmable) {
    var rs485 = protocol === "485";
    ["2us", "1ms", "Prog"].forEach(function (s) { setSettingAvailable(prefix + "_" + s, rs485); });
    setSettingAvailable(prefix + "_ProgramValue", rs485 && programmable);
    setSettingAvailable(prefix + "_120Term", protocol === "422" || protocol === "485");
}

/* ---- Settings pages: shared parts of the card settings pages ---------------------------------------------- */

var cardSettingsPosition = null;

// The stack position of a card settings page, with the card's `slot`; read
// once from the page's address.
function cardSettingsPagePosition(slot) {
    if (!cardSettingsPosition) {
        cardSettingsPosition = cardPagePosition();
        cardSettingsPosition.slot = slot;
    }
    return cardSettingsPosition;
}

// Reads `pages` (each after `pauseMs`) with the page disabled, then fills the
// controls with `fill` (a failure is logged as `what`) and enables the page.
function readAndFillSettings(pages, pauseMs, fill, what) {
    setPageDisabled(true);
    readSettingsPages(pages, pauseMs, function () {
        try {
            fill();
        } catch (e) {
            logRuntimeError(what || "filling the settings", e);
        }
        setPageDisabled(false);
        setSaveButtonEnabled(false);
    });
}

// Fills the controls from the store (offline mode); the page stays disabled.
function fillCachedSettings(fill, what) {
    try {
        fill();
    } catch (e) {
        logRuntimeError(what || "filling the cached settings", e);
    }
    setPageDisabled(true);
}

// Fills both sides of a card's settings: fillSide(side, card) per side; the
// filled values become the saved ones.
function fillCardSettingsSides(card, fillSide) {
    savedSettings = {};
    ["local", "remote"].forEach(function (side) { fillSide(side, card); });
    setSaveButtonEnabled(false);
}

// A page's command list `cmds`, appended to `list` when one is given.
function appendSettingsCommands(list, cmds) {
    if (list) Array.prototype.push.apply(list, cmds);
    return list || cmds;
}

// The start of a card settings page: its header ("<name>", slotPrefix +
// card), the read by `populate`, offline `populateCached`, and Back to the
// card's status page at `statusAddress`.
function startCardSettingsPage(position, name, slotPrefix, statusAddress, populate, populateCached) {
    setCardPageHeader(name, slotPrefix + position.card);
    startSettingsPage(populate, populateCached, statusAddress + cardPageQuery(position));
}

// A serial channel's protocol radio (`prefix` is the channel's control prefix):
// the channel's other controls follow the protocol.
function serialProtocolUpdated(el, o1, o2, o3, prefix) {
    el = settingsElement(el);
    var prog = settingsElement(prefix + "_Prog");
    setSerialControlsAvailable(prefix, el ? String(el.value) : "", !!(prog && prog.checked));
    elementUpdated(el, o1, o2, o3);
}

// A serial channel's delay radio: the time-out text only for "prog".
function serialTimeoutUpdated(el, e2, e3, prefix) {
    el = settingsElement(el);
    setSettingAvailable(prefix + "_ProgramValue", !!el && String(el.value) === "prog");
    elementUpdated(el, e2, e3);
}

// A serial channel's time-out text.
function serialCustomTimeoutUpdated(el) {
    validateSettingNumber(el);
    elementUpdated(el);
}
