#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "wire/Protocol.h"

// The update as the window and ostrel-flash both run it: the requests each step stages, the
// lines the log shows for them, and the link settings a connection starts from. Every front end
// takes them from here, so that the window, the command line and any later front end stage the
// same tries and time-outs and write the same words.

// One request with its tries and the wait after each try.
struct LoaderRequest {
    uint8_t command;
    uint16_t tries;
    uint16_t timeoutMs;
};

// The steps that stage a request.
enum class UpdateStep {
    Connect,           // the version request that Connect sends until the bootloader answers
    BootloaderVersion, // the Bootloader Ver button: the same request with more tries
    Erase,
    Program,         // the Program button alone: a frame's answer may take as long as an erase
    SequenceProgram, // programming inside Write Hex File: a lost frame goes again after 500 ms
    Verify,
    RunApplication, // sent once and not waited for
};

// clang-format off
inline constexpr LoaderRequest UPDATE_REQUESTS[] = {
    // command               tries  ms
    {CMD_BOOTLOADER_VER,     30,    200},  // Connect
    {CMD_BOOTLOADER_VER,     50,    200},  // BootloaderVersion
    {CMD_ERASE,              3,     5000}, // Erase
    {CMD_PROGRAM,            3,     5000}, // Program
    {CMD_PROGRAM,            3,     500},  // SequenceProgram
    {CMD_VERIFY,             3,     5000}, // Verify
    {CMD_RUN_APPLICATION,    1,     10},   // RunApplication
};
// clang-format on

constexpr const LoaderRequest& RequestOf(UpdateStep step) {
    return UPDATE_REQUESTS[static_cast<int>(step)];
}

// Write Hex File: erase, then every program frame, then verify, each staged on the answer to
// the one before.
inline constexpr LoaderRequest WRITE_SEQUENCE[] = {RequestOf(UpdateStep::Erase),
                                                   RequestOf(UpdateStep::SequenceProgram),
                                                   RequestOf(UpdateStep::Verify)};

// The log's lines, word for word.
inline constexpr const char* TEXT_RESET_DEVICE = "Please reset device and invoke bootloader";
inline constexpr const char* TEXT_CONNECTED = "Device connected";
inline constexpr const char* TEXT_DISCONNECTED = "Device disconnected";
inline constexpr const char* TEXT_HEX_LOADED = "Hex file loaded successfully";
inline constexpr const char* TEXT_HEX_FAILED = "Hex file loading failed";
inline constexpr const char* TEXT_ERASED = "Flash Erased";
inline constexpr const char* TEXT_PROGRAMMED = "Programming completed";
inline constexpr const char* TEXT_VERIFIED = "Verification successfull";
inline constexpr const char* TEXT_VERIFY_FAILED = "Verification failed";
inline constexpr const char* TEXT_NO_RESPONSE = "No Response from the device. Operation failed";
// A request that another one, staged over it, ended before the device answered. These are
// the tool's own lines: the device may have done the work, but nobody learnt whether.
inline constexpr const char* TEXT_VERSION_ABANDONED =
    "Bootloader version request abandoned: another request was sent before the device answered";
inline constexpr const char* TEXT_ERASE_ABANDONED =
    "Erase abandoned: another request was sent before the device answered";
inline constexpr const char* TEXT_PROGRAM_ABANDONED =
    "Programming abandoned: another request was sent before the device answered";
inline constexpr const char* TEXT_VERIFY_ABANDONED =
    "Verification abandoned: another request was sent before the device answered, so the device "
    "was not verified";
// Begins with a line feed, which leaves an empty line above it in the window's log; the
// command line keeps the text exactly, so scripts that compare it see the same bytes.
inline constexpr const char* TEXT_RUN_ISSUED = "\nCommand issued to run application";

// "1.2" from the first two bytes of the version answer, major then minor.
std::string BootloaderVersionNumber(const uint8_t* data);
// "Bootloader Firmware Version: 1.2" from the first two bytes of the version answer, each shown
// as the unsigned number the device sends (a byte of 200 reads 200).
std::string BootloaderVersionText(const uint8_t* data);

// The settings a connection starts from, besides the build's USB IDs and device address.
inline constexpr uint16_t DEFAULT_UDP_PORT = 6234;
// Entry of the serial link's rate table, and the rate it holds.
inline constexpr int DEFAULT_BAUD_INDEX = 4;
inline constexpr uint32_t DEFAULT_SERIAL_RATE = 115200;

// Reads a dotted IPv4 address ("192.168.1.11": four decimal numbers from 0 to 255, no leading
// zeros, nothing else) into its four bytes, first octet first, which is the address in network
// byte order as it lies in memory. False, with `octets` unchanged, for any other text.
bool ParseIpv4Address(const char* text, uint8_t (&octets)[4]);
