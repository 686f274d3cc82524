// The page's own share of a write against ostrel-flash's write time, both against ostrel-sim
// paced as USB (--timing --pace usb --erase-ms 500), in turns:
//   node tests/web/bench.mjs BUILD [RUNS]
// BUILD holds sim/ostrel-sim, cli/ostrel-flash and the page (web-page/, as tests/web/run.sh
// builds it). Prints one line per run and the medians; exits 1 when the page's share of a
// write is above 10 % of ostrel-flash's write time.
import {spawn} from "node:child_process";
import path from "node:path";
import {launchChromium, openPage, servePage, startBridge, startSim} from "./support.mjs";

const build = path.resolve(process.argv[2] || "build");
const runs = Number(process.argv[3] || 5);
const SIM_ARGS = ["--timing", "--pace", "usb", "--erase-ms", "500"];
const BOUND = 0.10;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// ostrel-flash write's own figure: the seconds of its summary event.
async function flashWrite() {
    const sim = await startSim(path.join(build, "sim/ostrel-sim"), SIM_ARGS);
    try {
        const child = spawn(path.join(build, "cli/ostrel-flash"),
            ["--udp", `127.0.0.1:${sim.port}`, "--json", "write"], {stdio: ["ignore", "pipe", "inherit"]});
        let out = "";
        child.stdout.on("data", (chunk) => (out += chunk));
        const code = await new Promise((resolve) => child.once("exit", resolve));
        if (code !== 0) throw new Error(`ostrel-flash write ended with ${code}`);
        const summary = out.split("\n").filter(Boolean).map(JSON.parse).find((e) => e.event === "summary");
        return summary.seconds * 1000;
    } finally {
        await sim.stop();
    }
}

async function pageWrite(browser, server) {
    const sim = await startSim(path.join(build, "sim/ostrel-sim"), SIM_ARGS);
    const bridge = await startBridge(sim.port);
    const {page, errors} = await openPage(browser.context, server.url,
        {url: bridge.url, vendorId: 0x1209, productId: 0x4f54});
    const line = (text) => page.waitForFunction(
        (wanted) => document.querySelector("[role=log]").textContent.split("\n").includes(wanted),
        text, {timeout: 30000});
    try {
        await page.waitForFunction(() => !document.getElementById("connect").disabled);
        await page.getByRole("button", {name: "Connect", exact: true}).click();
        await line("Device connected");
        await page.getByRole("button", {name: "Load Hex File", exact: true}).click();
        await line("Hex file loaded successfully");
        // Timed in the page: from the click to the verification's line, which a log observer
        // notes the moment it is written.
        await page.evaluate(() => {
            const state = window.hidStandIn.state;
            Object.assign(state, {pageMs: 0, roundTripMs: 0, exchanges: 0, lastInputAt: null,
                                  sentSinceInput: false});
            const log = document.querySelector("[role=log]");
            new MutationObserver(() => {
                if (window.writeEnd === undefined && log.textContent.endsWith("Verification successfull"))
                    window.writeEnd = performance.now();
            }).observe(log, {childList: true, characterData: true, subtree: true});
            window.writeStart = performance.now();
            document.getElementById("write").click();
        });
        await line("Verification successfull");
        const result = await page.evaluate(() => ({
            writeMs: window.writeEnd - window.writeStart,
            ...window.hidStandIn.state,
        }));
        if (errors.length !== 0) throw new Error(errors.join("\n"));
        return result;
    } finally {
        await page.close();
        await bridge.stop();
        await sim.stop();
    }
}

const server = await servePage(path.join(build, "web-page"));
const browser = await launchChromium();
const rows = [];
try {
    for (let run = 1; run <= runs; ++run) {
        const flashMs = await flashWrite();
        const web = await pageWrite(browser, server);
        rows.push({flashMs, ...web});
        console.log(`run ${run}: ostrel-flash ${flashMs.toFixed(0)} ms; page ${web.writeMs.toFixed(0)} ms, ` +
            `its own share ${web.pageMs.toFixed(1)} ms over ${web.exchanges} exchanges, ` +
            `WebSocket, bridge and device ${web.roundTripMs.toFixed(0)} ms`);
    }
} finally {
    await browser.close();
    await server.stop();
}
const flashMs = median(rows.map((r) => r.flashMs));
const pageMs = median(rows.map((r) => r.pageMs));
const share = pageMs / flashMs;
console.log(`median: ostrel-flash write ${flashMs.toFixed(0)} ms; page write ${median(rows.map((r) => r.writeMs)).toFixed(0)} ms; ` +
    `page's own share ${pageMs.toFixed(1)} ms (${(share * 100).toFixed(2)} % of ostrel-flash's write, ` +
    `${(pageMs * 1000 / median(rows.map((r) => r.exchanges))).toFixed(0)} µs an exchange); ` +
    `WebSocket, bridge and device ${median(rows.map((r) => r.roundTripMs)).toFixed(0)} ms`);
if (share > BOUND) {
    console.log(`the page's own share is above ${BOUND * 100} % of ostrel-flash's write time`);
    process.exit(1);
}
