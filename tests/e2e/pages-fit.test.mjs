// Every page fits the window: at the first-run size (1024 x 768) and at
// 1600 x 900, every page of the 372-KMX (a stack with every kind of card),
// the 372-WQN2 and the 372-MCX is loaded in the real program against the
// simulator, and no element that holds text may have text wider than its
// box (scrollWidth > clientWidth), in the page or in its header frame.
// Each page is saved as a screenshot (fit-<width>-<page>.png). The header
// keeps its title and keeps room for link lamps only where they show; its
// "Hardware Connection" drop-down covers nothing but its own box
// (stack-view-dropdown-<width>.png).

import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import {
    PROFILES, SIM_PORT_NAME, artifactDir, chooseKmxAndPort, currentFrame, dialogsShown, goTo, screenshot, startSystem, waitFor,
    waitForModuleLamp,
} from "./harness.mjs";

const KMX = "qrc:/html/372-KMX/";
const KMX_PAGES = [
    ["stack-view", KMX + "stack-view.html"],
    ["motherboard-local", KMX + "motherboard.html?module=local"],
    ["motherboard-remote", KMX + "motherboard.html?module=remote"],
    ["optical", KMX + "optical.html"],
    ["NP-status", KMX + "NP-status.html?module=local&slot=1&card=1"],
    ["WTL-status", KMX + "WTL-status.html?module=remote&slot=1&card=2"],
    ["TL-status", KMX + "TL-status.html?module=local&slot=2&card=1"],
    ["advanced", KMX + "advanced.html"],
    ["eng", KMX + "eng.html"],
    ["motherboard-settings", KMX + "settings/motherboard-settings.html?module=local"],
    ["NP-settings", KMX + "settings/NP-settings.html?module=local&slot=1&card=1"],
    ["WTL-settings", KMX + "settings/WTL-settings.html?module=local&slot=1&card=2"],
    ["TL-settings", KMX + "settings/TL-settings.html?module=local&slot=2&card=1"],
    ["eng-settings", KMX + "settings/eng-settings.html"],
    ["trends", KMX + "trends.html"],
];
const WQN_PAGES = [
    ["wqn2-main-view", "qrc:/html/372-WQN2/main-view.html"],
    ["wqn2-advanced", "qrc:/html/372-WQN2/advanced.html"],
    ["wqn2-trends", "qrc:/html/372-WQN2/trends.html"],
];
const MCX_PAGES = [["mcx-main-view", "qrc:/html/372-MCX/MCX-main-view.html"], ["mcx-trends", "qrc:/html/372-MCX/trends.html"]];

const SIZES = [[1024, 768], [1600, 900]];

// Runs in a document: the innermost rendered elements holding text whose
// text is wider than their box, and the document itself when it scrolls
// sideways. A scroll container (overflow auto or scroll) is not cut: its
// content is checked instead.
function overflowingTexts() {
    const found = [];
    for (const element of document.body.querySelectorAll("*")) {
        if (!(element instanceof HTMLElement) || element.getClientRects().length === 0) continue;
        if (element.closest("select, script, style")) continue;
        const style = getComputedStyle(element);
        if (style.display === "inline" || style.display === "contents" || style.visibility !== "visible") continue;
        if (style.overflowX === "auto" || style.overflowX === "scroll") continue;
        if (!element.textContent.trim()) continue;
        if (element.scrollWidth > element.clientWidth) found.push(element);
    }
    const innermost = found.filter((element) => !found.some((other) => other !== element && element.contains(other)));
    const describe = (element) => {
        let name = element.tagName.toLowerCase();
        if (element.id) name += "#" + element.id;
        else if (element.className && typeof element.className === "string") name += "." + element.className.trim().split(/\s+/).join(".");
        const parent = element.parentElement && element.parentElement.closest("[id]");
        return (parent ? parent.id + " > " : "") + name;
    };
    const result = innermost.map((element) => ({
        element: describe(element),
        text: element.textContent.trim().replace(/\s+/g, " ").slice(0, 60),
        scrollWidth: element.scrollWidth,
        clientWidth: element.clientWidth,
    }));
    const root = document.scrollingElement || document.documentElement;
    if (root.scrollWidth > root.clientWidth) {
        result.push({ element: "the document scrolls sideways", text: "", scrollWidth: root.scrollWidth, clientWidth: root.clientWidth });
    }
    return result;
}

// The page has its data: it has started (it has its bridge object, and its
// start shows the spinner and the body in that same turn), its spinner has
// stopped (or never ran), and since then a whole refresh round has been
// answered, so that refreshed values are in; a page that refreshes nothing
// (the advanced and settings pages) has had its own reads answered. The
// module repeats the round's reads in order: once two replies in a row
// answer the same two commands as two earlier ones, every read of the
// round has been answered in between.
async function waitForPageData(page, name) {
    await waitFor(() => page.evaluate(() => !!(window.qtobj && !window.qtobj.isPlaceholder) && document.body &&
        !document.querySelector(".fa-spin") && getComputedStyle(document.body).visibility !== "hidden"),
    name + " to finish loading its data", 45000);
    await page.evaluate(() => {
        const round = { pairs: new Set(), previous: null, replies: 0, done: false };
        window.e2eRefreshRound = round;
        window.qtobj.replyrecvd.connect((text) => {
            const command = String(text).split("\r\n")[1];
            round.replies++;
            if (round.previous !== null) {
                const pair = round.previous + "\n" + command;
                if (round.pairs.has(pair)) round.done = true;
                round.pairs.add(pair);
            }
            round.previous = command;
        });
    });
    await waitFor(() => page.evaluate(() => window.e2eRefreshRound.done || (!dataFreshness.refreshing && !activeOneShot &&
        !(typeof activeSettingsSequence !== "undefined" && activeSettingsSequence))), async () => name +
        " to have a whole refresh round answered (" + await page.evaluate(() => window.e2eRefreshRound.replies).catch(() => "?") +
        " replies so far)", 45000);
}

// The whole page, then the window's own size again (a full-page shot sets
// the view's size to the page's, and puppeteer without a viewport of its
// own leaves it so).
async function fullPageScreenshot(page, name) {
    try {
        await page.screenshot({ path: path.join(artifactDir, name + ".png"), fullPage: true });
    } finally {
        const session = await page.target().createCDPSession();
        await session.send("Emulation.clearDeviceMetricsOverride");
        await session.detach();
    }
}

async function checkPages(page, pages, width, problems) {
    for (const [name, address] of pages) {
        await goTo(page, address);
        const shot = "fit-" + width + "-" + name;
        await waitForPageData(page, name).catch(async (error) => {
            await fullPageScreenshot(page, shot);
            throw error;
        });
        for (const frame of page.frames().filter((f) => !f.isDetached())) {
            const where = frame === page.mainFrame() ? name : name + " (header)";
            for (const problem of await frame.evaluate(overflowingTexts)) problems.push({ page: where, ...problem });
        }
        await fullPageScreenshot(page, shot);
    }
}

// The simulated board goes away (the program sees its port lost), and
// another takes its port.
async function replaceBoard(system, board, simArgs = []) {
    const before = dialogsShown(system).length;
    process.kill(system.sim.pid, "SIGUSR1");
    const lost = "COM port '" + SIM_PORT_NAME + "' has been lost";
    await waitFor(() => dialogsShown(system).slice(before).some((d) => d.dialog === "alert" && d.text === lost),
        "the alert \"" + lost + "\"", 60000);
    await system.replaceSimulator({ board, simArgs });
}


// Runs in the page: where the open drop-down's frame takes the pointer.
// Points on a grid under the ribbon, down to below the drop-down, each
// marked whether it lies in the drop-down's box (seen from the page).
function frameCoverage(box) {
    const frame = document.querySelector(".ribbon-iframe");
    const ribbon = frame.getBoundingClientRect().top + 56;
    const points = [];
    for (let y = ribbon + 6; y < box.bottom + 60; y += 12) {
        for (let x = 4; x < window.innerWidth - 12; x += 24) {
            const inBox = x >= box.left + 4 && x <= box.right - 4 && y >= box.top + 4 && y <= box.bottom - 4;
            const nearBox = x >= box.left - 20 && x <= box.right + 20 && y >= box.top - 20 && y <= box.bottom + 20;
            if (!inBox && nearBox) continue; // the drop-down's shadow
            points.push({ x, y, inBox, frame: document.elementFromPoint(x, y) === frame });
        }
    }
    return points;
}

describe("every page fits the window", { timeout: 900000, concurrency: SIZES.length }, () => {
    for (const [width, height] of SIZES) {
        describe("at " + width + " x " + height, { concurrency: 1 }, () => {
            let system;
            let page;

            before(async () => {
                system = await startSystem({
                    name: "pages-fit-" + width,
                    simArgs: ["--profile", path.join(PROFILES, "kmx-all-cards.json")],
                    args: ["-geometry", width + "x" + height + "+0+0"],
                });
                page = system.page;
                await chooseKmxAndPort(page);
                await waitForModuleLamp(page, "/372-KMX/header.html", "status good", "the stack view");
                await waitFor(() => page.$("#local_stack .grid-item.motherboard"), "the stack view's board tiles", 30000);
            });

            after(async () => {
                if (system) await system.stop();
            });

            it("the header keeps its title, and its link lamps only where they show", async () => {
                assert.equal(await page.evaluate(() => window.outerWidth), width, "the window's width");
                const header = await currentFrame(page, "/372-KMX/header.html");
                const title = await header.evaluate(() => {
                    const element = document.querySelector(".ribbon-title");
                    const model = element.querySelector(".ribbon-model");
                    return { text: element.innerText.replace(/\s+/g, " ").trim(), modelShown: model.getClientRects().length > 0 };
                });
                assert.deepEqual(title, { text: "372-N Series KMX", modelShown: true });
                const lampSlotWidth = (frame) => frame.$eval("#link-lamps", (e) => e.getBoundingClientRect().width);
                assert.ok(await lampSlotWidth(header) > 0, "the stack view shows the link lamps");
                for (const address of [KMX + "advanced.html", KMX + "settings/motherboard-settings.html?module=local"]) {
                    await goTo(page, address);
                    await waitFor(async () => (await lampSlotWidth(await currentFrame(page, "/372-KMX/header.html"))) === 0,
                        "no room kept for link lamps on " + address, 60000);
                    // Leave once the page has read what it reads (no read of it is then still on the line).
                    await waitForPageData(page, address);
                }
                await goTo(page, KMX + "stack-view.html");
                await waitFor(() => page.$("#local_stack .grid-item.motherboard"), "the stack view's board tiles", 30000);
            });

            it("the Hardware Connection drop-down covers only its own box", async () => {
                const header = await currentFrame(page, "/372-KMX/header.html");
                await header.click("#hardware-link");
                await waitFor(() => header.$eval("#hardware-dropdown", (e) => !e.classList.contains("hidden")), "the drop-down to open", 60000);
                const box = await header.$eval("#hardware-dropdown", (e) => {
                    const r = e.getBoundingClientRect();
                    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
                });
                const points = await page.evaluate(frameCoverage, box);
                const covered = points.filter((p) => !p.inBox && p.frame);
                const uncovered = points.filter((p) => p.inBox && !p.frame);
                assert.ok(points.some((p) => p.inBox), "points inside the drop-down were tried");
                assert.deepEqual(covered, [], "the page outside the drop-down stays the page's");
                assert.deepEqual(uncovered, [], "the drop-down takes the pointer inside its box");
                await screenshot(page, "stack-view-dropdown-" + width);
                // A click on the page closes it.
                await page.mouse.click(8, 70); // the page title bar, beside the page title
                await waitFor(() => header.$eval("#hardware-dropdown", (e) => e.classList.contains("hidden")), "the drop-down to close", 60000);
                assert.equal(await page.$eval(".ribbon-iframe", (e) => e.getBoundingClientRect().height), 56);
            });

            it("no text is wider than its box on any page", async () => {
                const problems = [];
                await checkPages(page, KMX_PAGES, width, problems);

                // A 372-WQN2 card with both optical channels, then the built-in one.
                for (const simArgs of [["--profile", path.join(PROFILES, "wqn2-console-non-msa.json")], []]) {
                    await replaceBoard(system, "wqn2", simArgs);
                    await goTo(page, WQN_PAGES[0][1]);
                    await waitForModuleLamp(page, "/372-WQN2/WQN-header.html", "status good", "the 372-WQN2 main view");
                    await checkPages(page, WQN_PAGES, width + (simArgs.length ? "-non-msa" : ""), problems);
                }

                await replaceBoard(system, "mcx");
                await goTo(page, MCX_PAGES[0][1]);
                await waitForModuleLamp(page, "/372-MCX/MCX-header.html", "status good", "the 372-MCX main view");
                await checkPages(page, MCX_PAGES, width, problems);

                assert.ok(problems.length === 0, "text cut short at " + width + " x " + height + ":\n" +
                    problems.map((p) => "  " + p.page + ": " + p.element + " \"" + p.text + "\" " + p.scrollWidth + " > " + p.clientWidth).join("\n"));
            });
        });
    }
});
