/*
 * Holds the two dialog descriptions as constant tables and looks up string resources by ID.
 * DIALOG_ITEM turns each row of an .inc file into a DialogItem, the rows form an array, and each
 * template refers to its array without copying it. The accessors hand out references that stay
 * valid for the whole run.
 */
#include "dialog/MainDialogTemplate.h"

#include "dialog/DialogTexts.h"
#include "dialog/Resource.h"
#include "platform/SystemNames.h"

namespace {
using enum ControlKind;

// The style names of the .inc tables.
constexpr unsigned STYLE_NONE = 0;
constexpr unsigned STYLE_TAB = ITEM_TABSTOP;
constexpr unsigned STYLE_HIDDEN = ITEM_HIDDEN;
constexpr unsigned STYLE_HIDDEN_TAB = ITEM_HIDDEN | ITEM_TABSTOP;
constexpr unsigned STYLE_HIDDEN_DISABLED = ITEM_HIDDEN | ITEM_DISABLED;
constexpr unsigned STYLE_HIDDEN_DISABLED_TAB = ITEM_HIDDEN | ITEM_DISABLED | ITEM_TABSTOP;

// The style column is pasted onto STYLE_, so a row with TAB takes STYLE_TAB; a new combination
// needs its constant above.
#define DIALOG_ITEM(id, kind, text, x, y, cx, cy, style)                                           \
    {id, kind, text, x, y, cx, cy, STYLE_##style},
constexpr DialogItem MAIN_DIALOG_ITEMS[] = {
#include "dialog/MainDialogItems.inc"
};
constexpr DialogItem ABOUT_BOX_ITEMS[] = {
#include "dialog/AboutBoxItems.inc"
};
#undef DIALOG_ITEM

constexpr DialogTemplate MAIN_DIALOG = {
    IDD_MAIN_DIALOG, MAIN_DIALOG_CAPTION, 240, 181, "MS Shell Dlg", 8, MAIN_DIALOG_ITEMS};
constexpr DialogTemplate ABOUT_BOX = {IDD_ABOUTBOX,   ABOUT_BOX_CAPTION, 260, 55, "MS Shell Dlg", 8,
                                      ABOUT_BOX_ITEMS};
} // namespace

const DialogTemplate& MainDialogTemplate() {
    return MAIN_DIALOG;
}

const DialogTemplate& AboutBoxTemplate() {
    return ABOUT_BOX;
}

const char* LoadResourceString(int id) {
    switch (id) {
    case IDS_ABOUTBOX:
        return ABOUT_MENU_TEXT;
    default:
        return "";
    }
}
