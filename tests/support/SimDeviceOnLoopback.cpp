#include "tests/support/SimDeviceOnLoopback.h"

#include <algorithm>
#include <deque>

namespace ostrel::test {

namespace {

// Longest wait for input while nothing is due: how long a stop may take.
constexpr std::chrono::milliseconds IDLE_WAIT{50};

// Feeds what `receive` brings to the device and sends each transmission with `send` at its due
// time, until `stop` is set. `receive(bytes, timeout, to)` gives the bytes and where the answer
// goes; nothing received within the time-out is no input.
template <typename Destination, typename Receive, typename Send>
void Serve(sim::Device& device, const std::atomic<bool>& stop, Receive receive, Send send) {
    std::deque<std::pair<sim::Transmission, Destination>> pending;
    while (!stop) {
        auto timeout = IDLE_WAIT;
        if (!pending.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                pending.front().first.due - sim::Clock::now());
            timeout = std::clamp(left, std::chrono::milliseconds(0), IDLE_WAIT);
        }
        Bytes bytes;
        Destination from{};
        if (receive(&bytes, timeout, &from) && !bytes.empty()) {
            for (auto& transmission : device.Receive(bytes, sim::Clock::now()))
                pending.emplace_back(std::move(transmission), from);
        }
        const auto now = sim::Clock::now();
        while (!pending.empty() && pending.front().first.due <= now) {
            send(pending.front().first.bytes, pending.front().second);
            pending.pop_front();
        }
    }
}

} // namespace

SimUdpDevice::SimUdpDevice(sim::Device& device)
    : m_device(device), m_thread([this] {
          Serve<UdpAddress>(
              m_device, m_stop,
              [this](Bytes* bytes, std::chrono::milliseconds timeout, UdpAddress* from) {
                  return m_socket.Receive(bytes, timeout, from);
              },
              [this](const Bytes& bytes, const UdpAddress& to) { m_socket.SendTo(to, bytes); });
      }) {}

SimUdpDevice::~SimUdpDevice() {
    m_stop = true;
    m_thread.join();
}

SimSerialDevice::SimSerialDevice(sim::Device& device)
    : m_device(device), m_thread([this] {
          Serve<int>(
              m_device, m_stop,
              [this](Bytes* bytes, std::chrono::milliseconds timeout, int*) {
                  *bytes = m_peer.ReceiveSome(timeout);
                  return !bytes->empty();
              },
              [this](const Bytes& bytes, int) { m_peer.Send(bytes); });
      }) {}

SimSerialDevice::~SimSerialDevice() {
    m_stop = true;
    m_thread.join();
}

} // namespace ostrel::test
