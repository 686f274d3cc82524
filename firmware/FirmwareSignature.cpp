/*
 * Reads minisign public keys and signatures from their text form, checks a signature against a
 * list of keys, and computes SHA-256 digests with libgcrypt. The two parsers split the text into
 * lines, decode the base64 ones and copy fixed byte ranges into the caller's structure, returning
 * an empty string on success or else the reason. VerifyMinisign takes those structures, picks the
 * key by its ID, and checks the signature of the data before the one that covers the trusted
 * comment. Functions that reach libgcrypt first go through LibraryReady, which sets it up once per
 * process.
 */
#include "firmware/FirmwareSignature.h"

#include <gcrypt.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

// libgcrypt wants its version checked once before any other call; no secure memory is needed,
// since only public keys and digests pass through it.
bool LibraryReady() {
    // Concurrent first callers wait here until the setup has ended, so `ready` is settled before
    // it is read. A failed version check is remembered, not tried again.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr)
            return;
        // Has to come before the call that declares initialization finished.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        ready = true;
    });
    return ready;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Standard base64 with its padding, as minisign writes it; false for anything else.
bool DecodeBase64(std::string_view text, std::vector<uint8_t>& out) {
    // On failure `out` may hold the groups decoded so far. An empty text succeeds with no bytes,
    // which is why the callers also compare the size.
    out.clear();
    if (text.size() % 4 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding is counted in the last group alone; an '=' anywhere else reaches Base64Value and
        // fails. "QUI=" has one pad and the values 16, 20 and 8, which give the bits 0x414200 and
        // so the two bytes 41 and 42.
        const int pad =
            last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        int v[4] = {};
        for (int k = 0; k < 4 - pad; ++k)
            if ((v[k] = Base64Value(text[i + k])) < 0)
                return false;
        const uint32_t bits = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        out.push_back(static_cast<uint8_t>(bits >> 16));
        if (pad < 2)
            out.push_back(static_cast<uint8_t>(bits >> 8));
        if (pad < 1)
            out.push_back(static_cast<uint8_t>(bits));
    }
    return true;
}

// The text's lines without their line ends (LF or CR LF).
std::vector<std::string_view> Lines(const std::string& text) {
    // The views point into `text`, which must outlive them. Blank lines are kept, since the
    // parsers go by line number, but a line feed at the very end adds no extra line.
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        // Without a line feed `lf` is npos, and substr then takes all that is left.
        std::string_view line = rest.substr(0, lf);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    }
    return lines;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// An Ed25519 signature of `message` by `publicKey`.
bool Ed25519Valid(const uint8_t* message, std::size_t size, const uint8_t* signature,
                  const uint8_t* publicKey, bool& failed) {
    // Null from the start, so that the releases below are harmless for expressions that were not
    // built.
    gcry_sexp_t key = nullptr;
    gcry_sexp_t sig = nullptr;
    gcry_sexp_t data = nullptr;
    bool valid = false;
    // %b takes its length as an int, hence the bound on size. `failed` is set when the check could
    // not be set up, and is not cleared here, so the caller starts it as false. An error from
    // gcry_pk_verify itself counts as an invalid signature.
    if (size > 0x7FFFFFFF ||
        gcry_sexp_build(&key, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        32, publicKey) != 0 ||
        gcry_sexp_build(&sig, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature, 32,
                        signature + 32) != 0 ||
        gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(size), message) != 0)
        failed = true;
    else
        valid = gcry_pk_verify(sig, data, key) == 0;
    gcry_sexp_release(key);
    gcry_sexp_release(sig);
    gcry_sexp_release(data);
    return valid;
}

} // namespace

// As minisign prints it: the key number, read little-endian, in upper-case hexadecimal
// without leading zeros.
std::string KeyIdText(const MinisignKeyId& id) {
    uint64_t number = 0;
    // Starts at the last byte, the most significant one: an ID of CD AB followed by six zero bytes
    // prints as "ABCD".
    for (int i = 7; i >= 0; --i)
        number = number << 8 | id[i];
    // Room for the 16 digits of a 64-bit number and the terminator.
    char text[17];
    std::snprintf(text, sizeof text, "%" PRIX64, number);
    return text;
}

std::string ParseMinisignPublicKey(const std::string& text, MinisignKey& key) {
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.size() < 2 || !StartsWith(lines[0], UNTRUSTED_PREFIX))
        return "not a minisign public key: it does not begin with \"untrusted comment: \" and "
               "the key on the next line";
    std::vector<uint8_t> bytes;
    // 42 bytes are the two algorithm letters, the 8-byte key ID and the 32-byte key. `key` is
    // written after the last check, so a refused text leaves it as it was.
    if (!DecodeBase64(lines[1], bytes) || bytes.size() != 42)
        return "not a minisign public key: its second line is not a key in base64";
    if (bytes[0] != 'E' || bytes[1] != 'd')
        return "not an Ed25519 minisign public key";
    std::memcpy(key.id.data(), bytes.data() + 2, 8);
    std::memcpy(key.publicKey.data(), bytes.data() + 10, 32);
    return "";
}

std::string ParseMinisignSignature(const std::string& text, MinisignSignature& signature) {
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.size() < 4 || !StartsWith(lines[0], UNTRUSTED_PREFIX) ||
        !StartsWith(lines[2], TRUSTED_PREFIX))
        return "not a minisign signature: it needs an untrusted comment, the signature, a "
               "trusted comment and the global signature, one to a line";
    std::vector<uint8_t> bytes;
    // 74 bytes are the two algorithm letters, the 8-byte key ID and the 64-byte signature.
    if (!DecodeBase64(lines[1], bytes) || bytes.size() != 74)
        return "not a minisign signature: its second line is not a signature in base64";
    if (bytes[0] != 'E' || (bytes[1] != 'D' && bytes[1] != 'd'))
        return "not an Ed25519 minisign signature";
    // "ED" signs a digest of the file and "Ed" the file's bytes themselves; VerifyMinisign chooses
    // by this flag. The fields are filled before the fourth line is decoded, so `signature` counts
    // only when the returned string is empty.
    signature.prehashed = bytes[1] == 'D';
    std::memcpy(signature.keyId.data(), bytes.data() + 2, 8);
    std::memcpy(signature.signature.data(), bytes.data() + 10, 64);
    // Copied into a string of its own, because the line is a view into `text`. These exact bytes
    // are covered by the global signature.
    signature.trustedComment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
    if (!DecodeBase64(lines[3], bytes) || bytes.size() != 64)
        return "not a minisign signature: its fourth line is not a global signature in base64";
    std::memcpy(signature.globalSignature.data(), bytes.data(), 64);
    return "";
}

SignatureVerdict VerifyMinisign(const uint8_t* data, std::size_t size,
                                const MinisignSignature& signature,
                                const std::vector<MinisignKey>& keys, std::size_t& key) {
    // keys.size() stands for "not found", both to end the search at the first match and for the
    // caller, who must not use `key` as an index after unknown_key.
    key = keys.size();
    for (std::size_t i = 0; i < keys.size() && key == keys.size(); ++i)
        if (keys[i].id == signature.keyId)
            key = i;
    if (key == keys.size())
        return SignatureVerdict::unknown_key;
    if (!LibraryReady())
        return SignatureVerdict::cannot_check;
    const uint8_t* publicKey = keys[key].publicKey.data();
    bool failed = false;
    bool valid = false;
    if (signature.prehashed) {
        uint8_t digest[64];
        // The signed message is then the 64-byte digest, so the size bound in Ed25519Valid does
        // not limit a prehashed file.
        gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest, data, size);
        valid = Ed25519Valid(digest, sizeof digest, signature.signature.data(), publicKey, failed);
    } else {
        valid = Ed25519Valid(data, size, signature.signature.data(), publicKey, failed);
    }
    // Tested before `valid`, which is also false when the check could not run; otherwise that case
    // would be reported as a wrong file.
    if (failed)
        return SignatureVerdict::cannot_check;
    if (!valid)
        return SignatureVerdict::other_bytes;
    // The global signature covers the 64 signature bytes followed by the trusted comment. It ties
    // the comment to this signature: with 20 characters of comment, 84 bytes are checked.
    std::vector<uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trustedComment.begin(), signature.trustedComment.end());
    valid = Ed25519Valid(global.data(), global.size(), signature.globalSignature.data(), publicKey,
                         failed);
    if (failed)
        return SignatureVerdict::cannot_check;
    // By now the data has passed its own check, so a failure here concerns the comment or the
    // global signature.
    return valid ? SignatureVerdict::good : SignatureVerdict::comment_altered;
}

std::string Sha256Text(const uint8_t* data, std::size_t size) {
    // An empty string means that no digest could be made; it is not the digest of empty data.
    if (!LibraryReady())
        return "";
    uint8_t digest[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, data, size);
    char text[65];
    // Each call writes two digits and a terminator that the next one overwrites. The last starts
    // at text + 62 and ends the string at text[64].
    for (int i = 0; i < 32; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}
