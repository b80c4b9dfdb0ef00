// The camera's own cryptography, through OpenSSL directly so that it stays independent of the
// receivers' code under test: single DES in ECB over header bytes, and MD5.
#pragma once

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace vq::peers {

// Single DES in ECB over the 32 header bytes, through OpenSSL's EVP interface and its legacy
// provider in a library context of its own: independent of the receiver's decryption code.
class DesEcbEncryptor {
public:
    explicit DesEcbEncryptor(const std::array<std::uint8_t, 8>& key) {
        lib_ = OSSL_LIB_CTX_new();
        legacy_ = OSSL_PROVIDER_load(lib_, "legacy");
        default_ = OSSL_PROVIDER_load(lib_, "default");
        cipher_ = EVP_CIPHER_fetch(lib_, "DES-ECB", nullptr);
        ctx_ = EVP_CIPHER_CTX_new();
        ok_ = cipher_ && ctx_ && EVP_EncryptInit_ex(ctx_, cipher_, nullptr, key.data(), nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1;
    }
    ~DesEcbEncryptor() {
        EVP_CIPHER_CTX_free(ctx_);
        EVP_CIPHER_free(cipher_);
        if (default_) OSSL_PROVIDER_unload(default_);
        if (legacy_) OSSL_PROVIDER_unload(legacy_);
        OSSL_LIB_CTX_free(lib_);
    }
    bool encrypt32(std::uint8_t* buf) {
        int n = 0;
        std::uint8_t out[32];
        if (!ok_ || EVP_EncryptUpdate(ctx_, out, &n, buf, 32) != 1 || n != 32) return false;
        std::memcpy(buf, out, 32);
        return true;
    }

private:
    OSSL_LIB_CTX* lib_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
    EVP_CIPHER* cipher_ = nullptr;
    EVP_CIPHER_CTX* ctx_ = nullptr;
    bool ok_ = false;
};

// MD5 of a text by EVP_Digest.
inline std::array<std::uint8_t, 16> opensslMd5(const std::string& text) {
    std::array<std::uint8_t, 16> d{};
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), d.data(), &n, EVP_md5(), nullptr);
    return d;
}

} // namespace vq::peers
