// The main board settings page under node: its real markup and scripts,
// filled from the store, changed as a user would, and the command list it
// builds; change tracking, the confirmation and the sending sequence.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { loadKmxPage, htmlDir } from "./kmxpage.mjs";
import { reply } from "./harness.mjs";

const UNLOCK = "w 43 01 6B 06";
const LOCK = "w 43 01 00 06";

// Near and far main boards: revision 8 hardware, firmware 4, FPGA B5, H1.
function mainBoards({ fpga = 0xB5, near = {}, far = {} } = {}) {
  const page = loadKmxPage("372-KMX/settings/motherboard-settings.html");
  const fpga0 = { 0x02: fpga, 0x05: 0x34, 0x08: 0x20 };
  page.setPage(0x42, fpga0);
  page.setPage(0x62, fpga0);
  page.setPage(0x40, {
    0x01: 0x02, 0x0A: 0xFF, 0x0B: 0xFF, 0x0E: 0x0F, 0x0F: 0x0F,
    0x10: 0x01, 0x11: 0xE8, 0x12: 0x03, 0x13: 0x04, 0x14: 0xE8, 0x15: 0x03,
    0x20: 0x01, 0x23: 0x06, 0x40: 0x0A, ...near,
  });
  page.setPage(0x60, { 0x01: 0x01, ...far });
  page.window.dataRetrievalComplete();
  return page;
}

test("command lists of the main board page", () => {
  const cases = [
    { name: "far card mode alone, with the lock", act: (p) => p.click("remote_boardconfig_console"),
      cmds: [UNLOCK, "w 43 01 00 82", "w 43 01 00 83", "w 43 01 01 83", LOCK] },
    { name: "far card mode alone, older near FPGA", fpga: 0xA4, act: (p) => p.click("remote_boardconfig_console"),
      cmds: ["w 43 01 00 82", "w 43 01 00 83", "w 43 01 01 83"] },
    { name: "RS-232 to RS-485 1 ms on a revision-8 board",
      act: (p) => { p.click("local_CH1_RS485"); p.click("local_CH1_1ms"); }, cmds: [UNLOCK, "w 40 01 B8 10", LOCK] },
    { name: "the same with the termination switched on",
      act: (p) => { p.click("local_CH1_RS485"); p.click("local_CH1_1ms"); p.click("local_CH1_120Term"); },
      cmds: [UNLOCK, "w 40 01 BC 10", LOCK] },
    { name: "the same keeping a set termination bit", near: { 0x10: 0x05 },
      act: (p) => { p.click("local_CH1_RS485"); p.click("local_CH1_1ms"); }, cmds: [UNLOCK, "w 40 01 BC 10", LOCK] },
    { name: "programmable 1000 us", near: { 0x10: 0x04 },
      act: (p) => p.type("local_CH1_ProgramValue", "1000"), cmds: [UNLOCK, "x 40 02 11 83,0E.", LOCK] },
    { name: "programmable time-out left empty", act: (p) => p.type("local_CH2_ProgramValue", ""),
      cmds: [UNLOCK, "x 40 02 14 01,00.", LOCK] },
    { name: "threshold 70000", act: (p) => p.type("local_video_threshold", "70000"), cmds: [UNLOCK, "x 40 02 40 FF,FF.", LOCK] },
    { name: "threshold empty", act: (p) => p.type("local_video_threshold", ""), cmds: [UNLOCK, "x 40 02 40 00,00.", LOCK] },
    { name: "JR on near LS2 (the far board follows)", act: (p) => p.click("local_lse2_jr"),
      cmds: [UNLOCK, "x 40 02 0E 0D,0D.", LOCK],
      check: (p) => { assert.equal(p.el("remote_lse2_jr").checked, true); assert.ok(p.altered().includes("remote_lse2_jr")); } },
    { name: "remote link speed sync on after an advertising change",
      act: (p) => { p.click("local_10BTFULL_enabled"); p.click("local_RLSSMode"); },
      cmds: [UNLOCK, "w 40 01 03 0C", LOCK],
      check: (p) => {
        assert.equal(p.el("local_10BTFULL_enabled").checked, true);
        assert.equal(p.el("local_10BTFULL_enabled").disabled, true);
        assert.deepEqual(p.altered(), ["local_RLSSMode"]);
      } },
    { name: "far advertising and video direction", act: (p) => { p.click("remote_100BTHALF_enabled"); p.click("remote_viddir_input"); },
      cmds: [UNLOCK, "w 43 01 03 82", "w 40 01 40 09", "w 43 01 00 83", "w 43 01 01 83", LOCK] },
  ];
  for (const c of cases) {
    const page = mainBoards(c);
    c.act(page);
    assert.deepEqual(page.cmds(), c.cmds, c.name);
    if (c.check) c.check(page);
  }
});

test("changing and reverting leaves nothing altered and the save greyed", () => {
  const page = mainBoards();
  page.click("local_CH1_RS485");
  assert.ok(page.saveEnabled());
  assert.equal(page.el("local_CH1_RS485").className, "option-altered");
  const label = page.document.getElementsByTagName("label").find((l) => l.htmlFor === "local_CH1_RS485");
  assert.equal(label.style.boxShadow, "0 0 5px 2px #FF1010");
  const reverts = [
    () => page.click("local_CH1_RS232"),
    () => { page.click("local_FOSMode"); page.click("local_FOSMode"); },
    () => { page.type("local_video_threshold", "99"); page.type("local_video_threshold", "10"); },
    () => { page.click("remote_J95_input"); page.click("remote_J95_output"); },
  ];
  for (const revert of reverts) revert();
  assert.deepEqual(page.altered(), []);
  assert.equal(label.style.boxShadow, "");
  assert.equal(page.saveEnabled(), false);
  assert.deepEqual(page.cmds(), [UNLOCK, LOCK]);
});

test("a number field that holds no number is refused and keeps the save greyed", () => {
  const page = mainBoards();
  for (const text of ["abc", "-5", "1e3", "12 µs"]) {
    page.type("local_video_threshold", text);
    assert.ok(page.el("local_video_threshold").className.includes("option-invalid"), text);
    assert.equal(page.saveEnabled(), false, text);
  }
  page.type("local_video_threshold", "12.5");
  assert.equal(page.el("local_video_threshold").className, "settings-text option-altered");
  assert.ok(page.saveEnabled());
  assert.deepEqual(page.cmds(), [UNLOCK, "x 40 02 40 0D,00.", LOCK]);
});

test("any answer but true sends nothing and leaves the save usable", () => {
  for (const answer of ["false", "", "TRUE"]) {
    const page = mainBoards();
    page.qtobj.confirmAnswer = answer;
    page.click("remote_boardconfig_console");
    page.el("save_button").onclick();
    assert.deepEqual(page.qtobj.callsOf("execcmd"), [], answer);
    assert.deepEqual(page.qtobj.callsOf("save_project"), []);
    assert.ok(page.saveEnabled(), answer);
  }
});

test("saving sends one command per reply, records it and reloads; a lost reply alerts", () => {
  const page = mainBoards();
  page.qtobj.save_project = (flag) => page.qtobj.calls.push(["save_project", flag]);
  page.click("local_CH1_RS485");
  page.el("save_button").onclick();
  assert.deepEqual(page.qtobj.callsOf("save_project"), [["false"]]);
  const sent = () => page.qtobj.callsOf("execcmd").map((c) => c[0]);
  assert.deepEqual(sent(), [UNLOCK + "\r\n"]);
  assert.equal(page.el("return_option").className, "btn_unavailable vertical-center");
  // A stray refresh reply does not count as the answer.
  page.window.datarecvd(reply("v 42 00 0100\r\n", "00 "));
  assert.equal(sent().length, 1);
  page.window.datarecvd(reply(UNLOCK + "\r\n"));
  assert.deepEqual(sent().slice(1), ["w 40 01 90 10\r\n"]);
  // The second reply never comes.
  page.timers.advance(5000);
  assert.deepEqual(page.qtobj.callsOf("alert_dialog"), [["ERROR", "Unable to save settings, please try again!"]]);
  assert.equal(sent().length, 2);
  // It arrives late: the value goes into the store and the sequence goes on.
  page.window.datarecvd(reply("w 40 01 90 10\r\n"));
  assert.equal(page.window.i2c.local[0][0x40][0x10], "90");
  page.window.datarecvd(reply(LOCK + "\r\n"));
  assert.equal(sent().length, 3);
  assert.equal(page.window.reloads, undefined);
  page.timers.advance(2000);
  assert.equal(page.window.reloads, 1);
});

test("the fill sets availability from the boards' state", () => {
  const page = mainBoards({ near: { 0x19: 0x01, 0x0C: 0x13, 0x0D: 0x00 } });
  const unavailable = (id) => page.el(id).disabled && page.el(id).dataset.shouldbedisabled === "true";
  assert.ok(unavailable("local_J92_output"), "FOS on: near LED headers");
  assert.ok(unavailable("local_masterpref"), "sync on: near master/slave");
  assert.ok(unavailable("local_CH1_1ms") && unavailable("local_CH1_120Term"), "RS-232: delays and termination");
  assert.ok(!unavailable("local_CH2_Prog") && !unavailable("local_CH2_ProgramValue"), "programmable RS-485");
  assert.ok(unavailable("remote_lse1_tl") && unavailable("local_HDGBE"), "far types, GbE off L1");
  assert.ok(!page.el("local_forced_row").className.includes("hidden") && page.el("local_forced").checked);
  assert.ok(page.el("remote_forced_row").className.includes("hidden") && page.el("remote_autonegotiate").checked);
  assert.equal(page.el("local_CH2_ProgramValue").value, "269");
});

test("unlock codes of the pages equal the simulator's", () => {
  const header = readFileSync(path.resolve(htmlDir, "../../tools/modsim/unlockcodes.h"), "utf8");
  const codes = Object.fromEntries([...header.matchAll(/(\w+_UNLOCK_CODE) = (0x[0-9A-Fa-f]+)/g)].map((m) => [m[1], Number(m[2])]));
  const pages = [
    ["372-KMX/settings/motherboard-settings.html", "KMX_UNLOCK_CODE"],
    ["372-KMX/settings/TL-settings.html", "TL_UNLOCK_CODE"],
    ["372-KMX/settings/NP-settings.html", "NP_UNLOCK_CODE"],
    ["372-KMX/settings/WTL-settings.html", "WTL_UNLOCK_CODE"],
  ];
  for (const [file, name] of pages) {
    assert.equal(loadKmxPage(file).window[name], codes[name], name);
  }
});

test("the relocks of a command list: a write of 00 to a register the list unlocked", () => {
  const { window } = mainBoards();
  const cases = [
    { name: "main board save", cmds: [UNLOCK, "w 43 01 00 82", "w 43 01 00 83", "w 43 01 01 83", LOCK], relocks: [LOCK] },
    { name: "older near FPGA: nothing unlocked", cmds: ["w 43 01 00 82", "w 43 01 00 83", "w 43 01 01 83"], relocks: [] },
    { name: "unlocked on purpose", cmds: [UNLOCK, "w 40 01 90 10"], relocks: [] },
    { name: "a stack configuration: board and card",
      cmds: [UNLOCK, "x 40 46 00 01,02.", LOCK, "w 46 01 3C C5", "x 46 02 C0 00,01.", "w 46 01 01 C0", "w 46 01 00 C5"],
      relocks: [LOCK, "w 46 01 00 C5"] },
  ];
  for (const c of cases) {
    assert.deepEqual([...window.relockCommands(c.cmds.map((cmd) => cmd + "\r\n"))], c.relocks.map((cmd) => cmd + "\r\n"), c.name);
    assert.deepEqual([...window.relockCommands(c.cmds.map((cmd) => ({ cmd: cmd + "\r\n" })))], c.relocks.map((cmd) => cmd + "\r\n"),
      c.name + " (command objects)");
  }
});

test("a save tells the application when its command list begins, with the relock, and when it ends", () => {
  const page = mainBoards();
  page.qtobj.begin_command_list = (text) => page.qtobj.calls.push(["begin_command_list", text]);
  page.qtobj.end_command_list = () => page.qtobj.calls.push(["end_command_list"]);
  page.qtobj.save_project = () => {};
  page.click("local_CH1_RS485");
  page.el("save_button").onclick();
  assert.deepEqual(page.qtobj.callsOf("begin_command_list").map((c) => JSON.parse(c[0])), [[LOCK + "\r\n"]]);
  const sent = () => page.qtobj.callsOf("execcmd").map((c) => c[0]);
  for (let i = 0; i < 3; i++) {
    assert.deepEqual(page.qtobj.callsOf("end_command_list"), [], "not before the last reply");
    page.window.datarecvd(reply(sent()[i]));
  }
  assert.deepEqual(sent(), [UNLOCK + "\r\n", "w 40 01 90 10\r\n", LOCK + "\r\n"]);
  assert.deepEqual(page.qtobj.callsOf("end_command_list"), [[]]);
});
