// Device-change notification over the system's device manager (libudev), watched on a thread of
// its own so that the window thread never waits for a device event.
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>

#include "links/DeviceMonitor.h"
#include "links/DeviceMonitorEvent.h"

namespace {

// Present only while a udev daemon runs. Without the daemon the "udev" source is silent (it
// carries the daemon's re-broadcast of each event), so the kernel's own events are watched.
constexpr const char* UDEV_CONTROL_SOCKET = "/run/udev/control";

// One registration: whatever part of it was set up goes with the object, the watching thread
// first.
struct Monitor final : RemovalRegistration {
    Monitor() = default;
    ~Monitor() override;
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    udev* context = nullptr;
    udev_monitor* monitor = nullptr; // null: no event source could be opened
    int stopFd = -1;
    MessageTarget* target = nullptr;
    DeviceChanges changes = DeviceChanges::removals;
    std::thread thread;
};

udev_monitor* OpenSource(udev* context, const char* source) {
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, source);
    if (monitor == nullptr)
        return nullptr;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        return nullptr;
    }
    return monitor;
}

udev_monitor* OpenMonitor(udev* context) {
    // The daemon's source is preferred: its events come after the rules have run. The
    // kernel's source needs no daemon; in a container it may be refused too, and then there is
    // nothing to watch, which is not an error.
    if (access(UDEV_CONTROL_SOCKET, F_OK) == 0) {
        if (udev_monitor* monitor = OpenSource(context, "udev"))
            return monitor;
    }
    return OpenSource(context, "kernel");
}

void PostEvent(Monitor& m) {
    udev_device* device = udev_monitor_receive_device(m.monitor);
    if (device == nullptr)
        return;
    if (auto message =
            TranslateDeviceEvent(udev_device_get_action(device), udev_device_get_subsystem(device),
                                 udev_device_get_devnode(device), m.changes))
        m.target->Post(*message);
    udev_device_unref(device);
}

void Watch(Monitor* m) {
    pollfd fds[2] = {{m->stopFd, POLLIN, 0}, {udev_monitor_get_fd(m->monitor), POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;
        // A receive clears a pending socket error (an overrun of the socket's buffer drops
        // events, which then go unreported); a socket that hangs up is watched no longer.
        if ((fds[1].revents & (POLLIN | POLLERR)) != 0)
            PostEvent(*m);
        if ((fds[1].revents & (POLLHUP | POLLNVAL)) != 0)
            fds[1].fd = -1;
    }
}

Monitor::~Monitor() {
    if (thread.joinable()) {
        const uint64_t one = 1;
        // An eventfd write of 1 cannot fail short of a counter near overflow.
        (void)!write(stopFd, &one, sizeof one);
        thread.join();
    }
    if (stopFd >= 0)
        close(stopFd);
    if (monitor != nullptr)
        udev_monitor_unref(monitor);
    if (context != nullptr)
        udev_unref(context);
}

} // namespace

std::unique_ptr<RemovalRegistration> RegisterDeviceChanges(MessageTarget* target,
                                                           DeviceChanges changes) {
    if (target == nullptr)
        return nullptr;

    auto m = std::make_unique<Monitor>();
    m->target = target;
    m->changes = changes;
    m->context = udev_new();
    if (m->context == nullptr)
        return nullptr;
    m->monitor = OpenMonitor(m->context);
    if (m->monitor != nullptr) {
        m->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m->stopFd < 0)
            return nullptr;
        try {
            m->thread = std::thread(Watch, m.get());
        } catch (const std::system_error&) {
            return nullptr;
        }
    }
    return m;
}

std::unique_ptr<RemovalRegistration>
RegisterDeviceRemoval(MessageTarget* target, void* /*deviceHandle*/, const std::string& /*path*/) {
    return RegisterRemovalNotification(target);
}
