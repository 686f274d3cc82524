// What the page's script calls: one front end for the page's life, reached through plain C
// functions. Every call returns at once; nothing here waits.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>

#include "dialog/DialogTexts.h"
#include "web/WebFrontEnd.h"
#include "web/WebHidBackend.h"

namespace {
CWebFrontEnd& FrontEnd() {
    static CWebFrontEnd frontEnd(PageHidBackend());
    return frontEnd;
}

// The page hands reports in through this buffer, which is never reallocated.
uint8_t g_reportBuffer[WebHidBackend::REPORT_DATA_SIZE];
} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* ostrel_caption() {
    return MAIN_DIALOG_CAPTION;
}

EMSCRIPTEN_KEEPALIVE const char* ostrel_version() {
    return OSTREL_VERSION;
}

// The IDs the chooser filters on, the build's own (OSTREL_USB_VID and OSTREL_USB_PID).
EMSCRIPTEN_KEEPALIVE int ostrel_vendor_id() {
    return OSTREL_USB_VID;
}

EMSCRIPTEN_KEEPALIVE int ostrel_product_id() {
    return OSTREL_USB_PID;
}

EMSCRIPTEN_KEEPALIVE int ostrel_connect(int vendorId, int productId) {
    return FrontEnd().Connect(static_cast<uint16_t>(vendorId), static_cast<uint16_t>(productId))
               ? 1
               : 0;
}

EMSCRIPTEN_KEEPALIVE void ostrel_disconnect() {
    FrontEnd().Disconnect();
}

EMSCRIPTEN_KEEPALIVE int ostrel_connected() {
    return FrontEnd().Connected() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void ostrel_device_left() {
    FrontEnd().DeviceLeft();
}

EMSCRIPTEN_KEEPALIVE int ostrel_awaiting_return() {
    return FrontEnd().AwaitingReturn() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int ostrel_device_returned(int vendorId, int productId) {
    return FrontEnd().DeviceReturned(static_cast<uint16_t>(vendorId),
                                     static_cast<uint16_t>(productId))
               ? 1
               : 0;
}

EMSCRIPTEN_KEEPALIVE void ostrel_load_hex_file() {
    FrontEnd().LoadHexFile();
}

EMSCRIPTEN_KEEPALIVE void ostrel_write_hex_file() {
    FrontEnd().WriteHexFile();
}

EMSCRIPTEN_KEEPALIVE int ostrel_firmware_file_fits(const char* name, double size) {
    return FrontEnd().FirmwareFileFits(name, size) ? 1 : 0;
}

// The file's bytes in memory the page allocated with malloc and frees after the call.
EMSCRIPTEN_KEEPALIVE int ostrel_use_firmware_file(const char* name, const uint8_t* bytes,
                                                  int size) {
    if (size < 0)
        return 0;
    return FrontEnd().UseFirmwareFile(name, bytes, static_cast<std::size_t>(size)) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE uint8_t* ostrel_report_buffer() {
    return g_reportBuffer;
}

// The report the page has just copied into the report buffer.
EMSCRIPTEN_KEEPALIVE void ostrel_input_report(int length) {
    const std::size_t kept = length < 0 ? 0 : static_cast<std::size_t>(length);
    FrontEnd().InputReport(g_reportBuffer,
                           kept < sizeof g_reportBuffer ? kept : sizeof g_reportBuffer);
}

EMSCRIPTEN_KEEPALIVE void ostrel_tick() {
    FrontEnd().Pump();
}

// The progress bar's position (which 0) or range (which 1).
EMSCRIPTEN_KEEPALIVE int ostrel_progress(int which) {
    int32_t position = 0;
    int32_t range = 0;
    FrontEnd().Progress(position, range);
    return which == 0 ? position : range;
}
}
