// The status report (gui/html/scripts/status-report.js, varen-cli status)
// against the status pages: the same board answers the report's commands
// and each page's own refresh list, the pages show what they show, and
// every value of the report is what a page shows, at the page's resolution.
//
// The boards are the simulator's built-in registers (fixtures/
// modsim-stores.json) with its profiles (tools/modsim/profiles) applied.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";
import { loadKmxPage, htmlDir } from "./kmxpage.mjs";
import { openPage, WQN_MAIN, MCX_MAIN } from "./wqnpages.mjs";
import { reply } from "./harness.mjs";
import { reportFromLine, reportFromStore, tableLine } from "./statusreport.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const STORES = JSON.parse(readFileSync(path.join(here, "fixtures/modsim-stores.json"), "utf8")).stores;
const PROFILES = path.resolve(here, "../../../tools/modsim/profiles");
const hex2 = (n) => n.toString(16).toUpperCase().padStart(2, "0");
// A line of the text, as a pattern: the label padded as ethtool -m pads it.
const field = (label, value) => new RegExp("\\t" + (label.padEnd(41) + " : " + value).replace(/[()+.]/g, "\\$&") + "\\n");

/* ---- Boards --------------------------------------------------------------------------------- */

function pageText(bytes) {
  return bytes.map((b) => (typeof b === "number" ? hex2(b) : b) + " ").join("");
}

// A profile's page entry over a page (a whole page, or register patches).
function patched(page, entry) {
  if (typeof entry === "string" || Array.isArray(entry)) {
    return typeof entry === "string" ? entry.trim().split(/\s+/) : entry.map(hex2);
  }
  const regs = (page || new Array(256).fill("00")).slice();
  for (const [reg, bytes] of Object.entries(entry)) {
    const list = typeof bytes === "string" ? bytes.trim().split(/\s+/) : bytes.map(hex2);
    list.forEach((b, i) => { regs[parseInt(reg, 16) + i] = b.toUpperCase(); });
  }
  return regs;
}

function applyPages(segment, section) {
  for (const [p, entry] of Object.entries(section.pages || {})) {
    const key = hex2(parseInt(p, 16));
    segment[key] = patched(segment[key], entry);
  }
  for (const p of section.absent || []) delete segment[hex2(typeof p === "number" ? p : parseInt(p, 16))];
}

// The simulator's board as a line table (statusreport.mjs tableLine): the
// fixture's pages and status words, with a profile (its pages, absent
// pages, segments and words) applied.
function boardTable(family, profile = {}) {
  const store = STORES[family];
  const regs = (p) => store[p].filter((r) => typeof r === "string");
  const segments = {};
  let words;
  if (family === "372-KMX") {
    segments["00"] = Object.fromEntries(Object.entries(store).map(([p, r]) => [hex2(Number(p)), r.slice()]));
    words = { z: "", i: "", t: null };
  } else if (family === "372-WQN2") {
    segments["01"] = { 57: regs(0x57) };
    segments["02"] = Object.fromEntries([0x50, 0x51, 0x58, 0x59].map((p) => [hex2(p), regs(p)]));
    words = { z: "", i: pageText(regs(0x55).slice(0, 7)), t: pageText(regs(0x56).slice(0, 12)) };
  } else {
    words = { z: "4D 43 58 01 ", i: pageText(regs(0x55).slice(0, 63)), t: null };
  }
  applyPages(segments["00"] || (segments["00"] = {}), profile);
  for (const [seg, section] of Object.entries(profile.segments || {})) applyPages(segments[seg] || (segments[seg] = {}), section);
  for (const [w, bytes] of Object.entries(profile.words || {})) words[w] = bytes === null ? null : pageText(bytes.trim().split(/\s+/));
  const pages = Object.fromEntries(Object.entries(segments).map(([seg, list]) => [seg,
    Object.fromEntries(Object.entries(list).map(([p, r]) => [p, pageText(r)]))]));
  return { pages, words };
}

function profile(name) {
  return JSON.parse(readFileSync(path.join(PROFILES, name + ".json"), "utf8"));
}

/* ---- Pages ---------------------------------------------------------------------------------- */

// Elements the pages build from markup text (which the node element tree
// does not parse) are made when a script asks for them, and every element
// takes children, listeners and class lists.
function liveDocument(document) {
  const made = new Map();
  const original = document.getElementById;
  const createOriginal = document.createElement;
  const augment = (node) => {
    if (!node.appendChild) {
      node.appendChild = function (child) {
        (this.children = this.children || []).push(child);
        child.parentNode = this;
        const id = child.id || (child.attributes && child.attributes.id);
        if (id) made.set(id, child);
        return child;
      };
    }
    if (!node.addEventListener) node.addEventListener = () => {};
    if (!node.querySelectorAll) node.querySelectorAll = () => [];
    if (!node.classList) {
      const names = () => String(node.className || "").split(/\s+/).filter(Boolean);
      node.classList = {
        add: (c) => { if (!names().includes(c)) node.className = names().concat([c]).join(" "); },
        remove: (c) => { node.className = names().filter((n) => n !== c).join(" "); },
        toggle: (c, on) => {
          const want = on === undefined ? !names().includes(c) : !!on;
          if (want) node.classList.add(c); else node.classList.remove(c);
          return want;
        },
        contains: (c) => names().includes(c),
      };
    }
    return node;
  };
  document.getElementById = (id) => {
    let node = made.get(id) || original(id);
    if (!node) {
      node = createOriginal("div");
      node.id = id;
      node.innerHTML = "ND";
      made.set(id, node);
    }
    return augment(node);
  };
  document.createElement = (tag) => augment(createOriginal(tag));
}

// A 372-KMX page that has read its refresh list from the board.
function kmxPage(file, query, table, setup) {
  const url = "qrc:/html/372-KMX/" + file + query;
  const page = loadKmxPage("372-KMX/" + file, { url, session: { board_status: "2" } });
  liveDocument(page.document);
  const w = page.window;
  w.connectQtObj(page.qtobj, null);
  if (setup) setup(w);
  const line = tableLine(table);
  const entries = [...new Set([...w.specs.dataset.refresh.local[0], ...w.commonspecs.dataset.refresh.local[0]])];
  for (const entry of entries) {
    const command = entry === "z" ? "z" : "v " + hex2(entry) + " 00 0100";
    w.datarecvd(reply(command + "\r\n", line(command) || ""));
  }
  return { w, el: (id) => page.document.getElementById(id), html: readFileSync(path.join(htmlDir, "372-KMX", file), "utf8") };
}

// A 372-WQN2 or 372-MCX main view that has read its refresh list, the
// list as it stands after loading included.
function mediaPage(file, table) {
  const page = openPage(file);
  const line = tableLine(table);
  for (let pass = 0; pass < 2; pass++) {
    const lists = page.refreshLists();
    for (const entry of lists[lists.length - 1]) page.window.datarecvd(reply(entry + "\r\n", line(entry) || ""));
  }
  return { w: page.window, el: (id) => page.el(id), html: readFileSync(path.join(htmlDir, file), "utf8") };
}

/* ---- Comparisons ------------------------------------------------------------------------------- */

const VERDICTS = { "status good": "ok", "status partial": "warning", "status error": "alarm", "status off": "off", "status hidden": null };

// A shown value: "N/A" (or nothing) is none, minus infinity is no light,
// else the number and its decimals.
function shownNumber(text) {
  const t = String(text).replace(/&minus;|\u2212/g, "-");
  if (/^\s*(N\/A|ND)?\s*$/.test(t)) return { none: true };
  if (/-&infin;/.test(t)) return { noLight: true };
  const m = /[-+]?\d+(?:\.(\d+))?/.exec(t);
  assert.ok(m, "no number in " + text);
  return { number: Number(m[0]), decimals: m[1] ? m[1].length : 0 };
}

function assertShownNumber(value, text, what) {
  const s = shownNumber(text);
  if (s.none || s.noLight) {
    assert.equal(value, null, what + ": the page shows " + text);
    return s;
  }
  assert.notEqual(value, null, what + ": the page shows " + text);
  assert.equal(Number(value.toFixed(s.decimals)), s.number, what + ": " + value + " against " + text);
  return s;
}

// The fixed limits of a row in a page's markup, by the id of its lamp.
function markupLimits(html, lampId) {
  const m = new RegExp('<td class="limit"[^>]*>([^<]*)</td>\\s*<td class="limit"[^>]*>([^<]*)</td>\\s*<td class="lamp"><span [^>]*id="' +
    lampId + '"').exec(html);
  return m ? [m[1], m[2]] : null;
}

function markupLabel(html, lampId) {
  const m = new RegExp('<td(?: class="label")?>([^<]*)</td>\\s*<td class="limit"[^>]*>[^<]*</td>\\s*<td class="limit"[^>]*>[^<]*</td>\\s*' +
    '<td class="lamp"><span [^>]*id="' + lampId + '"').exec(html);
  return m ? m[1] : null;
}

class Checker {
  constructor(report) {
    this.report = report;
    this.checked = new Set();
  }

  mark(p) { this.checked.add(p); }

  equal(p, actual, expected, what) {
    assert.deepEqual(actual, expected, (what || p) + " (" + p + ")");
    this.mark(p);
  }

  // A measurement against its page: ids of the value and the lamp, and its
  // limits: [low, high] element ids, or the page's markup.
  measurement(p, m, page, { value, lamp, limits, markup = page.html, named = true }) {
    const what = p + " " + m.name;
    const shown = assertShownNumber(m.value, page.el(value).innerHTML, what);
    this.mark(p + ".value");
    if ("no_light" in m) {
      assert.equal(m.no_light, !!shown.noLight, what + " no light");
      this.mark(p + ".no_light");
    }
    const cls = page.el(lamp).className;
    assert.equal(m.verdict, VERDICTS[cls] === undefined ? null : VERDICTS[cls], what + " lamp " + cls);
    this.mark(p + ".verdict");
    const texts = limits ? limits.map((id) => page.el(id).innerHTML) : markupLimits(markup, lamp);
    if (!texts || texts.every((t) => shownNumber(t).none)) {
      assert.equal(m.limits, null, what + " has limits the page does not show");
    } else {
      assertShownNumber(m.limits.low_alarm, texts[0], what + " low alarm");
      assertShownNumber(m.limits.high_alarm, texts[1], what + " high alarm");
      // The warning levels are the lamp's: they judge the value as the page does.
      if (m.value !== null) {
        const l = m.limits;
        assert.equal(page.w.getStatusClass(m.value, l.high_alarm, l.low_alarm, l.high_warning, l.low_warning), cls, what + " judged by its limits");
      }
    }
    for (const k of ["low_alarm", "high_alarm", "low_warning", "high_warning"]) this.mark(p + ".limits." + k);
    this.mark(p + ".limits");
    if (named && !limits) {
      const label = markupLabel(markup, lamp);
      if (label !== null) assert.equal(m.name, label.replace(/&deg;/g, "\u00b0"), what + " label");
    }
  }

  // A lamp: lit (its lit class) → true, dark → false.
  lamp(p, v, page, id, litClass) {
    const cls = page.el(id).className;
    assert.ok(cls === litClass || cls === "status off", p + ": lamp " + cls);
    this.equal(p, v, cls === litClass);
  }

  number(p, v, page, id) {
    assertShownNumber(v, page.el(id).innerHTML, p);
    this.mark(p);
  }

  text(p, v, shownText) {
    this.equal(p, v, shownText === "N/A" ? null : String(shownText).replace(/\s+$/, ""));
  }

  // Every value of the report was compared, but for what no page shows.
  complete(exempt) {
    const leaves = [];
    const walk = (v, p) => {
      if (v !== null && typeof v === "object") {
        if (Array.isArray(v)) v.forEach((x, i) => walk(x, p + "[" + i + "]"));
        else Object.entries(v).forEach(([k, x]) => walk(x, p ? p + "." + k : k));
        return;
      }
      leaves.push(p);
    };
    walk(this.report, "");
    const structural = /(^|\.)(schema_version|port|family|detected|name|unit|kind|side|position|present|from|to)$/;
    const missed = leaves.filter((p) => !structural.test(p) && !exempt.some((e) => e.test(p)) &&
      ![...this.checked].some((c) => p === c || p.startsWith(c + ".") || p.startsWith(c + "[")));
    assert.deepEqual(missed, [], "values of the report no page was compared with");
  }
}

// What no page shows: the optical module's vendor name and part number.
const NOT_SHOWN = [/optical_modules\[\d\]\.(vendor|part_number)$/];

/* ---- 372-KMX ---------------------------------------------------------------------------------- */

const KMX_SIDES = [["local", 0], ["remote", 1]];
const KMX_IDENTITY = { assembly_part_number: "_assembly_part_number", pcb_part_number: "_pcb_part_number", serial_number: "_serial_number",
  date_code: "_date_code", fpga_firmware: "_fpga_firmware", fpga_firmware_rev: "_fpga_firmware_rev", micro_firmware: "_micro_firmware",
  hardware_revision: "_hardware_revision", speed: "_board_speed", device_dna: "_device_dna" };
const KMX_RAIL_IDS = ["_12V", "_3_3V", "_2_5V", "_1_2V", "_1_0V", "_fpga_vccint", "_fpga_vccaux", "_fpga_vccbram"];
const OPTICAL_IDS = { temperature: ["_temp_value", "_temp_status", "Temp"], supply: ["_voltage_value", "_voltage_status", "Volt"],
  bias: ["_bias", "_bias_status", "Bias"], tx_power: ["_tx_power", "_tx_power_status", "Tx"], rx_power: ["_rx_power", "_rx_power_status", "Rx"] };
const CARD_PAGES = { NP: "NP-status.html", WTL: "WTL-status.html", TL: "TL-status.html" };
const CARD_SETUP = { NP: "setupNPStatusPage", WTL: "setupWTLStatusPage", TL: "setupTLStatusPage" };
const CARD_IDENTITY = { assembly_part_number: "_assembly_pn", pcb_part_number: "_pcb_pn", serial_number: "_serial_number", date_code: "_date_code",
  fpga_firmware: "_fpga_firmware", fpga_firmware_rev: "_fpga_revision", micro_firmware: "_micro_firmware", hardware_revision: "_hardware_revision" };
const CARD_RAIL_IDS = { VIN: "_input", "+3.3 V": "_3_3V", "+1.8 V": "_1_8V", "+1.2 V": "_1_2V", "+1.0 V": "_1_0V",
  "FPGA VCCint": "_vccint", "FPGA VCCaux": "_vccaux", "FPGA VCCbram": "_vccbram" };
const CARD_LINK_IDS = {
  NP: [["_explink1_ready", "_explink1_fault", "_link1_losscounter"], ["_explink2_ready", "_explink2_fault", "_link2_losscounter"]],
  WTL: [["_explink_ready", "_explink_fault", "_link_losscounter"]],
  TL: [["_exlink_ready", "_exlink_fault", null]],
};

function checkKmx(report, table, c) {
  const stack = kmxPage("stack-view.html", "", table, (w) => w.kmxBuildStackView());
  const mother = kmxPage("motherboard.html", "?module=local", table, (w) => w.buildMotherboardColumns());
  const optical = kmxPage("optical.html", "", table);

  const identityShown = stack.el("warning_label").style.display === "grid";
  c.equal("identifies", report.identifies, !identityShown);
  const stackHtml = stack.html;
  const shownWarnings = [];
  if (identityShown) shownWarnings.push(/id="warning_label"[^>]*>([^<]*)</.exec(stackHtml)[1]);
  const texts = stack.w.stackWarningTexts();
  for (const id of Object.keys(texts)) {
    if (stack.el(id).style.display !== "block") continue;
    const markup = new RegExp('<div id="' + id + '">([^<]*)</div>').exec(stackHtml);
    shownWarnings.push(markup ? markup[1] : stack.el(id).textContent);
  }
  c.equal("warnings", report.warnings, shownWarnings);

  for (const [dir, id] of [["outbound", "outbound_link1"], ["inbound", "inbound_link1"]]) {
    c.equal(`link.${dir}.status`, report.link[dir].status, VERDICTS[stack.el(id + "_status").className]);
    c.equal(`link.${dir}.status (optical page)`, report.link[dir].status, VERDICTS[optical.el(id + "_status").className]);
    c.number(`link.${dir}.loss_db`, report.link[dir].loss_db, stack, id + "_loss");
    const loss = shownNumber(optical.el(id + "_loss").innerHTML);
    if (!loss.none) assert.equal(Number((-report.link[dir].loss_db).toFixed(loss.decimals)), loss.number, dir + " loss on the optical page");
  }

  c.equal("stack.code", report.stack.code, stack.w.determineSlots());
  report.stack.positions.forEach((p, i) => {
    const side = p.side === "far" ? "remote" : "local";
    const id = side + "_slot" + (p.position[0] === "M" ? 1 : 2) + "_card" + p.position[2];
    const tile = stack.el(id);
    const text = stack.el(id + "_type").textContent;
    const card = tile.className.includes("hidden") || / - Not Connected$/.test(text) ? null : text.split(" - ")[1];
    c.equal(`stack.positions[${i}].card`, p.card, card);
  });

  const boards = report.boards;
  for (const [side, b] of KMX_SIDES) {
    const board = boards[b];
    const p = `boards[${b}]`;
    for (const [key, suffix] of Object.entries(KMX_IDENTITY)) c.text(`${p}.identity.${key}`, board.identity[key], mother.el(side + suffix).textContent);
    c.text(`${p}.identity.card_mode`, board.identity.card_mode, mother.el(side + "_card_mode").innerHTML);
    const markup = mother.el(side + "_statistics").innerHTML;
    KMX_RAIL_IDS.forEach((id, i) => c.measurement(`${p}.rails[${i}]`, board.rails[i], mother,
      { value: side + id + "_value", lamp: side + id + "_status", markup }));
    c.measurement(`${p}.temperatures[0]`, board.temperatures[0], mother, { value: side + "_FPGA_temp_value", lamp: side + "_FPGA_temp_status", markup });
    c.measurement(`${p}.temperatures[1]`, board.temperatures[1], mother,
      { value: side + "_sfp_temp_value", lamp: side + "_temp_status", limits: [side + "TempLowLimit", side + "TempHighLimit"] });
    assert.equal(board.temperatures[1].name, "Transceiver");
    const link = board.links[0];
    c.lamp(`${p}.links[0].up`, link.up, mother, side + "_olink_status", "status good");
    c.lamp(`${p}.links[0].fault`, link.fault, mother, side + "_olink_faulted", "status error");
    c.number(`${p}.links[0].loss_count`, link.loss_count, mother, side + "_link_loss_motherboard_count");
    c.number(`${p}.links[0].crc_errors`, link.crc_errors, mother, side + "_crc_err_motherboard_count");
    c.lamp(`${p}.links[0].up (optical page)`, link.up, optical, side + "_sfp1_link_status", "status good");

    const sfp = board.optical_modules[0];
    const q = `${p}.optical_modules[0]`;
    const pre = side + "_sfp1";
    c.equal(`${q}.fitted`, sfp.fitted, optical.el(pre + "_temp_value").innerHTML !== "N/A");
    c.text(`${q}.serial_number`, sfp.serial_number, optical.el(pre + "_serial_number").innerHTML);
    c.text(`${q}.date_code`, sfp.date_code, "N/A");
    const wavelength = shownNumber(optical.el(pre + "_tx_wavelength").innerHTML);
    c.equal(`${q}.wavelength_nm`, sfp.wavelength_nm, wavelength.none ? null : wavelength.number);
    for (const [key, [value, lamp, limit]] of Object.entries(OPTICAL_IDS)) {
      c.measurement(`${q}.${key}`, sfp[key], optical, { value: pre + value, lamp: pre + lamp, limits: [pre + limit + "LowLimit", pre + limit + "HighLimit"] });
    }
  }

  // Each card's page, opened for its position, shows the card in the column of its side.
  const opened = {};
  boards.slice(2).forEach((board, i) => {
    const p = `boards[${i + 2}]`;
    const key = board.kind + board.position;
    const slot = board.position[0] === "M" ? 1 : 2;
    opened[key] = opened[key] || kmxPage(CARD_PAGES[board.kind], `?module=local&slot=${slot}&card=${board.position[2]}`, table,
      (w) => w[CARD_SETUP[board.kind]]());
    const page = opened[key];
    const side = board.side === "far" ? "remote" : "local";
    for (const [k, suffix] of Object.entries(CARD_IDENTITY)) c.text(`${p}.identity.${k}`, board.identity[k], page.el(side + suffix).textContent);
    c.text(`${p}.identity.card_mode`, board.identity.card_mode, page.el(side + "_card_mode").innerHTML);
    board.rails.forEach((m, r) => {
      const id = side + CARD_RAIL_IDS[m.name];
      c.measurement(`${p}.rails[${r}]`, m, page, { value: id + "_value", lamp: id + "_status" });
    });
    const shownRails = Object.values(CARD_RAIL_IDS).filter((id) => new RegExp('id="' + side + id + '_value"').test(page.html));
    assert.equal(board.rails.length, shownRails.length, p + " rails");
    board.temperatures.forEach((m, t) => {
      const id = side + "_" + board.kind + "_temp";
      c.measurement(`${p}.temperatures[${t}]`, m, page, { value: id + "_value", lamp: id + "_status" });
    });
    assert.equal(board.temperatures.length, board.kind === "TL" ? 0 : 1);
    assert.equal(board.links.length, CARD_LINK_IDS[board.kind].length);
    CARD_LINK_IDS[board.kind].forEach(([ready, fault, loss], l) => {
      c.lamp(`${p}.links[${l}].up`, board.links[l].up, page, side + ready, "status good");
      c.lamp(`${p}.links[${l}].fault`, board.links[l].fault, page, side + fault, "status error");
      if (loss) c.number(`${p}.links[${l}].loss_count`, board.links[l].loss_count, page, side + loss);
      else c.equal(`${p}.links[${l}].loss_count`, board.links[l].loss_count, null);
      c.equal(`${p}.links[${l}].crc_errors`, board.links[l].crc_errors, null);
    });
  });
  const cards = report.stack.positions.filter((x) => x.card).length;
  assert.equal(boards.length, 2 + cards, "a board for each main board and each card of the stack");
}

/* ---- 372-WQN2 and 372-MCX ---------------------------------------------------------------------- */

// Main view elements of the optical channels: report field → [value, lamp, low, high] per channel element prefix.
const WQN_QUANTITIES = {
  MSA_Temperature: ["temperature", 1, "msaTempLowLimit", "msaTempHighLimit"],
  MSA_Voltage: ["supply", 1, "msaVoltageLowLimit", "msaVoltageHighLimit"],
  MSA_TxPower: ["tx_power", 1, "txPowerLowLimit", "txPowerHighLimit"],
  MSA_RxPower: ["rx_power", 1, "rxPowerLowLimit", "rxPowerHighLimit"],
  MSA_TxBias: ["bias", 1, "txBiasLowLimit", "txBiasHighLimit"],
  RxPowerP1: ["rx_power", 1, "rxPowerP1LowLimit", "rxPowerP1HighLimit"],
  RxPowerP2: ["rx_power", 2, "rxPowerP2LowLimit", "rxPowerP2HighLimit"],
  TxPowerP1: ["tx_power", 1, "txPowerP1LowLimit", "txPowerP1HighLimit"],
  TxPowerP2: ["tx_power", 2, "txPowerP2LowLimit", "txPowerP2HighLimit"],
};

function checkWqn(report, table, c) {
  c.equal("link", report.link, null, "no link summary but the 372-KMX's");
  c.equal("stack", report.stack, null, "no card stack but the 372-KMX's");
  const page = mediaPage(WQN_MAIN, table);
  const w = page.w;
  c.equal("identifies", report.identifies, page.el("warning_label").style.display !== "grid");
  c.equal("warnings", report.warnings, report.identifies ? [] : [/id="warning_label"[^>]*>([^<]*)</.exec(page.html)[1]]);
  const board = report.boards[0];
  const ids = { serial_number: "serial_number", date_code: "date_code", assembly_part_number: "assembly_number", pcb_part_number: "pcb_number",
    firmware_revision: "firmware_revision", card_mode: "card_mode", descriptor: "Descriptor" };
  for (const [key, id] of Object.entries(ids)) c.text(`boards[0].identity.${key}`, board.identity[key], page.el(id).innerHTML);
  c.measurement("boards[0].rails[0]", board.rails[0], page, { value: "input_value", lamp: "input_status" });
  c.measurement("boards[0].rails[1]", board.rails[1], page, { value: "vref_value", lamp: "vref_status" });
  c.measurement("boards[0].temperatures[0]", board.temperatures[0], page, { value: "temp_value", lamp: "temp_status" });

  // The elements the page fills for its board type: a channel field of the report is shown, or null.
  const specIds = new Set(w.specs.elements.map((s) => s.id));
  const channels = report.boards[0].optical_modules.map((m) => Number(/channel (\d)/.exec(m.name)[1]));
  const shownChannels = [1, 2].filter((n) => Object.entries(WQN_QUANTITIES).some(([id, q]) => q[1] === n && specIds.has(id + "_value")) ||
    (n === 1 && specIds.has("SerialNumber")) || specIds.has("WavelengthTx" + n) || specIds.has("Link" + n + "_state"));
  assert.deepEqual(channels, shownChannels, "the channels the page shows");
  const fromPage = {};
  for (const [id, [field, n, low, high]] of Object.entries(WQN_QUANTITIES)) {
    if (specIds.has(id + "_value")) fromPage[n + field] = { value: id + "_value", lamp: id + "_status", limits: [low, high] };
  }
  board.optical_modules.forEach((m, i) => {
    const n = channels[i];
    const q = `boards[0].optical_modules[${i}]`;
    for (const key of ["temperature", "supply", "bias", "tx_power", "rx_power"]) {
      if (fromPage[n + key]) c.measurement(`${q}.${key}`, m[key], page, fromPage[n + key]);
      else c.equal(`${q}.${key}`, [m[key].value, m[key].verdict, m[key].limits], [null, null, null], `${q}.${key} not shown`);
    }
    c.text(`${q}.serial_number`, m.serial_number, n === 1 && specIds.has("SerialNumber") ? page.el("SerialNumber").innerHTML : "N/A");
    c.text(`${q}.date_code`, m.date_code, n === 1 && specIds.has("DateCode") ? page.el("DateCode").innerHTML : "N/A");
    const wl = [n === 1 && specIds.has("Wavelength") && "Wavelength", specIds.has("WavelengthTx" + n) && "WavelengthTx" + n].filter(Boolean)[0];
    const shownWl = wl ? shownNumber(page.el(wl).innerHTML) : { none: true };
    c.equal(`${q}.wavelength_nm`, m.wavelength_nm, shownWl.none ? null : shownWl.number);
    const present = n === 1 ? w.wqnChannelA() : w.wqnSecondChannelPresent();
    c.equal(`${q}.fitted`, m.fitted, present);
  });
  const links = [1, 2].filter((n) => specIds.has("Link" + n + "_state"));
  assert.equal(board.links.length, links.length);
  links.forEach((n, i) => {
    const present = n === 1 ? w.wqnChannelA() : w.wqnSecondChannelPresent();
    const cls = page.el("Link" + n + "_state").className;
    c.equal(`boards[0].links[${i}].up`, board.links[i].up, present ? cls === "status good" : null);
    for (const k of ["fault", "loss_count", "crc_errors"]) c.equal(`boards[0].links[${i}].${k}`, board.links[i][k], null);
  });
}

function checkMcx(report, table, c) {
  c.equal("link", report.link, null, "no link summary but the 372-KMX's");
  c.equal("stack", report.stack, null, "no card stack but the 372-KMX's");
  const page = mediaPage(MCX_MAIN, table);
  c.equal("identifies", report.identifies, page.el("warning_label").style.display !== "grid");
  c.equal("warnings", report.warnings, report.identifies ? [] : [/id="warning_label"[^>]*>([^<]*)</.exec(page.html)[1]]);
  const board = report.boards[0];
  const ids = { vendor_name: "VendorName", part_number: "VendorPN", serial_number: "VendorSN", firmware: "AppFirmware" };
  for (const [key, id] of Object.entries(ids)) c.text(`boards[0].identity.${key}`, board.identity[key], page.el(id).innerHTML);
  c.measurement("boards[0].temperatures[0]", board.temperatures[0], page, { value: "Temperature_value", lamp: "Temperature_status" });
  c.measurement("boards[0].rails[0]", board.rails[0], page, { value: "Voltage_value", lamp: "Voltage_status" });
  ["PumpCurrent", "Gain", "RxPower", "TxPower"].forEach((id, i) =>
    c.measurement(`boards[0].readings[${i}]`, board.readings[i], page, { value: id + "_value", lamp: id + "_status" }));
}

/* ---- Tests ---------------------------------------------------------------------------------------- */

const CASES = [
  // [family, --board, profile]
  ["372-KMX", "kmx", null], ["372-KMX", null, "kmx-all-cards"], ["372-KMX", "kmx", "card-differs"], ["372-KMX", "kmx", "card-configured-jr"],
  ["372-KMX", "kmx", "wrong-role"], ["372-KMX", "kmx", "revision9"], ["372-KMX", "kmx", "no-optical-module"], ["372-KMX", "kmx", "media-converter"],
  ["372-WQN2", null, null], ["372-WQN2", "wqn2", "wqn2-remote-msa"], ["372-WQN2", "wqn2", "wqn2-console-non-msa"],
  ["372-WQN2", "wqn2", "wqn2-remote-non-msa"], ["372-WQN2", "wqn2", "wqn2-unknown-board"], ["372-WQN2", "wqn2", "wqn2-no-second-sfp"],
  ["372-MCX", null, null], ["372-MCX", "mcx", "mcx-voltage-warning"],
];
const CHECKS = { "372-KMX": checkKmx, "372-WQN2": checkWqn, "372-MCX": checkMcx };

test("every value of the report is what the status pages show of the same board", () => {
  for (const [family, board, name] of CASES) {
    const table = boardTable(family, name ? profile(name) : {});
    const run = reportFromLine(board, tableLine(table), { port: "COM201" });
    assert.equal(run.family, family, name);
    assert.equal(run.absence, null, name);
    const c = new Checker(run.report);
    CHECKS[family](run.report, table, c);
    c.complete(NOT_SHOWN);
  }
});

test("the report reads what it shows: each page once, vacant stack positions by their identity register only", () => {
  const table = boardTable("372-KMX", profile("kmx-all-cards"));
  const { commands } = reportFromLine("kmx", tableLine(table));
  assert.deepEqual(commands.slice(0, 2), ["z", "i"]);
  const pages = commands.filter((c) => / 00 0100$/.test(c)).map((c) => c.slice(2, 4));
  assert.equal(new Set(pages).size, pages.length, "a page read twice");
  const mainBoard = ["38", "39", "40", "41", "42", "43"];
  const cards = ["4A", "4C", "46", "47"];
  const expected = [...mainBoard, ...mainBoard.map((p) => hex2(parseInt(p, 16) + 0x20)), ...cards, ...cards.map((p) => hex2(parseInt(p, 16) + 0x20))];
  assert.deepEqual(pages, expected);
  const identities = commands.filter((c) => / 01 0001$/.test(c));
  assert.equal(identities.length, 16);

  const msa = reportFromLine("wqn2", tableLine(boardTable("372-WQN2"))).commands;
  assert.ok(!msa.includes("v 58 00 0100") && !msa.includes("v 59 00 0100"), "an MSA card's second channel is not read");
  const nonMsa = reportFromLine("wqn2", tableLine(boardTable("372-WQN2", profile("wqn2-console-non-msa")))).commands;
  assert.deepEqual(nonMsa.slice(-4), ["u 77,02.", "v 58 00 0100", "u 77,02.", "v 59 00 0100"]);
});

test("the family is told from the probes as the pages tell their boards apart", () => {
  for (const family of ["372-KMX", "372-WQN2", "372-MCX"]) {
    const run = reportFromLine(null, tableLine(boardTable(family)));
    assert.equal(run.family, family);
    assert.equal(run.report.detected, true);
    assert.match(run.text, field("Board family", family + " (detected)"));
  }
  // A board of another family answers as that board is not there.
  const wrong = reportFromLine("wqn2", tableLine(boardTable("372-KMX")), { port: "COM7" });
  assert.equal(wrong.report, null);
  assert.match(wrong.absence, /^no 372-WQN2 answers on COM7: /);
});

test("pages that no device answers: the report shows what is there", () => {
  const far = ["58", "59", "5A", "5B", "5C", "5D", "5E", "5F", "60", "61", "62", "63", "64", "65", "66", "67", "68", "69", "6A", "6B", "6C",
    "6D", "6E", "6F", "70", "71"];
  const run = reportFromLine("kmx", tableLine(boardTable("372-KMX", { absent: far })));
  assert.equal(run.absence, null);
  const near = run.report.boards.find((b) => b.name === "Near KMX");
  const farBoard = run.report.boards.find((b) => b.name === "Far KMX");
  assert.equal(near.present, true);
  assert.equal(farBoard.present, false);
  assert.ok(near.rails.every((m) => m.value !== null));
  assert.ok(farBoard.rails.every((m) => m.value === null && m.verdict === null));
  assert.ok(Object.values(farBoard.identity).every((v) => v === null));
  assert.equal(run.report.link.inbound.loss_db, null);
  // The stack view takes an empty read for a board that is not a 372-KMX.
  assert.equal(run.report.identifies, false);
  assert.deepEqual(run.report.warnings.slice(0, 1), ["Warning: Attached board does not identify as an KMX."]);
  assert.match(run.text, /\nFar KMX \(no answer\)\n/);
});

test("the text: ethtool -m alignment, units, verdicts, limits, no light", () => {
  const table = boardTable("372-KMX", { pages: { 39: { 68: "00 00" } } }); // no light at the near receiver
  const { text } = reportFromLine("kmx", tableLine(table), { port: "COM5" });
  const lines = text.split("\n").filter((l) => l.startsWith("\t"));
  for (const l of lines) assert.match(l, /^\t.{41} : \S/, l);
  assert.match(text, field("Port", "COM5"));
  assert.match(text, field("Laser output power", "-2.00 dBm, ok"));
  assert.match(text, field("Receiver signal average optical power", "-inf dBm (no light), alarm"));
  assert.match(text, field("VIN", "12.02 V, ok (alarm at 4.5 and 13 V, warning at 4.9 and 12.6 V)"));
  assert.match(text, field("Outbound (near to far)", "ok, loss 5.25 dB"));
  assert.match(text, field("Inbound (far to near)", "ok, loss N/A"));
});

test("a report of a store as the fixtures hold it equals the report of the same board's replies", () => {
  // The store filled directly, as the pages find it, and filled by the report's own reads.
  for (const family of ["372-KMX", "372-WQN2", "372-MCX"]) {
    const direct = reportFromStore(family, STORES[family], { port: "COM201", detected: false });
    const read = reportFromLine(family.slice(4).toLowerCase(), tableLine(boardTable(family)), { port: "COM201" }).report;
    assert.deepEqual(direct, read, family);
  }
});
