/*
 * Starts a private X server and window manager for the tests, and looks at the result as a
 * separate X client. The desktop's constructor runs Xvfb, learns the display number over a pipe,
 * puts it in DISPLAY and then starts openbox. Child processes and client connections find the
 * server through that variable, so the desktop has to exist before them. Waits poll against a
 * steady-clock deadline, while window queries go through Xlib with errors swallowed, so a window
 * that has gone shows up as an empty or default answer.
 */
#include "tests/ui/XDesktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Children are spawned with the environment as it stands at that moment; a DISPLAY set earlier is
// how openbox and xdotool find the server.
extern char** environ;

namespace ostrel::test {
namespace {

constexpr auto XVFB_START_TIMEOUT = 10s;
constexpr auto WINDOW_MANAGER_START_TIMEOUT = 10s;

// Descriptors that are not close-on-exec are inherited (the pipe Xvfb reports on).
pid_t Spawn(const std::vector<std::string>& argv, bool quiet) {
    // The array borrows the strings' own buffers, so argv has to stay unchanged until the spawn
    // returns. The call expects a null pointer after the last argument.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    // Looks the program up in PATH. Failure comes back as the return value, not through errno,
    // which is why that value goes to strerror below.
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

// Every X error is answered here instead of ending the process: a window may go between the
// moment it is listed and the moment it is asked about.
int IgnoreXError(Display*, XErrorEvent*) {
    // Xlib ignores the value. Its default handler would exit the process; after this one the
    // failed call returns a zero status or null to its caller.
    return 0;
}

Display* Dpy(void* display) {
    return static_cast<Display*>(display);
}

Atom AtomOf(void* display, const char* name) {
    // False creates the atom if nobody has used the name yet, so a property that was never set
    // reads as empty rather than failing on a missing atom.
    return XInternAtom(Dpy(display), name, False);
}

// A property of 32-bit items (WINDOW, ATOM, CARDINAL), as Xlib hands them back: in longs.
std::vector<unsigned long> Property32(void* display, XWindowId window, const char* name,
                                      Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    // The length limit counts 32-bit units, so 1 << 20 allows 4 MiB. A property of another type
    // still returns Success but with no items, so absent, mistyped and failed all end as an empty
    // vector.
    if (XGetWindowProperty(Dpy(display), window, AtomOf(display, name), 0, 1 << 20, False, type,
                           &actualType, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        // With format 32 each item fills a whole long, 8 bytes on 64-bit Linux; reading uint32_t
        // here would split every item in two.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data != nullptr)
        XFree(data);
    return items;
}

} // namespace

bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is asked before the clock, so it runs at least once even with a zero timeout,
    // and a change during the last sleep still counts. It runs on the calling thread, and its own
    // duration adds to the wait.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// ---- Process ----------------------------------------------------------------------------

Process::Process(const std::vector<std::string>& argv, bool quiet) : m_pid(Spawn(argv, quiet)) {}

Process::~Process() {
    // A pid of 0 or -1 would make kill() signal a whole group or every process it may reach. Once
    // a status is stored the child has been reaped and its number may belong to another process.
    if (m_pid <= 0 || m_status)
        return;
    kill(m_pid, SIGTERM);
    // Two seconds to end on its own, then SIGKILL; the second wait also reaps the child so that no
    // zombie stays.
    if (!WaitExit(2s)) {
        kill(m_pid, SIGKILL);
        WaitExit(2s);
    }
}

std::optional<int> Process::WaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The status is kept after the first success, since a child can be reaped only once, and later
    // calls return it at once. Death by signal becomes 128 plus its number, so SIGKILL (9) gives
    // 137; a failed waitpid gives -1. An empty result means still running, and the call may be
    // repeated.
    while (!m_status) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid)
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else if (done < 0 && errno != EINTR)
            m_status = -1;
        else if (std::chrono::steady_clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(10ms);
    }
    return m_status;
}

// ---- XDesktop ---------------------------------------------------------------------------

XDesktop::XDesktop() {
    // Xvfb picks a free display number and writes it to the pipe once it takes connections.
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    // Only the read end is closed in children. The write end stays inheritable, because Xvfb gets
    // its number on the command line and writes there.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // The member owns the process before it starts: a throw later in this constructor skips
    // ~XDesktop but still destroys the members, which ends the server.
    m_server.reset(new Process);
    try {
        // The 24-bit depth is what lets Cover and CountPixels use a colour as a pixel value.
        // -noreset keeps the server's state when its last client leaves.
        m_server->m_pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp", "-noreset"},
                                true);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // With our copy of the write end closed, an Xvfb that dies gives end of file and ends the loop
    // below at once instead of after the full timeout.
    close(fds[1]);
    std::string number;
    pollfd wait = {fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + XVFB_START_TIMEOUT;
    // The number may arrive in pieces, so only the newline ends it: "9" and then "9\n" give
    // display ":99". The 100 ms poll lets the deadline be checked while nothing arrives.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (poll(&wait, 1, 100) <= 0)
            continue;
        char buffer[16];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        number.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos)
        throw std::runtime_error("Xvfb did not start");
    m_display = ":" + number.substr(0, number.find('\n'));
    setenv("DISPLAY", m_display.c_str(), 1);

    m_windowManager =
        std::make_unique<Process>(std::vector<std::string>{"openbox", "--sm-disable"}, true);
    // A started openbox is not yet a ready one; the property it sets on the root window tells when
    // it manages windows.
    XClient client;
    if (!PollUntil([&] { return client.WindowManagerRunning(); }, WINDOW_MANAGER_START_TIMEOUT))
        throw std::runtime_error("openbox did not start on " + m_display);
}

XDesktop::~XDesktop() {
    // The window manager first: it would report the server's end as an error.
    m_windowManager.reset();
    m_server.reset();
}

void PressKeys(const std::string& keys) {
    Process xdotool({"xdotool", "key", "--clearmodifiers", keys});
    // An empty result, meaning xdotool still runs after 10 s, also differs from 0 and throws; the
    // Process destructor then ends it.
    if (xdotool.WaitExit(10s) != 0)
        throw std::runtime_error("xdotool key " + keys + " failed");
}

// ---- XClient ----------------------------------------------------------------------------

XClient::XClient() {
    // Each thread has a connection of its own; Xlib wants to know before its first call.
    static const bool threadsReady = [] {
        // Runs once, even if several threads make their first client together. The error handler
        // is global to the process, so it serves every Xlib connection in it.
        const bool ready = XInitThreads() != 0;
        XSetErrorHandler(IgnoreXError);
        return ready;
    }();
    if (!threadsReady)
        throw std::runtime_error("Xlib cannot serve threads");
    m_display = XOpenDisplay(nullptr);
    if (m_display == nullptr)
        throw std::runtime_error("cannot connect to the X server");
}

XClient::~XClient() {
    XCloseDisplay(Dpy(m_display));
}

std::vector<XWindowId> XClient::ClientList() {
    // The window manager keeps this list, so override-redirect windows such as menus are not in
    // it; Popups finds those.
    return Property32(m_display, DefaultRootWindow(Dpy(m_display)), "_NET_CLIENT_LIST", XA_WINDOW);
}

XWindowId XClient::ActiveWindow() {
    const std::vector<unsigned long> active =
        Property32(m_display, DefaultRootWindow(Dpy(m_display)), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.empty() ? 0 : active[0];
}

bool XClient::WindowManagerRunning() {
    return !Property32(m_display, DefaultRootWindow(Dpy(m_display)), "_NET_SUPPORTING_WM_CHECK",
                       XA_WINDOW)
                .empty();
}

int XClient::Pid(XWindowId window) {
    const std::vector<unsigned long> pid =
        Property32(m_display, window, "_NET_WM_PID", XA_CARDINAL);
    return pid.empty() ? -1 : static_cast<int>(pid[0]);
}

std::string XClient::Title(XWindowId window) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // 1024 units of 32 bits, so a title is cut after 4096 bytes. Without a UTF-8 name the older
    // WM_NAME is used below.
    if (XGetWindowProperty(Dpy(m_display), window, AtomOf(m_display, "_NET_WM_NAME"), 0, 1024,
                           False, AtomOf(m_display, "UTF8_STRING"), &actualType, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && format == 8)
        title.assign(reinterpret_cast<const char*>(data), count);
    if (data != nullptr)
        XFree(data);
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(Dpy(m_display), window, &name) != 0 && name != nullptr) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

std::vector<std::string> XClient::AtomNames(XWindowId window, const char* property) {
    std::vector<std::string> names;
    for (unsigned long atom : Property32(m_display, window, property, XA_ATOM)) {
        char* name = XGetAtomName(Dpy(m_display), atom);
        if (name != nullptr) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

std::optional<XWindowId> XClient::TransientFor(XWindowId window) {
    Window owner = 0;
    if (XGetTransientForHint(Dpy(m_display), window, &owner) == 0)
        return std::nullopt;
    return owner;
}

std::pair<std::string, std::string> XClient::WmClass(XWindowId window) {
    XClassHint hint = {nullptr, nullptr};
    std::pair<std::string, std::string> names;
    if (XGetClassHint(Dpy(m_display), window, &hint) != 0) {
        names = {hint.res_name != nullptr ? hint.res_name : "",
                 hint.res_class != nullptr ? hint.res_class : ""};
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return names;
}

std::vector<std::pair<int, int>> XClient::IconSizes(XWindowId window) {
    // Images one after the other: width, height, then width x height ARGB pixels.
    const std::vector<unsigned long> icon =
        Property32(m_display, window, "_NET_WM_ICON", XA_CARDINAL);
    std::vector<std::pair<int, int>> sizes;
    // Two images of 16x16 and 32x32: the first header is at 0, the next at 2 + 256 = 258, and the
    // walk ends at 258 + 2 + 1024 = 1284. A zero side or an image running past the data stops it,
    // keeping the sizes found so far.
    for (std::size_t i = 0; i + 2 <= icon.size();) {
        const unsigned long width = icon[i];
        const unsigned long height = icon[i + 1];
        if (width == 0 || height == 0 || i + 2 + width * height > icon.size())
            break;
        sizes.emplace_back(static_cast<int>(width), static_cast<int>(height));
        i += 2 + width * height;
    }
    return sizes;
}

std::optional<std::pair<int, int>> XClient::MinimumSize(XWindowId window) {
    XSizeHints hints = {};
    long supplied = 0;
    // The flag tells whether the client set this field at all; without it the numbers mean
    // nothing.
    if (XGetWMNormalHints(Dpy(m_display), window, &hints, &supplied) == 0 ||
        (hints.flags & PMinSize) == 0)
        return std::nullopt;
    return std::pair{hints.min_width, hints.min_height};
}

std::optional<std::pair<int, int>> XClient::MaximumSize(XWindowId window) {
    XSizeHints hints = {};
    long supplied = 0;
    if (XGetWMNormalHints(Dpy(m_display), window, &hints, &supplied) == 0 ||
        (hints.flags & PMaxSize) == 0)
        return std::nullopt;
    return std::pair{hints.max_width, hints.max_height};
}

ScreenRect XClient::Geometry(XWindowId window) {
    XWindowAttributes attributes = {};
    ScreenRect rect;
    if (XGetWindowAttributes(Dpy(m_display), window, &attributes) == 0)
        return rect;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be the window manager's
    // frame, so the window's own corner is translated to root coordinates.
    XTranslateCoordinates(Dpy(m_display), window, DefaultRootWindow(Dpy(m_display)), 0, 0, &rect.x,
                          &rect.y, &child);
    rect.width = attributes.width;
    rect.height = attributes.height;
    return rect;
}

std::vector<XWindowId> XClient::Popups(int pid) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<XWindowId> menus;
    if (XQueryTree(Dpy(m_display), DefaultRootWindow(Dpy(m_display)), &root, &parent, &children,
                   &count) == 0)
        return menus;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes = {};
        // Menus are mapped, override-redirect children of the root. A window that went since the
        // listing fails the query and is skipped. The result keeps the server's stacking order,
        // bottom first.
        if (XGetWindowAttributes(Dpy(m_display), children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && attributes.override_redirect &&
            Pid(children[i]) == pid)
            menus.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return menus;
}

XWindowId XClient::Cover(const ScreenRect& rect, uint32_t rgb) {
    Display* display = Dpy(m_display);
    XSetWindowAttributes attributes = {};
    // Keeps the window manager from framing or moving the cover, so it lies exactly on the
    // rectangle.
    attributes.override_redirect = True;
    attributes.background_pixel = rgb; // a 24-bit TrueColor screen: the pixel is the colour
    const Window cover = XCreateWindow(
        display, DefaultRootWindow(display), rect.x, rect.y, static_cast<unsigned>(rect.width),
        static_cast<unsigned>(rect.height), 0, CopyFromParent, InputOutput, CopyFromParent,
        CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    // Waits until the server has handled the requests. It fills the background itself, so the
    // cover needs no drawing code.
    XSync(display, False);
    return cover;
}

void XClient::Uncover(XWindowId cover) {
    XDestroyWindow(Dpy(m_display), cover);
    // The cover is gone on return, but the programs beneath may not have repainted yet; callers
    // have to poll for that.
    XSync(Dpy(m_display), False);
}

int XClient::CountPixels(const ScreenRect& rect, uint32_t rgb) {
    Display* display = Dpy(m_display);
    // Reading the root includes the windows shown on it. A rectangle reaching off the screen is an
    // X error and gives -1, which a caller waiting for 0 does not mistake for no pixels left.
    XImage* image = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y,
                              static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return -1;
    int count = 0;
    for (int y = 0; y < rect.height; ++y) {
        for (int x = 0; x < rect.width; ++x) {
            if ((XGetPixel(image, x, y) & 0xFFFFFF) == rgb)
                ++count;
        }
    }
    XDestroyImage(image);
    return count;
}

} // namespace ostrel::test
