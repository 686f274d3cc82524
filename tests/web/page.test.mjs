// The update page in Debian's Chromium over the stand-in of navigator.hid, against ostrel-sim.
//   OSTREL_WEB_PAGE=<built page> OSTREL_SIM=<ostrel-sim> node --test tests/web/page.test.mjs
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {after, before, describe, test} from "node:test";
import {
    FLASH_BASE,
    hexImage,
    launchChromium,
    openPage,
    servePage,
    sourceDir,
    startBridge,
    startSim,
} from "./support.mjs";

const pageDir = path.resolve(process.env.OSTREL_WEB_PAGE || "build/web-page");
const simPath = process.env.OSTREL_SIM || "build/sim/ostrel-sim";
const VENDOR_ID = Number(process.env.OSTREL_USB_VID || 0x1209);
const PRODUCT_ID = Number(process.env.OSTREL_USB_PID || 0x4f54);
// The device paced as USB full speed, with a short erase so that a write takes a second.
const PACED = ["--timing", "--pace", "usb", "--erase-ms", "50"];

let browser;
let server;
before(async () => {
    server = await servePage(pageDir);
    browser = await launchChromium();
});
after(async () => {
    await browser?.close();
    await server?.stop();
});

// One page against one simulated device; `run` gets the page, the stand-in's controls and the
// device, and the page's errors are checked after it.
async function withDevice(simArgs, run, {dumpFlash = false, standIn = {}} = {}) {
    const sim = await startSim(simPath, simArgs, {dumpFlash});
    const bridge = await startBridge(sim.port);
    const {page, errors} = await openPage(browser.context, server.url, {
        url: bridge.url,
        vendorId: VENDOR_ID,
        productId: PRODUCT_ID,
        ...standIn,
    });
    let flash = null;
    try {
        await page.getByRole("button", {name: "Connect", exact: true}).waitFor();
        await page.waitForFunction(() => !document.getElementById("connect").disabled || document.getElementById("status").textContent !== "");
        await run({page, bridge, flashOf: async () => (flash = await sim.stop())});
        assert.deepEqual(errors, [], "the page threw");
        if (!standIn.noWebHid) {
            const state = await standInState(page);
            assert.equal(state.unhandledRejections, 0, "a promise of the page went unhandled");
        }
    } finally {
        await page.close();
        await bridge.stop();
        if (flash === null) await sim.stop();
    }
}

// One Intel HEX record with its checksum.
function record(type, address, data) {
    const bytes = [data.length, address >> 8, address & 0xff, type, ...data];
    const sum = bytes.reduce((total, byte) => total + byte, 0);
    return ":" + Buffer.from([...bytes, (0x100 - (sum & 0xff)) & 0xff]).toString("hex").toUpperCase();
}

// A 32-bit little-endian ELF executable: the header, the program headers, then each segment's
// bytes. Each segment is {paddr, vaddr, bytes, memsz}; a memsz past the bytes is a .bss.
function elfFile(segments) {
    const headers = 52 + 32 * segments.length;
    const file = Buffer.alloc(headers + segments.reduce((n, s) => n + s.bytes.length, 0));
    Buffer.from([0x7f, 0x45, 0x4c, 0x46, 1, 1, 1]).copy(file); // 32-bit, little-endian
    file.writeUInt16LE(2, 16); // an executable
    file.writeUInt16LE(8, 18); // MIPS
    file.writeUInt32LE(1, 20);
    file.writeUInt32LE(segments[0].vaddr, 24);
    file.writeUInt32LE(52, 28);
    file.writeUInt16LE(52, 40);
    file.writeUInt16LE(32, 42);
    file.writeUInt16LE(segments.length, 44);
    let offset = headers;
    segments.forEach((segment, i) => {
        const at = 52 + 32 * i;
        [1, offset, segment.vaddr, segment.paddr, segment.bytes.length,
         segment.memsz ?? segment.bytes.length, 5, 4].forEach((value, field) =>
            file.writeUInt32LE(value, at + 4 * field));
        Buffer.from(segment.bytes).copy(file, offset);
        offset += segment.bytes.length;
    });
    return file;
}

const button = (page, name) => page.getByRole("button", {name, exact: true});
const logText = (page) => page.getByRole("log").evaluate((log) => log.textContent);
const statusText = (page) => page.locator("#status").textContent();
const standInState = (page) => page.evaluate(() => ({...window.hidStandIn.state}));

async function waitForLine(page, line, timeout = 15000) {
    await page.waitForFunction(
        (wanted) => document.querySelector("[role=log]").textContent.split("\n").includes(wanted),
        line,
        {timeout});
}

async function connect(page) {
    await button(page, "Connect").click();
    await waitForLine(page, "Device connected");
}

async function loadAndWrite(page) {
    await button(page, "Load Hex File").click();
    await waitForLine(page, "Hex file loaded successfully");
    await button(page, "Write Hex File").click();
}

// The whole update runs alone: it times the page's own share of each exchange, which pages
// running beside it would take from it.
describe("the update page", () => {
    test("a whole update writes the firmware into the device's flash", async () => {
        await withDevice(PACED, async ({page, flashOf}) => {
            await connect(page);
            // Emptied at the first answer, then only the session's lines, without time stamps.
            assert.equal(await logText(page), "Device connected\nBootloader Firmware Version: 1.2");
            assert.equal(await button(page, "Disconnect").isVisible(), true);
            await loadAndWrite(page);
            await waitForLine(page, "Verification successfull");
            assert.deepEqual((await logText(page)).split("\n"), [
                "Device connected",
                "Bootloader Firmware Version: 1.2",
                "Hex file loaded successfully",
                "Flash Erased",
                "Programming completed",
                "Verification successfull",
            ]);
            await page.waitForFunction(() => {
                const bar = document.querySelector("progress");
                return bar.value === bar.max && bar.max > 1;
            });
            // Each next frame goes out inside the answer's own input report event (about
            // 0.1 ms); one left to the 5 ms timer would take milliseconds.
            const {pageMs, exchanges} = await standInState(page);
            assert.ok(exchanges > 200, `${exchanges} exchanges`);
            assert.ok(pageMs / exchanges < 1, `${(pageMs / exchanges).toFixed(2)} ms an exchange`);
            await button(page, "Disconnect").click();
            await waitForLine(page, "Device disconnected");
            // Connect at once again: the device is opened anew after its close has ended, and
            // the log emptied again at the bootloader's answer.
            await button(page, "Connect").click();
            await page.waitForFunction(() => document.querySelector("[role=log]").textContent ===
                "Device connected\nBootloader Firmware Version: 1.2");
            await page.waitForTimeout(400); // past the close of the first connection
            assert.equal(await page.evaluate(() => window.hidStandIn.isOpen()), true);
            await button(page, "Disconnect").click();
            await waitForLine(page, "Device disconnected");
            assert.equal(await button(page, "Connect").isEnabled(), true);

            const flash = await flashOf();
            const image = hexImage(fs.readFileSync(path.join(sourceDir, "res/firmware.hex"), "latin1"));
            assert.ok(image.size > 1000);
            let wrong = 0;
            for (const [address, byte] of image) {
                const at = address - FLASH_BASE;
                if (at >= 0 && at < flash.length && flash[at] !== byte) ++wrong;
            }
            assert.equal(wrong, 0, "bytes of the device's flash differ from the firmware");
        }, {dumpFlash: true});
    });
});

// Every other case has a page, a bridge and a simulated device of its own, so they run side by
// side: most of their time is the device's pacing and the tries' time-outs.
describe("the update page, its other cases", {concurrency: true}, () => {
    test("a firmware file dropped on the page is the one written", async () => {
        const bytes = Array.from({length: 32}, (_, i) => (i * 37 + 5) & 0xff);
        const text = [record(4, 0, [0x1d, 0x00]), record(0, 0x0100, bytes.slice(0, 16)),
                      record(0, 0x0110, bytes.slice(16)), record(1, 0, [])].join("\r\n") + "\r\n";
        await withDevice(PACED, async ({page, flashOf}) => {
            await connect(page);
            const dataTransfer = await page.evaluateHandle((hex) => {
                const transfer = new DataTransfer();
                transfer.items.add(new File([hex], "small.hex", {type: "text/plain"}));
                return transfer;
            }, text);
            await page.dispatchEvent("#window", "drop", {dataTransfer});
            await page.waitForFunction(() =>
                document.getElementById("firmware-name").textContent === "Firmware: small.hex");
            assert.equal(await statusText(page), "");
            await loadAndWrite(page);
            await waitForLine(page, "Verification successfull");
            const flash = await flashOf();
            assert.deepEqual([...flash.subarray(0x100, 0x120)], bytes);
            // The built-in firmware would have written below; the file leaves that erased.
            assert.ok(flash.subarray(0, 0x100).every((byte) => byte === 0xff));
        }, {dumpFlash: true});
    });

    test("an ELF file chosen on the page is written at its physical addresses", async () => {
        // Linked for the cached addresses and loaded at the physical ones; the zeros of the
        // .bss past the second segment's file bytes are not programmed.
        const code = Array.from({length: 40}, (_, i) => (i * 29 + 3) & 0xff);
        const data = [0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88];
        const file = elfFile([
            {paddr: 0x1d000104, vaddr: 0x9d000104, bytes: code},
            {paddr: 0x1d000200, vaddr: 0x9d000200, bytes: data, memsz: 0x40},
        ]);
        await withDevice(PACED, async ({page, flashOf}) => {
            await connect(page);
            await page.locator("#firmware-file").setInputFiles(
                {name: "app.elf", mimeType: "application/octet-stream", buffer: file});
            await page.waitForFunction(() =>
                document.getElementById("firmware-name").textContent === "Firmware: app.elf");
            assert.equal(await statusText(page), "");
            await loadAndWrite(page);
            await waitForLine(page, "Verification successfull");
            const flash = await flashOf();
            assert.deepEqual([...flash.subarray(0x104, 0x104 + code.length)], code);
            assert.deepEqual([...flash.subarray(0x200, 0x208)], data);
            const untouched = [...flash.subarray(0, 0x104), ...flash.subarray(0x104 + code.length, 0x200),
                               ...flash.subarray(0x208, 0x240)];
            assert.ok(untouched.every((byte) => byte === 0xff), "bytes outside the segments written");
        }, {dumpFlash: true});
    });

    test("a device whose flash differs fails the verification", async () => {
        await withDevice([...PACED, "--corrupt-verify", "0"], async ({page}) => {
            await connect(page);
            await loadAndWrite(page);
            await waitForLine(page, "Verification failed");
            assert.equal((await logText(page)).includes("Verification successfull"), false);
        });
    });

    test("a device that never answers is given its 30 tries", async () => {
        await withDevice(["--silent"], async ({page}) => {
            await button(page, "Connect").click();
            await waitForLine(page, "No Response from the device. Operation failed", 20000);
            assert.deepEqual((await logText(page)).split("\n"), [
                "Please reset device and invoke bootloader",
                "No Response from the device. Operation failed",
            ]);
            const state = await standInState(page);
            assert.equal(state.sent, 30);
            // Each try is the same one-report frame, the report's unused tail 0xFF.
            const [first, ...others] = state.firstReports;
            for (const other of others) assert.deepEqual(other, first);
            assert.equal(first.length, 64);
            assert.equal(first[0], 0x01);
            const end = first.indexOf(0x04);
            assert.ok(end > 0 && end < 10, `no end of frame in ${first}`);
            assert.ok(first.slice(end + 1).every((byte) => byte === 0xff), `filler of ${first}`);
            assert.equal(await button(page, "Load Hex File").isDisabled(), true);
        });
    });

    test("a device pulled out during the write ends the connection", async () => {
        await withDevice(PACED, async ({page}) => {
            await connect(page);
            await loadAndWrite(page);
            await waitForLine(page, "Flash Erased");
            await page.waitForFunction(() => window.hidStandIn.state.sent > 60);
            // The browser refuses the device's reports before it tells of the removal: the
            // page's resend after 500 ms meets a dead device.
            await page.evaluate(() => window.hidStandIn.pullOut(700));
            await waitForLine(page, "Device disconnected");
            const lines = (await logText(page)).split("\n");
            assert.equal(lines.at(-1), "Device disconnected");
            assert.equal(lines.includes("Programming completed"), false);
            const state = await standInState(page);
            assert.ok(state.rejectedSends >= 1, "no report met the dead device");
            assert.equal(await button(page, "Connect").isEnabled(), true);
            assert.equal(await button(page, "Write Hex File").isDisabled(), true);
        });
    });

    test("a device reset into its bootloader is opened again without the chooser", async () => {
        await withDevice(PACED, async ({page}) => {
            await page.evaluate(() => (window.hidStandIn.state.silent = true));
            await button(page, "Connect").click();
            await waitForLine(page, "Please reset device and invoke bootloader");
            await page.evaluate(() => window.hidStandIn.reset(300));
            await page.waitForFunction(() => document.getElementById("status").textContent !== "");
            assert.match(await statusText(page), /^The device has left\./);
            await waitForLine(page, "Device connected");
            assert.equal(await statusText(page), "");
            assert.equal(await logText(page), "Device connected\nBootloader Firmware Version: 1.2");
            const state = await standInState(page);
            assert.equal(state.requestCalls, 1);
            assert.equal(state.opens, 2);
            await loadAndWrite(page);
            await waitForLine(page, "Verification successfull");
        });
    });

    // The command line's words for the same files (ostrel-flash --firmware FILE), but for
    // its --address, which the page does not take.
    const refusedFiles = [
        {
            what: "an Intel HEX file with a fault",
            name: "bad.hex",
            // The second line's checksum is wrong (0xFF, where 0xF2 is right); no End Of File.
            bytes: Buffer.from(":020000041D00DD\n:0400000001020304FF\n"),
            lines: [
                "bad.hex: line 2: checksum is 0xff, expected 0xf2",
                "bad.hex: line 2: the text ends without an End Of File record",
                "bad.hex: 2 problems; nothing was sent to the device",
            ],
        },
        {
            what: "a raw binary",
            name: "app.bin",
            bytes: Buffer.from([0x00, 0x9f, 0x10, 0xfe, 0x42, 0x00, 0x01, 0xc8]),
            lines: [
                "\"app.bin\" is not an Intel HEX file: it is binary data (the page takes Intel HEX " +
                "files and 32-bit little-endian ELF executables); nothing was sent to the device",
            ],
        },
    ];
    for (const refused of refusedFiles) {
        test(`${refused.what} is refused before anything is sent`, async () => {
            await withDevice(PACED, async ({page}) => {
                await connect(page);
                const sentBefore = (await standInState(page)).sent;
                await page.locator("#firmware-file").setInputFiles(
                    {name: refused.name, mimeType: "application/octet-stream", buffer: refused.bytes});
                await page.waitForFunction(() => document.getElementById("status").textContent !== "");
                assert.deepEqual((await statusText(page)).split("\n"), refused.lines);
                assert.equal(await page.locator("#firmware-name").textContent(), "Firmware: built-in");
                assert.equal((await standInState(page)).sent, sentBefore);
                assert.equal(await button(page, "Write Hex File").isDisabled(), true);
            });
        });
    }

    const refusals = [
        {name: "the chooser closed without a device", standIn: {}, setup: "chooser", expect: /No device was chosen/},
        {name: "a device another program holds", standIn: {}, setup: "refuseOpen", expect: /cannot be opened/},
    ];
    for (const refusal of refusals) {
        test(`${refusal.name} is said clearly`, async () => {
            await withDevice(PACED, async ({page}) => {
                await page.evaluate((setup) => {
                    if (setup === "chooser") window.hidStandIn.state.chooser = "cancel";
                    else window.hidStandIn.state.refuseOpen = true;
                }, refusal.setup);
                await button(page, "Connect").click();
                await page.waitForFunction(() => document.getElementById("status").textContent !== "");
                assert.match(await statusText(page), refusal.expect);
                assert.equal(await logText(page), "");
                assert.equal((await standInState(page)).sent, 0);
            });
        });
    }

    test("a browser without WebHID names the browsers that have it", async () => {
        await withDevice(PACED, async ({page}) => {
            const status = await statusText(page);
            assert.match(status, /Chrome/);
            assert.match(status, /Edge/);
            assert.match(status, /Opera/);
            assert.equal(await button(page, "Connect").isDisabled(), true);
        }, {standIn: {noWebHid: true}});
    });
});
