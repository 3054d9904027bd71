/*
 * Continuous log recording.
 *
 * While a recording runs, the log's page set is read with every refresh and
 * each reading of one of those pages is appended to the log file as a
 * "delta" record; the file starts with a "header" record of the whole set.
 * One JSON object a line, lines ended by CR LF. The application opens,
 * writes and closes the file (fopen_log, fwrite, fclose); every record
 * reaches the file as it is written. The handle and path live in session
 * storage, so every page's runtime continues a recording.
 *
 * A record the application cannot write (a full disk) is lost whole: the
 * file keeps ending on whole records. The recording is then paused: the
 * header's button shows it and a notice on the page says why and how many
 * records are lost since when. It goes on writing with the next record once
 * there is room again (the notice then says when it resumed and what was
 * lost); a header record that was lost is written before anything else.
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
// Records that did not reach the file: { lost, since, reason, resumed }
// (times of day as hh:mm:ss; resumed null while paused), absent when none.
var CLOG_TROUBLE_KEY = "clog_write_trouble";
// "true" while the header record has not reached the file.
var CLOG_HEADER_PENDING_KEY = "clog_header_pending";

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

/* ---- Records that do not reach the file ---------------------------------------------- */

function clogTrouble() {
    var text = sessionGet(CLOG_TROUBLE_KEY);
    if (!text) return null;
    try {
        var trouble = JSON.parse(text);
        return trouble && typeof trouble.lost === "number" ? trouble : null;
    } catch (e) {
        return null;
    }
}

function clogSetTrouble(trouble) {
    sessionSet(CLOG_TROUBLE_KEY, trouble ? JSON.stringify(trouble) : "");
}

function clogTimeOfDay() {
    return getCurrentTimeString().slice(11, 19);
}

// What the page says about records that did not reach the file: { text,
// paused }, text "" when every record did.
function clogTroubleState() {
    var trouble = clogRecordingActive() ? clogTrouble() : null;
    if (!trouble) return { text: "", paused: false };
    var lost = trouble.lost + (trouble.lost === 1 ? " record" : " records");
    var reason = trouble.reason || "Cannot write the log";
    if (trouble.resumed) {
        return { text: "Recording resumed at " + trouble.resumed + ": " + lost + " lost from " + trouble.since +
            " (" + reason + ")", paused: false };
    }
    return { text: reason + ": recording paused, " + lost + " lost since " + trouble.since, paused: true };
}

// Shows the state in the page (a notice at the foot of the window) and
// tells the header (on_recording_trouble).
function clogShowTrouble() {
    var state = clogTroubleState();
    callPageHook("on_recording_trouble", state);
    if (typeof document === "undefined" || !document || !document.body || typeof document.createElement !== "function") return;
    var notice = document.getElementById("clog-notice");
    if (!state.text) {
        if (notice && notice.parentNode) notice.parentNode.removeChild(notice);
        return;
    }
    if (!notice) {
        notice = document.createElement("div");
        notice.id = "clog-notice";
        notice.setAttribute("role", "alert");
        document.body.appendChild(notice);
    }
    notice.className = "clog-notice " + (state.paused ? "paused" : "resumed");
    notice.textContent = state.text;
}

// Asks the application why the writes fail, for the notice; then `then`.
function clogAskReason(handle, then) {
    var done = function () { if (typeof then === "function") then(); };
    if (!window.qtobj || typeof window.qtobj.ferror !== "function") return done();
    window.qtobj.ferror(handle, function (reason) {
        var current = clogTrouble();
        if (current && !current.reason && clogStoredHandle() === handle && reason) {
            current.reason = String(reason);
            clogSetTrouble(current);
            qdebugLog("Continuous log: recording paused: " + current.reason);
            clogShowTrouble();
        }
        done();
    });
}

// The application's answer to one record's write; then `then`.
function clogWriteDone(handle, written, header, then) {
    var done = function () { if (typeof then === "function") then(); };
    if (clogStoredHandle() !== handle) return done(); // stopped (or another recording) meanwhile
    var trouble = clogTrouble();
    if (written) {
        if (header) sessionSet(CLOG_HEADER_PENDING_KEY, "false");
        if (trouble && !trouble.resumed) {
            trouble.resumed = clogTimeOfDay();
            clogSetTrouble(trouble);
            qdebugLog("Continuous log: recording resumed, " + trouble.lost + " records lost");
            clogShowTrouble();
        }
        return done();
    }
    if (header) sessionSet(CLOG_HEADER_PENDING_KEY, "true");
    var first = !trouble || !!trouble.resumed;
    if (first) trouble = { lost: 0, since: clogTimeOfDay(), reason: "", resumed: null };
    trouble.lost++;
    clogSetTrouble(trouble);
    clogShowTrouble();
    if (first) clogAskReason(handle, then);
    else done();
}

function clogWrite(handle, line, header, then) {
    if (!window.qtobj || typeof window.qtobj.fwrite !== "function") {
        if (typeof then === "function") then();
        return;
    }
    window.qtobj.fwrite(handle, line, function (ok) { clogWriteDone(handle, ok === true, header, then); });
}

function writeClogHeader(handle, then) {
    clogWrite(handle, clogHeaderLine(getCurrentTimeString()), true, then);
}

// A reading of a page of the set: its delta record, or, while the header
// record has not reached the file, the header (which holds that page too).
function clogDataRecvd(module, memoryspace, page) {
    var handle = clogStoredHandle();
    if (!clogHandleOpen(handle)) return;
    if (sessionGet(CLOG_HEADER_PENDING_KEY) === "true") writeClogHeader(handle);
    else clogWrite(handle, clogDeltaLine(getCurrentTimeString(), module, memoryspace, page), false);
}

function clogReloadPage() {
    if (window.location && typeof window.location.reload === "function") window.location.reload();
}

function startRecordingCLog(filePath) {
    if (clogRecordingActive()) {
        alertDialog("ERROR", "Recording is already active");
        return;
    }
    if (!window.qtobj || typeof window.qtobj.fopen_log !== "function") return;
    window.qtobj.fopen_log(filePath, function (handle) {
        handle = Number(handle);
        if (clogHandleOpen(handle)) {
            sessionSet(CLOG_HANDLE_KEY, JSON.stringify(handle));
            sessionSet(CLOG_PATH_KEY, String(filePath));
            clogSetTrouble(null);
            sessionSet(CLOG_HEADER_PENDING_KEY, "false");
            window.recording_active = true;
            callPageHook("on_recording_active", true);
            // The reload waits for the header's outcome, which the page must hear.
            writeClogHeader(handle, clogReloadPage);
        } else {
            qdebugLog("Continuous log: cannot open " + filePath);
            clogReloadPage();
        }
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
    clogSetTrouble(null);
    sessionSet(CLOG_HEADER_PENDING_KEY, "false");
    window.recording_active = false;
    callPageHook("on_recording_active", false);
    clogReloadPage();
}

// A page that starts while records are being lost says so at once.
if (typeof window !== "undefined" && typeof window.addEventListener === "function") {
    window.addEventListener("DOMContentLoaded", function () {
        if (!clogTroubleState().text) return;
        clogShowTrouble();
        var trouble = clogTrouble();
        if (!trouble.reason) clogAskReason(clogStoredHandle()); // its answer went with the last page
    });
}
