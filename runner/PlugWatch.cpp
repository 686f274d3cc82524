#include "runner/PlugWatch.h"

#include <algorithm>

namespace ostrel::runner {

std::string PlugWatch::KeyOf(const HidDeviceInfo& device) {
    // Prefixed, so that a location never reads as a serial number or a path.
    if (!device.location.empty())
        return "location:" + device.location;
    if (!device.serialNumber.empty())
        return "serial:" + device.serialNumber;
    return "path:" + device.path;
}

std::vector<HidDeviceInfo> PlugWatch::Present(const std::vector<HidDeviceInfo>& devices,
                                              Clock::time_point now) {
    std::vector<std::string> seen;
    std::vector<HidDeviceInfo> toWrite;
    for (const HidDeviceInfo& device : devices) {
        if (!m_choice.Matches(device))
            continue;
        const std::string key = KeyOf(device);
        seen.push_back(key);
        Socket* socket = Find(key);
        if (socket == nullptr) {
            m_sockets.push_back(Socket{key, device.path, device.serialNumber});
            toWrite.push_back(device);
            continue;
        }
        if (socket->state == State::writing)
            continue;
        if (socket->state == State::left && IsNewPlugIn(*socket, device, now)) {
            *socket = Socket{key, device.path, device.serialNumber};
            toWrite.push_back(device);
            continue;
        }
        // Still plugged in, or back from its own restart: written already.
        socket->state = State::written;
        socket->path = device.path;
    }
    for (Socket& socket : m_sockets) {
        if (socket.state == State::written &&
            std::find(seen.begin(), seen.end(), socket.key) == seen.end())
            socket.state = State::left;
    }
    return toWrite;
}

void PlugWatch::Removed(const std::string& path) {
    for (Socket& socket : m_sockets) {
        if (socket.state == State::written && SameDevicePath(socket.path, path))
            socket.state = State::left;
    }
}

void PlugWatch::Finished(const HidDeviceInfo& device, Clock::time_point now) {
    if (Socket* socket = Find(KeyOf(device));
        socket != nullptr && socket->state == State::writing) {
        socket->state = State::written;
        socket->ended = now;
    }
}

int PlugWatch::Writing() const {
    return static_cast<int>(std::count_if(m_sockets.begin(), m_sockets.end(), [](const Socket& s) {
        return s.state == State::writing;
    }));
}

PlugWatch::Socket* PlugWatch::Find(const std::string& key) {
    for (Socket& socket : m_sockets) {
        if (socket.key == key)
            return &socket;
    }
    return nullptr;
}

bool PlugWatch::IsNewPlugIn(const Socket& socket, const HidDeviceInfo& device,
                            Clock::time_point now) const {
    if (device.serialNumber != socket.serialNumber)
        return true;
    return now - socket.ended >= RESTART_WINDOW;
}

} // namespace ostrel::runner
