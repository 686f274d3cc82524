#include "platform/AppendFile.h"

#include <windows.h>

#include "platform/WideText.h"

namespace {
HANDLE FileHandle(intptr_t file) {
    return reinterpret_cast<HANDLE>(file);
}
} // namespace

CAppendFile::~CAppendFile() {
    if (m_file != INVALID)
        CloseHandle(FileHandle(m_file));
}

int CAppendFile::Open(const std::string& path) {
    // Append access only: every WriteFile goes to the file's end in one piece. Others may read
    // and append at the same time.
    HANDLE file =
        CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    m_file = reinterpret_cast<intptr_t>(file);
    return 0;
}

bool CAppendFile::Append(std::string_view line) {
    if (m_file == INVALID)
        return false;
    DWORD written = 0;
    return WriteFile(FileHandle(m_file), line.data(), static_cast<DWORD>(line.size()), &written,
                     nullptr) != 0 &&
           written == line.size();
}
