// The Windows window, the real dialog from the program's resource template, under Wine on a
// virtual display: its controls where the template puts them, its window menu, the exit
// question, the box that says no device was found (a real message box, found and answered
// from a second thread) and whole writes against the simulated device behind the USB HID
// seam.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <dbt.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dialog/MainDialogTemplate.h"
#include "dialog/Resource.h"
#include "links/HidLink.h"
#include "platform/WideText.h"
#include "protocol/UpdateSequence.h"
#include "sim/Device.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"
#include "tests/support/MessageBoxRecorder.h"
#include "win/QuorlinAppWin32.h"
#include "win/QuorlinDlgWin32.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return name;
}

std::string TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

// The system's window class of each kind of control.
std::wstring ClassOfKind(ControlKind kind) {
    switch (kind) {
    case ControlKind::ProgressBar:
        return L"msctls_progress32";
    case ControlKind::LogEdit:
    case ControlKind::Edit:
        return L"Edit";
    case ControlKind::ComboBox:
        return L"ComboBox";
    case ControlKind::Label:
    case ControlKind::Icon:
        return L"Static";
    case ControlKind::IpAddress:
        return L"SysIPAddress32";
    default:
        return L"Button";
    }
}

// A visible dialog box (the system's dialog class) of the thread: a message box or the
// About box.
BOOL CALLBACK FindDialogBox(HWND window, LPARAM result) {
    if (ClassOf(window) != L"#32770" || !IsWindowVisible(window))
        return TRUE;
    *reinterpret_cast<HWND*>(result) = window;
    return FALSE;
}

// A visible dialog box of the window's thread other than the window itself, or null.
HWND FindBoxOf(HWND window) {
    HWND box = nullptr;
    EnumThreadWindows(GetWindowThreadProcessId(window, nullptr), FindDialogBox,
                      reinterpret_cast<LPARAM>(&box));
    return box != window ? box : nullptr;
}

// Waits on a thread of its own for a dialog box of the window's thread other than the window
// itself, reads it, does what the test asks while it is up, and presses OK; then presses OK on
// any other box that comes up within half a second. The window's thread meanwhile runs the
// boxes' modal loops.
class BoxAnswerer {
public:
    explicit BoxAnswerer(HWND window, std::function<void()> whileUp = {})
        : m_whileUp(std::move(whileUp)), m_thread([this, window] { Run(window); }) {}
    ~BoxAnswerer() { Join(); }

    void Join() {
        if (m_thread.joinable())
            m_thread.join();
    }

    bool answered = false;
    int boxes = 0; // answered in all
    HWND owner = nullptr;
    bool windowEnabled = true; // whether the window took input while the box was up
    std::string caption;
    std::vector<std::string> texts; // of its static text controls, in order
    bool hasIcon = false;           // it has a static icon control that shows an icon

private:
    void Run(HWND window) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        HWND box = nullptr;
        while (box == nullptr && std::chrono::steady_clock::now() < deadline) {
            box = FindBoxOf(window);
            if (box == nullptr)
                Sleep(20);
        }
        if (box == nullptr)
            return;
        owner = GetWindow(box, GW_OWNER);
        windowEnabled = IsWindowEnabled(window) != FALSE;
        caption = TextOf(box);
        for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            if (ClassOf(child) != L"Static")
                continue;
            if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                hasIcon = SendMessageW(child, STM_GETICON, 0, 0) != 0;
            else if (GetWindowTextLengthW(child) > 0)
                texts.push_back(TextOf(child));
        }
        if (m_whileUp)
            m_whileUp();
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        answered = true;
        ++boxes;
        // Boxes that came up meanwhile, or come up once this one is gone.
        auto quietSince = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - quietSince < 500ms &&
               std::chrono::steady_clock::now() < deadline) {
            Sleep(20);
            HWND next = FindBoxOf(window);
            if (next == nullptr || next == box)
                continue;
            box = next;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            ++boxes;
            quietSince = std::chrono::steady_clock::now();
        }
    }

    std::function<void()> m_whileUp;
    std::thread m_thread;
};

// A click of the mouse's left button at the middle of the control, as the user gives it (moved
// there and pressed, in the screen's absolute input units): the system delivers it to the
// window there if that window takes input.
void MouseClick(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    const int x = (rect.left + rect.right) / 2;
    const int y = (rect.top + rect.bottom) / 2;
    INPUT inputs[3] = {};
    for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = x * 65536 / GetSystemMetrics(SM_CXSCREEN);
        input.mi.dy = y * 65536 / GetSystemMetrics(SM_CYSCREEN);
        input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    }
    inputs[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    inputs[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    SendInput(3, inputs, sizeof(INPUT));
}

std::atomic<int> g_ticks{0};

void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) {
    ++g_ticks;
}

class Win32WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        dlg = std::make_unique<CQuorlinDlg>(EngineServices::WithHidBackend(&backend));
        ASSERT_TRUE(dlg->Create()) << "error " << GetLastError();
        hwnd = dlg->GetHwnd();
    }
    void TearDown() override { dlg.reset(); }

    // Runs the window's messages until `done` holds or the time is up.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            while (dlg->PumpMessage()) {
            }
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            Sleep(2);
        }
    }

    // A click as the button gets it from the mouse: pressed and released, then reported to
    // the dialog.
    void Click(int id) { SendMessageW(GetDlgItem(hwnd, id), BM_CLICK, 0, 0); }

    // The log box's lines as the user reads them: the control's text split at CR LF.
    std::vector<std::string> LogLines() const {
        const std::string text = TextOf(GetDlgItem(hwnd, IDC_LOG));
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    bool LogHas(const std::string& line) const {
        for (const std::string& shown : LogLines()) {
            if (shown == line)
                return true;
        }
        return false;
    }

    sim::Device device;
    sim::HidEndpoint endpoint{device};
    sim::SimHidBackend backend;
    std::unique_ptr<CQuorlinDlg> dlg;
    HWND hwnd = nullptr;
};

TEST_F(Win32WindowTest, OpensWithItsCaptionAndTheTemplatesControlsAtTheirPlaces) {
    const DialogTemplate& tpl = MainDialogTemplate();
    EXPECT_EQ(TextOf(hwnd), tpl.caption);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);

    // The client area is the template's size in the dialog's units.
    RECT expectedClient{0, 0, tpl.cx, tpl.cy};
    ASSERT_TRUE(MapDialogRect(hwnd, &expectedClient));
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, expectedClient.right);
    EXPECT_EQ(client.bottom, expectedClient.bottom);

    std::vector<HWND> children;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    ASSERT_EQ(children.size(), tpl.items.size());
    ASSERT_EQ(children.size(), 31u);

    for (std::size_t i = 0; i < children.size(); ++i) {
        const DialogItem& item = tpl.items[i];
        HWND child = children[i];
        SCOPED_TRACE("row " + std::to_string(i + 1) + " " + item.text);
        EXPECT_EQ(GetDlgCtrlID(child), item.id);
        EXPECT_EQ(ClassOf(child), ClassOfKind(item.kind));
        if (item.text[0] != '\0') {
            EXPECT_EQ(TextOf(child), item.text);
        }
        EXPECT_EQ(IsWindowVisible(child) != FALSE, (item.style & ITEM_HIDDEN) == 0);
        EXPECT_EQ((GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) != 0,
                  (item.style & ITEM_TABSTOP) != 0);

        // The dialog maps the position and the size each on their own, as MapDialogRect
        // maps the four numbers.
        RECT expected{item.x, item.y, item.cx, item.cy};
        ASSERT_TRUE(MapDialogRect(hwnd, &expected));
        RECT actual;
        GetWindowRect(child, &actual);
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.top, expected.top);
        EXPECT_EQ(actual.right - actual.left, expected.right);
        // A combo box's template height is that of its dropped-down list; closed, the box is
        // as high as its font makes it.
        if (item.kind != ControlKind::ComboBox) {
            EXPECT_EQ(actual.bottom - actual.top, expected.bottom);
        }
    }
}

TEST_F(Win32WindowTest, WindowMenuEndsWithASeparatorAndTheAboutItem) {
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 2);
    EXPECT_EQ(GetMenuItemID(menu, count - 1), IDM_ABOUTBOX);
    wchar_t text[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(count - 1), text, 64, MF_BYPOSITION);
    EXPECT_EQ(Narrow(text), LoadResourceString(IDS_ABOUTBOX));
    EXPECT_NE(GetMenuState(menu, static_cast<UINT>(count - 2), MF_BYPOSITION) & MF_SEPARATOR, 0u);
}

// The window menu's Close arrives as IDCANCEL and asks first; only Yes ends the dialog.
struct CloseCase {
    const char* name;
    int answer;
    bool ends;
};

class CloseTest : public Win32WindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, CloseAsksAndOnlyYesEndsTheDialog) {
    MessageBoxRecorder boxes(GetParam().answer);
    PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(WaitUntil([&] { return boxes.Count() == 1; }, 5s));
    EXPECT_EQ(boxes.Boxes()[0].text, "Confirm Exit?");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Exit");
    EXPECT_EQ(boxes.Boxes()[0].style, static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION));
    WaitUntil([] { return false; }, 100ms);
    EXPECT_EQ(dlg->GetHwnd() == nullptr, GetParam().ends);
    EXPECT_EQ(IsWindow(hwnd) == FALSE, GetParam().ends);
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseTest,
                         ::testing::Values(CloseCase{"No", IDNO, false},
                                           CloseCase{"Yes", IDYES, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Window-menu commands 16 to 31 open the About box, owned by the window.
struct AboutCase {
    const char* name;
    unsigned command;
};

class AboutTest : public Win32WindowTest, public ::testing::WithParamInterface<AboutCase> {};

TEST_P(AboutTest, WindowMenuCommandOpensTheAboutBox) {
    BoxAnswerer answerer(hwnd);
    SendMessageW(hwnd, WM_SYSCOMMAND, GetParam().command, 0); // returns once the box is gone
    answerer.Join();
    ASSERT_TRUE(answerer.answered) << "no About box appeared";
    EXPECT_EQ(answerer.owner, hwnd);
    const DialogTemplate& about = AboutBoxTemplate();
    EXPECT_EQ(answerer.caption, about.caption);
    EXPECT_THAT(answerer.texts, ElementsAre(about.items[1].text, about.items[2].text));
    EXPECT_TRUE(answerer.hasIcon);
}

INSTANTIATE_TEST_SUITE_P(Commands, AboutTest,
                         ::testing::Values(AboutCase{"First", IDM_ABOUTBOX},
                                           AboutCase{"Last", IDM_ABOUTBOX + 15}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a device Connect shows the link's box as the links show theirs: without an owner,
// with the system's default caption. It is task-modal all the same: the dialog takes no input
// while it is up, so a click on Connect then starts no second Connect inside the first. The
// box is the system's: a second thread finds it, reads it, clicks Connect with the mouse and
// presses OK.
TEST_F(Win32WindowTest, ConnectWithoutADeviceShowsTheLinksNotFoundBox) {
    SetMessageBoxPresenter(MakeDialogMessageBoxPresenter(*dlg));
    BoxAnswerer answerer(hwnd, [this] {
        MouseClick(GetDlgItem(hwnd, IDC_CONNECT));
        Sleep(300);
    });
    Click(IDC_CONNECT); // returns once the box is answered
    answerer.Join();
    SetMessageBoxPresenter(nullptr);

    ASSERT_TRUE(answerer.answered) << "no message box appeared";
    EXPECT_EQ(answerer.boxes, 1) << "a second Connect ran inside the first";
    EXPECT_EQ(answerer.owner, nullptr);
    EXPECT_EQ(answerer.caption, "Error"); // the system's default caption
    EXPECT_FALSE(answerer.windowEnabled);
    EXPECT_TRUE(IsWindowEnabled(hwnd));
    EXPECT_THAT(answerer.texts, ElementsAre(HidNotFoundText(OSTREL_USB_VID, OSTREL_USB_PID)));
    EXPECT_EQ(dlg->m_bConnected, 0);
    EXPECT_THAT(LogLines(), ElementsAre());
    EXPECT_EQ(TextOf(GetDlgItem(hwnd, IDC_CONNECT)), "Connect");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, IDC_CONNECT)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwnd, IDC_WRITE_HEX_FILE)));
}

// The removal of the open device disconnects, whichever way the dialog hears of it: as the
// removal monitor's posted copy, or as the system's own WM_DEVICECHANGE with its UTF-16
// record. Another device's removal changes nothing.
struct RemovalCase {
    const char* name;
    bool systemMessage;
    bool sameDevice;
};

class RemovalTest : public Win32WindowTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovalTest, RemovalOfTheOpenDeviceDisconnects) {
    MessageBoxRecorder boxes;
    backend.AddDevice(endpoint);
    Click(IDC_CONNECT);
    ASSERT_TRUE(WaitUntil([&] { return dlg->m_bConnected == 1; }, 10s)) << "log: " << dlg->m_strLog;

    const std::string path = GetParam().sameDevice ? endpoint.Path() : endpoint.Path() + "-other";
    if (GetParam().systemMessage) {
        const std::wstring widePath = Widen(path);
        std::vector<unsigned char> record(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) +
                                          widePath.size() * sizeof(wchar_t));
        auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(record.data());
        broadcast->dbcc_size = static_cast<DWORD>(record.size());
        broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        std::copy(widePath.begin(), widePath.end(), broadcast->dbcc_name);
        SendMessageW(hwnd, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
                     reinterpret_cast<LPARAM>(record.data()));
    } else {
        PostedMessage removal;
        removal.message = WM_DEVICECHANGE;
        removal.wParam = DBT_DEVICEREMOVECOMPLETE;
        removal.lParam = DBT_DEVTYP_DEVICEINTERFACE;
        removal.SetData(reinterpret_cast<const uint8_t*>(path.data()), path.size());
        dlg->GetSafeHwnd()->Post(removal);
    }
    WaitUntil([&] { return LogHas(TEXT_DISCONNECTED); }, 2s);

    EXPECT_EQ(LogHas(TEXT_DISCONNECTED), GetParam().sameDevice);
    EXPECT_EQ(dlg->m_bConnected, GetParam().sameDevice ? 0 : 1);
    EXPECT_EQ(TextOf(GetDlgItem(hwnd, IDC_CONNECT)),
              GetParam().sameDevice ? "Connect" : "Disconnect");
    EXPECT_EQ(dlg->m_engine.IsLinkOpen(LINK_USB_HID), !GetParam().sameDevice);
}

INSTANTIATE_TEST_SUITE_P(Ways, RemovalTest,
                         ::testing::Values(RemovalCase{"PostedCopy", false, true},
                                           RemovalCase{"SystemMessage", true, true},
                                           RemovalCase{"SystemMessageOtherDevice", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A device that refuses its first opens (its permissions not applied yet) is tried again
// every 100 ms; meanwhile the window goes on handling its timers and painting, and the
// connection is made once the device lets the link in.
TEST_F(Win32WindowTest, WindowKeepsRunningWhileARefusingDeviceIsTriedAgain) {
    MessageBoxRecorder boxes;
    backend.AddDevice(endpoint);
    backend.RefuseOpen(endpoint.Path(), EACCES, 4);
    g_ticks = 0;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, CountTick);
    Click(IDC_CONNECT); // returns once the link is open
    const int ticksDuringOpen = g_ticks;
    KillTimer(nullptr, timer);
    EXPECT_GE(ticksDuringOpen, 3);
    ASSERT_TRUE(WaitUntil([&] { return dlg->m_bConnected == 1; }, 10s)) << "log: " << dlg->m_strLog;
    EXPECT_EQ(boxes.Count(), 0u);
}

// The taskbar's Close, arriving while Connect shows that no device was found (the box's own
// message loop dispatches it, as any modal box's does), asks its question once Connect is
// done: asked inside Connect, a Yes would destroy the window that Connect then goes on with.
// The answer then decides as it always does.
struct CloseDuringConnectCase {
    const char* name;
    int answer;
    bool ends;
};

class CloseDuringConnectTest : public Win32WindowTest,
                               public ::testing::WithParamInterface<CloseDuringConnectCase> {};

TEST_P(CloseDuringConnectTest, CloseWaitsUntilConnectIsDone) {
    MessageBoxRecorder boxes(GetParam().answer);
    size_t shownInsideTheBox = 0;
    bool pumped = false;
    boxes.WhileShown([&](const MessageBoxRecorder::Box&) {
        if (std::exchange(pumped, true))
            return;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        shownInsideTheBox = boxes.Count();
    });
    PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    Click(IDC_CONNECT); // no device: the not-found box, then Connect returns
    ASSERT_EQ(boxes.Count(), 1u) << "the exit question came inside Connect";
    EXPECT_TRUE(pumped);
    EXPECT_EQ(shownInsideTheBox, 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("is not found"), std::string::npos)
        << boxes.Boxes()[0].text;
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(dlg->m_engine.IsLinkOpen(LINK_USB_HID));

    ASSERT_TRUE(WaitUntil([&] { return boxes.Count() == 2; }, 5s));
    EXPECT_EQ(boxes.Boxes()[1].text, "Confirm Exit?");
    if (GetParam().ends) {
        EXPECT_TRUE(WaitUntil([&] { return dlg->GetHwnd() == nullptr; }, 2s));
        EXPECT_FALSE(IsWindow(hwnd));
    } else {
        EXPECT_FALSE(WaitUntil([&] { return dlg->GetHwnd() == nullptr; }, 300ms));
        EXPECT_TRUE(IsWindow(hwnd));
        EXPECT_EQ(dlg->m_bConnected, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseDuringConnectTest,
                         ::testing::Values(CloseDuringConnectCase{"No", IDNO, false},
                                           CloseDuringConnectCase{"Yes", IDYES, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Connect, Load Hex File and Write Hex File by clicks, against the simulated device: the log
// box ends with the verdict and the progress bar stands full.
struct WriteCase {
    const char* name;
    bool corruptFlash;
    const char* verdict;
};

class WriteTest : public Win32WindowTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTest, WholeWriteEndsWithTheVerdictAndAFullProgressBar) {
    MessageBoxRecorder boxes;
    if (GetParam().corruptFlash)
        device.SetFaultPlan({sim::Fault{sim::FaultKind::corrupt_before_verify, 0}});
    backend.AddDevice(endpoint);

    Click(IDC_CONNECT);
    ASSERT_TRUE(WaitUntil([&] { return dlg->m_bConnected == 1; }, 10s)) << "log: " << dlg->m_strLog;
    EXPECT_THAT(LogLines(), ElementsAre(TEXT_CONNECTED, "Bootloader Firmware Version: 1.2"));
    EXPECT_EQ(TextOf(GetDlgItem(hwnd, IDC_CONNECT)), "Disconnect");

    Click(IDC_LOAD_HEX_FILE);
    ASSERT_EQ(LogLines().back(), TEXT_HEX_LOADED);
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, IDC_WRITE_HEX_FILE)));
    Click(IDC_WRITE_HEX_FILE);
    ASSERT_TRUE(WaitUntil([&] { return LogHas(GetParam().verdict); }, 60s))
        << "log: " << dlg->m_strLog;
    HWND bar = GetDlgItem(hwnd, IDC_PROGRESS);
    // The 300 ms timer moves the bar.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto upper = SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
            return upper > 0 && SendMessageW(bar, PBM_GETPOS, 0, 0) == upper;
        },
        2s))
        << "position " << SendMessageW(bar, PBM_GETPOS, 0, 0) << " of "
        << SendMessageW(bar, PBM_GETRANGE, FALSE, 0);

    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(lines.end() - 3, lines.end()),
                ElementsAre(TEXT_ERASED, TEXT_PROGRAMMED, GetParam().verdict));
    EXPECT_EQ(boxes.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Verdicts, WriteTest,
                         ::testing::Values(WriteCase{"Verified", false, TEXT_VERIFIED},
                                           WriteCase{"FlashDiffers", true, TEXT_VERIFY_FAILED}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ostrel::test
