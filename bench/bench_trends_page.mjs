// Benchmark of the Trends page: 24 hours of 40 series of the 372-KMX (32
// values, rates and states and 8 limits, in four tracks of ten, one sample a
// second each, the tracks a quarter second apart) in Debian's chromium,
// headless, the page given the history by a stand-in bridge
// (tests/gui/html/browser/trendsrig.mjs), at 1600 x 900. Measured in the page:
//
//  1. load: the history's JSON text taken and every chart built and drawn;
//  2. redraw, setScale: every chart shown at another span (each range
//     button from another view);
//  3. redraw, setData: every chart given its whole table again;
//  4. append: one second of live samples (one per track) taken and drawn,
//     the view following the last hour.
//
// Each as the script's time (the call and uPlot's drawing, which it runs in
// a microtask) and the time to the next animation frame after it (what the
// browser adds to put the canvases on the screen). Medians over the runs.
//
//   node bench/bench_trends_page.mjs [--runs N] [--hours H] [--json FILE]

import fs from "node:fs";

import { familySeries, historySpec, installFakeBridge, launchBrowser, startServer } from "../tests/gui/html/browser/trendsrig.mjs";

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
}

async function main() {
  const args = process.argv.slice(2);
  const option = (name, fallback) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : fallback;
  };
  const runs = Number(option("--runs", 9));
  const hours = Number(option("--hours", 24));
  const jsonFile = option("--json", null);
  const spec = historySpec(familySeries("372-KMX"), { count: 40, limits: 8, hours });

  const server = await startServer();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1600, height: 900 });
    await page.evaluateOnNewDocument(installFakeBridge, { ...spec, hours: 0.01 });
    await page.goto(server.base + "372-KMX/trends.html");
    await page.waitForFunction(() => document.querySelectorAll(".trend-chart canvas").length > 0, { timeout: 20000 });
    const figures = await page.evaluate(async (spec, runs) => {
      clearInterval(trends.timer);
      const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
      const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
      // [script: the call and uPlot's drawing (its commit runs in a microtask
      // queued before this function's await), to the frame: up to the next
      // animation frame after it]
      const time = async (fn) => {
        await nextFrame();
        const t0 = performance.now();
        fn();
        await Promise.resolve();
        const script = performance.now() - t0;
        await nextFrame();
        return [script, performance.now() - t0];
      };
      // The full history, made in the page as the stand-in bridge makes it.
      const fake = window.fakeTrends;
      fake.advance(spec.hours * 3600000);
      const text = fake.historyText(0);
      const points = JSON.parse(text).tracks.reduce((n, t) => n + t.t.length * t.s.length, 0);
      const out = { load: [], setScale: [], setData: [], append: [], points, jsonBytes: text.length };
      for (let i = 0; i < Math.min(runs, 3); i++) out.load.push(await time(() => trendsTakeHistory(text, true)));
      out.setScaleBy = {};
      for (const range of ["24h", "1h", "5m", "all"]) {
        out.setScaleBy[range] = [];
        for (let i = 0; i < runs; i++) {
          // From another view, so that every run draws anew.
          trendsChooseRange(range === "5m" ? "1h" : "5m");
          await nextFrame();
          const t = await time(() => trendsChooseRange(range));
          out.setScaleBy[range].push(t);
          out.setScale.push(t);
        }
      }
      for (let i = 0; i < runs; i++) out.setData.push(await time(() => trends.groups.forEach((g) => g.chart.setData(g.table))));
      trendsChooseRange("1h");
      await nextTask();
      for (let i = 0; i < runs * 3; i++) {
        const since = trends.last;
        fake.advance(1000);
        const chunk = fake.historyText(since);
        out.append.push(await time(() => trendsTakeHistory(chunk, false)));
      }
      out.groups = trends.groups.map((g) => g.name + " " + g.members.length + " series, " + g.table[0].length + " times");
      return out;
    }, spec, runs);
    const col = (values, i) => values.map((v) => v[i]);
    const row = (name, values) => `${name.padEnd(34)} script median ${median(col(values, 0)).toFixed(1).padStart(6)} ms (max ${Math.max(...col(values, 0)).toFixed(1).padStart(6)})` +
      `   to the next frame median ${median(col(values, 1)).toFixed(1).padStart(6)} ms`;
    console.log(`Trends page, ${spec.series.length} series x ${hours} h at 1 Hz: ${figures.points} values, JSON ${(figures.jsonBytes / 1e6).toFixed(1)} MB`);
    figures.groups.forEach((g) => console.log("  chart " + g));
    console.log(row("load (parse, join, build, draw)", figures.load));
    for (const [range, values] of Object.entries(figures.setScaleBy)) console.log(row(`redraw: setScale to ${range === "all" ? "All" : "Last " + range}`, values));
    console.log(row("redraw: setData (whole tables)", figures.setData));
    console.log(row("append 1 s of live samples", figures.append));
    if (jsonFile) {
      fs.writeFileSync(jsonFile, JSON.stringify({
        series: spec.series.length, hours, values: figures.points,
        load_ms: median(figures.load.map((v) => v[0])), set_scale_ms: median(figures.setScale.map((v) => v[0])),
        set_data_ms: median(figures.setData.map((v) => v[0])), append_ms: median(figures.append.map((v) => v[0])),
        set_scale_frame_ms: median(figures.setScale.map((v) => v[1])), append_frame_ms: median(figures.append.map((v) => v[1])),
        set_scale_24h_ms: median(figures.setScaleBy["24h"].map((v) => v[0])), set_scale_24h_frame_ms: median(figures.setScaleBy["24h"].map((v) => v[1])),
      }, null, 2) + "\n");
    }
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
