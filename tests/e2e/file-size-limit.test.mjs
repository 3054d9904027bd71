// The program under a file size limit (what `ulimit -f` sets, standing in
// for a full disk), set on the running program with prlimit: writes past it
// fail and are reported instead of ending the program with SIGXFSZ. A
// continuous log loses the records that do not fit and goes on once there
// is room; a project save says that it failed and leaves no file behind.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { chooseKmxAndPort, lampClass, programPid, startSystem, waitFor, windowNames } from "./harness.mjs";

// Bytes, for the project save: the project is larger once its channel names
// are long; the web engine's own files stay below it meanwhile.
const LIMIT = 4096;

function setFileSizeLimit(pid, soft) {
    execFileSync("prlimit", ["--pid", String(pid), "--fsize=" + soft + ":unlimited"]);
}

function alive(system, pid) {
    if (system.app.exitCode !== null || system.app.signalCode !== null) return false;
    try { process.kill(pid, 0); return true; } catch { return false; }
}

function size(file) {
    try { return fs.statSync(file).size; } catch { return -1; }
}

// Records the program has said it lost ("record lost" lines of its output).
function lostRecords(system) {
    return (system.output().match(/record lost/g) || []).length;
}
const LOST_RECORDS = 5;

// Every document of every page of the program has loaded: the module view
// with its header, and the trend sampler, which starts with the first
// replies.
async function pagesLoaded(system) {
    const pages = await system.browser.pages();
    if (!pages.some((p) => p.url().endsWith("/trend-sampler.html"))) return false;
    for (const page of pages) {
        for (const frame of page.frames()) {
            if ((await frame.evaluate(() => document.readyState)) !== "complete") return false;
        }
    }
    return true;
}

// Every line of the log is a whole record.
function records(file) {
    const text = fs.readFileSync(file, "utf8");
    assert.ok(text.endsWith("\r\n"), "the log ends with a whole record");
    return text.slice(0, -2).split("\r\n").map((line) => JSON.parse(line));
}

describe("writes past the file size limit", { timeout: 240000 }, () => {
    let system;
    let page;
    let pid;
    let scratch;
    let answers;
    let logFile;

    before(async () => {
        scratch = fs.mkdtempSync(path.join(process.env.TMPDIR || "/tmp", "varen-e2e-fsize-"));
        answers = path.join(scratch, "file-answers.txt");
        logFile = path.join(scratch, "clog.txt");
        fs.writeFileSync(answers, logFile + "\n");
        system = await startSystem({ name: "file-size-limit", env: { VAREN_TEST_FILE_ANSWERS: answers } });
        page = system.page;
        pid = await waitFor(() => programPid(system), "the program's process", 60000);
        const header = await chooseKmxAndPort(page);
        await waitFor(async () => (await lampClass(header, "module-border")) === "status good", "the module lamp to turn good", 30000);
    });

    after(async () => {
        if (system) {
            try { setFileSizeLimit(pid, "unlimited"); } catch { /* gone */ }
            await system.stop();
        }
        if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
    });

    it("a log record that does not fit is lost, and recording goes on", async () => {
        // The log file as a user would choose it, then the recording.
        const chosen = await page.evaluate(() => new Promise((resolve) =>
            window.qtobj.save_file_dialog("Continuous Log", "Logs (*.txt)", "", "", resolve)));
        assert.equal(chosen, logFile);
        await page.evaluate((file) => window.startRecordingCLog(file), logFile);
        await waitFor(() => size(logFile) > LIMIT && records(logFile).some((r) => r.description === "delta"),
            "the header and a first delta record in " + logFile, 60000, 250);

        // The limit holds for the web engine in the program too, whose
        // shared memory a page load needs (it ends the program when it gets
        // none): every page is loaded before.
        await waitFor(() => pagesLoaded(system), "the program's pages to load", 60000, 250);

        // Room for part of the next record only.
        const limit = size(logFile) + 100;
        const lostBefore = lostRecords(system);
        setFileSizeLimit(pid, limit);
        // A record may still have gone in while the limit was being set;
        // from then on nothing passes the limit or that size.
        const bound = Math.max(limit, size(logFile));
        // Some records that cannot be written.
        await waitFor(() => !alive(system, pid) || lostRecords(system) >= lostBefore + LOST_RECORDS,
            () => LOST_RECORDS + " records lost (the program said so of " + (lostRecords(system) - lostBefore) + ")", 60000, 250);
        assert.ok(alive(system, pid), "the program lives on past its file size limit (see " + system.programLog + ")");
        const atLimit = size(logFile);
        assert.ok(atLimit <= bound, atLimit + " bytes, limit " + limit + ", " + bound + " when it took effect");
        // No part of a record that did not fit stays in the file.
        const kept = records(logFile).length;

        setFileSizeLimit(pid, "unlimited");
        await waitFor(() => size(logFile) > atLimit, "new records once there is room", 30000, 250);
        const all = records(logFile);
        assert.ok(all.length > kept);
        assert.equal(all[0].description, "header");
        assert.ok(all.slice(1).every((r) => r.description === "delta" && r.state.length === 1));
    });

    it("a project save that does not fit says so and leaves no file", async () => {
        const dataFolder = path.join(system.dirs.data, "Tarn", "Varen Diagnostics");
        const projectFiles = () => fs.readdirSync(dataFolder).filter((name) => name.startsWith("default.vdp"));
        assert.deepEqual(projectFiles(), [], "no default project yet (first run)");
        // Long channel names, as a page stores them in the module's settings.
        await page.evaluate(() => {
            for (let slot = 1; slot <= 4; ++slot)
                window.qtobj.update_setting("motherboard_video" + slot, "Camera " + slot + " ".padEnd(1500, "-"));
        });

        setFileSizeLimit(pid, LIMIT);
        // The pages' own save of the default project: silent, so only a
        // failure shows (a modal message box, which stays open; while it is
        // open the engine's debugging connection does not answer, so the
        // call is not awaited).
        page.evaluate(() => window.qtobj.save_project("false")).catch(() => { /* the box went first */ });
        await waitFor(() => /AppProjects: cannot save/.test(system.output()),
            "the save's failure in the program's output", 30000, 250);
        await waitFor(() => !alive(system, pid) || windowNames(system).includes("Save Failed"),
            () => "the message box \"Save Failed\" (windows: " + JSON.stringify(windowNames(system)) + ")", 30000, 250);
        assert.ok(alive(system, pid), "the program lives on (see " + system.programLog + ")");
        assert.deepEqual(projectFiles(), [], "neither a cut project file nor its temporary file");
    });
});
