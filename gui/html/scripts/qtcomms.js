/*
 * Page runtime shared by every module page.
 *
 * Connects to the application's web-channel object `qtobj`, keeps the
 * register store (`window.i2c`) in session storage, parses the module
 * replies, plans the refresh, runs the one-shot reads, follows board and
 * port status, offline mode and the debug-comms line.
 *
 * Plain script: everything the pages and the tests need is a top-level
 * function or var, so it becomes a property of the window. Nothing here
 * touches the document while the script loads.
 */

/* ---- Constants ------------------------------------------------------------ */

var MEMORY_SPACES = 3;
var I2C_PAGES = 128;
var I2C_REGISTERS = 256;
var I2C_MODULES = ["local", "remote"];

var BOARD_STATUS = { None: 0, Connecting: 1, Connected: 2, Lost: 3, Unavailable: 4 };
var PORT_STATUS = { Unknown: 0, Open: 1, Closed: 2, Invalid: 3, Updating: 4 };
var PORT_STATUS_NAMES = ["unknown", "open", "closed", "invalid", "updating"];
var NO_PORT = "<None>";

var STACK_VIEW_ADDRESS = "qrc:/html/372-KMX/stack-view.html";
var MCX_MAIN_VIEW_ADDRESS = "qrc:/html/372-MCX/MCX-main-view.html";
var WQN_PAGE_PREFIX = "qrc:/html/372-WQN2/";

var ONESHOT_TIMEOUT_MS = 5000;
var COMMS_MESSAGE_FADE_MS = 2000;
var MEDIA_CONVERTER_CACHED_PAGES = [0x50, 0x51, 0x55, 0x56, 0x57, 0x58, 0x59];
// A refreshing page whose last reply is older than this shows old data.
var DATA_STALE_AFTER_MS = 2500;
var LAST_DATA_KEY = "last_data_time";

/* ---- Small formatting helpers ----------------------------------------------- */

// n as `digits` upper-case hexadecimal digits (the low bits that fit).
function toHexDigits(n, digits) {
    var text = (Number(n) >>> 0).toString(16).toUpperCase();
    while (text.length < digits) text = "0" + text;
    return text.length > digits ? text.slice(text.length - digits) : text;
}

function toHex2(n) { return toHexDigits(n, 2); }
function toHex4(n) { return toHexDigits(n, 4); }

// The whole-page read of `page`, with its line end.
function readPageCommand(page) {
    return "v " + toHex2(page) + " 00 0100\r\n";
}

/* ---- Environment ------------------------------------------------------------ */

function currentPageAddress() {
    try {
        return window.location ? String(window.location.href) : "";
    } catch (e) {
        return "";
    }
}

function isStackViewPage() { return currentPageAddress() === STACK_VIEW_ADDRESS; }
function isMCXMainViewPage() { return currentPageAddress().indexOf(MCX_MAIN_VIEW_ADDRESS) === 0; }
function isWQNPage() { return currentPageAddress().indexOf(WQN_PAGE_PREFIX) === 0; }

function pageElement(id) {
    if (typeof document === "undefined" || !document || typeof document.getElementById !== "function") return null;
    return document.getElementById(id);
}

function sessionGet(key) {
    if (Object.prototype.hasOwnProperty.call(sessionWrites.pending, key)) return sessionWriteText(sessionWrites.pending[key]);
    try { return window.sessionStorage.getItem(key); } catch (e) { return null; }
}
function sessionSet(key, value) {
    delete sessionWrites.pending[key];
    writeSession(key, String(value), true);
}
// Flags are set again and again with the value they have, so a direct set
// writes only a change; what waited for a frame (the store, the reply time)
// has changed by then, and goes without a comparison.
function writeSession(key, text, onlyIfChanged) {
    if (sessionWrites.closed) return;
    try {
        if (!onlyIfChanged || window.sessionStorage.getItem(key) !== text) window.sessionStorage.setItem(key, text);
    } catch (e) {
        logRuntimeError("session storage " + key, e);
    }
}

/* ---- Session storage writes that wait for the next frame ---------------------- */

// What changes with every reply (the register store, the time of the last
// reply) goes to session storage at most once per animation frame, or after
// SESSION_WRITE_FALLBACK_MS when no frame comes (a hidden page), and always
// when the page goes (pagehide, beforeunload) or is hidden. sessionGet()
// sees a waiting value at once; sessionSet() of the same key replaces it.
var SESSION_WRITE_FALLBACK_MS = 100;
var sessionWrites = { pending: {}, frame: null, timer: null, exitHooked: false, closed: false };

// The text of a waiting value: a string, or a function that makes it when written.
function sessionWriteText(value) {
    return typeof value === "function" ? String(value()) : String(value);
}

// Writes `value` (text, or a function that makes it) to session storage
// with the next frame; a later value of the same key replaces it.
function sessionSetSoon(key, value) {
    if (sessionWrites.closed) return;
    sessionWrites.pending[key] = value;
    hookPageExit();
    if (sessionWrites.frame === null && typeof window.requestAnimationFrame === "function") {
        sessionWrites.frame = window.requestAnimationFrame(flushSessionWrites);
    }
    if (sessionWrites.timer === null) sessionWrites.timer = setTimeout(flushSessionWrites, SESSION_WRITE_FALLBACK_MS);
}

// Writes every waiting value now.
function flushSessionWrites() {
    if (sessionWrites.frame !== null && typeof window.cancelAnimationFrame === "function") {
        window.cancelAnimationFrame(sessionWrites.frame);
    }
    sessionWrites.frame = null;
    if (sessionWrites.timer !== null) clearTimeout(sessionWrites.timer);
    sessionWrites.timer = null;
    var pending = sessionWrites.pending;
    sessionWrites.pending = {};
    Object.keys(pending).forEach(function (key) { writeSession(key, sessionWriteText(pending[key]), false); });
}

// The page hands its session over (the application shows another module
// next and fills session storage with that module's state): what waits is
// written now, and the page writes nothing more to session storage, so its
// exit cannot put this module's values into the next module's state.
function closeSessionWrites() {
    flushSessionWrites();
    sessionWrites.closed = true;
}

function hookPageExit() {
    if (sessionWrites.exitHooked || typeof window.addEventListener !== "function") return;
    sessionWrites.exitHooked = true;
    window.addEventListener("pagehide", flushSessionWrites);
    window.addEventListener("beforeunload", flushSessionWrites);
    window.addEventListener("visibilitychange", function () {
        if (typeof document !== "undefined" && document && document.visibilityState === "hidden") flushSessionWrites();
    });
}
function localGet(key) {
    try { return window.localStorage.getItem(key); } catch (e) { return null; }
}
function localSet(key, value) {
    try { window.localStorage.setItem(key, value); } catch (e) { logRuntimeError("local storage " + key, e); }
}

/* ---- Logging, alerts and hooks ---------------------------------------------- */

// Writes to the application's debug log, or to the console without a bridge.
function qdebugLog(text) {
    var obj = window.qtobj;
    if (obj && !obj.isPlaceholder && typeof obj.qdebug === "function") {
        obj.qdebug(String(text));
    } else if (typeof console !== "undefined") {
        console.log(String(text));
    }
}

function logRuntimeError(where, error) {
    var text = (error && error.message) ? error.message : String(error);
    qdebugLog("ERROR in " + where + ": " + text);
    if (typeof console !== "undefined" && console.error) console.error(where, error);
}

// The application's alert box (title, text); the callback gets its answer.
function alertDialog(title, text, callback) {
    var obj = window.qtobj;
    if (obj && typeof obj.alert_dialog === "function") {
        if (callback) obj.alert_dialog(title, text, callback); else obj.alert_dialog(title, text);
    } else {
        qdebugLog(title + ": " + text);
    }
}

// Calls the page hook `name` when the page or its header installed it. A
// failing hook is logged; it does not stop the runtime's own work.
function callPageHook(name) {
    var hook = window[name];
    if (typeof hook !== "function") return undefined;
    var args = Array.prototype.slice.call(arguments, 1);
    try {
        return hook.apply(window, args);
    } catch (e) {
        logRuntimeError(name, e);
        return undefined;
    }
}

/* ---- Register store ------------------------------------------------------------ */

function createEmptyModuleStore() {
    var spaces = [];
    for (var ms = 0; ms < MEMORY_SPACES; ms++) {
        var pages = [];
        for (var p = 0; p < I2C_PAGES; p++) pages.push(null);
        spaces.push(pages);
    }
    return spaces;
}

function createEmptyI2cStore() {
    return { local: createEmptyModuleStore(), remote: createEmptyModuleStore() };
}

function isRegisterText(value) {
    return typeof value === "string" && /^[0-9A-Fa-f]{2}$/.test(value);
}

// A store of the right shape from parsed JSON; whatever does not fit (a
// damaged or foreign value) is left empty.
function normaliseI2cStore(parsed) {
    var store = createEmptyI2cStore();
    if (!parsed || typeof parsed !== "object") return store;
    I2C_MODULES.forEach(function (module) {
        var spaces = parsed[module];
        if (!Array.isArray(spaces)) return;
        for (var ms = 0; ms < MEMORY_SPACES; ms++) {
            var pages = spaces[ms];
            if (!Array.isArray(pages)) continue;
            for (var p = 0; p < I2C_PAGES && p < pages.length; p++) {
                var regs = pages[p];
                if (!Array.isArray(regs)) continue;
                var copy = new Array(I2C_REGISTERS);
                for (var r = 0; r < I2C_REGISTERS && r < regs.length; r++) {
                    if (isRegisterText(regs[r])) copy[r] = regs[r];
                }
                store[module][ms][p] = copy;
            }
        }
    });
    return store;
}

function i2cStoreText() {
    return JSON.stringify(window.i2c);
}

// The store goes to session storage with the next frame (sessionSetSoon).
function saveI2cStore() {
    sessionSetSoon("i2c", i2cStoreText);
}

// Restores `window.i2c` from session storage, or creates it empty and saves it.
function restoreI2cStore() {
    var text = sessionGet("i2c");
    if (text !== null) {
        try {
            window.i2c = normaliseI2cStore(JSON.parse(text));
            return window.i2c;
        } catch (e) {
            logRuntimeError("restoring the register store", e);
        }
    }
    window.i2c = createEmptyI2cStore();
    saveI2cStore();
    return window.i2c;
}

function resetI2cStore() {
    window.i2c = createEmptyI2cStore();
    saveI2cStore();
}

function validStoreAddress(module, memoryspace, page) {
    return (module === "local" || module === "remote") &&
        memoryspace >= 0 && memoryspace < MEMORY_SPACES && Math.floor(memoryspace) === memoryspace &&
        page >= 0 && page < I2C_PAGES && Math.floor(page) === page;
}

// The register array of a page, or null when the page was never read.
function i2cPage(module, memoryspace, page) {
    var store = window.i2c;
    if (!store || !validStoreAddress(module, memoryspace, page)) return null;
    var spaces = store[module];
    if (!spaces || !spaces[memoryspace]) return null;
    return spaces[memoryspace][page] || null;
}

function i2cPagePresent(module, memoryspace, page) {
    return i2cPage(module, memoryspace, page) !== null;
}

// Records a written value: a number goes to `register` as two hex digits;
// of a block write's byte text ("34,12" or "34,12.") the first byte goes
// to `register`. A page that was never read is left empty (a lone register
// would make it look read); the next read brings it in.
function update_i2c(module, memoryspace, page, register, value) {
    var regs = i2cPage(module, memoryspace, page);
    if (regs === null) {
        qdebugLog("update_i2c: page 0x" + toHex2(page) + " of " + module + "/" + memoryspace + " is not in the store");
        return false;
    }
    if (!(register >= 0 && register < I2C_REGISTERS)) return false;
    var text;
    if (typeof value === "number") {
        if (!isFinite(value)) return false;
        text = toHex2(value & 0xFF);
    } else {
        var first = String(value).split(",")[0].replace(/[.\s]/g, "");
        if (!/^[0-9A-Fa-f]{1,2}$/.test(first)) return false;
        text = toHex2(parseInt(first, 16));
    }
    regs[register] = text;
    saveI2cStore();
    return true;
}

/* ---- Reply parsing --------------------------------------------------------------- */

// Splits a reply text into its model line, command line and data.
function splitReplyText(text) {
    text = String(text);
    var modelEnd = text.indexOf("\n");
    if (modelEnd < 0) return { model: text, command: "", data: "" };
    var model = text.slice(0, modelEnd + 1);
    var rest = text.slice(modelEnd + 1);
    var commandEnd = rest.indexOf("\n");
    if (commandEnd < 0) return { model: model, command: rest, data: "" };
    return { model: model, command: rest.slice(0, commandEnd + 1), data: rest.slice(commandEnd + 1) };
}

function parseHexField(field) {
    var n = parseInt(field, 16);
    return isNaN(n) ? 0 : n;
}

// Parses a command line into its type and fields (numbers default to 0).
function parseCommandLine(command) {
    var result = { type: "", page: 0, register: 0, count: 0, value: 0, bytes: "" };
    var blank = command.indexOf(" ");
    if (blank < 0) {
        result.type = command;
        return result;
    }
    result.type = command.slice(0, blank);
    var fields = command.slice(blank + 1).split(/ +/);
    if (result.type === "v") {
        result.page = parseHexField(fields[0]);
        result.register = parseHexField(fields[1]);
        result.count = parseHexField(fields[2]);
    } else if (result.type === "w") {
        result.page = parseHexField(fields[0]);
        result.count = parseHexField(fields[1]);
        result.value = parseHexField(fields[2]);
        result.register = parseHexField(fields[3]);
    } else if (result.type === "x") {
        result.page = parseHexField(fields[0]);
        result.count = parseHexField(fields[1]);
        result.register = parseHexField(fields[2]);
        var list = fields.slice(3).join(" ");
        var cr = list.indexOf("\r");
        if (cr >= 0) list = list.slice(0, cr);
        list = list.replace(/\n/g, "");
        result.bytes = list.replace(/\.\s*$/, "");
        result.value = parseHexField(list.replace(/,/g, ""));
    }
    return result;
}

// The two-character register text at byte position i of the data, or null
// when the data ends there or the characters are not two hex digits.
function replyByteAt(data, i) {
    var text = data.substr(3 * i, 2);
    return isRegisterText(text) ? text : null;
}

// The stack view warns for two reasons: the board answers the MCX's probe
// "z" (it is not a KMX), or a read of a page failed. A page that reads again
// takes back only the second (its number stays in session storage across
// pages and boards, so it may be another board's).
var stackViewWarning = { probeAnswered: false };

// Whether a read of `page` is one the page plans for itself (its own dataset
// and the common one). Only those tell the stack view about the board: the
// continuous log adds reads of its own (pages a healthy board may have no
// device at, and its memory-space-2 pages, read as pages 0x01 and 0x02,
// which no read can reach), and their empty replies say nothing about it.
// A page without a dataset plans nothing of its own: every read counts.
function isOwnPageRead(page) {
    if (!window.specs || !window.specs.dataset) return true;
    var dataset = getRefreshDataset();
    var own = false;
    ["oneshot", "refresh"].forEach(function (kind) {
        forEachDatasetEntry(dataset[kind], function (entry) { if (entry === page) own = true; });
    });
    return own;
}

function showWarningLabel(visible) {
    var label = pageElement("warning_label");
    if (label) label.style.display = visible ? "grid" : "none";
}

// Stores up to `count` bytes of the data from register `first` upwards of a
// page, creating its slot when at least one byte is stored. Returns the
// number of bytes stored.
function storeReplyBytes(page, first, count, data) {
    var spaces = window.i2c.local[0];
    var stored = 0;
    for (var i = 0; i < count && first + i < I2C_REGISTERS; i++) {
        var text = replyByteAt(data, i);
        if (text === null) {
            if (3 * i >= data.length) break;
            continue;
        }
        if (!spaces[page]) spaces[page] = new Array(I2C_REGISTERS);
        spaces[page][first + i] = text;
        stored++;
    }
    return stored;
}

// Parses a reply text and stores its data (see the command grammar).
// Returns { success, type, module, memoryspace, page, register, count, value, bytes }.
function store_datarecvd(text) {
    var parts = splitReplyText(text);
    var failed = { success: false, type: "", module: "local", memoryspace: 0, page: 0, register: 0, count: 0, value: 0, bytes: "" };

    if (parts.model !== "372-KMX\r\n" && parts.model !== "386-PBU\r\n") {
        alertDialog("ERROR", "Unhandled model: " + parts.model);
        return failed;
    }
    if (parts.model === "386-PBU\r\n") return failed;

    if (!window.i2c) restoreI2cStore();

    var cmd = parseCommandLine(parts.command);
    var result = {
        success: true, type: cmd.type, module: "local", memoryspace: 0,
        page: cmd.page, register: cmd.register, count: cmd.count, value: cmd.value, bytes: cmd.bytes
    };
    var data = parts.data;
    var empty = data.length === 0;
    var wqn = isWQNPage();
    var stackView = isStackViewPage();
    var mcxMain = isMCXMainViewPage();

    if (empty) {
        if (wqn && cmd.type === "v") {
            if (cmd.page === 0x58) sessionSet("B0exists", "false");
            if (cmd.page === 0x50) sessionSet("A0existsWQN", "false");
        }
        if (stackView && cmd.type === "v" && isOwnPageRead(cmd.page)) {
            showWarningLabel(true);
            sessionSet("failedRead", String(cmd.page));
        }
    } else {
        if (stackView && cmd.type === "v" && sessionGet("failedRead") === String(cmd.page)) {
            showWarningLabel(stackViewWarning.probeAnswered);
        }
        if (wqn && cmd.type === "v") {
            if (cmd.page === 0x50) sessionSet("A0existsWQN", "true");
            if (cmd.page === 0x58) sessionSet("B0exists", "true");
        }
    }

    if (cmd.type === "v") {
        if (!empty) {
            if (cmd.page < I2C_PAGES) {
                storeReplyBytes(cmd.page, cmd.register, cmd.count, data);
                if (cmd.page === 0x38 || cmd.page === 0x39) {
                    var regs = window.i2c.local[0][cmd.page];
                    var anyNonZero = false;
                    for (var i = 0; i < cmd.count && cmd.register + i < I2C_REGISTERS; i++) {
                        var value = regs ? regs[cmd.register + i] : null;
                        if (value && value !== "00") { anyNonZero = true; break; }
                    }
                    sessionSet(cmd.page === 0x38 ? "A0Exists" : "A2Exists", anyNonZero ? "true" : "false");
                }
                saveI2cStore();
            } else {
                qdebugLog("Reply for page 0x" + toHex2(cmd.page) + " outside the register store ignored");
            }
        }
    } else if (cmd.type === "i\r\n") {
        if (empty && (wqn || mcxMain)) showWarningLabel(true);
        if (!empty) {
            storeReplyBytes(0x55, 0, mcxMain ? 63 : 7, data);
            saveI2cStore();
        }
    } else if (cmd.type === "t\r\n") {
        if (empty && wqn) showWarningLabel(true);
        if (!empty) {
            storeReplyBytes(0x56, 0, 12, data);
            saveI2cStore();
        }
    } else if (cmd.type === "z\r\n") {
        if (stackView) stackViewWarning.probeAnswered = !empty;
        if (mcxMain) showWarningLabel(empty);
        else if (!empty && (stackView || wqn)) showWarningLabel(true);
    }
    return result;
}

/* ---- Debug-comms line ------------------------------------------------------------- */

var commsFadeTimer = null;

// The debug-comms text of a parsed reply, or "" for commands that have none.
function getCommsMessage(result) {
    if (result.type === "v") {
        return "v " + toHex2(result.page) + " " + toHex2(result.register) + " " + toHex4(result.count);
    }
    if (result.type === "w") {
        return "w " + toHex2(result.page) + " " + toHex2(result.count) + " " + toHex2(result.value) + " " + toHex2(result.register);
    }
    if (result.type === "x") {
        return "x " + toHex2(result.page) + " " + toHex2(result.count) + " " + toHex2(result.register) + " " + result.bytes;
    }
    return "";
}

function get_show_debug_comms() {
    var text = localGet("show_debug_comms");
    if (text === null) return false;
    try {
        return JSON.parse(text) === true;
    } catch (e) {
        return false;
    }
}

function set_show_debug_comms(enabled) {
    enabled = !!enabled;
    localSet("show_debug_comms", JSON.stringify(enabled));
    window.show_debug_comms = enabled;
    if (!enabled && commsFadeTimer !== null) {
        clearTimeout(commsFadeTimer);
        commsFadeTimer = null;
        var line = pageElement("serial_data");
        if (line) line.textContent = "";
    }
}

// Shows a message on the debug-comms line (as text, never as markup) and
// fades it out after 2 s.
function set_comms_message(msg) {
    callPageHook("on_set_commsMsg", msg);
    var shown = typeof window.show_debug_comms === "boolean" ? window.show_debug_comms : get_show_debug_comms();
    if (!shown) return;
    var line = pageElement("serial_data");
    if (!line) return;
    line.textContent = String(msg);
    line.className = "";
    if (commsFadeTimer !== null) clearTimeout(commsFadeTimer);
    commsFadeTimer = setTimeout(function () {
        commsFadeTimer = null;
        line.className = "fade-out";
    }, COMMS_MESSAGE_FADE_MS);
}

/* ---- Reply dispatch and element specs ---------------------------------------------- */

// Entry point of the continuous log for an accepted reply. The log defines
// `isclogPage` and `clogDataRecvd`; without them nothing is logged.
function clogReplyHook(module, memoryspace, page) {
    if (typeof window.isclogPage !== "function" || typeof window.clogDataRecvd !== "function") return;
    if (window.isclogPage(module, memoryspace, page)) window.clogDataRecvd(module, memoryspace, page);
}

// Entry point of the continuous log for refresh planning: while recording,
// the log's pages are added to the dataset (`addclogPagesToDataset`).
function clogDatasetHook(dataset) {
    if (typeof window.clogRecordingActive !== "function" || typeof window.addclogPagesToDataset !== "function") return dataset;
    if (!window.clogRecordingActive()) return dataset;
    var merged = window.addclogPagesToDataset(dataset);
    return merged || dataset;
}

// Handles one reply text: parse and store, debug line, continuous log,
// hooks, then the current consumer. Throws what a consumer throws.
function datarecvd(text) {
    var result = store_datarecvd(text);
    if (!result.success) return result;
    noteLiveReply();
    var message = getCommsMessage(result);
    if (message) set_comms_message(message);
    clogReplyHook(result.module, result.memoryspace, result.page);
    // A page whose decoding fails on this reply (a value of a page the
    // store lacks) still hands the reply on, so its reads go on.
    try {
        callPageHook("on_data_recvd", text);
    } catch (error) {
        logRuntimeError("reply handling", error);
    }
    if (typeof window.data_received_cb === "function") {
        window.data_received_cb(result.page, result.register, result.count);
    }
    return result;
}

// Runs one element spec: translate() into its element, or operation()
// when the element does not exist.
function translateSpecsElement(spec) {
    var element = (spec.id !== undefined && spec.id !== null) ? pageElement(spec.id) : null;
    if (element && typeof spec.translate === "function") {
        var result = spec.translate();
        if (!result) throw new Error("element.translate() did not return a result for: " + spec.id);
        if (result.innerHTML !== undefined) {
            var html = String(result.innerHTML);
            if (element.innerHTML !== html) element.innerHTML = html;
        }
        if (result.colour !== undefined && element.style.color !== result.colour) element.style.color = result.colour;
        if (result["class"] !== undefined && element.className !== result["class"]) element.className = result["class"];
        if (result.tooltip !== undefined && element.title !== result.tooltip) element.title = result.tooltip;
    } else if (!element && typeof spec.operation === "function") {
        spec.operation();
    }
}

function specIsDue(spec, page, offline, wqn, mcxMain) {
    if (spec.pages && !(offline && wqn)) {
        if (spec.pages.indexOf(page) < 0) return false;
        for (var i = 0; i < spec.pages.length; i++) {
            if (!i2cPagePresent("local", 0, spec.pages[i])) return false;
        }
        return true;
    }
    if (wqn || mcxMain) return true;
    return spec.page !== undefined && spec.page === page;
}

// The normal consumer: runs every due spec of the page, then the common ones.
function data_received_common(page) {
    var offline = offlineModeEnabled();
    var wqn = isWQNPage();
    var mcxMain = isMCXMainViewPage();
    [window.specs, window.commonspecs].forEach(function (specs) {
        if (!specs || !Array.isArray(specs.elements)) return;
        // A loading spec may replace `elements`; this pass finishes the list it started.
        var elements = specs.elements;
        for (var i = 0; i < elements.length; i++) {
            if (specIsDue(elements[i], page, offline, wqn, mcxMain)) translateSpecsElement(elements[i]);
        }
    });
}

/* ---- Refresh planning ----------------------------------------------------------- */

function emptyDatasetPart() {
    return { local: [], remote: [] };
}

// The page's dataset merged with the common one: a deep copy, the common
// pages appended after the page's own where not yet listed.
function getRefreshDataset() {
    var own = (window.specs && window.specs.dataset) ? window.specs.dataset : {};
    var dataset = JSON.parse(JSON.stringify(own));
    ["oneshot", "refresh"].forEach(function (kind) {
        if (!dataset[kind]) dataset[kind] = emptyDatasetPart();
    });
    var common = window.commonspecs && window.commonspecs.dataset;
    if (!common) return dataset;
    ["oneshot", "refresh"].forEach(function (kind) {
        var part = common[kind];
        if (!part) return;
        I2C_MODULES.forEach(function (module) {
            var spaces = part[module];
            if (!Array.isArray(spaces)) return;
            if (!Array.isArray(dataset[kind][module])) dataset[kind][module] = [];
            var target = dataset[kind][module];
            for (var ms = 0; ms < spaces.length; ms++) {
                if (!Array.isArray(spaces[ms])) continue;
                if (!Array.isArray(target[ms])) target[ms] = [];
                spaces[ms].forEach(function (entry) {
                    if (target[ms].indexOf(entry) < 0) target[ms].push(entry);
                });
            }
        });
    });
    return dataset;
}

// Calls fn(entry, module, memoryspace) for every entry of a dataset part,
// modules "local" then "remote", memory spaces and entries in order.
function forEachDatasetEntry(part, fn) {
    if (!part) return;
    I2C_MODULES.forEach(function (module) {
        var spaces = part[module];
        if (!Array.isArray(spaces)) return;
        for (var ms = 0; ms < spaces.length; ms++) {
            if (!Array.isArray(spaces[ms])) continue;
            spaces[ms].forEach(function (entry) { fn(entry, module, ms); });
        }
    });
}

function isPageEntry(entry) {
    return typeof entry === "number" && entry >= 0 && entry < 0x100 && Math.floor(entry) === entry;
}

// One-shot read commands of a dataset: { cmd, module, memoryspace, i2c }.
function buildOneShotCommands(dataset) {
    var commands = [];
    forEachDatasetEntry(dataset.oneshot, function (entry, module, ms) {
        if (isPageEntry(entry)) commands.push({ cmd: readPageCommand(entry), module: module, memoryspace: ms, i2c: entry });
    });
    return commands;
}

// The refresh text handed to start_data_refresh: "z\r\n" for "z", the
// whole-page read for a page, joined by ",", every entry in dataset order.
// A read command carries neither module nor memory space, so an entry of
// memory space 1 or 2 (the continuous log lists pages 0x01 and 0x02 of
// memory space 2) reads the page of that number, and its reply lands in
// memory space 0 like any other.
function buildRefreshText(dataset) {
    var commands = [];
    forEachDatasetEntry(dataset.refresh, function (entry) {
        if (entry === "z") commands.push("z\r\n");
        else if (isPageEntry(entry)) commands.push(readPageCommand(entry));
        else qdebugLog("Refresh entry ignored: " + entry);
    });
    return commands.join(",");
}

// The refresh text of the 372-WQN2 and 372-MCX pages: their entries are
// command texts (which contain commas), so they are joined by "q".
function buildMediaConverterRefreshText(dataset) {
    var commands = [];
    forEachDatasetEntry(dataset.refresh, function (entry) {
        if (typeof entry === "string" && entry.length > 0) commands.push(entry + "\r\n");
    });
    return commands.join("q");
}

function bridgeAvailable() {
    return !!(window.qtobj && !window.qtobj.isPlaceholder);
}

function startDataRefresh() {
    if (!bridgeAvailable()) return;
    if (!window.specs || !window.specs.dataset) return;
    if (offlineModeEnabled()) {
        qdebugLog("Offline mode: no refresh started");
        return;
    }
    var dataset = clogDatasetHook(getRefreshDataset());
    var oneshot = buildOneShotCommands(dataset);
    var refreshText = buildRefreshText(dataset);
    var startRefresh = function () {
        window.data_received_cb = data_received_common;
        window.qtobj.start_data_refresh(refreshText);
    };
    setPageRefreshing(refreshText.length > 0 || oneshot.length > 0);
    if (oneshot.length > 0) {
        stopDataRefresh();
        triggerOneShotCommands(oneshot, startRefresh);
    } else {
        startRefresh();
    }
    callPageHook("on_start_data_refresh");
}

function startMediaConverterDataRefresh() {
    if (!bridgeAvailable()) return;
    if (!window.specs || !window.specs.dataset) return;
    if (offlineModeEnabled()) {
        qdebugLog("Offline mode: no refresh started");
        return;
    }
    var refreshText = buildMediaConverterRefreshText(window.specs.dataset);
    setPageRefreshing(refreshText.length > 0);
    window.data_received_cb = data_received_common;
    window.qtobj.start_MediaConverter_data_refresh(refreshText);
    callPageHook("on_start_data_refresh");
}

function stopDataRefresh() {
    if (!bridgeAvailable()) return;
    setPageRefreshing(false);
    window.qtobj.stop_data_refresh();
}

/* ---- Data freshness ------------------------------------------------------------------------ */

// What a page shows is live while the board is connected and a reply has
// come since the page started (or the connection came back), and, on a
// page that refreshes, the last one is recent. Otherwise the page marks
// it: the body gets the class "data-stale" (lamps dark, values dimmed, the
// style sheet's rules) and the page header shows "last data hh:mm:ss";
// "data-silent" is added once nothing is coming (no connection, or no reply
// within the limit since the page started, the connection came or the last
// reply), which stops the spinner. Offline mode shows a snapshot
// and has its own marking. Without a page body (or a bridge) nothing is marked.
var dataFreshness = { lastLiveReply: null, waitFrom: 0, refreshing: false, timer: null, marked: null };

function runtimeNow() { return Date.now(); }

function setPageRefreshing(refreshing) {
    dataFreshness.refreshing = !!refreshing;
    updateDataFreshness();
}

function noteLiveReply() {
    if (window.board_status !== BOARD_STATUS.Connected || offlineModeEnabled()) return;
    var now = runtimeNow();
    dataFreshness.lastLiveReply = now;
    sessionSetSoon(LAST_DATA_KEY, String(now));
    updateDataFreshness();
}

// { marked, silent, due }: due is when the state changes by itself (ms from now), or null.
function dataFreshnessState(now) {
    if (!bridgeAvailable() || offlineModeEnabled()) return { marked: false, silent: false, due: null };
    var connected = window.board_status === BOARD_STATUS.Connected;
    var last = dataFreshness.lastLiveReply;
    var since = Math.max(dataFreshness.waitFrom, last === null ? 0 : last);
    var overdue = now - since > DATA_STALE_AFTER_MS;
    var live = connected && last !== null && (!dataFreshness.refreshing || !overdue);
    var silent = !live && (!connected || overdue);
    var watching = connected && !silent && (dataFreshness.refreshing || last === null);
    return { marked: !live, silent: silent, due: watching ? since + DATA_STALE_AFTER_MS + 1 - now : null };
}

function zeroPad2(n) { return (n < 10 ? "0" : "") + n; }

// "last data hh:mm:ss" for the last reply stored (over page loads), or "no live data".
function lastDataText() {
    var stored = Number(sessionGet(LAST_DATA_KEY));
    if (!sessionGet(LAST_DATA_KEY) || isNaN(stored)) return "no live data";
    var d = new Date(stored);
    return "last data " + zeroPad2(d.getHours()) + ":" + zeroPad2(d.getMinutes()) + ":" + zeroPad2(d.getSeconds());
}

function setElementClassFlag(element, name, on) {
    var classes = String(element.className || "").split(/\s+/).filter(function (c) { return c && c !== name; });
    if (on) classes.push(name);
    var text = classes.join(" ");
    if (element.className !== text) element.className = text;
}

// The page header's "last data" note, made on first use.
function dataAgeElement() {
    var note = pageElement("data_age");
    if (note || typeof document.createElement !== "function" || typeof document.querySelector !== "function") return note;
    var header = document.querySelector(".gPageHeader");
    if (!header) return null;
    note = document.createElement("span");
    note.id = "data_age";
    note.className = "data-age";
    note.setAttribute("role", "status");
    var before = pageElement("serial_data");
    if (before && before.parentNode === header) header.insertBefore(note, before);
    else header.appendChild(note);
    return note;
}

function updateDataFreshness() {
    var body = (typeof document !== "undefined" && document) ? document.body : null;
    if (!body) return;
    if (dataFreshness.timer !== null) {
        clearTimeout(dataFreshness.timer);
        dataFreshness.timer = null;
    }
    var state = dataFreshnessState(runtimeNow());
    window.data_live = !state.marked;
    setElementClassFlag(body, "data-stale", state.marked);
    setElementClassFlag(body, "data-silent", state.silent);
    var note = state.marked ? dataAgeElement() : pageElement("data_age");
    if (note) {
        var text = state.marked ? lastDataText() : "";
        if (note.textContent !== text) note.textContent = text;
        setElementClassFlag(note, "hidden", !state.marked);
    }
    if (dataFreshness.marked !== state.marked) {
        dataFreshness.marked = state.marked;
        callPageHook("on_data_stale", state.marked);
    }
    if (state.due !== null) dataFreshness.timer = setTimeout(updateDataFreshness, Math.max(state.due, 0));
}

/* ---- One-shot sequence ------------------------------------------------------------- */

var activeOneShot = null;

// Sends each command in turn, the next once the reply for the outstanding
// command's page arrived; resends after "COMMAND TIMED OUT" every 5 s
// until it does. Calls `continuation` when all are answered. A sequence
// whose consumer was replaced (a newer sequence, a write sequence) stops
// resending.
function triggerOneShotCommands(cmds, continuation) {
    if (activeOneShot) activeOneShot.cancel();
    var queue = (cmds || []).slice();
    var outstanding = null;
    var timer = null;
    var sequence = {};

    function cancelTimer() {
        if (timer !== null) {
            clearTimeout(timer);
            timer = null;
        }
    }

    function send() {
        window.qtobj.execcmd(outstanding.cmd);
        timer = setTimeout(onTimeout, ONESHOT_TIMEOUT_MS);
    }

    function onTimeout() {
        timer = null;
        if (window.data_received_cb !== handler) {
            sequence.cancel();
            return;
        }
        set_comms_message("COMMAND TIMED OUT");
        window.qtobj.flush();
        send();
    }

    function handler(page) {
        if (outstanding !== null && page !== outstanding.i2c) {
            qdebugLog("Oneshot cb discarding unwanted result: i2c=0x" + toHex2(page));
            return;
        }
        cancelTimer();
        if (queue.length > 0) {
            outstanding = queue.shift();
            send();
            return;
        }
        outstanding = null;
        if (activeOneShot === sequence) activeOneShot = null;
        window.data_received_cb = data_received_common;
        if (typeof continuation === "function") continuation();
    }

    sequence.cancel = function () {
        cancelTimer();
        queue = [];
        if (activeOneShot === sequence) activeOneShot = null;
    };
    activeOneShot = sequence;
    window.data_received_cb = handler;
    handler();
}

/* ---- Cached display ------------------------------------------------------------------- */

function runCachedPage(page) {
    try {
        data_received_common(page);
    } catch (e) {
        logRuntimeError("cached display of page 0x" + toHex2(page), e);
    }
}

// Shows what the store already holds, unless a one-shot page is missing.
function loadCachedi2c() {
    qdebugLog("Loading cached i2c");
    if (!window.i2c) restoreI2cStore();
    var dataset = getRefreshDataset();
    var missing = false;
    forEachDatasetEntry(dataset.oneshot, function (entry, module, ms) {
        if (isPageEntry(entry) && !i2cPagePresent(module, ms, entry)) {
            qdebugLog("WARNING: cached i2c failed due to page 0x" + toHex2(entry) + " not yet existing");
            missing = true;
        }
    });
    if (missing) return false;
    I2C_MODULES.forEach(function (module) {
        for (var ms = 0; ms < MEMORY_SPACES; ms++) {
            for (var page = 0; page < I2C_PAGES; page++) {
                if (i2cPagePresent(module, ms, page)) runCachedPage(page);
            }
        }
    });
    return true;
}

function loadCachedMediaConverteri2c() {
    qdebugLog("Loading cached Media Converter i2c");
    if (!window.i2c) restoreI2cStore();
    MEDIA_CONVERTER_CACHED_PAGES.forEach(function (page) {
        if (i2cPagePresent("local", 0, page)) runCachedPage(page);
    });
}

/* ---- Offline mode ------------------------------------------------------------------------ */

function offlineModeEnabled() {
    if (typeof window.offline_mode === "boolean") return window.offline_mode;
    var stored = sessionGet("offline_mode");
    if (stored === null) {
        sessionSet("offline_mode", "false");
        return false;
    }
    window.offline_mode = stored === "true";
    return window.offline_mode;
}

function setOfflineMode(enabled) {
    enabled = !!enabled;
    sessionSet("offline_mode", enabled ? "true" : "false");
    window.offline_mode = enabled;
    if (!enabled) resetI2cStore();
    callPageHook("on_offline_mode_enabled", enabled);
    if (window.location && typeof window.location.reload === "function") window.location.reload();
}

/* ---- Board and port status ---------------------------------------------------------------- */

function portStatusName(status) {
    return PORT_STATUS_NAMES[status] || "";
}

function storedStatus(key, fallback) {
    var text = sessionGet(key);
    if (text === null) return fallback;
    var n = parseInt(text, 10);
    return isNaN(n) ? fallback : n;
}

function handleBoardStatus(status) {
    status = Number(status);
    var wasConnected = window.board_status === BOARD_STATUS.Connected;
    window.board_status = status;
    sessionSet("board_status", String(status));
    // Data from before a connection (re)started is old, whatever comes next;
    // a new connection gets its time to answer.
    if (status !== BOARD_STATUS.Connected) dataFreshness.lastLiveReply = null;
    else if (!wasConnected) dataFreshness.waitFrom = runtimeNow();
    updateDataFreshness();
    if (offlineModeEnabled()) return;
    var enabled = status === BOARD_STATUS.Connected;
    if (enabled !== window.board_enabled) {
        window.board_enabled = enabled;
        callPageHook("on_board_enabled", enabled);
    }
    callPageHook("on_board_status", status);
}

// The alert text for a status change of the selected port, or "" for none;
// `problem` (why the port did not open, and what to do) is its second line.
function portStatusAlertText(port, previous, status, problem) {
    if (status === previous) return "";
    if (status !== PORT_STATUS.Closed && status !== PORT_STATUS.Invalid) return "";
    var text = "";
    if (previous === PORT_STATUS.Open) text = "COM port '" + port + "' has been lost";
    if (previous === PORT_STATUS.Invalid || previous === PORT_STATUS.Unknown || previous === PORT_STATUS.Updating) {
        text = "COM port '" + port + "' is not available";
    }
    return text && problem ? text + "\n" + problem : text;
}

function handlePortStatus(status, portName, problem) {
    status = Number(status);
    portName = String(portName);
    problem = problem ? String(problem) : "";
    var previous = storedStatus("port_status", PORT_STATUS.Unknown);
    qdebugLog(portName + " is now " + portStatusName(status) + ", previous status " + portStatusName(previous));
    if (offlineModeEnabled()) return;
    var selected = (window.portinfo && typeof window.portinfo.selected === "string") ? window.portinfo.selected : NO_PORT;
    if (selected === portName && portName !== NO_PORT) {
        var alertText = portStatusAlertText(portName, previous, status, problem);
        if (alertText) alertDialog("ERROR", alertText);
    }
    window.port_status = status;
    sessionSet("port_status", String(status));
    callPageHook("on_port_status", status, portName);
}

function handlePortsUpdated(json) {
    if (offlineModeEnabled()) return;
    var info;
    try {
        info = JSON.parse(json);
    } catch (e) {
        logRuntimeError("port list", e);
        return;
    }
    if (!info || typeof info !== "object") return;
    if (!Array.isArray(info.ports)) info.ports = [];
    window.portinfo = info;
    callPageHook("on_ports_updated", info);
}

// The project's sound flag ("True" or "False"), sent after every page load:
// whether the pages may play their alert sounds.
function handleSoundEnabled(text) {
    window.sound_enabled = String(text).toLowerCase() === "true";
}

/* ---- Start-up --------------------------------------------------------------------------------- */

var QTOBJ_SIGNALS = [
    "updatemoduledata", "updateFileName", "replyrecvd", "setproperty", "board_status", "port_status",
    "ports_updated", "sound_enabled", "setting_updated", "info_msg", "cmd_executed", "setting_requested",
    "saveCurrentProject", "execcmd", "screenUpdated", "flushcmd", "portSelected", "portBaudRate",
    "startDataRefresh", "stopDataRefresh", "trend_log_progress", "trend_log_loaded"
];
var QTOBJ_SLOTS = [
    "qdebug", "exec", "flush", "start_data_refresh", "start_MediaConverter_data_refresh", "screenIsKMX",
    "stop_data_refresh", "request_setting", "update_setting", "update_port_selection", "update_port_baudrate",
    "update_sound_enabled", "new_project", "open_project", "save_project", "save_project_as", "exit_application",
    "open_file_dialog", "save_file_dialog", "get_text_file", "confirm_dialog", "alert_dialog", "fopen", "fopen_log",
    "fwrite", "ferror", "fclose", "show_directory", "begin_command_list", "end_command_list",
    "trend_history", "trend_open_log", "trend_export_csv", "trend_follow_log"
];

// Stands in for `qtobj` when the page is opened without the application:
// signals accept connections, slots do nothing.
function createPlaceholderQtObj() {
    var obj = { isPlaceholder: true };
    QTOBJ_SIGNALS.forEach(function (name) {
        obj[name] = { connect: function () {}, disconnect: function () {} };
    });
    QTOBJ_SLOTS.forEach(function (name) {
        obj[name] = function () {};
    });
    return obj;
}

function connectSignal(obj, name, handler) {
    if (obj[name] && typeof obj[name].connect === "function") obj[name].connect(handler);
}

// Runs a signal handler; an exception ends the handling of that signal only.
function guardedHandler(where, fn) {
    return function () {
        try {
            fn.apply(null, arguments);
        } catch (e) {
            logRuntimeError(where, e);
        }
    };
}

function connectQtObj(obj, oncomplete) {
    obj.execcmd = function (cmd) {
        obj.exec(cmd);
        callPageHook("on_cmd_sent", cmd);
    };
    obj.screensKMX = function (flag) {
        obj.screenIsKMX(flag);
    };

    // No sound until the application has told the project's choice.
    if (typeof window.sound_enabled !== "boolean") window.sound_enabled = false;
    connectSignal(obj, "replyrecvd", guardedHandler("reply handling", datarecvd));
    connectSignal(obj, "updatemoduledata", guardedHandler("updatemoduledata", set_comms_message));
    connectSignal(obj, "info_msg", guardedHandler("info_msg", set_comms_message));
    connectSignal(obj, "cmd_executed", guardedHandler("cmd_executed", function (text) {
        callPageHook("on_command_executed", text);
    }));
    connectSignal(obj, "setproperty", guardedHandler("setproperty", function (prop, value) {
        var element = pageElement(prop);
        if (element) element.textContent = value;
    }));
    connectSignal(obj, "updateFileName", guardedHandler("updateFileName", function (name) {
        sessionSet("fileName", name);
    }));
    connectSignal(obj, "board_status", guardedHandler("board_status", handleBoardStatus));
    connectSignal(obj, "port_status", guardedHandler("port_status", handlePortStatus));
    connectSignal(obj, "ports_updated", guardedHandler("ports_updated", handlePortsUpdated));
    connectSignal(obj, "sound_enabled", guardedHandler("sound_enabled", handleSoundEnabled));

    window.qtobj = obj;

    restoreI2cStore();
    window.board_status = storedStatus("board_status", BOARD_STATUS.None);
    window.board_enabled = window.board_status === BOARD_STATUS.Connected;
    window.port_status = storedStatus("port_status", PORT_STATUS.Unknown);
    window.show_debug_comms = get_show_debug_comms();
    if (typeof window.data_received_cb !== "function") window.data_received_cb = data_received_common;
    qdebugLog("restored: board_enabled=(" + window.board_enabled + "), (" + window.board_status + ")");
    qdebugLog("restored: port_status=(" + window.port_status + ")");
    // What the store holds came before this page: it is old until a reply comes.
    dataFreshness.waitFrom = runtimeNow();
    updateDataFreshness();

    if (typeof oncomplete === "function") oncomplete();
}

// The application emits to the page as soon as the page exists, while the
// channel client still waits for its object list: a reply of the running
// refresh, a command executed. The client drops a signal of an object it
// does not know yet; these are held instead and handed over, in their
// order, once the page has connected its handlers and before it starts
// (`replay`): a reply that came that early answers none of the page's own
// commands, so it must not be taken for one.
function holdEarlySignals(channel) {
    var held = [];
    var original = channel && channel.handleSignal;
    if (typeof original !== "function") return { replay: function () {} };
    channel.handleSignal = function (message) {
        if (held !== null && !(channel.objects && channel.objects[message.object])) held.push(message);
        else original.call(channel, message);
    };
    return {
        replay: function () {
            var messages = held || [];
            held = null;
            channel.handleSignal = original;
            messages.forEach(function (message) { original.call(channel, message); });
        }
    };
}

// Connects the page to the application, or to a placeholder when the page
// is opened without it, then restores the page state and calls `oncomplete`.
function init_qtcomms(oncomplete) {
    var transport = (typeof qt !== "undefined" && qt && qt.webChannelTransport) ? qt.webChannelTransport : null;
    if (transport && typeof QWebChannel === "function") {
        var early = null;
        var channel = new QWebChannel(transport, function (ready) {
            var obj = ready.objects && ready.objects.qtobj;
            connectQtObj(obj || createPlaceholderQtObj(), function () {
                if (early) early.replay();
                if (typeof oncomplete === "function") oncomplete();
            });
        });
        early = holdEarlySignals(channel);
        return;
    }
    var start = function () { connectQtObj(createPlaceholderQtObj(), oncomplete); };
    if (typeof document !== "undefined" && document.readyState === "complete") {
        setTimeout(start, 0);
    } else {
        window.addEventListener("load", start);
    }
}

/* ---- Time ------------------------------------------------------------------------------------------ */

// Local time as "YYYY-MM-DD HH:MM:SS.mmm" (now, or the given Date).
function getCurrentTimeString(date) {
    var d = date || new Date();
    var pad = function (n, width) {
        var text = String(n);
        while (text.length < width) text = "0" + text;
        return text;
    };
    return pad(d.getFullYear(), 4) + "-" + pad(d.getMonth() + 1, 2) + "-" + pad(d.getDate(), 2) + " " +
        pad(d.getHours(), 2) + ":" + pad(d.getMinutes(), 2) + ":" + pad(d.getSeconds(), 2) + "." +
        pad(d.getMilliseconds(), 3);
}

// Blocks the page script for `ms` milliseconds.
function Delay(ms) {
    var start = Date.now();
    while (Date.now() - start < ms) {
        // busy wait: nothing else runs on the page meanwhile
    }
}
