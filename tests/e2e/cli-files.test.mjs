// Files between the command line and the window: data snapshots and stack
// configurations saved by the advanced page load with varen-cli, and the
// ones varen-cli saves load on the advanced page. The program drives one
// simulator (COM201), varen-cli a second one with the same stack (COM202)
// in the same port directory. The file dialogs are answered from a list of
// paths (VAREN_TEST_FILE_ANSWERS); questions are answered "yes" by the
// dialog log.

import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import {
    buildDir, dialogsShown, headerFrame, screenshot, startSystem, waitFor, waitForDialog, waitForPage,
} from "./harness.mjs";
import {
    ADVANCED, STACK_DIGITS, controlsEnabled, hex2, openKmxAdvancedPage, processingText, readPage,
} from "./advanced-page.mjs";

const CLI = process.env.VAREN_CLI || path.join(buildDir, "tools", "varen-cli", "varen-cli");
const MODSIM = path.join(buildDir, "tools", "modsim", "varen-modsim");
// An NP in MS1 and no other card: a stack configuration loads in some 20 s.
const PROFILE = path.join(path.dirname(new URL(import.meta.url).pathname), "fixtures", "kmx-np-only.json");
const CLI_PORT = "COM202";
// The main board setting changed between saves and loads (page 40), and a
// register of the optical module's page that nothing else writes (page 39).
const SETTING = 0x19;
const MARK_PAGE = "39";
const MARK_REGISTER = 0xF0;


// varen-cli on the system's port directory: { status, stdout, stderr }.
function cli(system, args) {
    return new Promise((resolve) => {
        execFile(CLI, args, { env: { ...process.env, VAREN_PORT_DIR: system.dirs.ports }, timeout: 120000 },
            (error, stdout, stderr) => resolve({ status: error ? (error.code ?? -1) : 0, stdout, stderr }));
    });
}

async function cliOk(system, args) {
    const run = await cli(system, args);
    assert.equal(run.status, 0, "varen-cli " + args.join(" ") + ": " + run.stderr);
    return run;
}

// The registers of the grid `read` and `snapshot load` print, upper case.
function gridRegisters(text) {
    const registers = [];
    for (const line of text.split("\n")) {
        const m = /^([0-9a-f]{2}): ((?:[0-9a-f]{2} ){16})/.exec(line);
        if (m) registers.push(...m[2].trim().split(" ").map((b) => b.toUpperCase()));
    }
    return registers;
}

// A second simulator for varen-cli, announced before it is used.
async function startCliSimulator(system) {
    const sim = spawn(MODSIM, ["--board", "kmx", "--port", CLI_PORT.slice(3), "--port-dir", system.dirs.ports,
        "--profile", PROFILE], { detached: true, stdio: ["ignore", "pipe", "inherit"] });
    let announced = "";
    sim.stdout.setEncoding("utf8");
    sim.stdout.on("data", (chunk) => { announced += chunk; });
    await waitFor(() => {
        if (sim.exitCode !== null) throw new Error("varen-modsim exited with " + sim.exitCode);
        return announced.startsWith(CLI_PORT + " ");
    }, "the second varen-modsim to announce " + CLI_PORT, 10000, 50);
    return sim;
}

// Presses a file button of the advanced page with the file dialog answered `file`.
async function pressWithFile(page, answers, id, file) {
    await waitFor(() => controlsEnabled(page, [id]), "the button " + id, 30000);
    fs.appendFileSync(answers, file + "\n");
    await page.click("#" + id);
}

async function savedJson(file, what) {
    return waitFor(() => {
        try { return JSON.parse(fs.readFileSync(file, "utf8")); } catch { return null; }
    }, "a complete " + what + " at " + file, 120000, 500);
}

describe("varen-cli and the advanced page share their files", { timeout: 420000 }, () => {
    let system;
    let page;
    let answers;
    let scratch;
    let cliSim;

    before(async () => {
        scratch = fs.mkdtempSync(path.join(process.env.TMPDIR || "/tmp", "varen-e2e-cli-files-"));
        answers = path.join(scratch, "file-answers.txt");
        fs.writeFileSync(answers, "");
        system = await startSystem({ name: "cli-files", simArgs: ["--profile", PROFILE],
            env: { VAREN_TEST_FILE_ANSWERS: answers } });
        cliSim = await startCliSimulator(system);
        page = system.page;
        await openKmxAdvancedPage(page);
    });

    after(async () => {
        if (cliSim && cliSim.exitCode === null) {
            const exited = new Promise((resolve) => cliSim.once("exit", resolve));
            process.kill(-cliSim.pid, "SIGTERM");
            await exited;
        }
        if (system) await system.stop();
        if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
    });

    it("a snapshot saved on the advanced page loads with varen-cli", async () => {
        const file = path.join(scratch, "page-snapshot.json");
        await pressWithFile(page, answers, "save-button", file);
        const snapshot = await savedJson(file, "snapshot");
        await waitFor(async () => (await processingText(page)) === "", "the snapshot save to finish", 30000);

        const run = await cliOk(system, ["snapshot", "load", file, "40"]);
        assert.equal(run.stdout.split("\n\n")[0], ["Name: " + file, "Type: Data Snapshot: KMX",
            "Date Taken: " + snapshot.timeOfSnapshot, "GUI Revision: A2"].join("\n"));
        assert.deepEqual(gridRegisters(run.stdout), snapshot.I2CData.local[0][0x40].map((t) => t.toUpperCase()));
        const refused = await cli(system, ["snapshot", "load", "--board", "wqn2", file]);
        assert.equal(refused.status, 5);
        assert.equal(refused.stderr, "varen-cli: " + file + ": Snapshot is not for an WQN system\n");
    });

    it("a stack configuration saved on the advanced page loads with varen-cli", { timeout: 120000 }, async () => {
        const file = path.join(scratch, "page-stack.json");
        await pressWithFile(page, answers, "saveKMX", file);
        const config = await savedJson(file, "stack configuration");
        await waitFor(async () => (await processingText(page)) === "" && await controlsEnabled(page, ["loadKMX"]),
            "the stack configuration save to finish", 30000);
        const saved = config.data.substr(STACK_DIGITS + 2 * SETTING, 2).toUpperCase();

        const changed = hex2(parseInt(saved, 16) ^ 0x01);
        await cliOk(system, ["write", "--unlock", CLI_PORT, "40", hex2(SETTING), changed]);
        assert.equal((await cliOk(system, ["read", "--raw", CLI_PORT, "40", hex2(SETTING), "1"])).stdout, changed + " \n");
        await cliOk(system, ["config", "load", CLI_PORT, file]);
        assert.equal((await cliOk(system, ["read", "--raw", CLI_PORT, "40", hex2(SETTING), "1"])).stdout, saved + " \n",
            "the setting has the page's saved value again");
        // Saved again by varen-cli, the stack gives the page's data string.
        const again = path.join(scratch, "cli-stack-again.json");
        await cliOk(system, ["config", "save", CLI_PORT, again]);
        assert.equal(JSON.parse(fs.readFileSync(again, "utf8")).data, config.data);
    });

    it("a stack configuration saved by varen-cli loads on the advanced page", { timeout: 150000 }, async () => {
        const before = (await readPage(page, "40"))[SETTING];
        const value = hex2(parseInt(before, 16) ^ 0x02);
        await cliOk(system, ["write", "--unlock", CLI_PORT, "40", hex2(SETTING), value]);
        const file = path.join(scratch, "cli-stack.json");
        await cliOk(system, ["config", "save", CLI_PORT, file]);
        assert.equal(JSON.parse(fs.readFileSync(file, "utf8")).data.substr(STACK_DIGITS + 2 * SETTING, 2).toUpperCase(), value);

        await page.evaluate(() => { window.stackLoadMark = true; });
        const dialogsBefore = dialogsShown(system).length;
        await pressWithFile(page, answers, "loadKMX", file);
        await waitFor(async () => (await processingText(page)) === "Writing...",
            async () => "the load to start writing (progress \"" + await processingText(page).catch((e) => e.message) +
                "\", dialogs: " + JSON.stringify(dialogsShown(system).slice(dialogsBefore)) + ")", 60000, 200);
        await waitFor(async () => {
            const state = await page.evaluate(() => ({
                mark: window.stackLoadMark === true, ready: document.readyState,
                busy: (document.getElementById("processing_data") || {}).textContent,
            }));
            return !state.mark && state.ready === "complete" && !state.busy;
        }, "the load to send every command and reload the page", 100000, 1000);
        await waitForPage(page, ADVANCED);
        const asked = dialogsShown(system).slice(dialogsBefore).filter((d) => d.dialog !== "open");
        assert.deepEqual(asked, [], "no question and no error: the checksum and the stack match");
        assert.equal((await readPage(page, "40"))[SETTING], value, "the page wrote the setting of varen-cli's file");
    });

    it("a snapshot saved by varen-cli loads on the advanced page into offline mode", async () => {
        const mark = "A5";
        await cliOk(system, ["write", CLI_PORT, MARK_PAGE, hex2(MARK_REGISTER), mark]);
        const file = path.join(scratch, "cli-snapshot.json");
        await cliOk(system, ["snapshot", "save", CLI_PORT, file]);
        const snapshot = JSON.parse(fs.readFileSync(file, "utf8"));

        await pressWithFile(page, answers, "loadSnapButton", file);
        const entered = await waitForDialog(system, (d) => d.dialog === "alert" && d.title === "Entered OFFLINE data mode",
            "the offline mode alert", 30000);
        assert.equal(entered.text, "Press 'Exit Offline Mode' to return to LIVE data");
        await waitFor(async () => !(await (await headerFrame(page)).$eval("#exit-offline-link", (e) => e.classList.contains("hidden"))),
            "\"Exit Offline Mode\" in the header", 60000);
        await waitForPage(page, ADVANCED);
        await waitFor(() => page.evaluate(() => document.getElementById("fileType").textContent === "Data Snapshot: KMX"),
            "the file's metadata on the page", 60000);
        const metadata = await page.evaluate(() => Object.fromEntries(["fileName", "fileType", "fileTime", "fileRevision"]
            .map((id) => [id, document.getElementById(id).textContent])));
        assert.deepEqual(metadata, { fileName: file, fileType: "Data Snapshot: KMX", fileTime: snapshot.timeOfSnapshot, fileRevision: "A2" });
        const grid = await readPage(page, MARK_PAGE);
        assert.equal(grid[MARK_REGISTER], mark, "the page shows varen-cli's snapshot offline");
        assert.deepEqual(grid, snapshot.I2CData.local[0][parseInt(MARK_PAGE, 16)].map((t) => t.toUpperCase()));
        await screenshot(page, "cli-snapshot-offline");
    });
});
