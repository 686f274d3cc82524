// Serial link on POSIX systems: termios, raw 8N1, reads and writes bounded with poll.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "links/SerialLink.h"
#include "platform/MessageBox.h"
#include "platform/SystemNames.h"

namespace {
speed_t SpeedOf(uint32_t rate) {
    switch (rate) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    default:
        return B115200;
    }
}

LinkOpenStatus StatusOfOpenError(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return LinkOpenStatus::not_found;
    case EACCES:
    case EPERM:
        return LinkOpenStatus::not_accessible;
    case EBUSY:
        return LinkOpenStatus::in_use;
    default:
        return LinkOpenStatus::system_error;
    }
}

// Milliseconds left until deadline, never negative.
int Remaining(uint32_t deadline) {
    const int32_t left = static_cast<int32_t>(deadline - GetTickCount());
    return left > 0 ? left : 0;
}
} // namespace

const char* const CSerialLink::EXAMPLE_PORT = "/dev/ttyUSB0";
const char* const CSerialLink::PORT_NAME_FORMAT = "/dev/ttyS%d";
const int CSerialLink::FIRST_PORT_NUMBER = 0;
const char* const CSerialLink::PORT_EXAMPLES = "/dev/ttyUSB0, /dev/ttyS0, a pty, ...";

// The path with its links followed: /dev/serial/by-id/... and the /dev/ttyUSB0 it points at
// are one port.
std::string CSerialLink::PortKey(const char* path) {
    char resolved[PATH_MAX];
    if (path == nullptr)
        return {};
    if (realpath(path, resolved) == nullptr)
        return path;
    return resolved;
}

void CSerialLink::OpenPath(const char* path, int baudIndex) {
    Close();
    // Non-blocking, so that a port waiting for carrier does not hold the open; the reads and
    // writes below bound themselves with poll.
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        SetOpenResult(StatusOfOpenError(error), error);
        ShowBox(OPEN_FAILED_TEXT, "", MB_OK);
        return;
    }
    // Exclusive use: another program that already holds the port (or opens it later) is kept
    // out, as the port was always opened without sharing.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        SetOpenResult(LinkOpenStatus::in_use);
        ShowBox(OPEN_FAILED_TEXT, "", MB_OK);
        return;
    }
    ::ioctl(fd, TIOCEXCL);

    termios settings{};
    ::tcgetattr(fd, &settings);
    const bool baudKnown = baudIndex >= 0 && baudIndex < BAUD_COUNT;
    // Raw before any data flows: no echo, no line editing, no translation of CR or LF.
    cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (!baudKnown || cfsetispeed(&settings, SpeedOf(m_baudRates[baudIndex])) != 0 ||
        cfsetospeed(&settings, SpeedOf(m_baudRates[baudIndex])) != 0 ||
        ::tcsetattr(fd, TCSANOW, &settings) != 0) {
        const int error = baudKnown ? errno : EINVAL;
        ::close(fd);
        SetOpenResult(LinkOpenStatus::system_error, error);
        ShowBox(SETTINGS_FAILED_TEXT, "", MB_OK);
        return;
    }
    // RTS raised while the port is open. Pseudo-terminals have no modem lines and answer
    // ENOTTY, which is not an error.
    int rts = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &rts);
    // Bytes that arrived before the port was ours (an answer to an earlier session) must not
    // be taken as the answer to the first request.
    ::tcflush(fd, TCIFLUSH);
    m_hPort = fd;
    SetOpenResult(LinkOpenStatus::opened);
}

int CSerialLink::Write(const uint8_t* data, uint16_t length) {
    if (m_hPort == NO_PORT)
        return 0;
    const uint32_t deadline = GetTickCount() + WRITE_TOTAL_MS + WRITE_PER_BYTE_MS * length;
    uint32_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(m_hPort, data + written, length - written);
        if (n > 0) {
            written += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return 0;
        const int wait = Remaining(deadline);
        if (wait == 0)
            return 0;
        pollfd ready{static_cast<int>(m_hPort), POLLOUT, 0};
        ::poll(&ready, 1, wait);
    }
    return 1;
}

// Takes what the port holds, up to size bytes, without waiting for more; with nothing there it
// waits (poll gives the millisecond bound that VTIME's tenths of a second cannot) until bytes
// come, READ_TOTAL_MS pass or Wake is called.
uint16_t CSerialLink::Read(uint8_t* buffer, uint16_t size) {
    m_bytesRead = 0;
    if (m_hPort == NO_PORT)
        return 0;
    const uint32_t deadline = GetTickCount() + READ_TOTAL_MS;
    while (m_bytesRead < size) {
        const ssize_t n = ::read(m_hPort, buffer + m_bytesRead, size - m_bytesRead);
        if (n > 0) {
            m_bytesRead += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        if (m_bytesRead != 0)
            break;
        const int wait = Remaining(deadline);
        if (wait == 0)
            break;
        pollfd ready[2] = {{static_cast<int>(m_hPort), POLLIN, 0}, {m_wake.Fd(), POLLIN, 0}};
        if (::poll(ready, m_wake.Fd() != -1 ? 2 : 1, wait) <= 0 ||
            (ready[0].revents & (POLLERR | POLLNVAL)))
            break;
        if (ready[1].revents & POLLIN) {
            m_wake.Take();
            if (!(ready[0].revents & POLLIN))
                break;
        }
        // A hung-up peer (a pseudo-terminal whose other side closed) keeps answering POLLHUP:
        // wait out the rest of the read, or until woken, instead of spinning on it.
        if ((ready[0].revents & POLLHUP) && !(ready[0].revents & POLLIN)) {
            pollfd wake{m_wake.Fd(), POLLIN, 0};
            if (::poll(&wake, m_wake.Fd() != -1 ? 1 : 0, Remaining(deadline)) > 0)
                m_wake.Take();
            break;
        }
    }
    return static_cast<uint16_t>(m_bytesRead & 0xFFFF);
}

void CSerialLink::Close() {
    if (m_hPort != NO_PORT) {
        // A pseudo-terminal keeps its exclusive flag past our close while its other side stays
        // open, which would lock out the next open by an ordinary user.
        ::ioctl(m_hPort, TIOCNXCL);
        ::close(m_hPort);
        m_hPort = NO_PORT;
    }
}
