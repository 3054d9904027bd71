/*
 * The Trends page of every family (372-KMX/trends.html, 372-WQN2/...,
 * 372-MCX/...): the module's history from the application, one uPlot
 * chart per unit on a shared time axis.
 *
 * The history comes from qtobj.trend_history(mode, sinceMs, callback) as
 * JSON text { series: [{ id, label, unit }], tracks: [{ s: [series
 * indices], t: [ms], v: [[values of s[0]], ..] }], first, last }. Live, the
 * page asks once a second for what came after the last time it holds and
 * appends it. A log opened with qtobj.trend_open_log() arrives through
 * the signals trend_log_progress(permille) and trend_log_loaded(summary).
 *
 * Loaded after qtcomms.js, misc.js, uPlot.iife.min.js and trends.js; the
 * body's data-family names the family. trendsPageMain() starts it.
 */

var TRENDS_POLL_MS = 1000;
var TRENDS_RANGES = [["5m", "Last 5 min", 5 * 60000], ["1h", "Last 1 h", 3600000], ["24h", "Last 24 h", 86400000], ["all", "All", null]];
// Charts by unit in this order; units not named come after them.
var TRENDS_GROUP_ORDER = ["dBm", "dB", "\u00b0C", "V", "mA", "/s", "state"];
var TRENDS_GROUP_TITLES = {
    "dBm": "Optical power", "dB": "Loss and gain", "\u00b0C": "Temperature", "V": "Voltage", "mA": "Current",
    "/s": "Counters (per second)", "state": "States"
};
var TRENDS_COLOURS = ["#7DB6F0", "#FFD37A", "#7BE0A0", "#FF8F8F", "#C59BF5", "#5ED6D6", "#F5A36B", "#E98FD0", "#B8D86B", "#9AA8FF",
    "#F2F4F7", "#FFB3B3"];
// A band's lane: the band is drawn from lane (off) to lane + TRENDS_BAND_HEIGHT (on).
var TRENDS_BAND_HEIGHT = 0.7;
// Pixel columns of a chart per bucket when the view holds more samples than
// the chart can show (each bucket draws its least and greatest value).
var TRENDS_BUCKET_PX = 1;
var TRENDS_MAIN_PAGES = {
    "372-KMX": "qrc:/html/372-KMX/stack-view.html",
    "372-WQN2": "qrc:/html/372-WQN2/main-view.html",
    "372-MCX": "qrc:/html/372-MCX/MCX-main-view.html"
};

var trends = {
    family: "",
    bridge: null,
    mode: "live",
    source: "",
    logError: "",      // why the log shown is no log, or could not be read
    series: [],        // { id, label, unit, kind, group, of, limit, colour }
    indexOf: {},       // id → index in series
    tracks: {},        // key (series indices) → { s, t, v }
    trackKeys: [],
    first: null,
    last: null,
    groups: [],        // { name, members: [series index], chart, table, lanes, legend }
    range: "all",      // a TRENDS_RANGES key, or "custom" after a zoom or pan
    view: null,        // { min, max } the charts show
    hidden: {},        // id → true
    showLimits: true,
    busy: false,
    timer: null,
    cursorTime: null,
    layoutFrame: null
};

/* ---- Data ---------------------------------------------------------------------------------------- */

function trendsClearData() {
    trends.series = [];
    trends.indexOf = {};
    trends.tracks = {};
    trends.trackKeys = [];
    trends.first = null;
    trends.last = null;
    trends.view = null;
    trends.groups.forEach(function (g) { if (g.chart) g.chart.destroy(); });
    trends.groups = [];
    var charts = pageElement("trend_charts");
    if (charts) charts.innerHTML = "";
}

function trendsPushAll(target, items) {
    for (var i = 0; i < items.length; i++) target.push(items[i]);
}

// Takes the series list of a history answer; true when a series is new.
function trendsTakeSeries(list) {
    var added = false;
    (list || []).forEach(function (s, i) {
        if (i < trends.series.length) return;
        var info = trendSeriesInfo(s.id, s.unit);
        trends.series.push({ id: String(s.id), label: String(s.label || s.id), unit: String(s.unit || ""), kind: info.kind,
            group: info.group, of: info.of, limit: info.limit, colour: null });
        trends.indexOf[s.id] = i;
        added = true;
    });
    return added;
}

// Appends a history answer's tracks; the new part, by track key.
function trendsTakeTracks(tracks) {
    var chunk = {};
    (tracks || []).forEach(function (track) {
        if (!track || !Array.isArray(track.s) || !Array.isArray(track.t) || !track.t.length) return;
        var key = track.s.join(",");
        var mine = trends.tracks[key];
        if (!mine) {
            mine = trends.tracks[key] = { s: track.s.slice(), t: [], v: track.s.map(function () { return []; }) };
            trends.trackKeys.push(key);
        }
        // Times of a track only go forward: what the page holds already is left out.
        var from = mine.t.length ? trendsAfter(track.t, mine.t[mine.t.length - 1]) : 0;
        if (from >= track.t.length) return;
        var t = from ? track.t.slice(from) : track.t;
        var v = track.s.map(function (_, k) { var column = track.v[k] || []; return from ? column.slice(from) : column; });
        trendsPushAll(mine.t, t);
        v.forEach(function (column, k) { trendsPushAll(mine.v[k], column); });
        chunk[key] = { s: track.s, t: t, v: v };
        var t0 = t[0], t1 = t[t.length - 1];
        if (trends.first === null || t0 < trends.first) trends.first = t0;
        if (trends.last === null || t1 > trends.last) trends.last = t1;
    });
    return chunk;
}

// First index of a sorted time column with t > after (binary search).
function trendsAfter(times, after) {
    var lo = 0, hi = times.length;
    while (lo < hi) {
        var mid = (lo + hi) >> 1;
        if (times[mid] <= after) lo = mid + 1; else hi = mid;
    }
    return lo;
}

// What a group's chart draws of the view min..max (a little beyond, so lines
// run to the edges): [times, column of each member]. While the view holds
// no more than about two samples a pixel column the samples themselves,
// aligned across tracks; else each track's samples in `points` buckets of
// equal time, each bucket its least and greatest value (a gap where it
// held only gaps). Bands are lifted onto their lanes.
function trendsViewTable(group, min, max, points) {
    var span = Math.max(1, max - min);
    var lo = min - span * 0.02, hi = max + span * 0.02;
    var parts = [];
    var most = 0;
    trends.trackKeys.forEach(function (key) {
        var track = trends.tracks[key];
        var ks = [], ats = [];
        track.s.forEach(function (index, k) {
            var at = group.members.indexOf(index);
            if (at >= 0) { ks.push(k); ats.push(at); }
        });
        if (!ks.length) return;
        var i0 = Math.max(0, trendsAfter(track.t, lo) - 1), i1 = Math.min(track.t.length, trendsAfter(track.t, hi) + 1);
        if (i1 <= i0) return;
        parts.push({ track: track, ks: ks, ats: ats, i0: i0, i1: i1 });
        most = Math.max(most, i1 - i0);
    });
    var columns = group.members.length;
    if (!parts.length) return trendsEmptyTable(columns);
    var table = most <= points * 2 ? trendsRawTable(parts, columns) : trendsBucketTable(parts, columns, lo, hi, points);
    if (group.lanes) {
        for (var c = 0; c < columns; c++) {
            var lane = group.lanes[c], col = table[c + 1];
            for (var i = 0; i < col.length; i++) if (col[i] !== null && col[i] !== undefined) col[i] = lane + (col[i] ? TRENDS_BAND_HEIGHT : 0);
        }
    }
    return table;
}

function trendsEmptyTable(columns) {
    var table = [[]];
    for (var c = 0; c < columns; c++) table.push([]);
    return table;
}

// The samples of the parts, aligned (uPlot.join: undefined where a track has no sample).
function trendsRawTable(parts, columns) {
    var tables = [], where = [];
    parts.forEach(function (part) {
        var table = [part.track.t.slice(part.i0, part.i1)];
        part.ks.forEach(function (k, n) {
            table.push(part.track.v[k].slice(part.i0, part.i1));
            where.push(part.ats[n]);
        });
        tables.push(table);
    });
    var joined = tables.length === 1 ? tables[0] : uPlot.join(tables);
    var out = [joined[0]];
    for (var c = 0; c < columns; c++) {
        // A series read with different pages (the header record of a log
        // holds every series; a loss is read with either board's optics)
        // is in more than one track: its column takes the samples of all.
        var col = null;
        for (var w = 0; w < where.length; w++) {
            if (where[w] !== c) continue;
            var src = joined[w + 1];
            if (col === null) {
                col = src.slice();
                continue;
            }
            for (var i = 0; i < src.length; i++) {
                if (src[i] !== undefined && (col[i] === undefined || col[i] === null)) col[i] = src[i];
            }
        }
        out.push(col === null ? new Array(joined[0].length).fill(undefined) : col);
    }
    return out;
}

// Each track keeps the least and greatest value of every whole block of
// TRENDS_BLOCK samples (null: only gaps), so a long view reads blocks, not samples.
var TRENDS_BLOCK = 8;

function trendsUpdateBlocks(track) {
    if (!track.blocks) track.blocks = { count: 0, t1: [], min: track.s.map(function () { return []; }), max: track.s.map(function () { return []; }) };
    var blocks = track.blocks;
    while ((blocks.count + 1) * TRENDS_BLOCK <= track.t.length) {
        var from = blocks.count * TRENDS_BLOCK, to = from + TRENDS_BLOCK;
        for (var k = 0; k < track.s.length; k++) {
            var v = track.v[k], least = null, most = null;
            for (var i = from; i < to; i++) {
                var x = v[i];
                if (x === null || x === undefined) continue;
                if (least === null) { least = most = x; } else if (x < least) least = x; else if (x > most) most = x;
            }
            blocks.min[k].push(least);
            blocks.max[k].push(most);
        }
        blocks.t1.push(track.t[to - 1]);
        blocks.count++;
    }
    return blocks;
}

// Least and greatest value per bucket of `points` buckets over lo..hi: two
// times a bucket, its start (the least) and its middle (the greatest).
function trendsBucketTable(parts, columns, lo, hi, points) {
    var step = (hi - lo) / points;
    var n = points + 1;
    var out = [new Array(2 * n)];
    for (var b = 0; b < n; b++) {
        out[0][2 * b] = lo + b * step;
        out[0][2 * b + 1] = lo + (b + 0.5) * step;
    }
    for (var c = 0; c < columns; c++) out.push(new Array(2 * n).fill(undefined));
    parts.forEach(function (part) {
        var t = part.track.t;
        var blocks = trendsUpdateBlocks(part.track);
        var blocked = blocks.count * TRENDS_BLOCK;
        part.ks.forEach(function (k, m) {
            var v = part.track.v[k], col = out[part.ats[m] + 1];
            var bmin = blocks.min[k], bmax = blocks.max[k];
            var bucket = -1, least = 0, most = 0, any = false, held = false;
            // Another track of the same series may have filled the bucket: the two merge.
            var flush = function () {
                if (bucket < 0 || bucket >= n) return;
                var a = col[2 * bucket], z = col[2 * bucket + 1];
                if (!any) {
                    if (a === undefined) col[2 * bucket] = col[2 * bucket + 1] = null;
                    return;
                }
                col[2 * bucket] = typeof a === "number" && a < least ? a : least;
                col[2 * bucket + 1] = typeof z === "number" && z > most ? z : most;
            };
            for (var i = part.i0; i < part.i1; i++) {
                var b = Math.floor((t[i] - lo) / step);
                if (b !== bucket) {
                    if (held) flush();
                    bucket = b;
                    any = false;
                    held = true;
                }
                // A whole block within this bucket: its least and greatest.
                if (i % TRENDS_BLOCK === 0 && i + TRENDS_BLOCK <= blocked && i + TRENDS_BLOCK <= part.i1) {
                    var j = i / TRENDS_BLOCK;
                    if (Math.floor((blocks.t1[j] - lo) / step) === b) {
                        if (bmin[j] !== null) {
                            if (!any) { least = bmin[j]; most = bmax[j]; any = true; } else {
                                if (bmin[j] < least) least = bmin[j];
                                if (bmax[j] > most) most = bmax[j];
                            }
                        }
                        i += TRENDS_BLOCK - 1;
                        continue;
                    }
                }
                var x = v[i];
                if (x === null || x === undefined) continue;
                if (!any) { least = most = x; any = true; } else if (x < least) least = x; else if (x > most) most = x;
            }
            if (held) flush();
        });
    });
    return out;
}

/* ---- Groups and charts ----------------------------------------------------------------------------- */

function trendsGroupRank(name) {
    var i = TRENDS_GROUP_ORDER.indexOf(name);
    return i < 0 ? TRENDS_GROUP_ORDER.length : i;
}

// The groups of the series list, in chart order, each with its members
// (value, rate and band series first, then the limits).
function trendsBuildGroups() {
    var byName = {};
    var names = [];
    trends.series.forEach(function (s, index) {
        if (!byName[s.group]) {
            byName[s.group] = { name: s.group, members: [], chart: null, table: null, lanes: null, legend: null };
            names.push(s.group);
        }
        byName[s.group].members.push(index);
    });
    names.sort(function (a, b) { return trendsGroupRank(a) - trendsGroupRank(b) || names.indexOf(a) - names.indexOf(b); });
    return names.map(function (name) {
        var g = byName[name];
        g.members.sort(function (a, b) {
            var la = trends.series[a].kind === "limit", lb = trends.series[b].kind === "limit";
            return la === lb ? a - b : (la ? 1 : -1);
        });
        var colour = 0;
        g.members.forEach(function (index) {
            var s = trends.series[index];
            if (s.kind !== "limit") s.colour = TRENDS_COLOURS[colour++ % TRENDS_COLOURS.length];
        });
        g.members.forEach(function (index) {
            var s = trends.series[index];
            if (s.kind === "limit") {
                var of = trends.series[trends.indexOf[s.of]];
                s.colour = of && of.colour ? of.colour : TRENDS_COLOURS[0];
            }
        });
        if (name === "state") g.lanes = g.members.map(function (_, i) { return g.members.length - 1 - i; });
        return g;
    });
}

function trendsSeriesShown(s) {
    if (s.kind !== "limit") return !trends.hidden[s.id];
    var of = trends.indexOf[s.of];
    return trends.showLimits && (of === undefined || !trends.hidden[s.of]);
}

function trendsTimeText(ms, withDate) {
    var d = new Date(ms);
    var two = function (n) { return (n < 10 ? "0" : "") + n; };
    var time = two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds());
    return withDate ? d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate()) + " " + time : time;
}

// Time axis labels in local 24-hour time; the date under the first label
// of each day.
function trendsAxisTimes(u, splits, axisIdx, space, incr) {
    var two = function (n) { return (n < 10 ? "0" : "") + n; };
    var lastDay = null;
    return splits.map(function (ms) {
        var d = new Date(ms);
        var day = d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate());
        var text = incr >= 86400000 ? two(d.getMonth() + 1) + "-" + two(d.getDate())
            : two(d.getHours()) + ":" + two(d.getMinutes()) + (incr < 60000 ? ":" + two(d.getSeconds()) : "");
        if (day !== lastDay && incr < 86400000) text += "\n" + day;
        lastDay = day;
        return text;
    });
}

function trendsValueText(s, v) {
    if (v === null || v === undefined) return "\u2014";
    if (s.kind === "band") return v ? "on" : "off";
    var a = Math.abs(v);
    var text = a >= 1000 ? v.toFixed(0) : a >= 100 ? v.toFixed(1) : v.toFixed(2);
    return text + (s.unit && s.unit !== "/s" ? " " + s.unit : "");
}


function trendsChartOptions(group, size) {
    var series = [{}];
    group.members.forEach(function (index) {
        var s = trends.series[index];
        var limit = s.kind === "limit";
        series.push({
            label: s.label,
            stroke: s.colour,
            // One pixel: the browser draws hairlines fastest.
            width: 1,
            dash: limit ? (s.limit.indexOf("Alarm") > 0 ? [6, 4] : [2, 4]) : undefined,
            alpha: limit ? 0.75 : 1,
            show: trendsSeriesShown(s),
            spanGaps: false,
            paths: group.lanes ? uPlot.paths.stepped({ align: 1 }) : undefined,
            points: { show: false }
        });
    });
    var yAxis = {
        stroke: "#B9C1CC", grid: { stroke: "rgba(143,153,166,0.18)", width: 1 }, ticks: { stroke: "rgba(143,153,166,0.3)", width: 1 },
        size: 56, font: "11px " + "'DejaVu Sans', sans-serif"
    };
    if (group.lanes) {
        yAxis.splits = function () { return group.lanes.map(function (l) { return l + TRENDS_BAND_HEIGHT / 2; }); };
        yAxis.values = function () { return group.lanes.map(function () { return ""; }); };
        yAxis.grid = { show: false };
    }
    return {
        width: size.width,
        height: size.height,
        ms: 1,
        legend: { show: false },
        padding: [10, 28, 0, 0],
        cursor: {
            sync: { key: "trends-" + trends.family, setSeries: false },
            drag: { x: true, y: false, setScale: false },
            points: { size: 6 },
            bind: { mousedown: trendsMouseDown }
        },
        scales: {
            x: { time: true },
            y: group.lanes ? { auto: false, range: [-0.2, group.lanes.length - 0.1] } : {
                range: function (u, min, max) {
                    if (min === null || max === null) return [0, 1];
                    var pad = (max - min) * 0.08 || Math.abs(max) * 0.05 || 1;
                    return [min - pad, max + pad];
                }
            }
        },
        axes: [{
            stroke: "#B9C1CC", grid: { stroke: "rgba(143,153,166,0.18)", width: 1 }, ticks: { stroke: "rgba(143,153,166,0.3)", width: 1 },
            font: "11px 'DejaVu Sans', sans-serif", size: 44, space: 80, values: trendsAxisTimes
        }, yAxis],
        series: series,
        hooks: {
            setCursor: [function (u) { trendsCursorMoved(group, u); }]
        }
    };
}

// Legend width beside each chart, and the heights charts take.
var TRENDS_LEGEND_PX = 250;
var TRENDS_MIN_CHART_PX = 170;
var TRENDS_LEGEND_ROW_PX = 21;
var TRENDS_MAX_CHART_PX = 360;

// About three charts fill the window's height; a chart is at least as
// tall as its legend (up to the largest height).
function trendsChartSize(group, count) {
    var host = pageElement("trend_charts");
    var width = Math.max(320, (host ? host.clientWidth : 800) - TRENDS_LEGEND_PX - 22);
    var top = host ? host.getBoundingClientRect().top + window.scrollY : 200;
    var height = Math.floor((window.innerHeight - top - 12) / Math.min(3, Math.max(1, count))) - 44;
    var entries = group.members.filter(function (i) { return trends.series[i].kind !== "limit"; }).length;
    height = Math.max(height, entries * TRENDS_LEGEND_ROW_PX + 8);
    return { width: width, height: Math.max(TRENDS_MIN_CHART_PX, Math.min(TRENDS_MAX_CHART_PX, height)) };
}

function trendsBuildLegend(group, box) {
    group.legend = [];
    group.members.forEach(function (index, at) {
        var s = trends.series[index];
        if (s.kind === "limit") return;
        var row = document.createElement("button");
        row.type = "button";
        row.className = "trend-legend-item" + (trends.hidden[s.id] ? " off" : "");
        row.title = "Show or hide " + s.label;
        row.setAttribute("data-series", s.id);
        row.innerHTML = '<span class="swatch" style="background:' + s.colour + '"></span><span class="name"></span><span class="reading"></span>';
        row.querySelector(".name").textContent = s.label;
        row.onclick = function () { trendsToggleSeries(s.id); };
        box.appendChild(row);
        group.legend.push({ at: at, row: row, reading: row.querySelector(".reading") });
    });
}

function trendsCreateCharts() {
    var host = pageElement("trend_charts");
    host.innerHTML = "";
    trends.groups.forEach(function (group) {
        var size = trendsChartSize(group, trends.groups.length);
        var card = document.createElement("section");
        card.className = "trend-chart section";
        card.setAttribute("data-group", group.name);
        var title = document.createElement("h3");
        title.textContent = TRENDS_GROUP_TITLES[group.name] || group.name;
        if (group.name !== "state" && group.name !== "/s") {
            var unit = document.createElement("span");
            unit.className = "unit";
            unit.textContent = group.name;
            title.appendChild(unit);
        }
        card.appendChild(title);
        var row = document.createElement("div");
        row.className = "trend-chart-row";
        var plot = document.createElement("div");
        plot.className = "trend-plot";
        var legend = document.createElement("div");
        legend.className = "trend-legend";
        row.appendChild(plot);
        row.appendChild(legend);
        card.appendChild(row);
        host.appendChild(card);
        group.chart = new uPlot(trendsChartOptions(group, size), trendsEmptyTable(group.members.length), plot);
        trendsBuildLegend(group, legend);
    });
    trendsApplyRange();
    trendsShowReadings();
}

/* ---- Views: ranges, zoom, pan ---------------------------------------------------------------------------- */

function trendsRangeSpan(key) {
    for (var i = 0; i < TRENDS_RANGES.length; i++) if (TRENDS_RANGES[i][0] === key) return TRENDS_RANGES[i][2];
    return null;
}

// Shows min..max on every chart.
function trendsSetX(min, max) {
    trends.view = { min: min, max: max };
    trends.groups.forEach(function (g) {
        if (!g.chart) return;
        var points = Math.max(100, Math.min(4000, Math.round(g.chart.bbox.width / (window.devicePixelRatio || 1) / TRENDS_BUCKET_PX)));
        g.table = trendsViewTable(g, min, max, points);
        g.chart.batch(function () {
            g.chart.setData(g.table, false);
            g.chart.setScale("x", { min: min, max: max });
        });
    });
}

// The view of the chosen range: the last span of the data, or all of it;
// a custom view stays where it is.
var TRENDS_MIN_SPAN_MS = 5000;

function trendsRangeView() {
    if (trends.first === null) return null;
    if (trends.range === "custom" && trends.view) return trends.view;
    var span = trendsRangeSpan(trends.range);
    var max = trends.last;
    var min = span === null ? trends.first : Math.max(trends.first, max - span);
    // A history of a few seconds shows as what it is; a span is at least 5 s.
    if (max - min < TRENDS_MIN_SPAN_MS) min = max - TRENDS_MIN_SPAN_MS;
    return { min: min, max: max };
}

function trendsApplyRange() {
    var view = trendsRangeView();
    if (view) trendsSetX(view.min, view.max);
}

function trendsChooseRange(key) {
    trends.range = key;
    trendsShowRangeButtons();
    trendsApplyRange();
}

function trendsShowRangeButtons() {
    TRENDS_RANGES.forEach(function (r) {
        var b = pageElement("range_" + r[0]);
        if (b) b.classList.toggle("active", trends.range === r[0]);
    });
}

// A span dragged across one chart (when the button is let go): every chart
// shows it, the range is custom.
function trendsSelected(u) {
    var sel = u.select;
    if (!sel || sel.width < 3) return;
    var min = u.posToVal(sel.left, "x"), max = u.posToVal(sel.left + sel.width, "x");
    u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
    if (max - min < 2000) return;
    trends.range = "custom";
    trendsShowRangeButtons();
    trendsSetX(min, max);
}

// Moves the view by `fraction` of its span, not past the data.
function trendsPan(u, fraction) {
    var x = trends.view;
    if (!x || trends.first === null) return;
    var span = x.max - x.min;
    var shift = span * fraction;
    var lo = Math.min(trends.first, x.min), hi = Math.max(trends.last, x.max);
    var min = Math.max(lo, Math.min(hi - span, x.min + shift));
    trends.range = "custom";
    trendsShowRangeButtons();
    trendsSetX(min, min + span);
}

function trendsZoom(u, factor, atX) {
    var x = trends.view;
    if (!x) return;
    var min = atX - (atX - x.min) * factor, max = atX + (x.max - atX) * factor;
    if (max - min < 2000) return;
    trends.range = "custom";
    trendsShowRangeButtons();
    trendsSetX(Math.max(min, trends.first - (max - min)), Math.min(max, trends.last + (max - min)));
}

// Shift+drag pans; a plain drag is uPlot's zoom selection.
function trendsMouseDown(u, target, handler) {
    return function (e) {
        if (e.button === 0 && !e.shiftKey) {
            var done = function () {
                document.removeEventListener("mouseup", done);
                setTimeout(function () { trendsSelected(u); }, 0);
            };
            document.addEventListener("mouseup", done);
        }
        if (!e.shiftKey || e.button !== 0) return handler(e);
        e.preventDefault();
        if (!trends.view) return null;
        var startX = e.clientX, x0 = trends.view.min, x1 = trends.view.max;
        var frame = null, lastMove = null;
        var width = u.over.getBoundingClientRect().width || 1;
        var move = function (m) {
            lastMove = m;
            if (frame !== null) return;
            frame = window.requestAnimationFrame(function () {
                frame = null;
                var dt = (lastMove.clientX - startX) / width * (x1 - x0);
                trends.range = "custom";
                trendsShowRangeButtons();
                trendsSetX(x0 - dt, x1 - dt);
            });
        };
        var up = function () {
            document.removeEventListener("mousemove", move);
            document.removeEventListener("mouseup", up);
        };
        document.addEventListener("mousemove", move);
        document.addEventListener("mouseup", up);
        return null;
    };
}

function trendsWheel(group, e) {
    var u = group.chart;
    if (!u || trends.first === null) return;
    e.preventDefault();
    var delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
    if (e.ctrlKey) {
        var rect = u.over.getBoundingClientRect();
        trendsZoom(u, delta > 0 ? 1.25 : 0.8, u.posToVal(e.clientX - rect.left, "x"));
    } else {
        trendsPan(u, (delta > 0 ? 1 : -1) * 0.1);
    }
}

/* ---- Read-out and legend ------------------------------------------------------------------------------ */

function trendsCursorMoved(group, u) {
    var idx = u.cursor.idx;
    if (u.cursor.left < 0 || idx === null || idx === undefined) {
        trends.cursorTime = null;
    } else {
        trends.cursorTime = u.data[0][idx];
    }
    trendsShowReading(group, idx === undefined ? null : idx);
    var readout = pageElement("trend_cursor");
    if (readout) readout.textContent = trends.cursorTime === null ? "" : trendsTimeText(trends.cursorTime, true);
}

// A series' latest sample (null for a gap, undefined for none).
// The series' newest value of all the tracks that hold it (a series read
// with different pages is in more than one).
function trendsLatest(index) {
    var best, bestTime = -Infinity;
    for (var k = 0; k < trends.trackKeys.length; k++) {
        var track = trends.tracks[trends.trackKeys[k]];
        var at = track.s.indexOf(index);
        if (at < 0) continue;
        var column = track.v[at];
        // Back over a few gaps only: a series without a value for long shows none.
        for (var i = track.t.length - 1, stop = Math.max(0, track.t.length - 256); i >= stop && track.t[i] > bestTime; i--) {
            if (column[i] !== null && column[i] !== undefined) {
                best = column[i];
                bestTime = track.t[i];
                break;
            }
        }
    }
    return best;
}

// Each legend entry's value at the cursor (`idx` of the chart's table: the
// last sample at or before it), or its latest sample without a cursor.
function trendsShowReading(group, idx) {
    if (!group.legend || !group.chart) return;
    var data = group.chart.data;
    group.legend.forEach(function (entry) {
        var index = group.members[entry.at];
        var v;
        if (idx === null || idx === undefined || idx < 0) {
            v = trendsLatest(index);
        } else {
            var column = data[entry.at + 1] || [];
            for (var i = idx; i >= 0 && i > idx - 64 && v === undefined; i--) v = column[i];
            if (group.lanes && v !== null && v !== undefined) v = v - group.lanes[entry.at] > TRENDS_BAND_HEIGHT / 2 ? 1 : 0;
        }
        var text = trendsValueText(trends.series[index], v);
        if (entry.reading.textContent !== text) entry.reading.textContent = text;
    });
}

function trendsShowReadings() {
    trends.groups.forEach(function (g) { trendsShowReading(g, null); });
}

function trendsHiddenKey() { return "trends_hidden_" + trends.family; }
function trendsLimitsKey() { return "trends_limits_" + trends.family; }

function trendsRestoreHidden() {
    trends.hidden = {};
    try {
        var list = JSON.parse(window.sessionStorage.getItem(trendsHiddenKey()) || "[]");
        if (Array.isArray(list)) list.forEach(function (id) { trends.hidden[id] = true; });
    } catch (e) {
        trends.hidden = {};
    }
    trends.showLimits = sessionGet(trendsLimitsKey()) !== "false";
}

function trendsSaveHidden() {
    sessionSet(trendsHiddenKey(), JSON.stringify(Object.keys(trends.hidden)));
    sessionSet(trendsLimitsKey(), trends.showLimits ? "true" : "false");
}

// Shows each chart's series as the legend and the limits box say.
function trendsApplyShown() {
    trends.groups.forEach(function (group) {
        if (!group.chart) return;
        group.members.forEach(function (index, at) {
            var shown = trendsSeriesShown(trends.series[index]);
            if (group.chart.series[at + 1].show !== shown) group.chart.setSeries(at + 1, { show: shown });
        });
        (group.legend || []).forEach(function (entry) {
            entry.row.classList.toggle("off", !!trends.hidden[trends.series[group.members[entry.at]].id]);
        });
    });
}

function trendsToggleSeries(id) {
    if (trends.hidden[id]) delete trends.hidden[id]; else trends.hidden[id] = true;
    trendsSaveHidden();
    trendsApplyShown();
}

/* ---- Fetching ------------------------------------------------------------------------------------------------- */

function trendsHasBridge() {
    return !!(trends.bridge && !trends.bridge.isPlaceholder && typeof trends.bridge.trend_history === "function");
}

// Takes one history answer; `fresh`: it replaces what the page holds.
function trendsTakeHistory(text, fresh) {
    var history;
    try {
        history = typeof text === "string" ? JSON.parse(text) : text;
    } catch (e) {
        trendsShowMessage("The history could not be read: " + e.message);
        return;
    }
    if (!history || typeof history !== "object") return;
    if (fresh) trendsClearData();
    var newSeries = trendsTakeSeries(history.series);
    var chunk = trendsTakeTracks(history.tracks);
    if (newSeries || !trends.groups.length) {
        trends.groups.forEach(function (g) { if (g.chart) g.chart.destroy(); });
        trends.groups = trendsBuildGroups();
        if (trends.series.length) trendsCreateCharts();
    } else if (Object.keys(chunk).length) {
        trendsAppendChunk();
    }
    trendsShowState();
}

// New samples onto the charts: the view follows the chosen range (a
// custom view stays) and is drawn again.
function trendsAppendChunk() {
    trendsApplyRange();
    if (trends.cursorTime === null) trendsShowReadings();
}

function trendsFetch(sinceMs, fresh) {
    if (!trendsHasBridge() || trends.busy) return;
    trends.busy = true;
    var mode = trends.mode;
    try {
        trends.bridge.trend_history(mode, sinceMs, function (text) {
            trends.busy = false;
            if (mode !== trends.mode) return;
            trendsTakeHistory(text, fresh);
        });
    } catch (e) {
        trends.busy = false;
        logRuntimeError("trend_history", e);
    }
}

function trendsPoll() {
    if (trends.mode === "live" || (trends.mode === "log" && pageElement("follow_log") && pageElement("follow_log").checked)) {
        trendsFetch(trends.last === null ? 0 : trends.last, false);
    }
}

function trendsStartPolling() {
    if (trends.timer === null) trends.timer = setInterval(trendsPoll, TRENDS_POLL_MS);
}

function trendsGoLive() {
    trends.mode = "live";
    trends.source = "";
    trends.busy = false;
    trendsClearData();
    trendsShowState();
    trendsFetch(0, true);
}

function trendsLogLoaded(summaryText) {
    var summary = {};
    try { summary = JSON.parse(summaryText) || {}; } catch (e) { summary = { error: "The log summary could not be read" }; }
    trendsShowProgress(null);
    var notes = [];
    if (summary.error) notes.push(String(summary.error));
    // A file of no records is no log: its lines are not "damaged".
    if (Number(summary.damaged) > 0 && Number(summary.records) > 0) notes.push(summary.damaged + " damaged lines skipped");
    trendsShowMessage(notes.join(" \u00b7 "));
    trends.mode = "log";
    trends.source = summary.file ? String(summary.file) : "";
    trends.logError = summary.error ? String(summary.error) : "";
    trends.busy = false;
    var follow = pageElement("follow_log");
    if (follow) follow.checked = false;
    trendsClearData();
    trendsShowState();
    trendsFetch(0, true);
}

/* ---- Controls and state ------------------------------------------------------------------------------------ */

function trendsShowMessage(text) {
    var box = pageElement("trend_message");
    if (!box) return;
    box.textContent = text || "";
    box.classList.toggle("hidden", !text);
}

function trendsShowProgress(permille) {
    var bar = pageElement("trend_progress");
    if (!bar) return;
    var on = permille !== null && permille !== undefined;
    bar.classList.toggle("hidden", !on);
    if (on) bar.value = Math.max(0, Math.min(1000, Number(permille) || 0));
}

function trendsShowState() {
    var live = trends.mode === "live";
    var badge = pageElement("trend_mode");
    if (badge) {
        badge.textContent = live ? "LIVE" : "LOG";
        badge.className = "trend-mode " + (live ? "live" : "log");
    }
    var source = pageElement("trend_source");
    if (source) {
        var span = trends.first === null ? "" : trendsTimeText(trends.first, true) + " \u2013 " + trendsTimeText(trends.last, true);
        source.textContent = (live ? "" : (trends.source.split(/[\\/]/).pop() || "Log") + (span ? "  \u00b7  " : "")) + span;
        source.title = trends.source;
    }
    var followBox = pageElement("follow_box");
    if (followBox) followBox.classList.toggle("hidden", live);
    var liveButton = pageElement("go_live");
    if (liveButton) liveButton.classList.toggle("active", live);
    var bridge = trendsHasBridge();
    ["open_log", "go_live", "export_csv"].forEach(function (id) {
        var b = pageElement(id);
        if (b) b.disabled = !bridge;
    });
    var empty = pageElement("trend_empty");
    if (empty) {
        var text = "";
        if (!bridge) {
            text = trends.bridge && !trends.bridge.isPlaceholder
                ? "This program keeps no trend history."
                : "Trends show a module's history recorded by Varen Diagnostics. Open this page in the program to see them.";
        }
        else if (trends.first === null) text = live
            ? "No samples yet. The charts fill while the module is connected and its pages refresh."
            : (trends.logError || "The log holds no samples of this module.");
        empty.textContent = text;
        empty.classList.toggle("hidden", !text);
    }
}

function trendsVisibleIds() {
    return trends.series.filter(function (s) { return trendsSeriesShown(s); }).map(function (s) { return s.id; });
}

function trendsExport() {
    if (!trendsHasBridge() || typeof trends.bridge.trend_export_csv !== "function") return;
    var from = trends.first === null ? 0 : trends.first, to = trends.last === null ? 0 : trends.last;
    if (trends.view) {
        from = Math.floor(trends.view.min);
        to = Math.ceil(trends.view.max);
    }
    trends.bridge.trend_export_csv(trends.mode, from, to, JSON.stringify(trendsVisibleIds()), function (text) {
        trendsShowMessage(text ? String(text) : "");
    });
}

function trendsRelayout() {
    if (trends.layoutFrame !== null) return;
    trends.layoutFrame = window.requestAnimationFrame(function () {
        trends.layoutFrame = null;
        trends.groups.forEach(function (g) { if (g.chart) g.chart.setSize(trendsChartSize(g, trends.groups.length)); });
    });
}

function trendsWireControls() {
    var bar = pageElement("range_buttons");
    TRENDS_RANGES.forEach(function (r) {
        var b = document.createElement("button");
        b.type = "button";
        b.id = "range_" + r[0];
        b.className = "btn trend-range";
        b.textContent = r[1];
        b.onclick = function () { trendsChooseRange(r[0]); };
        bar.appendChild(b);
    });
    trendsShowRangeButtons();
    pageElement("open_log").onclick = function () { if (trendsHasBridge() && trends.bridge.trend_open_log) trends.bridge.trend_open_log(); };
    pageElement("go_live").onclick = trendsGoLive;
    pageElement("export_csv").onclick = trendsExport;
    var follow = pageElement("follow_log");
    follow.onchange = function () {
        if (trendsHasBridge() && typeof trends.bridge.trend_follow_log === "function") trends.bridge.trend_follow_log(follow.checked);
    };
    var limits = pageElement("show_limits");
    limits.checked = trends.showLimits;
    limits.onchange = function () {
        trends.showLimits = limits.checked;
        trendsSaveHidden();
        trendsApplyShown();
    };
    var charts = pageElement("trend_charts");
    charts.addEventListener("wheel", function (e) {
        var card = e.target.closest ? e.target.closest(".trend-chart") : null;
        if (!card || !e.target.closest(".u-over")) return;
        var name = card.getAttribute("data-group");
        trends.groups.forEach(function (g) { if (g.name === name) trendsWheel(g, e); });
    }, { passive: false });
    charts.addEventListener("dblclick", function () { trendsChooseRange("all"); });
    window.addEventListener("resize", trendsRelayout);
    var back = pageElement("backButton");
    if (back) back.onclick = function () { window.location = TRENDS_MAIN_PAGES[trends.family]; };
}

function trendsConnectSignals(obj) {
    if (obj.trend_log_progress && typeof obj.trend_log_progress.connect === "function") {
        obj.trend_log_progress.connect(guardedHandler("trend_log_progress", trendsShowProgress));
    }
    if (obj.trend_log_loaded && typeof obj.trend_log_loaded.connect === "function") {
        obj.trend_log_loaded.connect(guardedHandler("trend_log_loaded", trendsLogLoaded));
    }
}

function trendsStart() {
    trends.family = document.body.getAttribute("data-family") || "372-KMX";
    trends.bridge = window.qtobj;
    // File > Open Log shows the page with "?mode=log": the log being read (or read) is plotted.
    if (/[?&]mode=log(&|$)/.test(String(window.location.search || ""))) trends.mode = "log";
    // Without the program a page may be given a stand-in bridge (the page tests and benchmarks).
    if ((!trends.bridge || trends.bridge.isPlaceholder) && window.trendsStandInBridge) trends.bridge = window.trendsStandInBridge;
    trendsRestoreHidden();
    trendsWireControls();
    if (trendsHasBridge()) trendsConnectSignals(trends.bridge);
    trendsShowState();
    document.body.style.visibility = "visible";
    if (!trendsHasBridge()) return;
    if (bridgeAvailable()) trendsStartRefresh();
    if (trends.mode === "log" && typeof trends.bridge.trend_log_summary === "function") {
        // Shown by File > Open Log: a log read before the page listened
        // gives its summary (its name, damaged lines) here; one still being
        // read, by trend_log_loaded.
        trends.bridge.trend_log_summary(function (text) {
            if (text) trendsLogLoaded(text); else trendsFetch(0, true);
        });
    } else {
        trendsFetch(0, true);
    }
    trendsStartPolling();
}

// Live trends come from the module's replies, so while the page is shown the
// module reads what the family's pages read: the pages of the 372-KMX
// series, the main view's list of the 372-WQN2 and 372-MCX (their
// segment selects included).
function trendsRefreshDataset(family) {
    var list = [];
    if (family === "372-KMX") {
        trendSeries(family).forEach(function (s) {
            s.pages.forEach(function (p) { if (list.indexOf(p) < 0) list.push(p); });
        });
    } else if (family === "372-WQN2" && window.WQN_INITIAL_REFRESH) {
        list = WQN_INITIAL_REFRESH.slice();
    } else if (family === "372-MCX" && window.MCX_REFRESH) {
        list = MCX_REFRESH.slice();
    }
    return { oneshot: { local: [[]], remote: [[]] }, refresh: { local: [list], remote: [[]] } };
}

function trendsStartRefresh() {
    window.specs = { dataset: trendsRefreshDataset(trends.family), elements: [] };
    var start = trends.family === "372-KMX" ? startDataRefresh : startMediaConverterDataRefresh;
    window.on_board_enabled = function (enabled) { if (enabled) start(); };
    if (!offlineModeEnabled()) window.on_board_enabled(window.board_enabled);
}

// The page below the family's header (the same on every family's page);
// the 372-KMX page has a Back button to its stack view.
function trendsPageMarkup(withBack) {
    // One element a line, as the markup was written: the blanks between
    // inline elements stay.
    return [
        '<div class="gPageHeader">',
        (withBack ? '<button id="backButton" type="button" class="btn primary vertical-center"><i class="fa fa-chevron-left" aria-hidden="true"></i>&nbsp;Back</button>' : ''),
        '<h1>Trends</h1>',
        '<span id="trend_mode" class="trend-mode live">LIVE</span>',
        '<span id="trend_source" class="trend-source"></span>',
        '<div id="serial_data" class="gPageDebugComms"></div>',
        '<div class="actions">',
        '<button id="open_log" type="button" class="btn primary vertical-center" title="Show the history kept in a log file"><i class="fa fa-folder-open-o" aria-hidden="true"></i>&nbsp;Open Log&hellip;</button>',
        '<button id="go_live" type="button" class="btn vertical-center trend-toggle" title="Show the module\'s history as it is recorded"><i class="fa fa-circle" aria-hidden="true"></i>&nbsp;Live</button>',
        '<button id="export_csv" type="button" class="btn primary vertical-center" title="Save the shown series of the shown time span as CSV"><i class="fa fa-download" aria-hidden="true"></i>&nbsp;Export CSV</button>',
        '</div>',
        '</div>',
        '<div class="trend-toolbar">',
        '<div id="range_buttons" class="trend-ranges" role="group" aria-label="Time span"></div>',
        '<label class="checkbox-item" for="show_limits" title="Alarm limits dashed, warning limits dotted"><input type="checkbox" id="show_limits" checked><span>Limits</span></label>',
        '<label id="follow_box" class="checkbox-item hidden" for="follow_log" title="Keep reading what is added to the log"><input type="checkbox" id="follow_log"><span>Follow</span></label>',
        '<progress id="trend_progress" class="trend-progress hidden" max="1000" value="0"></progress>',
        '<span id="trend_message" class="trend-message hidden" role="status"></span>',
        '<span id="trend_cursor" class="trend-cursor"></span>',
        '<span class="trend-help" title="Drag across a chart to zoom in. Shift+drag or the mouse wheel pans, Ctrl+wheel zooms around the pointer, a double-click shows all. Click a legend entry to hide or show its series.">',
        '<i class="fa fa-question-circle-o" aria-hidden="true"></i>&nbsp;Drag to zoom &middot; Shift+drag or wheel to pan &middot; Double-click: all</span>',
        '</div>',
        '<div class="gBody trend-body">',
        '<div id="trend_empty" class="trend-empty hidden"></div>',
        '<div id="trend_charts" class="trend-charts"></div>',
        '</div>'
    ].join("\n");
}

// Called at the end of the page body.
function trendsPageMain() {
    var place = document.getElementById("trend_page");
    if (place) place.outerHTML = trendsPageMarkup(place.getAttribute("data-back") === "true");
    init_qtcomms(trendsStart);
}
