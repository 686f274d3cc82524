#pragma once

namespace ostrel::runner {

// Why a run ended. Each outcome has its own name in the command line's JSON result and maps
// onto one of its four exit codes.
enum class Outcome {
    success,
    no_response,         // the device did not answer within the tries
    verification_failed, // the device's CRC differs from the tool's
    bad_usage,           // the command line, or a request the tool could not stage
    bad_input,           // the firmware file cannot be read or has problems
    no_device,           // no USB device with the IDs is present
    not_accessible,      // a USB device with the IDs is present but cannot be opened
    no_link,             // the link could not be opened (serial port, socket, worker thread)
    device_removed,      // the open USB device went away
    interrupted,         // Ctrl-C or a request to terminate ended the run
};

} // namespace ostrel::runner
