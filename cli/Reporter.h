#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"

namespace ostrel::cli {

class DeviceBoard;

// Objects keep their keys in the order written, so every line reads "event" first.
using Json = nlohmann::ordered_json;

// Everything the tool tells its user goes through here, in one of three forms:
//
// - text: log lines (the window's own texts) and the tool's summary lines on standard output,
//   errors on standard error, and on a terminal a progress bar that is cleared before any line
//   is written and drawn again after it, so the two never share a line (on standard output
//   when it is a terminal, else on standard error when that is one);
// - JSON: one object per line on standard output for every event, errors included, ending
//   with a "result" object that carries the exit code;
// - quiet: errors and warnings only (the window's failure lines stay on standard output,
//   others go); with JSON, only the error and warning events, the failure lines and the result.
//
// Each line is one write() on its descriptor, so lines of the two streams never interleave
// inside a line when both go to the same place.
class Reporter {
public:
    struct Settings {
        int outFd = 1;
        int errFd = 2;
        bool json = false;
        bool quiet = false;
        bool trace = false; // frame lines go to errFd: no bar then when errFd is a terminal too
        // One of several devices run at once: the device's name starts every text line
        // ("[/dev/hidraw3] Flash Erased") and is every JSON event's "device". Empty for a run
        // with one target, whose output carries no name.
        std::string device{};
        // On a terminal, the board whose line `boardLine` shows this device's last log line or
        // its progress in place of a bar; its errors and warnings go above the board.
        DeviceBoard* board = nullptr;
        int boardLine = -1;
        // Held by every device's Reporter around its writes, so that the lines of devices that
        // share the descriptors go out one after another: threads writing at once to one
        // file would otherwise write over each other's lines where the file's position is
        // not moved atomically (Windows, Wine).
        std::mutex* sharedLock = nullptr;
        // Where -v's time stamps count from: the same for every device of a run, so that their
        // lines compare. The default: when the device's run starts.
        std::chrono::steady_clock::time_point traceStart{};
    };

    explicit Reporter(const Settings& settings);
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // A line of the window's log, text exactly as the window writes it. In JSON the fields
    // (the step and outcome of the update event the line reports) go beside the text.
    void Log(std::string_view line, const Json& fields = Json::object());
    // A log line that reports a failure ("Verification failed", the no-response line):
    // written also under -q.
    void LogFailure(std::string_view line, const Json& fields = Json::object());
    // An error that is not a log line: a link's message box, a file that cannot be read, a
    // problem in a firmware file. Text mode writes it as one line on standard error.
    void Error(std::string_view text, const Json& fields = Json::object());
    // A result that holds but was not checked: shown as errors are, also under -q. Text mode
    // writes "warning: " and the text as one line on standard error; JSON has an event of its
    // own, {"event": "warning", "text": text}.
    void Warning(std::string_view text);
    // A line of the tool's own (the programming summary, info, list): `text` in text mode, an
    // object {"event": event, "text": text, fields...} in JSON.
    void Line(std::string_view event, std::string_view text, const Json& fields = Json::object());
    // The one value a command was asked for ("1.2" for version), alone on its line: written
    // only under -q in text mode, where the log lines that also carry it are left out.
    void Answer(std::string_view value);
    // Records (or tries) done against the total; repeated values are ignored.
    void Progress(std::string_view unit, int64_t position, int64_t range);
    // The progress phase is over: the bar goes and is not drawn again.
    void EndProgress();
    // The last event of a run.
    void Result(std::string_view command, Outcome outcome, const Json& fields = Json::object());

    bool ShowsBar() const { return m_bar; }
    int ErrFd() const { return m_settings.errFd; }
    const Settings& Output() const { return m_settings; }

private:
    void WriteText(int fd, std::string text);
    void WriteJson(Json object);
    // The lock of the writes to the shared descriptors: the devices' shared one, or this
    // Reporter's own.
    std::mutex& WriteLock() const;
    // The text with the device's name before each of its lines.
    std::string Named(std::string_view text) const;
    std::string RenderBar(int columns) const;
    void ClearBarLocked();
    void DrawBarLocked();

    const Settings m_settings;
    bool m_bar = false;
    int m_barFd = 1; // standard output when it is a terminal, else standard error
    mutable std::mutex m_lock;
    bool m_barVisible = false;
    bool m_progressActive = false;
    std::string m_unit;
    int64_t m_position = -1;
    int64_t m_range = -1;
};

// A message box's text as one line: each run of line breaks becomes one space.
std::string OneLine(std::string_view text);

} // namespace ostrel::cli
