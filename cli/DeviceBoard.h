#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::cli {

// The lines at the bottom of a terminal that show where each of several devices stands, one
// line a device, each redrawn in place. The cursor rests at the start of the line below the
// board; a line is redrawn by moving up to it and back down, in one write. Lines that are to
// stay (errors, warnings) are written above the board: the board is cleared, the line written
// and the board drawn again below it. Lines are cut one cell short of the width, so that none
// wraps and the moves stay on their lines. Thread-safe: each device's thread draws its own line.
class DeviceBoard {
public:
    explicit DeviceBoard(int terminalFd);
    DeviceBoard(const DeviceBoard&) = delete;
    DeviceBoard& operator=(const DeviceBoard&) = delete;

    // A new line at the bottom with its first text; returns its number for Show.
    int AddLine(std::string_view text);
    // The text of line `line` from now on.
    void Show(int line, std::string_view text);
    // The line leaves the board: its last text stays as an ordinary line above the board, and
    // the board shrinks by it, so that a station's board holds only the devices still running.
    void Retire(int line);
    // `text` (whole lines, each with its line feed) on `fd`, above the board.
    void WriteAbove(int fd, std::string_view text);
    int Columns() const;

private:
    std::string Fitted(std::string_view text) const;

    const int m_fd;
    struct Line {
        std::string text;
        bool live = true;
    };
    // The live lines are drawn, each on a row of its own, in the order added; the numbers
    // AddLine gives stay valid after lines are retired. LiveFrom: the live lines from `line` on.
    size_t LiveFrom(size_t line) const;
    std::string Rows() const;
    std::mutex m_lock;
    std::vector<Line> m_lines;
};

} // namespace ostrel::cli
