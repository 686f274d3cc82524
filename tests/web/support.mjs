// What the page's tests and benchmark stand on: the simulated device (ostrel-sim over UDP on
// 127.0.0.1), the bridge from the browser's WebSocket to it, a static server for the page and
// Debian's Chromium.
import {spawn} from "node:child_process";
import dgram from "node:dgram";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {chromium} from "playwright-core";
import {WebSocketServer} from "ws";

export const REPORT_SIZE = 64;
export const FLASH_BASE = 0x9d000000;
export const FLASH_SIZE = 5 * 1024 * 1024;

const here = path.dirname(new URL(import.meta.url).pathname);
export const sourceDir = path.resolve(here, "../..");

// ostrel-sim on a free UDP port of 127.0.0.1; `args` are its device and fault options.
export async function startSim(simPath, args = [], {dumpFlash = false} = {}) {
    const dumpPath = dumpFlash
        ? path.join(fs.mkdtempSync(path.join(os.tmpdir(), "ostrel-web-flash-")), "flash.bin")
        : null;
    const all = ["--udp", "127.0.0.1:0", ...args, ...(dumpPath ? ["--dump-flash", dumpPath] : [])];
    const child = spawn(simPath, all, {stdio: ["ignore", "pipe", "inherit"]});
    const port = await new Promise((resolve, reject) => {
        let text = "";
        const timer = setTimeout(() => reject(new Error("ostrel-sim did not start")), 5000);
        child.once("exit", (code) => reject(new Error(`ostrel-sim ended with ${code}`)));
        child.stdout.on("data", (chunk) => {
            text += chunk;
            const match = /listening on udp 127\.0\.0\.1:(\d+)/.exec(text);
            if (match) {
                clearTimeout(timer);
                resolve(Number(match[1]));
            }
        });
    });
    child.removeAllListeners("exit");
    return {
        port,
        // Stops the device; with dumpFlash, resolves to its program flash.
        async stop() {
            const ended = new Promise((resolve) => child.once("exit", resolve));
            child.kill("SIGTERM");
            await ended;
            if (!dumpPath) return null;
            const flash = fs.readFileSync(dumpPath);
            fs.rmSync(path.dirname(dumpPath), {recursive: true, force: true});
            return flash;
        },
    };
}

// The bridge: each output report from the stand-in goes to the device as one datagram (the
// filler behind a frame is bytes outside any frame, which the device passes over, as on USB);
// each datagram the device answers with goes back cut into 64-byte input reports, the part the
// data does not fill 0xFF.
export async function startBridge(simPort) {
    const server = new WebSocketServer({host: "127.0.0.1", port: 0});
    await new Promise((resolve) => server.once("listening", resolve));
    const stats = {reports: 0, replies: 0};
    server.on("connection", (socket) => {
        const udp = dgram.createSocket("udp4");
        udp.on("message", (datagram) => {
            ++stats.replies;
            for (let offset = 0; offset < datagram.length; offset += REPORT_SIZE) {
                const report = Buffer.alloc(REPORT_SIZE, 0xff);
                datagram.copy(report, 0, offset, Math.min(offset + REPORT_SIZE, datagram.length));
                socket.send(report);
            }
        });
        socket.on("message", (data) => {
            ++stats.reports;
            udp.send(data, simPort, "127.0.0.1");
        });
        socket.on("close", () => udp.close());
    });
    return {
        url: `ws://127.0.0.1:${server.address().port}`,
        stats,
        stop: () => new Promise((resolve) => {
            for (const client of server.clients) client.terminate();
            server.close(resolve);
        }),
    };
}

// The page's folder served by Python's own static server, as a user would serve it: plain
// files, no headers of the page's own.
export async function servePage(dir) {
    const child = spawn("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.1", "-d", dir, "0"],
        {stdio: ["ignore", "pipe", "ignore"]});
    const port = await new Promise((resolve, reject) => {
        let text = "";
        const timer = setTimeout(() => reject(new Error("python3 -m http.server did not start")), 5000);
        child.once("exit", (code) => reject(new Error(`python3 -m http.server ended with ${code}`)));
        child.stdout.on("data", (chunk) => {
            text += chunk;
            const match = /port (\d+)/.exec(text);
            if (match) {
                clearTimeout(timer);
                resolve(Number(match[1]));
            }
        });
    });
    child.removeAllListeners("exit");
    return {
        url: `http://127.0.0.1:${port}/`,
        stop: () => new Promise((resolve) => {
            child.once("exit", resolve);
            child.kill("SIGTERM");
        }),
    };
}

// Debian's Chromium, headless, with a fresh profile and nothing that reaches the network.
export async function launchChromium() {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "ostrel-web-chromium-"));
    const asRoot = typeof process.getuid === "function" && process.getuid() === 0;
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: process.env.OSTREL_CHROMIUM || "/usr/bin/chromium",
        headless: true,
        chromiumSandbox: !asRoot,
        args: [
            "--headless",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
        ],
    });
    return {
        context,
        async close() {
            await context.close();
            fs.rmSync(profile, {recursive: true, force: true});
        },
    };
}

// A page with the stand-in of navigator.hid installed before its own scripts run.
export async function openPage(context, pageUrl, standIn) {
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    const script = fs.readFileSync(path.join(here, "hid-stand-in.js"), "utf8");
    await page.addInitScript({content: `${script}\ninstallHidStandIn(${JSON.stringify(standIn)});`});
    await page.goto(pageUrl);
    return {page, errors};
}

// The Data records of an Intel HEX text as the device's flash holds them: address (bit 31 set,
// as the tool sends them) to byte.
export function hexImage(text) {
    const bytes = new Map();
    let base = 0;
    for (const line of text.split(/\r?\n/)) {
        if (!line.startsWith(":")) continue;
        const record = Buffer.from(line.slice(1), "hex");
        const count = record[0];
        const offset = record.readUInt16BE(1);
        const type = record[3];
        if (type === 0x04) base = record.readUInt16BE(4) << 16;
        else if (type === 0x02) base = record.readUInt16BE(4) << 4;
        else if (type === 0x00)
            for (let i = 0; i < count; ++i) bytes.set(((base + offset + i) | 0x80000000) >>> 0, record[4 + i]);
    }
    return bytes;
}
