#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "links/HidDeviceList.h"

namespace ostrel::runner {

// The decisions of `ostrel-flash watch`: from the devices present with the IDs, the removals
// the system reports and the ends of the writes, which newly plugged device to write now. A
// device is written once per plug-in: never again while it stays plugged in, again after it
// was pulled out and plugged back.
//
// A device is known by its socket (its USB location), not by its path. A device resets into
// its bootloader and, with --run, starts its application at the end: both times it leaves and
// comes back, usually under another path but always at the same location. While its write
// runs, whatever happens at that socket is the write's own affair (the session follows its
// device itself). After the write, a return to the same socket with the same serial number
// within RESTART_WINDOW is the device restarting on its own, not a new plug-in: people do not
// pull a board and plug it back that fast, and a board of another serial number is always new.
// A device with no location is known by its serial number, and without that by its path.
//
// Holds no clock and no system: the caller passes the time, so that the decisions are tested
// alone.
class PlugWatch {
public:
    using Clock = std::chrono::steady_clock;
    // As long as a device reset into its bootloader is looked for again by a write.
    static constexpr std::chrono::milliseconds RESTART_WINDOW{5000};

    explicit PlugWatch(HidDeviceChoice choice) : m_choice(std::move(choice)) {}

    // The devices with the IDs present now (in enumeration order): those among them that are to
    // be written from now on, each marked as being written. Devices the choice does not
    // select are passed over.
    std::vector<HidDeviceInfo> Present(const std::vector<HidDeviceInfo>& devices,
                                       Clock::time_point now);
    // The system reported the removal of the device at `path`. A device that comes back
    // before the next look at the present devices is seen as having left all the same.
    void Removed(const std::string& path);
    // The write on `device` (as Present returned it) has ended.
    void Finished(const HidDeviceInfo& device, Clock::time_point now);
    // Writes that Present started and Finished has not ended.
    int Writing() const;

    static std::string KeyOf(const HidDeviceInfo& device);

private:
    enum class State { writing, written, left };
    struct Socket {
        std::string key;
        std::string path;
        std::string serialNumber;
        State state = State::writing;
        Clock::time_point ended{};
    };

    Socket* Find(const std::string& key);
    bool IsNewPlugIn(const Socket& socket, const HidDeviceInfo& device,
                     Clock::time_point now) const;

    HidDeviceChoice m_choice;
    std::vector<Socket> m_sockets;
};

} // namespace ostrel::runner
