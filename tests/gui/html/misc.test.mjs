import { test } from "node:test";
import assert from "node:assert/strict";
import { loadPage, makeQtObj, setPage } from "./harness.mjs";

const plain = (v) => JSON.parse(JSON.stringify(v));

test("getRegisterValue reads 8, 16 and 32 bits in both byte orders", () => {
  const { window } = loadPage();
  window.i2c = window.createEmptyI2cStore();
  setPage(window, 0x42, { 0x10: 0x12, 0x11: 0x34, 0x20: 0xff, 0x21: 0xff, 0x22: 0xff, 0x23: 0xff,
    0x30: 0x01, 0x31: 0x02, 0x32: 0x03, 0x33: 0x84 });
  const cases = [
    [0x10, 8, undefined, 0x12],
    [0x10, 16, "big", 0x1234],
    [0x10, 16, "little", 0x3412],
    [0x20, 32, "big", 4294967295],
    [0x20, 32, "little", 4294967295],
    [0x30, 32, "big", 0x01020384],
    [0x30, 32, "little", 0x84030201],
  ];
  for (const [reg, bits, endian, expected] of cases) {
    assert.equal(window.getRegisterValue(0x42, reg, bits, endian), expected, `reg ${reg} bits ${bits} ${endian}`);
  }
});

test("getRegisterValue rejects bad bit counts, byte orders and missing pages", () => {
  const { window } = loadPage();
  window.i2c = window.createEmptyI2cStore();
  setPage(window, 0x42);
  const cases = [
    [() => window.getRegisterValue(0x42, 5, 16, "middle"), "Invalid endianness selection"],
    [() => window.getRegisterValue(0x42, 5, 32, "Big"), "Invalid endianness selection"],
    [() => window.getRegisterValue(0x42, 5, 12, "big"), "Invalid bit count: 12, for page=0x42, register=5, endian=big"],
  ];
  for (const [fn, message] of cases) assert.throws(fn, (e) => e.message === message);
  assert.throws(() => window.getRegisterValue(0x43, 0, 8), (e) => e.message.startsWith('window.i2c["local"][0][0x43] not defined'));
  // A register never read is an error, not NaN.
  window.i2c.local[0][0x44] = new Array(256);
  assert.throws(() => window.getRegisterValue(0x44, 3, 8), /not defined/);
});

test("twosComplement and the 21-bit signed read", () => {
  const { window } = loadPage();
  const cases = [
    [0xff, 8, -1], [0x7f, 8, 127], [0x80, 8, -128],
    [0x8000, 16, -32768], [0xfc18, 16, -1000], [0x1234, 16, 0x1234],
    [0x100000, 21, -1048576], [0x0fffff, 21, 1048575], [0x1fffff, 21, -1],
    [0xffffffff, 32, -1], [0x80000000, 32, -2147483648], [0x7fffffff, 32, 2147483647],
  ];
  for (const [v, bits, expected] of cases) assert.equal(window.twosComplement(v, bits), expected, `${v}/${bits}`);
  assert.throws(() => window.twosComplement(1, 12), (e) => e.message === "Invalid bit count: 12");

  window.i2c = window.createEmptyI2cStore();
  // 0xFFF00000 little-endian: the low 21 bits are 0x100000.
  setPage(window, 0x10, { 0: 0x00, 1: 0x00, 2: 0xf0, 3: 0xff, 4: 0x05 });
  assert.equal(window.getSigned21Bit(0x10, 0), -1048576);
  assert.equal(window.getSigned21Bit(0x10, 4), 5);
});

test("getSingle reads IEEE singles", () => {
  const { window } = loadPage();
  window.i2c = window.createEmptyI2cStore();
  setPage(window, 0x39, { 56: 0x3f, 57: 0x80, 60: 0xc0, 61: 0x49, 62: 0x0f, 63: 0xdb, 64: 0x00, 65: 0x00, 66: 0x80, 67: 0x3f });
  assert.equal(window.getSingle(0x39, 56, "big"), 1);
  assert.ok(Math.abs(window.getSingle(0x39, 60) + Math.PI) < 1e-6);
  assert.equal(window.getSingle(0x39, 64, "little"), 1);
});

test("SignificantDigits pads to two decimals below 10 and one from 10", () => {
  const { window } = loadPage();
  const cases = [
    ["5", "5.00"], ["3.3", "3.30"], ["12", "12.0"], ["10", "10.0"], ["-5", "-5.00"],
    ["-40.0", "-40.0"], ["123.45", "123.45"], ["9.999", "9.999"], ["0", "0.00"], ["-12.5", "-12.5"],
    ["N/A", "N/A"], ["", ""],
  ];
  for (const [input, expected] of cases) assert.equal(window.SignificantDigits(input), expected, input);
  assert.equal(window.SignificantDigits(5), "5.00");
});

test("getStatusClass: alarms win over warnings, equal values count", () => {
  const { window } = loadPage();
  // high alarm 100, low alarm -40, high warning 95, low warning -35
  const cases = [
    [100, "status error"], [95, "status partial"], [50, "status good"],
    [-35, "status partial"], [-40, "status error"], [-41, "status error"], [101, "status error"],
    [-Infinity, "status error"], [NaN, "status off"], ["96.5", "status partial"], ["ND", "status off"],
  ];
  for (const [v, expected] of cases) assert.equal(window.getStatusClass(v, 100, -40, 95, -35), expected, String(v));
});

test("limitDecimalPlaces and zeropad", () => {
  const { window } = loadPage();
  const rounding = [[1.005, 2, 1.01], [-2.345, 2, -2.35], [0.00012345, 9, 0.00012345], [1e-10, 9, 0], [12.5, 0, 13],
    [-Infinity, 2, -Infinity]];
  for (const [v, n, expected] of rounding) assert.equal(window.limitDecimalPlaces(v, n), expected, `${v}/${n}`);
  assert.equal(window.scaleAnalogValue(1000, 0.015173238, 2), 15.17);
  assert.equal(window.zeropad("7", 3), "007");
  assert.equal(window.zeropad("A", 4, " "), "   A");
  assert.equal(window.zeropad("12345", 3, "0"), "12345");
});

test("validASCII keeps bytes above ',' and below '{'", () => {
  const { window } = loadPage();
  for (const [b, expected] of [[0x2c, false], [0x2d, true], [0x41, true], [0x7a, true], [0x7b, false], [0x00, false]]) {
    assert.equal(window.validASCII(b), expected, String(b));
  }
});

function opticalPages(window, { internal, rx, tx, rxCoefficients, txSlope, txOffset }) {
  window.i2c = window.createEmptyI2cStore();
  setPage(window, 0x38, { 92: internal ? 0x68 : 0x48 });
  const a2 = { 104: rx >> 8, 105: rx & 0xff, 102: tx >> 8, 103: tx & 0xff };
  const single = (reg, value) => {
    const view = new DataView(new ArrayBuffer(4));
    view.setFloat32(0, value);
    for (let i = 0; i < 4; i++) a2[reg + i] = view.getUint8(i);
  };
  if (rxCoefficients) [56, 60, 64, 68, 72].forEach((reg, i) => single(reg, rxCoefficients[i]));
  if (txSlope) { a2[80] = txSlope[0]; a2[81] = txSlope[1]; }
  if (txOffset !== undefined) { a2[82] = (txOffset >> 8) & 0xff; a2[83] = txOffset & 0xff; }
  setPage(window, 0x39, a2);
}

test("optical power with internal and external calibration", () => {
  const { window } = loadPage();
  const cases = [
    // internal: 5000 × 0.1 µW = 0.5 mW; 10000 → 1 mW
    [{ internal: true, rx: 5000, tx: 10000 }, true, -3.010299957, 0],
    [{ internal: true, rx: 20000, tx: 2000 }, true, 3.010299957, -7],
    // external receive: (2·5000 + 100) × 0.0001 = 1.01 mW; transmit: (2.5·10000 − 1000) × 0.0001 = 2.4 mW
    [{ internal: false, rx: 5000, tx: 10000, rxCoefficients: [0, 0, 0, 2, 100], txSlope: [2, 0x80], txOffset: -1000 },
      false, 0.043213738, 3.8],
    // external with the quadratic term: 0.125·100² = 1250 → 0.125 mW; transmit slope 1: 100 → 0.01 mW
    [{ internal: false, rx: 100, tx: 100, rxCoefficients: [0, 0, 0.125, 0, 0], txSlope: [1, 0], txOffset: 0 },
      false, -9.03089987, -20],
  ];
  for (const [setup, internal, rx, tx] of cases) {
    opticalPages(window, setup);
    assert.equal(window.internallyCalibrated(0x38), internal);
    assert.ok(Math.abs(window.getRxPower(0x38, 0x39) - rx) < 1e-9, `rx ${window.getRxPower(0x38, 0x39)} vs ${rx}`);
    assert.equal(window.getTxPower(0x38, 0x39), tx);
  }
  opticalPages(window, { internal: true, rx: 0, tx: 0 });
  assert.equal(window.getRxPower(0x38, 0x39), -Infinity);
  assert.equal(window.getTxPower(0x38, 0x39), -Infinity);
});

test("command builders", () => {
  const { window } = loadPage();
  const list = [];
  window.load_singlecmd(list, 0x43, 0x07, 0x01);
  window.load_singlecmd(list, 0x40, 0x01, 3, "custom\r\n");
  window.load_doublecmd(list, 0x40, 0x11, 0x03e8);
  window.load_triplecmd_Serial(list, 0x40, 0x10, 0x41, 0x1234);
  window.load_triplecmd_standard(list, 0x4a, 0x10, 1, 2, 0xab);
  window.load_quadracmd(list, 0x40, 0x20, 0x20, 0xbeef, 0x7f);
  assert.deepEqual(plain(list), [
    { cmd: "w 43 01 01 07\r\n", data: { i2caddr: 0x43, reg: 0x07, val: 1 } },
    { cmd: "custom\r\n", data: { i2caddr: 0x40, reg: 0x01, val: 3 } },
    { cmd: "x 40 02 11 E8,03.\r\n", data: { i2caddr: 0x40, reg: 0x11, val: 1000 } },
    { cmd: "x 40 03 10 41,34,12.\r\n", data: { i2caddr: 0x40, reg: 0x10, val: "41,34,12" } },
    { cmd: "x 4A 03 10 01,02,AB.\r\n", data: { i2caddr: 0x4a, reg: 0x10, val: "01,02,AB" } },
    { cmd: "x 40 04 20 20,EF,BE,7F.\r\n", data: { i2caddr: 0x40, reg: 0x20, val: "20,EF,BE,7F" } },
  ]);
  // A value that does not fit its field is refused rather than sent wrong.
  assert.throws(() => window.load_singlecmd([], 0x43, 0x07, 0x100), { name: "RangeError" });
  assert.throws(() => window.load_doublecmd([], 0x40, 0x11, 0x10000), { name: "RangeError" });
});

test("statistics reset targets", () => {
  const { window } = loadPage();
  const cases = [
    ["local", 0, { page: 0x43, register: 0x07 }],
    ["remote", 0, { page: 0x43, register: 0x87 }],
    ["REMOTE", 0, { page: 0x43, register: 0x87 }],
    ["localExpansion", 1, { page: 0x4b, register: 0x07 }],
    ["localexpansion", 3, { page: 0x4f, register: 0x07 }],
    ["RemoteExpansion", 4, { page: 0x51, register: 0x87 }],
    ["localexpansion", 5, null],
    ["sideways", 1, null],
  ];
  for (const [type, card, expected] of cases) {
    assert.deepEqual(plain(window.getStatisticsResetTarget(type, card)), expected, `${type} ${card}`);
  }
});

test("statistics reset pulses bit 0 with three writes, one per reply", () => {
  const qtobj = makeQtObj();
  const { window, timers } = loadPage({ qtobj, session: { offline_mode: "false" } });
  window.Delay = () => {};
  window.specs = { dataset: { oneshot: { local: [[]], remote: [[]] }, refresh: { local: [[0x43]], remote: [[]] } } };
  window.resetStatistics("localexpansion", 3);
  assert.deepEqual(qtobj.callsOf("confirm_dialog"), [["RESET STATISTICS", "Are you sure?"]]);
  assert.equal(qtobj.callsOf("stop_data_refresh").length, 1);
  const reply = (cmd) => window.datarecvd("372-KMX\r\n" + cmd);
  // A late refresh reply of the same page is not taken for the write's reply.
  reply("v 4F 00 0100\r\n");
  reply("w 4F 01 00 07\r\n");
  reply("w 4F 01 01 07\r\n");
  reply("w 4F 01 00 07\r\n");
  assert.deepEqual(qtobj.callsOf("execcmd").map((c) => c[0]), ["w 4F 01 00 07\r\n", "w 4F 01 01 07\r\n", "w 4F 01 00 07\r\n"]);
  assert.deepEqual(qtobj.callsOf("start_data_refresh"), [["v 43 00 0100\r\n"]]);
  assert.equal(window.data_received_cb, window.data_received_common);
  timers.frame(); // the store's write waits for it, with a timer in case no frame comes
  assert.equal(timers.pendingCount, 0);
});

test("statistics reset: a declined confirmation sends nothing; a silent board times out", () => {
  const qtobj = makeQtObj({ confirmAnswer: "false" });
  const { window, timers } = loadPage({ qtobj, ids: ["serial_data"], local: { show_debug_comms: "true" } });
  window.Delay = () => {};
  window.specs = { dataset: { refresh: { local: [[0x43]], remote: [] } } };
  window.resetStatistics("remote", 0);
  assert.equal(qtobj.callsOf("execcmd").length, 0);

  qtobj.confirmAnswer = "true";
  window.resetStatistics("remote", 0);
  assert.deepEqual(qtobj.callsOf("execcmd"), [["w 43 01 00 87\r\n"]]);
  timers.advance(5000);
  assert.deepEqual(qtobj.callsOf("alert_dialog"), [["ERROR", "Reset statistics operation failed: TIMED OUT"]]);
  assert.equal(qtobj.callsOf("execcmd").length, 1);
  assert.equal(qtobj.callsOf("start_data_refresh").length, 1);
});

test("getQueryStringParam", () => {
  const { window } = loadPage({ url: "qrc:/html/372-KMX/TL-status.html?module=remote&slot=2&card=3" });
  const cases = [
    ["module", undefined, "remote"],
    ["card", undefined, "3"],
    ["side", undefined, null],
    ["a", "x.html?a=1&b=two+words&c=%41%20b", "1"],
    ["b", "x.html?a=1&b=two+words&c=%41%20b", "two words"],
    ["c", "x.html?a=1&b=two+words&c=%41%20b", "A b"],
    ["flag", "x.html?flag&x=1", ""],
    ["empty", "x.html?empty=&x=1", ""],
    ["x", "x.html?a=1#x=2", null],
    ["a", "x.html?a=1#frag", "1"],
    ["odule", "x.html?module=local", null],
    ["bad", "x.html?bad=%E0%A4%A", "%E0%A4%A"],
    ["a", "x.html", null],
  ];
  for (const [name, url, expected] of cases) assert.equal(window.getQueryStringParam(name, url), expected, `${name} in ${url}`);
});

test("onWQNScreen", () => {
  assert.equal(loadPage({ url: "qrc:/html/372-WQN2/main-view.html" }).window.onWQNScreen(), true);
  assert.equal(loadPage({ url: "qrc:/html/372-KMX/stack-view.html" }).window.onWQNScreen(), false);
});
