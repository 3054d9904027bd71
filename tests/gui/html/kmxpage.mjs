// Loads a 372-KMX page's real markup and scripts into a vm context: a small
// element tree built from the page's tags (enough for ids, labels, switches,
// classes and the inline change handlers), the bridge and timer stand-ins of
// harness.mjs, and helpers that act as a user would.
import { readFileSync, existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";
import vm from "node:vm";
import { makeFakeTimers, makeQtObj, makeWindow, setPage } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const htmlDir = path.resolve(here, "../../../gui/html");
const VOID = new Set(["input", "br", "meta", "link", "img", "hr"]);

function parseAttributes(text) {
  const attrs = {};
  for (const m of text.matchAll(/([\w:-]+)(?:\s*=\s*"([^"]*)")?/g)) attrs[m[1]] = m[2] === undefined ? "" : m[2]
    .replace(/&quot;/g, '"').replace(/&#x27;/g, "'").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");
  return attrs;
}

function makeNode(tag, attrs) {
  const node = {
    tagName: tag.toUpperCase(), attributes: attrs, children: [], parentNode: null,
    id: attrs.id ?? "", className: attrs.class ?? "", type: attrs.type ?? "", value: attrs.value ?? "",
    name: attrs.name ?? "", htmlFor: attrs.for ?? "", checked: "checked" in attrs, disabled: "disabled" in attrs,
    style: {}, dataset: {}, textContent: "", innerHTML: "", title: "", onclick: null,
    getAttribute(n) { return this.attributes[n] ?? null; },
    setAttribute(n, v) { this.attributes[n] = String(v); },
    removeAttribute(n) { delete this.attributes[n]; },
  };
  for (const [k, v] of Object.entries(attrs)) {
    if (k.startsWith("data-")) node.dataset[k.slice(5).replace(/-(\w)/g, (_, c) => c.toUpperCase())] = v;
  }
  return node;
}

export function parseDocument(html) {
  const body = makeNode("body", {});
  const all = [];
  const stack = [body];
  const scripts = [];
  const bodyStart = html.indexOf("<body");
  for (const m of html.matchAll(/<(\/?)([a-zA-Z][\w-]*)([^>]*)>/g)) {
    const [, close, tagRaw, rest] = m;
    const tag = tagRaw.toLowerCase();
    if (tag === "script" && !close) {
      const attrs = parseAttributes(rest);
      if (attrs.src) scripts.push(attrs.src);
      continue;
    }
    if (m.index < bodyStart || tag === "body" || tag === "html" || tag === "script") continue;
    if (close) {
      while (stack.length > 1 && stack.pop().tagName !== tag.toUpperCase()) { /* unwind */ }
      continue;
    }
    const node = makeNode(tag, parseAttributes(rest));
    node.parentNode = stack[stack.length - 1];
    node.parentNode.children.push(node);
    all.push(node);
    if (!VOID.has(tag) && !rest.trim().endsWith("/")) stack.push(node);
  }
  const byId = new Map(all.filter((n) => n.id).map((n) => [n.id, n]));
  const document = {
    body, readyState: "complete",
    getElementById: (id) => byId.get(id) ?? null,
    getElementsByTagName: (t) => all.filter((n) => n.tagName === String(t).toUpperCase()),
    createElement: (t) => makeNode(t, {}),
  };
  return { document, scripts, all };
}

// The page at `page` (relative to gui/html), its scripts run in order.
export function loadKmxPage(page, { url = "qrc:/html/" + page, session = {}, qtobj = makeQtObj() } = {}) {
  const file = path.join(htmlDir, page);
  const { document, scripts, all } = parseDocument(readFileSync(file, "utf8"));
  const timers = makeFakeTimers();
  const sandbox = makeWindow({ url, session, document, timers });
  const context = vm.createContext(sandbox);
  for (const src of scripts) {
    const script = path.resolve(path.dirname(file), src);
    if (!existsSync(script)) continue; // qwebchannel.js comes with the build
    vm.runInContext(readFileSync(script, "utf8"), context, { filename: src });
  }
  sandbox.qtobj = qtobj;
  sandbox.Delay = () => {};
  sandbox.i2c = sandbox.createEmptyI2cStore();
  const el = (id) => {
    const node = document.getElementById(id);
    if (!node) throw new Error("no element " + id);
    return node;
  };
  const fire = (node, attr) => {
    const code = node.attributes[attr];
    if (code) vm.runInContext("(function () {" + code + "})", context).call(node);
  };
  return {
    window: sandbox, document, timers, qtobj, el, all,
    setPage: (p, values) => setPage(sandbox, p, values),
    // A radio button chosen or a check box toggled, as by a click.
    click(id) {
      const node = el(id);
      if (node.disabled) throw new Error(id + " is unavailable");
      if (node.type === "radio") {
        for (const other of all) if (other.type === "radio" && other.name === node.name) other.checked = false;
        node.checked = true;
      } else {
        node.checked = !node.checked;
      }
      fire(node, "onchange");
    },
    type(id, text) {
      const node = el(id);
      if (node.disabled) throw new Error(id + " is unavailable");
      node.value = text;
      fire(node, "oninput");
    },
    cmds() { return sandbox.getSaveCmds([]).map((c) => c.cmd.replace(/\r\n$/, "")); },
    altered() { return all.filter((n) => String(n.className).split(" ").includes("option-altered")).map((n) => n.id); },
    saveEnabled() { return el("save_button").className === "btn primary vertical-center"; },
  };
}
