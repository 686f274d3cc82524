#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Where an update left the device, as far as the tool can tell from the requests it sent and
// the answers it had: what an interrupted or failed run tells its user, and what to run next.
enum class DeviceState : uint8_t {
    unchanged,           // nothing that changes the flash was sent
    erasing,             // the erase was sent but not answered
    erased,              // the erase was answered; nothing programmed yet
    programming,         // program frames were sent, not all of them answered
    programmed,          // every record was acknowledged; the device's CRC was not asked
    verified,            // the device's CRC equals the tool's
    verification_failed, // the device's CRC differs: its flash does not hold the firmware
};

struct DeviceStateText {
    std::string_view name;  // for scripts: "unchanged", "partly_programmed", ...
    std::string_view where; // "the device is partly programmed"
    std::string_view next;  // the command to run next, quoted, or empty when none is needed
};

const DeviceStateText& DescribeDeviceState(DeviceState state);

// The line that says where a run left the device, after `lead` ("interrupted", "failed"):
//   "failed: the device is partly programmed (120 of 4182 records sent); run "write" to
//    erase, program and verify it, with the same link options"
// The records appear only while programming, when `range` is not 0.
std::string WhereLeftText(std::string_view lead, DeviceState state, int32_t sent, int32_t range);
