#include "platform/Interrupt.h"

#include <windows.h>

#include <atomic>

namespace {

// Written by the console's control handler, which the system runs on a thread of its own.
// Process-wide by nature, since the console's events are.
std::atomic<int> g_interrupts{0};

BOOL WINAPI OnControl(DWORD event) {
    // Ctrl-C and Ctrl-Break are taken over; closing the console window or logging off still ends
    // the program as the system does, since it would not wait for the main loop.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    g_interrupts.fetch_add(1);
    return TRUE;
}

} // namespace

void CatchInterrupts() {
    SetConsoleCtrlHandler(OnControl, TRUE);
}

int InterruptCount() {
    return g_interrupts.load();
}

int InterruptExitStatus() {
    // STATUS_CONTROL_C_EXIT: what a console program that Ctrl-C ended leaves its caller.
    return g_interrupts.load() != 0 ? static_cast<int>(0xC000013AUL) : 0;
}

void RaiseInterrupt() {
    OnControl(CTRL_C_EVENT);
}

void ClearInterrupts() {
    g_interrupts.store(0);
}
