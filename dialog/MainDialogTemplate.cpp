#include "dialog/MainDialogTemplate.h"

#include "dialog/Resource.h"

namespace {
using enum ControlKind;

// The style names of dialog/MainDialogItems.inc.
constexpr unsigned STYLE_NONE = 0;
constexpr unsigned STYLE_TAB = ITEM_TABSTOP;
constexpr unsigned STYLE_HIDDEN = ITEM_HIDDEN;
constexpr unsigned STYLE_HIDDEN_TAB = ITEM_HIDDEN | ITEM_TABSTOP;
constexpr unsigned STYLE_HIDDEN_DISABLED = ITEM_HIDDEN | ITEM_DISABLED;
constexpr unsigned STYLE_HIDDEN_DISABLED_TAB = ITEM_HIDDEN | ITEM_DISABLED | ITEM_TABSTOP;

constexpr DialogItem MAIN_DIALOG_ITEMS[] = {
#define MAIN_DIALOG_ITEM(id, kind, text, x, y, cx, cy, style)                                      \
    {id, kind, text, x, y, cx, cy, STYLE_##style},
#include "dialog/MainDialogItems.inc"
#undef MAIN_DIALOG_ITEM
};

// The title carries the product's short version, MAJOR.MINOR.
constexpr char MAIN_DIALOG_CAPTION[] = "Ostrel Firmware Update Tool Version v" OSTREL_VERSION_SHORT;

constexpr DialogTemplate MAIN_DIALOG = {
    IDD_MAIN_DIALOG, MAIN_DIALOG_CAPTION, 240, 181, "MS Shell Dlg", 8, MAIN_DIALOG_ITEMS};
} // namespace

const DialogTemplate& MainDialogTemplate() {
    return MAIN_DIALOG;
}

const char* LoadResourceString(int id) {
    switch (id) {
    case IDS_ABOUTBOX:
        return "&About Pellarin...";
    default:
        return "";
    }
}
