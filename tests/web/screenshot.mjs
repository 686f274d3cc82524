// The picture of the page after a write, for the README: the page over the stand-in of
// navigator.hid against ostrel-sim, in Debian's Chromium.
//   node tests/web/screenshot.mjs BUILD docs/web-page.png
import path from "node:path";
import {launchChromium, openPage, servePage, startBridge, startSim} from "./support.mjs";

const build = path.resolve(process.argv[2] || "build");
const output = path.resolve(process.argv[3] || "docs/web-page.png");

const sim = await startSim(path.join(build, "sim/ostrel-sim"), ["--timing", "--pace", "usb", "--erase-ms", "50"]);
const bridge = await startBridge(sim.port);
const server = await servePage(path.join(build, "web-page"));
const browser = await launchChromium();
try {
    const {page} = await openPage(browser.context, server.url, {url: bridge.url, vendorId: 0x1209, productId: 0x4f54});
    await page.setViewportSize({width: 720, height: 520});
    const line = (text) => page.waitForFunction(
        (wanted) => document.querySelector("[role=log]").textContent.split("\n").includes(wanted), text);
    await page.waitForFunction(() => !document.getElementById("connect").disabled);
    await page.getByRole("button", {name: "Connect", exact: true}).click();
    await line("Device connected");
    await page.getByRole("button", {name: "Load Hex File", exact: true}).click();
    await line("Hex file loaded successfully");
    await page.getByRole("button", {name: "Write Hex File", exact: true}).click();
    await line("Verification successfull");
    // The progress bar follows on its 300 ms timer.
    await page.waitForFunction(() => {
        const bar = document.querySelector("progress");
        return bar.value === bar.max && bar.max > 1;
    });
    await page.locator("#window").screenshot({path: output});
    console.log(output);
} finally {
    await browser.close();
    await server.stop();
    await bridge.stop();
    await sim.stop();
}
