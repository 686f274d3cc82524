#pragma once
// Stand-ins for the Windows API names the tool uses, with the values Windows gives them.
// Include platform/SystemNames.h, which picks this file or the system's own headers.
#include <cstdint>

// Window messages.
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_DEVICECHANGE = 0x0219;

// Event codes carried in wParam of WM_DEVICECHANGE.
constexpr uintptr_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uintptr_t DBT_DEVICEQUERYREMOVE = 0x8001;
constexpr uintptr_t DBT_DEVICEQUERYREMOVEFAILED = 0x8002;
constexpr uintptr_t DBT_DEVICEREMOVEPENDING = 0x8003;
constexpr uintptr_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr uintptr_t DBT_DEVICETYPESPECIFIC = 0x8005;
// Device type of a notification that names a device interface by its path.
constexpr uint32_t DBT_DEVTYP_DEVICEINTERFACE = 5;

// Message-box styles and answers.
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_TYPEMASK = 0x0F;
constexpr unsigned MB_ICONMASK = 0xF0;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The window menu's own Close command.
constexpr unsigned SC_CLOSE = 0xF060;

// Milliseconds since an arbitrary start, from a monotonic clock, cut to 32 bits: the count
// wraps past zero after about 49.7 days, and every deadline comparison must allow for that.
// Tests may offset it (platform/Tick.h).
uint32_t GetTickCount();

// Suspends the calling thread for at least the given number of milliseconds.
void Sleep(uint32_t milliseconds);
