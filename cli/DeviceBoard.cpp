/*
 * Keeps a block of terminal rows up to date by counting how many live rows lie between the cursor
 * and the row to change. AddLine, Show, Retire and WriteAbove hold m_lock from start to end; the
 * private helpers take no lock and count on their caller's. Each of the four starts its moves from
 * the row below the board, so each must leave the cursor there.
 */
#include "cli/DeviceBoard.h"

#include <algorithm>

#include "platform/Console.h"

namespace ostrel::cli {

namespace {

constexpr int DEFAULT_COLUMNS = 80;
constexpr std::string_view CLEAR_LINE = "\r\033[K";
constexpr std::string_view CLEAR_TO_END = "\r\033[J";

// `lines` must be at least 1: terminals take a count of 0 as 1, so the cursor would still move.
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

size_t DeviceBoard::LiveFrom(size_t line) const {
    return static_cast<size_t>(std::count_if(m_lines.begin() + static_cast<std::ptrdiff_t>(line),
                                             m_lines.end(), [](const Line& l) { return l.live; }));
}

std::string DeviceBoard::Rows() const {
    std::string rows;
    for (const Line& line : m_lines)
        if (line.live)
            rows += line.text + "\n";
    return rows;
}

int DeviceBoard::AddLine(std::string_view text) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_lines.push_back({Fitted(text)});
    WriteAll(m_fd, m_lines.back().text + "\n");
    return static_cast<int>(m_lines.size()) - 1;
}

void DeviceBoard::Show(int line, std::string_view text) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (line < 0 || static_cast<size_t>(line) >= m_lines.size() ||
        !m_lines[static_cast<size_t>(line)].live)
        return;
    std::string fitted = Fitted(text);
    Line& shown = m_lines[static_cast<size_t>(line)];
    if (fitted == shown.text)
        return;
    const size_t up = LiveFrom(static_cast<size_t>(line));
    WriteAll(m_fd, Up(up) + std::string(CLEAR_LINE) + fitted + Down(up) + "\r");
    shown.text = std::move(fitted);
}

void DeviceBoard::Retire(int line) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (line < 0 || static_cast<size_t>(line) >= m_lines.size() ||
        !m_lines[static_cast<size_t>(line)].live)
        return;
    Line& retired = m_lines[static_cast<size_t>(line)];
    const std::string text = retired.text + "\n";
    WriteAll(m_fd, Up(LiveFrom(0)) + std::string(CLEAR_TO_END));
    // Marked only after the clearing, whose count must include the row still on the screen, and
    // before Rows, which must leave it out.
    retired.live = false;
    WriteAll(m_fd, text + Rows());
}

void DeviceBoard::WriteAbove(int fd, std::string_view text) {
    std::lock_guard<std::mutex> hold(m_lock);
    const size_t live = LiveFrom(0);
    if (live != 0)
        WriteAll(m_fd, Up(live) + std::string(CLEAR_TO_END));
    WriteAll(fd, text);
    const std::string rows = Rows();
    if (!rows.empty())
        WriteAll(m_fd, rows);
}

} // namespace ostrel::cli
