// The advanced page under node: its real markup and scripts, a bridge that
// answers the file dialogs from memory, the stack configuration data string
// with its checksum, checks, questions and command lists, and the data
// snapshots with their checks, offline mode and stored-page reads.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { loadKmxPage, htmlDir } from "./kmxpage.mjs";
import { makeQtObj, reply, dataBytes } from "./harness.mjs";

// A bridge whose dialogs answer from `files` (path → text) and record what is written.
function fileBridge({ savePath = "/tmp/out.json", openText = "", confirm = () => "true", fwriteOk = true } = {}) {
  const q = makeQtObj();
  q.written = {};
  q.confirms = [];
  q.save_file_dialog = (caption, filter, dir, key, cb) => { q.calls.push(["save_file_dialog", caption, filter, dir, key]); cb(savePath); };
  q.get_text_file = (caption, filter, dir, key, cb) => { q.calls.push(["get_text_file", caption, filter, dir, key]); cb(openText); };
  q.fopen = (p, cb) => { q.calls.push(["fopen", p]); cb(p ? 3 : -1); };
  q.fwrite = (h, text, cb) => { q.calls.push(["fwrite", h]); if (fwriteOk) q.written[h] = text; cb(fwriteOk); };
  // Answers as the application does: the save is in place when it was written.
  q.fclose = (h, cb) => { q.calls.push(["fclose", h]); if (cb) cb(h in q.written); };
  q.show_directory = (p) => q.calls.push(["show_directory", p]);
  q.confirm_dialog = (title, text, cb) => { q.confirms.push([title, text]); cb(confirm(title, text)); };
  return q;
}

// Answers every read the page sends with the page's stored registers and
// every write with an empty reply, until nothing more is sent.
function answerAll(page, { silent = [] } = {}) {
  const w = page.window;
  for (let guard = 0; guard < 2000; guard++) {
    const sent = page.qtobj.callsOf("execcmd").map((c) => c[0]);
    const next = sent[page.answered ?? 0];
    if (next === undefined) {
      if (page.timers.pendingCount === 0) return sent;
      page.timers.advance(6000);
      continue;
    }
    page.answered = (page.answered ?? 0) + 1;
    if (silent.some((s) => next.startsWith(s))) continue;
    const [type, pp] = next.split(" ");
    const regs = w.i2c.local[0][parseInt(pp, 16)];
    const data = type === "v" ? dataBytes((regs ?? new Array(256).fill("00")).map((t) => parseInt(t ?? "00", 16))) : "";
    w.datarecvd(reply(next, data));
    page.timers.advance(2000);
  }
  throw new Error("the page kept sending");
}

// NP at near and far MS1, nothing else; main boards revision 8 (FPGA0 0x05 0x34).
function npStack(page) {
  const main = {};
  for (let r = 0; r <= 0x45; r++) main[r] = r;
  page.setPage(0x40, main);
  page.setPage(0x60, { 0x01: 0x01 });
  for (const p of [0x42, 0x62]) page.setPage(p, { 0x02: 0xB5, 0x05: 0x34 });
  for (const p of [0x43, 0x63]) page.setPage(p, { 0x40: 0xA5 });
  for (const p of [0x46, 0x47, 0x48, 0x49, 0x4C, 0x4E, 0x50, 0x66, 0x67, 0x68, 0x69, 0x6C, 0x6E, 0x70]) page.setPage(p, {});
  const np = (extra) => ({ 0x01: 0x16, 0x09: 0x01, 0x0A: 0x02, 0x0B: 0x03, 0x84: 0xAB, 0x86: 0x11, 0x89: 0x22, 0x8F: 0xCD, ...extra });
  page.setPage(0x4A, np({}));
  page.setPage(0x6A, np({ 0x09: 0x00, 0x86: 0x33 }));
}

function savedConfig(page) {
  page.window.saveStackConfig();
  answerAll(page);
  return JSON.parse(page.qtobj.written[3]);
}

function advancedPage(options = {}) {
  const q = fileBridge(options);
  const page = loadKmxPage("372-KMX/advanced.html", { qtobj: q, session: options.session ?? {} });
  return page;
}

test("the checksum of the stack configuration", () => {
  const { window } = advancedPage();
  assert.equal(window.calculateChecksum(""), "ffff");
  assert.equal(window.calculateChecksum("123456789"), "b167");
  assert.equal(window.calculateChecksum("a"), "80f0");
});

test("a stack configuration of an NP at near and far MS1", () => {
  const page = advancedPage();
  npStack(page);
  const file = savedConfig(page);
  assert.deepEqual(Object.keys(file), ["software", "timeOfSnapshot", "fileType", "data"]);
  assert.equal(file.fileType, "Stack Configuration");
  assert.equal(file.software, "A2");
  assert.equal(file.data.length, 222);
  assert.equal(file.data.slice(0, 16), "1000000010000000");
  assert.equal(file.data.slice(16, 22), "000102", "page 0x40 from register 0");
  assert.equal(file.data.slice(156, 158), "01", "the far configuration byte");
  assert.equal(file.data.slice(158, 164), "010203", "NP near 0x09-0x0B, lower case");
  assert.equal(file.data.slice(210, 218), "11223322", "timing bytes");
  assert.equal(file.data.slice(-4), page.window.calculateChecksum(file.data.slice(0, -4)));
  const reads = page.qtobj.callsOf("execcmd").map((c) => c[0]);
  assert.equal(reads[0], "v 40 00 100\r\n");
  assert.equal(reads.length, 22);
  assert.deepEqual(reads, Array.from(page.window.STACK_CONFIG_READ_PAGES, page.window.fileReadCommand), "the reads the command line sends");
  assert.deepEqual(page.qtobj.callsOf("fclose"), [[3]]);
  assert.deepEqual(page.qtobj.callsOf("show_directory"), [["/tmp/out.json"]]);
  assert.equal(page.el("processing_data").textContent, "");
});

test("saving a stack configuration: mismatched cards, refused files, failed writes", () => {
  // Far MS1 without its NP: the question names MS1; "false" closes the file and writes nothing.
  const page = advancedPage({ confirm: () => "false" });
  npStack(page);
  page.setPage(0x6A, {});
  page.window.saveStackConfig();
  answerAll(page);
  assert.deepEqual(page.qtobj.confirms, [["WARNING", "Cards on stack do not match: MS1.\nDo you want to proceed? Their settings will not be saved.\n"]]);
  assert.deepEqual(page.qtobj.written, {});
  assert.deepEqual(page.qtobj.callsOf("fclose"), [[3]]);

  const failed = advancedPage({ fwriteOk: false });
  npStack(failed);
  failed.window.saveStackConfig();
  answerAll(failed);
  assert.deepEqual(failed.qtobj.callsOf("fclose"), [[3]], "closed after a failed write");
  assert.deepEqual(failed.qtobj.callsOf("show_directory"), []);
  assert.deepEqual(failed.qtobj.callsOf("alert_dialog"), [["ERROR", "Unable to save configuration data at '/tmp/out.json'"]]);

  const refused = advancedPage({ savePath: "" });
  refused.window.saveStackConfig();
  assert.deepEqual(refused.qtobj.callsOf("fopen"), []);

  // A position whose code is no card type stops the save; the file is closed.
  const w = advancedPage().window;
  const built = w.buildConfigDataString("1000000010000000".replace(/^1/, "7").replace(/1(0{7})$/, "7$1"), w.storeRegisterReader(w.i2c));
  assert.deepEqual({ ...built }, { error: "MS1" });
});

// A saved configuration of the NP stack, loaded back under `edit` with the
// store of `prepare`; returns the page after the load.
function loadConfig({ edit = (f) => f, prepare = npStack, confirm = () => "true", silent = [] } = {}) {
  const source = advancedPage();
  npStack(source);
  const file = edit(savedConfig(source));
  const page = advancedPage({ openText: typeof file === "string" ? file : JSON.stringify(file), confirm });
  prepare(page);
  page.window.attemptStackLoad();
  page.sent = answerAll(page, { silent }).filter((c) => !c.startsWith("v ")).map((c) => c.replace(/\r\n$/, ""));
  return page;
}

test("loading a stack configuration writes the main board and the NP", () => {
  const page = loadConfig();
  assert.deepEqual(page.qtobj.confirms, []);
  const main = Array.from({ length: 70 }, (_, r) => r.toString(16).toUpperCase().padStart(2, "0")).join(",");
  assert.deepEqual(page.sent, [
    "w 43 01 6B 06", "x 40 46 00 " + main + ".", "x 43 02 82 01,00.", "w 43 01 01 83", "w 43 01 00 06",
    "w 4B 01 4E 06", "x 4B 04 02 01,02,03,00.", "w 4B 01 01 05", "x 4B 04 08 00,02,03,00.", "w 4B 01 01 0B",
    "x 4B 0C 10 AB,00,FF,00,00,FF,00,00,00,00,00,CD.", "x 4B 0C 20 AB,00,FF,00,00,FF,00,00,00,00,00,CD.",
    "w 4B 01 11 38", "w 4B 01 22 3B", "w 4B 01 33 3E", "w 4B 01 22 41",
    "x 4B 04 0C 00,00,00,00.", "x 4B 04 0C 03,03,0F,0F.", "w 4B 01 00 06",
  ]);
  assert.equal(page.window.sessionStorage.getItem("wroteCommands"), "true");
  assert.equal(page.window.sessionStorage.getItem("fileType"), "Stack Configuration");
  assert.equal(page.window.reloads, 1);
});

test("checks of a stack configuration file run before anything is written", () => {
  const flip = (f) => ({ ...f, data: f.data.slice(0, 30) + (f.data[30] === "0" ? "1" : "0") + f.data.slice(31) });
  const cases = [
    { name: "a changed digit asks, and no stops", edit: flip, confirm: () => "false",
      question: "This configuration file has been manually updated. Are you sure you want to proceed?\n" },
    { name: "upper-case digits", edit: (f) => ({ ...f, data: f.data.toUpperCase() }), error: " invalid character A found" },
    { name: "halves differ", edit: (f) => ({ ...f, data: "1000000000000000" + f.data.slice(16) }),
      error: " stack data in file has been changed - console no longer matches remote" },
    { name: "cut short", edit: (f) => ({ ...f, data: f.data.slice(0, 200) }), error: " data in file has 200 digits where its stack needs 222" },
    { name: "a card that cannot stand there", edit: (f) => ({ ...f, data: "3000000030000000" + f.data.slice(16) }),
      error: " unknown board type 3 in file at MS1" },
    { name: "no data", edit: (f) => ({ ...f, data: undefined }), error: "No valid data found" },
    { name: "not JSON", edit: () => "{ broken", errorLike: /JSON|Unexpected|property/ },
  ];
  for (const c of cases) {
    const page = loadConfig({ edit: c.edit, confirm: c.confirm });
    assert.deepEqual(page.sent, [], c.name);
    const alerts = page.qtobj.callsOf("alert_dialog");
    if (c.question) assert.deepEqual(page.qtobj.confirms, [["WARNING", c.question]], c.name);
    if (c.error) assert.deepEqual(alerts, [["ERROR", c.error]], c.name);
    if (c.errorLike) assert.match(alerts[0][1], c.errorLike, c.name);
    assert.equal(page.el("processing_data").textContent, "", c.name);
  }
  // The changed digit answered "true" goes on.
  assert.ok(loadConfig({ edit: flip }).sent.length > 0);
});

test("a TL at LS2 in the file that the stack lacks is listed and skipped", () => {
  const withTl = (page) => {
    npStack(page);
    page.setPage(0x47, { 0x01: 0x18, 0x09: 0x01 });
    page.setPage(0x67, { 0x01: 0x18 });
  };
  const source = advancedPage();
  withTl(source);
  const file = savedConfig(source);
  assert.equal(file.data.slice(0, 16), "1000030010000300");
  assert.equal(file.data.length, 322);

  const page = advancedPage({ openText: JSON.stringify(file) });
  npStack(page);
  page.window.attemptStackLoad();
  const sent = answerAll(page).filter((c) => !c.startsWith("v "));
  assert.deepEqual(page.qtobj.confirms, [["WARNING", "Discrepancies detected!\n" +
    "Near LS2 board is not present - LS2 will not be configured\n" +
    "Far LS2 board is not present - LS2 will not be configured\nDo you want to continue?"]]);
  assert.ok(!sent.some((c) => / 47 /.test(c)), "nothing for LS2");
  assert.equal(sent.length, 5 + 14, "the main boards and the NP");

  const w = page.window;
  assert.deepEqual(Array.from(w.compareStacks("1000000010000000", "1000030010000300").skip), [0, 0, 0, 0, 0, 100, 0, 0]);
  assert.match(w.compareStacks("2000000020000000", "1000000010000000").text, /^Near MS1 in file does not match MS1 on stack - MS1 will not be configured\n/);
  assert.match(w.compareStacks("1000000010000000", "0000000000000000").text, /^Near MS1 board detected - MS1 will not be configured\n/);
});

test("the TTL rule on a revision-5 main board", () => {
  const ttlFile = (f) => {
    const d = f.data.slice(0, 16 + 2 * 0x10) + "41" + f.data.slice(16 + 2 * 0x10 + 2, -4);
    return { ...f, data: d + advancedPage().window.calculateChecksum(d) };
  };
  const rev5 = (page) => { npStack(page); page.setPage(0x42, { 0x02: 0xB5, 0x05: 0x04 }); };
  const page = loadConfig({ edit: ttlFile, prepare: rev5 });
  assert.deepEqual(page.qtobj.confirms, [["WARNING", "One or more cards in your hardware assembly are incompatible with TTL:\nKMX\n" +
    "Incompatible hardware will be reconfigured as RS-485. Do you want to continue?"]]);
  const block = page.sent[1].slice("x 40 46 00 ".length, -1).split(",");
  assert.equal(block[0x10], "30");
  assert.equal(block[0x13], "13", "a channel that is not TTL keeps its byte");

  const declined = loadConfig({ edit: ttlFile, prepare: rev5, confirm: (t, text) => (text.includes("TTL") ? "false" : "true") });
  assert.deepEqual(declined.sent, []);
  assert.equal(declined.window.sessionStorage.getItem("wroteCommands"), "true");

  // A revision-8 board keeps its TTL channel.
  const kept = loadConfig({ edit: ttlFile });
  assert.equal(kept.sent[1].slice("x 40 46 00 ".length, -1).split(",")[0x10], "41");

  // A WTL at MS2 whose near card is an early one: named by its position.
  const w = kept.window;
  const wtl = "0200000002000000" + "00".repeat(71) + "00".repeat(6) + "4100004100004100004100" + "00" + "00".repeat(12);
  const built = w.buildStackLoadCommands(wtl + "0000", [0, 0, 0, 0, 0, 0, 0, 0],
    { nearRevision: 8, farRevision: 8, wtlHardware: (p) => (p === 0x4C ? 0x00 : 0x30) });
  assert.equal(built.ttlList, "MS2 - WTL\n");
  assert.ok(built.commands.includes("x 4D 0C 10 30,00,00,30,00,00,30,00,00,30,00,00.\r\n"));
});

test("executeCommandList reports the commands that timed out", () => {
  const page = advancedPage();
  const w = page.window;
  w.executeCommandList(["w 43 01 6B 06\r\n", "w 40 01 00 01\r\n"]);
  page.timers.advance(5000);
  assert.equal(w.qtobj.callsOf("execcmd").length, 2);
  w.datarecvd(reply("w 43 01 6B 06\r\n"));
  assert.equal(page.qtobj.callsOf("alert_dialog").length, 0, "a late reply is not the next command's");
  w.datarecvd(reply("w 40 01 00 01\r\n"));
  assert.deepEqual(page.qtobj.callsOf("alert_dialog"), [["ERROR", "Command 'w 43 01 6B 06\r\n' timed out\n"]]);
  assert.equal(w.reloads, 1);
});

/* ---- Snapshots ---------------------------------------------------------------------------------------- */

function snapshotFile(mutate = () => {}) {
  const store = { local: [new Array(128).fill(null), new Array(128).fill(null), new Array(128).fill(null)],
    remote: [new Array(128).fill(null), new Array(128).fill(null), new Array(128).fill(null)] };
  store.local[0][0x42] = new Array(256).fill("5A");
  const file = { software: "A2", timeOfSnapshot: "2024-01-02 03:04:05.006", fileType: "Data Snapshot: KMX", I2CData: store };
  mutate(file);
  return JSON.stringify(file);
}

test("snapshot files that fail a check leave the store as it was", () => {
  const cases = [
    { name: "WQN2 snapshot", mutate: (f) => { f.fileType = "Data Snapshot: WQN2"; }, error: " Snapshot is not for an KMX system" },
    { name: "no local", mutate: (f) => { delete f.I2CData.local; }, error: "No valid data found" },
    { name: "129 entries", mutate: (f) => { f.I2CData.local[0].push(null); }, error: " memory space '0' has too many entries: 129" },
    { name: "257 registers", mutate: (f) => { f.I2CData.remote[1][5] = new Array(257).fill("00"); },
      error: "i2cdata.remote[1][5] has too many register entries: 257" },
    { name: "space not an array", mutate: (f) => { f.I2CData.local[2] = { a: 1 }; }, error: " memory space '2' is not an array" },
    { name: "page not an array", mutate: (f) => { f.I2CData.local[0][3] = "<img src=x onerror=alert(1)>"; },
      error: "i2cdata.local[0][3] is not an array" },
  ];
  for (const c of cases) {
    const page = advancedPage({ openText: snapshotFile(c.mutate) });
    page.setPage(0x40, { 0x01: 0x77 });
    const before = JSON.stringify(page.window.i2c);
    page.window.restore_register_data("KMX");
    assert.deepEqual(page.qtobj.callsOf("alert_dialog"), [["ERROR", c.error]], c.name);
    assert.equal(JSON.stringify(page.window.i2c), before, c.name);
    assert.equal(page.window.sessionStorage.getItem("offline_mode"), null, c.name);
    assert.deepEqual(page.qtobj.callsOf("update_port_selection"), [], c.name);
  }
  const empty = advancedPage({ openText: "" });
  empty.window.restore_register_data("KMX");
  assert.deepEqual(empty.qtobj.callsOf("alert_dialog"), [["ERROR", "No file selected // File was empty"]]);
  const w = empty.window;
  assert.equal(w.validateSnapshot(JSON.parse(snapshotFile((f) => { f.fileType = "Data Snapshot: KMX"; })), "WQN2"), " Snapshot is not for an WQN system");
});

test("a saved snapshot loaded back enters offline mode and shows the same values", () => {
  const source = advancedPage();
  source.setPage(0x42, { 0x05: 0x34, 0x10: 0xAB });
  source.window.i2c.local[0][0x46] = null;
  source.window.save_register_data("KMX");
  const reads = answerAll(source, { silent: ["v 46 "] });
  assert.equal(reads.length, 64);
  assert.equal(reads[0], "v 38 00 100\r\n");
  assert.equal(reads[63], "v 77 00 100\r\n");
  assert.deepEqual(reads, Array.from(source.window.snapshotReadCommands("KMX")), "the reads the command line sends");
  const text = source.qtobj.written[3];
  assert.deepEqual(Object.keys(JSON.parse(text)), ["software", "timeOfSnapshot", "fileType", "I2CData"]);
  assert.equal(JSON.parse(text).fileType, "Data Snapshot: KMX");

  const page = advancedPage({ openText: text, session: { fileName: "/tmp/out.json" } });
  page.window.portinfo = { selected: "COM201", ports: ["<None>", "COM201"] };
  page.window.restore_register_data("KMX");
  const w = page.window;
  assert.equal(w.sessionStorage.getItem("offline_mode"), "true");
  assert.equal(w.sessionStorage.getItem("preOfflineCOM"), "COM201");
  assert.deepEqual(page.qtobj.callsOf("update_port_selection"), [["<None>"]]);
  assert.deepEqual(page.qtobj.callsOf("alert_dialog"), [["Entered OFFLINE data mode", "Press 'Exit Offline Mode' to return to LIVE data"]]);
  assert.equal(w.reloads, 1);
  assert.equal(w.sessionStorage.getItem("fileType"), "Data Snapshot: KMX");
  assert.equal(w.sessionStorage.getItem("fileRevision"), "A2");

  // The reloaded page: offline, the metadata shown, the stored page read back.
  const offline = advancedPage({ session: Object.fromEntries(w.sessionStorage.map) });
  offline.window.init_qtcomms = (cb) => offline.window.connectQtObj(offline.qtobj, cb);
  offline.window.startAdvancedPage();
  assert.equal(offline.el("fileType").textContent, "Data Snapshot: KMX");
  assert.equal(offline.el("fileName").textContent, "/tmp/out.json");
  assert.equal(offline.el("saveKMX").disabled, true);
  assert.equal(offline.el("read-btn").disabled, false);
  assert.equal(offline.window.i2c.local[0][0x42][0x10], "AB");
  offline.el("i2c_addr").value = "42";
  offline.window.readi2c();
  assert.equal(offline.el("location").textContent, "42");
  assert.equal(offline.el("16").textContent, "AB");
  assert.equal(offline.el("16").className, "anim");
  assert.equal(offline.qtobj.callsOf("exec").length, 0, "nothing is sent offline");
  offline.el("i2c_addr").value = "46";
  offline.window.readi2c();
  assert.deepEqual(offline.qtobj.callsOf("alert_dialog"), [["ERROR", "Data not available in log file"]]);

  // Loading another snapshot while offline.
  const again = advancedPage({ openText: text, session: { offline_mode: "true" } });
  again.window.restore_register_data("KMX");
  assert.deepEqual(again.qtobj.callsOf("alert_dialog"), [["Loaded new snapshot", "Press 'Exit Offline Mode' to return to LIVE data"]]);
  assert.deepEqual(again.qtobj.callsOf("update_port_selection"), []);
  assert.equal(again.window.reloads, 1);
});

test("the metadata rows are the File Metadata table's", () => {
  const rows = Array.from(advancedPage().window.FILE_METADATA_ROWS, (row) => [row.label, row.id]);
  const html = readFileSync(path.join(htmlDir, "372-KMX/advanced.html"), "utf8");
  const table = [...html.matchAll(/<td>([^<]*)<\/td><td id="(file\w+)"/g)].map((m) => [m[1], m[2]]);
  assert.deepEqual(rows, table);
});

test("metadata is shown as text, or as not available", () => {
  const page = advancedPage({ session: { wroteCommands: "true", fileType: "<b>x</b>", fileName: "a", fileTime: "t", fileRevision: "A2" } });
  page.window.init_qtcomms = (cb) => page.window.connectQtObj(page.qtobj, cb);
  page.window.startAdvancedPage();
  assert.equal(page.el("fileType").textContent, "<b>x</b>");
  assert.equal(page.el("fileType").innerHTML, "");
  const none = advancedPage({ session: { wroteCommands: "true" } });
  none.window.init_qtcomms = (cb) => none.window.connectQtObj(none.qtobj, cb);
  none.window.startAdvancedPage();
  assert.equal(none.el("fileTable").textContent, "Metadata Not Available");
});

test("live read, write with read-back, and the hex field keys", () => {
  const page = advancedPage();
  const w = page.window;
  page.el("i2c_addr").value = "4a";
  w.readi2c();
  assert.deepEqual(page.qtobj.callsOf("execcmd").at(-1), ["v 4A 00 0100\r\n"]);
  w.datarecvd(reply("v 4A 00 0100\r\n", dataBytes(new Array(256).fill(0x3C))));
  assert.equal(page.el("255").textContent, "3C");
  assert.equal(w.data_received_cb, null);

  page.el("i2c_addrW").value = "43"; page.el("write_register").value = "6"; page.el("write_value").value = "6b";
  w.writei2c();
  assert.deepEqual(page.qtobj.callsOf("execcmd").at(-1), ["w 43 01 6B 06\r\n"]);
  w.datarecvd(reply("w 43 01 6B 06\r\n"));
  page.timers.advance(1500);
  assert.deepEqual(page.qtobj.callsOf("execcmd").at(-1), ["v 43 0 0100\r\n"]);
  w.datarecvd(reply("v 43 0 0100\r\n", dataBytes(new Array(256).fill(0x6B))));
  assert.equal(page.el("6").textContent, "6B");

  w.writei2c();
  page.timers.advance(5000);
  assert.equal(page.el("write-btn").disabled, false);
  assert.deepEqual(page.qtobj.callsOf("flush").length, 1);

  const accepted = (value, key, max, at = value.length) => w.hexFieldKeyAccepted(value, at, at, key, max);
  assert.equal(accepted("8", "0", 0x80), true);
  assert.equal(accepted("8", "1", 0x80), false);
  assert.equal(accepted("F", "F", 0xFF), true);
  assert.equal(accepted("", "g", 0xFF), false);
  assert.equal(accepted("FF", "1", 0xFF), false);
  assert.equal(w.hexFieldKeyAccepted("42", 0, 2, "7", 0x80), true, "typing over a selection");
  let clicked = 0;
  page.el("read-btn").click = () => { clicked++; };
  assert.equal(w.hexFieldKeyPress({ key: "Enter", preventDefault() {} }, page.el("i2c_addr")), false);
  assert.equal(clicked, 1);
});

test("the page carries the unlock codes the simulator honours", () => {
  const header = readFileSync(path.resolve(htmlDir, "../../tools/modsim/unlockcodes.h"), "utf8");
  const codes = Object.fromEntries([...header.matchAll(/(\w+_UNLOCK_CODE) = (0x[0-9A-Fa-f]+)/g)].map((m) => [m[1], Number(m[2])]));
  const { window } = advancedPage();
  for (const name of Object.keys(codes)) assert.equal(window[name], codes[name], name);
});
