#include "cli/DeviceBoard.h"

#include <algorithm>

#include "platform/Console.h"

namespace ostrel::cli {

namespace {

constexpr int DEFAULT_COLUMNS = 80;
constexpr std::string_view CLEAR_LINE = "\r\033[K";
constexpr std::string_view CLEAR_TO_END = "\r\033[J";

std::string Up(size_t lines) {
    return "\033[" + std::to_string(lines) + "A";
}
std::string Down(size_t lines) {
    return "\033[" + std::to_string(lines) + "B";
}

} // namespace

DeviceBoard::DeviceBoard(int terminalFd) : m_fd(terminalFd) {}

int DeviceBoard::Columns() const {
    return TerminalColumns(m_fd, DEFAULT_COLUMNS);
}

std::string DeviceBoard::Fitted(std::string_view text) const {
    const size_t width = static_cast<size_t>(std::max(Columns() - 1, 1));
    return std::string(text.substr(0, width));
}

int DeviceBoard::AddLine(std::string_view text) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_lines.push_back(Fitted(text));
    WriteAll(m_fd, m_lines.back() + "\n");
    return static_cast<int>(m_lines.size()) - 1;
}

void DeviceBoard::Show(int line, std::string_view text) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (line < 0 || static_cast<size_t>(line) >= m_lines.size())
        return;
    std::string fitted = Fitted(text);
    if (fitted == m_lines[static_cast<size_t>(line)])
        return;
    const size_t up = m_lines.size() - static_cast<size_t>(line);
    WriteAll(m_fd, Up(up) + std::string(CLEAR_LINE) + fitted + Down(up) + "\r");
    m_lines[static_cast<size_t>(line)] = std::move(fitted);
}

void DeviceBoard::WriteAbove(int fd, std::string_view text) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_lines.empty())
        WriteAll(m_fd, Up(m_lines.size()) + std::string(CLEAR_TO_END));
    WriteAll(fd, text);
    std::string board;
    for (const std::string& line : m_lines)
        board += line + "\n";
    if (!board.empty())
        WriteAll(m_fd, board);
}

} // namespace ostrel::cli
