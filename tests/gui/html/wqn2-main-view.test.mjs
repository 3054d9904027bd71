// The 372-WQN2 main view: board type detection with its rows and specs,
// the shortened refresh lists, the SFP decoders and the warnings.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, answerRefresh, wqnCard, pageBytes, textBytes, WQN_MAIN } from "./wqnpages.mjs";

const INITIAL = ["z", "i", "t", "u 77,02.", "v 51 00 0100", "u 77,02.", "v 50 00 0100", "u 77,01.", "v 57 00 0100",
  "u 77,02.", "v 58 00 0100", "u 77,02.", "v 59 00 0100"];

test("start: the thirteen-entry list, then the cached pages, then screensKMX(false)", () => {
  const page = openPage(WQN_MAIN);
  assert.deepEqual(page.refreshLists(), [INITIAL]);
  assert.equal(page.el("preload_data").className, "fa fa-refresh fa-spin");
  assert.deepEqual(page.qtobj.callsOf("screenIsKMX"), [[false]]);
});

test("board types: rows, card mode, added specs and the refresh list after loading", () => {
  const all = ["Link2Row", "Video2Row", "linkTable", "SerialNumberRow", "RxPowerRow", "TxBiasRow", "RxPowerP1Row", "RxPowerP2Row",
    "Wavelength1TxRow", "TxPowerP1Row", "TxPowerP2Row"];
  const cases = [
    // idata 4, idata 5, card mode, rows hidden (of `all`), refresh entries, a spec that must be there
    [0x01, 0x02, "Console, Single Receive Mode (MSA)", ["Link2Row", "Video2Row", "RxPowerP1Row", "RxPowerP2Row", "Wavelength1TxRow", "TxPowerP1Row", "TxPowerP2Row"], 8, "Link1_state"],
    [0x00, 0x00, "Remote, Single Transmit Mode (MSA)", ["Video2Row", "linkTable", "RxPowerP1Row", "RxPowerP2Row", "Wavelength1TxRow", "TxPowerP1Row", "TxPowerP2Row"], 8, "MSA_TxPower_value"],
    [0x03, 0x01, "Console, Dual Receive Mode (Non-MSA)", ["SerialNumberRow", "RxPowerRow", "TxBiasRow", "Wavelength1TxRow", "TxPowerP1Row", "TxPowerP2Row"], 12, "RxPowerP2_value"],
    [0x00, 0x01, "Remote, Dual Transmit Mode (Non-MSA)", ["linkTable", "SerialNumberRow", "RxPowerRow", "TxBiasRow", "RxPowerP1Row", "RxPowerP2Row"], 12, "TxPowerP2_value"],
    [0x02, 0x01, "Error", ["RxPowerP1Row", "RxPowerP2Row", "Wavelength1TxRow", "TxPowerP1Row", "TxPowerP2Row"], 12, null],
  ];
  for (const [directions, modes, mode, hidden, entries, spec] of cases) {
    const page = openPage(WQN_MAIN);
    const card = wqnCard();
    card.i = [0x77, 0x00, 0x02, 0x15, directions, modes, 0x00];
    answerRefresh(page, card);
    const w = page.window;
    assert.equal(page.el("card_mode").innerHTML, mode);
    assert.deepEqual(all.filter((id) => page.hidden(id)), hidden, mode);
    const lists = page.refreshLists();
    assert.equal(lists[lists.length - 1].length, entries, mode);
    assert.equal(lists[lists.length - 1][0], "i");
    assert.equal(lists.length, 2, "one restart with the shortened list");
    const ids = w.specs.elements.map((s) => s.id);
    if (spec) assert.ok(ids.includes(spec), spec);
    else assert.ok(!ids.some((id) => /MSA|Power|Link|Wavelength|SerialNumber|DateCode/.test(id) && id !== "MSA_Temperature_value" &&
      id !== "MSA_Temperature_status" && id !== "MSA_Voltage_value" && id !== "MSA_Voltage_status"), "no optical specs for an unknown board");
    const nonMsa = mode.includes("Non-MSA");
    assert.equal(page.el("VoltageRow").className.includes("stripe"), !nonMsa, "VoltageRow stripe");
    assert.equal(page.el("preload_data").className, "fa fa-fw");
  }
});

test("console MSA: the list loses the second channel and then z, once per page load", () => {
  const page = openPage(WQN_MAIN);
  const card = wqnCard();
  answerRefresh(page, card);
  answerRefresh(page, card);
  const lists = page.refreshLists();
  assert.deepEqual(lists[lists.length - 1], ["i", "t", "u 77,02.", "v 51 00 0100", "u 77,02.", "v 50 00 0100", "u 77,01.", "v 57 00 0100"]);
  assert.equal(lists.length, 2);
  assert.equal(page.el("Link1_state").className, "status good");
  assert.equal(page.el("serial_number").innerHTML, "WQN2105-0031");
  assert.equal(page.el("Descriptor").innerHTML, "Optical SFP");
  assert.equal(page.el("firmware_revision").innerHTML, "21");
  assert.equal(page.el("Wavelength").innerHTML, "1550nm");
  assert.equal(page.el("MSA_TxPower_value").innerHTML, "-3.00");
  assert.equal(page.el("MSA_Voltage_value").innerHTML, "+3.3");
});

test("offline: cached pages load the page without starting or shortening a refresh", () => {
  const page = openPage(WQN_MAIN, { session: { offline_mode: "true" } });
  const card = wqnCard();
  page.setPage(0x55, Object.fromEntries(card.i.map((b, r) => [r, b])));
  page.setPage(0x56, Object.fromEntries(card.t.map((b, r) => [r, b])));
  for (const [p, bytes] of Object.entries(card.pages)) page.setPage(Number(p), Object.fromEntries(bytes.map((b, r) => [r, b])));
  page.window.loadCachedMediaConverteri2c();
  assert.equal(page.el("card_mode").innerHTML, "Console, Single Receive Mode (MSA)");
  assert.deepEqual(page.refreshLists(), []);
  assert.equal(page.window.specs.dataset.refresh.local[0].length, 13);
});

test("no SFP fitted: the page still loads and the optical values show N/A with dark lamps", () => {
  const page = openPage(WQN_MAIN);
  const card = wqnCard();
  card.pages = { 0x57: card.pages[0x57] };
  answerRefresh(page, card);
  assert.equal(page.el("preload_data").className, "fa fa-fw");
  for (const id of ["MSA_TxPower_value", "MSA_Temperature_value", "SerialNumber", "txPowerLowLimit", "msaTempHighLimit", "Descriptor"]) {
    assert.equal(page.el(id).innerHTML, "N/A", id);
  }
  assert.equal(page.el("MSA_RxPower_status").className, "status off");
  assert.equal(page.el("Link1_state").className, "status off");
});

test("SFP temperature: internal calibration, and external with slope 1.5 and offset 0", () => {
  const page = openPage(WQN_MAIN);
  const w = page.window;
  const cases = [
    // A0 register 92, A2 84, 85, 86, 87, 96, 97, temperature
    [0x20, 0, 0, 0, 0, 0x19, 0x00, 25],
    [0x00, 1, 128, 0, 0, 0x19, 0x00, 37.5],
    [0x00, 1, 128, 0, 0, 0xF6, 0x00, -15],      // raw is signed: -10 °C
    [0x00, 1, 0, 0xFF, 0x00, 0x19, 0x00, 24],   // offset -256 counts
  ];
  for (const [cal, s1, s2, o1, o2, t1, t2, expected] of cases) {
    page.setPage(0x50, { 92: cal });
    page.setPage(0x51, { 84: s1, 85: s2, 86: o1, 87: o2, 96: t1, 97: t2 });
    assert.equal(w.wqnSfpTemperature(0x50, 0x51), expected);
  }
});

test("card status words: voltages, temperature, switches and lamps", () => {
  const page = openPage(WQN_MAIN);
  answerRefresh(page, wqnCard({ i: [0x73, 0x00, 0x02, 0x15, 0x01, 0x02, 0x00] }));
  const expected = {
    input_value: "12.00", vref_value: "3.30", temp_value: "34.51", SW71_state: "On", SW72_state: "Off", SW73_state: "Off", SW74_state: "On", SW21_state: "Off",
  };
  for (const [id, text] of Object.entries(expected)) assert.equal(page.el(id).innerHTML, text, id);
  const lamps = { J75_state: "status off", J77_state: "status good", J76_state: "status off", D2_state: "status good", D7_state: "status off",
    vref_status: "status good", input_status: "status good" };
  for (const [id, cls] of Object.entries(lamps)) assert.equal(page.el(id).className, cls, id);
});

test("identity text: only printable bytes, and shown as text, never markup", () => {
  const page = openPage(WQN_MAIN);
  const card = wqnCard();
  card.pages[0x57] = pageBytes({ ...textBytes(0, "A<b>1"), 5: 0x00, 6: 0x0A, ...textBytes(7, "&2") });
  answerRefresh(page, card);
  assert.equal(page.el("serial_number").innerHTML, "A&lt;b&gt;12"); // NUL, LF and "&" are not printable here
});

test("warnings: empty i or t, or data in the z answer", () => {
  const cases = [["i", null, true], ["t", null, true], ["z", [0x4D, 0x43, 0x58, 0x01], true], ["z", null, false], ["i", [1, 2, 3, 4, 5, 6, 7], false]];
  for (const [command, data, shown] of cases) {
    const page = openPage(WQN_MAIN);
    page.send(command, data);
    assert.equal(page.el("warning_label").style.display === "grid", shown, command + " " + data);
  }
});
