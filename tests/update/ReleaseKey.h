#pragma once

// An Ed25519 key pair for the update tests, made when the test runs (or read from the key file
// the test build made), that signs releases the way the maker does: the version text, a line
// feed and the file's bytes. Signatures and the public key come out as hex text.

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

class ReleaseKey {
public:
    // A fresh key pair.
    ReleaseKey()
    {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY* key = nullptr;
        if (context && EVP_PKEY_keygen_init(context) == 1)
            EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
        m_key.reset(key);
    }

    // The private key in a PEM file, as `openssl genpkey -algorithm ed25519` writes it.
    explicit ReleaseKey(const std::string& pemFile)
    {
        if (FILE* file = std::fopen(pemFile.c_str(), "r")) {
            m_key.reset(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
            std::fclose(file);
        }
    }

    bool isValid() const { return m_key != nullptr; }

    std::string publicKeyHex() const
    {
        unsigned char raw[32];
        std::size_t size = sizeof raw;
        if (!m_key || EVP_PKEY_get_raw_public_key(m_key.get(), raw, &size) != 1)
            return {};
        return hex(raw, size);
    }

    std::string sign(std::string_view message) const
    {
        unsigned char signature[64];
        std::size_t size = sizeof signature;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        const bool ok = m_key && context &&
                        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key.get()) == 1 &&
                        EVP_DigestSign(context, signature, &size,
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size()) == 1;
        EVP_MD_CTX_free(context);
        return ok ? hex(signature, size) : std::string();
    }

    std::string signRelease(std::string_view version, std::string_view file) const
    {
        return sign(std::string(version) + "\n" + std::string(file));
    }

    // The PEM text of the private key, for a file the signing script reads.
    std::string privateKeyPem() const
    {
        std::string text;
        if (BIO* bio = BIO_new(BIO_s_mem())) {
            if (m_key && PEM_write_bio_PrivateKey(bio, m_key.get(), nullptr, nullptr, 0, nullptr,
                                                  nullptr) == 1) {
                char* data = nullptr;
                const long size = BIO_get_mem_data(bio, &data);
                text.assign(data, static_cast<std::size_t>(size));
            }
            BIO_free(bio);
        }
        return text;
    }

private:
    static std::string hex(const unsigned char* bytes, std::size_t size)
    {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (std::size_t i = 0; i < size; ++i) {
            text += digits[bytes[i] >> 4];
            text += digits[bytes[i] & 15];
        }
        return text;
    }

    struct KeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, KeyFree> m_key;
};
