#include "protocol/DeviceState.h"

#include <iterator>

namespace {

constexpr std::string_view WRITE_AGAIN = "\"write\" to erase, program and verify it";

// In the order of DeviceState.
constexpr DeviceStateText STATES[] = {
    {"unchanged", "the device was not changed", ""},
    {"erasing", "the erase had been sent, so the device may hold no application", WRITE_AGAIN},
    {"erased", "the device was erased and holds no application", WRITE_AGAIN},
    {"partly_programmed", "the device is partly programmed", WRITE_AGAIN},
    {"not_verified", "the device was programmed but not verified",
     "\"verify\" to check it, or \"write\" to start again"},
    {"verified", "the device was programmed and verified", ""},
    {"verification_failed", "the device's flash does not match the firmware", WRITE_AGAIN},
};
static_assert(std::size(STATES) == static_cast<std::size_t>(DeviceState::verification_failed) + 1);

} // namespace

const DeviceStateText& DescribeDeviceState(DeviceState state) {
    const auto index = static_cast<std::size_t>(state);
    return STATES[index < std::size(STATES) ? index : 0];
}

std::string WhereLeftText(std::string_view lead, DeviceState state, int32_t sent, int32_t range) {
    const DeviceStateText& left = DescribeDeviceState(state);
    std::string text = std::string(lead) + ": " + std::string(left.where);
    if (state == DeviceState::programming && range > 0)
        text += " (" + std::to_string(sent) + " of " + std::to_string(range) + " records sent)";
    if (!left.next.empty())
        text += "; run " + std::string(left.next) + ", with the same link options";
    return text;
}
