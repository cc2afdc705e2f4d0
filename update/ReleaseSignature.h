#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nimra::update {

// The maker signs each release with an Ed25519 key; the program carries the public half and
// starts a downloaded program only when its signature verifies. The signed message is the
// version text, a line feed and the file's bytes, so the signature also says which version the
// file is: an old release cannot be passed off as a newer one.
//
// Keys and signatures travel as hexadecimal text (either letter case): they pass the
// manifest's percent-decoding and "?" removal unchanged.

inline constexpr std::size_t publicKeyBytes = 32;
inline constexpr std::size_t signatureBytes = 64;
// Larger files are never accepted: the whole message is held in memory to be verified (the
// program is a few megabytes; a hostile server must not make it take gigabytes).
inline constexpr std::int64_t maxSignedFileBytes = std::int64_t{128} << 20;

// Whether text is a usable Ed25519 public key: 64 hexadecimal digits that OpenSSL accepts.
bool isPublicKey(std::string_view publicKeyHex);
// Whether text has the form of a signature: 128 hexadecimal digits.
bool isSignatureText(std::string_view signatureHex);

// True only when signatureHex is the Ed25519 signature, by publicKeyHex, of version, "\n" and
// the bytes of the file at path. Any malformed argument, unreadable or oversized file is false.
bool verifyRelease(const std::string& path, std::string_view version, std::string_view signatureHex,
                   std::string_view publicKeyHex);

// The same over a message already in memory.
bool verifyMessage(std::string_view message, std::string_view signatureHex,
                   std::string_view publicKeyHex);

} // namespace nimra::update
