// OpenSSL 3 keeps single DES out of its default provider, so the EVP interface cannot reach it;
// the low-level DES_* and MD5_* calls still work and are used here, with their deprecation
// warnings silenced for this file alone.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "crypto/Crypto.h"

#include <openssl/des.h>
#include <openssl/md5.h>

#include <cstring>

namespace vq::crypto {
namespace {

static_assert(sizeof(MD5_CTX) <= 128 && alignof(MD5_CTX) <= 8, "MD5 state storage too small");
static_assert(sizeof(DES_key_schedule) <= 128 && alignof(DES_key_schedule) <= 8, "DES schedule storage too small");

MD5_CTX* ctx(unsigned char* p) {
    return reinterpret_cast<MD5_CTX*>(p);
}
const DES_key_schedule* sched(const unsigned char* p) {
    return reinterpret_cast<const DES_key_schedule*>(p);
}

void block(const unsigned char* schedule, const std::uint8_t* in, std::uint8_t* out, int enc) {
    DES_cblock i, o;
    std::memcpy(i, in, kDesBlockSize);
    DES_ecb_encrypt(&i, &o, const_cast<DES_key_schedule*>(sched(schedule)), enc);
    std::memcpy(out, o, kDesBlockSize);
}

} // namespace

Md5Digest md5(const void* data, std::size_t len) {
    Md5 m;
    m.update(data, len);
    return m.finish();
}

Md5Digest md5(const std::string& text) {
    return md5(text.data(), text.size());
}

std::string toHex(const Md5Digest& digest) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * digest.size());
    for (std::uint8_t b : digest) {
        s.push_back(kHex[b >> 4]);
        s.push_back(kHex[b & 15]);
    }
    return s;
}

std::string md5Hex(const std::string& text) {
    return toHex(md5(text));
}

Md5::Md5() {
    MD5_Init(ctx(state_));
}

void Md5::update(const void* data, std::size_t len) {
    if (len > 0 && data != nullptr) MD5_Update(ctx(state_), data, len);
}

Md5Digest Md5::finish() {
    Md5Digest d{};
    MD5_Final(d.data(), ctx(state_));
    MD5_Init(ctx(state_));
    return d;
}

DesKey::DesKey() {
    const std::uint8_t zero[kDesKeySize] = {};
    DES_cblock k;
    std::memcpy(k, zero, kDesKeySize);
    DES_set_key_unchecked(&k, reinterpret_cast<DES_key_schedule*>(schedule_));
}

DesKey::DesKey(const std::uint8_t key[kDesKeySize]) {
    DES_cblock k;
    std::memcpy(k, key, kDesKeySize);
    DES_set_key_unchecked(&k, reinterpret_cast<DES_key_schedule*>(schedule_));
}

void DesKey::encryptBlock(const std::uint8_t in[kDesBlockSize], std::uint8_t out[kDesBlockSize]) const {
    block(schedule_, in, out, DES_ENCRYPT);
}

void DesKey::decryptBlock(const std::uint8_t in[kDesBlockSize], std::uint8_t out[kDesBlockSize]) const {
    block(schedule_, in, out, DES_DECRYPT);
}

bool DesKey::ecbEncrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t len) const {
    if (len % kDesBlockSize != 0 || (len > 0 && (in == nullptr || out == nullptr))) return false;
    for (std::size_t off = 0; off < len; off += kDesBlockSize)
        block(schedule_, in + off, out + off, DES_ENCRYPT);
    return true;
}

bool DesKey::ecbDecrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t len) const {
    if (len % kDesBlockSize != 0 || (len > 0 && (in == nullptr || out == nullptr))) return false;
    for (std::size_t off = 0; off < len; off += kDesBlockSize)
        block(schedule_, in + off, out + off, DES_DECRYPT);
    return true;
}

bool DesKey::cbcEncrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t len,
                        const std::uint8_t iv[kDesBlockSize]) const {
    if (len % kDesBlockSize != 0 || iv == nullptr || (len > 0 && (in == nullptr || out == nullptr))) return false;
    std::uint8_t chain[kDesBlockSize];
    std::memcpy(chain, iv, kDesBlockSize);
    for (std::size_t off = 0; off < len; off += kDesBlockSize) {
        std::uint8_t x[kDesBlockSize];
        for (std::size_t i = 0; i < kDesBlockSize; ++i)
            x[i] = in[off + i] ^ chain[i];
        block(schedule_, x, out + off, DES_ENCRYPT);
        std::memcpy(chain, out + off, kDesBlockSize);
    }
    return true;
}

bool DesKey::cbcDecrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t len,
                        const std::uint8_t iv[kDesBlockSize]) const {
    if (len % kDesBlockSize != 0 || iv == nullptr || (len > 0 && (in == nullptr || out == nullptr))) return false;
    std::uint8_t chain[kDesBlockSize];
    std::memcpy(chain, iv, kDesBlockSize);
    for (std::size_t off = 0; off < len; off += kDesBlockSize) {
        std::uint8_t c[kDesBlockSize];
        std::memcpy(c, in + off, kDesBlockSize); // keep the ciphertext: out may alias in
        block(schedule_, c, out + off, DES_DECRYPT);
        for (std::size_t i = 0; i < kDesBlockSize; ++i)
            out[off + i] ^= chain[i];
        std::memcpy(chain, c, kDesBlockSize);
    }
    return true;
}

} // namespace vq::crypto
