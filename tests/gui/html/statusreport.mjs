// The status report (gui/html/scripts/status-report.js) under node, in the
// engine varen-cli gives it: a bare global object as `window` with the
// runtime of tools/varen-cli/pagescripts.cpp (its stand-in session storage,
// timers that never fire), the scripts that status-report.js names, and the
// register store filled either directly or by replies, in the order
// varen-cli sends its commands.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";
import vm from "node:vm";

const here = path.dirname(fileURLToPath(import.meta.url));
export const htmlDir = path.resolve(here, "../../../gui/html");
const sourceDir = path.resolve(here, "../../..");

// The runtime script of varen-cli's engine, taken from its source.
const RUNTIME = (() => {
  const text = readFileSync(path.join(sourceDir, "tools/varen-cli/pagescripts.cpp"), "utf8");
  const m = /R"JS\(([\s\S]*?)\)JS"/.exec(text);
  if (!m) throw new Error("no runtime script in pagescripts.cpp");
  return m[1];
})();

function load(context, script) {
  vm.runInContext(readFileSync(path.join(htmlDir, script), "utf8"), context, { filename: script });
}

// An engine with status-report.js and the common scripts, in varen-cli's
// order; `stages` of the family's scripts loaded too ("plan", "report").
export function reportEngine(family, stages = ["plan", "report"]) {
  const g = {};
  const context = vm.createContext(g);
  vm.runInContext(RUNTIME, context, { filename: "runtime" });
  load(context, "scripts/status-report.js");
  const engine = {
    g,
    loadFamily(f, which = stages) {
      for (const stage of which) for (const s of g.statusReportScripts(f, stage)) load(context, s);
    },
  };
  engine.loadFamily(null, ["common"]);
  g.i2c = g.createEmptyI2cStore();
  if (family) engine.loadFamily(family);
  return engine;
}

// The report of a register store given as { page: [256 register texts] }.
export function reportFromStore(family, pages, context = { port: "COM201", detected: false }, session = {}) {
  const { g } = reportEngine(family);
  for (const [p, regs] of Object.entries(pages)) g.i2c.local[0][Number(p)] = regs.slice();
  for (const [k, v] of Object.entries(session)) g.sessionStorage.setItem(k, v);
  return JSON.parse(JSON.stringify(g.statusReport(family, context)));
}

// What varen-cli does, with `answer(command)` as the line (the data line
// of the reply, "" for none, null for COMMAND FAILED): the probes, the
// plan, what follows from its first answers, the store, the report.
// Returns { report, commands, absence }.
export function reportFromLine(board, answer, context = {}) {
  const engine = reportEngine(null);
  const g = engine.g;
  const sent = [];
  const ask = (command) => {
    sent.push(command);
    return [command, answer(command)];
  };
  const replies = g.statusReportProbes().map(ask);
  const family = board ? g.statusReportFamilyOf(board) : g.statusReportDetect(replies);
  engine.loadFamily(family, ["plan"]);
  const plan = g.statusReportPlan(family, replies.map((r) => r[0]));
  engine.loadFamily(family, ["report"]);
  for (const r of replies) g.statusReportStore(family, r[0], r[1]);
  const answers = plan.commands.map(ask);
  answers.slice(0, plan.more_after).forEach((r) => g.statusReportStore(family, r[0], r[1]));
  const more = g.statusReportMore(family).map(ask);
  answers.slice(plan.more_after).concat(more).forEach((r) => g.statusReportStore(family, r[0], r[1]));
  const ctx = { port: context.port ?? null, detected: !board };
  const absence = g.statusReportAbsence(family, ctx);
  return {
    family, commands: sent, absence,
    report: absence === null ? JSON.parse(g.statusReportJson(g.statusReport(family, ctx))) : null,
    text: absence === null ? g.statusReportText(g.statusReport(family, ctx)) : null,
  };
}

// A line that answers from whole pages the simulator held: `pages` is
// { segment: { page: "XX XX ..." } } (segment "00" for the 372-KMX),
// `words` { z, i, t } (data lines, null for a command that fails).
export function tableLine(table) {
  let segment = "00";
  return (command) => {
    const select = /^u 77,([0-9A-F]{2})\.$/i.exec(command);
    if (select) {
      segment = select[1].toUpperCase();
      return "";
    }
    const read = /^v ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{4})$/i.exec(command);
    if (read) {
      const data = (table.pages[segment] || {})[read[1].toUpperCase()];
      if (!data) return "";
      const first = parseInt(read[2], 16), count = parseInt(read[3], 16);
      return data.trim().split(/\s+/).slice(first, first + count).map((b) => b + " ").join("");
    }
    const word = table.words[command];
    if (word === undefined) throw new Error("the table does not answer " + command);
    return word ?? "";
  };
}
