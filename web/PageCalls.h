#pragma once
#include <cstdint>

// What the WebAssembly code calls in the page (defined in web/PageCalls.cpp, each a few lines
// of JavaScript that hand the call to the page's own script, web/page/ostrel-web-page.js).
extern "C" {
// Sends one 64-byte output report (report ID 0) to the open device.
void ostrel_page_send_report(const uint8_t* data, int length);
// Appends one line to the log; failure marks a line that reports a failure.
void ostrel_page_log_line(const char* text, int failure);
// Tells the page of a session event by its name ("connected", "verified", ...), before its
// lines, or of the page's own state ("loaded", "disconnected", "awaiting_return").
void ostrel_page_event(const char* name);
// Shows a message the user must act on (a link's failure, a firmware file's problems).
void ostrel_page_message(const char* text);
}
