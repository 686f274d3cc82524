#include "web/PageCalls.h"

#include <emscripten/emscripten.h>

// Module.page is the page's script object, set before the module is started. The report is
// copied out of the WebAssembly memory, which the next report overwrites.
EM_JS(void, ostrel_page_send_report, (const uint8_t* data, int length),
      { Module.page.sendReport(HEAPU8.slice(data, data + length)); });

EM_JS(void, ostrel_page_log_line, (const char* text, int failure),
      { Module.page.logLine(UTF8ToString(text), failure != 0); });

EM_JS(void, ostrel_page_event, (const char* name), { Module.page.event(UTF8ToString(name)); });

EM_JS(void, ostrel_page_message, (const char* text), { Module.page.message(UTF8ToString(text)); });
