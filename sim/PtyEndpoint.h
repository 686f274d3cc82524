#pragma once

#include "sim/Device.h"
#include "sim/EventLoop.h"

#include <array>
#include <string>

namespace ostrel::sim {

// The device behind a pseudo-terminal: a client opens slave_path() as its serial port.
// The line is raw from the start. The endpoint keeps the slave open itself, so the pty
// survives clients that open and close it (without that the master would report a hang-up
// between clients); bytes sent while no client listens wait in the slave's input queue.
class PtyEndpoint {
public:
    explicit PtyEndpoint(Device& device); // throws std::system_error
    ~PtyEndpoint();
    PtyEndpoint(const PtyEndpoint&) = delete;
    PtyEndpoint& operator=(const PtyEndpoint&) = delete;

    const std::string& slave_path() const { return slave_path_; }

private:
    void on_readable();
    void write_all(const std::vector<std::uint8_t>& bytes);

    Device& device_;
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
    std::array<std::uint8_t, 4096> buffer_{};
    EventLoop loop_; // last: stopped before the rest goes
};

} // namespace ostrel::sim
