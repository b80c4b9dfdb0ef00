// OpenSSL 3 marks the low-level MD5_* calls deprecated; they are what this file needs, with the
// warnings silenced here alone.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "crypto/Crypto.h"

#include <openssl/md5.h>

namespace vq::crypto {
namespace {

// Computes MD5 through OpenSSL's low-level calls and renders digests as hex. The one-shot
// functions run a temporary Md5 through the same update and finish as incremental callers, and ctx
// views the object's raw bytes as OpenSSL's context.
static_assert(sizeof(MD5_CTX) <= 128 && alignof(MD5_CTX) <= 8, "MD5 state storage too small");

MD5_CTX* ctx(unsigned char* p) {
    return reinterpret_cast<MD5_CTX*>(p);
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
        // High nibble first, so the byte 0x3a gives "3a".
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
    // Null or empty input leaves the running hash as it is, so finishing without data gives the
    // MD5 of the empty message.
    if (len > 0 && data != nullptr) MD5_Update(ctx(state_), data, len);
}

Md5Digest Md5::finish() {
    Md5Digest d{};
    MD5_Final(d.data(), ctx(state_));
    MD5_Init(ctx(state_));
    return d;
}

} // namespace vq::crypto
