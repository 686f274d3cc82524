// The window and the About box as their templates describe them: sizes and positions in
// pixels from dialog units, what is shown and what is hidden, texts, tab order.
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <gmock/gmock.h>

#include "app/AboutDlg.h"
#include "dialog/Resource.h"
#include "platform/SystemNames.h"
#include "tests/ui/DialogHarness.h"
#include "ui/LogEdit.h"

namespace ostrel::test {
namespace {

using ::testing::ElementsAreArray;

// The dialog manager's rule, written out here from its definition: base units from the
// font's average letter width and its height, x * baseX / 4 and y * baseY / 8 rounded.
struct Units {
    int x;
    int y;
};

// The width is measured over the whole 52-letter string, so one wide or narrow letter hardly
// shifts the average.
Units UnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // letters / 26 is twice the average letter width in whole pixels, and adding 1 before halving
    // rounds it. A string 320 pixels wide gives 320 / 26 = 12, then (12 + 1) / 2 = 6.
    return {(letters / 26 + 1) / 2, metrics.height()};
}

// The product is divided as a double so that the fraction survives until lround, which rounds
// halves away from zero: 7 units at base 6 over 4 is 10.5, hence 11. Integer division would give
// 10.
int Scale(int value, int unit, int divisor) {
    return static_cast<int>(std::lround(static_cast<double>(value) * unit / divisor));
}

// Position and size are rounded separately, so a right edge may differ from the scaled sum. At
// base 6, x 7 and cx 7 both become 11 and end at 22, while 14 units alone scale to 21.
QRect Pixels(const Units& units, int x, int y, int cx, int cy) {
    return QRect(Scale(x, units.x, 4), Scale(y, units.y, 8), Scale(cx, units.x, 4),
                 Scale(cy, units.y, 8));
}

class LayoutTest : public DialogTest {};

TEST_F(LayoutTest, WindowHasTheTemplatesCaptionFixedSizeAndFont) {
    EXPECT_EQ(dlg->windowTitle().toStdString(), "Ostrel Firmware Update Tool Version v1.0");
    EXPECT_EQ(dlg->font().pointSize(), 8);
    const Units units = UnitsOf(dlg->font());
    // An 8-point sans-serif face at the desktop's resolution: a sanity bound on the units.
    EXPECT_GE(units.x, 4);
    EXPECT_LE(units.x, 10);
    EXPECT_GE(units.y, 9);
    EXPECT_LE(units.y, 20);
    // With units of 6 by 13, for instance, 240 by 181 becomes 360 by 294, the height rounded from
    // 294.125.
    const QSize client = Pixels(units, 0, 0, 240, 181).size();
    EXPECT_EQ(dlg->size(), client);
    // The size is fixed because minimum and maximum both equal the client size, which leaves no
    // range to resize in.
    EXPECT_EQ(dlg->minimumSize(), client);
    EXPECT_EQ(dlg->maximumSize(), client);
}

struct PlacedControl {
    int id;
    // In dialog units, relative to the dialog's client area.
    int x, y, cx, cy;
};

TEST_F(LayoutTest, ControlsSitWhereTheirDialogUnitsSay) {
    const PlacedControl cases[] = {
        {IDC_CONNECT, 7, 27, 74, 24},
        {IDC_LOAD_HEX_FILE, 83, 27, 74, 24},
        {IDC_WRITE_HEX_FILE, 159, 27, 74, 24},
        {IDC_PROGRESS, 7, 54, 226, 8},
        {IDC_LOG, 7, 68, 226, 106},
        {IDC_ERASE, 111, 83, 60, 14},
        {IDC_IP_ADDRESS, 26, 135, 113, 15},
        {IDC_UDP_PORT, 113, 121, 68, 14},
    };
    // Units come from the dialog's own font, so the expected pixels follow whatever face the
    // desktop supplies.
    const Units units = UnitsOf(dlg->font());
    for (const PlacedControl& c : cases) {
        SCOPED_TRACE(c.id);
        QWidget* control = dlg->GetDlgItem(c.id);
        // A missing control ends the test here, before the pointer is used; the cases after it are
        // then not checked.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), Pixels(units, c.x, c.y, c.cx, c.cy));
    }
    // A combo box's template height is its dropped-down list's: only the closed box's own
    // height is kept.
    auto* baud = qobject_cast<QComboBox*>(dlg->GetDlgItem(IDC_BAUD_RATE));
    // qobject_cast gives null both for a missing control and for one of another class, so this
    // covers either.
    ASSERT_NE(baud, nullptr);
    // The height of 59 belongs to the list, so only the corner and the width of this rectangle are
    // compared.
    const QRect expected = Pixels(units, 86, 113, 54, 59);
    EXPECT_EQ(baud->geometry().topLeft(), expected.topLeft());
    EXPECT_EQ(baud->width(), expected.width());
    EXPECT_EQ(baud->height(), baud->sizeHint().height());
}

TEST_F(LayoutTest, OnlyTheButtonsProgressLogAndTitleLabelsAreShown) {
    const std::vector<DialogControl>& controls = dlg->Controls();
    // Checked first because the fixed indexes 29 and 30 below rely on it.
    ASSERT_EQ(controls.size(), 31u);
    std::vector<bool> visible;
    // isVisible() is true only when the parents are shown too, so the rows expected to be visible
    // can pass only with the dialog itself on screen.
    for (const DialogControl& control : controls)
        visible.push_back(control.widget->isVisible());
    std::vector<bool> expected(31, false);
    // These are positions in Controls() counted from 0, not control ids; 29 and 30 are the two
    // labels read below.
    for (int row : {0, 1, 2, 3, 4, 29, 30})
        expected[static_cast<std::size_t>(row)] = true;
    EXPECT_THAT(visible, ElementsAreArray(expected));

    auto* title = qobject_cast<QLabel*>(controls[29].widget);
    auto* version = qobject_cast<QLabel*>(controls[30].widget);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(title->text().toStdString(), "Ostrel : Firmware Update");
    EXPECT_EQ(version->text().toStdString(), "Firmware Version 1.3.2");
    EXPECT_EQ(dlg->m_btnConnect->text().toStdString(), "Connect");
    EXPECT_EQ(dlg->m_btnLoadHexFile->text().toStdString(), "Load Hex File");
    EXPECT_EQ(dlg->m_btnWriteHexFile->text().toStdString(), "Write Hex File");
}

TEST_F(LayoutTest, EnableBoxesAreHiddenAndDisabled) {
    for (QCheckBox* box : {dlg->m_chkEnableSerial, dlg->m_chkEnableUsb, dlg->m_chkEnableEthernet}) {
        EXPECT_FALSE(box->isVisible());
        EXPECT_FALSE(box->isEnabled());
    }
}

TEST_F(LayoutTest, TabOrderFollowsTheTemplateAndStartsAtConnect) {
    std::vector<QWidget*> tabStops;
    for (const DialogControl& control : dlg->Controls()) {
        // StrongFocus, which accepts both Tab and click, is the mark of a tab stop here and in the
        // walk below.
        if (control.widget->focusPolicy() == Qt::StrongFocus)
            tabStops.push_back(control.widget);
    }
    // Keeps front() valid and gives the loop at least two pairs to compare.
    ASSERT_GE(tabStops.size(), 3u);
    EXPECT_EQ(tabStops.front(), dlg->m_btnConnect);
    // Each tab stop's next stop in the focus chain is the next one of the template.
    for (std::size_t i = 0; i + 1 < tabStops.size(); ++i) {
        // The focus chain is a ring through all widgets of the window, including labels and the
        // inner parts of compound controls. The walk skips those that take no strong focus or are
        // not direct children of the dialog.
        QWidget* next = tabStops[i]->nextInFocusChain();
        while (next->focusPolicy() != Qt::StrongFocus || next->parentWidget() != dlg.get())
            next = next->nextInFocusChain();
        EXPECT_EQ(next, tabStops[i + 1]) << "after tab stop " << i;
    }
    // focusWidget() names the child that has the focus or would get it on activation, so the check
    // does not need the window to be active.
    EXPECT_EQ(dlg->focusWidget(), dlg->m_btnConnect);
}

TEST_F(LayoutTest, EarlierControlsStackAboveLaterOnes) {
    // The log box (row 5) is drawn over the hidden Program button (row 6) that it overlaps.
    const QObjectList& children = dlg->children();
    const QObject* log = dlg->m_editLog;
    const QObject* program = dlg->m_btnProgram;
    const QObject* connect = dlg->m_btnConnect;
    // Qt paints siblings in the order of the child list, later ones on top, so a larger index
    // means nearer the user. Template order is therefore reversed among the children.
    EXPECT_GT(children.indexOf(log), children.indexOf(program));
    EXPECT_GT(children.indexOf(connect), children.indexOf(log));
}

TEST_F(LayoutTest, WindowCarriesTheProgramIconInBothSizes) {
    const QList<QSize> sizes = dlg->windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
}

TEST(AboutBoxLayout, HasItsCaptionTextsAndDefaultOkButton) {
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle().toStdString(), "About Pellarin");
    const Units units = UnitsOf(about.font());
    // With units of 6 by 13 this would be 390 by 89.
    EXPECT_EQ(about.size(), Pixels(units, 0, 0, 260, 55).size());
    const std::vector<DialogControl>& controls = about.Controls();
    ASSERT_EQ(controls.size(), 4u);
    auto* icon = qobject_cast<QLabel*>(controls[0].widget);
    auto* name = qobject_cast<QLabel*>(controls[1].widget);
    // OK is found by its id, the two labels by their position in the template.
    auto* ok = qobject_cast<QPushButton*>(FindControl(controls, IDOK));
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_EQ(name->text().toStdString(), "Pellarin v1.0");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->geometry(), Pixels(units, 203, 7, 50, 16));
}

} // namespace
} // namespace ostrel::test
