#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// A file that lines are only ever added to, such as a log a station keeps of what it shipped.
// Every line is one write at the file's end (O_APPEND on POSIX, FILE_APPEND_DATA on Windows),
// so lines that several threads, or several programs, add at once never mix inside a line.
class CAppendFile {
public:
    CAppendFile() = default;
    ~CAppendFile();
    CAppendFile(const CAppendFile&) = delete;
    CAppendFile& operator=(const CAppendFile&) = delete;

    // Opens the file for appending, creating it when it does not exist. Returns 0, or the
    // system's error code (for SystemErrorText).
    int Open(const std::string& path);
    bool IsOpen() const { return m_file != INVALID; }
    // Adds `line` (which ends with its own line feed) in one write. False when it could not be
    // written whole.
    bool Append(std::string_view line);

private:
    static constexpr intptr_t INVALID = -1;
    // A POSIX descriptor or a Windows HANDLE.
    intptr_t m_file = INVALID;
};
