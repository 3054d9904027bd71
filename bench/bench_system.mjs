// System benchmark of the program (its test variant, varen-diagnostics-test,
// which the end-to-end harness starts) with the 372-KMX stack view against
// the simulator paced at 115200 baud. scripts/bench.sh runs it beside the
// pyserial loop (bench/pyserial_loop.py), which is measured the same way.
//
//  - CPU: utime + stime (/proc/<pid>/stat) of the program and every process
//    below it (the web engine's QtWebEngineProcess helpers), sampled every
//    second over BENCH_CPU_SECONDS (default 60), while the stack view
//    refreshes and again while a continuous log records (started from the
//    header's record link, the file chosen through VAREN_TEST_FILE_ANSWERS).
//    In per cent of one core. Xvfb is shown beside it, not counted.
//  - Refresh efficiency: what the simulator sends is only ever replies, and
//    it paces every byte of them; its write count (/proc/<pid>/io wchar) over
//    the same window, in line time (10 bits a byte), divided by the window's
//    time. 1.0 is the limit of the line. The worst 10 s window beside it.
//  - Turnaround: strace on the simulator for BENCH_TRACE_SECONDS (default
//    10): the time from its write that ends a reply's prompt to its read of
//    the next command. Median. The same trace gives the refresh cycle: the
//    commands the simulator reads, one period of them, which the pyserial
//    loop then runs. A trace too short to hold the cycle twice (the stack
//    view's is about 2 s long) is made again, twice as long, up to
//    MAX_TRACE_SECONDS, unless it saw no command at all.
//  - Start-up: the program is closed (its default project remembers the
//    module, its port and the stack view) and started again with the same
//    home; the time from its process start (/proc/<pid>/stat starttime) to
//    the stack view's first live value (the main board tile, which the page
//    shows once every page of its first read is in).
//
// With --soak SECONDS it does nothing else: the stack view refreshes for
// that long while the resident memory (VmRSS) of the program and its web
// engine processes is sampled every minute.
//
//   node bench/bench_system.mjs [--json FILE] [--soak SECONDS]
//
// Environment: VAREN_BUILD_DIR (default build/), BENCH_CPU_SECONDS,
// BENCH_TRACE_SECONDS.

import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { chooseKmxAndPort, currentFrame, lampClass, startSystem, waitFor } from "../tests/e2e/harness.mjs";
import { removeFolder, stopGroup } from "../tests/e2e/processgroup.mjs";

const BAUD = 115200;
const BITS_PER_BYTE = 10;
const PROMPT = "Model372>";
const HEADER = "/372-KMX/header.html";
const CPU_SECONDS = Number(process.env.BENCH_CPU_SECONDS || 60);
const TRACE_SECONDS = Number(process.env.BENCH_TRACE_SECONDS || 10);
const MAX_TRACE_SECONDS = 40;
const SETTLE_MS = 5000;
const CLK_TCK = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function parseArgs(argv) {
    const out = { json: null, soak: 0 };
    for (let i = 0; i < argv.length; i++) {
        if (argv[i] === "--json") out.json = argv[++i];
        else if (argv[i] === "--soak") out.soak = Number(argv[++i]);
        else throw new Error("unknown argument " + argv[i] + " (usage: bench_system.mjs [--json FILE] [--soak SECONDS])");
    }
    if (Number.isNaN(out.soak) || out.soak < 0) throw new Error("--soak takes a number of seconds");
    return out;
}

// ---- /proc ----------------------------------------------------------------

function readStat(pid) {
    let stat;
    try { stat = fs.readFileSync("/proc/" + pid + "/stat", "utf8"); } catch { return null; }
    const close = stat.lastIndexOf(")");
    const comm = stat.slice(stat.indexOf("(") + 1, close);
    const f = stat.slice(close + 2).split(" "); // f[0] is field 3 (state)
    return { pid, comm, ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]), start: Number(f[19]) };
}

function allStats() {
    const out = [];
    for (const entry of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) continue;
        const s = readStat(Number(entry));
        if (s) out.push(s);
    }
    return out;
}

// The processes below `root` (not root itself).
function descendants(root, stats = allStats()) {
    const children = new Map();
    for (const s of stats) {
        if (!children.has(s.ppid)) children.set(s.ppid, []);
        children.get(s.ppid).push(s);
    }
    const out = [];
    const queue = [root];
    while (queue.length) {
        for (const child of children.get(queue.shift()) || []) {
            out.push(child);
            queue.push(child.pid);
        }
    }
    return out;
}

// The program's own process below tests/xvfb.sh (not Xvfb, not the web engine's helpers).
function programPid(system) {
    const found = descendants(system.app.pid).find((s) => s.comm.startsWith("varen-"));
    return found ? found.pid : null;
}

// The program and its web engine processes; Xvfb apart.
function groups(system, progPid) {
    const stats = allStats();
    const program = stats.filter((s) => s.pid === progPid).concat(descendants(progPid, stats));
    const xvfb = descendants(system.app.pid, stats).filter((s) => s.comm === "Xvfb");
    return { program, xvfb };
}

function wchar(pid) {
    const io = fs.readFileSync("/proc/" + pid + "/io", "utf8");
    return Number(/^wchar:\s*(\d+)/m.exec(io)[1]);
}

// Resident memory of the processes: all of it (VmRSS), and the private part
// (RssAnon + RssShmem: heaps and the web engine's shared buffers). The
// private part is what a leak grows; VmRSS also counts mapped files, whose
// clean pages the kernel drops and reads again as other programs need
// memory, so it swings by hundreds of MiB on a busy machine.
function rssKiB(pids) {
    let total = 0, own = 0;
    for (const pid of pids) {
        try {
            const status = fs.readFileSync("/proc/" + pid + "/status", "utf8");
            const field = (name) => Number((new RegExp("^" + name + ":\\s*(\\d+) kB", "m").exec(status) || [0, 0])[1]);
            total += field("VmRSS");
            own += field("RssAnon") + field("RssShmem");
        } catch { /* gone */ }
    }
    return { total, own };
}

function uptimeSeconds() {
    return Number(fs.readFileSync("/proc/uptime", "utf8").split(" ")[0]);
}

// CPU of the program's process tree and Xvfb, and the simulator's paced
// bytes, sampled every second over `seconds`. A process that starts during
// the window counts from zero.
async function measureWindow(system, progPid, simPid, seconds) {
    const first = new Map();
    const last = new Map();
    let initial = true;
    const note = (list, tag) => {
        for (const s of list) {
            const key = tag + s.pid + ":" + s.start;
            if (!first.has(key)) first.set(key, initial ? s.ticks : 0);
            last.set(key, s.ticks);
        }
    };
    const samples = [];
    const t0 = process.hrtime.bigint();
    let g = groups(system, progPid);
    note(g.program, "p");
    note(g.xvfb, "x");
    samples.push({ t: 0, wchar: wchar(simPid) });
    initial = false;
    for (let k = 1; k <= seconds; k++) {
        await sleep(Number(BigInt(k) * 1000000000n - (process.hrtime.bigint() - t0)) / 1e6);
        g = groups(system, progPid);
        note(g.program, "p");
        note(g.xvfb, "x");
        samples.push({ t: Number(process.hrtime.bigint() - t0) / 1e9, wchar: wchar(simPid) });
    }
    const elapsed = samples[samples.length - 1].t;
    const ticks = (tag) => {
        let sum = 0;
        for (const [key, value] of last) if (key.startsWith(tag)) sum += value - first.get(key);
        return sum;
    };
    const efficiency = (a, b) => ((b.wchar - a.wchar) * BITS_PER_BYTE / BAUD) / (b.t - a.t);
    let worst = Infinity;
    for (let i = 0; i + 10 < samples.length; i++) worst = Math.min(worst, efficiency(samples[i], samples[i + 10]));
    return {
        seconds: elapsed,
        cpu: (100 * ticks("p")) / CLK_TCK / elapsed,
        xvfbCpu: (100 * ticks("x")) / CLK_TCK / elapsed,
        processes: g.program.length,
        efficiency: efficiency(samples[0], samples[samples.length - 1]),
        efficiencyWorst10s: Number.isFinite(worst) ? worst : null,
    };
}

// ---- strace on the simulator ----------------------------------------------

// Traces the simulator's reads and writes for `seconds`; gives the
// prompt-out -> next-command-in times (ms) and the commands it read.
async function traceSimulator(simPid, seconds, prompt = PROMPT) {
    const file = path.join(os.tmpdir(), "varen-bench-strace-" + process.pid + "-" + simPid + ".txt");
    const strace = spawn("strace", ["-f", "-ttt", "-s", "256", "-e", "trace=read,write", "-o", file, "-p", String(simPid)],
        { stdio: ["ignore", "ignore", "pipe"] });
    let err = "";
    strace.stderr.on("data", (chunk) => { err += chunk; });
    await sleep(seconds * 1000);
    const exited = once(strace, "exit");
    strace.kill("SIGINT");
    await exited;
    let text;
    try { text = fs.readFileSync(file, "utf8"); } catch { throw new Error("strace wrote nothing: " + err); }
    fs.rmSync(file, { force: true });
    return parseTrace(text, prompt);
}

const unescape = (s) => s.replace(/\\r/g, "\r").replace(/\\n/g, "\n").replace(/\\t/g, "\t").replace(/\\"/g, "\"")
    .replace(/\\x([0-9a-f]{2})/g, (_, h) => String.fromCharCode(parseInt(h, 16))).replace(/\\\\/g, "\\");

function parseTrace(text, prompt = PROMPT) {
    const line = /^\d+\s+(\d+\.\d+) (read|write)\((\d+), "((?:[^"\\]|\\.)*)"(?:\.\.\.)?, \d+\) = (\d+)/;
    const tails = new Map();
    const promptAt = new Map();
    const gaps = [];
    const commands = [];
    const written = []; // [time, bytes] of every write
    const partial = new Map();
    for (const row of text.split("\n")) {
        const m = line.exec(row);
        if (!m) continue;
        const t = Number(m[1]);
        const fd = m[3];
        const data = unescape(m[4]);
        const n = Number(m[5]);
        if (n === 0) continue;
        if (m[2] === "write") {
            written.push([t, n]);
            const tail = ((tails.get(fd) || "") + data).slice(-64);
            tails.set(fd, tail);
            if (tail.endsWith(prompt)) promptAt.set(fd, t);
        } else {
            if (promptAt.has(fd)) {
                gaps.push((t - promptAt.get(fd)) * 1000);
                promptAt.delete(fd);
            }
            const buffered = (partial.get(fd) || "") + data;
            const lines = buffered.split("\n");
            partial.set(fd, lines.pop());
            for (const l of lines) if (l.trim()) commands.push(l.replace(/\r$/, ""));
        }
    }
    return { gaps, commands, written };
}

// The shortest period of a command sequence seen at least twice over, or null.
function refreshCycle(commands) {
    for (let p = 1; p * 2 <= commands.length; p++) {
        let ok = true;
        for (let i = 0; i + p < commands.length && ok; i++) ok = commands[i] === commands[i + p];
        if (ok) return commands.slice(0, p);
    }
    return null;
}

function median(values) {
    if (!values.length) return null;
    const s = [...values].sort((a, b) => a - b);
    const mid = s.length >> 1;
    return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

// ---- the program ------------------------------------------------------------

async function liveStackView(system) {
    const { page } = system;
    const header = await chooseKmxAndPort(page);
    await waitFor(async () => (await lampClass(header, "module-border")) === "status good", "the module to connect", 30000);
    await waitFor(() => page.$("#local_stack .grid-item.motherboard"), "the stack view's live data", 60000);
}

async function recordingText(page) {
    const header = await currentFrame(page, HEADER);
    return header.$eval("#record-text", (e) => e.textContent.trim());
}

async function clickRecord(page, want) {
    const header = await currentFrame(page, HEADER);
    await header.click("#record-link");
    await waitFor(async () => (await recordingText(page).catch(() => null)) === want,
        "the record link to read \"" + want + "\"", 30000, 200);
}

// Closes the program as its user does, so that its default project is
// saved, and waits for the rest of its process group (the web engine
// helpers, which write into its home until they end).
async function closeProgram(system) {
    const exited = once(system.app, "exit");
    await system.page.evaluate(() => { window.qtobj.exit_application(); });
    let timer;
    await Promise.race([exited, new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error("the program did not close")), 30000);
    })]).finally(() => clearTimeout(timer));
    await stopGroup(system.app);
}

function copyHome(system, to) {
    for (const dir of ["home", "config", "data"]) fs.cpSync(system.dirs[dir], path.join(to, dir), { recursive: true });
}

async function measureProgram() {
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "varen-bench-system-"));
    const answers = path.join(scratch, "file-answers.txt");
    const logFile = path.join(scratch, "continuous.log");
    fs.writeFileSync(answers, logFile + "\n");
    const result = {};
    try {
        let system = await startSystem({ name: "bench-system", env: { VAREN_TEST_FILE_ANSWERS: answers } });
        try {
            await liveStackView(system);
            const progPid = await waitFor(() => programPid(system), "the program's process", 10000);
            await sleep(SETTLE_MS);

            const refresh = await measureWindow(system, progPid, system.sim.pid, CPU_SECONDS);
            Object.assign(result, {
                cpuRefresh: refresh.cpu, xvfbCpuRefresh: refresh.xvfbCpu, processes: refresh.processes,
                efficiency: refresh.efficiency, efficiencyWorst10s: refresh.efficiencyWorst10s,
            });
            console.log("Stack view refresh, " + refresh.seconds.toFixed(0) + " s:");
            console.log("  CPU            " + refresh.cpu.toFixed(1) + " % of one core (program and " +
                (refresh.processes - 1) + " web engine processes; Xvfb " + refresh.xvfbCpu.toFixed(1) + " % beside it)");
            console.log("  efficiency     " + refresh.efficiency.toFixed(3) + " (paced reply bytes; worst 10 s " +
                (refresh.efficiencyWorst10s ?? NaN).toFixed(3) + ")");

            let traced = TRACE_SECONDS;
            let trace = await traceSimulator(system.sim.pid, traced);
            let cycle = refreshCycle(trace.commands);
            // Again only while commands come: a line that went silent has no cycle to find.
            while (!cycle && trace.commands.length > 0 && traced < MAX_TRACE_SECONDS) {
                console.log("  (" + traced + " s of trace held no refresh cycle twice: tracing again, longer)");
                traced = Math.min(2 * traced, MAX_TRACE_SECONDS);
                trace = await traceSimulator(system.sim.pid, traced);
                cycle = refreshCycle(trace.commands);
            }
            result.turnaroundMs = median(trace.gaps);
            result.turnarounds = trace.gaps.length;
            result.refreshCommands = cycle;
            console.log("  turnaround     " + (result.turnaroundMs ?? NaN).toFixed(3) + " ms median prompt out -> next command in (" +
                trace.gaps.length + " replies in " + traced + " s under strace)");
            console.log("  refresh cycle  " + (cycle ? cycle.length + " commands: " + cycle.join(", ") : "not found in " +
                trace.commands.length + " commands"));

            await clickRecord(system.page, "Stop");
            await sleep(SETTLE_MS);
            const recording = await measureWindow(system, progPid, system.sim.pid, CPU_SECONDS);
            Object.assign(result, {
                cpuRecording: recording.cpu, xvfbCpuRecording: recording.xvfbCpu, efficiencyRecording: recording.efficiency,
            });
            const records = fs.existsSync(logFile) ? fs.readFileSync(logFile, "utf8").split("\n").filter(Boolean).length : 0;
            console.log("Continuous log recording, " + recording.seconds.toFixed(0) + " s (" + records + " records):");
            console.log("  CPU            " + recording.cpu.toFixed(1) + " % of one core (Xvfb " + recording.xvfbCpu.toFixed(1) + " %)");
            console.log("  efficiency     " + recording.efficiency.toFixed(3) + " (worst 10 s " +
                (recording.efficiencyWorst10s ?? NaN).toFixed(3) + ")");
            if (records < 2) throw new Error("the continuous log recorded nothing (" + logFile + ")");
            await clickRecord(system.page, "Record");

            await closeProgram(system);
            copyHome(system, scratch);
        } finally {
            await system.stop();
        }

        // Start-up with the project the program has just saved.
        const home = { HOME: path.join(scratch, "home"), XDG_CONFIG_HOME: path.join(scratch, "config"), XDG_DATA_HOME: path.join(scratch, "data") };
        system = await startSystem({ name: "bench-startup", env: home });
        try {
            const progPid = await waitFor(() => programPid(system), "the program's process", 10000, 20);
            const started = readStat(progPid).start / CLK_TCK;
            await waitFor(() => system.page.$("#local_stack .grid-item.motherboard"), "the stack view's first live value", 60000, 20);
            result.startupS = uptimeSeconds() - started;
            console.log("Start-up         " + result.startupS.toFixed(2) + " s from process start to the stack view's first live value");
        } finally {
            await system.stop();
        }
    } finally {
        removeFolder(scratch);
    }
    return result;
}

async function soak(seconds) {
    const system = await startSystem({ name: "bench-soak" });
    const result = { soakSeconds: seconds, rss: [] };
    try {
        await liveStackView(system);
        const progPid = await waitFor(() => programPid(system), "the program's process", 10000);
        const t0 = Date.now();
        const interval = 60;
        for (let k = 0; ; k++) {
            const wait = t0 + k * interval * 1000 - Date.now();
            if (wait > 0) await sleep(wait);
            const g = groups(system, progPid);
            const m = rssKiB(g.program.map((s) => s.pid));
            result.rss.push({ minute: (k * interval) / 60, kib: m.total, ownKib: m.own, processes: g.program.length });
            console.log("  " + String((k * interval) / 60).padStart(4) + " min  " + (m.own / 1024).toFixed(1) + " MiB private, " +
                (m.total / 1024).toFixed(1) + " MiB RSS (" + g.program.length + " processes)");
            if ((k + 1) * interval > seconds) break;
        }
        // The value ten minutes in; a soak shorter than 20 minutes takes its middle sample.
        const ref = seconds >= 1200 ? result.rss.find((s) => s.minute >= 10) : result.rss[Math.floor((result.rss.length - 1) / 2)];
        const end = result.rss[result.rss.length - 1];
        Object.assign(result, { rssRefMinute: ref.minute, rssRefMiB: ref.kib / 1024, rssEndMiB: end.kib / 1024,
            rssGrowthMiB: (end.kib - ref.kib) / 1024,
            ownRefMiB: ref.ownKib / 1024, ownEndMiB: end.ownKib / 1024, ownGrowthMiB: (end.ownKib - ref.ownKib) / 1024 });
        const signed = (x) => (x >= 0 ? "+" : "") + x.toFixed(1);
        console.log("private memory: " + result.ownRefMiB.toFixed(1) + " MiB at " + ref.minute + " min, " +
            result.ownEndMiB.toFixed(1) + " MiB at the end (" + end.minute + " min): " + signed(result.ownGrowthMiB) + " MiB");
        console.log("RSS: " + result.rssRefMiB.toFixed(1) + " MiB at " + ref.minute + " min, " + result.rssEndMiB.toFixed(1) +
            " MiB at the end (" + end.minute + " min): " + signed(result.rssGrowthMiB) + " MiB");
    } finally {
        await system.stop();
    }
    return result;
}

async function main() {
    const args = parseArgs(process.argv.slice(2));
    const result = args.soak ? await soak(args.soak) : await measureProgram();
    if (args.json) fs.writeFileSync(args.json, JSON.stringify(result, null, 1) + "\n");
}

main().catch((error) => {
    console.error("bench_system: " + (error && error.stack ? error.stack : error));
    process.exit(1);
});
