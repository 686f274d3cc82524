#include "cli/Reporter.h"

#include <algorithm>
#include <cstdio>

#include "cli/DeviceBoard.h"
#include "platform/Console.h"

namespace ostrel::cli {

namespace {

constexpr int DEFAULT_COLUMNS = 80;
constexpr int MAX_BAR_CELLS = 40;
constexpr int MIN_BAR_CELLS = 10;
// Carriage return, then erase to the end of the line: the bar's line is left empty with the
// cursor at its start, ready for the next line of text.
constexpr std::string_view CLEAR_LINE = "\r\033[K";

} // namespace

std::string OneLine(std::string_view text) {
    std::string line;
    bool inBreak = false;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            inBreak = true;
            continue;
        }
        if (inBreak && !line.empty())
            line += ' ';
        inBreak = false;
        line += c;
    }
    return line;
}

Reporter::Reporter(const Settings& settings) : m_settings(settings) {
    const bool outIsTerminal = IsTerminal(settings.outFd);
    const bool errIsTerminal = IsTerminal(settings.errFd);
    const bool traceOnTerminal = settings.trace && errIsTerminal;
    // With standard output piped (`| tee out.log`) the bar is for the eyes on standard error,
    // and stays out of the file.
    m_barFd = outIsTerminal ? settings.outFd : settings.errFd;
    // Frame lines written by the worker at any moment would tear through a bar on the same
    // screen, so tracing to a terminal turns the bar off.
    // A device on a board shows its progress on its board line instead.
    m_bar = (outIsTerminal || errIsTerminal) && !settings.json && !settings.quiet &&
            !traceOnTerminal && settings.board == nullptr;
}

void Reporter::Log(std::string_view line, const Json& fields) {
    if (m_settings.quiet)
        return;
    if (m_settings.json) {
        Json object = {{"event", "log"}, {"text", line}};
        object.update(fields);
        WriteJson(std::move(object));
        return;
    }
    WriteText(m_settings.outFd, std::string(line) + "\n");
}

void Reporter::LogFailure(std::string_view line, const Json& fields) {
    if (m_settings.json) {
        Json object = {{"event", "log"}, {"text", line}, {"failure", true}};
        object.update(fields);
        WriteJson(std::move(object));
        return;
    }
    WriteText(m_settings.outFd, std::string(line) + "\n");
}

void Reporter::Error(std::string_view text, const Json& fields) {
    if (m_settings.json) {
        Json object = {{"event", "error"}, {"text", OneLine(text)}};
        object.update(fields);
        WriteJson(std::move(object));
        return;
    }
    WriteText(m_settings.errFd, OneLine(text) + "\n");
}

void Reporter::Warning(std::string_view text) {
    if (m_settings.json) {
        WriteJson({{"event", "warning"}, {"text", OneLine(text)}});
        return;
    }
    WriteText(m_settings.errFd, "warning: " + OneLine(text) + "\n");
}

void Reporter::Line(std::string_view event, std::string_view text, const Json& fields) {
    if (m_settings.quiet)
        return;
    if (m_settings.json) {
        Json object = {{"event", event}, {"text", text}};
        object.update(fields);
        WriteJson(std::move(object));
        return;
    }
    WriteText(m_settings.outFd, std::string(text) + "\n");
}

void Reporter::Answer(std::string_view value) {
    if (!m_settings.quiet || m_settings.json || value.empty())
        return;
    WriteText(m_settings.outFd, std::string(value) + "\n");
}

void Reporter::Progress(std::string_view unit, int64_t position, int64_t range) {
    if (range <= 0)
        return;
    position = std::clamp<int64_t>(position, 0, range);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_progressActive && unit == m_unit && position == m_position && range == m_range)
            return;
        m_progressActive = true;
        m_unit = unit;
        m_position = position;
        m_range = range;
        if (m_settings.board != nullptr && !m_settings.json && !m_settings.quiet) {
            const std::string name = "[" + m_settings.device + "] ";
            const int columns = m_settings.board->Columns() - static_cast<int>(name.size());
            m_settings.board->Show(m_settings.boardLine, name + RenderBar(columns));
            return;
        }
        if (m_bar) {
            DrawBarLocked();
            return;
        }
    }
    if (m_settings.json && !m_settings.quiet)
        WriteJson(
            {{"event", "progress"}, {"unit", unit}, {"position", position}, {"range", range}});
    // Plain text off a terminal: no progress lines, the log says where things stand.
}

void Reporter::EndProgress() {
    std::lock_guard<std::mutex> hold(m_lock);
    ClearBarLocked();
    m_progressActive = false;
    m_position = -1;
    m_range = -1;
}

void Reporter::Result(std::string_view command, Outcome outcome, const Json& fields) {
    EndProgress();
    if (!m_settings.json)
        return;
    Json object = {{"event", "result"},
                   {"command", command},
                   {"outcome", NameOf(outcome)},
                   {"exit_code", ExitCodeOf(outcome)}};
    object.update(fields);
    WriteJson(std::move(object));
}

std::mutex& Reporter::WriteLock() const {
    return m_settings.sharedLock != nullptr ? *m_settings.sharedLock : m_lock;
}

std::string Reporter::Named(std::string_view text) const {
    const std::string name = "[" + m_settings.device + "] ";
    std::string named;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size() - 1);
        named += name;
        named += text.substr(start, end + 1 - start);
        start = end + 1;
    }
    return named;
}

void Reporter::WriteText(int fd, std::string text) {
    if (!m_settings.device.empty()) {
        text = Named(text);
        if (m_settings.board == nullptr) {
            std::lock_guard<std::mutex> hold(WriteLock());
            WriteAll(fd, text);
        } else if (fd == m_settings.outFd) {
            // The board line shows the device's latest line; the summary table keeps the end.
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            m_settings.board->Show(m_settings.boardLine, text.substr(text.rfind('\n') + 1));
        } else {
            m_settings.board->WriteAbove(fd, text);
        }
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    const bool redraw = m_barVisible;
    ClearBarLocked();
    WriteAll(fd, text);
    if (redraw && m_progressActive)
        DrawBarLocked();
}

void Reporter::WriteJson(Json object) {
    // Texts come from files and devices: bytes that are not UTF-8 are replaced rather than
    // allowed to throw in the middle of a report.
    if (!m_settings.device.empty()) {
        // "device" right after "event", so that a reader sees whose event it is first.
        Json named = Json::object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            named[it.key()] = std::move(it.value());
            if (it.key() == "event")
                named["device"] = m_settings.device;
        }
        object = std::move(named);
    }
    std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    line += '\n';
    std::lock_guard<std::mutex> hold(WriteLock());
    WriteAll(m_settings.outFd, line);
}

std::string Reporter::RenderBar(int columns) const {
    char figures[96];
    const int percent = static_cast<int>(m_position * 100 / m_range);
    std::snprintf(figures, sizeof figures, " %lld/%lld %s %3d%%",
                  static_cast<long long>(m_position), static_cast<long long>(m_range),
                  m_unit.c_str(), percent);
    const std::string text = figures;
    // The bar stays one cell short of the width: a full line would wrap on some terminals
    // and the carriage return would then go back to the wrong line.
    const int cells = std::min(MAX_BAR_CELLS, columns - 1 - static_cast<int>(text.size()) - 2);
    if (cells < MIN_BAR_CELLS)
        return text.substr(1);
    const int filled = static_cast<int>(m_position * cells / m_range);
    return "[" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(cells - filled), '.') + "]" + text;
}

void Reporter::ClearBarLocked() {
    if (!m_barVisible)
        return;
    WriteAll(m_barFd, CLEAR_LINE);
    m_barVisible = false;
}

void Reporter::DrawBarLocked() {
    if (!m_bar || !m_progressActive)
        return;
    WriteAll(m_barFd,
             std::string(CLEAR_LINE) + RenderBar(TerminalColumns(m_barFd, DEFAULT_COLUMNS)));
    m_barVisible = true;
}

} // namespace ostrel::cli
