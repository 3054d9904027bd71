/*
 * Trend series of the module families: what the Trends pages plot and the
 * application samples into a module's history.
 *
 * Every value comes from the decoders the status pages use (misc.js and
 * the family's scripts named by trendScripts()); nothing is decoded here.
 * The application loads this file into a script engine without a document
 * (the global object is `window`, the module's registers in `window.i2c`),
 * so it is plain ES5 and touches nothing but the register store, through
 * the decoders.
 *
 *   trendSeries(family)  the series: { id, label, unit, group, kind, pages }
 *                        and, for kind "limit", { of, limit }
 *   trendNewState()      a module's sampling state (the rates' last counts)
 *   trendSample(family, pages, timeMs, state)
 *                        [[id, value], ..] of every series reading any of
 *                        `pages`; a value is a number or null
 *   trendCommands(family)
 *                        the command lines that bring every page the series
 *                        read (what a sampler without the pages sends)
 *
 * Kinds: "value" a measured quantity; "rate" a counter's increase per
 * second; "band" a state (1 on, 0 off); "limit" an alarm or warning level
 * of the series `of` ("highAlarm", "lowAlarm", "highWarning", "lowWarning").
 * A value is null when its page was never read (or lacks the register),
 * when the optical module is not fitted, and when the decoder gives no
 * finite number (no light: minus infinity); a limit is null where its
 * series could not be decoded (but not for want of light).
 */

var TREND_FAMILIES = ["372-KMX", "372-WQN2", "372-MCX"];

// The scripts the decoders live in, relative to qrc:/html/, in load order
// (this file may come before or after them).
var TREND_SCRIPTS = {
    "372-KMX": ["scripts/qtcomms.js", "scripts/misc.js", "372-KMX/scripts/enumerations.js"],
    "372-WQN2": ["scripts/qtcomms.js", "scripts/misc.js", "372-WQN2/scripts/WQN-enumerations.js", "372-WQN2/scripts/main-view.js"],
    "372-MCX": ["scripts/qtcomms.js", "scripts/misc.js", "372-MCX/scripts/MCX-enumerations.js", "372-MCX/scripts/MCX-main-view.js"]
};

// Limits in the order the decoders give levels (getStatusClass order).
var TREND_LIMITS = ["highAlarm", "lowAlarm", "highWarning", "lowWarning"];
var TREND_LIMIT_LABELS = { highAlarm: "high alarm", lowAlarm: "low alarm", highWarning: "high warning", lowWarning: "low warning" };

function trendScripts(family) {
    return (TREND_SCRIPTS[family] || []).slice();
}

/* ---- Series tables ------------------------------------------------------------------------ */

// Builds a family's series list: add() a series, limits() the four levels
// of the series just added.
function trendTable() {
    var list = [];
    var table = {
        list: list,
        add: function (id, label, unit, kind, pages, read) {
            var group = kind === "band" ? "state" : (kind === "rate" ? "/s" : unit);
            list.push({ id: id, label: label, unit: unit, group: group, kind: kind, pages: pages.slice(), read: read });
            return table;
        },
        // levels(): the four levels in TREND_LIMITS order.
        limits: function (levels) {
            var of = list[list.length - 1];
            TREND_LIMITS.forEach(function (name, i) {
                list.push({
                    id: of.id + "_" + name.replace(/[A-Z]/, function (c) { return "_" + c.toLowerCase(); }),
                    label: of.label + " " + TREND_LIMIT_LABELS[name], unit: of.unit, group: of.group, kind: "limit",
                    pages: of.pages.slice(), of: of.id, limit: name,
                    read: function () { return levels()[i]; }
                });
            });
            return table;
        }
    };
    return table;
}

function kmxTrendSeries() {
    var t = trendTable();
    KMX_SIDES.forEach(function (side) {
        var p = kmxPages(side);
        var s = side === "local" ? "near" : "far";
        var name = KMX_SIDE_NAMES[side];
        var optics = [p.A0, p.A2];
        // An optical module value: none while no module is fitted.
        var sff = function (read) {
            return function () { return opticalModuleFitted(side) ? read(p.A0, p.A2) : null; };
        };
        var sffLimits = function (kind) {
            return function () { return sffLevels(p.A0, p.A2, kind); };
        };
        t.add(s + "_tx_power", name + " Tx power", "dBm", "value", optics, sff(getTxPower)).limits(sffLimits("txPower"));
        t.add(s + "_rx_power", name + " Rx power", "dBm", "value", optics, sff(getRxPower)).limits(sffLimits("rxPower"));
        t.add(s + "_fpga_temp", name + " FPGA temperature", "\u00b0C", "value", [p.FPGA0], function () { return kmxFpgaTemperatureC(p.FPGA0); });
        t.add(s + "_sfp_temp", name + " SFP temperature", "\u00b0C", "value", optics, sff(sffTemperatureC))
            .limits(sffLimits("temperature"));
        KMX_RAILS.forEach(function (rail) {
            var suffix = rail.suffix;
            t.add(s + "_rail" + suffix.toLowerCase(), name + " " + rail.label, "V", "value", kmxRailPages(side, suffix),
                function () { return kmxRailReading(side, suffix).value; })
                .limits(function () { return kmxRailLevels(suffix); });
        });
        t.add(s + "_sfp_voltage", name + " SFP supply", "V", "value", optics, sff(sffVoltageV)).limits(sffLimits("voltage"));
        t.add(s + "_sfp_bias", name + " SFP bias", "mA", "value", optics, sff(sffBiasMa)).limits(sffLimits("bias"));
        t.add(s + "_crc_errors", name + " CRC errors", "/s", "rate", [p.FPGA0], function () { return crcErrorCount(p.FPGA0); });
        t.add(s + "_link_losses", name + " link losses", "/s", "rate", [p.FPGA0], function () { return linkLossCount(p.FPGA0); });
        t.add(s + "_rx_errors", name + " optical Rx errors", "/s", "rate", [p.FPGA0], function () { return opticalRxErrorCount(p.FPGA0); });
        t.add(s + "_eth_tx_dropped", name + " Ethernet Tx dropped", "/s", "rate", [p.FPGA0], function () { return ethernetDroppedCount(p.FPGA0, "tx"); });
        t.add(s + "_eth_rx_dropped", name + " Ethernet Rx dropped", "/s", "rate", [p.FPGA0], function () { return ethernetDroppedCount(p.FPGA0, "rx"); });
        t.add(s + "_link_up", name + " optical link up", "state", "band", [p.FPGA0], function () { return opticalLinkUp(p.FPGA0); });
        t.add(s + "_ethernet_link", name + " Ethernet link", "state", "band", [p.PHY_READ], function () { return phyLinked(side); });
        t.add(s + "_video_present", name + " video present", "state", "band", [p.FPGA0], function () { return videoPresent(p.FPGA0); });
    });
    var near = kmxPages("local"), far = kmxPages("remote");
    var lossPages = [near.A0, near.A2, far.A0, far.A2];
    t.add("outbound_loss", "Outbound link loss (near \u2192 far)", "dB", "value", lossPages, function () { return kmxLinkLossDb("local", "remote"); });
    t.add("inbound_loss", "Inbound link loss (far \u2192 near)", "dB", "value", lossPages, function () { return kmxLinkLossDb("remote", "local"); });
    t.add("fos_errors", "Near FOS errors", "/s", "rate", [near.EEPROM6, near.FPGA0, near.FPGA1], fosErrorCount);
    return t.list;
}

function wqnTrendSeries() {
    var t = trendTable();
    var constant = function (levels) { return function () { return levels; }; };
    t.add("input_voltage", "Input supply", "V", "value", [tdata], wqnInputVoltage).limits(constant(WQN_INPUT_LEVELS));
    t.add("reference_voltage", "Reference voltage", "V", "value", [tdata], wqnReferenceVoltage).limits(wqnReferenceLevels);
    t.add("micro_temp", "Microcontroller temperature", "\u00b0C", "value", [tdata], wqnMicroTemperature)
        .limits(constant(WQN_MICRO_TEMPERATURE_LEVELS));
    [{ s: "sfp1", name: "SFP 1", a0: A0Addr, a2: A2Addr, present: wqnChannelA },
        { s: "sfp2", name: "SFP 2", a0: B0Addr, a2: B2Addr, present: wqnSecondChannelPresent }].forEach(function (c) {
        var pages = [c.a0, c.a2];
        var read = function (decode) {
            return function () { return c.present() ? decode(c.a0, c.a2) : null; };
        };
        var levels = function (decode) {
            return function () { return decode(c.a0, c.a2); };
        };
        if (c.a0 === A0Addr) {
            t.add(c.s + "_temp", c.name + " temperature", "\u00b0C", "value", pages, read(wqnSfpTemperature))
                .limits(function () { return wqnSfpTemperatureLevels(c.a2); });
            t.add(c.s + "_voltage", c.name + " supply", "V", "value", pages, read(wqnSfpVoltage)).limits(levels(wqnSfpVoltageLevels));
            t.add(c.s + "_tx_bias", c.name + " Tx bias", "mA", "value", pages, read(wqnTxBias))
                .limits(function () { return wqnTxBiasLevels(c.a2); });
        }
        t.add(c.s + "_tx_power", c.name + " Tx power", "dBm", "value", pages, read(getTxPower)).limits(levels(wqnTxPowerLevels));
        t.add(c.s + "_rx_power", c.name + " Rx power", "dBm", "value", pages, read(getRxPower)).limits(levels(wqnRxPowerLevels));
        t.add(c.s + "_link_up", c.name + " link up", "state", "band", [c.a2], read(function (a0, a2) { return wqnLinkUp(a2); }));
    });
    return t.list;
}

function mcxTrendSeries() {
    var t = trendTable();
    var read = function (decode) {
        return function () { return mcxStatusPresent() ? decode() : null; };
    };
    var constant = function (levels) { return function () { return levels; }; };
    t.add("temperature", "Temperature", "\u00b0C", "value", [idata], read(mcxTemperature)).limits(constant(MCX_TEMPERATURE_LEVELS));
    t.add("voltage", "Supply", "V", "value", [idata], read(mcxVoltage)).limits(constant(MCX_VOLTAGE_LEVELS));
    t.add("pump_current", "Pump current", "mA", "value", [idata], read(mcxPumpCurrent));
    t.add("gain", "Gain", "dB", "value", [idata], read(mcxGain));
    t.add("rx_power", "Rx power", "dBm", "value", [idata], read(mcxRxPowerDbm));
    t.add("tx_power", "Tx power", "dBm", "value", [idata], read(mcxTxPowerDbm));
    return t.list;
}

var TREND_BUILDERS = { "372-KMX": kmxTrendSeries, "372-WQN2": wqnTrendSeries, "372-MCX": mcxTrendSeries };
var trendDefinitionCache = {};

// The family's series with their readers (built once).
function trendDefinitions(family) {
    if (!trendDefinitionCache[family]) {
        var build = TREND_BUILDERS[family];
        if (!build) throw new Error("no trend series for " + family);
        trendDefinitionCache[family] = build();
    }
    return trendDefinitionCache[family];
}

/* ---- API ------------------------------------------------------------------------------------ */

function trendSeries(family) {
    return trendDefinitions(family).map(function (d) {
        var series = { id: d.id, label: d.label, unit: d.unit, group: d.group, kind: d.kind, pages: d.pages.slice() };
        if (d.kind === "limit") {
            series.of = d.of;
            series.limit = d.limit;
        }
        return series;
    });
}

// The command lines (without their line ends) that bring every page the
// family's series read into the store, in the order the family's main view
// sends them: on the 372-WQN2 and 372-MCX their refresh list without the
// board probe and without the reads (and their bus selects) of pages no
// series reads; on the 372-KMX the whole-page read of each page, as the
// stack view reads them.
function trendCommands(family) {
    var read = {};
    trendDefinitions(family).forEach(function (d) {
        d.pages.forEach(function (p) { read[p] = true; });
    });
    if (family === "372-KMX") {
        return Object.keys(read).map(Number).sort(function (a, b) { return a - b; }).map(function (p) {
            return readPageCommand(p).replace(/\r\n$/, "");
        });
    }
    var list = family === "372-WQN2" ? WQN_INITIAL_REFRESH : MCX_REFRESH;
    var out = [];
    for (var i = 0; i < list.length; i++) {
        var command = parseCommandLine(list[i]);
        if (command.type === "z") continue;
        if (command.type === "u") {
            // A bus select goes with the read after it.
            var next = i + 1 < list.length ? parseCommandLine(list[i + 1]) : null;
            if (next && next.type === "v" && !read[next.page]) i++;
            else out.push(list[i]);
            continue;
        }
        if (command.type === "v" && !read[command.page]) continue;
        out.push(list[i]);
    }
    return out;
}

function trendNewState() {
    return { counts: {} };
}

// A decoder's answer: { read: true when it decoded something (a number,
// finite or not, or a state), value: the sample, a finite number (true 1,
// false 0) or null }.
function trendValue(read) {
    var v;
    try {
        v = read();
    } catch (e) {
        return { read: false, value: null }; // a page not read yet, or too short
    }
    if (v === true || v === false) return { read: true, value: v ? 1 : 0 };
    if (typeof v !== "number" || isNaN(v)) return { read: false, value: null };
    return { read: true, value: isFinite(v) ? v : null };
}

// A counter's rate per second since its last count; null for the first
// count and when the counter went back (a reset or a wrap).
function trendRate(state, id, count, timeMs) {
    if (count === null) return null;
    var last = state.counts[id];
    state.counts[id] = { t: timeMs, count: count };
    if (!last || timeMs <= last.t || count < last.count) return null;
    return (count - last.count) * 1000 / (timeMs - last.t);
}

// Every page a series reads is in the store. A decoder fails on a page
// never read, and such failures (thrown errors) are costly by the thousand
// when a log is read, so a series whose page is missing is not decoded.
function trendPagesRead(pages) {
    var store = window.i2c && window.i2c.local ? window.i2c.local[0] : null;
    if (!store) return false;
    for (var i = 0; i < pages.length; i++) {
        if (!store[pages[i]]) return false;
    }
    return true;
}

// `want(definition)`, when given, picks the series to decode (the
// application's sampler leaves out limits it has just taken).
function trendSample(family, pages, timeMs, state, want) {
    var updated = {};
    (pages || []).forEach(function (p) { updated[Number(p)] = true; });
    var decoded = {};
    var out = [];
    trendDefinitions(family).forEach(function (d) {
        var touched = false;
        for (var i = 0; i < d.pages.length && !touched; i++) touched = updated[d.pages[i]] === true;
        if (!touched || (want && !want(d))) return;
        // A limit goes with its series: none where the series could not be
        // decoded, still there without light.
        var r = (d.kind === "limit" && !decoded[d.of]) || !trendPagesRead(d.pages) ? { read: false, value: null } : trendValue(d.read);
        decoded[d.id] = r.read;
        out.push([d.id, d.kind === "rate" ? trendRate(state, d.id, r.value, timeMs) : r.value]);
    });
    return out;
}

// What the Trends page knows of a series from the history's { id, unit }
// (the history keeps no more): { kind, group } and, for a limit, { of,
// limit }. The ids and units of trendSeries() follow these rules.
function trendSeriesInfo(id, unit) {
    var m = /^(.+)_(high|low)_(alarm|warning)$/.exec(String(id));
    if (m) return { kind: "limit", group: unit, of: m[1], limit: m[2] + (m[3] === "alarm" ? "Alarm" : "Warning") };
    if (unit === "/s") return { kind: "rate", group: "/s" };
    if (unit === "state") return { kind: "band", group: "state" };
    return { kind: "value", group: unit };
}
