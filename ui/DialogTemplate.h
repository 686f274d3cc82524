#pragma once
#include <QFont>
#include <QRect>
#include <QString>

#include <span>
#include <vector>

class QDialog;
class QIcon;
class QWidget;

// A dialog described as data: the window's caption, size and font and its controls in
// template order, with positions and sizes in dialog units. BuildDialog turns a template into
// Qt widgets, so the window's layout is read from one table instead of from code.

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

// Horizontal and vertical base units of a font, in pixels: the dialog unit is a quarter of
// the first and an eighth of the second.
struct DialogBaseUnits {
    int cx = 0;
    int cy = 0;
};

// The font a template names. "MS Shell Dlg" is the templates' name for "the system's dialog
// font"; here it is the desktop's sans-serif (fontconfig's alias: DejaVu Sans, or whatever the
// desktop configures), at the template's point size. Sizes follow the font, so a wider face
// gives a wider window rather than clipped texts.
QFont DialogFont(const char* face, int pointSize);

// The base units of a font: half of (the width of the 52 letters A-Z and a-z / 26, plus 1),
// in whole pixels, and the font's height. Templates are laid out against these units.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// A rectangle in dialog units in pixels: x * cx / 4 and y * cy / 8, each rounded to the
// nearest pixel.
QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int cx, int cy);

// One built control: its template ID and its widget.
struct DialogControl {
    int id;
    QWidget* widget;
};

// Gives the dialog its caption, font and fixed client size, and creates the controls as its
// direct children in template order, which is also their tab order and stacking order (the
// first control on top). `icon` is what Icon controls show. Returns the controls in
// template order.
std::vector<DialogControl> BuildDialog(QDialog& dialog, const DialogTemplate& tpl,
                                       const QIcon& icon);

// The control with the ID, or null; with repeated IDs the first in template order.
QWidget* FindControl(const std::vector<DialogControl>& controls, int id);
