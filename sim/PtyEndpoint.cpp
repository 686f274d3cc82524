#include "sim/PtyEndpoint.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace ostrel::sim {

namespace {

// A reply that the slave's input queue cannot take within this time is dropped rather
// than stalling the device while no client reads.
constexpr int WRITE_WAIT_MS = 50;

[[noreturn]] void Fail(const char* what, int fd1, int fd2) {
    const int error = errno;
    if (fd1 >= 0) {
        ::close(fd1);
    }
    if (fd2 >= 0) {
        ::close(fd2);
    }
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

PtyEndpoint::PtyEndpoint(Device& device) : m_device(device) {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) {
        Fail("posix_openpt", -1, -1);
    }
    char name[128];
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
        ::ptsname_r(m_master, name, sizeof name) != 0) {
        Fail("pseudo-terminal set-up", m_master, -1);
    }
    m_slavePath = name;
    // On Linux the master's terminal settings are the slave's: this makes the line raw for
    // every client, before any of them opens it.
    termios mode{};
    if (::tcgetattr(m_master, &mode) != 0) {
        Fail("tcgetattr", m_master, -1);
    }
    ::cfmakeraw(&mode);
    if (::tcsetattr(m_master, TCSANOW, &mode) != 0) {
        Fail("tcsetattr", m_master, -1);
    }
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        Fail("open pseudo-terminal slave", m_master, -1);
    }
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0) {
        Fail("fcntl", m_master, m_slave);
    }
    m_loop.Start(m_master, [this] { OnReadable(); });
}

PtyEndpoint::~PtyEndpoint() {
    m_loop.Stop();
    ::close(m_slave);
    ::close(m_master);
}

void PtyEndpoint::OnReadable() {
    for (;;) {
        const ssize_t got = ::read(m_master, m_buffer.data(), m_buffer.size());
        if (got <= 0) {
            return; // EAGAIN: drained; EIO cannot last while the slave is held open
        }
        auto transmissions =
            m_device.Receive({m_buffer.data(), static_cast<std::size_t>(got)}, Clock::now());
        for (auto& transmission : transmissions) {
            m_loop.Enqueue(std::move(transmission),
                           [this](const std::vector<std::uint8_t>& bytes) { WriteAll(bytes); });
        }
    }
}

void PtyEndpoint::WriteAll(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        pollfd out{m_master, POLLOUT, 0};
        if (put < 0 && errno != EAGAIN) {
            return;
        }
        if (::poll(&out, 1, WRITE_WAIT_MS) <= 0) {
            return;
        }
    }
}

} // namespace ostrel::sim
