/*
 * Turns the options into the firmware text a command sends, or into reported errors and an
 * outcome. PrepareFirmware takes the bytes from the built-in resource or from a file, records
 * their size and SHA-256, settles the signature question for a file, and then has the text checked
 * or converted. Keys, signatures and firmware files are all read through ReadFirmwareFile, so the
 * same size cap holds for each. Helpers that return a string use an empty one for success, except
 * UncheckedSignature, where empty means there is nothing to tell.
 */
#include "cli/FirmwareSource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/Reporter.h"
#include "firmware/FirmwareSignature.h"

namespace ostrel::cli {

namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Reads a small text file (a key or a signature) whole; the reason it cannot, as
// ReadFirmwareFile gives it, but naming what the file is for.
std::string ReadSmallText(const std::string& path, const std::string& what, std::string& text,
                          bool& missing) {
    // ReadFirmwareFile gives its reason only as text, so the file is first opened once just to
    // learn whether it exists. `missing` is set only for ENOENT; a file that is there but cannot
    // be opened leaves it false and keeps the system's reason.
    std::vector<uint8_t> bytes;
    errno = 0;
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    missing = probe == nullptr && errno == ENOENT;
    if (probe != nullptr)
        std::fclose(probe);
    std::string problem = ReadFirmwareFile(path, bytes);
    if (!problem.empty()) {
        // "cannot read firmware file "x": reason" becomes "cannot read <what> "x": reason".
        const std::size_t colon = problem.find("\": ");
        // The cut starts after the closing quote, since Quoted writes its own: from `"a.pub":
        // Permission denied` the part kept is `: Permission denied`, giving `cannot read trusted
        // key "a.pub": Permission denied`. Without that mark the whole problem is appended
        // instead.
        return "cannot read " + what + " " + Quoted(path) +
               (colon != std::string::npos ? problem.substr(colon + 1) : ": " + problem);
    }
    text.assign(bytes.begin(), bytes.end());
    return "";
}

// The signature check a station with trusted keys makes on the file's bytes before anything
// else: any failure is one line that says which, and nothing is sent.
Outcome CheckSignature(const Options& options, Reporter& reporter, const std::vector<uint8_t>& file,
                       FirmwareIdentity& identity) {
    // Every key must read and parse before the signature is looked at: one bad key file ends the
    // check even if another key would have matched. The order is kept, because `signer` below is
    // an index into this list.
    std::vector<MinisignKey> keys;
    for (const std::string& path : options.trustedKeys) {
        std::string text;
        bool missing = false;
        std::string problem = ReadSmallText(path, "trusted key", text, missing);
        MinisignKey key;
        if (problem.empty()) {
            problem = ParseMinisignPublicKey(text, key);
            if (!problem.empty())
                problem = "--trusted-key " + Quoted(path) + ": " + problem;
        }
        if (!problem.empty()) {
            reporter.Error(problem + "; nothing was sent to the device", {{"key", path}});
            return Outcome::bad_input;
        }
        keys.push_back(key);
    }
    const std::string& firmware = options.hexPath;
    const std::string signaturePath =
        options.signaturePath.empty() ? firmware + ".minisig" : options.signaturePath;
    const Json fields = {{"file", firmware}, {"signature", signaturePath}};
    std::string text;
    bool missing = false;
    if (std::string problem = ReadSmallText(signaturePath, "signature", text, missing);
        !problem.empty()) {
        // Only an absent signature file gets the advice on signing; one that exists but cannot be
        // read keeps its own reason.
        if (missing)
            problem = Quoted(firmware) + " is not signed: there is no " + Quoted(signaturePath) +
                      "; sign it with \"minisign -S -m " + firmware +
                      "\", or give its signature with --signature";
        reporter.Error(problem + "; nothing was sent to the device", fields);
        return Outcome::bad_input;
    }
    MinisignSignature signature;
    if (const std::string problem = ParseMinisignSignature(text, signature); !problem.empty()) {
        reporter.Error(Quoted(signaturePath) + ": " + problem + "; nothing was sent to the device",
                       fields);
        return Outcome::bad_input;
    }
    std::size_t signer = 0;
    const SignatureVerdict verdict =
        VerifyMinisign(file.data(), file.size(), signature, keys, signer);
    const std::string keyId = KeyIdText(signature.keyId);
    std::string problem;
    // Only the good verdict returns from inside the switch and fills `identity`; each other
    // verdict sets `problem` and goes on to the shared report below.
    switch (verdict) {
    case SignatureVerdict::good:
        identity.signedBy = KeyIdText(keys[signer].id);
        identity.trustedComment = signature.trustedComment;
        return Outcome::success;
    case SignatureVerdict::unknown_key:
        problem = Quoted(firmware) + " is signed by key " + keyId +
                  ", which is not a trusted key (--trusted-key)";
        break;
    case SignatureVerdict::other_bytes:
        problem = Quoted(signaturePath) + " by key " + keyId + " is not a signature of " +
                  Quoted(firmware) + ": the file is not the one that was signed";
        break;
    case SignatureVerdict::comment_altered:
        problem = "the trusted comment of " + Quoted(signaturePath) +
                  " is not the one that was signed: the signature file was altered";
        break;
    case SignatureVerdict::cannot_check:
        problem = "the signature " + Quoted(signaturePath) +
                  " could not be checked: the cryptographic library could not be set up or "
                  "ran out of memory";
        break;
    }
    // The key ID can be added only from here on, as the earlier failures happen before a signature
    // has been parsed.
    Json keyFields = fields;
    keyFields["key_id"] = keyId;
    reporter.Error(problem + "; nothing was sent to the device", keyFields);
    return Outcome::bad_input;
}

// Without trusted keys nothing is verified, but info says what a signature beside the file
// claims.
std::string UncheckedSignature(const Options& options) {
    const std::string path =
        options.signaturePath.empty() ? options.hexPath + ".minisig" : options.signaturePath;
    std::string text;
    bool missing = false;
    MinisignSignature signature;
    // A missing, unreadable or malformed signature is no error here: it gives an empty string and
    // the command goes on.
    if (!ReadSmallText(path, "signature", text, missing).empty() ||
        !ParseMinisignSignature(text, signature).empty())
        return "";
    return Quoted(path) + " by key " + KeyIdText(signature.keyId);
}

// Reports each line of a refusal with its fields, and says what kind of failure it is.
Outcome ReportRefusal(Reporter& reporter, const std::string& name,
                      const PreparedFirmware& prepared) {
    // One error per problem, so a text with three bad lines gives three. The optional fields are
    // left out of the JSON when unset rather than written as null or empty.
    for (const FirmwareFileProblem& problem : prepared.problems) {
        Json fields = {{"file", name}};
        if (problem.line)
            fields["line"] = *problem.line;
        if (!problem.looksLike.empty())
            fields["looks_like"] = problem.looksLike;
        if (problem.problems)
            fields["problems"] = *problem.problems;
        reporter.Error(problem.text, fields);
    }
    return prepared.usageProblem ? Outcome::bad_usage : Outcome::bad_input;
}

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
        // The buffer grows by a full chunk and is then cut to what arrived. A file of 100000 bytes
        // takes two turns, 65536 and then 34464, and the short second read ends the loop; one of
        // exactly 65536 bytes needs a second read that returns 0.
        const std::size_t used = bytes.size();
        bytes.resize(used + READ_CHUNK);
        errno = 0;
        const std::size_t got = std::fread(bytes.data() + used, 1, READ_CHUNK, file);
        bytes.resize(used + got);
        if (got < READ_CHUNK && std::ferror(file)) {
            problem = CannotReadFirmwareText(path, std::strerror(errno != 0 ? errno : EIO));
            break;
        }
        // Checked after each chunk, so the buffer never grows more than one chunk past the cap. A
        // file of exactly the cap is accepted.
        if (bytes.size() > MAX_FIRMWARE_FILE) {
            problem = CannotReadFirmwareText(path, FirmwareTooLargeReason());
            break;
        }
        if (got < READ_CHUNK)
            break;
    }
    std::fclose(file);
    // A failure part way through must not leave the caller with the start of a file.
    if (!problem.empty())
        bytes.clear();
    return problem;
}

Outcome PrepareFirmware(const Options& options, Reporter& reporter, FirmwareText& firmware) {
    PreparedFirmware prepared;
    if (options.hexPath.empty()) {
        const ResourceView resource = FindResourceBytes(RT_TEXT, IDR_FIRMWARE);
        firmware.name = "built-in";
        firmware.fileSize = resource.size;
        firmware.identity.sha256 = Sha256Text(resource.data, resource.size);
        // The text the tool carries is checked like any file: a text the checker refuses is
        // not sent, wherever it came from.
        prepared =
            CheckFirmwareText(firmware.name, FirmwareFormat::built_in,
                              std::vector<uint8_t>(resource.data, resource.data + resource.size));
    } else {
        firmware.name = options.hexPath;
        std::vector<uint8_t> file;
        if (std::string problem = ReadFirmwareFile(options.hexPath, file); !problem.empty()) {
            reporter.Error(problem, {{"file", options.hexPath}});
            return Outcome::bad_input;
        }
        // Size, hash and signature all concern the file as read, so they must come before the
        // std::move below, which gives the bytes away for conversion.
        firmware.fileSize = file.size();
        firmware.identity.sha256 = Sha256Text(file.data(), file.size());
        if (!options.trustedKeys.empty()) {
            if (const Outcome outcome = CheckSignature(options, reporter, file, firmware.identity);
                outcome != Outcome::success)
                return outcome;
        } else {
            firmware.uncheckedSignature = UncheckedSignature(options);
        }
        prepared = PrepareFirmwareFile(options.hexPath, std::move(file), options.firmwareAddress,
                                       FirmwareTaker::command_line);
    }
    // Format and summary are kept even for a refused text, while `bytes` is filled only on
    // success.
    firmware.identity.format = prepared.format;
    firmware.summary = prepared.summary;
    if (!prepared.Ok())
        return ReportRefusal(reporter, firmware.name, prepared);
    firmware.bytes = std::move(prepared.text);
    return Outcome::success;
}

} // namespace ostrel::cli
