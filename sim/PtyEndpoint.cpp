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
constexpr int write_wait_ms = 50;

[[noreturn]] void fail(const char* what, int fd1, int fd2) {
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

PtyEndpoint::PtyEndpoint(Device& device) : device_(device) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        fail("posix_openpt", -1, -1);
    }
    char name[128];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        fail("pseudo-terminal set-up", master_, -1);
    }
    slave_path_ = name;
    // On Linux the master's terminal settings are the slave's: this makes the line raw for
    // every client, before any of them opens it.
    termios mode{};
    if (::tcgetattr(master_, &mode) != 0) {
        fail("tcgetattr", master_, -1);
    }
    ::cfmakeraw(&mode);
    if (::tcsetattr(master_, TCSANOW, &mode) != 0) {
        fail("tcsetattr", master_, -1);
    }
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        fail("open pseudo-terminal slave", master_, -1);
    }
    const int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        fail("fcntl", master_, slave_);
    }
    loop_.start(master_, [this] { on_readable(); });
}

PtyEndpoint::~PtyEndpoint() {
    loop_.stop();
    ::close(slave_);
    ::close(master_);
}

void PtyEndpoint::on_readable() {
    for (;;) {
        const ssize_t got = ::read(master_, buffer_.data(), buffer_.size());
        if (got <= 0) {
            return; // EAGAIN: drained; EIO cannot last while the slave is held open
        }
        auto transmissions =
            device_.receive({buffer_.data(), static_cast<std::size_t>(got)}, Clock::now());
        for (auto& transmission : transmissions) {
            loop_.enqueue(std::move(transmission),
                          [this](const std::vector<std::uint8_t>& bytes) { write_all(bytes); });
        }
    }
}

void PtyEndpoint::write_all(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        pollfd out{master_, POLLOUT, 0};
        if (put < 0 && errno != EAGAIN) {
            return;
        }
        if (::poll(&out, 1, write_wait_ms) <= 0) {
            return;
        }
    }
}

} // namespace ostrel::sim
