// ostrel-update itself on a desktop with a window manager: what its windows announce to the
// desktop, read back from the X server, and the keyboard's way to the About box.
#include <gmock/gmock.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "tests/ui/XDesktop.h"

namespace ostrel::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::Pair;

constexpr const char* MAIN_TITLE_START = "Ostrel Firmware Update Tool Version v";

// A value of the desktop entry's [Desktop Entry] group, or "" without it.
std::string DesktopEntryValue(const std::string& key) {
    std::ifstream entry(OSTREL_DESKTOP_ENTRY);
    for (std::string line; std::getline(entry, line);) {
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return "";
}

// The program started on the test's desktop, with its main window shown.
class ProgramWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = std::make_unique<Process>(std::vector<std::string>{OSTREL_UPDATE_PROGRAM});
        // The program's first window is its main window.
        ASSERT_TRUE(PollUntil(
            [this] {
                const std::vector<XWindowId> windows = Windows();
                main = windows.size() == 1 ? windows[0] : 0;
                return main != 0;
            },
            15s))
            << "the main window did not come up";
        ASSERT_EQ(x.Title(main).rfind(MAIN_TITLE_START, 0), 0u) << x.Title(main);
    }

    // Keys go where the focus is: the window manager gives it to the new window.
    void WaitUntilActive() {
        ASSERT_TRUE(PollUntil([this] { return x.ActiveWindow() == main; }, 10s))
            << "the main window did not become active";
    }

    // The program's managed windows.
    std::vector<XWindowId> Windows() {
        std::vector<XWindowId> windows;
        for (XWindowId window : x.ClientList()) {
            if (x.Pid(window) == program->Pid())
                windows.push_back(window);
        }
        return windows;
    }

    // The program's managed window with the title, or 0.
    XWindowId Find(const std::string& title) {
        for (XWindowId window : Windows()) {
            if (x.Title(window) == title)
                return window;
        }
        return 0;
    }

    XWindowId WaitForWindow(const std::string& title) {
        XWindowId window = 0;
        PollUntil([&] { return (window = Find(title)) != 0; }, 10s);
        return window;
    }

    // A box of the program is modal to the main window and stays with it.
    void ExpectModalToMain(XWindowId box) {
        EXPECT_EQ(x.TransientFor(box), main);
        EXPECT_THAT(x.AtomNames(box, "_NET_WM_STATE"), Contains("_NET_WM_STATE_MODAL"));
    }

    XClient x;
    std::unique_ptr<Process> program;
    XWindowId main = 0;
};

TEST_F(ProgramWindowTest, MainWindowIsAnOrdinaryApplicationWindow) {
    EXPECT_THAT(x.AtomNames(main, "_NET_WM_WINDOW_TYPE"),
                ElementsAre("_NET_WM_WINDOW_TYPE_NORMAL"));
    const std::vector<std::string> state = x.AtomNames(main, "_NET_WM_STATE");
    EXPECT_THAT(state, Not(Contains("_NET_WM_STATE_MODAL")));
    EXPECT_THAT(state, Not(Contains("_NET_WM_STATE_SKIP_TASKBAR")));
    EXPECT_EQ(x.TransientFor(main), std::nullopt);
    // Desktops find the program's entry, and with it its name and icon, by the window class.
    const std::string entryClass = DesktopEntryValue("StartupWMClass");
    EXPECT_EQ(entryClass, "ostrel-update");
    EXPECT_EQ(x.WmClass(main), std::pair(entryClass, entryClass));
    EXPECT_THAT(x.IconSizes(main), IsSupersetOf({Pair(16, 16), Pair(32, 32)}));
    // Fixed size: the smallest and the largest size are the window's own.
    const ScreenRect inside = x.Geometry(main);
    EXPECT_EQ(x.MinimumSize(main), std::pair(inside.width, inside.height));
    EXPECT_EQ(x.MaximumSize(main), std::pair(inside.width, inside.height));
}

TEST_F(ProgramWindowTest, ExitQuestionIsModalToTheMainWindowAndYesEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(WaitUntilActive());
    PressKeys("Escape");
    const XWindowId question = WaitForWindow("Exit");
    ASSERT_NE(question, 0u) << "Escape asked nothing";
    ExpectModalToMain(question);
    EXPECT_THAT(x.AtomNames(main, "_NET_WM_STATE"), Not(Contains("_NET_WM_STATE_MODAL")));
    // Yes is the default button.
    PressKeys("Return");
    EXPECT_EQ(program->WaitExit(10s), 0);
}

class MenuKeyOnDesktopTest : public ProgramWindowTest,
                             public ::testing::WithParamInterface<const char*> {};

// The focus is on Connect, which has no menu of its own; the menu's About item is chosen by
// its underlined letter.
TEST_P(MenuKeyOnDesktopTest, KeyboardOpensTheWindowMenuAndReachesTheAboutBox) {
    ASSERT_NO_FATAL_FAILURE(WaitUntilActive());
    PressKeys(GetParam());
    ASSERT_TRUE(PollUntil([this] { return !x.Popups(program->Pid()).empty(); }, 10s))
        << GetParam() << " opened no menu";
    PressKeys("a");
    const XWindowId about = WaitForWindow("About Pellarin");
    ASSERT_NE(about, 0u) << "the menu did not open the About box";
    ExpectModalToMain(about);

    PressKeys("Escape");
    EXPECT_TRUE(PollUntil([&] { return Find("About Pellarin") == 0; }, 10s));
    EXPECT_EQ(Windows(), std::vector<XWindowId>{main});
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuKeyOnDesktopTest, ::testing::Values("shift+F10", "Menu"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == 's' ? "ShiftF10" : "MenuKey");
                         });

} // namespace
} // namespace ostrel::test
