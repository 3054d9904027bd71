// Stopping a process group (tests/e2e/processgroup.mjs), as the end-to-end
// harness and the benchmarks stop the program and its web engine helpers:
// with processes of the group that outlive its leader and keep writing into
// a folder, the group is gone when stopGroup returns and the folder can be
// removed.
//   node --test tests/e2e/processgroup_test.mjs

import assert from "node:assert/strict";
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import test from "node:test";

import { groupProcesses, removeFolder, startGroup, stopGroup } from "./processgroup.mjs";

// A writer below the leader that fills `dir` with new files until it is
// killed; `ignoreTerm` makes it (and the leader) shrug off SIGTERM.
const writer = (ignoreTerm) => (ignoreTerm ? "trap '' TERM; " : "") +
    "(i=0; while :; do i=$((i + 1)); : > \"$0/f$i\"; done) & echo started; ";

const CASES = [
    // [name, the leader's script after it started the writer, writer and leader ignore SIGTERM,
    //  the test waits for the leader to exit first, stopGroup's options]
    ["the leader has exited, its helper still writes", "exit 0", false, true, {}],
    ["the leader waits for its helper", "wait", false, false, {}],
    ["leader and helper ignore SIGTERM", "wait", true, false, { graceMs: 300 }],
];

for (const [name, rest, ignoreTerm, leaderExitsFirst, options] of CASES) {
    test(name, async () => {
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), "varen-processgroup-"));
        const child = startGroup("sh", ["-c", writer(ignoreTerm) + rest, dir], { stdio: ["ignore", "pipe", "inherit"] });
        try {
            await once(child.stdout, "data");
            if (leaderExitsFirst) await once(child, "exit");
            assert.ok(groupProcesses(child.pid).length > 0, "the writer runs");
            await stopGroup(child, options);
            assert.deepEqual(groupProcesses(child.pid), [], "no process of the group is left");
            assert.ok(child.exitCode !== null || child.signalCode !== null, "the leader has exited");
            removeFolder(dir);
            assert.equal(fs.existsSync(dir), false);
        } finally {
            try { process.kill(-child.pid, "SIGKILL"); } catch { /* gone */ }
            fs.rmSync(dir, { recursive: true, force: true, maxRetries: 20 });
        }
    });
}
