// The Trends page in the real program against a simulator whose values move
// (tools/modsim/profiles/trends-demo.json, its clock 3600 times as fast: the
// near inbound power falls 0.5 dB a second, a link loss counter climbs 180 a
// second): the live series move; a continuous log recorded meanwhile opens in
// the log viewer with the same ramp, exports as CSV, and a damaged copy of it
// opens with its damaged lines counted. Screenshots at 1024 x 768.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { PROFILES, chooseKmxAndPort, currentFrame, desktopOpened, lampClass, screenshot, startSystem, waitFor, waitForPage } from "./harness.mjs";

const TRENDS = "qrc:/html/372-KMX/trends.html";
const HEADER = "/372-KMX/header.html";
const TIME_SCALE = 3600;

// The history the page gets, as {series id: [[time, value], ..]}.
async function history(page, mode) {
    const text = await page.evaluate((m) => new Promise((resolve) => window.qtobj.trend_history(m, 0, resolve)), mode);
    const doc = JSON.parse(text);
    const out = {};
    for (const track of doc.tracks) {
        track.s.forEach((index, k) => {
            const id = doc.series[index].id;
            out[id] = (out[id] || []).concat(track.t.map((t, i) => [t, track.v[k][i]]));
        });
    }
    for (const id of Object.keys(out)) out[id].sort((a, b) => a[0] - b[0]);
    return { series: doc.series, values: out };
}

// The fall of a series in dB per hour of the simulator's clock, fitted by
// least squares over its samples with a value.
function slopePerSimHour(points) {
    const p = points.filter(([, v]) => v !== null);
    const n = p.length;
    const mt = p.reduce((s, [t]) => s + t, 0) / n, mv = p.reduce((s, [, v]) => s + v, 0) / n;
    const num = p.reduce((s, [t, v]) => s + (t - mt) * (v - mv), 0);
    const den = p.reduce((s, [t]) => s + (t - mt) ** 2, 0);
    return (num / den) * 3600e3 / TIME_SCALE;
}

describe("Trends page", { timeout: 240000 }, () => {
    let system, page, scratch, answers;
    const log = () => path.join(scratch, "ramp.log");

    before(async () => {
        scratch = fs.mkdtempSync(path.join(fs.realpathSync("/tmp"), "varen-trends-"));
        answers = path.join(scratch, "file-answers.txt");
        fs.writeFileSync(answers, "");
        system = await startSystem({
            name: "trends",
            simArgs: ["--profile", path.join(PROFILES, "trends-demo.json"), "--time-scale", String(TIME_SCALE)],
            env: { VAREN_TEST_FILE_ANSWERS: answers },
            args: ["-geometry", "1024x768+0+0"],
        });
        page = system.page;
        const header = await chooseKmxAndPort(page);
        await waitFor(async () => (await lampClass(header, "module-border")) === "status good", "the module lamp to turn good", 30000);
    });

    after(async () => {
        if (system) await system.stop();
        if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
    });

    it("shows the live series moving while the simulator's values ramp", async () => {
        fs.appendFileSync(answers, log() + "\n");
        const header = await currentFrame(page, HEADER);
        // Record reloads the page once the header record is written: the
        // header to click next is the reloaded page's.
        await Promise.all([page.waitForNavigation({ timeout: 30000 }), header.click("#record-link")]);
        await waitFor(() => fs.existsSync(log()) && fs.statSync(log()).size > 0, "the log's header record", 30000);
        await (await currentFrame(page, HEADER)).click("#nav-trends");
        await waitForPage(page, TRENDS);
        // Samples keep coming while the Trends page is shown (it refreshes the module itself).
        const rx = await waitFor(async () => {
            const values = (await history(page, "live")).values.near_rx_power || [];
            return values.filter(([, v]) => v !== null).length >= 8 ? values : null;
        }, "eight samples of the near inbound power", 60000, 500);
        const slope = slopePerSimHour(rx);
        assert.ok(slope < -0.35 && slope > -0.65, "near Rx power falls 0.5 dB an hour of the simulator (fitted " + slope + ")");
        await waitFor(() => page.$$eval(".trend-chart", (charts) => charts.length >= 4), "the charts", 60000);
        const groups = await page.$$eval(".trend-chart", (charts) => charts.map((c) => c.getAttribute("data-group")));
        for (const unit of ["dBm", "\u00b0C", "V", "/s"]) assert.ok(groups.includes(unit), "a chart of " + unit + " in " + groups);
        const links = (await history(page, "live")).values.near_link_losses.filter(([, v]) => v !== null);
        const rate = links[links.length - 1][1];
        // 0.05 a second of the simulator's clock.
        assert.ok(Math.abs(rate / (0.05 * TIME_SCALE) - 1) < 0.25, "link losses at 0.05 a simulated second (" + rate + " a second)");
        await screenshot(page, "trends-live-1024x768");
    });

    it("opens the recorded log with the same ramp and exports it as CSV", async () => {
        await (await currentFrame(page, HEADER)).click("#record-link"); // stop
        await waitFor(async () => (await (await currentFrame(page, HEADER)).$eval("#record-text", (e) => e.textContent.trim())) === "Record",
            "the recording to stop", 60000);
        // Stopping shows the log's folder: handed to the desktop (the harness's
        // stand-in, which starts no browser beside the program).
        await waitFor(() => desktopOpened(system).includes("file://" + scratch), () => "the log's folder handed to the desktop (" +
            JSON.stringify(desktopOpened(system)) + ")", 60000);
        await waitForPage(page, TRENDS);
        fs.appendFileSync(answers, log() + "\n");
        await waitFor(() => page.$("#open_log"), "the Open Log button", 60000);
        await page.click("#open_log");
        await waitFor(() => page.$eval("#trend_mode", (e) => e.textContent.trim() === "LOG"), "the page in log mode", 60000);
        const logged = await history(page, "log");
        const rx = logged.values.near_rx_power.filter(([, v]) => v !== null);
        assert.ok(rx.length >= 5, "the log's receive power samples (" + rx.length + ")");
        const slope = slopePerSimHour(rx);
        assert.ok(slope < -0.35 && slope > -0.65, "the log shows the same fall (fitted " + slope + ")");
        // The live history and the log agree at a common time, to the decoder's resolution.
        const live = (await history(page, "live")).values.near_rx_power;
        const common = rx.find(([t]) => live.some(([lt]) => Math.abs(lt - t) < 200));
        assert.ok(common, "a log sample close to a live one");
        await waitFor(() => page.$$eval(".trend-chart", (charts) => charts.length >= 4), "the log's charts", 60000);
        await screenshot(page, "trends-log-1024x768");

        const csv = path.join(scratch, "ramp.csv");
        fs.appendFileSync(answers, csv + "\n");
        await page.click("#export_csv");
        const text = await waitFor(() => { try { return fs.readFileSync(csv, "utf8"); } catch { return null; } }, "the CSV file", 60000);
        const rows = text.trim().split(/\r?\n/);
        const head = rows[0].split(",");
        assert.equal(head[0], "time");
        assert.ok(head.includes("Near Rx power (dBm)"), rows[0].slice(0, 200));
        assert.match(rows[1], /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,/);
        const times = new Set();
        for (const points of Object.values(logged.values)) for (const [t] of points) times.add(t);
        assert.equal(rows.length - 1, times.size, "one row a sample time");
    });

    it("opens a damaged log, counting the damaged lines", async () => {
        const damaged = path.join(scratch, "damaged.log");
        const lines = fs.readFileSync(log(), "utf8").split("\r\n");
        lines.splice(2, 0, "not a record");
        lines.splice(4, 0, lines[3].slice(0, 100));
        fs.writeFileSync(damaged, lines.join("\r\n"));
        fs.appendFileSync(answers, damaged + "\n");
        await page.click("#open_log");
        await waitFor(() => page.$eval("#trend_message", (e) => e.textContent.includes("2 damaged lines skipped")),
            async () => "the note of two damaged lines (shows \"" + await page.$eval("#trend_message", (e) => e.textContent) + "\")", 60000);
        assert.ok((await history(page, "log")).values.near_rx_power.length >= 5);
    });
});
