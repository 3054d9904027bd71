// The Trends page in a real browser (Debian's chromium, headless) with a
// stand-in bridge holding two hours of 40 series: charts per unit, the
// legend's toggle kept per family, the range buttons, live appending, a
// loaded log, the export, and the page without the program. Screenshots at
// 1024 x 768 and 1600 x 900 go to e2e-artifacts/.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { artifactDir, familySeries, historySpec, installFakeBridge, launchBrowser, startServer } from "./trendsrig.mjs";

const SPEC = historySpec(familySeries("372-KMX"), { hours: 2 });
const HOUR = 3600000;

async function waitFor(page, fn, arg, what) {
  try {
    await page.waitForFunction(fn, { timeout: 10000 }, arg);
  } catch (e) {
    throw new Error("timed out waiting for " + what);
  }
}

// Texts wider than their box, and a page that scrolls sideways.
function overflowing() {
  const found = [];
  for (const element of document.body.querySelectorAll("*")) {
    if (!(element instanceof HTMLElement) || element.getClientRects().length === 0) continue;
    const style = getComputedStyle(element);
    if (style.display === "inline" || style.visibility !== "visible" || style.overflowX === "auto" || !element.textContent.trim()) continue;
    if (element.classList.contains("name")) continue; // legend names end in an ellipsis by design
    if (element.scrollWidth > element.clientWidth + 1) found.push(element.id || element.className || element.tagName);
  }
  if (document.documentElement.scrollWidth > document.documentElement.clientWidth) found.push("(page)");
  return found;
}

describe("Trends page", () => {
  let server, browser, page;
  const errors = [];

  before(async () => {
    mkdirSync(artifactDir, { recursive: true });
    server = await startServer();
    browser = await launchBrowser();
    page = await browser.newPage();
    page.on("pageerror", (e) => errors.push(e.message));
    await page.setViewport({ width: 1024, height: 768 });
    await page.evaluateOnNewDocument(installFakeBridge, SPEC);
    await page.goto(server.base + "372-KMX/trends.html");
    await waitFor(page, () => document.querySelectorAll(".trend-chart canvas").length > 0, null, "the charts");
  });

  after(async () => {
    if (browser) await browser.close();
    if (server) await server.close();
  });

  it("draws one chart per unit with a legend of its series, fits 1024 x 768 and 1600 x 900", async () => {
    const groups = [...new Set(SPEC.series.map((s) => (s.unit === "/s" ? "/s" : s.unit)))];
    const charts = await page.$$eval(".trend-chart", (cards) => cards.map((c) => ({
      group: c.getAttribute("data-group"), legend: c.querySelectorAll(".trend-legend-item").length,
      canvas: c.querySelector("canvas") ? c.querySelector("canvas").width : 0,
    })));
    assert.deepEqual(charts.map((c) => c.group).sort(), groups.sort());
    const main = SPEC.series.filter((s) => !/_(high|low)_(alarm|warning)$/.test(s.id));
    assert.equal(charts.reduce((n, c) => n + c.legend, 0), main.length);
    assert.ok(charts.every((c) => c.canvas > 300), "canvas widths " + charts.map((c) => c.canvas));
    // The limits are dashed on their series' chart.
    const dashed = await page.evaluate(() => trends.groups.flatMap((g) => g.chart.series.slice(1).filter((s) => s.dash).map(() => g.name)));
    assert.equal(dashed.length, SPEC.series.length - main.length);
    assert.equal(await page.$eval("#trend_empty", (e) => e.classList.contains("hidden")), true);
    for (const [width, height] of [[1024, 768], [1600, 900]]) {
      await page.setViewport({ width, height });
      await waitFor(page, (w) => Math.abs(trends.groups[0].chart.width - (document.getElementById("trend_charts").clientWidth - 272)) < 2, width, "resize");
      assert.deepEqual(await page.evaluate(overflowing), [], `overflow at ${width}`);
      await page.screenshot({ path: path.join(artifactDir, `trends-page-${width}x${height}.png`) });
    }
    await page.setViewport({ width: 1024, height: 768 });
  });

  it("range buttons show the last 5 min, 1 h, 24 h or all of the history", async () => {
    const span = () => page.evaluate(() => {
      const x = trends.groups[0].chart.scales.x;
      return [x.min, x.max, trends.last, trends.first];
    });
    for (const [button, want] of [["5m", 5 * 60000], ["1h", HOUR], ["24h", 2 * HOUR], ["all", 2 * HOUR]]) {
      await page.click("#range_" + button);
      const [min, max, last, first] = await span();
      assert.equal(max, last, button);
      assert.ok(Math.abs(max - min - Math.min(want, last - first)) < 1000, `${button}: ${max - min}`);
      assert.equal(await page.$eval("#range_" + button, (b) => b.classList.contains("active")), true);
    }
    // Every chart shows the same time.
    const xs = await page.evaluate(() => trends.groups.map((g) => g.chart.scales.x.min));
    assert.equal(new Set(xs).size, 1);
  });

  it("a drag zooms every chart, the wheel and Shift+drag pan, a double-click shows all", async () => {
    await page.click("#range_all");
    const box = await (await page.$(".trend-chart .u-over")).boundingBox();
    const xs = () => page.evaluate(() => trends.groups.map((g) => [g.chart.scales.x.min, g.chart.scales.x.max]));
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width * 0.25, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.5, y, { steps: 5 });
    await page.mouse.up();
    const zoomed = await xs();
    assert.equal(new Set(zoomed.map((x) => x.join())).size, 1, "one span for all charts");
    const [min, max] = zoomed[0];
    assert.ok(Math.abs(max - min - SPEC.hours * HOUR / 4) < 0.05 * SPEC.hours * HOUR, String(max - min));
    assert.equal(await page.$$eval(".trend-range.active", (b) => b.length), 0, "range custom");
    await page.mouse.move(box.x + box.width / 2, y);
    await page.mouse.wheel({ deltaY: -100 });
    const [wheelMin] = (await xs())[0];
    assert.ok(Math.abs(wheelMin - (min - (max - min) * 0.1)) < 1, "wheel pans back a tenth");
    await page.keyboard.down("Shift");
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 - box.width / 10, y, { steps: 3 });
    await page.mouse.up();
    await page.keyboard.up("Shift");
    const [panMin, panMax] = (await xs())[0];
    assert.ok(Math.abs(panMax - panMin - (max - min)) < 1 && panMin > wheelMin, "Shift+drag pans forward");
    await page.mouse.click(box.x + box.width / 2, y, { clickCount: 2 });
    assert.equal(await page.$eval("#range_all", (b) => b.classList.contains("active")), true);
  });

  it("a long view draws each bucket's least and greatest sample, read through the blocks as sample by sample", async () => {
    const same = await page.evaluate(() => {
      const view = { min: trends.first + 1234, max: trends.last - 987 };
      const tables = (block) => {
        TRENDS_BLOCK = block;
        trends.trackKeys.forEach((key) => { delete trends.tracks[key].blocks; });
        return trends.groups.map((g) => trendsViewTable(g, view.min, view.max, 300));
      };
      const blocked = tables(8), plain = tables(1e9);
      TRENDS_BLOCK = 8;
      trends.trackKeys.forEach((key) => { delete trends.tracks[key].blocks; });
      const text = (t) => JSON.stringify(t, (k, v) => (v === undefined ? "none" : v));
      return { equal: text(blocked) === text(plain), points: blocked[0][0].length, defined: blocked[0][1].filter((v) => v != null).length };
    });
    assert.ok(same.equal, "blocks and samples differ");
    assert.ok(same.points === 602 && same.defined > 500, JSON.stringify(same));
  });

  it("a series in two tracks (a log's header record, a loss read with either board) draws the samples of both", async () => {
    const drawn = await page.evaluate(() => {
      const saved = { range: trends.range };
      const t0 = Date.UTC(2026, 0, 5, 8);
      const series = [{ id: "near_rx_power", label: "Near Rx power", unit: "dBm" }, { id: "far_rx_power", label: "Far Rx power", unit: "dBm" }];
      // Series 0 every second in a track of its own, and at half seconds with
      // series 1 (without a value but once): no bucket loses the first track's value.
      const a = { s: [0], t: [], v: [[]] }, b = { s: [0, 1], t: [], v: [[], []] };
      for (let i = 0; i < 600; i++) {
        a.t.push(t0 + i * 1000); a.v[0].push(-10);
        if (i === 599) break;
        b.t.push(t0 + i * 1000 + 500); b.v[0].push(i === 300 ? -30 : null); b.v[1].push(-5);
      }
      trendsTakeHistory(JSON.stringify({ series, tracks: [a, b], first: t0, last: t0 + 599000 }), true);
      const group = trends.groups.find((g) => g.members.indexOf(0) >= 0);
      const at = group.members.indexOf(0) + 1;
      const raw = trendsViewTable(group, t0, t0 + 599000, 1e6)[at];
      const buckets = trendsViewTable(group, t0, t0 + 599000, 50)[at];
      const out = { raw: raw.filter((v) => v !== undefined && v !== null).length, least: Math.min(...buckets.filter((v) => typeof v === "number")),
        gaps: buckets.filter((v) => v === null).length };
      trends.range = saved.range;
      return out;
    });
    // The page's own history again for the cases after this one.
    await page.reload();
    await waitFor(page, () => document.querySelectorAll(".trend-chart canvas").length > 0, null, "the charts after reload");
    assert.deepEqual(drawn, { raw: 601, least: -30, gaps: 0 });
  });

  it("a legend click hides the series and its limits; the choice stays for the family", async () => {
    const id = SPEC.series[0].id;
    const shown = () => page.evaluate((id) => {
      const out = {};
      trends.groups.forEach((g) => g.members.forEach((m, at) => {
        const s = trends.series[m];
        if (s.id === id || s.of === id) out[s.id] = g.chart.series[at + 1].show;
      }));
      return out;
    }, id);
    const before = await shown();
    assert.ok(Object.keys(before).length > 1 && Object.values(before).every(Boolean), JSON.stringify(before));
    await page.click(`.trend-legend-item[data-series="${id}"]`);
    assert.ok(Object.values(await shown()).every((v) => v === false));
    await page.reload();
    await waitFor(page, () => document.querySelectorAll(".trend-chart canvas").length > 0, null, "the charts after reload");
    assert.ok(Object.values(await shown()).every((v) => v === false), "hidden after reload");
    assert.equal(await page.$eval(`.trend-legend-item[data-series="${id}"]`, (b) => b.classList.contains("off")), true);
    await page.click(`.trend-legend-item[data-series="${id}"]`);
    assert.ok(Object.values(await shown()).every(Boolean));
  });

  it("live, it asks for what came after its last time and appends it", async () => {
    const last = await page.evaluate(() => trends.last);
    await page.evaluate(() => window.fakeTrends.advance(3000));
    await waitFor(page, (t) => trends.last > t, last, "new samples");
    const got = await page.evaluate(() => ({
      last: trends.last, calls: window.fakeTrends.calls.filter((c) => c[0] === "trend_history").slice(-3),
      lengths: trends.groups.map((g) => g.chart.data[0].length), tables: trends.groups.map((g) => g.table[0].length),
    }));
    assert.ok(got.calls.some((c) => c[1] === "live" && c[2] === last), JSON.stringify(got.calls));
    assert.deepEqual(got.lengths, got.tables);
    assert.equal(got.last, last + 3000);
  });

  it("exports the shown series of the shown span", async () => {
    await page.click("#range_1h");
    await page.click("#export_csv");
    const call = await page.evaluate(() => window.fakeTrends.calls.filter((c) => c[0] === "trend_export_csv").pop());
    const [, mode, from, to, ids] = call;
    assert.equal(mode, "live");
    assert.ok(Math.abs(to - from - HOUR) < 2000, String(to - from));
    assert.deepEqual(JSON.parse(ids), SPEC.series.map((s) => s.id));
  });

  it("a loaded log: its notes, log mode with Follow, the history from the start", async () => {
    await page.click("#open_log");
    await page.evaluate(() => {
      window.trendsStandInBridge.trend_log_progress.emit(400);
    });
    assert.equal(await page.$eval("#trend_progress", (p) => !p.classList.contains("hidden") && p.value === 400), true);
    await page.evaluate(() => window.trendsStandInBridge.trend_log_loaded.emit(JSON.stringify(
      { file: "/data/KMX-log-20261218.log", records: 7200, damaged: 3, first: 0, last: 0, error: "" })));
    await waitFor(page, () => window.fakeTrends.calls.some((c) => c[0] === "trend_history" && c[1] === "log" && c[2] === 0), null, "the log's history");
    const state = await page.evaluate(() => ({
      message: document.getElementById("trend_message").textContent, mode: document.getElementById("trend_mode").textContent,
      follow: !document.getElementById("follow_box").classList.contains("hidden"),
      progress: document.getElementById("trend_progress").classList.contains("hidden"),
      source: document.getElementById("trend_source").textContent,
    }));
    assert.equal(state.message, "3 damaged lines skipped");
    assert.equal(state.mode, "LOG");
    assert.ok(state.follow && state.progress && state.source.startsWith("KMX-log-20261218.log"), JSON.stringify(state));
    await page.click("#follow_log");
    assert.deepEqual(await page.evaluate(() => window.fakeTrends.calls.filter((c) => c[0] === "trend_follow_log").pop()), ["trend_follow_log", true]);
    await page.click("#go_live");
    assert.equal(await page.$eval("#trend_mode", (e) => e.textContent), "LIVE");
    assert.equal(await page.$eval("#follow_box", (e) => e.classList.contains("hidden")), true);
  });

  it("without the program it shows what the page is for, and no error", async () => {
    const bare = await browser.newPage();
    const bareErrors = [];
    bare.on("pageerror", (e) => bareErrors.push(e.message));
    await bare.goto(server.base + "372-WQN2/trends.html");
    await waitFor(bare, () => document.body.style.visibility === "visible", null, "the page");
    const state = await bare.evaluate(() => ({
      empty: document.getElementById("trend_empty").textContent, shown: !document.getElementById("trend_empty").classList.contains("hidden"),
      charts: document.querySelectorAll(".trend-chart").length, disabled: document.getElementById("export_csv").disabled,
    }));
    assert.ok(state.shown && /Open this page in the program/.test(state.empty), state.empty);
    assert.equal(state.charts, 0);
    assert.equal(state.disabled, true);
    assert.deepEqual(bareErrors, []);
    await bare.close();
    assert.deepEqual(errors, []);
  });
});
