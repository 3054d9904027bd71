// The 372-WQN2 and 372-MCX headers: how a board choice and leaving offline
// mode differ between them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadPage, makeFakeTimers } from "./harness.mjs";

const { window: w } = loadPage({ scripts: ["../372-WQN2/scripts/WQN-header.js", "../372-MCX/scripts/MCX-header.js"] });

function environment(answer, current = "qrc:/html/372-KMX/stack-view.html") {
  const env = { log: [], current };
  env.confirm = (title, text, cb) => { env.log.push(["confirm", title, text, env.current]); cb(answer); };
  env.getCurrentBoard = () => env.current;
  env.setCurrentBoard = (address) => { env.current = address; };
  env.load = (address) => env.log.push(["load", address]);
  env.showBoard = (name) => env.log.push(["show", name]);
  return env;
}

test("board type choice: the WQN2 header asks first, the MCX header remembers at once and puts it back on no", () => {
  const MCX = "qrc:/html/372-MCX/MCX-main-view.html";
  const KMX = "qrc:/html/372-KMX/stack-view.html";
  const WQN = "qrc:/html/372-WQN2/main-view.html";
  const cases = [
    // config, choice, answer, remembered while asking, remembered after, log after the question
    [w.WQN_HEADER_CONFIG, "372-KMX", "true", WQN, KMX, [["load", KMX]]],
    [w.WQN_HEADER_CONFIG, "372-KMX", "false", WQN, WQN, [["show", "372-WQN2"]]],
    [w.MCX_HEADER_CONFIG, "372-WQN2", "true", WQN, WQN, [["load", WQN]]],
    [w.MCX_HEADER_CONFIG, "372-KMX", "false", KMX, MCX, [["show", "372-MCX"]]],
  ];
  for (const [config, choice, answer, asking, after, log] of cases) {
    const env = environment(answer, config === w.WQN_HEADER_CONFIG ? WQN : MCX);
    w.headerBoardChosen(config, choice, env);
    assert.equal(env.log[0][3], asking, config.board + " " + choice + " " + answer);
    assert.deepEqual(env.log.slice(1), log);
    assert.equal(env.current, after);
  }
});

test("leaving offline mode: only the WQN2 header reselects the port used before", () => {
  for (const [config, selected] of [[w.WQN_HEADER_CONFIG, ["COM7"]], [w.MCX_HEADER_CONFIG, []]]) {
    const calls = [];
    w.headerExitOffline(config, {
      confirm: (title, text, cb) => { calls.push(title); cb("true"); },
      preOfflinePort: () => "COM7",
      setOfflineMode: (enabled) => calls.push("offline " + enabled),
      selectPort: (port) => calls.push(port),
    });
    // The port goes first: leaving offline mode reloads the page.
    assert.deepEqual(calls, ["Return to LIVE data mode", ...selected, "offline false"]);
  }
  assert.deepEqual([0, 1, 2, 3, 4].map(w.headerModuleLampClass),
    ["status error", "status partial", "status good", "status error", "status error"]);
});

test("the port list shows the module's port, and no port while it is not offered or did not open", () => {
  const ports = ["<None>", "COM3", "COM201"];
  const cases = [
    // selected, port status, shown
    ["COM3", 1, "COM3"],
    ["COM3", 4, "COM3"],
    ["COM3", 2, "<None>"], // did not open: choosing it again tries again
    ["COM9", 1, "<None>"],
    [undefined, 0, "<None>"],
  ];
  for (const [selected, status, shown] of cases) {
    assert.equal(w.headerShownPort(selected === undefined ? null : { selected, ports }, ports, status), shown,
      selected + " " + status);
  }
});

// The send and receive lamps change at most twice a second: commands every
// 50 ms keep one blinking at that pace, a single command lights it at once,
// and once commands stop it goes dark and no timer is left.
test("a comms lamp changes at most twice a second, shows activity at once and rests when idle", () => {
  const timers = makeFakeTimers();
  const changes = [];
  const lamp = w.makeActivityLamp((lit) => changes.push([timers.now, lit]), w.HEADER_LAMP_HOLD_MS, timers);
  assert.equal(w.HEADER_LAMP_HOLD_MS, 500);

  lamp.activity();
  assert.deepEqual(changes, [[0, true]]);
  timers.advance(2000);
  assert.deepEqual(changes, [[0, true], [500, false]]);
  assert.equal(timers.pendingCount, 0);

  changes.length = 0;
  const start = timers.now;
  for (let t = 0; t < 3000; t += 50) {
    lamp.activity();
    timers.advance(50);
  }
  timers.advance(2000);
  const lit = changes.filter(([, on]) => on).map(([at]) => at - start);
  assert.deepEqual(lit, [0, 1000, 2000, 3000]); // lit in every second the commands flow
  for (let i = 1; i < changes.length; i++) assert.ok(changes[i][0] - changes[i - 1][0] >= 500, JSON.stringify(changes));
  assert.deepEqual(changes.at(-1).slice(1), [false]);
  assert.equal(timers.pendingCount, 0);
});
