// The trend sampler's cost per reply: the 372-KMX sampler page
// (gui/html/372-KMX/trend-sampler.html) in Debian's chromium, headless,
// taking the replies of the Trends page's refresh (the pages its series
// read, with the simulator's registers from the page tests' fixture) into a
// module's store and decoding them into samples, as the program feeds it.
//   node bench/bench_trend_sampler.mjs [--replies N]
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { launchBrowser } from "../tests/gui/html/browser/trendsrig.mjs";

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const at = process.argv.indexOf("--replies");
const replies = at > 0 ? Number(process.argv[at + 1]) : 20000;

const browser = await launchBrowser();
try {
    const page = await browser.newPage();
    page.on("pageerror", () => {}); // no channel outside the program: the page's start fails, its functions stay
    await page.goto("file://" + path.join(top, "gui/html/372-KMX/trend-sampler.html"));
    const fixture = fs.readFileSync(path.join(top, "tests/gui/html/fixtures/modsim-stores.json"), "utf8");
    const runs = [];
    for (let run = 0; run < 5; run++) {
        runs.push(await page.evaluate((fixtureText, n, run) => {
            samplerSeriesList();
            const registers = JSON.parse(fixtureText).stores["372-KMX"];
            const pages = [];
            trendSeries("372-KMX").forEach((s) => s.pages.forEach((p) => { if (pages.indexOf(p) < 0) pages.push(p); }));
            const texts = pages.map((p) => "372-KMX\r\nv " + p.toString(16).toUpperCase().padStart(2, "0") + " 00 0100\r\n" +
                (registers[p] || new Array(256).fill("00")).map((t) => (t || "00") + " ").join(""));
            const module = 100 + run;
            samplerFeed(texts.map((text, i) => [module, 1000 + i, text]));
            const batch = [];
            for (let i = 0; i < n; i++) batch.push([module, 5000 + i * 70, texts[i % texts.length]]);
            const t0 = performance.now();
            const out = samplerFeed(batch);
            const ms = performance.now() - t0;
            let values = 0;
            out.forEach((s) => { values += s[2].length / 2; });
            return { usPerReply: (ms * 1000) / n, valuesPerSample: values / out.length };
        }, fixture, replies, run));
    }
    const sorted = runs.map((r) => r.usPerReply).sort((a, b) => a - b);
    console.log("trend sampler: " + sorted[2].toFixed(1) + " us a reply (median of 5 runs of " + replies + " replies; " +
        runs[0].valuesPerSample.toFixed(1) + " values a sample; target < 200 us)");
} finally {
    await browser.close();
}
