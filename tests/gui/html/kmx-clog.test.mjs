// Continuous log (scripts/clog.js) on the page runtime, loaded into a vm context.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadPage, makeQtObj, reply, dataBytes } from "./harness.mjs";

const SCRIPTS = ["qtcomms.js", "misc.js", "clog.js"];

// A page with a recording running into handle 3.
function recordingPage() {
  const qtobj = makeQtObj({
    fopen_log(path, cb) { qtobj.calls.push(["fopen_log", path]); cb(3); },
    fwrite(handle, data, cb) { qtobj.calls.push(["fwrite", handle, data]); if (cb) cb(true); },
    fclose(handle) { qtobj.calls.push(["fclose", handle]); },
    show_directory(path) { qtobj.calls.push(["show_directory", path]); },
  });
  const page = loadPage({ scripts: SCRIPTS, url: "qrc:/html/372-KMX/motherboard.html", qtobj });
  page.window.restoreI2cStore();
  page.window.datarecvd(reply("v 42 00 0100\r\n", dataBytes(Array.from({ length: 256 }, (_, i) => i))));
  page.window.startRecordingCLog("/tmp/run.log");
  return { ...page, qtobj, lines: () => qtobj.callsOf("fwrite").map(([, data]) => data) };
}

test("starting writes one header line with the 40 pages of the set", () => {
  const { window: w, qtobj, lines } = recordingPage();
  assert.deepEqual(qtobj.callsOf("fopen_log"), [["/tmp/run.log"]]);
  assert.equal(w.sessionStorage.getItem("clog_file_handle"), "3");
  assert.equal(w.sessionStorage.getItem("clog_file_path"), "/tmp/run.log");
  assert.equal(w.reloads, 1);
  const [line] = lines();
  assert.equal(lines().length, 1);
  assert.ok(line.endsWith("}\r\n"));
  const record = JSON.parse(line);
  assert.deepEqual(Object.keys(record), ["description", "datetime", "state"]);
  assert.equal(record.description, "header");
  assert.match(record.datetime, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}$/);
  assert.equal(record.state.length, 40);
  // The pages added for the Trends page come after the first 31, before memory space 2.
  assert.deepEqual(record.state.slice(31, 38).map((e) => e.page), ["0x38", "0x39", "0x44", "0x58", "0x62", "0x63", "0x64"]);
  assert.deepEqual(Object.keys(record.state[0]), ["module", "memoryspace", "page", "reg"]);
  assert.deepEqual(record.state[0], { module: "local", memoryspace: 0, page: "0x8", reg: null });
  const fpga0 = record.state.find((e) => e.page === "0x42");
  assert.equal(fpga0.reg.length, 256);
  assert.equal(fpga0.reg[0x4a], "4A");
  assert.deepEqual(record.state.slice(-2).map((e) => [e.memoryspace, e.page]), [[2, "0x1"], [2, "0x2"]]);
});

test("a reading of page 0x42 appends one delta line, page 0x46 nothing", () => {
  const { window: w, lines } = recordingPage();
  w.datarecvd(reply("v 42 00 0004\r\n", dataBytes([9, 8, 7, 6])));
  w.datarecvd(reply("v 46 00 0100\r\n", dataBytes(new Array(256).fill(1))));
  assert.equal(lines().length, 2);
  const delta = JSON.parse(lines()[1]);
  assert.equal(delta.description, "delta");
  assert.equal(delta.state.length, 1);
  assert.equal(delta.state[0].page, "0x42");
  assert.deepEqual(delta.state[0].reg.slice(0, 5), ["09", "08", "07", "06", "04"]);
});

test("a second start alerts and keeps the running recording", () => {
  const { window: w, qtobj } = recordingPage();
  w.startRecordingCLog("/tmp/other.log");
  assert.deepEqual(qtobj.callsOf("alert_dialog"), [["ERROR", "Recording is already active"]]);
  assert.equal(qtobj.callsOf("fopen_log").length, 1);
});

test("a file that cannot be opened starts nothing but reloads", () => {
  const qtobj = makeQtObj({ fopen_log(path, cb) { cb(-1); }, fwrite() { throw new Error("no write expected"); } });
  const { window: w } = loadPage({ scripts: SCRIPTS, qtobj });
  w.restoreI2cStore();
  w.startRecordingCLog("/readonly/x.log");
  assert.equal(w.clogRecordingActive(), false);
  assert.equal(w.sessionStorage.getItem("clog_file_handle"), null);
  assert.equal(w.reloads, 1);
});

test("stopping closes the file, shows its folder and writes nothing more", () => {
  const { window: w, qtobj, lines } = recordingPage();
  w.stopRecordingCLog();
  assert.deepEqual(qtobj.callsOf("fclose"), [[3]]);
  assert.deepEqual(qtobj.callsOf("show_directory"), [["/tmp/run.log"]]);
  assert.equal(w.sessionStorage.getItem("clog_file_handle"), "-1");
  w.datarecvd(reply("v 42 00 0001\r\n", dataBytes([1])));
  assert.equal(lines().length, 1);
  w.recording_active = undefined; // a later page load
  assert.equal(w.clogRecordingActive(), false);
});

test("refresh planning while recording merges the log pages", () => {
  const { window: w, lines } = recordingPage();
  const dataset = { refresh: { local: [[0x42, "z", 0x09], []], remote: [[0x62]] } };
  w.addclogPagesToDataset(dataset);
  const local = dataset.refresh.local;
  const plain = (x) => JSON.parse(JSON.stringify(x)); // arrays of the vm's realm
  assert.deepEqual(plain(local[0].slice(0, 4)), [0x42, "z", 0x09, 0x08]);
  assert.equal(local[0].filter((p) => p === 0x09).length, 1);
  assert.equal(local[0].length, 3 + 36);        // 0x42 and 0x09 were listed already
  assert.deepEqual(local[1], []);
  assert.deepEqual(plain(local[2]), [0x01, 0x02]);    // a memory space the page does not list: the log's list whole
  assert.deepEqual(plain(dataset.refresh.remote), [[0x62], [], []]);
  // The memory-space-2 pages are read as pages 0x01 and 0x02 (a read names no memory space).
  const reads = w.buildRefreshText(dataset).split(",");
  assert.equal(reads.length, 39 + 2 + 1); // the local memory-space-0 and -2 lists, then the remote page
  assert.deepEqual(reads.slice(39), ["v 01 00 0100\r\n", "v 02 00 0100\r\n", "v 62 00 0100\r\n"]);
  // Their replies land in memory space 0, outside the log's set: no delta record.
  const written = lines().length;
  w.datarecvd(reply("v 01 00 0001\r\n", dataBytes([7])));
  assert.equal(lines().length, written);
  assert.equal(w.i2c.local[0][0x01][0], "07");
  assert.equal(w.i2c.local[2][0x01], null);
  assert.equal(w.isclogPage("local", 0, 0x42), true);
  assert.equal(w.isclogPage("local", 2, 0x42), false);
  assert.equal(w.isclogPage("remote", 0, 0x42), false);
  assert.equal(w.isclogPage("other", 0, 0x42), false);
});
