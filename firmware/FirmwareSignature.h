#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Firmware signatures in minisign's format, checked on the host: Ed25519 over the file's
// BLAKE2b-512 digest (the prehashed form, algorithm "ED") or over the file itself (the legacy
// form, "Ed"), with the trusted comment bound to the signature by its global signature. The tool
// makes no keys and signs nothing; minisign does.

using MinisignKeyId = std::array<uint8_t, 8>;

struct MinisignKey {
    MinisignKeyId id{};
    std::array<uint8_t, 32> publicKey{};
};

// The key ID as minisign prints it: the eight bytes read as a little-endian number, in 16
// upper-case hexadecimal digits ("61192295B7E48D5C").
std::string KeyIdText(const MinisignKeyId& id);

// Reads a public key file ("untrusted comment: ..." and the key in base64). Returns an empty
// string, or what is wrong with the text.
std::string ParseMinisignPublicKey(const std::string& text, MinisignKey& key);

// A signature file as read, before anything is checked.
struct MinisignSignature {
    bool prehashed = true; // "ED"; false for the legacy "Ed"
    MinisignKeyId keyId{};
    std::array<uint8_t, 64> signature{};
    std::string trustedComment; // after "trusted comment: "
    std::array<uint8_t, 64> globalSignature{};
};

// Returns an empty string, or what is wrong with the text.
std::string ParseMinisignSignature(const std::string& text, MinisignSignature& signature);

enum class SignatureVerdict {
    good,
    unknown_key,     // by a key none of those given
    other_bytes,     // by a trusted key, but not over these bytes
    comment_altered, // the trusted comment is not the one that was signed
    cannot_check,    // the library could not be set up or ran out of memory
};

// Checks a parsed signature of `data` against the keys; for `good`, `key` is the one that
// signed. The file's signature is checked before the trusted comment's, so that a signature over
// other bytes is reported as that.
SignatureVerdict VerifyMinisign(const uint8_t* data, std::size_t size,
                                const MinisignSignature& signature,
                                const std::vector<MinisignKey>& keys, std::size_t& key);

// The SHA-256 digest of the bytes in 64 lower-case hexadecimal digits, as sha256sum prints it;
// empty if the library could not be set up.
std::string Sha256Text(const uint8_t* data, std::size_t size);
