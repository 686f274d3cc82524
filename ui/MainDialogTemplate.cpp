/*
 * Holds the main window's layout as a constant table, together with its caption and its one
 * resource string. BuildDialog walks the table in order to create the widgets, and code elsewhere
 * reaches them by ID through FindControl. Entries that share IDC_STATIC cannot be told apart that
 * way: a lookup returns the first of them, the "Serial Port" group box. A control that code must
 * address therefore needs an ID of its own.
 */
#include "ui/MainDialogTemplate.h"

#include "ui/Resource.h"

namespace {
using enum ControlKind;

// A hidden control with ITEM_TABSTOP still gets a strong focus policy and its place in the tab
// chain. Qt passes over it while it is hidden, so showing it later needs no change to the order.
constexpr unsigned HIDDEN_TAB = ITEM_HIDDEN | ITEM_TABSTOP;
// For these controls showing is not enough: they also stay disabled until setEnabled(true) is
// called.
constexpr unsigned HIDDEN_DISABLED_TAB = ITEM_HIDDEN | ITEM_DISABLED | ITEM_TABSTOP;

// Template order, which is the tab order and the stacking order (first on top). The hidden
// controls overlap one another and the log box; nothing shows them, so the user sees rows
// 1 to 5 and the two labels at the end. No button is the default button.
// clang-format off
constexpr DialogItem MAIN_DIALOG_ITEMS[] = {
    // ID                 kind         text                        x    y    cx   cy   style
    {IDC_CONNECT,         PushButton,  "Connect",                  7,   27,  74,  24,  ITEM_TABSTOP},
    {IDC_LOAD_HEX_FILE,   PushButton,  "Load Hex File",            83,  27,  74,  24,  ITEM_TABSTOP},
    {IDC_WRITE_HEX_FILE,  PushButton,  "Write Hex File",           159, 27,  74,  24,  ITEM_TABSTOP},
    {IDC_PROGRESS,        ProgressBar, "",                         7,   54,  226, 8,   0},
    {IDC_LOG,             LogEdit,     "",                         7,   68,  226, 106, 0},
    {IDC_PROGRAM,         PushButton,  "Program",                  85,  76,  58,  14,  HIDDEN_TAB},
    {IDC_VERIFY,          PushButton,  "Verify",                   173, 78,  60,  14,  HIDDEN_TAB},
    {IDC_ERASE,           PushButton,  "Erase",                    111, 83,  60,  14,  HIDDEN_TAB},
    {IDC_RUN_APPLICATION, PushButton,  "Run Application",          46,  86,  60,  14,  HIDDEN_TAB},
    {IDC_COM_PORT,        ComboBox,    "",                         23,  113, 54,  59,  HIDDEN_TAB},
    {IDC_BAUD_RATE,       ComboBox,    "",                         86,  113, 54,  59,  HIDDEN_TAB},
    {IDC_COMM_SETTINGS,   GroupBox,    "Communication Settings",   7,   129, 226, 42,  ITEM_HIDDEN},
    {IDC_BAUD_RATE_LABEL, Label,       "Baud Rate",                85,  102, 34,  8,   ITEM_HIDDEN},
    {IDC_BOOTLOADER_VER,  PushButton,  "Bootloader Ver",           21,  75,  58,  14,  HIDDEN_TAB},
    {IDC_STATIC,          GroupBox,    "Serial Port",              16,  92,  175, 38,  ITEM_HIDDEN | ITEM_DISABLED},
    {IDC_COM_PORT_LABEL,  Label,       "Com Port",                 23,  104, 30,  8,   ITEM_HIDDEN},
    {IDC_STATIC,          GroupBox,    "USB",                      13,  134, 175, 40,  ITEM_HIDDEN},
    {IDC_VID,             Edit,        "",                         27,  143, 50,  14,  HIDDEN_TAB},
    {IDC_PID,             Edit,        "",                         85,  143, 53,  14,  HIDDEN_TAB},
    {IDC_STATIC,          Label,       "VID",                      25,  132, 12,  8,   ITEM_HIDDEN},
    {IDC_STATIC,          Label,       "PID",                      85,  132, 12,  8,   ITEM_HIDDEN},
    {IDC_ENABLE_SERIAL,   CheckBox,    "Enable",                   149, 116, 37,  10,  HIDDEN_DISABLED_TAB},
    {IDC_ENABLE_USB,      CheckBox,    "Enable",                   149, 148, 37,  10,  HIDDEN_DISABLED_TAB},
    {IDC_STATIC,          GroupBox,    "Ethernet",                 16,  132, 176, 40,  ITEM_HIDDEN | ITEM_DISABLED},
    {IDC_IP_ADDRESS,      IpAddress,   "",                         26,  135, 113, 15,  HIDDEN_TAB},
    {IDC_STATIC,          Label,       "IP Address",               26,  126, 36,  8,   ITEM_HIDDEN},
    {IDC_ENABLE_ETHERNET, CheckBox,    "Enable",                   146, 104, 37,  10,  HIDDEN_DISABLED_TAB},
    {IDC_UDP_PORT,        Edit,        "",                         113, 121, 68,  14,  HIDDEN_TAB},
    {IDC_STATIC,          Label,       "UDP Port",                 26,  151, 30,  8,   ITEM_HIDDEN},
    {IDC_STATIC,          Label,       "Ostrel : Firmware Update", 11,  6,   102, 8,   0},
    {IDC_STATIC,          Label,       "Firmware Version 1.3.2",   12,  16,  75,  8,   0},
};
// clang-format on

// The title carries the product's short version, MAJOR.MINOR.
constexpr char MAIN_DIALOG_CAPTION[] = "Ostrel Firmware Update Tool Version v" OSTREL_VERSION_SHORT;

// The size is in dialog units, like the table's coordinates, and becomes pixels only once the font
// is known: with base units of 6 by 13, 240 by 181 gives 360 by 294 pixels. The visible rows span
// 7 to 233 across and the log box ends at 174, which leaves a margin of 7 units at the left, right
// and bottom. A change to the size has to be matched in the rows to keep those margins.
constexpr DialogTemplate MAIN_DIALOG = {
    IDD_MAIN_DIALOG, MAIN_DIALOG_CAPTION, 240, 181, "MS Shell Dlg", 8, MAIN_DIALOG_ITEMS};
} // namespace

// The reference is to a constant with static storage, so it stays valid for the whole run and
// callers may keep it.
const DialogTemplate& MainDialogTemplate() {
    return MAIN_DIALOG;
}

// Returns a string literal, which the caller must not free. An unknown ID gives an empty string
// rather than null, so the result can be used without a null check.
const char* LoadResourceString(int id) {
    switch (id) {
    case IDS_ABOUTBOX:
        // The ampersand marks the letter after it as the keyboard mnemonic when the text is used
        // in a menu.
        return "&About Pellarin...";
    default:
        return "";
    }
}
