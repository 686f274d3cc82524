#pragma once
#include <span>

// A dialog described as data: the window's caption, size and font and its controls in
// template order, with positions and sizes in dialog units. Each window system builds its
// controls from these tables, so the window's layout exists once.

enum class ControlKind {
    PushButton,
    DefPushButton, // the button Enter presses wherever the focus is
    ProgressBar,
    LogEdit,   // multi-line, read-only, vertical scroll bar, scrolls to its caret
    Edit,      // one line, scrolls horizontally
    ComboBox,  // drop-down list with an edit field
    GroupBox,  // a titled frame; the controls "inside" it are its siblings
    Label,     // left-aligned static text
    CheckBox,  // automatic: a click toggles it before the click is reported
    IpAddress, // four octet fields
    Icon,      // the program icon at its natural size
};

enum ItemStyle : unsigned {
    ITEM_HIDDEN = 1u << 0,
    ITEM_DISABLED = 1u << 1,
    ITEM_TABSTOP = 1u << 2,
};

struct DialogItem {
    int id; // IDC_STATIC for controls nothing refers to
    ControlKind kind;
    const char* text;
    int x, y, cx, cy; // dialog units
    unsigned style;   // ItemStyle bits
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy; // client area, dialog units
    const char* fontFace;
    int pointSize;
    std::span<const DialogItem> items;
};
