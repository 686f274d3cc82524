#pragma once

#include "sim/Device.h"
#include "sim/EventLoop.h"

#include <array>
#include <string>

namespace ostrel::sim {

// The device behind a pseudo-terminal: a client opens SlavePath() as its serial port.
// The line is raw from the start. The endpoint keeps the slave open itself, so the pty
// survives clients that open and close it (without that the master would report a hang-up
// between clients); bytes sent while no client listens wait in the slave's input queue.
class PtyEndpoint {
public:
    explicit PtyEndpoint(Device& device); // throws std::system_error
    ~PtyEndpoint();
    PtyEndpoint(const PtyEndpoint&) = delete;
    PtyEndpoint& operator=(const PtyEndpoint&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }

private:
    void OnReadable();
    void WriteAll(const std::vector<std::uint8_t>& bytes);

    Device& m_device;
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::array<std::uint8_t, 4096> m_buffer{};
    EventLoop m_loop; // last: stopped before the rest goes
};

} // namespace ostrel::sim
