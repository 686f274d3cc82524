// A stand-in of navigator.hid for the page's tests, injected before the page's scripts
// (Playwright's addInitScript) and never part of the page. Its one device carries output
// reports over a WebSocket to the bridge (bridge.mjs) and hands the bridge's input reports to
// the page as inputreport events. window.hidStandIn lets the test pull the device out, reset
// it, refuse the chooser or the open, and read what happened.
// eslint-disable-next-line no-unused-vars
function installHidStandIn({url, vendorId, productId, noWebHid}) {
    if (noWebHid) {
        delete Navigator.prototype.hid;
        return;
    }

    const socket = new WebSocket(url);
    socket.binaryType = "arraybuffer";
    const pending = [];
    socket.addEventListener("open", () => {
        for (const data of pending.splice(0)) socket.send(data);
    });

    const state = {
        chooser: "device", // "device": the user picks the device; "cancel": closes the list
        refuseOpen: false, // open() rejects, as for a device another program holds
        silent: false, // the device is not in its bootloader: reports go nowhere
        requestCalls: 0,
        opens: 0,
        sent: 0,
        firstReports: [], // the first few output reports, as arrays of bytes
        rejectedSends: 0,
        unhandledRejections: 0,
        // The page's own time an exchange: from an input report handed to the page to the
        // last output report it sent before the next input report, summed.
        pageMs: 0,
        exchanges: 0,
        // From the last output report of a burst to the first input report after it: the
        // WebSocket, the bridge and the device.
        roundTripMs: 0,
        lastInputAt: null,
        lastSendAt: null,
        sentSinceInput: false,
    };
    window.addEventListener("unhandledrejection", () => ++state.unhandledRejections);

    const hid = new EventTarget();
    let current = null; // the device object plugged in now

    class StandInDevice extends EventTarget {
        constructor() {
            super();
            this.vendorId = vendorId;
            this.productId = productId;
            this.productName = "Ostrel bootloader (stand-in)";
            this.collections = [];
            this.opened = false;
            this.plugged = true;
        }
        async open() {
            if (!this.plugged) throw new DOMException("The device was disconnected.", "NotFoundError");
            if (state.refuseOpen) throw new DOMException("Failed to open the device.", "NotAllowedError");
            this.opened = true;
            ++state.opens;
        }
        // As in the browser, the device stays open until the close has ended (here long
        // enough for a quick Connect to come first).
        async close() {
            await new Promise((resolve) => setTimeout(resolve, 300));
            this.opened = false;
        }
        async sendReport(reportId, data) {
            if (!this.plugged || !this.opened) {
                ++state.rejectedSends;
                throw new DOMException("Failed to write the report.", "NotAllowedError");
            }
            if (reportId !== 0 || data.byteLength !== 64)
                throw new TypeError(`report ${reportId} of ${data.byteLength} bytes`);
            const now = performance.now();
            if (!state.sentSinceInput && state.lastInputAt !== null) state.exchanges++;
            state.sentSinceInput = true;
            state.lastSendAt = now;
            ++state.sent;
            if (state.firstReports.length < 4) state.firstReports.push(Array.from(new Uint8Array(data)));
            if (state.silent) return;
            const copy = new Uint8Array(data).buffer;
            if (socket.readyState === WebSocket.OPEN) socket.send(copy);
            else pending.push(copy);
        }
    }

    socket.addEventListener("message", (message) => {
        const device = current;
        if (device === null || !device.opened) return;
        const now = performance.now();
        if (state.sentSinceInput && state.lastInputAt !== null) {
            state.pageMs += state.lastSendAt - state.lastInputAt;
            state.roundTripMs += now - state.lastSendAt;
        }
        state.sentSinceInput = false;
        state.lastInputAt = now;
        const event = new Event("inputreport");
        Object.defineProperties(event, {
            device: {value: device},
            reportId: {value: 0},
            data: {value: new DataView(message.data)},
        });
        device.dispatchEvent(event);
    });

    function plugIn() {
        current = new StandInDevice();
        return current;
    }

    // The device goes at once; the browser tells of it after `ms` (0: at once).
    function pullOut(ms = 0) {
        const gone = current;
        if (gone === null) return;
        gone.plugged = false;
        gone.opened = false;
        current = null;
        const tell = () => {
            const event = new Event("disconnect");
            Object.defineProperty(event, "device", {value: gone});
            hid.dispatchEvent(event);
        };
        if (ms > 0) setTimeout(tell, ms);
        else tell();
    }

    hid.requestDevice = async (options) => {
        ++state.requestCalls;
        const filter = options && options.filters && options.filters[0];
        if (!filter || filter.vendorId !== vendorId || filter.productId !== productId) return [];
        if (state.chooser !== "device" || current === null) return [];
        return [current];
    };
    hid.getDevices = async () => (current !== null ? [current] : []);

    Object.defineProperty(Navigator.prototype, "hid", {get: () => hid, configurable: true});

    plugIn();
    window.hidStandIn = {
        state,
        pullOut,
        isOpen: () => current !== null && current.opened,
        // The reset into the bootloader: the device leaves, and after `ms` a new device object
        // arrives that answers.
        reset(ms) {
            pullOut();
            setTimeout(() => {
                state.silent = false;
                const back = plugIn();
                const event = new Event("connect");
                Object.defineProperty(event, "device", {value: back});
                hid.dispatchEvent(event);
            }, ms);
        },
    };
}
