#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A desktop of the test's own: a virtual X server with a window manager, programs started on
// it, and a client that reads back what the windows announce and what the screen shows.

namespace ostrel::test {

using namespace std::chrono_literals;

// Asks `done` every 20 ms until it holds or the time is up; true when it held.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A program started with this process's environment.
class Process {
public:
    // `quiet` sends the program's standard output and standard error to /dev/null.
    explicit Process(const std::vector<std::string>& argv, bool quiet = false);
    // Ends a program still running (SIGTERM, after 2 s SIGKILL) and waits for it.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    int Pid() const { return m_pid; }
    // Waits at most `timeout` for the program to end: its exit code (128 + the signal that
    // ended it), or nothing while it still runs.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);

private:
    friend class XDesktop;
    Process() = default;
    int m_pid = -1;
    std::optional<int> m_status;
};

// Xvfb on a display number it picks itself, with openbox managing its windows; both end with
// the object. The constructor sets DISPLAY for this process and the programs it starts.
class XDesktop {
public:
    XDesktop();
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    const std::string& Display() const { return m_display; }

private:
    std::unique_ptr<Process> m_server;
    std::unique_ptr<Process> m_windowManager;
    std::string m_display;
};

// Presses keys as a user at the keyboard would (xdotool through the XTEST extension), into
// the window that has the focus. Names as xdotool takes them: "shift+F10", "Menu", "a".
void PressKeys(const std::string& keys);

using XWindowId = unsigned long;

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A connection of its own to the X server of DISPLAY. One per thread.
class XClient {
public:
    XClient();
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // The windows the window manager manages (_NET_CLIENT_LIST: what taskbars list), and
    // the one it made active.
    std::vector<XWindowId> ClientList();
    XWindowId ActiveWindow();
    // True once a window manager has announced itself on the root window.
    bool WindowManagerRunning();

    // _NET_WM_PID, or -1.
    int Pid(XWindowId window);
    // _NET_WM_NAME, else WM_NAME.
    std::string Title(XWindowId window);
    // The names of the atoms in a property of type ATOM (_NET_WM_WINDOW_TYPE,
    // _NET_WM_STATE); empty when the window has none.
    std::vector<std::string> AtomNames(XWindowId window, const char* property);
    std::optional<XWindowId> TransientFor(XWindowId window);
    // WM_CLASS: the instance name and the class name.
    std::pair<std::string, std::string> WmClass(XWindowId window);
    // The width and height of each image in _NET_WM_ICON.
    std::vector<std::pair<int, int>> IconSizes(XWindowId window);
    // The minimum and maximum size of WM_NORMAL_HINTS, when given.
    std::optional<std::pair<int, int>> MinimumSize(XWindowId window);
    std::optional<std::pair<int, int>> MaximumSize(XWindowId window);
    // Where the window's inside is on the screen.
    ScreenRect Geometry(XWindowId window);
    // The program's mapped top-level windows that the window manager leaves alone
    // (override-redirect): its popup menus.
    std::vector<XWindowId> Popups(int pid);

    // Puts a window of one colour (0xRRGGBB) above everything at `rect`, out of the window
    // manager's reach, and takes it away again.
    XWindowId Cover(const ScreenRect& rect, uint32_t rgb);
    void Uncover(XWindowId cover);
    // The pixels of the screen inside `rect` that have the colour.
    int CountPixels(const ScreenRect& rect, uint32_t rgb);

private:
    void* m_display = nullptr;
};

} // namespace ostrel::test
