// The TL, NP and WTL status pages under node: their element specs decode
// the card status pages of the store into the page's real elements.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadKmxPage } from "./kmxpage.mjs";

function statusPage(card, query, pages) {
  const page = loadKmxPage("372-KMX/" + card + "-status.html", { url: "qrc:/html/372-KMX/" + card + "-status.html" + query });
  for (const [p, values] of Object.entries(pages)) page.setPage(Number(p), values);
  return page;
}

// The element specs of the card in position 1.
function loadSpecs(card) {
  return { TL: (w) => w.tlElementSpecs(1), NP: (w) => w.npElementSpecs(1), WTL: (w) => w.wtlElementSpecs(1) }[card];
}

// Runs every element spec that `build` makes for the page's window.
function show(page, build) {
  for (const spec of build(page.window)) page.window.translateSpecsElement(spec);
  return page;
}

test("card positions: status pages, refresh list and the far reset register", () => {
  const page = statusPage("NP", "?module=remote&slot=1&card=3", {});
  page.window.setupNPStatusPage();
  assert.deepEqual([...page.window.specs.dataset.refresh.local[0]], [0x4E, 0x6E]);
  assert.equal(page.el("slot_card").textContent, "MS3");
  const cases = [[1, 3, "remote", 0x6E], [2, 1, "local", 0x46], [2, 4, "remote", 0x69], [1, 1, "local", 0x4A]];
  for (const [slot, card, side, expected] of cases) assert.equal(page.window.getStatusPage(slot, card, side), expected);
  assert.deepEqual({ ...page.window.getStatisticsResetTarget("remoteexpansion", 3) }, { page: 0x4F, register: 0x87 });
});

test("TL serial channels: far channel 5 register, masked protocols, termination and time-outs", () => {
  const cases = [
    // [side, channel, config register, bytes from it, protocol, termination, time-out]
    ["remote", 5, 0x8E, [0x4E, 0x00, 0x00, 0x00], "RS-485", "DISABLED", "2"],
    ["local", 1, 0x10, [0x6F, 0xE8, 0x03, 0x02], "RS-485", "ENABLED", "267"],
    ["local", 4, 0x82, [0x45, 0x00, 0x00, 0x01], "RS-422", "ENABLED", "N/A"],
    ["remote", 2, 0x1C, [0x48, 0x00, 0x00, 0x01], "RS-232", "N/A", "N/A"],
    ["local", 6, 0x92, [0x10, 0x00, 0x00, 0x00], "DISABLED", "N/A", "N/A"],
  ];
  for (const [side, n, reg, bytes, protocol, termination, timeout] of cases) {
    const values = { 0x01: 0x18 };
    bytes.forEach((b, i) => { values[reg + i] = b; });
    const page = show(statusPage("TL", "?module=local&slot=2&card=1", { 0x46: side === "local" ? values : {}, 0x66: side === "remote" ? values : {} }),
      loadSpecs("TL"));
    const id = side + "_TLserialch" + n + "_";
    assert.deepEqual([page.el(id + "protocol").innerHTML, page.el(id + "termination").innerHTML, page.el(id + "timeout").innerHTML],
      [protocol, termination, timeout], side + " " + n);
  }
});

test("TL revision 6 hides the 12 V, 1.0 V and 1.8 V rails", () => {
  const rails = { 0xA3: 0x36, 0xA4: 0x01, 0xA7: 0x2E, 0xA8: 0x02, 0xA9: 0x17, 0xAA: 0x03, 0xB1: 0x00, 0xB2: 0x04 };
  const cases = [[0xA5, "status error"], [0xB0, "status off"]];
  for (const [micro, lamp] of cases) {
    const page = show(statusPage("TL", "?card=1", { 0x46: { 0x05: 0x70, 0xA0: micro, ...rails }, 0x66: {} }), loadSpecs("TL"));
    for (const rail of ["_input", "_1_0V", "_1_8V"]) {
      assert.equal(page.el("local" + rail + "_value").innerHTML, "N/A", rail);
      assert.equal(page.el("local" + rail + "_status").className, lamp, rail);
    }
    assert.equal(page.el("local_3_3V_value").innerHTML, "3.30V");
  }
  const older = show(statusPage("TL", "?card=1", { 0x46: { 0x05: 0x30, ...rails }, 0x66: {} }), loadSpecs("TL"));
  assert.equal(older.el("local_1_0V_value").innerHTML, "1.00V");
  assert.equal(older.el("local_input_value").innerHTML, "12.00V");
});

test("WTL serial time-out steps and video directions", () => {
  const page = show(statusPage("WTL", "?card=1", {
    0x4A: { 0x84: 0x00, 0x85: 0xD0, 0x86: 0x07, 0x87: 0x2C, 0x8A: 0x02, 0x09: 0x1A, 0x06: 0x01, 0x07: 0x41 },
    0x6A: {},
  }), loadSpecs("WTL"));
  const text = (id) => page.el(id).innerHTML;
  assert.deepEqual([text("local_WTLserialch1_protocol"), text("local_WTLserialch1_timeout")], ["RS-485", "1024"]);
  assert.deepEqual([text("local_WTLserialch2_termination"), text("local_WTLserialch2_timeout")], ["ENABLED", "1000"]);
  assert.equal(text("local_WTLserialch3_protocol"), "RS-422");
  assert.deepEqual([text("local_video1_direction"), text("local_video2_direction")], ["ENABLED OUTPUT", "ENABLED INPUT"]);
  assert.deepEqual([page.el("local_video1_link_status").className, page.el("local_video2_link_status").className], ["status off", "status good"]);
  assert.deepEqual([page.el("local_WTLch1_serialrx_status").className, page.el("local_WTLch3_serialtx_status").className],
    ["status good", "status good"]);
});

test("the WTL LED option relabels every header and moves the red lamp", () => {
  const labels = (page) => [2, 3, 4, 5, 6, 7, 8, 9].map((n) => page.el("local_J9" + n + "_mode").innerHTML);
  const a = show(statusPage("WTL", "?card=1", { 0x4A: { 0x03: 0x00, 0x09: 0x00 }, 0x6A: {} }), loadSpecs("WTL"));
  const b = show(statusPage("WTL", "?card=1", { 0x4A: { 0x03: 0x00, 0x09: 0x40 }, 0x6A: {} }), loadSpecs("WTL"));
  assert.deepEqual(labels(a), ["J9:2: Video 1 Present", "J9:3: Video 2 Present", "J9:4: Serial Channel 1 Act.", "J9:5: Serial Channel 2 Act.",
    "J9:6: Serial Channel 3 Act.", "J9:7: Serial Channel 4 Act.", "J9:8: Expansion Link", "J9:9: Expansion Fault"]);
  assert.deepEqual(labels(b), ["J9:2: Expansion Link", "J9:3: Expansion Fault", "J9:4: Video 1 Present", "J9:5: Video 2 Present",
    "J9:6: Serial Channel 1 Act.", "J9:7: Serial Channel 2 Act.", "J9:8: Serial Channel 3 Act.", "J9:9: Serial Channel 4 Act."]);
  const lamps = (page) => [3, 9].map((n) => page.el("local_J9" + n + "_state").className);
  assert.deepEqual(lamps(a), ["status good", "status error"]);
  assert.deepEqual(lamps(b), ["status error", "status good"]);
});

test("NP copper ports read the PHY copies by hardware revision", () => {
  const cases = [
    // revision code, port 1 registers, expected link, speed, duplex
    [0x10, { 0x64: 0x04, 0x70: 0x1C, 0x6B: 0x40 }, "status good", "1000BASE-T", "FULL DUPLEX", "MASTER"],
    [0x20, { 0x6F: 0x44, 0x6B: 0x00 }, "status good", "100BASE-Tx", "HALF DUPLEX", "SLAVE"],
    [0x00, { 0x64: 0x04, 0x6F: 0x00 }, "status off", "UNKNOWN", "UNKNOWN", "UNKNOWN"],
  ];
  for (const [code, regs, link, speed, duplex, master] of cases) {
    const page = show(statusPage("NP", "?card=1", { 0x4A: { 0x05: code, 0x85: 0xC0, ...regs }, 0x6A: {} }), loadSpecs("NP"));
    const c = "local_CU1_";
    assert.deepEqual([page.el(c + "link_status").className, page.el(c + "elinkSpeed").innerHTML, page.el(c + "elinkDuplex").innerHTML,
      page.el(c + "elink_mastslave").innerHTML], [link, speed, duplex, master], "code " + code);
    assert.equal(page.el(c + "RLSS_enabled").innerHTML, "ENABLED");
  }
});
