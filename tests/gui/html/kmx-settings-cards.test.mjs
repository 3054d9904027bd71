// The TL, NP and WTL settings pages under node: filled from the card status
// pages in the store, changed as a user would, and the command lists they
// build with their triggers and lock.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadKmxPage } from "./kmxpage.mjs";

function cardPage(card, position, pages) {
  const page = loadKmxPage("372-KMX/settings/" + card + "-settings.html", {
    url: "qrc:/html/372-KMX/settings/" + card + "-settings.html?module=local&slot=" + (card === "TL" ? 2 : 1) + "&card=" + position,
  });
  for (const [p, values] of Object.entries(pages)) page.setPage(Number(p), values);
  page.window.dataRetrievalComplete();
  return page;
}

// TL in LS2: near console, far remote; channels RS-232 with time-out 16,
// near channel 1 RS-485 programmable.
const tlPages = (near = {}) => ({
  0x47: { 0x01: 0x18, 0x09: 0x01, 0x10: 0x6E, 0x11: 0x10, 0x13: 0x02, 0x8A: 0x48, 0x8B: 0x10, ...near },
  0x67: { 0x01: 0x18, 0x09: 0x00, 0x14: 0x48, 0x15: 0x34, 0x16: 0x12 },
});

test("TL command lists", () => {
  const U = "w 47 01 3C C5", L = "w 47 01 00 C5";
  const cases = [
    { name: "near channel 5 RS-422 with termination",
      act: (p) => { p.click("local_TLCH5_RS422"); p.click("local_TLCH5_120Term"); },
      cmds: [U, "x 47 04 E8 45,10,00,00.", "x 47 02 C6 00,00.", "x 47 02 C6 10,00.", L] },
    { name: "far channel 1", act: (p) => p.click("remote_TLCH1_RS485"),
      cmds: [U, "x 47 04 CC 6E,34,12,00.", "x 47 02 C6 00,00.", "x 47 02 C6 00,01.", L] },
    { name: "time-out 1 us", act: (p) => p.type("local_TLCH1_ProgramValue", "1"),
      cmds: [U, "x 47 04 C8 6E,02,00,02.", "x 47 02 C6 00,00.", "x 47 02 C6 01,00.", L] },
    { name: "time-out 20000 us", act: (p) => p.type("local_TLCH1_ProgramValue", "20000"),
      cmds: [U, "x 47 04 C8 6E,FF,FF,02.", "x 47 02 C6 00,00.", "x 47 02 C6 01,00.", L] },
    { name: "LED panel option and near card mode",
      act: (p) => { p.click("local_panelconfig_panel"); p.click("local_boardconfig_remote"); },
      cmds: [U, "w 47 01 01 F8", "w 47 01 00 C6", "w 47 01 40 C6", "w 47 01 00 C6",
        "w 47 01 FE C1", "w 47 01 00 C0", "w 47 01 01 C0", L] },
  ];
  for (const c of cases) {
    const page = cardPage("TL", 2, tlPages());
    c.act(page);
    assert.deepEqual(page.cmds(), c.cmds, c.name);
  }
  const page = cardPage("TL", 2, tlPages());
  assert.ok(page.el("remote_boardconfig_console").disabled && page.el("remote_panelconfig_panel").disabled);
  assert.ok(page.el("local_TLCH5_1ms").disabled && !page.el("local_TLCH1_ProgramValue").disabled);
  assert.equal(page.el("local_TLCH1_ProgramValue").value, "4");
});

// NP in MS1: near port 2 advertising everything, automatic, slave.
const npPages = (far = {}, near = {}) => ({
  0x4A: { 0x01: 0x16, 0x94: 0xE0, 0x95: 0x01, 0x97: 0x02, ...near },
  0x6A: { 0x01: 0x16, ...far },
  0x4B: {},
});

test("NP command lists", () => {
  const U = "w 4B 01 4E 06", L = "w 4B 01 00 06";
  const manualMaster = (p) => { p.click("local_masterslave_manual_CU2"); p.click("local_masterslave_master_CU2"); };
  const dual = (p) => p.click("remote_expansion_dual");
  const cases = [
    { name: "near port 2 manual master, automatic negotiation", act: manualMaster,
      cmds: [U, "w 4B 01 18 13", "w 4B 01 00 14", "w 4B 01 00 0E", "w 4B 01 02 0E", L] },
    { name: "near port 2 manual master, forced negotiation", near: { 0x88: 0x02 }, act: manualMaster,
      cmds: [U, "w 4B 01 18 13", "w 4B 01 02 14", "w 4B 01 00 0E", "w 4B 01 02 0E", L] },
    { name: "near port 1 sync on", act: (p) => p.click("RLSS_enabled_CU1"),
      cmds: [U, "w 4B 01 67 10", "w 4B 01 C0 11", "w 4B 01 00 0E", "w 4B 01 01 0E", L] },
    { name: "dual expansion on the far card", act: dual,
      cmds: [U, "w 4B 01 1E 08", "x 4B 02 09 00,08.", "w 4B 01 00 0B", "w 4B 01 01 0B", L] },
    { name: "dual expansion on a remote far card", far: { 0x06: 0x10 }, act: dual,
      cmds: [U, "w 4B 01 1F 08", "x 4B 02 09 00,08.", "w 4B 01 00 0B", "w 4B 01 01 0B", L] },
  ];
  for (const c of cases) {
    const page = cardPage("NP", 1, npPages(c.far, c.near));
    c.act(page);
    assert.deepEqual(page.cmds(), c.cmds, c.name);
  }
});

// WTL in MS1: video 1 enabled as input, channel 3 RS-232 with time-out 16.
const wtlPages = () => ({
  0x4A: { 0x01: 0x17, 0x05: 0x30, 0x09: 0x26, 0x8A: 0x01, 0x8B: 0x10 },
  0x6A: { 0x01: 0x17, 0x06: 0x10, 0x09: 0x20 },
  0x4B: {},
});

test("WTL command lists", () => {
  const U = "w 4B 01 57 06", L = "w 4B 01 00 06";
  const rs485 = (p) => { p.click("local_WTLCH3_RS485"); p.click("local_WTLCH3_1ms"); };
  const cases = [
    { name: "near channel 3 RS-485 1 ms", act: rs485, cmds: [U, "x 4B 03 16 B8,10,00.", "w 4B 01 00 0E", "w 4B 01 04 0E", L] },
    { name: "the same with termination", act: (p) => { rs485(p); p.click("local_WTLCH3_120Term"); },
      cmds: [U, "x 4B 03 16 BC,10,00.", "w 4B 01 00 0E", "w 4B 01 04 0E", L] },
    { name: "video 1 disabled loses both of its bits", act: (p) => p.click("local_video1_enabled"),
      cmds: [U, "x 4B 03 02 20,08,00.", "w 4B 01 00 05", "w 4B 01 01 05", L],
      check: (p) => assert.ok(p.el("local_direction1_input").disabled && p.el("local_direction1_output").disabled) },
    { name: "far option B and channel 1 Tx", act: (p) => { p.click("remote_header_b"); p.click("remote_WTLCH1_TX"); },
      cmds: [U, "x 4B 03 08 61,08,02.", "w 4B 01 00 0B", "w 4B 01 01 0B", L] },
  ];
  for (const c of cases) {
    const page = cardPage("WTL", 1, wtlPages());
    c.act(page);
    assert.deepEqual(page.cmds(), c.cmds, c.name);
    if (c.check) c.check(page);
  }
  const page = cardPage("WTL", 1, wtlPages());
  page.click("local_video1_enabled");
  page.click("local_video1_enabled");
  assert.ok(!page.el("local_direction1_input").disabled);
  assert.deepEqual(page.altered(), []);
  assert.equal(page.saveEnabled(), false);
});
