// MD5 through the tree's one crypto module; it needs no global start or stop, so the two module
// calls only keep their contract of returning 0.
#include "Hashing.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "WsAgent/WsAgent.h"
#include "crypto/Crypto.h"

WSAGENT_API int32_t InitCryptionModule(void) {
    return 0;
}

WSAGENT_API int32_t UninitCryptionModule(void) {
    return 0;
}

WSAGENT_API int32_t DoHashAlgorithm(int32_t algorithm, const void* data, int32_t length, void* out, int32_t outSize,
                                    int32_t* outLength) {
    // Clearing comes before the argument check, so a refused call leaves zeros in the buffer and a
    // length of 0, not the caller's old bytes.
    if (out && outSize > 0) std::memset(out, 0, static_cast<size_t>(outSize));
    if (outLength) *outLength = 0;
    if (!data || length < 0 || algorithm != WSAGENT_HASH_MD5) return -1;
    const vq::crypto::Md5Digest digest = vq::crypto::md5(data, static_cast<size_t>(length));
    // A small buffer gets only the first outSize bytes, while outLength still reports the full 16,
    // so a caller can tell that the digest was cut.
    if (out && outSize > 0) std::memcpy(out, digest.data(), std::min(digest.size(), static_cast<size_t>(outSize)));
    if (outLength) *outLength = static_cast<int32_t>(digest.size());
    return 0;
}

namespace vq::wsagent {

namespace {
constexpr size_t kDigestBufferSize = 64;
// Room for the hex of a full digest buffer: 2 * 64 digits and the terminator make 129.
constexpr size_t kCodeTextSize = 130;
} // namespace

std::string equipAuthenticationCode(const char* code) {
    if (!code || !*code) return {};
    unsigned char digest[kDigestBufferSize] = {};
    char text[kCodeTextSize] = {};
    int32_t digestLength = 0;
    const size_t length = std::strlen(code);
    if (length <= INT32_MAX &&
        DoHashAlgorithm(WSAGENT_HASH_MD5, code, static_cast<int32_t>(length), digest, sizeof digest, &digestLength) ==
            0 &&
        digestLength <= static_cast<int32_t>(kDigestBufferSize)) {
        // Each byte fills two places at offset 2 * i, and the next write covers the previous
        // terminator: 16 bytes give 32 digits.
        for (int32_t i = 0; i < digestLength; ++i)
            std::snprintf(text + 2 * i, sizeof text - 2 * i, "%02lx", static_cast<unsigned long>(digest[i]));
    } else {
        // At most 129 bytes are copied; the zero-filled array supplies the terminator that strncpy
        // leaves out for a longer code.
        std::strncpy(text, code, sizeof text - 1);
    }
    return text;
}

} // namespace vq::wsagent
