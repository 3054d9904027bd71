// Loads the page scripts into a fresh vm context with minimal stand-ins for
// the browser objects they use.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";
import vm from "node:vm";

const here = path.dirname(fileURLToPath(import.meta.url));
export const scriptsDir = path.resolve(here, "../../../gui/html/scripts");

// The web-channel client script the program carries: the build takes it
// from the installed Qt WebChannel (VAREN_QWEBCHANNEL_JS names it; CTest
// sets it).
export const qwebchannelScript = process.env.VAREN_QWEBCHANNEL_JS ||
  path.resolve(here, "../../../build/gui/generated/qwebchannel.js");

export class MemoryStorage {
  constructor(entries = {}) { this.map = new Map(Object.entries(entries)); }
  getItem(key) { return this.map.has(key) ? this.map.get(key) : null; }
  setItem(key, value) { this.map.set(key, String(value)); }
  removeItem(key) { this.map.delete(key); }
  clear() { this.map.clear(); }
  key(i) { return [...this.map.keys()][i] ?? null; }
  get length() { return this.map.size; }
}

// A page element with the members the scripts touch.
export function makeElement(id) {
  return { id, style: {}, className: "", innerHTML: "", textContent: "", title: "", dataset: {}, disabled: false };
}

export function makeDocument(ids = []) {
  const elements = new Map(ids.map((id) => [id, makeElement(id)]));
  return {
    elements,
    readyState: "loading",
    getElementById: (id) => elements.get(id) ?? null,
    getElementsByTagName: () => [],
  };
}

// Timers that run only when the test advances the clock, and animation
// frames that come only when the test calls frame().
export function makeFakeTimers() {
  let now = 0;
  let nextId = 1;
  const pending = new Map();
  const frames = new Map();
  return {
    setTimeout(fn, ms) { const id = nextId++; pending.set(id, { at: now + (ms || 0), fn }); return id; },
    clearTimeout(id) { pending.delete(id); },
    requestAnimationFrame(fn) { const id = nextId++; frames.set(id, fn); return id; },
    cancelAnimationFrame(id) { frames.delete(id); },
    // Runs the callbacks asked for before this frame.
    frame() {
      const due = [...frames.values()];
      frames.clear();
      for (const fn of due) fn(now);
    },
    get pendingFrames() { return frames.size; },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let due = null;
        for (const [id, t] of pending) if (t.at <= end && (!due || t.at < due[1].at)) due = [id, t];
        if (!due) break;
        pending.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
    },
    get pendingCount() { return pending.size; },
    get now() { return now; },
  };
}

// A bridge object that records what the page asks of the application.
export function makeQtObj(overrides = {}) {
  const calls = [];
  const record = (name) => (...args) => { calls.push([name, ...args]); };
  const obj = { calls };
  for (const name of ["qdebug", "exec", "flush", "start_data_refresh", "start_MediaConverter_data_refresh",
    "stop_data_refresh", "screenIsKMX", "alert_dialog", "update_port_selection"]) obj[name] = record(name);
  obj.confirm_dialog = (title, text, cb) => { calls.push(["confirm_dialog", title, text]); cb(obj.confirmAnswer ?? "true"); };
  obj.execcmd = (cmd) => { calls.push(["execcmd", cmd]); };
  obj.callsOf = (name) => calls.filter((c) => c[0] === name).map((c) => c.slice(1));
  Object.assign(obj, overrides);
  return obj;
}

// The window a page script sees: its address, both storages, the document,
// the fake timers and animation frames, and the events of a page that goes.
export function makeWindow({ url, session = {}, local = {}, document, timers }) {
  const listeners = [];
  const sandbox = {
    console: { log() {}, error() {}, warn() {} },
    // A reload lets the page go as a browser does: "pagehide" first.
    location: {
      href: url,
      reload() {
        sandbox.reloads = (sandbox.reloads || 0) + 1;
        sandbox.leavePage();
      },
    },
    sessionStorage: new MemoryStorage(session),
    localStorage: new MemoryStorage(local),
    document,
    setTimeout: timers.setTimeout,
    clearTimeout: timers.clearTimeout,
    requestAnimationFrame: timers.requestAnimationFrame,
    cancelAnimationFrame: timers.cancelAnimationFrame,
    addEventListener(type, fn) { listeners.push([type, fn]); },
    // What the browser sends a page that goes (a reload or another address).
    leavePage() {
      for (const type of ["beforeunload", "pagehide"]) {
        for (const [name, fn] of listeners) if (name === type) fn({ type });
      }
    },
  };
  sandbox.window = sandbox;
  return sandbox;
}

export function loadPage({
  scripts = ["qtcomms.js", "misc.js", "querystring.js"],
  url = "qrc:/html/372-KMX/optical.html",
  session = {},
  local = {},
  ids = [],
  qtobj = null,
  timers = makeFakeTimers(),
} = {}) {
  const document = makeDocument(ids);
  const sandbox = makeWindow({ url, session, local, document, timers });
  const context = vm.createContext(sandbox);
  for (const file of scripts) {
    vm.runInContext(readFileSync(path.resolve(scriptsDir, file), "utf8"), context, { filename: file });
  }
  if (qtobj) sandbox.qtobj = qtobj;
  return { window: sandbox, document, timers, el: (id) => document.getElementById(id) };
}

// Reply text as the application hands it to the page.
export function reply(command, data = "", model = "372-KMX\r\n") {
  return model + command + data;
}

// Data part of a reply: each byte as two hex digits and a blank.
export function dataBytes(bytes) {
  return bytes.map((b) => b.toString(16).toUpperCase().padStart(2, "0") + " ").join("");
}

// Fills page `page` of module "local", memory space 0 from a map register → byte.
export function setPage(window, page, values = {}) {
  const regs = new Array(256);
  for (let r = 0; r < 256; r++) regs[r] = "00";
  for (const [r, v] of Object.entries(values)) regs[Number(r)] = v.toString(16).toUpperCase().padStart(2, "0");
  window.i2c.local[0][page] = regs;
}
