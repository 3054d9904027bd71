// 372-KMX register decoders (enumerations.js), loaded into a vm context.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadPage, setPage } from "./harness.mjs";

const KMX_SCRIPTS = ["qtcomms.js", "misc.js", "../372-KMX/scripts/enumerations.js"];
const { window: w } = loadPage({ scripts: KMX_SCRIPTS });

test("hardware revision from the revision code and the microcontroller firmware", () => {
  const cases = [
    [0x34, 0xA5, 8, "8"],
    [0x37, 0xB0, 9, "9"],          // revision 8 hardware with firmware B0 is revision 9
    [0x37, 0xB1, 8, "8"],
    [0x1F, 0xB0, 6, "6"],          // the firmware number nibble does not count
    [0x00, 0xB0, 5, "5 Or Earlier"],
    [0x72, 0xA0, 10, "10"],
    [0x20, 0xA5, null, "Unknown"],
    [0xF0, 0xA5, null, "Unknown"],
  ];
  for (const [code, micro, revision, text] of cases) {
    assert.equal(w.getHardwareRevision(code, micro), revision, `code ${code.toString(16)} micro ${micro.toString(16)}`);
    assert.equal(w.hardwareRevisionText(revision), text);
  }
  assert.equal(w.fpgaFirmwareText(0x37), "372-1012-07");
});

test("board speed from bits 5-4 only", () => {
  for (const [reg, speed] of [[0x00, "L1"], [0x11, "M1"], [0x21, "H1"], [0x30, "UNKNOWN"], [0xCF, "L1"]]) {
    assert.equal(w.getBoardSpeed(reg), speed, `0x${reg.toString(16)}`);
  }
});

test("serial protocol by bit precedence, termination and time-out", () => {
  const cases = [
    // config, programmable, protocol, termination, time-out
    [0x41, 0, "TTL", "N/A", "N/A"],            // TTL wins over RS-232
    [0x03, 0, "RS-232", "N/A", "N/A"],          // RS-232 wins over RS-422
    [0x06, 0, "RS-422", "ENABLED", "N/A"],
    [0x00, 1000, "RS-485", "DISABLED", "269"],  // 1000 steps of 269.2 ns
    [0x04, 0x03E8, "RS-485", "ENABLED", "269"],
    [0x28, 1000, "RS-485", "DISABLED", "1000"], // fixed, long
    [0x20, 1000, "RS-485", "DISABLED", "2"],    // fixed, short
  ];
  for (const [config, programmable, protocol, termination, timeout] of cases) {
    assert.equal(w.getSerialProtocol(config), protocol, `0x${config.toString(16)}`);
    assert.equal(w.serialTerminationText(config), termination);
    assert.equal(w.serialTimeoutText(config, programmable), timeout);
  }
});

test("stack code: a card counts only in a position it can stand in", () => {
  const none = [0, 0, 0, 0];
  assert.equal(w.stackCodeFromIdentities({ ms: [0x16, 0, 0, 0], ls: none }, { ms: none, ls: none }), "1" + "0".repeat(15));
  assert.equal(
    w.stackCodeFromIdentities({ ms: [0x16, 0x17, 0x18, null], ls: [0x18, 0x16, 0x17, 0] },
                              { ms: [0x17, 0, 0, 0x16], ls: [0, 0, 0x18, 0x18] }),
    "1200" + "3000" + "2001" + "0033");
  const code = "0000" + "0300" + "0000" + "0000";
  assert.equal(w.stackCodeAt(code, "local", "LS", 2), "3");
  assert.equal(w.stackCodeAt(code, "remote", "LS", 2), "0");
});

test("stack code from the store: pages not read count as no card", () => {
  const { window: s } = loadPage({ scripts: KMX_SCRIPTS });
  s.restoreI2cStore();
  setPage(s, 0x4A, { 1: 0x16 });
  setPage(s, 0x47, { 1: 0x18 });
  setPage(s, 0x6C, { 1: 0x17 });
  assert.equal(s.determineSlots(), "1000" + "0300" + "0200" + "0000");
});

test("video format", () => {
  const video = (format, extra = {}) => w.decodeVideoDetails({
    present: true, input: true, format, otherLevelB: 0, fpgaRevision: 0xB5, firmwareNumber: 4,
    nearBoard: true, speed: "H1", ...extra,
  });
  const cases = [
    [[0x40, 0xA0, 0x00], {}, "HD-SDI 1080p 59.94Hz"],
    [[0x00, 0x08, 0x00], {}, "HD-SDI NTSC"],
    [[0x10, 0x08, 0x00], {}, "SD-SDI NTSC"],
    [[0x10, 0x09, 0x00], {}, "SD-SDI PAL"],
    [[0x00, 0x50, 0x00], {}, "HD-SDI 1080i 50Hz"],
    [[0x00, 0x40, 0x00], {}, "HD-SDI UNKNOWN"],           // 1080i at an unknown rate
    [[0x40, 0x40, 0x00], {}, "HD-SDI UNKNOWN"],           // 1080p at an unknown rate
    [[0x40, 0xB1, 0x00], {}, "HD-SDI 720p 60Hz"],
    [[0x60, 0xA0, 0x00], {}, "3G-SDI 1080p 59.94Hz"],
    [[0x70, 0xA0, 0x00], {}, "UNKNOWN"],                  // unknown mode: no format
    [[0x40, 0xA0, 0x20], {}, "3G-SDI LEVEL B 1080p 59.94Hz"],            // input: own bit 5
    [[0x40, 0xA0, 0x10], {}, "HD-SDI 1080p 59.94Hz"],                    // input ignores own bit 4
    [[0x40, 0xA0, 0x00], { otherLevelB: 0x10 }, "3G-SDI LEVEL B 1080p 59.94Hz"], // the other board's output bit 4
    [[0x40, 0xA0, 0x10], { input: false }, "3G-SDI LEVEL B 1080p 59.94Hz"],      // output: own bit 4
    [[0x40, 0xA0, 0x20], { fpgaRevision: 0xB0, firmwareNumber: 3 }, "UNKNOWN"],  // level B unsupported
    [[0x40, 0xA0, 0x00], { present: false }, "NOT LINKED"],
    [[0x60, 0xA0, 0x00], { nearBoard: false, speed: "L1" }, "3G-SDI 1080p 59.94Hz"],
  ];
  for (const [format, extra, text] of cases) {
    assert.equal(video(format, extra), text, JSON.stringify([format, extra]));
  }
  assert.match(video([0x60, 0xA0, 0x00], { speed: "L1" }), /^3G-SDI video is not compatible with L1 versions/);
  assert.match(video([0x40, 0xA0, 0x20], { speed: "L1" }), /^3G-SDI video is not compatible/);
  assert.equal(video([0x40, 0xA0, 0x00], { speed: "L1" }), "HD-SDI 1080p 59.94Hz");
});

test("optical loss: no light changes nothing, the two pages sign it their way", () => {
  assert.equal(w.opticalLoss(-Infinity, -Infinity), null);
  assert.equal(w.opticalLoss(-2, -Infinity), null);
  const loss = w.opticalLoss(-2.0, -7.25);
  assert.equal(w.stackLossText(loss), "+5.25");
  assert.equal(w.opticalPageLossText(loss), "-5.25 dB");
  assert.equal(w.stackLossText(-0.5), "-0.50");
  assert.equal(w.opticalPageLossText(-0.5), "+0.50 dB");
});

test("identity text keeps printable bytes; the markup of module text is escaped", () => {
  const bytes = [...Buffer.from("KMX<b>1")].concat([0x00, 0x20, 0x7F]);
  assert.equal(w.identityText(bytes), "KMX<b>1");
  assert.equal(w.escapeHtml(w.rawText([...Buffer.from("<img src=x>")])), "&lt;img src=x&gt;");
});
