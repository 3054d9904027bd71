import { test } from "node:test";
import assert from "node:assert/strict";
import { loadPage, makeQtObj, qwebchannelScript, reply, dataBytes, setPage } from "./harness.mjs";

const plain = (v) => JSON.parse(JSON.stringify(v));
const STACK = "qrc:/html/372-KMX/stack-view.html";
const range = (n, f) => Array.from({ length: n }, (_, i) => f(i));

function page(url = "qrc:/html/372-KMX/optical.html", extra = {}) {
  const p = loadPage({ url, ids: ["warning_label", "serial_data"], ...extra });
  p.window.restoreI2cStore();
  return p;
}
// The store a reload of the page finds in session storage: the page writes
// what still waits for a frame when it goes.
const stored = (window) => { window.leavePage(); return JSON.parse(window.sessionStorage.getItem("i2c")); };

test("an empty store is created, shaped and saved on restore", () => {
  const { window } = page();
  const saved = stored(window);
  assert.deepEqual(Object.keys(saved), ["local", "remote"]);
  for (const module of ["local", "remote"]) {
    assert.equal(saved[module].length, 3);
    for (const space of saved[module]) assert.deepEqual(space, range(128, () => null));
  }
});

test("a damaged stored store gives an empty one instead of failing", () => {
  for (const text of ["{not json", "[1,2]", JSON.stringify({ local: [[[ "0A", 5, "XYZ" ]]] })]) {
    const { window } = loadPage({ session: { i2c: text } });
    window.restoreI2cStore();
    assert.equal(window.i2c.local.length, 3);
    assert.equal(window.i2c.local[0].length, 128);
    assert.equal(window.i2c.remote[2][127], null);
  }
  const { window } = loadPage({ session: { i2c: JSON.stringify({ local: [[["0A", 5, "XYZ"]]] }) } });
  window.restoreI2cStore();
  assert.equal(window.i2c.local[0][0][0], "0A");
  assert.equal(window.i2c.local[0][0][1], undefined);
});

test("reply parser: reads fill the store from the first register", () => {
  const { window } = page();
  const whole = range(256, (i) => (i * 7) & 0xff);
  const result = window.store_datarecvd(reply("v 42 00 0100\r\n", dataBytes(whole)));
  assert.deepEqual(plain(result), { success: true, type: "v", module: "local", memoryspace: 0, page: 0x42,
    register: 0, count: 256, value: 0, bytes: "" });
  assert.deepEqual(plain(window.i2c.local[0][0x42]), whole.map((b) => b.toString(16).toUpperCase().padStart(2, "0")));
  assert.deepEqual(stored(window).local[0][0x42], plain(window.i2c.local[0][0x42]));

  setPage(window, 0x10, { 0x7f: 0xaa, 0x84: 0xbb });
  window.store_datarecvd(reply("v 10 80 0004\r\n", "01 02 03 04 "));
  const regs = window.i2c.local[0][0x10];
  assert.deepEqual([regs[0x7f], regs[0x80], regs[0x81], regs[0x82], regs[0x83], regs[0x84], regs[0]],
    ["AA", "01", "02", "03", "04", "BB", "00"]);

  // A short reply stores what it holds; a page outside the store is ignored.
  window.store_datarecvd(reply("v 11 00 0100\r\n", "0A 0B "));
  assert.deepEqual(plain(window.i2c.local[0][0x11].slice(0, 3)), ["0A", "0B", null]);
  window.store_datarecvd(reply("v 90 00 0100\r\n", "0A 0B "));
  assert.equal(window.i2c.local[0].length, 128);
});

test("reply parser: optical module presence", () => {
  const cases = [
    ["v 38 00 0100\r\n", range(256, () => 0), "A0Exists", "false"],
    ["v 38 00 0100\r\n", range(256, (i) => (i === 200 ? 1 : 0)), "A0Exists", "true"],
    ["v 39 00 0100\r\n", range(256, () => 0), "A2Exists", "false"],
    ["v 39 00 0100\r\n", range(256, (i) => (i === 0 ? 0x50 : 0)), "A2Exists", "true"],
  ];
  for (const [command, bytes, key, expected] of cases) {
    const { window } = page();
    window.store_datarecvd(reply(command, dataBytes(bytes)));
    assert.equal(window.sessionStorage.getItem(key), expected, `${command.trim()} ${key}`);
  }
});

test("reply parser: other models, writes and probes leave the store alone", () => {
  const qtobj = makeQtObj();
  const { window } = page(undefined, { qtobj });
  setPage(window, 0x43, { 7: 5 });
  const before = window.sessionStorage.getItem("i2c");
  const cases = [
    [reply("v 43 00 0100\r\n", dataBytes(range(256, () => 1)), "386-PBU\r\n"), false, []],
    [reply("v 43 00 0100\r\n", dataBytes(range(256, () => 1)), "372-ABC\r\n"), false, [["ERROR", "Unhandled model: 372-ABC\r\n"]]],
    [reply("w 43 01 00 07\r\n"), true, []],
    [reply("x 4A 02 10 34,12.\r\n"), true, []],
    [reply("z\r\n"), true, []],
  ];
  for (const [text, success, alerts] of cases) {
    qtobj.calls.length = 0;
    assert.equal(window.store_datarecvd(text).success, success, JSON.stringify(text));
    assert.deepEqual(qtobj.callsOf("alert_dialog"), alerts);
    assert.equal(window.sessionStorage.getItem("i2c"), before);
  }
  const w = plain(window.store_datarecvd(reply("w 43 01 0A 07\r\n")));
  assert.deepEqual([w.type, w.page, w.count, w.value, w.register], ["w", 0x43, 1, 0x0a, 7]);
  const x = plain(window.store_datarecvd(reply("x 4A 02 10 34,12.\r\n")));
  assert.deepEqual([x.type, x.page, x.count, x.register, x.value, x.bytes], ["x", 0x4a, 2, 0x10, 0x3412, "34,12"]);
});

test("reply parser: an empty read on the stack view warns until that page reads again", () => {
  const { window, el } = page(STACK);
  const steps = [
    ["v 46 00 0100\r\n", "", "grid"],
    ["v 47 00 0100\r\n", dataBytes(range(256, () => 0x18)), "grid"],
    ["v 46 00 0100\r\n", dataBytes(range(256, () => 0x18)), "none"],
  ];
  for (const [command, data, display] of steps) {
    window.store_datarecvd(reply(command, data));
    assert.equal(el("warning_label").style.display, display, command.trim());
  }
  assert.equal(window.sessionStorage.getItem("failedRead"), "70");
  assert.equal(window.i2c.local[0][0x46][0], "18");

  // Elsewhere an empty read shows nothing and stores nothing.
  const other = page("qrc:/html/372-KMX/motherboard.html?module=local");
  other.window.store_datarecvd(reply("v 46 00 0100\r\n", ""));
  assert.equal(other.el("warning_label").style.display, undefined);
  assert.equal(other.window.i2c.local[0][0x46], null);
  assert.equal(other.window.sessionStorage.getItem("failedRead"), null);
});

test("reply parser: a board that answers the probe z stays warned when a failed page reads again", () => {
  // The failed page may be another board's, left in session storage: the
  // media converter on the line still does not identify as a KMX.
  const { window, el } = page(STACK);
  window.sessionSet("failedRead", String(0x60));
  const steps = [
    ["z\r\n", "4D 43 58 01 ", "grid"],
    ["v 60 00 0100\r\n", dataBytes(range(256, () => 0x01)), "grid"],
    ["v 46 00 0100\r\n", "", "grid"],
    ["v 46 00 0100\r\n", dataBytes(range(256, () => 0x18)), "grid"],
  ];
  for (const [command, data, display] of steps) {
    window.store_datarecvd(reply(command, data));
    assert.equal(el("warning_label").style.display, display, command.trim());
  }
});

test("reply parser: status words and the board probe", () => {
  const WQN = "qrc:/html/372-WQN2/main-view.html";
  const MCX = "qrc:/html/372-MCX/MCX-main-view.html";
  const cases = [
    // url, command, data, page, registers stored, warning display
    [WQN, "i\r\n", dataBytes(range(10, (i) => i + 1)), 0x55, 7, undefined],
    [MCX, "i\r\n", dataBytes(range(70, (i) => i)), 0x55, 63, undefined],
    [WQN, "t\r\n", dataBytes(range(20, (i) => i + 1)), 0x56, 12, undefined],
    [WQN, "i\r\n", dataBytes(range(3, (i) => i + 1)), 0x55, 3, undefined],
    [WQN, "i\r\n", "", 0x55, 0, "grid"],
    [WQN, "t\r\n", "", 0x56, 0, "grid"],
    [MCX, "z\r\n", "", null, 0, "grid"],
    [MCX, "z\r\n", "01 ", null, 0, "none"],
    [STACK, "z\r\n", "01 ", null, 0, "grid"],
    [STACK, "z\r\n", "", null, 0, undefined],
    [WQN, "z\r\n", "01 ", null, 0, "grid"],
  ];
  for (const [url, command, data, pageNo, count, display] of cases) {
    const { window, el } = page(url);
    const result = window.store_datarecvd(reply(command, data));
    assert.equal(result.type, command);
    if (pageNo !== null) {
      const regs = window.i2c.local[0][pageNo];
      const n = regs ? regs.filter((v) => v !== undefined && v !== null).length : 0;
      assert.equal(n, count, `${url} ${JSON.stringify(command)} stored`);
    }
    assert.equal(el("warning_label").style.display, display, `${url} ${JSON.stringify(command)} ${JSON.stringify(data)}`);
  }
});

test("reply parser: the 372-WQN2 channel flags", () => {
  const { window } = page("qrc:/html/372-WQN2/main-view.html");
  const steps = [
    ["v 50 00 0100\r\n", "", "A0existsWQN", "false"],
    ["v 50 00 0100\r\n", "03 ", "A0existsWQN", "true"],
    ["v 58 00 0100\r\n", "", "B0exists", "false"],
    ["v 58 00 0100\r\n", "03 ", "B0exists", "true"],
  ];
  for (const [command, data, key, expected] of steps) {
    window.store_datarecvd(reply(command, data));
    assert.equal(window.sessionStorage.getItem(key), expected);
  }
});

test("debug-comms texts", () => {
  const { window } = page();
  const cases = [
    ["v 42 00 0100\r\n", "v 42 00 0100"],
    ["v 10 80 0004\r\n", "v 10 80 0004"],
    ["w 43 01 00 07\r\n", "w 43 01 00 07"],
    ["w 43 1 a 7\r\n", "w 43 01 0A 07"],
    ["x 4A 02 10 34,12.\r\n", "x 4A 02 10 34,12"],
    ["z\r\n", ""], ["i\r\n", ""], ["u 77,01.\r\n", ""],
  ];
  for (const [command, message] of cases) {
    assert.equal(window.getCommsMessage(window.store_datarecvd(reply(command))), message, command.trim());
  }
});

test("debug-comms line: shown as text when switched on, fades after 2 s", () => {
  const { window, el, timers } = page();
  const seen = [];
  window.on_set_commsMsg = (m) => seen.push(m);
  window.datarecvd(reply("w 43 01 00 07\r\n"));
  assert.equal(el("serial_data").textContent, "");
  window.set_show_debug_comms(true);
  assert.equal(window.localStorage.getItem("show_debug_comms"), "true");
  window.datarecvd(reply("x 4A 02 10 34,12.\r\n"));
  window.set_comms_message("<img src=x onerror=alert(1)>");
  assert.equal(el("serial_data").textContent, "<img src=x onerror=alert(1)>");
  assert.equal(el("serial_data").innerHTML, "");
  timers.advance(1999);
  assert.equal(el("serial_data").className, "");
  timers.advance(1);
  assert.equal(el("serial_data").className, "fade-out");
  window.set_comms_message("again");
  window.set_show_debug_comms(false);
  assert.equal(el("serial_data").textContent, "");
  assert.equal(window.get_show_debug_comms(), false);
  assert.deepEqual(seen, ["w 43 01 00 07", "x 4A 02 10 34,12", "<img src=x onerror=alert(1)>", "again"]);
});

test("dispatch: consumer, hooks and element specs", () => {
  const { window, el } = page(undefined, { ids: ["a", "b", "c"] });
  const order = [];
  window.on_data_recvd = () => order.push("hook");
  window.data_received_cb = (pageNo, reg, count) => order.push(["cb", pageNo, reg, count]);
  window.datarecvd(reply("v 10 80 0004\r\n", "01 02 03 04 "));
  assert.deepEqual(plain(order), ["hook", ["cb", 0x10, 0x80, 4]]);

  const ran = [];
  window.specs = { elements: [
    { id: "a", page: 0x42, translate: () => ({ innerHTML: "1.00 V", class: "status good", colour: "red", tooltip: "t" }) },
    { id: "b", pages: [0x42, 0x62], translate: () => ({ innerHTML: "both" }) },
    { id: "none", page: 0x42, translate: () => ({}), operation: () => ran.push("op") },
    { id: "c", page: 0x43, translate: () => ({ innerHTML: "wrong page" }) },
  ] };
  window.commonspecs = { elements: [{ pages: [0x42, 0x62], operation: () => ran.push("common") }] };
  setPage(window, 0x42);
  window.data_received_common(0x42);
  assert.deepEqual([el("a").innerHTML, el("a").className, el("a").style.color, el("a").title], ["1.00 V", "status good", "red", "t"]);
  assert.equal(el("b").innerHTML, "");
  assert.equal(el("c").innerHTML, "");
  assert.deepEqual(ran, ["op"]);
  setPage(window, 0x62);
  window.data_received_common(0x62);
  assert.equal(el("b").innerHTML, "both");
  assert.deepEqual(ran, ["op", "common"]);

  window.specs.elements = [{ id: "a", page: 0x42, translate: () => undefined }, { id: "b", page: 0x42, translate: () => ({ innerHTML: "later" }) }];
  assert.throws(() => window.data_received_common(0x42), (e) => e.message === "element.translate() did not return a result for: a");
  assert.equal(el("b").innerHTML, "both");
});

test("refresh planning", () => {
  const { window } = page();
  const cases = [
    [{ local: [["z", 0x38, 0x39], []], remote: [[], []] }, null, "z\r\n,v 38 00 0100\r\n,v 39 00 0100\r\n"],
    [{ local: [[0x38, 0x39]], remote: [] }, { local: [[0x42, 0x62, 0x38]] }, "v 38 00 0100\r\n,v 39 00 0100\r\n,v 42 00 0100\r\n,v 62 00 0100\r\n"],
    // Every memory space is read, in dataset order: a read command names no memory space.
    [{ local: [[0x20], [0x30], [0x01]], remote: [[0x10]] }, null, "v 20 00 0100\r\n,v 30 00 0100\r\n,v 01 00 0100\r\n,v 10 00 0100\r\n"],
  ];
  for (const [refresh, common, text] of cases) {
    window.specs = { dataset: { oneshot: { local: [[]], remote: [[]] }, refresh } };
    window.commonspecs = common ? { dataset: { oneshot: { local: [[]], remote: [[]] }, refresh: common } } : undefined;
    assert.equal(window.buildRefreshText(window.getRefreshDataset()), text);
  }
  // The merge is a copy: the page's dataset is not changed.
  assert.deepEqual(plain(window.specs.dataset.refresh.local), [[0x20], [0x30], [1]]);

  window.specs = { dataset: { oneshot: { local: [[0x40], [], [0x02]], remote: [[]] }, refresh: { local: [[]], remote: [[]] } } };
  window.commonspecs = { dataset: { oneshot: { local: [[0x40, 0x41]] }, refresh: { local: [[]] } } };
  assert.deepEqual(plain(window.buildOneShotCommands(window.getRefreshDataset())), [
    { cmd: "v 40 00 0100\r\n", module: "local", memoryspace: 0, i2c: 0x40 },
    { cmd: "v 41 00 0100\r\n", module: "local", memoryspace: 0, i2c: 0x41 },
    { cmd: "v 02 00 0100\r\n", module: "local", memoryspace: 2, i2c: 0x02 },
  ]);

  window.specs = { dataset: { refresh: { local: [["i", "u 77,01.", "v 50 00 0100"]], remote: [] } } };
  assert.equal(window.buildMediaConverterRefreshText(window.specs.dataset), "i\r\nqu 77,01.\r\nqv 50 00 0100\r\n");
});

test("startDataRefresh: one-shot reads first, then the refresh list", () => {
  const qtobj = makeQtObj();
  const { window, timers } = page(undefined, { qtobj });
  let started = 0;
  window.on_start_data_refresh = () => started++;
  window.specs = { dataset: { oneshot: { local: [[0x40, 0x41]], remote: [[]] }, refresh: { local: [[0x42]], remote: [[]] } } };
  window.startDataRefresh();
  assert.equal(started, 1);
  assert.equal(qtobj.callsOf("stop_data_refresh").length, 1);
  assert.deepEqual(qtobj.callsOf("execcmd"), [["v 40 00 0100\r\n"]]);

  // A reply for another page is ignored; silence resends after 5 s.
  window.datarecvd(reply("v 42 00 0100\r\n", "00 "));
  timers.advance(4999);
  assert.equal(qtobj.callsOf("execcmd").length, 1);
  timers.advance(1);
  assert.deepEqual(qtobj.callsOf("execcmd"), [["v 40 00 0100\r\n"], ["v 40 00 0100\r\n"]]);
  assert.equal(qtobj.callsOf("flush").length, 1);
  timers.advance(5000);
  assert.equal(qtobj.callsOf("execcmd").length, 3);

  window.datarecvd(reply("v 40 00 0100\r\n", "00 "));
  assert.deepEqual(qtobj.callsOf("execcmd").at(-1), ["v 41 00 0100\r\n"]);
  assert.equal(qtobj.callsOf("start_data_refresh").length, 0);
  window.datarecvd(reply("v 41 00 0100\r\n", "00 "));
  assert.deepEqual(qtobj.callsOf("start_data_refresh"), [["v 42 00 0100\r\n"]]);
  assert.equal(window.data_received_cb, window.data_received_common);
  timers.frame(); // the store's write waits for it, with a timer in case no frame comes
  assert.equal(timers.pendingCount, 0);
});

test("a superseded one-shot sequence stops resending", () => {
  const qtobj = makeQtObj();
  const { window, timers } = page(undefined, { qtobj });
  window.triggerOneShotCommands([{ cmd: "v 40 00 0100\r\n", module: "local", memoryspace: 0, i2c: 0x40 }], () => {});
  window.data_received_cb = () => {};
  timers.advance(20000);
  assert.equal(qtobj.callsOf("execcmd").length, 1);
});

test("no refresh without a bridge or in offline mode", () => {
  const specs = { dataset: { oneshot: { local: [[]], remote: [[]] }, refresh: { local: [[0x42]], remote: [[]] } } };
  const qtobj = makeQtObj();
  const offline = page(undefined, { qtobj, session: { offline_mode: "true" } });
  offline.window.specs = specs;
  offline.window.startDataRefresh();
  assert.deepEqual(qtobj.calls.filter((c) => c[0] !== "qdebug"), []);

  const bare = page();
  bare.window.qtobj = bare.window.createPlaceholderQtObj();
  bare.window.specs = specs;
  bare.window.startDataRefresh();
  bare.window.stopDataRefresh();
});

test("cached display runs nothing while a one-shot page is missing", () => {
  const { window } = page();
  const seen = [];
  window.specs = { dataset: { oneshot: { local: [[0x40]], remote: [[]] }, refresh: { local: [[0x42]], remote: [[]] } },
    elements: [{ page: 0x42, operation: () => seen.push(0x42) }, { page: 0x40, operation: () => seen.push(0x40) }] };
  setPage(window, 0x42);
  assert.equal(window.loadCachedi2c(), false);
  assert.deepEqual(seen, []);
  setPage(window, 0x40);
  assert.equal(window.loadCachedi2c(), true);
  assert.deepEqual(seen, [0x40, 0x42]);
});

test("port status alerts for the selected port", () => {
  const busy = "It is in use by another program: minicom (process 42).";
  const cases = [
    // selected, previous, new, port, alert, the reason the port did not open
    ["COM3", 1, 2, "COM3", "COM port 'COM3' has been lost"],
    ["COM3", 4, 3, "COM3", "COM port 'COM3' is not available"],
    ["COM3", 0, 2, "COM3", "COM port 'COM3' is not available"],
    ["COM3", 4, 2, "COM3", "COM port 'COM3' is not available\n" + busy, busy],
    ["COM3", 2, 2, "COM3", null, busy],
    ["COM3", 2, 3, "COM3", null],
    ["COM3", 3, 3, "COM3", null],
    ["COM3", 2, 1, "COM3", null],
    ["COM3", 1, 2, "COM4", null],
    [null, 1, 2, "<None>", null],
  ];
  for (const [selected, previous, status, port, alert, problem] of cases) {
    const qtobj = makeQtObj();
    const { window } = page(undefined, { qtobj, session: { port_status: String(previous) } });
    if (selected) window.portinfo = { selected, ports: ["<None>", selected] };
    const seen = [];
    window.on_port_status = (s, p) => seen.push([s, p]);
    window.handlePortStatus(status, port, problem);
    assert.deepEqual(qtobj.callsOf("alert_dialog"), alert ? [["ERROR", alert]] : [], `${previous} -> ${status} on ${port}`);
    assert.equal(window.sessionStorage.getItem("port_status"), String(status));
    assert.deepEqual(seen, [[status, port]]);
  }
});

test("board status, ports and offline mode", () => {
  const { window } = page(undefined, { session: { offline_mode: "false" } });
  window.board_enabled = false;
  const enabled = [];
  window.on_board_enabled = (e) => enabled.push(e);
  for (const s of [1, 2, 2, 3]) window.handleBoardStatus(s);
  assert.deepEqual(enabled, [true, false]);
  assert.equal(window.sessionStorage.getItem("board_status"), "3");

  const ports = [];
  window.on_ports_updated = (info) => ports.push(info.selected);
  window.handlePortsUpdated('{"selected": "COM3", "baudrate": "115200", "ports": ["<None>", "COM3"]}');
  window.handlePortsUpdated("{broken");
  assert.deepEqual(ports, ["COM3"]);

  setPage(window, 0x42);
  window.setOfflineMode(true);
  assert.equal(window.sessionStorage.getItem("offline_mode"), "true");
  assert.notEqual(window.i2c.local[0][0x42], null);
  window.handleBoardStatus(2);
  assert.deepEqual(enabled, [true, false]);
  assert.equal(window.sessionStorage.getItem("board_status"), "2");
  window.setOfflineMode(false);
  assert.equal(window.i2c.local[0][0x42], null);
  assert.equal(stored(window).local[0][0x42], null);
  assert.equal(window.reloads, 2);
});

test("start-up without a bridge uses the placeholder and restores the state", () => {
  const { window } = loadPage({ session: { board_status: "2", port_status: "1" } });
  let listener = null;
  window.addEventListener = (name, fn) => { if (name === "load") listener = fn; };
  let completed = 0;
  window.init_qtcomms(() => completed++);
  assert.equal(completed, 0);
  listener();
  assert.equal(completed, 1);
  assert.equal(window.qtobj.isPlaceholder, true);
  window.qtobj.replyrecvd.connect(() => {});
  window.qtobj.execcmd("v 42 00 0100\r\n");
  assert.equal(window.board_enabled, true);
  assert.equal(window.port_status, 1);
  assert.equal(window.data_received_cb, window.data_received_common);
});

test("start-up with a bridge connects the signals", () => {
  const handlers = {};
  const bridge = makeQtObj();
  for (const name of ["replyrecvd", "board_status", "port_status", "ports_updated", "info_msg", "updatemoduledata",
    "cmd_executed", "setproperty", "updateFileName"]) bridge[name] = { connect: (fn) => { handlers[name] = fn; } };
  const { window, el } = loadPage({ ids: ["prop"] });
  window.qt = { webChannelTransport: {} };
  window.QWebChannel = function (transport, ready) { ready({ objects: { qtobj: bridge } }); };
  const sent = [];
  window.on_cmd_sent = (c) => sent.push(c);
  window.init_qtcomms(() => {});
  assert.equal(window.qtobj, bridge);
  assert.deepEqual(bridge.callsOf("qdebug"), [["restored: board_enabled=(false), (0)"], ["restored: port_status=(0)"]]);
  window.qtobj.execcmd("v 42 00 0100\r\n");
  assert.deepEqual(bridge.callsOf("exec"), [["v 42 00 0100\r\n"]]);
  assert.deepEqual(sent, ["v 42 00 0100\r\n"]);
  window.qtobj.screensKMX(true);
  assert.deepEqual(bridge.callsOf("screenIsKMX"), [[true]]);
  handlers.setproperty("prop", "<b>x</b>");
  assert.equal(el("prop").textContent, "<b>x</b>");
  handlers.updateFileName("/tmp/a.json");
  assert.equal(window.sessionStorage.getItem("fileName"), "/tmp/a.json");
  // A failing consumer ends that reply only.
  window.data_received_cb = () => { throw new Error("boom"); };
  handlers.replyrecvd(reply("v 42 00 0100\r\n", "01 "));
  assert.equal(window.i2c.local[0][0x42][0], "01");
});

test("update_i2c records writes in the same two-digit form", () => {
  const { window } = page();
  setPage(window, 0x40);
  const cases = [[0x01, 10, "0A"], [0x02, 0x1ff, "FF"], [0x10, "34,12.", "34"], [0x11, "e8,03", "E8"]];
  for (const [reg, value, text] of cases) {
    assert.equal(window.update_i2c("local", 0, 0x40, reg, value), true);
    assert.equal(window.i2c.local[0][0x40][reg], text);
  }
  assert.equal(window.i2c.local[0][0x40][0x12], "00");
  assert.equal(stored(window).local[0][0x40][0x10], "34");
  assert.equal(window.update_i2c("local", 0, 0x41, 0, 1), false);
  assert.equal(window.i2c.local[0][0x41], null);
});

test("getCurrentTimeString and Delay", () => {
  const { window } = page();
  assert.equal(window.getCurrentTimeString(new Date(2024, 10, 14, 9, 5, 3, 42)), "2024-11-14 09:05:03.042");
  assert.equal(window.getCurrentTimeString(new Date(987, 0, 1, 0, 0, 0, 0)), "0987-01-01 00:00:00.000");
  assert.match(window.getCurrentTimeString(), /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}$/);
  const start = Date.now();
  window.Delay(30);
  assert.ok(Date.now() - start >= 30);
});

test("signals the application sends before the channel is up reach the page, in order, before it starts", () => {
  const sent = [];
  const transport = { send: (text) => sent.push(JSON.parse(text)), onmessage: null };
  const { window } = loadPage({ scripts: [qwebchannelScript, "qtcomms.js", "misc.js"] });
  const warnings = [];
  window.console.warn = (...args) => warnings.push(args.join(" "));
  window.qt = { webChannelTransport: transport };
  const seen = [];
  window.on_board_status = (status) => seen.push("board_status " + status);
  window.data_received_cb = (page) => seen.push("reply 0x" + page.toString(16));
  window.init_qtcomms(() => seen.push("started"));
  const deliver = (message) => transport.onmessage({ data: JSON.stringify(message) });
  const REPLYRECVD = 7;
  const BOARD_STATUS = 9;
  // The refresh of the previous page goes on while the client waits for its objects.
  deliver({ type: 1, object: "qtobj", signal: REPLYRECVD, args: [reply("v 42 00 0002\r\n", dataBytes([0x12, 0x34]))] });
  deliver({ type: 1, object: "qtobj", signal: BOARD_STATUS, args: [2] });
  deliver({ type: 1, object: "qtobj", signal: REPLYRECVD, args: [reply("v 43 00 0001\r\n", dataBytes([0x56]))] });
  assert.deepEqual(seen, []);
  const init = sent.find((m) => m.type === 3);
  const slots = ["qdebug", "exec", "flush", "start_data_refresh", "stop_data_refresh", "alert_dialog"];
  deliver({
    type: 10, id: init.id, data: {
      qtobj: {
        methods: slots.map((name, i) => [name, 40 + i]), properties: [], enums: {},
        signals: [["replyrecvd", REPLYRECVD], ["board_status", BOARD_STATUS], ["port_status", 10], ["ports_updated", 11]],
      },
    },
  });
  // Before the page starts: they answer none of its own commands.
  assert.deepEqual(seen, ["reply 0x42", "board_status 2", "reply 0x43", "started"]);
  assert.deepEqual(plain(window.i2c.local[0][0x42].slice(0, 2)), ["12", "34"]);
  assert.equal(window.i2c.local[0][0x43][0], "56");
  assert.deepEqual(warnings, [], "no signal dropped");
  // Later signals go straight to the page.
  deliver({ type: 1, object: "qtobj", signal: BOARD_STATUS, args: [3] });
  assert.deepEqual(seen.slice(-1), ["board_status 3"]);
});

// A page with a body and the page header's "last data" note, connected to a
// bridge, its clock the fake timers'.
function freshnessPage(session = {}) {
  const qtobj = makeQtObj();
  const loaded = loadPage({ ids: ["data_age", "preload_data"], session, qtobj });
  const { window, timers } = loaded;
  window.document.body = { className: "", style: {} };
  window.runtimeNow = () => 1_700_000_000_000 + timers.now;
  const hooks = [];
  window.on_data_stale = (stale) => hooks.push(stale);
  window.specs = { dataset: { oneshot: { local: [[]], remote: [[]] }, refresh: { local: [[0x42]], remote: [[]] } }, elements: [] };
  window.connectQtObj(qtobj, () => {});
  const marks = () => window.document.body.className.split(" ").filter(Boolean).sort();
  return { ...loaded, qtobj, hooks, marks, note: () => loaded.el("data_age") };
}

const FPGA0 = reply("v 42 00 0001\r\n", dataBytes([0x30]));

test("data not from the current connection is marked until replies come, and again when they stop", () => {
  const lastData = new Date(2024, 10, 14, 9, 5, 3).getTime();
  const { window, timers, hooks, marks, note } = freshnessPage({ board_status: "2", last_data_time: String(lastData) });
  // The store's data at page load: marked, with the time of the last data, until the first reply.
  assert.deepEqual(marks(), ["data-stale"]);
  assert.equal(note().textContent, "last data 09:05:03");
  assert.equal(window.data_live, false);
  window.startDataRefresh();
  window.datarecvd(FPGA0);
  assert.deepEqual(marks(), []);
  assert.equal(window.data_live, true);
  assert.match(note().className, /\bhidden\b/);
  // Replies stop: after the limit the data is old, and nothing is coming.
  timers.advance(2400);
  assert.deepEqual(marks(), []);
  timers.advance(200);
  assert.deepEqual(marks(), ["data-silent", "data-stale"]);
  const shown = new Date(window.runtimeNow() - 2600);
  assert.equal(note().textContent, "last data " + [shown.getHours(), shown.getMinutes(), shown.getSeconds()]
    .map((n) => String(n).padStart(2, "0")).join(":"));
  // A reply brings it back at once.
  window.datarecvd(FPGA0);
  assert.deepEqual(marks(), []);
  // Lost: marked at once; back to connected, it stays marked until a reply.
  window.handleBoardStatus(3);
  assert.deepEqual(marks(), ["data-silent", "data-stale"]);
  window.handleBoardStatus(2);
  assert.deepEqual(marks(), ["data-stale"]);
  timers.advance(1000);
  assert.deepEqual(marks(), ["data-stale"], "the new connection gets its time to answer");
  window.datarecvd(FPGA0);
  assert.deepEqual(marks(), []);
  assert.deepEqual(hooks, [true, false, true, false, true, false]);
});

test("a page that reads once is not marked for its quiet, only for a lost board; offline mode is not marked", () => {
  const { window, timers, marks } = freshnessPage({ board_status: "2" });
  window.stopDataRefresh(); // a settings page: its reads, then no refresh
  window.datarecvd(FPGA0);
  timers.advance(60000);
  assert.deepEqual(marks(), []);
  window.handleBoardStatus(0); // the module has no port any more
  assert.deepEqual(marks(), ["data-silent", "data-stale"]);

  const offline = freshnessPage({ board_status: "3", offline_mode: "true" });
  assert.deepEqual(offline.marks(), []);
  assert.equal(offline.note().textContent, "");
});

// Session storage stays the store's home, but a reply does not write it:
// what replies leave waits for the next animation frame (or the timer, when
// no frame comes: a hidden page) and is all written when the page goes.
test("replies in one frame write the store once; the timer writes without frames; leaving writes the last state", () => {
  const p = page(STACK);
  const { window, timers } = p;
  window.board_status = window.BOARD_STATUS.Connected;
  const storage = window.sessionStorage;
  const setItem = storage.setItem.bind(storage);
  const writes = [];
  storage.setItem = (key, value) => { writes.push(key); setItem(key, value); };
  const storedByte = () => JSON.parse(storage.getItem("i2c")).local[0][0x42][0];
  const readPage = (byte) => window.datarecvd(reply("v 42 00 0100\r\n", dataBytes([byte])));
  const writesOf = (name) => writes.filter((key) => key === name).length;
  const i2cWrites = () => writesOf("i2c");
  timers.frame(); // the empty store of the start
  writes.length = 0;

  for (let i = 0; i < 50; i++) readPage(i);
  assert.equal(i2cWrites(), 0);
  assert.equal(JSON.parse(window.sessionGet("i2c")).local[0][0x42][0], "31"); // a read sees what waits
  timers.frame();
  assert.equal(i2cWrites(), 1);
  assert.equal(storedByte(), "31");
  assert.equal(writesOf(window.LAST_DATA_KEY), 1);
  assert.equal(timers.pendingCount, 0);

  // No frame comes: the timer writes.
  readPage(0x50);
  timers.advance(window.SESSION_WRITE_FALLBACK_MS);
  assert.equal(i2cWrites(), 2);
  assert.equal(storedByte(), "50");
  assert.equal(timers.pendingFrames, 0);

  // The page goes before the next frame: a reload finds the last reply.
  readPage(0x60);
  const lastData = window.sessionGet(window.LAST_DATA_KEY);
  window.location.reload();
  assert.equal(i2cWrites(), 3);
  const reloaded = page(STACK, { session: Object.fromEntries(storage.map) });
  assert.equal(reloaded.window.i2c.local[0][0x42][0], "60");
  assert.equal(reloaded.window.sessionGet(window.LAST_DATA_KEY), lastData);
});

test("a page that hands its session over writes what waits, then nothing more, not even when it goes", () => {
  const { window } = page(STACK);
  window.datarecvd(reply("v 42 00 0001\r\n", dataBytes([0xa1])));
  window.closeSessionWrites();
  const handedOver = window.sessionStorage.getItem("i2c");
  assert.equal(JSON.parse(handedOver).local[0][0x42][0], "A1");
  // The next module's state is put in; the old page goes on and then goes.
  window.sessionStorage.clear();
  window.sessionStorage.setItem("i2c", "next module");
  window.datarecvd(reply("v 42 00 0001\r\n", dataBytes([0xa2])));
  window.sessionSet("failedRead", "66");
  window.leavePage();
  assert.deepEqual([window.sessionStorage.getItem("i2c"), window.sessionStorage.getItem("failedRead")], ["next module", null]);
});
