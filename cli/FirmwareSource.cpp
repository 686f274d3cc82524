#include "cli/FirmwareSource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/Reporter.h"

namespace ostrel::cli {

namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;

} // namespace

std::string ReadFirmwareFile(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return CannotReadFirmwareText(path, std::strerror(errno != 0 ? errno : EIO));
    std::string problem;
    // Read in chunks rather than by a size asked beforehand: pipes and device nodes have none,
    // and the size cap keeps an endless source from filling memory. A folder opens on some
    // systems and then fails its first read.
    for (;;) {
        const std::size_t used = bytes.size();
        bytes.resize(used + READ_CHUNK);
        errno = 0;
        const std::size_t got = std::fread(bytes.data() + used, 1, READ_CHUNK, file);
        bytes.resize(used + got);
        if (got < READ_CHUNK && std::ferror(file)) {
            problem = CannotReadFirmwareText(path, std::strerror(errno != 0 ? errno : EIO));
            break;
        }
        if (bytes.size() > MAX_FIRMWARE_FILE) {
            problem = CannotReadFirmwareText(path, FirmwareTooLargeReason());
            break;
        }
        if (got < READ_CHUNK)
            break;
    }
    std::fclose(file);
    if (!problem.empty())
        bytes.clear();
    return problem;
}

Outcome PrepareFirmware(const Options& options, Reporter& reporter, FirmwareText& firmware) {
    if (options.hexPath.empty()) {
        const ResourceView resource = FindResourceBytes(RT_TEXT, IDR_FIRMWARE);
        firmware.name = "built-in";
        firmware.bytes.assign(resource.data, resource.data + resource.size);
    } else {
        firmware.name = options.hexPath;
        if (std::string problem = ReadFirmwareFile(options.hexPath, firmware.bytes);
            !problem.empty()) {
            reporter.Error(problem, {{"file", options.hexPath}});
            return Outcome::bad_input;
        }
    }

    // The text the tool carries is checked like any file: a text the checker refuses is not
    // sent, wherever it came from.
    const HexCheckResult check = CheckHexText(firmware.bytes.data(), firmware.bytes.size());
    firmware.summary = check.summary;
    if (check.Ok())
        return Outcome::success;
    for (const HexProblem& problem : check.problems)
        reporter.Error(firmware.name + ": " + FormatHexProblem(problem),
                       {{"file", firmware.name}, {"line", problem.line}});
    reporter.Error(HexProblemTotalText(firmware.name, check),
                   {{"file", firmware.name}, {"problems", check.problemCount}});
    return Outcome::bad_input;
}

} // namespace ostrel::cli
