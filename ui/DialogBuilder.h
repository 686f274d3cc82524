#pragma once
#include <QFont>
#include <QRect>
#include <QString>

#include <vector>

#include "dialog/DialogTemplate.h"

class QDialog;
class QIcon;
class QWidget;

// The Qt side of the dialog templates of dialog/DialogTemplate.h: BuildDialog turns a
// template into Qt widgets, so the window's layout is read from one table instead of from
// code.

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
