/*
 * The trend sampler: a page without a view that the application keeps for
 * each board family. It decodes the replies of every module of the family
 * with the pages' own decoders (trends.js) into trend samples, and reads
 * continuous logs for the log viewer the same way.
 *
 * The page that loads it sets TREND_FAMILY first and loads qtcomms.js,
 * misc.js, the family's decoder scripts and trends.js before it.
 *
 * The application's object on the channel is `trendhost`:
 *   signal feed(batchJson)        [[module, timeMs, replyText], ..]; a time
 *                                 below 0 forgets the module, a reply text
 *                                 "" is a gap (the module did not answer)
 *   signal logChunk(job, text)    lines of a log (whole lines; "" resets)
 *   slot commands(json)           the commands that read every page of the
 *                                 family's series (trendCommands), at start
 *   slot ready(seriesJson)        the family's series, once at start
 *   slot samples(json)            [[module, timeMs, [series, value, ..]], ..]
 *   slot logResult(job, json)     {"samples":[[timeMs,[series,value,..]],..],
 *                                  "records":n,"damaged":n}
 */

var samplerSeriesIndex = {};
// The pages (of the near module's memory space 0) that some series reads.
var samplerPagesRead = {};
var samplerSeriesIsLimit = [];
var samplerModules = {};
var samplerLog = null;

// The register store of the sampler is never saved: it is the application's
// modules' stores, one a module, kept here only.
saveI2cStore = function () {};
alertDialog = function (title, text) { qdebugLog("trend sampler: " + title + ": " + text); };
if (TREND_FAMILY === "372-MCX") {
    // Identity replies are stored as the MCX main view stores them.
    isMCXMainViewPage = function () { return true; };
}

function samplerNewModule() {
    return { i2c: createEmptyI2cStore(), state: trendNewState() };
}

function samplerWithStore(module, fn) {
    var saved = window.i2c;
    window.i2c = module.i2c;
    try {
        return fn();
    } finally {
        window.i2c = saved;
    }
}

// A value that has not changed since it was last kept is kept again only
// after SAMPLER_REPEAT_MS: a series is read again with every page it reads
// (a loss with either board's optics, a receive power with the optical
// module's identity page), and such a reading of a page that did not bring
// the value would add a stale copy of it at a later time. An alarm or
// warning limit is the module's constant (most series have four): it is
// decoded every SAMPLER_LIMIT_READ_MS at most and kept again after
// SAMPLER_LIMIT_REPEAT_MS.
var SAMPLER_REPEAT_MS = 10000;
var SAMPLER_LIMIT_READ_MS = 10000;
var SAMPLER_LIMIT_REPEAT_MS = 60000;

// [series index, value, ..] of the series read from `pages`.
function samplerValues(module, pages, timeMs) {
    var flat = [];
    var kept = module.kept || (module.kept = {});
    var want = function (d) {
        if (d.kind !== "limit") return true;
        var last = kept[samplerSeriesIndex[d.id]];
        return !last || timeMs < last.read || timeMs - last.read >= SAMPLER_LIMIT_READ_MS;
    };
    var values = samplerWithStore(module, function () { return trendSample(TREND_FAMILY, pages, timeMs, module.state, want); });
    for (var i = 0; i < values.length; i++) {
        var index = samplerSeriesIndex[values[i][0]];
        if (index === undefined) continue;
        var v = values[i][1];
        v = (typeof v === "number" && isFinite(v)) ? v : null;
        var last = kept[index];
        var repeat = samplerSeriesIsLimit[index] ? SAMPLER_LIMIT_REPEAT_MS : SAMPLER_REPEAT_MS;
        if (last && last.v === v && timeMs >= last.t && timeMs - last.t < repeat) {
            last.read = timeMs;
            continue;
        }
        kept[index] = { v: v, t: timeMs, read: timeMs };
        flat.push(index, v);
    }
    return flat;
}

// The register pages a reply brought into the store.
function samplerReplyPages(result) {
    if (!result.success) return [];
    if (result.type === "v") return [result.page];
    if (result.type === "i\r\n") return [0x55];
    if (result.type === "t\r\n") return [0x56];
    return [];
}

function samplerFeed(batch) {
    var out = [];
    for (var i = 0; i < batch.length; i++) {
        var id = batch[i][0], timeMs = batch[i][1], text = batch[i][2];
        if (timeMs < 0) {
            delete samplerModules[id];
            continue;
        }
        var module = samplerModules[id] || (samplerModules[id] = samplerNewModule());
        if (text === "") {
            // No reply: every series kept so far has a gap here, and the
            // next reading is kept whatever it is.
            var gap = [];
            Object.keys(module.kept || {}).forEach(function (index) { gap.push(Number(index), null); });
            module.kept = {};
            if (gap.length) out.push([id, timeMs, gap]);
            continue;
        }
        var result;
        try {
            result = samplerWithStore(module, function () { return store_datarecvd(text); });
        } catch (e) {
            logRuntimeError("trend sampler reply", e);
            continue;
        }
        // Time 0: a reply from before (a renderer that started again) only fills the store.
        if (timeMs === 0) continue;
        var pages = samplerReplyPages(result);
        if (pages.length === 0) continue;
        var values = samplerValues(module, pages, timeMs);
        if (values.length) out.push([id, timeMs, values]);
    }
    return out;
}

/* ---- Continuous logs ------------------------------------------------------------------ */

// "2024-11-14 09:05:03.042", local time, in ms since the epoch; NaN when
// the text is not such a time.
function samplerLogTime(text) {
    var m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,3}))?$/.exec(String(text));
    if (!m) return NaN;
    var ms = m[7] ? Number((m[7] + "00").slice(0, 3)) : 0;
    var date = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6]), ms);
    return date.getTime();
}

var SAMPLER_HEX = (function () {
    var table = [];
    for (var c = 0; c < 128; c++) table.push((c >= 48 && c <= 57) || (c >= 65 && c <= 70) || (c >= 97 && c <= 102));
    return table;
})();

// Two hex digits, as isRegisterText takes them, without a regular expression
// (a log has millions).
function samplerRegisterText(v) {
    return typeof v === "string" && v.length === 2 && SAMPLER_HEX[v.charCodeAt(0)] === true && SAMPLER_HEX[v.charCodeAt(1)] === true;
}

// One page entry of a record into the store; the page number, or -1 when
// the entry is damaged.
function samplerApplyEntry(store, entry) {
    if (!entry || typeof entry !== "object") return -1;
    var module = entry.module, space = entry.memoryspace;
    var page = typeof entry.page === "string" && /^0x[0-9a-fA-F]{1,2}$/.test(entry.page) ? parseInt(entry.page, 16) : -1;
    if (!validStoreAddress(module, space, page)) return -1;
    var regs = entry.reg;
    if (regs === null) {
        store[module][space][page] = null;
        return page;
    }
    if (!Array.isArray(regs)) return -1;
    // As read: an array of register texts (null where never read). Anything
    // else in it is dropped, as the store drops it.
    var copy = regs.length === I2C_REGISTERS ? regs : new Array(I2C_REGISTERS);
    for (var r = 0; r < I2C_REGISTERS; r++) {
        var v = r < regs.length ? regs[r] : undefined;
        copy[r] = samplerRegisterText(v) ? v : undefined;
    }
    store[module][space][page] = copy;
    return module === "local" && space === 0 ? page : -1;
}

// A delta record exactly as the program writes it (most lines of a log):
// read by this pattern, without a JSON parse. A line of this form for a page
// no series reads is only counted; any other line is parsed as JSON.
var SAMPLER_DELTA_LINE = /^\{"description":"delta","datetime":"([^"\\]*)","state":\[\{"module":"(local|remote)","memoryspace":([0-2]),"page":"0x([0-9a-f]{1,2})","reg":(null|\[(?:(?:"[0-9A-Fa-f]{2}"|null),)*(?:"[0-9A-Fa-f]{2}"|null)\])\}\]\}$/;

// The register texts of a "reg" member that the pattern matched.
function samplerDeltaRegisters(text) {
    if (text === "null") return null;
    var items = text.slice(1, -1).split(",");
    var regs = new Array(I2C_REGISTERS);
    for (var r = 0; r < I2C_REGISTERS; r++) {
        var item = r < items.length ? items[r] : "null";
        regs[r] = item === "null" ? undefined : item.slice(1, 3);
    }
    return regs;
}

// One record line into the log's store: "unread" (a page no series reads),
// "damaged", or the pages it brought and its time.
function samplerLogRecord(line) {
    var m = SAMPLER_DELTA_LINE.exec(line);
    if (m !== null) {
        var page = parseInt(m[4], 16), space = Number(m[3]);
        if (!(m[2] === "local" && space === 0 && samplerPagesRead[page] === true)) return "unread";
        var timeMs = samplerLogTime(m[1]);
        if (!isFinite(timeMs)) return "damaged";
        // The page as it was when last decoded (most pages of a log repeat
        // themselves): nothing to decode before SAMPLER_REPEAT_MS, when a
        // value would be kept again (and a rate falls to what it is).
        var last = samplerLog.decoded[page];
        if (last && last.text === m[5] && timeMs >= last.t && timeMs - last.t < SAMPLER_REPEAT_MS) return "unread";
        samplerLog.decoded[page] = { text: m[5], t: timeMs };
        samplerLog.i2c.local[0][page] = samplerDeltaRegisters(m[5]);
        return { timeMs: timeMs, pages: [page] };
    }
    var record = null;
    try {
        record = JSON.parse(line);
    } catch (e) {
        return "damaged";
    }
    var time = record && typeof record === "object" ? samplerLogTime(record.datetime) : NaN;
    if (!isFinite(time) || !Array.isArray(record.state)) return "damaged";
    var pages = [];
    for (var k = 0; k < record.state.length; k++) {
        if (!record.state[k] || typeof record.state[k] !== "object") return "damaged";
    }
    for (k = 0; k < record.state.length; k++) {
        var p = samplerApplyEntry(samplerLog.i2c, record.state[k]);
        if (p >= 0) pages.push(p);
    }
    return { timeMs: time, pages: pages };
}

function samplerLogLines(text) {
    if (samplerLog === null) {
        samplerLog = samplerNewModule();
        samplerLog.decoded = {};
    }
    var lines = text.split("\n");
    var samples = [], records = 0, damaged = 0;
    for (var i = 0; i < lines.length; i++) {
        var line = lines[i].trim();
        if (line === "") continue;
        var record = samplerLogRecord(line);
        if (record === "damaged") {
            damaged++;
            continue;
        }
        records++;
        if (record === "unread" || record.pages.length === 0) continue;
        var values = samplerValues(samplerLog, record.pages, record.timeMs);
        if (values.length) samples.push([record.timeMs, values]);
    }
    return { samples: samples, records: records, damaged: damaged };
}

/* ---- Channel ----------------------------------------------------------------------------- */

function samplerSeriesList() {
    var list = trendSeries(TREND_FAMILY);
    samplerSeriesIndex = {};
    samplerPagesRead = {};
    samplerSeriesIsLimit = [];
    for (var i = 0; i < list.length; i++) {
        samplerSeriesIndex[list[i].id] = i;
        samplerSeriesIsLimit.push(list[i].kind === "limit");
        for (var k = 0; k < list[i].pages.length; k++) samplerPagesRead[list[i].pages[k]] = true;
    }
    return list;
}

function samplerStart() {
    var list = samplerSeriesList();
    new QWebChannel(qt.webChannelTransport, function (channel) {
        var host = channel.objects.trendhost;
        host.feed.connect(function (batchJson) {
            var out;
            try {
                out = samplerFeed(JSON.parse(batchJson));
            } catch (e) {
                logRuntimeError("trend sampler feed", e);
                out = [];
            }
            if (out.length) host.samples(JSON.stringify(out));
        });
        host.logChunk.connect(function (job, text) {
            var result;
            if (text === "") {
                samplerLog = null;
                result = { samples: [], records: 0, damaged: 0 };
            } else {
                try {
                    result = samplerLogLines(text);
                } catch (e) {
                    logRuntimeError("trend sampler log", e);
                    result = { samples: [], records: 0, damaged: 0, error: String(e) };
                }
            }
            host.logResult(job, JSON.stringify(result));
        });
        if (typeof host.commands === "function") host.commands(JSON.stringify(trendCommands(TREND_FAMILY)));
        host.ready(JSON.stringify(list));
    });
}
