// The 372-MCX main view: its status bytes decoded, the loading spec and
// the warning of the board probe.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, textBytes, MCX_MAIN } from "./wqnpages.mjs";

// 63 status bytes: a few set, the vendor texts ending with "*".
function mcxBytes(values = {}) {
  const bytes = new Array(63).fill(0);
  Object.assign(bytes, { ...textBytes(13, "VAREN*"), ...textBytes(29, "372-MCX-01*"), ...textBytes(45, "MCX0007*"), 61: 0x12 });
  for (const [r, v] of Object.entries(values)) bytes[Number(r)] = v;
  return bytes;
}

test("status bytes: the first complete answer loads the page", () => {
  const page = openPage(MCX_MAIN);
  assert.deepEqual(page.refreshLists(), [["i", "z"]]);
  assert.deepEqual(page.qtobj.callsOf("screenIsKMX"), []);
  page.send("z");                                 // nothing stored yet: still loading
  assert.equal(page.el("preload_data").className, "fa fa-refresh fa-spin");
  page.send("i", mcxBytes({ 0: 42, 1: 0x03, 2: 0xE8, 3: 0x00, 4: 0x00, 5: 0x00, 6: 20, 7: 0x45, 8: 0x20, 9: 0x03, 10: 0x30 }));
  const expected = {
    VendorName: "VAREN", VendorPN: "372-MCX-01", VendorSN: "MCX0007", AppFirmware: "0x12", Temperature_value: "42",
    Voltage_value: "3.3", PumpCurrent_value: "45.2", Gain_value: "20", RxPower_value: "3.01", TxPower_value: "-&infin;",
  };
  for (const [id, text] of Object.entries(expected)) assert.equal(page.el(id).innerHTML, text, id);
  assert.equal(page.el("Voltage_status").className, "status partial"); // 3.3 reaches the high warning 3.30
  assert.equal(page.el("Temperature_status").className, "status good");
  assert.equal(page.el("preload_data").className, "fa fa-fw");
  assert.equal(page.el("RxPower_status").className, "status hidden");
});

test("vendor texts end at the first * or after sixteen characters, and are text", () => {
  const w = openPage(MCX_MAIN).window;
  const cases = [["ABC*DEF", "ABC"], ["ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"], ["ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOP"], ["*", ""]];
  for (const [text, shown] of cases) {
    w.i2c.local[0][0x55] = mcxBytes(textBytes(13, text)).map((b) => b.toString(16).toUpperCase().padStart(2, "0"));
    assert.equal(w.mcxVendorText(13), shown, text);
  }
  const page = openPage(MCX_MAIN);
  page.send("i", mcxBytes(textBytes(13, "<i>x*")));
  assert.equal(page.el("VendorName").innerHTML, "&lt;i&gt;x");
});

test("power texts: sign rule, two zero-padded decimals, no light", () => {
  const w = openPage(MCX_MAIN).window;
  const cases = [[500, "-0.00"], [1000, "3.01"], [250, "-3.01"], [5, "-20.00"], [506, "0.05"], [0, "-&infin;"], [65535, "21.18"]];
  for (const [raw, text] of cases) assert.equal(w.mcxPowerText(raw), text, String(raw));
});

test("voltage digits: decimal digits in hexadecimal bytes; others are a decoding error", () => {
  const page = openPage(MCX_MAIN);
  page.send("i", mcxBytes({ 9: 0x03, 10: 0x25 }));
  assert.equal(page.el("Voltage_value").innerHTML, "3.25");
  assert.equal(page.el("Voltage_status").className, "status good");
  // A non-decimal digit: the reply's decoding ends (the runtime logs it), the value stays.
  assert.throws(() => page.send("i", mcxBytes({ 9: 0x0A, 10: 0x25 })), /non-decimal digit/);
  assert.equal(page.el("Voltage_value").innerHTML, "3.25");
  page.send("i", mcxBytes({ 9: 0x02, 10: 0x99 }));
  assert.equal(page.el("Voltage_status").className, "status error");
});

test("warning: an empty z answer shows it, data hides it; an empty i shows it", () => {
  const page = openPage(MCX_MAIN);
  const shown = () => page.el("warning_label").style.display === "grid";
  page.send("z");
  assert.equal(shown(), true);
  page.send("z", [0x4D, 0x43, 0x58, 0x01]);
  assert.equal(shown(), false);
  page.send("i");
  assert.equal(shown(), true);
});
