// The page's script: it moves reports between WebHID and the WebAssembly module and draws what
// the module tells. The update itself (frames, tries, time-outs, the plan and every line of the
// log) is the module's; nothing here knows the protocol.
"use strict";

(() => {
    // The page's own words: what only a browser can get wrong.
    const TEXT = {
        noWebHid:
            "This browser cannot reach USB devices: it has no WebHID. Open this page in Google " +
            "Chrome, Microsoft Edge or Opera on a desktop computer (Windows, macOS, Linux or " +
            "ChromeOS), from https:// or http://localhost.",
        noDevice:
            "No device was chosen. Press Connect again and choose the device in the browser's list; " +
            "if it is not listed, plug it in and check its cable.",
        cannotOpen:
            "The device cannot be opened. Another program may hold it (close the other update tool " +
            "or browser tab and press Connect again); on Linux the browser also needs the udev rule " +
            "that the README gives.",
        awaitingReturn:
            "The device has left. It is opened again as soon as it is back in its bootloader; " +
            "if it does not come back, press Connect.",
        chooserFailed: "The browser did not show its device list",
        moduleFailed: "The page could not start its update engine",
        fileUnreadable: "cannot read firmware file",
    };
    const PROGRESS_PERIOD_MS = 300; // as the window's progress timer
    const TICK_PERIOD_MS = 5; // lets resends and failures fall due between reports

    const $ = (id) => document.getElementById(id);
    const ui = {
        window: $("window"),
        caption: $("caption"),
        connect: $("connect"),
        load: $("load"),
        write: $("write"),
        file: $("firmware-file"),
        fileName: $("firmware-name"),
        log: $("log"),
        progress: $("progress"),
        status: $("status"),
    };

    let engine = null; // the WebAssembly module
    let device = null; // the open HIDDevice, or null
    let connected = false; // the bootloader has answered: Connect reads Disconnect
    let vendorId = 0;
    let productId = 0;
    let reopening = false;
    // The close of the device let go last: open() waits for it, since a device object is
    // still open until its close has ended.
    let closing = Promise.resolve();

    function showMessage(text) {
        ui.status.textContent = text;
    }

    function errorText(error) {
        if (error && typeof error === "object" && "name" in error)
            return `${error.name}: ${error.message}`;
        return String(error);
    }

    function withString(text, use) {
        const size = engine.lengthBytesUTF8(text) + 1;
        const pointer = engine._malloc(size);
        try {
            engine.stringToUTF8(text, pointer, size);
            return use(pointer);
        } finally {
            engine._free(pointer);
        }
    }

    // ---- what the module tells the page ------------------------------------------------

    const page = {
        sendReport(bytes) {
            const target = device;
            if (target === null) return;
            // A report after an unplug rejects; the engine's resend and the disconnect event
            // take care of what follows.
            target.sendReport(0, bytes).catch(() => {});
        },
        logLine(text) {
            ui.log.textContent += (ui.log.textContent === "" ? "" : "\n") + text;
            ui.log.scrollTop = ui.log.scrollHeight;
        },
        event(name) {
            switch (name) {
                case "connected":
                    // The log is emptied when the bootloader first answers, as the window's is.
                    ui.log.textContent = "";
                    showMessage("");
                    setConnected(true);
                    break;
                case "version":
                    setConnected(true);
                    break;
                case "loaded":
                    ui.write.disabled = false;
                    break;
                case "disconnected":
                    setConnected(false);
                    break;
                case "awaiting_return":
                    showMessage(TEXT.awaitingReturn);
                    break;
                default:
                    break;
            }
        },
        message(text) {
            showMessage(text);
        },
    };

    function setConnected(on) {
        connected = on;
        ui.connect.textContent = on ? "Disconnect" : "Connect";
        ui.load.disabled = !on;
        if (!on) ui.write.disabled = true;
    }

    // ---- the device ----------------------------------------------------------------------

    function onInputReport(event) {
        if (event.device !== device || event.reportId !== 0) return;
        const data = new Uint8Array(event.data.buffer, event.data.byteOffset, event.data.byteLength);
        const length = Math.min(data.length, 64);
        engine.HEAPU8.set(data.subarray(0, length), engine._ostrel_report_buffer());
        engine._ostrel_input_report(length);
    }

    function take(newDevice) {
        device = newDevice;
        device.addEventListener("inputreport", onInputReport);
    }

    function letGo() {
        const old = device;
        device = null;
        if (old === null) return;
        old.removeEventListener("inputreport", onInputReport);
        if (old.opened) closing = old.close().catch(() => {});
    }

    async function openDevice(chosen) {
        try {
            await closing;
            if (!chosen.opened) await chosen.open();
            return true;
        } catch (error) {
            showMessage(`${TEXT.cannotOpen} (${errorText(error)})`);
            return false;
        }
    }

    async function connect() {
        showMessage("");
        let devices;
        try {
            devices = await navigator.hid.requestDevice({filters: [{vendorId, productId}]});
        } catch (error) {
            showMessage(`${TEXT.chooserFailed} (${errorText(error)}).`);
            return;
        }
        if (!devices || devices.length === 0) {
            showMessage(TEXT.noDevice);
            return;
        }
        // Connect again on the device already open (the bootloader has not answered yet)
        // starts its connection afresh on the same open device, as the window reopens its link.
        const chosen = devices[0];
        if (chosen !== device) {
            letGo();
            if (!(await openDevice(chosen))) return;
            take(chosen);
        }
        if (!engine._ostrel_connect(chosen.vendorId, chosen.productId)) letGo();
    }

    function disconnect() {
        engine._ostrel_disconnect();
        letGo();
    }

    function isOurs(candidate) {
        return candidate.vendorId === vendorId && candidate.productId === productId;
    }

    // A device that a reset took away comes back as a new object: it is opened again without
    // the chooser, where the browser still grants it.
    async function reopen(candidates) {
        if (reopening || !engine._ostrel_awaiting_return()) return;
        const back = candidates.find(isOurs);
        if (back === undefined) return;
        reopening = true;
        try {
            if (!(await openDevice(back))) return;
            if (!engine._ostrel_awaiting_return()) {
                if (back.opened) back.close().catch(() => {});
                return;
            }
            take(back);
            if (!engine._ostrel_device_returned(back.vendorId, back.productId)) letGo();
        } finally {
            reopening = false;
        }
    }

    function onDisconnect(event) {
        if (device === null || event.device !== device) return;
        device.removeEventListener("inputreport", onInputReport);
        device = null;
        engine._ostrel_device_left();
        if (engine._ostrel_awaiting_return())
            navigator.hid.getDevices().then(reopen).catch(() => {});
    }

    function onConnect(event) {
        reopen([event.device]).catch(() => {});
    }

    // ---- the firmware file ---------------------------------------------------------------

    async function useFile(file) {
        showMessage("");
        const accepted = withString(file.name, (name) => {
            if (!engine._ostrel_firmware_file_fits(name, file.size)) return null;
            return name;
        });
        if (accepted === null) return;
        let bytes;
        try {
            bytes = new Uint8Array(await file.arrayBuffer());
        } catch (error) {
            showMessage(`${TEXT.fileUnreadable} "${file.name}": ${errorText(error)}`);
            return;
        }
        const pointer = engine._malloc(Math.max(bytes.length, 1));
        try {
            engine.HEAPU8.set(bytes, pointer);
            const used = withString(file.name, (name) =>
                engine._ostrel_use_firmware_file(name, pointer, bytes.length));
            if (used) ui.fileName.textContent = `Firmware: ${file.name}`;
        } finally {
            engine._free(pointer);
        }
    }

    function onDrop(event) {
        event.preventDefault();
        ui.window.classList.remove("dropping");
        const file = event.dataTransfer && event.dataTransfer.files[0];
        if (file && engine !== null) useFile(file).catch((error) => showMessage(errorText(error)));
    }

    // ---- start ---------------------------------------------------------------------------

    function guard(action) {
        return () => {
            Promise.resolve()
                .then(action)
                .catch((error) => showMessage(errorText(error)))
                .finally(() => engine._ostrel_tick());
        };
    }

    function start(module) {
        engine = module;
        const caption = module.UTF8ToString(module._ostrel_caption());
        ui.caption.textContent = caption;
        document.title = caption;
        vendorId = module._ostrel_vendor_id();
        productId = module._ostrel_product_id();

        ui.load.addEventListener("click", guard(() => module._ostrel_load_hex_file()));
        ui.write.addEventListener("click", guard(() => module._ostrel_write_hex_file()));
        ui.file.addEventListener("change", guard(async () => {
            if (ui.file.files.length !== 0) await useFile(ui.file.files[0]);
        }));
        ui.window.addEventListener("dragover", (event) => {
            event.preventDefault();
            ui.window.classList.add("dropping");
        });
        ui.window.addEventListener("dragleave", () => ui.window.classList.remove("dropping"));
        ui.window.addEventListener("drop", onDrop);

        setInterval(() => module._ostrel_tick(), TICK_PERIOD_MS);
        setInterval(() => {
            const range = module._ostrel_progress(1);
            ui.progress.max = range > 0 ? range : 100;
            ui.progress.value = range > 0 ? module._ostrel_progress(0) : 0;
        }, PROGRESS_PERIOD_MS);

        if (!("hid" in navigator) || !navigator.hid) {
            showMessage(TEXT.noWebHid);
            return;
        }
        navigator.hid.addEventListener("disconnect", onDisconnect);
        navigator.hid.addEventListener("connect", onConnect);
        ui.connect.addEventListener("click", guard(() => (connected ? disconnect() : connect())));
        ui.connect.disabled = false;
    }

    createOstrelModule({page})
        .then(start)
        .catch((error) => showMessage(`${TEXT.moduleFailed} (${errorText(error)}).`));
})();
