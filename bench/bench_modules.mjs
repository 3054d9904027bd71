// Many modules at once: the program (varen-diagnostics, under Xvfb with
// software OpenGL) with a project of 372-KMX modules, each on a simulator of
// its own paced at 115200 baud. The first module is shown (its stack view
// reads what the page asks for); every other one reads its default refresh
// list on its own line. Measured over BENCH_SECONDS, after BENCH_WARMUP:
//
//  1. Each module's refresh efficiency: the line time of the bytes its
//     simulator sent (10 bits a byte at 115200 baud, from the simulator's
//     write count in /proc/<pid>/io) divided by the time measured, 1.0 being
//     the limit of the line. The same project with two modules (one shown,
//     one not) is the single-module baseline: with sixteen, every module is
//     to stay within 5 % of it.
//  2. The program's CPU, as a share of one core: its own process, and with
//     its web engine processes.
//
// Environment: VAREN_BUILD_DIR (default build/), BENCH_MODULES (default 16),
// BENCH_SECONDS (default 30), BENCH_WARMUP (default 20).
// scripts/bench.sh runs it with the other page benchmarks.

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

import { removeFolder, startGroup, startUnderXvfb, stopGroups } from "../tests/e2e/processgroup.mjs";

const top = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const buildDir = path.resolve(process.env.VAREN_BUILD_DIR || path.join(top, "build"));
const MODULES = Number(process.env.BENCH_MODULES || 16);
const SECONDS = Number(process.env.BENCH_SECONDS || 30);
const WARMUP = Number(process.env.BENCH_WARMUP || 20);
const BAUD = 115200;
const FIRST_PORT = 201;
const STACK_VIEW = "qrc:/html/372-KMX/stack-view.html";
const TICKS = 100; // clock ticks a second (sysconf(_SC_CLK_TCK) on Linux)

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function projectXml(count) {
    let modules = "";
    for (let i = 0; i < count; i++) {
        modules += `        <module>
            <type>4</type>
            <id>${i + 1}</id>
            <settings>
                <port>COM${FIRST_PORT + i}</port>
                <baudrate>${BAUD}</baudrate>
                <board>${STACK_VIEW}</board>
            </settings>
        </module>
`;
    }
    return `<?xml version="1.0" encoding="utf-8"?>\n<project>\n    <modules>\n${modules}    </modules>\n</project>\n`;
}

// Starts a simulator in a process group of its own, noted in `sims` at once
// (so that it is stopped also when it does not announce itself).
function startSimulator(modsim, env, port, sims) {
    const child = startGroup(modsim, ["--board", "kmx", "--port", String(port), "--line-rate", String(BAUD)],
        { env, stdio: ["ignore", "pipe", "inherit"] });
    sims.push(child);
    return new Promise((resolve, reject) => {
        const lines = readline.createInterface({ input: child.stdout });
        const timer = setTimeout(() => reject(new Error("simulator on COM" + port + " did not announce itself")), 10000);
        lines.once("line", () => {
            clearTimeout(timer);
            resolve(child);
        });
        child.once("exit", (code) => reject(new Error("simulator on COM" + port + " exited with " + code)));
    });
}

function written(pid) {
    const io = fs.readFileSync(`/proc/${pid}/io`, "utf8");
    return Number(/^wchar:\s*(\d+)/m.exec(io)[1]);
}

function processes() {
    const list = [];
    for (const entry of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) continue;
        try {
            const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
            const close = stat.lastIndexOf(")");
            const name = stat.slice(stat.indexOf("(") + 1, close);
            const fields = stat.slice(close + 2).split(" ");
            list.push({ pid: Number(entry), name, ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
        } catch {
            // gone meanwhile
        }
    }
    return list;
}

// CPU ticks of the program and of its descendants (the web engine's processes).
function programTicks(rootPid) {
    const all = processes();
    const children = new Map();
    for (const p of all) {
        if (!children.has(p.ppid)) children.set(p.ppid, []);
        children.get(p.ppid).push(p);
    }
    const below = (pid) => (children.get(pid) || []).flatMap((c) => [c, ...below(c.pid)]);
    const program = below(rootPid).find((p) => p.name.startsWith("varen-diagnost"));
    if (!program) return null;
    const engine = below(program.pid);
    // The program's own threads by name; those of software OpenGL
    // (llvmpipe) draw the window.
    let drawing = 0;
    const threads = new Map();
    for (const task of fs.readdirSync(`/proc/${program.pid}/task`)) {
        try {
            const stat = fs.readFileSync(`/proc/${program.pid}/task/${task}/stat`, "utf8");
            const close = stat.lastIndexOf(")");
            const name = stat.slice(stat.indexOf("(") + 1, close);
            const fields = stat.slice(close + 2).split(" ");
            const ticks = Number(fields[11]) + Number(fields[12]);
            if (name.startsWith("llvmpipe")) drawing += ticks;
            else threads.set(task + " " + name, ticks);
        } catch {
            // ended meanwhile
        }
    }
    return { own: program.ticks, drawing, threads, all: program.ticks + engine.reduce((sum, p) => sum + p.ticks, 0), pid: program.pid };
}

async function run(count) {
    const program = path.join(buildDir, "gui", "varen-diagnostics");
    const modsim = path.join(buildDir, "tools", "modsim", "varen-modsim");
    const root = fs.mkdtempSync(path.join(os.tmpdir(), "varen-bench-modules-"));
    const dirs = {};
    for (const dir of ["home", "config", "data", "runtime", "ports"]) {
        dirs[dir] = path.join(root, dir);
        fs.mkdirSync(dirs[dir], { mode: 0o700 });
    }
    const env = {
        ...process.env, HOME: dirs.home, XDG_CONFIG_HOME: dirs.config, XDG_DATA_HOME: dirs.data,
        XDG_RUNTIME_DIR: dirs.runtime, VAREN_PORT_DIR: dirs.ports,
    };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const projectFile = path.join(dirs.home, "rack.vdp");
    fs.writeFileSync(projectFile, projectXml(count));
    fs.mkdirSync(path.join(dirs.config, "Tarn"), { recursive: true });
    fs.writeFileSync(path.join(dirs.config, "Tarn", "Varen Diagnostics.conf"), `[project]\ncurrent_file=${projectFile}\n`);

    const sims = [];
    let app = null;
    try {
        for (let i = 0; i < count; i++) await startSimulator(modsim, env, FIRST_PORT + i, sims);
        const appEnv = { ...env, QT_QPA_PLATFORM: "xcb", QTWEBENGINE_CHROMIUM_FLAGS: "--disable-gpu", LIBGL_ALWAYS_SOFTWARE: "1" };
        if (typeof process.getuid === "function" && process.getuid() === 0) appEnv.QTWEBENGINE_DISABLE_SANDBOX = "1";
        const log = fs.openSync(path.join(root, "program.log"), "w");
        app = startUnderXvfb(program, [], { screen: "1600x900x24", env: appEnv, stdio: ["ignore", log, log] });
        fs.closeSync(log);

        await sleep(WARMUP * 1000);
        const before = { t: performance.now(), sims: sims.map((s) => written(s.pid)), cpu: programTicks(app.pid) };
        if (!before.cpu) throw new Error("the program is not running (" + path.join(root, "program.log") + ")");
        await sleep(SECONDS * 1000);
        const after = { t: performance.now(), sims: sims.map((s) => written(s.pid)), cpu: programTicks(app.pid) };
        const seconds = (after.t - before.t) / 1000;
        const efficiency = sims.map((_, i) => ((after.sims[i] - before.sims[i]) * 10) / (BAUD * seconds));
        return {
            count, seconds, efficiency,
            cpuOwn: (after.cpu.own - before.cpu.own) / TICKS / seconds,
            cpuDrawing: (after.cpu.drawing - before.cpu.drawing) / TICKS / seconds,
            threads: [...after.cpu.threads].map(([key, ticks]) => [key.replace(/^\d+ /, ""),
                (ticks - (before.cpu.threads.get(key) || 0)) / TICKS / seconds]).filter(([, share]) => share >= 0.005)
                .sort((a, b) => b[1] - a[1]),
            cpuAll: (after.cpu.all - before.cpu.all) / TICKS / seconds,
        };
    } finally {
        // The program's whole group (its web engine helpers write into its
        // home until they end), then the simulators; the folder after them.
        await stopGroups([app, ...sims]);
        removeFolder(root);
    }
}

const pct = (x) => (100 * x).toFixed(1) + " %";

async function main() {
    const single = await run(2);
    const many = await run(MODULES);
    const [shownBase, backgroundBase] = single.efficiency;
    console.log(`Modules at once: ${MODULES} 372-KMX modules, each on a simulator paced at ${BAUD} baud; ` +
        `module 1 shown (stack view), the others reading their default lists (${many.seconds.toFixed(0)} s measured)`);
    console.log("");
    console.log("Refresh efficiency (line time of the bytes sent back / time):");
    console.log(`  single module       shown ${shownBase.toFixed(3)}, not shown ${backgroundBase.toFixed(3)}   (two-module project)`);
    let worst = 0;
    many.efficiency.forEach((e, i) => {
        const base = i === 0 ? shownBase : backgroundBase;
        const off = (e - base) / base;
        worst = Math.max(worst, Math.abs(off));
        console.log(`  module ${String(i + 1).padStart(2)} COM${FIRST_PORT + i}  ${e.toFixed(3)}  (${off >= 0 ? "+" : ""}${pct(off)} of the single module${i === 0 ? ", shown" : ""})`);
    });
    console.log(`  largest difference  ${pct(worst)}   (target within 5 %)`);
    console.log("");
    console.log("Program CPU (share of one core): the program; of it, software OpenGL drawing the window (llvmpipe");
    console.log("threads) and the rest (modules, console, widgets); the program with its web engine processes:");
    for (const r of [single, many]) {
        console.log(`  ${String(r.count).padStart(2)} modules  program ${pct(r.cpuOwn)} = drawing ${pct(r.cpuDrawing)} + rest ` +
            `${pct(r.cpuOwn - r.cpuDrawing)}; with its web engine ${pct(r.cpuAll)}`);
    }
    for (const r of [single, many]) {
        console.log(`  ${String(r.count).padStart(2)} modules, the rest by thread: ` +
            r.threads.map(([name, share]) => `${name} ${pct(share)}`).join(", "));
    }
    console.log(`  added by ${MODULES - 2} more modules: ${pct(many.cpuOwn - single.cpuOwn)} (program), ` +
        `${pct(many.cpuOwn - many.cpuDrawing - (single.cpuOwn - single.cpuDrawing))} (rest)   (target: program < 25 %)`);
}

main().catch((error) => {
    console.error("bench_modules: " + (error && error.stack ? error.stack : error));
    process.exit(1);
});
