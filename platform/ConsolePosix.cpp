#include "platform/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

void PrepareStandardStreams() {
    std::signal(SIGPIPE, SIG_IGN);
}

bool IsTerminal(int stream) {
    return ::isatty(stream) == 1;
}

bool IsOwnConsole() {
    return false;
}

void WaitForKeyPress() {
    if (!IsTerminal(0))
        return;
    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(0, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || byte == '\n')
            return;
    }
}

int TerminalColumns(int stream, int fallback) {
    winsize size{};
    if (::ioctl(stream, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return fallback;
}

void WriteAll(int stream, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(stream, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A write may take only part of the text; the rest goes out in the next round.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}
