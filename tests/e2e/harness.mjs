// Runs the real program against the module simulator and drives its pages
// through the web engine's remote debugging port.
//
// startSystem() gives every run its own HOME, XDG folders and port
// directory (removed by stop() once no process of the program's group, its
// web engine helpers included, is left: processgroup.mjs), starts
// `varen-modsim --board kmx` paced at 115200 baud on COM201, starts the
// program under Xvfb with remote debugging on a free loopback port and
// connects puppeteer-core to it.
// The web engine cannot pick a port of its own (it refuses port 0), so the
// harness picks one that is free at that moment; another program may bind
// it first (each test file starts a program at the same time as the
// others). Then the engine says "Cannot start http server for devtools"
// and runs on without one, while whatever holds the port answers there:
// the harness only ever talks to the browser endpoint its own program
// announces ("DevTools listening on ws://..."), and when its program
// could not bind, it starts it again on another port.
// The program is its test variant, varen-diagnostics-test (the shipped
// program with the test hooks): dialogs of the pages never block, the
// program logs them to a file (VAREN_TEST_LOG_DIALOGS) and answers them at
// once. `program: SHIPPED_PROGRAM` runs the shipped program instead.
// What the program hands to the desktop (QDesktopServices) goes to a
// stand-in xdg-open (tests/e2e/desktop/), which opens nothing and notes it
// (desktopOpened()).
//
// The build tree comes from VAREN_BUILD_DIR (default: build/ in the source
// tree). Artifacts (screenshots, the program's output) go to
// VAREN_E2E_ARTIFACTS, default <build>/e2e-artifacts.

import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { removeFolder, startGroup, startUnderXvfb, stopGroup, stopGroups } from "./processgroup.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, "..", "..");
export const buildDir = path.resolve(process.env.VAREN_BUILD_DIR || path.join(sourceDir, "build"));
export const artifactDir = path.resolve(process.env.VAREN_E2E_ARTIFACTS || path.join(buildDir, "e2e-artifacts"));

export const PROFILES = path.join(sourceDir, "tools", "modsim", "profiles");

export const SIM_PORT = 201;
export const SIM_PORT_NAME = "COM" + SIM_PORT;
export const STACK_VIEW = "qrc:/html/372-KMX/stack-view.html";

// The programs in <build>/gui: the test variant the tests drive, and the one that ships.
export const TEST_PROGRAM = "varen-diagnostics-test";
export const SHIPPED_PROGRAM = "varen-diagnostics";

async function loadPuppeteer() {
    try {
        return (await import("puppeteer-core")).default;
    } catch (error) {
        throw new Error(
            "puppeteer-core is not installed in " + path.join(here, "node_modules") +
            ": run `npm ci --prefix " + here + " --no-audit --no-fund` first (scripts/test.sh does)\n" + error.message);
    }
}

// The module web view's page; the program's other pages (the trend
// samplers, which have no view) are not it.
export function isModuleView(url) {
    return url.startsWith("qrc:/html/") && !url.endsWith("/trend-sampler.html");
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls fn() until it gives a truthy value; fails with what() after timeoutMs.
export async function waitFor(fn, what, timeoutMs = 30000, intervalMs = 100) {
    const deadline = Date.now() + timeoutMs;
    let last;
    for (;;) {
        try {
            last = await fn();
            if (last) return last;
        } catch (error) {
            last = error;
        }
        if (Date.now() > deadline) {
            const detail = typeof what === "function" ? await what(last) : what;
            throw new Error("timed out after " + timeoutMs + " ms waiting for " + detail +
                (last instanceof Error ? " (last error: " + last.message + ")" : ""));
        }
        await sleep(intervalMs);
    }
}

// Whether `port` can be listened on at loopback now; port 0: any, the number taken.
function listenable(port) {
    return new Promise((resolve) => {
        const server = net.createServer();
        server.once("error", () => resolve(null));
        server.listen(port, "127.0.0.1", () => {
            const taken = server.address().port;
            server.close(() => resolve(taken));
        });
    });
}

// The first of the kernel's ephemeral ports (what listen(0) and outgoing
// connections take), 32768 when it cannot be read.
function ephemeralLow() {
    try {
        const low = Number(fs.readFileSync("/proc/sys/net/ipv4/ip_local_port_range", "utf8").trim().split(/\s+/)[0]);
        return Number.isInteger(low) && low > 0 ? low : 32768;
    } catch {
        return 32768;
    }
}

// A loopback port free at this moment for the program's remote debugging.
// Below the ephemeral range where there is room, so that no port the kernel
// hands out meanwhile (an outgoing connection's, another listen(0)) is it.
async function freeDebugPort() {
    const low = ephemeralLow();
    if (low > 20000) {
        for (let i = 0; i < 50; ++i) {
            const port = 10000 + Math.floor(Math.random() * (low - 10000));
            if ((await listenable(port)) !== null) return port;
        }
    }
    return listenable(0);
}

function getJson(url) {
    return new Promise((resolve, reject) => {
        const request = http.get(url, (response) => {
            let body = "";
            response.setEncoding("utf8");
            response.on("data", (chunk) => { body += chunk; });
            response.on("end", () => {
                try { resolve(JSON.parse(body)); } catch (error) { reject(error); }
            });
        });
        request.on("error", reject);
        request.setTimeout(2000, () => request.destroy(new Error("no answer")));
    });
}

function executable(file) {
    try {
        fs.accessSync(file, fs.constants.X_OK);
        return true;
    } catch {
        return false;
    }
}

// Starts varen-modsim playing `board` on the system's port and waits for its
// announce line; the child leads a process group of its own.
async function startSimulator(modsim, env, dirs, board, simArgs) {
    const sim = startGroup(modsim, ["--board", board, "--port", String(SIM_PORT), "--port-dir", dirs.ports,
        "--line-rate", "115200", ...simArgs], { env, stdio: ["ignore", "pipe", "inherit"] });
    let simOut = "";
    sim.stdout.setEncoding("utf8");
    sim.stdout.on("data", (chunk) => { simOut += chunk; });
    try {
        await waitFor(() => {
            if (sim.exitCode !== null) throw new Error("varen-modsim exited with " + sim.exitCode);
            return simOut.startsWith(SIM_PORT_NAME + " ");
        }, "varen-modsim --board " + board + " to announce " + SIM_PORT_NAME, 10000, 50);
    } catch (error) {
        await stopGroup(sim);
        throw error;
    }
    return sim;
}

// board: the board the simulator plays (kmx, wqn2, mcx, pbu); env: more
// environment variables for the program (not for the simulator); args: the
// program's command line (Qt's own options, such as -geometry WxH+X+Y);
// program: which program of <build>/gui runs; debugPort: the debugging port
// the program's first start is given as it is (the harness's own test
// gives one that is taken), instead of a free one.
export async function startSystem({ name = "e2e", simArgs = [], board = "kmx", env: appExtraEnv = {}, args = [],
    program: programName = TEST_PROGRAM, debugPort: firstDebugPort = 0 } = {}) {
    const program = path.join(buildDir, "gui", programName);
    const modsim = path.join(buildDir, "tools", "modsim", "varen-modsim");
    for (const file of [program, modsim]) {
        if (!executable(file)) throw new Error(file + " is missing: build the tree first (VAREN_BUILD_DIR=" + buildDir + ")");
    }
    const puppeteer = await loadPuppeteer();

    fs.mkdirSync(artifactDir, { recursive: true });
    const root = fs.mkdtempSync(path.join(os.tmpdir(), "varen-e2e-"));
    const dirs = {};
    for (const dir of ["home", "config", "data", "runtime", "ports"]) {
        dirs[dir] = path.join(root, dir);
        fs.mkdirSync(dirs[dir], { mode: 0o700 });
    }
    const dialogLog = path.join(root, "dialogs.jsonl");
    // What a program started again must not find of the one before it.
    const freshProgramFolders = () => {
        for (const dir of ["home", "config", "data", "runtime"]) {
            fs.rmSync(dirs[dir], { recursive: true, force: true });
            fs.mkdirSync(dirs[dir], { mode: 0o700 });
        }
        fs.rmSync(dialogLog, { force: true });
    };
    const env = {
        ...process.env,
        HOME: dirs.home,
        XDG_CONFIG_HOME: dirs.config,
        XDG_DATA_HOME: dirs.data,
        XDG_RUNTIME_DIR: dirs.runtime,
        VAREN_PORT_DIR: dirs.ports,
    };
    delete env.VAREN_SCREENSHOT;
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;

    // The program's output (standard output and error), kept here and in
    // programLog. It reaches the file through a pipe, not as the program's
    // own file: a limit on the sizes of the files the program writes
    // (file-size-limit.test.mjs) must not cut off what it says.
    let output = "";
    const system = {
        root, dirs, dialogLog, sim: null, app: null, browser: null, page: null,
        programLog: path.join(artifactDir, name + "-program.log"),
        output: () => output,
        desktopLog: path.join(artifactDir, name + "-desktop.txt"),
    };
    fs.writeFileSync(system.programLog, "");
    fs.writeFileSync(system.desktopLog, "");

    // Stops the program's whole process group (its web engine helpers write
    // into its home until they end) and the simulator's, then removes the
    // folders; a group that cannot be stopped leaves them and throws.
    system.stop = async () => {
        if (system.browser) {
            try { system.browser.disconnect(); } catch { /* already gone */ }
            system.browser = null;
        }
        await stopGroups([system.app, system.sim]);
        removeFolder(root);
    };

    try {
        // The simulator, paced like a real line.
        system.sim = await startSimulator(modsim, env, dirs, board, simArgs);

        // Another simulator on the same port: the running one is stopped
        // first (its entry goes with it), then `nextBoard` is started.
        system.replaceSimulator = async ({ board: nextBoard = "kmx", simArgs: nextArgs = [] } = {}) => {
            await stopGroup(system.sim);
            system.sim = null;
            system.sim = await startSimulator(modsim, env, dirs, nextBoard, nextArgs);
            return system.sim;
        };

        // The program under Xvfb with remote debugging on loopback.
        const appEnv = {
            ...env,
            QT_QPA_PLATFORM: "xcb",
            PATH: path.join(here, "desktop") + path.delimiter + (env.PATH || "/usr/bin:/bin"),
            VAREN_TEST_DESKTOP_LOG: system.desktopLog,
            QTWEBENGINE_CHROMIUM_FLAGS: "--disable-gpu",
            VAREN_TEST_LOG_DIALOGS: dialogLog,
            ...appExtraEnv,
        };
        // Chromium's sandbox cannot start as root.
        if (typeof process.getuid === "function" && process.getuid() === 0) appEnv.QTWEBENGINE_DISABLE_SANDBOX = "1";
        const launch = (debugPort) => {
            const app = startUnderXvfb(program, args, {
                screen: "1920x1200x24",
                env: { ...appEnv, QTWEBENGINE_REMOTE_DEBUGGING: "127.0.0.1:" + debugPort },
                stdio: ["ignore", "pipe", "pipe"],
            });
            for (const stream of [app.stdout, app.stderr]) {
                stream.setEncoding("utf8");
                stream.on("data", (chunk) => {
                    output += chunk;
                    fs.appendFileSync(system.programLog, chunk);
                });
            }
            return app;
        };

        // The browser endpoint the program announces once its debugging
        // server listens, or null when the port was taken before it bound it.
        const announcement = (app, from) => waitFor(() => {
            const said = output.slice(from);
            const listening = /DevTools listening on (ws:\/\/\S+)/.exec(said);
            if (listening) return { endpoint: listening[1] };
            if (/Cannot start http server for devtools/.test(said)) return { endpoint: null };
            if (app.exitCode !== null || app.signalCode !== null) {
                throw new Error("the program exited with " + (app.exitCode ?? app.signalCode));
            }
            return null;
        }, () => "the program's debugging server (program output: " + system.programLog + ")", 60000, 50);

        let debugPort = 0;
        let endpoint = null;
        for (let start = 1; endpoint === null; ++start) {
            if (start > 5) throw new Error("no free debugging port in " + (start - 1) + " starts of the program (" + system.programLog + ")");
            const taken = debugPort;
            debugPort = start === 1 && firstDebugPort ? firstDebugPort : await freeDebugPort();
            if (start > 1) {
                fs.appendFileSync(system.programLog, "\n[e2e harness: debugging port " + taken + " was taken; the program starts again on port " + debugPort + "]\n");
                freshProgramFolders();
            }
            const from = output.length;
            system.app = launch(debugPort);
            ({ endpoint } = await announcement(system.app, from));
            if (endpoint === null) await stopGroup(system.app);
        }

        // From here the port is this program's.
        const browserURL = "http://127.0.0.1:" + debugPort;
        await waitFor(async () => {
            if (system.app.exitCode !== null) throw new Error("the program exited with " + system.app.exitCode);
            const targets = await getJson(browserURL + "/json/list");
            return targets.some((t) => t.type === "page" && isModuleView(t.url));
        }, () => "the program's page on " + browserURL + " (program output: " + system.programLog + ")", 60000, 250);

        system.browser = await puppeteer.connect({ browserWSEndpoint: endpoint, defaultViewport: null });
        system.page = await waitFor(async () => {
            const pages = await system.browser.pages();
            return pages.find((p) => isModuleView(p.url()));
        }, "a puppeteer page for the module view", 60000);
        return system;
    } catch (error) {
        await system.stop().catch((stopError) => { error.message += " (and stopping it: " + stopError.message + ")"; });
        throw error;
    }
}

// The program's own process below tests/xvfb.sh (not Xvfb, not the web
// engine's helpers), or null while it has not started.
export function programPid(system) {
    const children = new Map();
    for (const entry of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) continue;
        let stat;
        try { stat = fs.readFileSync(path.join("/proc", entry, "stat"), "utf8"); } catch { continue; }
        const close = stat.lastIndexOf(")");
        const comm = stat.slice(stat.indexOf("(") + 1, close);
        const ppid = Number(stat.slice(close + 2).split(" ")[1]);
        if (!children.has(ppid)) children.set(ppid, []);
        children.get(ppid).push({ pid: Number(entry), comm });
    }
    const queue = [system.app.pid];
    while (queue.length) {
        for (const child of children.get(queue.shift()) || []) {
            if (child.comm.startsWith("varen-")) return child.pid;
            queue.push(child.pid);
        }
    }
    return null;
}

// The names of the windows on the program's display (its message boxes and
// file dialogs among them), by xwininfo; [] while it has none.
export function windowNames(system) {
    const pid = programPid(system);
    if (pid === null) return [];
    let display;
    try {
        display = fs.readFileSync(path.join("/proc", String(pid), "environ"), "utf8").split("\0")
            .find((v) => v.startsWith("DISPLAY="))?.slice(8);
    } catch { return []; }
    if (!display) return [];
    const tree = execFileSync("xwininfo", ["-root", "-tree", "-display", display], { encoding: "utf8" });
    return [...tree.matchAll(/^\s*0x[0-9a-f]+ "([^"]*)"/gm)].map((m) => m[1]);
}

// The dialogs the program has shown so far: [{dialog, title, text}].
export function dialogsShown(system) {
    let text;
    try { text = fs.readFileSync(system.dialogLog, "utf8"); } catch { return []; }
    return text.split("\n").filter(Boolean).map((line) => JSON.parse(line));
}

// What the program has handed to the desktop so far (the stand-in
// xdg-open's arguments: file:// addresses), oldest first.
export function desktopOpened(system) {
    let text;
    try { text = fs.readFileSync(system.desktopLog, "utf8"); } catch { return []; }
    return text.split("\n").filter(Boolean);
}

// The frame of the 372-KMX header ribbon inside the current page.
export async function headerFrame(page) {
    return waitFor(() => page.frames().find((f) => f.url().endsWith("/372-KMX/header.html")),
        "the 372-KMX header frame", 60000);
}

// Text of every element id given, in the main frame.
export async function texts(page, ids) {
    return page.evaluate((list) => {
        const out = {};
        for (const id of list) {
            const element = document.getElementById(id);
            out[id] = element ? element.textContent.trim() : null;
        }
        return out;
    }, ids);
}

// The user's way to the live stack view: the 372-KMX tile of the board
// choice page, then the simulator's port in the header.
export async function chooseKmxAndPort(page, portName = SIM_PORT_NAME) {
    await waitFor(() => page.$(".board-selector[data-board=\"" + STACK_VIEW + "\"]"), "the board choice page's 372-KMX tile", 60000);
    await page.click(".board-selector[data-board=\"" + STACK_VIEW + "\"]");
    await waitFor(() => page.url().startsWith(STACK_VIEW), () => "the stack view (page is " + page.url() + ")", 60000);
    const header = await headerFrame(page);
    // The port list arrives from the program; the drop-down lists it when opened.
    await waitFor(() => page.evaluate((name) => !!(window.portinfo && window.portinfo.ports.indexOf(name) >= 0), portName),
        "the port list to name " + portName, 60000);
    await header.click("#hardware-link");
    await waitFor(() => header.$("#port-select option[value=\"" + portName + "\"]"), portName + " in the port drop-down", 60000);
    await header.select("#port-select", portName);
    // Close the drop-down again, as a user clicks elsewhere.
    await header.click(".ribbon-title");
    return header;
}

export async function lampClass(frame, id) {
    return frame.$eval("#" + id, (element) => element.className);
}

export async function screenshot(page, name) {
    const file = path.join(artifactDir, name + ".png");
    await page.screenshot({ path: file });
    return file;
}

// Waits for a dialog that matches(dialog) and returns it.
export async function waitForDialog(system, matches, what, timeoutMs = 60000) {
    return waitFor(() => dialogsShown(system).find(matches),
        () => what + " (dialogs so far: " + JSON.stringify(dialogsShown(system)) + ")", timeoutMs);
}

// The header ribbon frame whose address ends with `suffix`
// ("/372-WQN2/WQN-header.html", "/372-MCX/MCX-header.html", ...).
export async function headerFrameOf(page, suffix) {
    return waitFor(() => page.frames().find((f) => f.url().endsWith(suffix)), "the header frame " + suffix, 60000);
}

// Waits until the main frame's address starts with `address`.
export async function waitForPage(page, address, timeoutMs = 60000) {
    await waitFor(() => page.url().startsWith(address), () => address + " (page is " + page.url() + ")", timeoutMs);
}

// Picks `board` in a header's "Board Type" list as a user does (the list
// lives in the "Hardware Connection" drop-down).
export async function chooseBoardInHeader(header, board) {
    await header.click("#hardware-link");
    await waitFor(() => header.$("#board-select option[value=\"" + board + "\"]"), board + " in the Board Type list", 60000);
    await header.select("#board-select", board);
}

// Selects `portName` in a header's port list (opening the drop-down first).
export async function choosePortInHeader(page, header, portName = SIM_PORT_NAME) {
    await waitFor(() => page.evaluate((name) => !!(window.portinfo && window.portinfo.ports.indexOf(name) >= 0), portName),
        "the port list to name " + portName, 60000);
    await header.click("#hardware-link");
    await waitFor(() => header.$("#port-select option[value=\"" + portName + "\"]"), portName + " in the port drop-down", 60000);
    await header.select("#port-select", portName);
    await header.click(".ribbon-title");
}

// Checks or clicks an input the way a user does: through its label when it
// has one (radio buttons are styled labels), else the element itself.
export async function clickControl(page, id) {
    const hasLabel = await page.evaluate((name) => !!document.querySelector("label[for=\"" + name + "\"]"), id);
    await page.click(hasLabel ? "label[for=\"" + id + "\"]" : "#" + id);
}

// The checked state of every input id given (null when missing).
export async function checkedStates(page, ids) {
    return page.evaluate((list) => {
        const out = {};
        for (const id of list) {
            const element = document.getElementById(id);
            out[id] = element ? element.checked : null;
        }
        return out;
    }, ids);
}

// The current page's frame whose address ends with `suffix` (the header
// frame of a page just left lingers for a moment after the next loads).
export async function currentFrame(page, suffix, timeoutMs = 60000) {
    return waitFor(async () => {
        for (const frame of page.frames()) {
            if (!frame.url().endsWith(suffix) || frame.isDetached()) continue;
            const parent = await frame.evaluate(() => window.parent.location.href).catch(() => null);
            if (parent === page.url()) return frame;
        }
        return null;
    }, () => "the frame " + suffix + " of " + page.url(), timeoutMs);
}

// Loads `address` in the module view as a page's own link does, and waits
// until it has loaded.
export async function goTo(page, address) {
    await page.evaluate((target) => { window.location = target; }, address);
    await waitForPage(page, address);
    await waitFor(() => page.evaluate(() => document.readyState === "complete").catch(() => false), address + " to load", 60000);
}

// Waits for the module lamp of the current page's header (address ending
// with `suffix`) to show `lamp`.
export async function waitForModuleLamp(page, suffix, lamp, what, timeoutMs = 60000) {
    const current = async () => lampClass(await currentFrame(page, suffix), "module-border");
    await waitFor(async () => (await current()) === lamp,
        async () => "the module lamp to turn \"" + lamp + "\" on " + what + " (class \"" + (await current().catch((e) => e.message)) + "\")",
        timeoutMs);
}

