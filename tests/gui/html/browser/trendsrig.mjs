// The Trends page in Debian's chromium (headless, through puppeteer-core
// from tests/e2e/node_modules) without the program: gui/html is served
// over HTTP as the program's resources lay it out (qrc:/html/...), and a
// stand-in bridge with a synthetic history is put on the page before its
// scripts run. The page takes it because its own bridge is the placeholder.
import { createRequire } from "node:module";
import { createReadStream, existsSync, readFileSync, statSync } from "node:fs";
import { fileURLToPath } from "node:url";
import http from "node:http";
import path from "node:path";
import vm from "node:vm";

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.resolve(here, "../../../..");
const require = createRequire(path.join(top, "tests/e2e/package.json"));

export const buildDir = process.env.VAREN_BUILD_DIR || path.join(top, "build");
export const artifactDir = process.env.VAREN_E2E_ARTIFACTS || path.join(buildDir, "e2e-artifacts");
const uplotDir = process.env.VAREN_UPLOT_DIR || path.join(top, "gui/vendor/node_modules/uplot/dist");
const fontsDir = process.env.VAREN_FONT_AWESOME_DIR || "/usr/share/fonts-font-awesome";

// URL path under /html/ → file, as gui/CMakeLists.txt lists the resources.
function resourceFile(rel) {
  const generated = path.join(buildDir, "gui/generated");
  const special = {
    "scripts/qwebchannel.js": path.join(generated, "qwebchannel.js"),
    "font-awesome.css": path.join(generated, "font-awesome.css"),
    "scripts/uPlot.iife.min.js": path.join(uplotDir, "uPlot.iife.min.js"),
    "css/uPlot.min.css": path.join(uplotDir, "uPlot.min.css"),
  };
  if (special[rel]) return special[rel];
  if (rel.startsWith("fonts/")) return path.join(fontsDir, rel);
  return path.join(top, "gui/html", rel);
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".woff": "font/woff",
  ".ttf": "font/ttf", ".svg": "image/svg+xml", ".png": "image/png" };

export function startServer() {
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/^\/html\//, "");
    const file = resourceFile(rel);
    if (rel.includes("..") || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "content-type": TYPES[path.extname(file)] || "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({
    server, base: `http://127.0.0.1:${server.address().port}/html/`, close: () => new Promise((r) => server.close(r)),
  })));
}

export async function launchBrowser() {
  let puppeteer;
  try {
    puppeteer = require("puppeteer-core");
  } catch (e) {
    throw new Error("puppeteer-core is missing: run npm ci --prefix tests/e2e (scripts/test.sh does)");
  }
  const executablePath = process.env.CHROMIUM || "/usr/bin/chromium";
  if (!existsSync(executablePath)) throw new Error(executablePath + " is missing: apt-get install chromium (scripts/install-deps.sh)");
  return puppeteer.launch({
    executablePath, headless: true,
    args: ["--no-sandbox", "--hide-scrollbars", "--font-render-hinting=none", "--disable-dev-shm-usage"],
  });
}

// Runs in the page before its scripts: the stand-in bridge. `spec`: { series:
// [{ id, label, unit }], tracks: [[series indices]], hours, periodMs, end }.
// Every track has a sample each periodMs, the tracks a quarter period apart.
// window.fakeTrends.advance(ms) adds what the next ms bring; calls records
// every slot call.
export function installFakeBridge(spec) {
  const series = spec.series;
  const tracks = spec.tracks.map((s, k) => ({ s, t: [], v: s.map(() => []), offset: (k * spec.periodMs) / 4 }));
  const valueOf = (index, t) => {
    const unit = series[index].unit;
    const x = t / 60000 + index * 7.3;
    if (unit === "state") return Math.sin(x / 37) > -0.9 ? 1 : 0;
    if (/_(high|low)_(alarm|warning)$/.test(series[index].id)) {
      const base = (index % 5) * 3;
      return /_high_/.test(series[index].id) ? base + 4 : base - 4;
    }
    if (unit === "/s") return Math.max(0, Math.round(Math.sin(x) * 3));
    return (index % 5) * 3 + Math.sin(x / 5) * 1.5 + Math.sin(x * 3.1) * 0.2;
  };
  let end = spec.end - spec.hours * 3600000;
  const advance = (ms) => {
    const until = end + ms;
    for (const track of tracks) {
      let t = track.t.length ? track.t[track.t.length - 1] + spec.periodMs : end - ((end - track.offset) % spec.periodMs) + spec.periodMs;
      for (; t <= until; t += spec.periodMs) {
        track.t.push(t);
        track.s.forEach((index, k) => track.v[k].push(valueOf(index, t)));
      }
    }
    end = until;
  };
  advance(spec.hours * 3600000);
  const calls = [];
  const lowerBound = (ts, since) => {
    let lo = 0, hi = ts.length;
    while (lo < hi) { const mid = (lo + hi) >> 1; if (ts[mid] <= since) lo = mid + 1; else hi = mid; }
    return lo;
  };
  const historyText = (since) => {
    const out = tracks.map((track) => {
      const i = lowerBound(track.t, since);
      return { s: track.s, t: track.t.slice(i), v: track.v.map((col) => col.slice(i)) };
    }).filter((track) => track.t.length);
    const all = tracks.filter((track) => track.t.length);
    return JSON.stringify({
      series, tracks: out,
      first: Math.min(...all.map((track) => track.t[0])), last: Math.max(...all.map((track) => track.t[track.t.length - 1])),
    });
  };
  const signal = () => { const fns = []; return { connect: (fn) => fns.push(fn), disconnect() {}, emit: (...a) => fns.forEach((fn) => fn(...a)) }; };
  window.fakeTrends = { calls, advance, historyText, autoAdvance: false };
  window.trendsStandInBridge = {
    trend_history(mode, since, cb) {
      calls.push(["trend_history", mode, since]);
      if (window.fakeTrends.autoAdvance) advance(1000);
      const text = historyText(since);
      setTimeout(() => cb(text), 0);
    },
    trend_open_log() { calls.push(["trend_open_log"]); },
    trend_export_csv(mode, from, to, ids, cb) { calls.push(["trend_export_csv", mode, from, to, ids]); setTimeout(() => cb(""), 0); },
    trend_follow_log(on) { calls.push(["trend_follow_log", on]); },
    trend_log_progress: signal(),
    trend_log_loaded: signal(),
    qdebug() {},
  };
}

// The series of a family as trends.js lists them (the decoders loaded as the
// program loads them, without a document).
export function familySeries(family) {
  const g = {};
  g.window = g;
  const context = vm.createContext(g);
  const html = path.join(top, "gui/html");
  vm.runInContext(readFileSync(path.join(html, "scripts/trends.js"), "utf8"), context);
  for (const s of g.trendScripts(family)) vm.runInContext(readFileSync(path.join(html, s), "utf8"), context, { filename: s });
  return JSON.parse(JSON.stringify(g.trendSeries(family)));
}

// A history like the 372-KMX's: `count` series of the family's list (values,
// rates and bands, and `limits` limits of them), in tracks of ten.
export function historySpec(seriesList, { count = 40, limits = 8, hours = 24, periodMs = 1000, end = Date.UTC(2026, 11, 18, 12, 0, 0) } = {}) {
  const main = seriesList.filter((s) => s.kind !== "limit").slice(0, count - limits);
  const theirLimits = seriesList.filter((s) => s.kind === "limit" && main.some((m) => m.id === s.of)).slice(0, limits);
  const chosen = main.concat(theirLimits).map(({ id, label, unit }) => ({ id, label, unit }));
  const tracks = [];
  for (let i = 0; i < chosen.length; i += 10) tracks.push(chosen.slice(i, i + 10).map((_, k) => i + k));
  return { series: chosen, tracks, hours, periodMs, end };
}
