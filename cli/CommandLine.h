#pragma once
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/LinkTarget.h"
#include "protocol/UpdateSequence.h"

class HidBackend;

namespace ostrel::cli {

// A UDP target as --udp gives it.
struct UdpTarget {
    std::string host;
    uint32_t address = 0; // network byte order
    uint16_t port = DEFAULT_UDP_PORT;
};

// Everything the command line chose, already checked: a value that reaches here is usable.
struct Options {
    std::string command;
    LinkType link = LINK_USB_HID;
    uint16_t vendorId = OSTREL_USB_VID;
    uint16_t productId = OSTREL_USB_PID;
    // Which of the USB devices with the IDs to use: each one given must match. When several
    // match, the run refuses to guess unless `first` says to take the first that opens.
    std::string devicePath;
    std::string serialNumber;
    std::string location;
    bool first = false;
    // The one target of a run on one device. Each --serial and --udp given is also in the
    // lists below, in order; more than one of them makes a run on several devices.
    std::string serialPath;
    uint32_t baud = DEFAULT_SERIAL_RATE;
    std::string udpHost;     // dotted IPv4 text as given
    uint32_t udpAddress = 0; // the same address in network byte order
    uint16_t udpPort = DEFAULT_UDP_PORT;
    std::vector<std::string> serialPaths;
    std::vector<UdpTarget> udpTargets;
    // Every matching USB device at once.
    bool all = false;
    // Where a JSON line is appended for every device that has finished; empty: none.
    std::string recordPath;
    std::string hexPath; // --firmware or --hex; empty: the built-in firmware
    // Where a raw binary's first byte goes; only for a file that is neither Intel HEX nor ELF.
    std::optional<uint32_t> firmwareAddress;
    // minisign public key files: with any, only a file signed by one of them is used.
    std::vector<std::string> trustedKeys;
    std::string signaturePath; // empty: the firmware file's path and ".minisig"
    bool json = false;
    bool quiet = false;
    bool trace = false;
    // write only: start the application once the device has verified.
    bool runAfterWrite = false;
    // watch only: end after this many devices were written; 0: until Ctrl-C.
    int watchCount = 0;
    // Not an option: the HID backend the USB commands use, null for the system's HID library.
    // A program that runs the commands in its own process (a test, a station) may give another.
    HidBackend* hidBackend = nullptr;
};

// Parses argv into options. Returns the exit code when the run ends here: 0 after --help or
// --version (printed on `out`), 2 for bad usage (the reason printed on `err`); nothing when a
// command is to run.
std::optional<int> ParseCommandLine(int argc, const char* const* argv, Options& options,
                                    std::ostream& out, std::ostream& err);

// The value checks behind the options, each returning an empty string for a good value or the
// message that says what is wrong and what was expected.
std::string ParseUdpTarget(std::string_view text, UdpTarget& target);
std::string ParseUsbId(std::string_view text, uint16_t& id);
std::string ParseSerialRate(std::string_view text, uint32_t& rate);
// Position of a rate in the serial link's table (its baud index), or -1.
int SerialRateIndex(uint32_t rate);

} // namespace ostrel::cli
