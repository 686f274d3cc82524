#pragma once

#include "sim/Device.h"

#include <cstdint>
#include <string>

namespace ostrel::sim {

struct SimConfig {
    bool usePty = false;
    std::string udpAddress = "127.0.0.1";
    std::uint16_t udpPort = 0;
    DeviceOptions device;
    FaultPlan faults;
    TimingModel timing;
    bool verbose = false;
    // Where to write the program flash (5 MiB, as raw bytes) when the simulator stops; empty
    // for nowhere.
    std::string dumpFlashPath;
};

// Fills `config` from the command line. Returns -1 to go on, or the exit code to end with
// (0 after --help or --version, 2 for bad usage, the message already printed).
int ParseOptions(int argc, char** argv, SimConfig& config);

} // namespace ostrel::sim
