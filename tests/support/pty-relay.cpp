// The far side of a pseudo-terminal for Windows test programs under Wine, which cannot open one
// themselves:
//   ostrel-pty-relay UDP_PORT
// Opens a pseudo-terminal in raw mode, maps it into the Wine prefix of $WINEPREFIX as the first
// free COM port from COM20 to COM199 (dosdevices/comN -> the slave), sends "COMN" to
// 127.0.0.1:UDP_PORT, and then relays: each datagram from there that starts with 'D' has its other
// bytes written to the terminal, each read from the terminal goes back as one datagram. A datagram
// "Q" ends it; so does the test's socket going away (a send to it is refused) or two minutes
// without a datagram from it, for a test program that ended without saying so. The mapping is
// removed on the way out. Once started it lets go of the standard streams, so that whoever reads
// the test program's output to its end does not wait for the relay too.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

volatile sig_atomic_t g_stop = 0;

void Stop(int) {
    g_stop = 1;
}

void MakeRaw(int fd) {
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
}

bool WriteAll(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const char* prefix = getenv("WINEPREFIX");
    if (argc != 2 || prefix == nullptr) {
        std::fprintf(stderr, "usage: WINEPREFIX=... ostrel-pty-relay UDP_PORT\n");
        return 2;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pseudo-terminal");
        return 1;
    }
    const std::string slavePath = ptsname(master);
    // Held open all along: the terminal keeps what is written to it while no port is open, as a
    // real port does, and the master sees no hang-up between two opens.
    const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        std::perror(slavePath.c_str());
        return 1;
    }
    MakeRaw(slave);

    std::string link;
    std::string name;
    for (int n = 20; n < 200 && link.empty(); ++n) {
        const std::string candidate = std::string(prefix) + "/dosdevices/com" + std::to_string(n);
        if (symlink(slavePath.c_str(), candidate.c_str()) == 0) {
            link = candidate;
            name = "COM" + std::to_string(n);
        }
    }
    if (link.empty()) {
        std::fprintf(stderr, "no free COM port in %s/dosdevices\n", prefix);
        return 1;
    }

    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in test{};
    test.sin_family = AF_INET;
    test.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    test.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    connect(udp, reinterpret_cast<sockaddr*>(&test), sizeof test);
    send(udp, name.data(), name.size(), 0);

    constexpr int IDLE_LIMIT_MS = 120000;
    int idleMs = 0;
    // Ended from outside (a test run that is cut short), it still removes its mapping.
    struct sigaction stop {};
    stop.sa_handler = Stop;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &stop, nullptr);

    const int nothing = open("/dev/null", O_RDWR);
    for (int stream = 0; stream < 3; ++stream)
        dup2(nothing, stream);
    close(nothing);

    unsigned char buffer[4096];
    while (idleMs < IDLE_LIMIT_MS && !g_stop) {
        pollfd fds[2] = {{master, POLLIN, 0}, {udp, POLLIN, 0}};
        if (poll(fds, 2, 1000) <= 0) {
            idleMs += 1000;
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0)
                send(udp, buffer, static_cast<size_t>(n), 0);
        }
        if ((fds[1].revents & POLLIN) != 0) {
            const ssize_t n = recv(udp, buffer, sizeof buffer, 0);
            if (n > 0 && buffer[0] == 'Q') {
                send(udp, "q", 1, 0);
                break;
            }
            if (n < 0 && errno == ECONNREFUSED)
                break;
            idleMs = 0;
            if (n > 1 && buffer[0] == 'D' &&
                !WriteAll(master, buffer + 1, static_cast<size_t>(n - 1)))
                break;
        }
    }
    close(slave);
    unlink(link.c_str());
    return 0;
}
