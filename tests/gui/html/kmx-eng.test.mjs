// The engineering page and the engineering settings page under node: their
// real markup and scripts, the counters and NP discovery, the generator
// decoding and encoding, availability, and the command lists.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadKmxPage } from "./kmxpage.mjs";
import { reply } from "./harness.mjs";

const UNLOCK = "w 43 01 6B 06";
const LOCK = "w 43 01 00 06";

/* ---- Engineering page ------------------------------------------------------------------------------- */

function engPage({ np = [], near = {}, far = {} } = {}) {
  const page = loadKmxPage("372-KMX/eng.html");
  const w = page.window;
  w.specs = w.engPageSpecs();
  for (const p of [0x41, 0x43, 0x61, 0x63]) page.setPage(p, {});
  page.setPage(0x40, { 0x01: 0x30 });
  page.setPage(0x60, { 0x01: 0x50 });
  page.setPage(0x42, { 0x06: 0x20, 0x32: 0x34, 0x33: 0x12, 0x48: 0x01, 0x4B: 0x80, 0x5C: 0xFF, 0x5D: 0xFF, 0x5E: 0x1F, 0x5F: 0xAA, ...near });
  page.setPage(0x62, { 0x06: 0x20, 0x30: 0x07, 0x50: 0x10, 0x27: 0x01, ...far });
  for (const n of [1, 2, 3, 4]) page.setPage(0x4A + 2 * (n - 1), np.includes(n) ? { 0x01: 0x16, 0x20: n, 0xB5: 0x01, 0xB7: 0x01, 0xBC: 0x01 } : {});
  for (const n of np) page.setPage(0x6A + 2 * (n - 1), { 0x01: 0x16, 0x22: 0x10 * n });
  w.data_received_common(0x40);
  return page;
}

test("engineering page: the main board counters", () => {
  const page = engPage();
  const text = (id) => page.el(id).innerHTML;
  assert.deepEqual([text("local_eq_gain"), text("local_eq_bypass"), text("local_sq_adjust")], ["BOOST", "ENABLED", "DISABLED"]);
  assert.deepEqual([text("remote_eq_gain"), text("remote_eq_bypass"), text("remote_sq_adjust")], ["BOOST", "DISABLED", "ENABLED"]);
  assert.equal(text("local_BFL_rx"), "4660");
  assert.equal(text("remote_BFL_rx"), "7", "far Tx from 0x62 0x30");
  assert.equal(text("remote_clock_count"), "16", "far clock at 0x62 0x50");
  assert.equal(text("local_optic_PacketCount"), String(0x80000001), "32-bit, unsigned");
  assert.equal(text("local_pixco_count"), "-1", "signed 21-bit");
  assert.equal(page.document.getElementById("remote_pixco_count"), null, "near only");
  assert.equal(page.el("reset_local_statistics").className, "btn primary vertical-center");
  assert.equal(page.el("settings_button").className, "btn primary vertical-center");
  assert.ok(page.el("local_NP_table").className.includes("hidden"), "no NP, no table");
  assert.deepEqual(page.qtobj.callsOf("start_data_refresh"), []);

  // The counters follow every refresh.
  page.window.i2c.local[0][0x42][0x32] = "35";
  page.window.data_received_common(0x42);
  assert.equal(text("local_BFL_rx"), "4661");
});

test("engineering page: NP cards at near MS1 and MS3 join the refresh", () => {
  const page = engPage({ np: [1, 3] });
  const w = page.window;
  const refresh = w.specs.dataset.refresh.local[0];
  for (const p of [0x4A, 0x6A, 0x4E, 0x6E]) assert.ok(refresh.includes(p), p.toString(16));
  assert.ok(!refresh.includes(0x4C) && !refresh.includes(0x50));
  assert.ok(!page.el("local_NP_table").className.includes("hidden"));
  assert.ok(!page.el("remote_NP_table").className.includes("hidden"));
  assert.equal(page.qtobj.callsOf("stop_data_refresh").length, 1, "the refresh restarts with the one-shot reads");
  w.data_received_common(0x42);
  assert.equal(page.el("local_NP_MS1CU1_rxBFL").innerHTML, "1");
  assert.equal(page.el("local_NP_MS3CU1_rxBFL").innerHTML, "3");
  assert.equal(page.el("local_NP_MS1CU2_PD").innerHTML, String(0x01000000 + 0), "port 2 dropped at 0xB9");
  assert.equal(page.el("local_NP_MS1CU1_PD").innerHTML, String(0x00010001));
  assert.equal(page.el("remote_NP_MS3CU2_rxBFL").innerHTML, "48");
  for (const id of ["local_NP_MS2CU1_rxBFL", "local_NP_MS4CU2_PD", "remote_NP_MS2CU1_PC"]) assert.equal(page.el(id).innerHTML, "N/A", id);

  // The far page not yet in the store shows N/A.
  w.i2c.local[0][0x6A] = null;
  w.data_received_common(0x42);
  assert.equal(page.el("remote_NP_MS1CU1_txBFL").innerHTML, "N/A");
});

/* ---- Engineering settings page -------------------------------------------------------------------------- */

function engSettings({ near = 0x00, far = 0x00, def = [0x00, 0x00], ovr = [0x00, 0x00], lock = 0x00 } = {}) {
  const page = loadKmxPage("372-KMX/settings/eng-settings.html");
  page.setPage(0x40, { 0x01: near, 0x02: def[0], 0x03: def[1] });
  page.setPage(0x60, { 0x01: far });
  page.setPage(0x43, { 0x06: lock, 0x08: ovr[0], 0x10: ovr[1] });
  page.window.engSettingsRetrievalComplete();
  return page;
}

const checked = (page, prefix) => page.all.filter((n) => n.type === "radio" && n.id.startsWith(prefix) && n.checked).map((n) => n.id);
const usable = (page, id) => !page.el(id).disabled;
const hidden = (page, id) => page.el(id).className.includes("hidden");

test("generator bytes decode to the offered options", () => {
  const page = engSettings({ ovr: [0xA3, 0x00], def: [0x10, 0x00] });
  assert.deepEqual(checked(page, "ovrride_"), ["ovrride_G3_SDI", "ovrride_G3_SDI_297", "ovrride_G3_1080_60", "ovrride_Checkfield"]);
  assert.equal(page.el("ovrride_test_enabled").checked, true);
  assert.ok(!hidden(page, "ovrride_G31_QualitiesRow") && hidden(page, "ovrride_G32_QualitiesRow") && hidden(page, "ovrride_blankrow"));
  assert.ok(!usable(page, "ovrride_HD_SDI_1485") && usable(page, "ovrride_G3_SDI_297_1001") && !usable(page, "ovrride_G3_1080_59"));
  assert.deepEqual(page.cmds(), [UNLOCK, LOCK], "an unchanged selection writes nothing");

  // Default generator 0x10: HD-SDI 1.485 Gb/s with format code 010, which nothing offers.
  assert.deepEqual(checked(page, "default_"), ["default_HD_SDI", "default_HD_SDI_1485", "default_ColorBars"]);
  assert.ok(!usable(page, "default_ColorBars") && !usable(page, "default_Checkfield"), "no format, no pattern");
  assert.ok(!hidden(page, "default_H1_QualitiesRow"));
  page.window.setPageDisabled(false);
  assert.ok(usable(page, "default_HD_720_50") && !usable(page, "default_Checkfield"), "enabling the page keeps them unavailable");

  const w = page.window;
  const decode = (b1, b2) => ({ ...w.decodeGenerator(b1, b2) });
  assert.deepEqual(decode(0x48, 0x00), { enabled: false, type: "SD_SDI", speed: "SD_SDI_270", format: "SD_PAL", pattern: "ColorBars" });
  assert.deepEqual(decode(0x3D, 0x01), { enabled: true, type: "HD_SDI", speed: "HD_SDI_1485_1001", format: "HD_720_59", pattern: null });
  assert.deepEqual(decode(0xC0, 0x00), { enabled: false, type: null, speed: null, format: null, pattern: "ColorBars" });
  const none = engSettings({ def: [0xC0, 0x00] });
  assert.ok(!hidden(none, "default_blankrow") && GEN_ROWS.every((r) => hidden(none, "default_" + r)));
});
const GEN_ROWS = ["SD_QualitiesRow", "H1_QualitiesRow", "H2_QualitiesRow", "G31_QualitiesRow", "G32_QualitiesRow"];

test("engineering settings command lists", () => {
  const cases = [
    { name: "lock switch alone", lock: 0x00, act: (p) => p.click("board_locked"), cmds: [UNLOCK],
      check: (p) => assert.equal(p.el("board_locked_tag").textContent, "Unlocked") },
    { name: "far bypass alone", far: 0x01, act: (p) => p.click("remote_Bypass"),
      cmds: [UNLOCK, "w 43 01 21 82", "w 43 01 00 83", "w 43 01 01 83", LOCK] },
    { name: "near boost and squelch", near: 0x02, act: (p) => { p.click("local_eq_boost"); p.click("local_Squelch"); },
      cmds: [UNLOCK, "w 40 01 52 01", LOCK] },
    { name: "override to HD 1.485/1.001 720p 59.94 colour bars, disabled", ovr: [0xA3, 0x0E],
      act: (p) => { p.click("ovrride_HD_SDI"); p.click("ovrride_HD_SDI_1485_1001"); p.click("ovrride_HD_720_59"); p.click("ovrride_ColorBars"); p.click("ovrride_test_enabled"); },
      cmds: [UNLOCK, "w 43 01 38 08", "w 43 01 01 10", LOCK] },
    { name: "default to SD PAL checkfield (bits 5 and 4 kept, enable always set)", def: [0x70, 0x20],
      act: (p) => { p.click("default_SD_SDI"); p.click("default_SD_SDI_270"); p.click("default_SD_PAL"); p.click("default_Checkfield"); },
      cmds: [UNLOCK, "w 40 01 7B 02", "w 40 01 20 03", LOCK] },
    { name: "an incomplete selection is not written", ovr: [0xA3, 0x00],
      act: (p) => { p.click("ovrride_HD_SDI"); p.click("local_Bypass"); }, cmds: [UNLOCK, "w 40 01 20 01", LOCK] },
  ];
  for (const c of cases) {
    const page = engSettings(c);
    c.act(page);
    assert.deepEqual(page.cmds(), c.cmds, c.name);
    assert.ok(page.saveEnabled(), c.name);
    if (c.check) c.check(page);
  }
});

test("choosing a type clears that generator's speed, format and pattern", () => {
  const page = engSettings({ def: [0xA3, 0x00] });
  page.click("default_HD_SDI");
  assert.deepEqual(checked(page, "default_"), ["default_HD_SDI"]);
  assert.ok(usable(page, "default_HD_SDI_1485") && !usable(page, "default_G3_SDI_297"));
  assert.ok(!usable(page, "default_HD_720_50") && !usable(page, "default_ColorBars"));
  assert.ok(!hidden(page, "default_blankrow") && hidden(page, "default_G31_QualitiesRow"));
  assert.deepEqual(page.altered(), ["default_HD_SDI"]);
  page.click("default_HD_SDI_1485");
  assert.ok(usable(page, "default_HD_720_60") && !usable(page, "default_HD_720_59") && hidden(page, "default_blankrow"));
  page.click("default_HD_720_60");
  assert.ok(usable(page, "default_Checkfield"));
  // The type back to the saved one with nothing else altered: Save greys out.
  const back = engSettings({ def: [0xA3, 0x00] });
  back.click("default_HD_SDI");
  back.click("default_G3_SDI");
  assert.equal(back.saveEnabled(), false);
});

test("engineering settings: read, save and time-out", () => {
  const page = loadKmxPage("372-KMX/settings/eng-settings.html");
  const w = page.window;
  page.qtobj.save_project = (prompt) => page.qtobj.calls.push(["save_project", prompt]);
  w.populateEngSettings();
  const sent = () => page.qtobj.callsOf("execcmd").map((c) => c[0]);
  assert.deepEqual(sent(), ["v 40 00 0100\r\n"]);
  page.timers.advance(5000);
  assert.deepEqual(sent().slice(-1), ["v 40 00 0100\r\n"], "a read without reply starts again");
  const full = (v) => Array.from({ length: 256 }, () => v).join(" ") + " ";
  for (const p of ["40", "60", "43"]) w.datarecvd(reply("v " + p + " 00 0100\r\n", full("00")));
  assert.equal(page.el("board_locked").checked, true);
  assert.equal(page.el("local_Bypass").disabled, false);
  page.click("local_Bypass");
  w.saveSettings();
  assert.deepEqual(sent().slice(-1), [UNLOCK + "\r\n"]);
  w.datarecvd(reply(UNLOCK + "\r\n"));
  w.datarecvd(reply("w 40 01 20 01\r\n"));
  assert.equal(w.i2c.local[0][0x40][0x01], "20", "the written value is recorded");
  page.timers.advance(5000);
  assert.deepEqual(page.qtobj.callsOf("alert_dialog"), [["ERROR", "Unable to save settings, please try again!"]]);
  w.datarecvd(reply(LOCK + "\r\n"));
  page.timers.advance(2000);
  assert.equal(w.reloads, 1);
});
