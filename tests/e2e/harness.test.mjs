// The harness drives only the program it started. Every test file starts a
// program at the same moment as the others, each on a debugging port that
// was free when the harness picked it; another program may bind that port
// first. The program whose port was taken runs on without a debugging
// server, and the other one answers on that port: a harness that went by the
// port alone drove the other file's program (its page already past the board
// choice, its file dialogs answered from the other file's list).

import assert from "node:assert/strict";
import net from "node:net";
import { describe, it } from "node:test";

import { STACK_VIEW, chooseKmxAndPort, isModuleView, lampClass, startSystem, waitFor } from "./harness.mjs";

describe("the harness", { timeout: 240000 }, () => {
    it("never talks to what holds the debugging port it gave its program", async () => {
        // Something else listens on the port the first start is given.
        const asked = [];
        const holder = net.createServer((socket) => {
            asked.push(socket.remoteAddress);
            socket.destroy();
        });
        await new Promise((resolve, reject) => {
            holder.once("error", reject);
            holder.listen(0, "127.0.0.1", resolve);
        });
        const taken = holder.address().port;
        let system;
        try {
            system = await startSystem({ name: "harness-port-taken", debugPort: taken });
            assert.match(system.output(), /Cannot start http server for devtools/, "the first start found the port taken");
            assert.deepEqual(asked, [], "nothing was asked of what holds the port");
            assert.ok(isModuleView(system.page.url()), system.page.url());
            // The program started again serves as any other.
            const header = await chooseKmxAndPort(system.page);
            assert.ok(system.page.url().startsWith(STACK_VIEW));
            await waitFor(async () => (await lampClass(header, "module-border")) === "status good", "the module lamp to turn good", 60000);
            assert.deepEqual(asked, []);
        } finally {
            if (system) await system.stop();
            holder.close();
        }
    });
});
