// The 372-WQN2 engineering page: factory status from the status words,
// the stored-page reader, and data snapshots of type "Data Snapshot: WQN2".
import { test } from "node:test";
import assert from "node:assert/strict";
import { makeQtObj } from "./harness.mjs";
import { openPage, answerRefresh, wqnCard, WQN_ENGINEERING } from "./wqnpages.mjs";

function loaded(card = wqnCard(), options = {}) {
  const page = openPage(WQN_ENGINEERING, options);
  answerRefresh(page, card);
  return page;
}

test("refresh list, loading once, then Read of 55 shows the stored status bytes without sending", () => {
  const page = openPage(WQN_ENGINEERING);
  assert.deepEqual(page.refreshLists(), [["i", "t", "u 77,01.", "v 57 00 0100", "u 77,02.", "v 50 00 0100", "u 77,02.", "v 51 00 0100"]]);
  assert.equal(page.el("read-btn").disabled, true);
  answerRefresh(page, wqnCard());
  assert.equal(page.el("read-btn").disabled, false);
  assert.equal(page.el("save-button").disabled, false);
  assert.deepEqual([...page.window.specs.elements], []);
  const sent = page.qtobj.callsOf("execcmd").length;
  assert.equal(page.el("i2c_addr").value, "55");
  page.window.readi2c();
  assert.deepEqual([0, 1, 2, 3, 4, 5, 6, 7].map((r) => page.el(String(r)).textContent), ["77", "00", "02", "15", "01", "02", "00", "00"]);
  assert.equal(page.el("location").textContent, "55");
  assert.equal(page.qtobj.callsOf("execcmd").length, sent);
  // A page the store lacks: only the location changes, no alert.
  page.el("i2c_addr").value = "7F";
  page.window.readi2c();
  assert.equal(page.el("location").textContent, "7F");
  assert.deepEqual(page.qtobj.callsOf("alert_dialog"), []);
});

test("factory status: diagnostics, write protect, pull-down, reset cause and code, mux address", () => {
  const cases = [
    // idata 0, 1 (diagnostics; with 0 the mux address), 5; tdata 1, 2; the texts
    [[0x77, 0x00], 0x02, [0xFF, 0x04], "No Errors Detected", "Enabled", "Installed", "SW Power-Up", "0x04ff", "0x77"],
    [[0x05, 0x05], 0x04, [0x82, 0x04], "Unknown Error Occured", "Disabled", "Not Installed", "Power-Up", "0x0482", "0x505"],
    [[0x05, 0x04], 0x00, [0x41, 0x00], "Error: SFP B2 is not Responding", "Disabled", "Installed", "Low-Leakage Wakeup (RST pin)", "0x0041", "0x405"],
    [[0x00, 0xFF], 0x06, [0xFF, 0x40], "Unknown Error Occured", "Enabled", "Not Installed", "Unknown", "0x40ff", "0xff00"],
  ];
  for (const [[i0, i1], i5, [t1, t2], diag, wp, pull, cause, code, mux] of cases) {
    const card = wqnCard();
    card.i = [i0, i1, 0x02, 0x15, 0x01, i5, 0x00];
    card.t = [0x21, t1, t2, 0, 0, 0xDB, 0, 0xFF, 0x03, 0x00, 0x02, 0];
    const page = loaded(card);
    const shown = ["uC_Diag_Status", "EEPROM_WP_Status", "PullDown_Resistor", "Cause_LastReset", "Reset_Code", "Mux_Address"]
      .map((id) => page.el(id).textContent);
    assert.deepEqual(shown, [diag, wp, pull, cause, code, mux]);
  }
});

// A bridge whose file dialogs answer from memory.
function fileBridge(openText = "") {
  const q = makeQtObj();
  q.written = [];
  q.save_file_dialog = (caption, filter, dir, key, cb) => cb("/tmp/wqn.json");
  q.get_text_file = (caption, filter, dir, key, cb) => cb(openText);
  q.fopen = (p, cb) => cb(4);
  q.fwrite = (h, text, cb) => { q.written.push(text); cb(true); };
  q.fclose = (h, cb) => { if (cb) cb(true); };
  q.show_directory = (p) => q.calls.push(["show_directory", p]);
  return q;
}

test("snapshots: saved at once as WQN2, only WQN2 snapshots load", () => {
  const q = fileBridge();
  const page = loaded(wqnCard(), { qtobj: q });
  const sent = q.callsOf("execcmd").length;
  page.window.save_register_data("WQN2");
  assert.equal(q.callsOf("execcmd").length, sent, "no reads before writing");
  const file = JSON.parse(q.written[0]);
  assert.equal(file.fileType, "Data Snapshot: WQN2");
  assert.equal(file.software, "A2");
  assert.equal(file.I2CData.local[0][0x55][3], "15");

  const kmx = JSON.stringify({ ...file, fileType: "Data Snapshot: KMX" });
  const other = loaded(wqnCard(), { qtobj: fileBridge(kmx) });
  other.window.restore_register_data("WQN2");
  assert.deepEqual(other.qtobj.callsOf("alert_dialog").pop(), ["ERROR", " Snapshot is not for an WQN system"]);
  assert.equal(other.window.offline_mode, false);

  const good = loaded(wqnCard(), { qtobj: fileBridge(q.written[0]) });
  good.window.restore_register_data("WQN2");
  assert.equal(good.window.offline_mode, true);
  assert.deepEqual(good.qtobj.callsOf("update_port_selection").pop(), ["<None>"]);
});

test("after the page was disabled and enabled again, Back returns to the main view", () => {
  const page = loaded();
  page.window.setPageDisabled(true);
  page.window.setPageDisabled(false);
  page.el("backButton").onclick();
  assert.equal(page.window.location, "qrc:/html/372-WQN2/main-view.html");
});

test("offline: the cached store loads the factory status and the file metadata", () => {
  const session = { offline_mode: "true", fileName: "/tmp/a.json", fileType: "Data Snapshot: WQN2", fileTime: "2024-01-02 03:04:05.006", fileRevision: "A2" };
  const page = openPage(WQN_ENGINEERING, { session });
  assert.deepEqual(page.refreshLists(), []);
  assert.equal(page.el("fileType").textContent, "Data Snapshot: WQN2");
  const bare = openPage(WQN_ENGINEERING, { session: { offline_mode: "true" } });
  assert.equal(bare.el("fileTable").textContent, "Metadata Not Available");
});
