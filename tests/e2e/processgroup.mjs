// The programs that the end-to-end tests and the benchmarks start, each in a
// process group of its own, and their stopping: the program under Xvfb
// (tests/xvfb.sh, whose Xvfb picks a free display itself, -displayfd),
// simulators, and the folders they write into.
//
// A program's group holds its web engine helpers (QtWebEngineProcess), which
// go on running and writing into the program's home for a while after the
// program itself has exited. stopGroup() therefore waits until no live
// process of the group is left, not just for the process it started, so a
// folder is removed only once nobody writes into it any more.
//
// Runs on node's main thread (the waits poll /proc between timers).

import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const XVFB_SH = path.resolve(here, "..", "xvfb.sh");

const POLL_MS = 50;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts `command` in a process group of its own (the child is its leader).
export function startGroup(command, args = [], options = {}) {
    return spawn(command, args, { ...options, detached: true });
}

// Starts `program` on an X server of its own (tests/xvfb.sh), all of it in
// one process group; `screen` is Xvfb's screen, WIDTHxHEIGHTxDEPTH.
export function startUnderXvfb(program, args = [], { screen = "1280x1024x24", ...options } = {}) {
    return startGroup(XVFB_SH, ["-s", "-screen 0 " + screen, program, ...args], options);
}

// The live processes of process group `pgid`: [{pid, comm}]. Zombies are
// left out: they run nothing and hold no file, and an orphan's zombie stays
// until init gets round to reaping it.
export function groupProcesses(pgid) {
    const out = [];
    for (const entry of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) continue;
        let stat;
        try { stat = fs.readFileSync("/proc/" + entry + "/stat", "utf8"); } catch { continue; }
        const close = stat.lastIndexOf(")");
        const fields = stat.slice(close + 2).split(" "); // state, ppid, pgrp, ...
        if (Number(fields[2]) !== pgid || fields[0] === "Z" || fields[0] === "X") continue;
        out.push({ pid: Number(entry), comm: stat.slice(stat.indexOf("(") + 1, close) });
    }
    return out;
}

// Waits up to `ms` for group `pgid` to have no live process; true if it has none.
export async function groupEnded(pgid, ms) {
    const deadline = Date.now() + ms;
    for (;;) {
        if (groupProcesses(pgid).length === 0) return true;
        if (Date.now() >= deadline) return false;
        await sleep(POLL_MS);
    }
}

// Stops the process group that `child` (started with startGroup or
// startUnderXvfb) leads, also when `child` itself has already exited and
// only the rest of its group is left: SIGTERM to the group, SIGKILL to what
// is left of it after graceMs, and returns once no live process of the group
// is left. Throws, naming the processes, if some outlive SIGKILL by killMs
// (a process stuck in the kernel).
export async function stopGroup(child, { graceMs = 10000, killMs = 10000 } = {}) {
    if (!child || child.pid === undefined) return;
    const pgid = child.pid;
    const exited = child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : once(child, "exit");
    const signal = (name) => { try { process.kill(-pgid, name); } catch { /* the group is gone */ } };
    if (groupProcesses(pgid).length) {
        signal("SIGTERM");
        // A stopped process (SIGSTOP in a test) takes its TERM only once continued.
        signal("SIGCONT");
        if (!(await groupEnded(pgid, graceMs))) {
            signal("SIGKILL");
            if (!(await groupEnded(pgid, killMs))) {
                const left = groupProcesses(pgid).map((p) => p.pid + " " + p.comm).join(", ");
                throw new Error("process group " + pgid + " still runs " + killMs + " ms after SIGKILL: " + left);
            }
        }
    }
    await exited;
}

// Stops every group of `children` in turn (a null entry is skipped), also
// when stopping one of them fails; throws the first failure after all.
export async function stopGroups(children, options) {
    let failure = null;
    for (const child of children) {
        try { await stopGroup(child, options); } catch (error) { failure = failure || error; }
    }
    if (failure) throw failure;
}

// Removes a folder and everything in it once the programs that wrote into it
// have been stopped (stopGroup); retries a few times on a busy file system.
export function removeFolder(dir) {
    fs.rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
}
