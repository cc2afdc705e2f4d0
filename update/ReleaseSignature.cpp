/*
 * Checks Ed25519 release signatures with OpenSSL. Keys and signatures arrive as hex text and are
 * decoded to exact byte counts. The file is read whole into memory behind the version line, and
 * EVP_DigestVerify runs once over that message. Every failure, from bad hex to an unreadable or
 * oversized file, becomes false rather than an error.
 */
#include "update/ReleaseSignature.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

namespace nimra::update {
namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The length must match exactly: 32 bytes need exactly 64 digits, so a stray space or a "0x"
// prefix rejects the whole text. The pair "a5" becomes 10×16+5 = 165.
std::optional<std::vector<unsigned char>> fromHex(std::string_view hex, std::size_t bytes)
{
    if (hex.size() != bytes * 2)
        return std::nullopt;
    std::vector<unsigned char> out(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        const int high = hexValue(hex[2 * i]);
        const int low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return out;
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key publicKey(std::string_view hex)
{
    const auto raw = fromHex(hex, publicKeyBytes);
    if (!raw)
        return nullptr;
    // Null when OpenSSL refuses the 32 raw bytes as a key; this is what isPublicKey reports.
    return Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw->data(), raw->size()));
}

// The whole file after prefix, or nothing when it cannot be read or is too large.
std::optional<std::string> readWithPrefix(const std::string& path, std::string prefix)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    // Only regular files are read. The size from fstat is checked before any memory is reserved,
    // so an oversized file costs no allocation.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxSignedFileBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string message = std::move(prefix);
    // The limit allows for the prefix, so with prefix "1.2\n" a 128 MiB file may reach 134217728 +
    // 4 = 134217732 bytes.
    const std::size_t limit = message.size() + static_cast<std::size_t>(maxSignedFileBytes);
    message.reserve(message.size() + static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than failing the whole check.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        // The file may grow while it is read; the limit holds all the same.
        if (message.size() + static_cast<std::size_t>(n) > limit) {
            ::close(fd);
            return std::nullopt;
        }
        message.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return message;
}

} // namespace

bool isPublicKey(std::string_view publicKeyHex)
{
    return publicKey(publicKeyHex) != nullptr;
}

bool isSignatureText(std::string_view signatureHex)
{
    return fromHex(signatureHex, signatureBytes).has_value();
}

bool verifyMessage(std::string_view message, std::string_view signatureHex,
                   std::string_view publicKeyHex)
{
    const Key key = publicKey(publicKeyHex);
    const auto signature = fromHex(signatureHex, signatureBytes);
    if (!key || !signature)
        return false;
    const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context)
        return false;
    // Pure Ed25519 takes no digest of its own and the message in one piece.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Gives 1 only for a valid signature; a mismatch (0) and an error (negative) both become
    // false.
    return EVP_DigestVerify(context.get(), signature->data(), signature->size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

bool verifyRelease(const std::string& path, std::string_view version, std::string_view signatureHex,
                   std::string_view publicKeyHex)
{
    // A malformed key or signature is refused before the file is opened, so bad manifest text
    // never costs a read of up to 128 MiB.
    if (!isPublicKey(publicKeyHex) || !isSignatureText(signatureHex))
        return false;
    // For version "1.2" and file bytes B the message is "1.2\n" followed by B, so the same file
    // announced under another version fails.
    const auto message = readWithPrefix(path, std::string(version) + "\n");
    return message && verifyMessage(*message, signatureHex, publicKeyHex);
}

} // namespace nimra::update
