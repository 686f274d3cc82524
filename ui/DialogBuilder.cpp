#include "ui/DialogBuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cstring>

#include "ui/IpAddressCtrl.h"
#include "ui/LogEdit.h"

namespace {
// The size the system draws a program icon at in a dialog, whatever the control's template
// size says.
constexpr int ICON_SIZE = 32;

// a * b / c rounded to the nearest integer, halves away from zero, for the non-negative
// figures of a template.
int MulDiv(int a, int b, int c) {
    return (2 * a * b + c) / (2 * c);
}

QWidget* CreateControl(QWidget& parent, const DialogItem& item, const QIcon& icon) {
    const QString text = QString::fromLocal8Bit(item.text != nullptr ? item.text : "");
    switch (item.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(text, &parent);
        // A push button with the focus takes Enter for itself; only the default button takes
        // it from everywhere else.
        button->setAutoDefault(true);
        button->setDefault(item.kind == ControlKind::DefPushButton);
        return button;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(&parent);
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    }
    case ControlKind::LogEdit:
        return new CLogEdit(&parent);
    case ControlKind::Edit:
        return new QLineEdit(text, &parent);
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(&parent);
        combo->setEditable(true);
        // Typing into the edit field chooses nothing and adds nothing to the list.
        combo->setInsertPolicy(QComboBox::NoInsert);
        return combo;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(text, &parent);
    case ControlKind::Label: {
        auto* label = new QLabel(text, &parent);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(text, &parent);
    case ControlKind::IpAddress:
        return new CIpAddressCtrl(&parent);
    case ControlKind::Icon: {
        auto* label = new QLabel(&parent);
        label->setPixmap(icon.pixmap(ICON_SIZE, ICON_SIZE));
        return label;
    }
    }
    return new QWidget(&parent);
}

Qt::FocusPolicy FocusPolicyOf(const DialogItem& item) {
    if ((item.style & ITEM_TABSTOP) != 0)
        return Qt::StrongFocus;
    switch (item.kind) {
    case ControlKind::GroupBox:
    case ControlKind::Label:
    case ControlKind::Icon:
    case ControlKind::ProgressBar:
        return Qt::NoFocus;
    default:
        // Out of the tab order, but a click still gives the focus (the log box).
        return Qt::ClickFocus;
    }
}

QRect GeometryOf(const DialogItem& item, const DialogBaseUnits& units, const QWidget& widget) {
    QRect rect = MapDialogRect(units, item.x, item.y, item.cx, item.cy);
    switch (item.kind) {
    case ControlKind::ComboBox:
        // A combo box's template height is that of its dropped-down list; the closed box is
        // as high as its font makes it.
        rect.setHeight(widget.sizeHint().height());
        break;
    case ControlKind::Icon:
        rect.setSize(QSize(ICON_SIZE, ICON_SIZE));
        break;
    default:
        break;
    }
    return rect;
}
} // namespace

QFont DialogFont(const char* face, int pointSize) {
    QFont font;
    if (face == nullptr || std::strcmp(face, "MS Shell Dlg") == 0 ||
        std::strcmp(face, "MS Shell Dlg 2") == 0) {
        font.setFamilies({QStringLiteral("Sans Serif")});
        font.setStyleHint(QFont::SansSerif);
    } else {
        font.setFamilies({QString::fromLocal8Bit(face)});
    }
    font.setPointSize(pointSize);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogBaseUnits units;
    units.cx = (width / 26 + 1) / 2;
    units.cy = metrics.height();
    return units;
}

QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int cx, int cy) {
    return QRect(MulDiv(x, units.cx, 4), MulDiv(y, units.cy, 8), MulDiv(cx, units.cx, 4),
                 MulDiv(cy, units.cy, 8));
}

std::vector<DialogControl> BuildDialog(QDialog& dialog, const DialogTemplate& tpl,
                                       const QIcon& icon) {
    const QFont font = DialogFont(tpl.fontFace, tpl.pointSize);
    dialog.setFont(font);
    dialog.setWindowTitle(QString::fromLocal8Bit(tpl.caption));
    const DialogBaseUnits units = BaseUnitsOf(font);
    dialog.setFixedSize(MapDialogRect(units, 0, 0, tpl.cx, tpl.cy).size());

    std::vector<DialogControl> controls;
    controls.reserve(tpl.items.size());
    QWidget* previousTabStop = nullptr;
    for (const DialogItem& item : tpl.items) {
        QWidget* widget = CreateControl(dialog, item, icon);
        widget->setGeometry(GeometryOf(item, units, *widget));
        widget->setFocusPolicy(FocusPolicyOf(item));
        if ((item.style & ITEM_HIDDEN) != 0)
            widget->setHidden(true);
        if ((item.style & ITEM_DISABLED) != 0)
            widget->setEnabled(false);
        // Lowering each in turn leaves the first control of the template on top.
        widget->lower();
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previousTabStop != nullptr)
                QWidget::setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        }
        controls.push_back(DialogControl{item.id, widget});
    }
    return controls;
}

QWidget* FindControl(const std::vector<DialogControl>& controls, int id) {
    for (const DialogControl& control : controls) {
        if (control.id == id)
            return control.widget;
    }
    return nullptr;
}
