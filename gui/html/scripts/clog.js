/*
 * Continuous log recording.
 *
 * While a recording runs, the log's page set is read with every refresh and
 * each reading of one of those pages is appended to the log file as a
 * "delta" record; the file starts with a "header" record of the whole set.
 * One JSON object a line, lines ended by CR LF. The application opens,
 * writes and closes the file (fopen, fwrite, fclose); the handle and path
 * live in session storage, so every page's runtime continues a recording.
 *
 * Plain script loaded after qtcomms.js: the runtime calls `isclogPage`,
 * `clogDataRecvd`, `clogRecordingActive` and `addclogPagesToDataset` when
 * they exist. Nothing here touches the document while loading.
 */

// The log's page set by module and memory space, in record order.
var clogPages = {
    local: [
        [0x08, 0x09, 0x0A, 0x0D, 0x0F, 0x10, 0x11, 0x18, 0x19, 0x21, 0x30, 0x31, 0x32, 0x33, 0x36, 0x43,
            0x40, 0x41, 0x42, 0x45, 0x47, 0x48, 0x49, 0x50, 0x51, 0x59, 0x68, 0x69, 0x6A, 0x6B, 0x6E,
            // What the Trends page plots from a log besides the pages above:
            // both optical modules, the near PHY, the far FPGA and rails.
            // Appended, so readers that take the records as they come are
            // unaffected.
            0x38, 0x39, 0x44, 0x58, 0x62, 0x63, 0x64],
        [],
        [0x01, 0x02]
    ],
    remote: [[], [], []]
};

var CLOG_HANDLE_KEY = "clog_file_handle";
var CLOG_PATH_KEY = "clog_file_path";
var CLOG_LINE_END = "\r\n";

function isclogPage(module, memoryspace, page) {
    var spaces = clogPages[module];
    if (!spaces || !Array.isArray(spaces[memoryspace])) return false;
    return spaces[memoryspace].indexOf(page) >= 0;
}

// The stored file handle, or null when none was ever stored (or it is damaged).
function clogStoredHandle() {
    var text = sessionGet(CLOG_HANDLE_KEY);
    if (text === null) return null;
    try {
        var handle = JSON.parse(text);
        return typeof handle === "number" ? handle : null;
    } catch (e) {
        return null;
    }
}

function clogHandleOpen(handle) {
    return typeof handle === "number" && handle >= 0;
}

function clogRecordingActive() {
    if (typeof window.recording_active === "boolean") return window.recording_active;
    var handle = clogStoredHandle();
    if (handle === null) return false;
    return handle !== -1;
}

// Adds the log's page set to a refresh dataset (in place; also returned):
// a memory space the dataset has no list for takes the log's list, otherwise
// each log page not listed yet is appended.
function addclogPagesToDataset(dataset) {
    if (!dataset.refresh) dataset.refresh = { local: [], remote: [] };
    Object.keys(clogPages).forEach(function (module) {
        var spaces = clogPages[module];
        if (!Array.isArray(dataset.refresh[module])) dataset.refresh[module] = [];
        var target = dataset.refresh[module];
        for (var ms = 0; ms < spaces.length; ms++) {
            if (!Array.isArray(target[ms])) {
                target[ms] = spaces[ms].slice();
                continue;
            }
            spaces[ms].forEach(function (page) {
                if (target[ms].indexOf(page) < 0) target[ms].push(page);
            });
        }
    });
    return dataset;
}

// A page's register texts from the store (null for never read), or null.
function clogPageContent(module, memoryspace, page) {
    var regs = i2cPage(module, memoryspace, page);
    if (!regs) return null;
    var content = new Array(regs.length);
    for (var r = 0; r < regs.length; r++) content[r] = (regs[r] === undefined) ? null : regs[r];
    return content;
}

function clogPageEntry(module, memoryspace, page) {
    return { module: module, memoryspace: memoryspace, page: "0x" + page.toString(16), reg: clogPageContent(module, memoryspace, page) };
}

// One record line: { description, datetime, state } with its line end.
function clogRecordLine(description, datetime, state) {
    return JSON.stringify({ description: description, datetime: datetime, state: state }) + CLOG_LINE_END;
}

function clogHeaderLine(datetime) {
    var state = [];
    Object.keys(clogPages).forEach(function (module) {
        clogPages[module].forEach(function (pages, ms) {
            pages.forEach(function (page) { state.push(clogPageEntry(module, ms, page)); });
        });
    });
    return clogRecordLine("header", datetime, state);
}

function clogDeltaLine(datetime, module, memoryspace, page) {
    return clogRecordLine("delta", datetime, [clogPageEntry(module, memoryspace, page)]);
}

function clogWrite(handle, line) {
    if (window.qtobj && typeof window.qtobj.fwrite === "function") window.qtobj.fwrite(handle, line);
}

function writeClogHeader(handle) {
    clogWrite(handle, clogHeaderLine(getCurrentTimeString()));
}

function clogDataRecvd(module, memoryspace, page) {
    var handle = clogStoredHandle();
    if (!clogHandleOpen(handle)) return;
    clogWrite(handle, clogDeltaLine(getCurrentTimeString(), module, memoryspace, page));
}

function clogReloadPage() {
    if (window.location && typeof window.location.reload === "function") window.location.reload();
}

function startRecordingCLog(filePath) {
    if (clogRecordingActive()) {
        alertDialog("ERROR", "Recording is already active");
        return;
    }
    if (!window.qtobj || typeof window.qtobj.fopen !== "function") return;
    window.qtobj.fopen(filePath, function (handle) {
        handle = Number(handle);
        if (clogHandleOpen(handle)) {
            sessionSet(CLOG_HANDLE_KEY, JSON.stringify(handle));
            sessionSet(CLOG_PATH_KEY, String(filePath));
            window.recording_active = true;
            writeClogHeader(handle);
            callPageHook("on_recording_active", true);
        } else {
            qdebugLog("Continuous log: cannot open " + filePath);
        }
        clogReloadPage();
    });
}

function stopRecordingCLog() {
    var handle = clogStoredHandle();
    if (!clogHandleOpen(handle)) return;
    if (window.qtobj) {
        window.qtobj.fclose(handle);
        window.qtobj.show_directory(sessionGet(CLOG_PATH_KEY) || "");
    }
    sessionSet(CLOG_HANDLE_KEY, JSON.stringify(-1));
    window.recording_active = false;
    callPageHook("on_recording_active", false);
    clogReloadPage();
}
