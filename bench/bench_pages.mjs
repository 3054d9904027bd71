// Benchmarks of the 372-KMX stack view in the real program and web engine,
// against the simulator paced at 115200 baud (scripts/bench.sh runs it). The
// program is its test variant, varen-diagnostics-test, which the end-to-end
// harness starts:
//
//  1. Reply handling in the page: with the stack view's store full, the
//     time of `datarecvd` (parse, store save, element specs) per reply,
//     replaying the reply texts the program has just handed to the page.
//     Median and 95th percentile.
//  2. Refresh efficiency: the line time of the replies of one refresh cycle
//     of the stack view (10 bits a byte at 115200 baud; the simulator paces
//     only what it sends, so the commands take no line time of their own)
//     divided by the cycle time measured in the page (1.0 is the limit of
//     the serial line). The figure that counts the commands too, which
//     overstates, is shown beside it.
//
//   node bench/bench_pages.mjs [--json FILE]
//
// Environment: VAREN_BUILD_DIR (default build/), BENCH_REPLAYS (default 2000),
// BENCH_CYCLES (default 5).

import fs from "node:fs";

import { chooseKmxAndPort, lampClass, startSystem, waitFor } from "../tests/e2e/harness.mjs";

const BAUD = 115200;
const BITS_PER_BYTE = 10;
const REPLAYS = Number(process.env.BENCH_REPLAYS || 2000);
const CYCLES = Number(process.env.BENCH_CYCLES || 5);
// What the simulator adds around the echoed command and the data line.
const RESULT_LINE = "COMMAND SUCCESSFUL\r\n".length;
const PROMPT = "\rModel372>".length;

function percentile(sorted, p) {
    const index = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
    return sorted[index];
}

// Records every reply text the program hands to the page, with its time.
async function startRecording(page) {
    await page.evaluate(() => {
        window.__benchReplies = [];
        window.qtobj.replyrecvd.connect((text) => window.__benchReplies.push({ t: performance.now(), text }));
    });
}

async function main() {
    const args = process.argv.slice(2);
    if (args.length && (args.length !== 2 || args[0] !== "--json")) throw new Error("usage: bench_pages.mjs [--json FILE]");
    const system = await startSystem({ name: "bench-pages" });
    try {
        const { page } = system;
        const header = await chooseKmxAndPort(page);
        await waitFor(async () => (await lampClass(header, "module-border")) === "status good", "the module to connect", 30000);
        await waitFor(() => page.$("#local_stack .grid-item.motherboard"), "the stack view's live data", 60000);

        // The refresh list the page asks for once loaded ("z" dropped).
        const list = await page.evaluate(() => buildRefreshText(getRefreshDataset()).split(",").filter(Boolean));
        await startRecording(page);
        const need = list.length * (CYCLES + 2);
        await waitFor(() => page.evaluate((n) => window.__benchReplies.length >= n, need),
            "replies of " + (CYCLES + 2) + " refresh cycles", 120000, 250);
        const replies = await page.evaluate(() => window.__benchReplies);

        // ---- refresh efficiency ----
        const commandOf = (text) => text.split("\n")[1] + "\n";
        const first = list[0].trim();
        const starts = replies.map((r, i) => ({ ...r, i })).filter((r) => commandOf(r.text).trim() === first);
        const span = starts.slice(1, 1 + CYCLES + 1); // skip the cycle under way when recording began
        const cycles = span.length - 1;
        if (cycles < 1) throw new Error("no complete refresh cycle recorded");
        const cycleMs = (span[span.length - 1].t - span[0].t) / cycles;
        let bytes = 0;
        let outBytes = 0;
        for (const r of replies.slice(span[0].i, span[1].i)) {
            const command = commandOf(r.text);
            const data = r.text.slice(r.text.indexOf("\n", r.text.indexOf("\n") + 1) + 1);
            const dataBytes = 3 * (data.match(/[0-9A-Fa-f]{2}/g) || []).length;
            outBytes += command.length;
            bytes += command.length /* out */ + command.length + RESULT_LINE + dataBytes + PROMPT /* back */;
        }
        const lineMs = (bytes * BITS_PER_BYTE * 1000) / BAUD;
        // The simulator paces only what it sends, so the commands' own line
        // time is not spent; the replies alone are the strict limit here.
        const replyLineMs = ((bytes - outBytes) * BITS_PER_BYTE * 1000) / BAUD;

        // ---- reply handling ----
        const oneCycle = replies.slice(span[0].i, span[1].i).map((r) => r.text);
        const times = await page.evaluate((texts, n) => {
            const out = [];
            for (let k = 0; k < n; k++) {
                const text = texts[k % texts.length];
                const t0 = performance.now();
                window.datarecvd(text);
                out.push(performance.now() - t0);
            }
            return out;
        }, oneCycle, REPLAYS);
        times.sort((a, b) => a - b);
        // Of that, the store save alone (the whole store into session storage).
        // (None when the page has no saveI2cStore to time on its own.)
        const saves = await page.evaluate((n) => {
            const out = [];
            if (typeof saveI2cStore !== "function") return out;
            for (let k = 0; k < n; k++) {
                const t0 = performance.now();
                saveI2cStore();
                out.push(performance.now() - t0);
            }
            return out;
        }, Math.min(REPLAYS, 500));
        saves.sort((a, b) => a - b);
        const storePages = await page.evaluate(() => window.i2c.local[0].filter(Boolean).length);

        console.log("Stack view refresh list: " + list.length + " commands (" + list.map((c) => c.trim()).join(", ") + ")");
        console.log("");
        console.log("Page reply handling (datarecvd: parse + store save + element specs), store " + storePages + " pages:");
        console.log("  replies        " + times.length);
        console.log("  median         " + percentile(times, 50).toFixed(3) + " ms");
        console.log("  95th pct       " + percentile(times, 95).toFixed(3) + " ms   (target < 0.5 ms)");
        console.log("  max            " + times[times.length - 1].toFixed(3) + " ms");
        if (saves.length) {
            console.log("  of which store save: median " + percentile(saves, 50).toFixed(3) + " ms, 95th pct " +
                percentile(saves, 95).toFixed(3) + " ms");
        }
        console.log("");
        console.log("Refresh efficiency at " + BAUD + " baud (paced simulator):");
        console.log("  reply bytes    " + (bytes - outBytes) + " a cycle (" + outBytes + " command bytes out beside them)");
        console.log("  line time      " + replyLineMs.toFixed(1) + " ms");
        console.log("  cycle time     " + cycleMs.toFixed(1) + " ms (mean of " + cycles + " cycles)");
        console.log("  efficiency     " + (replyLineMs / cycleMs).toFixed(3) + "   (paced reply bytes; target >= 0.98)");
        console.log("  with commands  " + (lineMs / cycleMs).toFixed(3) + "   (commands counted too: overstates, the simulator " +
            "does not pace what it receives)");
        if (args.length) {
            fs.writeFileSync(args[1], JSON.stringify({
                replyMedianMs: percentile(times, 50), replyP95Ms: percentile(times, 95), storeSaveP95Ms: saves.length ? percentile(saves, 95) : null,
                storePages, efficiency: replyLineMs / cycleMs, efficiencyWithCommands: lineMs / cycleMs,
            }, null, 1) + "\n");
        }
    } finally {
        await system.stop();
    }
}

main().catch((error) => {
    console.error("bench_pages: " + (error && error.stack ? error.stack : error));
    process.exit(1);
});
