// The trend sampler page's script (trend-sampler.js): what its pages load,
// the log lines it reads (counted, skipped when damaged, parsed only where
// a series reads the page) and the replies it decodes per module.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";

import vm from "node:vm";

import { dataBytes, loadPage, reply, scriptsDir } from "./harness.mjs";

const FAMILIES = ["372-KMX", "372-WQN2", "372-MCX"];
const html = path.resolve(scriptsDir, "..");

test("each sampler page loads its family's decoder scripts, then trends.js and the sampler", () => {
  const w = loadPage({ scripts: ["trends.js"] }).window;
  for (const family of FAMILIES) {
    const text = readFileSync(path.join(html, family, "trend-sampler.html"), "utf8");
    const sources = [...text.matchAll(/<script src="\.\.\/([^"]+)"/g)].map((m) => m[1]);
    assert.deepEqual(sources, ["scripts/qwebchannel.js", ...w.trendScripts(family), "scripts/trends.js", "scripts/trend-sampler.js"], family);
    assert.match(text, new RegExp('var TREND_FAMILY = "' + family + '"'));
  }
});

test("every page a 372-KMX series reads is in the continuous log's page set", () => {
  const w = loadPage({ scripts: ["qtcomms.js", "misc.js", "clog.js", "../372-KMX/scripts/enumerations.js", "trends.js"] }).window;
  const missing = [];
  for (const series of w.trendSeries("372-KMX")) {
    for (const page of series.pages) if (!w.isclogPage("local", 0, page)) missing.push(series.id + " 0x" + page.toString(16));
  }
  assert.deepEqual(missing, []);
});

function sampler() {
  const page = loadPage({
    scripts: ["qtcomms.js", "misc.js", "../372-KMX/scripts/enumerations.js", "trends.js"],
    url: "qrc:/html/372-KMX/trend-sampler.html",
  });
  const w = page.window;
  w.TREND_FAMILY = "372-KMX";
  // The page's own script after the decoders, as trend-sampler.html loads it.
  vm.runInContext(readFileSync(path.join(scriptsDir, "trend-sampler.js"), "utf8"), w, { filename: "trend-sampler.js" });
  w.samplerSeriesList();
  return w;
}

const plain = (x) => JSON.parse(JSON.stringify(x)); // arrays of the vm's realm

const regs = (values = {}) => {
  const out = [];
  for (let r = 0; r < 256; r++) out.push((values[r] ?? 0).toString(16).toUpperCase().padStart(2, "0"));
  return out;
};
const entry = (page, reg) => ({ module: "local", memoryspace: 0, page: "0x" + page.toString(16), reg });
const line = (description, datetime, state) => JSON.stringify({ description, datetime, state });
// The near optical module, internally calibrated, receiving `raw` tenths of a microwatt.
const optics = (raw) => [entry(0x38, regs({ 92: 0x20, 1: 4 })), entry(0x39, regs({ 104: raw >> 8, 105: raw & 0xff }))];

function rxValues(w, result) {
  const index = w.samplerSeriesIndex.near_rx_power;
  return result.samples.map(([, flat]) => {
    for (let i = 0; i < flat.length; i += 2) if (flat[i] === index) return flat[i + 1];
    return undefined;
  });
}

test("log lines: records counted, damaged ones skipped and counted, pages no series reads not parsed", () => {
  const w = sampler();
  const cases = [
    // [line, counts as a record, damaged]
    [line("header", "2026-03-01 10:00:00.000", optics(1000)), 1, 0],
    [line("delta", "2026-03-01 10:00:01.000", [entry(0x39, regs({ 104: 0, 105: 100 }))]), 1, 0],
    // Another writer's spacing: parsed all the same.
    [JSON.stringify({ description: "delta", datetime: "2026-03-01 10:00:02.000", state: [entry(0x39, regs({ 105: 10 }))] }, null, 1).replace(/\n/g, " "), 1, 0],
    [line("delta", "2026-03-01 10:00:03.000", [entry(0x47, regs())]), 1, 0],     // no series reads 0x47
    [line("delta", "2026-03-01 10:00:03.000", [entry(0x47, null)]), 1, 0],
    [line("delta", "2026-03-01 10:00:04.000", [entry(0x47, regs())]).slice(0, 200), 0, 1], // cut short
    ["{\"description\":\"delta\"}", 0, 1],                                         // no time, no state
    [line("delta", "yesterday", [entry(0x39, regs())]), 0, 1],
    [line("delta", "2026-03-01 10:00:05.000", [null]), 0, 1],
    ["garbage \u0000 \u00ff", 0, 1],
    ["", 0, 0],
  ];
  for (const [text, records, damaged] of cases) {
    const fresh = sampler();
    fresh.samplerLogLines(cases[0][0] + "\r\n");
    const r = fresh.samplerLogLines(text + "\r\n");
    assert.deepEqual([r.records, r.damaged], [records, damaged], text.slice(0, 80));
  }
  const all = w.samplerLogLines(cases.map((c) => c[0]).join("\r\n") + "\r\n");
  assert.deepEqual([all.records, all.damaged], [5, 5]);
  const rx = plain(rxValues(w, all)).filter((v) => v !== null);
  assert.deepEqual(rx.map((v) => Math.round(v * 100) / 100), [-10, -20, -30]);
  assert.equal(all.samples[0][0], new Date(2026, 2, 1, 10, 0, 0).getTime());
});

test("replies are decoded per module; a module forgotten starts again empty; time 0 only stores", () => {
  const w = sampler();
  const a0 = reply("v 38 00 0100\r\n", dataBytes(regs({ 92: 0x20, 1: 4 }).map((t) => parseInt(t, 16))));
  const a2 = (raw) => reply("v 39 00 0100\r\n", dataBytes(regs({ 104: raw >> 8, 105: raw & 0xff }).map((t) => parseInt(t, 16))));
  const index = w.samplerSeriesIndex.near_rx_power;
  const round = (v) => (v === null ? null : Math.round(v));
  const rx = (out) => plain(out).map(([id, t, flat]) => [id, t, round(flat[flat.indexOf(index) + 1])]);
  // Time 0 only stores; module 2 has no A2 page yet: its sample has no value.
  assert.deepEqual(rx(w.samplerFeed([[1, 0, a0], [1, 0, a2(1000)], [2, 100, a0]])), [[2, 100, null]]);
  assert.deepEqual(rx(w.samplerFeed([[1, 200, a2(100)], [2, 300, a2(1000)]])), [[1, 200, -20], [2, 300, -10]]);
  w.samplerFeed([[1, -1, ""]]);
  assert.deepEqual(rx(w.samplerFeed([[1, 400, a2(1000)]])), [[1, 400, null]]); // forgotten: no A0, no value
  assert.deepEqual(plain(w.samplerFeed([[3, 500, "386-PBU\r\nv 39 00 0100\r\n"]])), []);
});

test("a value is kept when it changes (and every 10 s), a limit decoded every 10 s and kept when it changes (and every minute)", () => {
  const w = sampler();
  const page = (p, values) => reply("v " + p.toString(16).toUpperCase() + " 00 0100\r\n", dataBytes(regs(values).map((t) => parseInt(t, 16))));
  const a0 = page(0x38, { 92: 0x20, 1: 4 });
  const a2 = (low, rx) => page(0x39, { 34: 0, 35: low, 104: rx >> 8, 105: rx & 0xff });
  w.samplerFeed([[1, 0, a0]]);
  const limit = w.samplerSeriesIndex.near_rx_power_low_alarm, value = w.samplerSeriesIndex.near_rx_power;
  const kept = (out, index) => plain(out).some(([, , flat]) => flat.some((x, i) => i % 2 === 0 && x === index));
  const cases = [
    // [time, reply, low alarm kept, receive power kept]
    [1000, a2(10, 1000), true, true],
    [2000, a2(10, 900), false, true],    // the power changed
    [2500, a0, false, false],            // the identity page again: no stale copy of the power
    [3000, a2(10, 900), false, false],   // unchanged
    [13000, a2(10, 900), false, true],   // unchanged, but 10 s on
    [30000, a2(10, 800), false, true],
    [31000, a2(20, 800), false, false],  // the limit changed, not decoded again yet
    [41000, a2(20, 800), true, true],    // decoded: the change
    [95000, a2(20, 800), false, true],
    [102000, a2(20, 800), false, false], // a minute after, but decoded 7 s ago
    [106000, a2(20, 800), true, true],   // decoded again, a minute after it was kept; the power 11 s on
  ];
  for (const [t, text, limitKept, valueKept] of cases) {
    const out = w.samplerFeed([[1, t, text]]);
    assert.deepEqual([kept(out, limit), kept(out, value)], [limitKept, valueKept], "at " + t + " ms");
  }
});

test("a log page repeated as it was is counted, and decoded again only 10 s after it was", () => {
  const w = sampler();
  const rxAt = (raw, time) => line("delta", time, [entry(0x39, regs({ 104: raw >> 8, 105: raw & 0xff }))]);
  w.samplerLogLines(line("header", "2026-03-01 10:00:00.000", optics(1000)) + "\r\n");
  const r = w.samplerLogLines([
    rxAt(500, "2026-03-01 10:00:01.000"),   // decoded
    rxAt(500, "2026-03-01 10:00:02.000"),   // the same page again: counted only
    rxAt(500, "2026-03-01 10:00:11.500"),   // 10.5 s on: decoded again
    rxAt(100, "2026-03-01 10:00:12.000"),   // changed: decoded
  ].join("\r\n") + "\r\n");
  assert.equal(r.records, 4);
  assert.deepEqual(plain(r.samples).map(([t]) => (t - new Date(2026, 2, 1, 10).getTime()) / 1000), [1, 11.5, 12]);
});
