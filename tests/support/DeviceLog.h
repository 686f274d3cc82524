#pragma once
#include <cstddef>
#include <cstdint>

#include "sim/Device.h"

namespace ostrel::test {

// The frames with the command code that the simulated device has received with a valid CRC.
std::size_t FramesReceived(const sim::Device& device, uint8_t command);

} // namespace ostrel::test
