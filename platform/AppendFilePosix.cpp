#include "platform/AppendFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

CAppendFile::~CAppendFile() {
    if (m_file != INVALID)
        ::close(static_cast<int>(m_file));
}

int CAppendFile::Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    m_file = fd;
    return 0;
}

bool CAppendFile::Append(std::string_view line) {
    if (m_file == INVALID)
        return false;
    // One write: with O_APPEND the system places the whole line at the end at once. A line of
    // a record is far below what a regular file takes in one write.
    ssize_t written = -1;
    do {
        written = ::write(static_cast<int>(m_file), line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(line.size());
}
