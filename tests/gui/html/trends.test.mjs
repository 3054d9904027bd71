// Trend series (gui/html/scripts/trends.js): the values the status pages
// show, the rates of the counters, the gaps, and the series lists.
//
// The register stores are the simulator's built-in registers
// (fixtures/modsim-stores.json, written by fixtures/capture-modsim-stores.py).
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";
import vm from "node:vm";
import { loadKmxPage, htmlDir } from "./kmxpage.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const STORES = JSON.parse(readFileSync(path.join(here, "fixtures/modsim-stores.json"), "utf8")).stores;
const FAMILIES = ["372-KMX", "372-WQN2", "372-MCX"];
const TRENDS_JS = path.join(htmlDir, "scripts/trends.js");

function fillStore(window, pages) {
  window.i2c = window.createEmptyI2cStore();
  for (const [p, regs] of Object.entries(pages)) window.i2c.local[0][Number(p)] = regs.slice();
}

// The sampler as the application runs it: a bare global object as
// `window` (no document, no storage), the family's decoder scripts and trends.js.
function sampler(family, pages = STORES[family]) {
  const g = {};
  g.window = g;
  const context = vm.createContext(g);
  vm.runInContext(readFileSync(TRENDS_JS, "utf8"), context, { filename: "trends.js" });
  for (const s of g.trendScripts(family)) vm.runInContext(readFileSync(path.join(htmlDir, s), "utf8"), context, { filename: s });
  fillStore(g, pages);
  const all = () => [...new Set(g.trendSeries(family).flatMap((s) => s.pages))];
  return {
    g,
    // One sample of every series: id → value.
    sample(pageList = all(), timeMs = 1000, state = g.trendNewState()) {
      return Object.fromEntries(g.trendSample(family, pageList, timeMs, state));
    },
    setByte(page, register, value) { g.i2c.local[0][page][register] = value.toString(16).toUpperCase().padStart(2, "0"); },
  };
}

// A status page with the same store.
function statusPage(page, family) {
  const loaded = loadKmxPage(page);
  fillStore(loaded.window, STORES[family]);
  return loaded;
}

// What an element spec shows: its text as a number with its decimals, or its lamp.
function shown(result) {
  if (result.class !== undefined) return { lamp: result.class };
  const text = String(result.innerHTML).replace(/&minus;/g, "-");
  const m = /[-+]?\d+(?:\.(\d+))?/.exec(text);
  assert.ok(m, "no number in " + text);
  return { number: Number(m[0]), decimals: m[1] ? m[1].length : 0 };
}

function findSpec(specs, id) {
  const spec = specs.find((s) => s.id === id);
  assert.ok(spec, "no element spec " + id);
  return spec;
}

const SIDES = [["local", "near"], ["remote", "far"]];
const OPTICAL_ROWS = [["_tx_power", "_tx_power", "Tx"], ["_rx_power", "_rx_power", "Rx"], ["_temp_value", "_sfp_temp", "Temp"],
  ["_voltage_value", "_sfp_voltage", "Volt"], ["_bias", "_sfp_bias", "Bias"]];
const RAILS = ["_12V", "_3_3V", "_2_5V", "_1_2V", "_1_0V", "_fpga_vccint", "_fpga_vccaux", "_fpga_vccbram"];

// [status page, family, the page's specs (evaluated in the page), element id, series id, how]
// how: "value" (the number at the page's resolution), "lamp" (a band: 1
// with a lit lamp), "negated" (the page shows the value's negative).
const SHOWN = [
  ...SIDES.flatMap(([side, s]) => [
    ...OPTICAL_ROWS.flatMap(([el, series, limit]) => [
      ["372-KMX/optical.html", "372-KMX", `opticalSpecs("${side}")`, `${side}_sfp1${el}`, s + series, "value"],
      ["372-KMX/optical.html", "372-KMX", `opticalSpecs("${side}")`, `${side}_sfp1${limit}LowLimit`, s + series + "_low_alarm", "value"],
      ["372-KMX/optical.html", "372-KMX", `opticalSpecs("${side}")`, `${side}_sfp1${limit}HighLimit`, s + series + "_high_alarm", "value"],
    ]),
    ["372-KMX/motherboard.html", "372-KMX", `motherboardSpecs("${side}")`, `${side}_FPGA_temp_value`, s + "_fpga_temp", "value"],
    ["372-KMX/motherboard.html", "372-KMX", `motherboardSpecs("${side}")`, `${side}_sfp_temp_value`, s + "_sfp_temp", "value"],
    ...RAILS.map((r) => ["372-KMX/motherboard.html", "372-KMX", `motherboardSpecs("${side}")`, `${side}${r}_value`, s + "_rail" + r.toLowerCase(), "value"]),
    ["372-KMX/motherboard.html", "372-KMX", `motherboardSpecs("${side}")`, `${side}_ethernet1_link_status`, s + "_ethernet_link", "lamp"],
    ["372-KMX/motherboard.html", "372-KMX", `motherboardSpecs("${side}")`, `${side}_video1_link_status`, s + "_video_present", "lamp"],
  ]),
  ["372-KMX/stack-view.html", "372-KMX", "STACK_VIEW_SPECS", "outbound_link1_loss", "outbound_loss", "value"],
  ["372-KMX/stack-view.html", "372-KMX", "STACK_VIEW_SPECS", "inbound_link1_loss", "inbound_loss", "value"],
  ["372-KMX/optical.html", "372-KMX", "opticalLinkSpecs()", "outbound_link1_loss", "outbound_loss", "negated"],
  ["372-KMX/stack-view.html", "372-KMX", "STACK_VIEW_SPECS", "outbound_link1_status", "near_link_up", "lamp"],
  ["372-KMX/optical.html", "372-KMX", "opticalLinkSpecs()", "inbound_link1_status", "far_link_up", "lamp"],
  ...[["input_value", "input_voltage"], ["vref_value", "reference_voltage"], ["temp_value", "micro_temp"],
    ["MSA_Temperature_value", "sfp1_temp"], ["MSA_Voltage_value", "sfp1_voltage"]].map(([el, series]) =>
    ["372-WQN2/main-view.html", "372-WQN2", "wqnCommonSpecs()", el, series, "value"]),
  ...[["MSA_TxPower_value", "sfp1_tx_power"], ["MSA_RxPower_value", "sfp1_rx_power"], ["MSA_TxBias_value", "sfp1_tx_bias"]].map(([el, series]) =>
    ["372-WQN2/main-view.html", "372-WQN2", "wqnMsaSpecs()", el, series, "value"]),
  ["372-WQN2/main-view.html", "372-WQN2", "wqnConsoleMsaSpecs()", "Link1_state", "sfp1_link_up", "lamp"],
  ["372-WQN2/main-view.html", "372-WQN2", "wqnConsoleNonMsaSpecs()", "Link2_state", "sfp2_link_up", "lamp"],
  ["372-WQN2/main-view.html", "372-WQN2", "wqnConsoleNonMsaSpecs()", "RxPowerP2_value", "sfp2_rx_power", "value"],
  ["372-WQN2/main-view.html", "372-WQN2", "wqnRemoteNonMsaSpecs()", "TxPowerP2_value", "sfp2_tx_power", "value"],
  ...[["Temperature_value", "temperature"], ["Voltage_value", "voltage"], ["PumpCurrent_value", "pump_current"],
    ["Gain_value", "gain"], ["RxPower_value", "rx_power"], ["TxPower_value", "tx_power"]].map(([el, series]) =>
    ["372-MCX/MCX-main-view.html", "372-MCX", "mcxElementSpecs()", el, series, "value"]),
];

// Limits the 372-WQN2 status lamps write beside their values: [lamp spec, element, series].
const WQN_LIMITS = [
  ["MSA_Temperature_status", "msaTempHighLimit", "sfp1_temp_high_alarm"], ["MSA_Temperature_status", "msaTempLowLimit", "sfp1_temp_low_alarm"],
  ["MSA_TxPower_status", "txPowerHighLimit", "sfp1_tx_power_high_alarm"], ["MSA_RxPower_status", "rxPowerLowLimit", "sfp1_rx_power_low_alarm"],
  ["MSA_TxBias_status", "txBiasHighLimit", "sfp1_tx_bias_high_alarm"],
];

test("every value a status page shows of a trend series is the series' sample, at the page's resolution", () => {
  const samples = Object.fromEntries(FAMILIES.map((f) => [f, sampler(f).sample()]));
  const pages = new Map();
  const checked = new Set();
  for (const [page, family, specs, el, series, how] of SHOWN) {
    if (!pages.has(page)) pages.set(page, statusPage(page, family));
    const w = pages.get(page).window;
    const result = findSpec(vm.runInContext(specs, w), el).translate();
    const value = samples[family][series];
    assert.notEqual(value, undefined, series + " not sampled");
    assert.notEqual(value, null, series + " has no value");
    const what = `${page} ${el} / ${series}`;
    if (how === "lamp") {
      assert.equal(value, shown(result).lamp === "status good" ? 1 : 0, what);
    } else {
      const { number, decimals } = shown(result);
      const expected = how === "negated" ? -value : value;
      assert.equal(Number(expected.toFixed(decimals)), number, what + ": " + value);
    }
    checked.add(series);
  }
  const wqn = statusPage("372-WQN2/main-view.html", "372-WQN2");
  const specs = wqn.window.wqnCommonSpecs().concat(wqn.window.wqnMsaSpecs());
  for (const [lamp, el, series] of WQN_LIMITS) {
    findSpec(specs, lamp).translate();
    const { number, decimals } = shown({ innerHTML: wqn.el(el).innerHTML });
    assert.equal(Number(samples["372-WQN2"][series].toFixed(decimals)), number, el);
  }
  assert.ok(checked.size >= 60, "checked " + checked.size);
});

// [status page, family, specs, element, series, page, register] of a counter:
// the register (its low byte) goes up by 3 between two samples 2 s apart.
const COUNTERS = [
  ...SIDES.flatMap(([side, s], k) => [
    ["372-KMX/optical.html", "372-KMX", `opticalSpecs("${side}")`, `${side}_sfp1_crc_err_count`, s + "_crc_errors", 0x42 + 0x20 * k, 0x13],
    ["372-KMX/motherboard.html", "372-KMX", `motherboardSpecs("${side}")`, `${side}_link_loss_motherboard_count`, s + "_link_losses", 0x42 + 0x20 * k, 0x28],
    ["372-KMX/motherboard.html", "372-KMX", `motherboardSpecs("${side}")`, `${side}_elink_TxDropped`, s + "_eth_tx_dropped", 0x42 + 0x20 * k, 0x80],
    ["372-KMX/motherboard.html", "372-KMX", `motherboardSpecs("${side}")`, `${side}_elink_RxDropped`, s + "_eth_rx_dropped", 0x42 + 0x20 * k, 0x90],
    ["372-KMX/eng.html", "372-KMX", "engBoardSpecs()", `${side}_rx_errors`, s + "_rx_errors", 0x42 + 0x20 * k, 0xC2],
  ]),
  ["372-KMX/motherboard.html", "372-KMX", "FOS_SPECS", "fos_error_count", "fos_errors", 0x42, 0x64],
];

test("a counter's rate is the change of the count the status page shows, per second", () => {
  for (const [page, family, specs, el, series, p, register] of COUNTERS) {
    const s = sampler(family);
    const status = statusPage(page, family);
    const count = () => shown(findSpec(vm.runInContext(specs, status.window), el).translate()).number;
    const state = s.g.trendNewState();
    const before = count();
    assert.equal(s.sample([p], 10000, state)[series], null, series + " first sample");
    for (const w of [s.g, status.window]) w.i2c.local[0][p][register] = (parseInt(w.i2c.local[0][p][register], 16) + 3).toString(16).padStart(2, "0");
    assert.equal(s.sample([p], 12000, state)[series], (count() - before) / 2, series);
  }
});

test("rates: none for the first count and after the counter went back", () => {
  const s = sampler("372-KMX");
  const state = s.g.trendNewState();
  // [CRC count, time ms, rate]
  const steps = [[10, 0, null], [16, 2000, 3], [16, 2500, 0], [4, 3000, null], [9, 3500, 10], [9, 3500, null]];
  for (const [count, t, rate] of steps) {
    [0x13, 0x5F, 0x63, 0x67].forEach((r, i) => s.setByte(0x42, r, (count >> (8 * i)) & 0xFF));
    assert.equal(s.sample([0x42], t, state).near_crc_errors, rate, `count ${count} at ${t}`);
  }
});

function zeroPage() { return new Array(256).fill("00"); }

// [family, what changes in the store, series → value (null, or true: a number)]
const GAPS = [
  ["372-KMX", (st) => { st[0x38] = zeroPage(); st[0x39] = zeroPage(); },
    { near_tx_power: null, near_sfp_temp: null, near_sfp_temp_high_alarm: null, outbound_loss: null, inbound_loss: null,
      near_fpga_temp: true, far_tx_power: true }],
  ["372-KMX", (st) => { st[0x39] = st[0x39].slice(); st[0x39][104] = "00"; st[0x39][105] = "00"; },
    { near_rx_power: null, near_rx_power_low_alarm: true, near_tx_power: true, inbound_loss: null }],
  ["372-KMX", (st) => { delete st[0x42]; delete st[0x44]; delete st[0x63]; },
    { near_fpga_temp: null, near_link_up: null, near_ethernet_link: null, near_rail_fpga_vccint: null, near_rail_1_0v: null,
      near_rail_12v: true, far_rail_12v: null, far_fpga_temp: true, far_ethernet_link: true }],
  ["372-WQN2", (st) => { delete st[0x51]; },
    { sfp1_tx_power: null, sfp1_temp_high_alarm: null, sfp1_link_up: null, sfp2_tx_power: null, input_voltage: true }],
  ["372-WQN2", (st) => { delete st[0x58]; }, { sfp1_tx_power: true, sfp2_rx_power: null, sfp2_link_up: null }],
  ["372-MCX", (st) => { st[0x55] = st[0x55].slice(0, 7); }, { temperature: null, voltage_high_alarm: null, rx_power: null }],
  ["372-MCX", (st) => { st[0x55] = st[0x55].slice(); st[0x55][1] = "00"; st[0x55][2] = "00"; }, { rx_power: null, tx_power: true }],
];

test("no value without the page, without an optical module, and without light", () => {
  for (const family of FAMILIES) {
    const values = Object.values(sampler(family, {}).sample());
    assert.ok(values.length > 0 && values.every((v) => v === null), family + " with an empty store");
  }
  for (const [family, change, expected] of GAPS) {
    const store = { ...STORES[family] };
    change(store);
    const sample = sampler(family, store).sample();
    for (const [id, want] of Object.entries(expected)) {
      if (want === true) assert.equal(typeof sample[id], "number", `${family} ${id}`);
      else assert.equal(sample[id], want, `${family} ${id}`);
    }
  }
});

test("every series has a unique id, a group, its pages, and the kind its id and unit tell; limits follow their series; trends.js is ES5", () => {
  const KINDS = ["value", "rate", "band", "limit"];
  for (const family of FAMILIES) {
    const s = sampler(family);
    const series = s.g.trendSeries(family);
    const ids = series.map((x) => x.id);
    assert.equal(new Set(ids).size, ids.length, family + " ids unique");
    series.forEach((x, i) => {
      assert.ok(x.label && x.unit && x.group && KINDS.includes(x.kind), `${family} ${x.id}`);
      assert.ok(x.pages.length > 0 && x.pages.every((p) => Number.isInteger(p) && p >= 0 && p < 128), `${family} ${x.id} pages`);
      const info = s.g.trendSeriesInfo(x.id, x.unit);
      assert.deepEqual({ ...info }, { kind: x.kind, group: x.group, ...(x.kind === "limit" ? { of: x.of, limit: x.limit } : {}) }, x.id);
      if (x.kind === "band") assert.equal(x.group, "state");
      if (x.kind === "rate") assert.equal(x.group, "/s");
      if (x.kind === "limit") {
        const of = series.findIndex((o) => o.id === x.of);
        assert.ok(of >= 0 && of < i && series[of].group === x.group, `${family} ${x.id} of ${x.of}`);
        assert.ok(["highAlarm", "lowAlarm", "highWarning", "lowWarning"].includes(x.limit));
      }
    });
    // A sample holds exactly the series that read one of the pages.
    for (const page of new Set(series.flatMap((x) => x.pages))) {
      const got = s.g.trendSample(family, [page], 0, s.g.trendNewState()).map((e) => e[0]);
      assert.deepEqual(got, series.filter((x) => x.pages.includes(page)).map((x) => x.id), `${family} page ${page}`);
    }
  }
  const far = sampler("372-KMX").g.trendSeries("372-KMX").filter((x) => x.id.startsWith("far_"));
  assert.ok(far.every((x) => x.pages.every((p) => p >= 0x58)), "far series read far pages");
  const code = readFileSync(TRENDS_JS, "utf8").replace(/\/\*[\s\S]*?\*\/|\/\/.*$/gm, "").replace(/"(?:[^"\\]|\\.)*"/g, '""');
  assert.doesNotMatch(code, /\b(let|const|class)\s|=>|`|\.\.\./, "ES5 only");
});

test("the commands of trendCommands() bring every page the series read, stored as the sampler stores their replies", () => {
  // What the simulator answers: a read with the page, "i" and "t" with their status words.
  const STATUS_WORDS = { i: 0x55, t: 0x56 };
  for (const family of FAMILIES) {
    const s = sampler(family, {});
    vm.runInContext(`var TREND_FAMILY = ${JSON.stringify(family)};`, s.g);
    vm.runInContext(readFileSync(path.join(htmlDir, "scripts/trend-sampler.js"), "utf8"), s.g, { filename: "trend-sampler.js" });
    const commands = s.g.trendCommands(family);
    const brought = new Set();
    commands.forEach((command, i) => {
      const c = s.g.parseCommandLine(command);
      if (family === "372-WQN2" && c.type === "v") assert.match(commands[i - 1] || "", /^u 77,0[12]\.$/, command + " behind its bus select");
      const page = c.type === "v" ? c.page : STATUS_WORDS[command];
      const data = (page === undefined ? [] : STORES[family][page] || []).map((r) => r + " ").join("");
      for (const p of s.g.samplerReplyPages(s.g.store_datarecvd("372-KMX\r\n" + command + "\r\n" + data))) brought.add(p);
    });
    const read = [...new Set(s.g.trendSeries(family).flatMap((x) => x.pages))];
    assert.deepEqual(read.filter((p) => !brought.has(p)), [], family + " pages no command brings");
    assert.ok(!commands.includes("z"), family + " without the board probe");
    assert.deepEqual(s.sample(), sampler(family).sample(), family + " the same sample as from the pages themselves");
  }
});
