/*
 * Offers C callers a one-byte XOR scrambler for SIP text, random bytes, digests and DES
 * decryption, the last two built on CryptoAPI. Digest and DES callers first run an init function,
 * which acquires a provider and returns an opaque context, pass that context to the working calls,
 * and end with the matching uninit, which frees what the context holds. A tag at the start of the
 * context tells the two kinds apart. The scrambler keeps no state: the first byte of a buffer says
 * whether it is plain or scrambled.
 */
#include "CryptKit/CryptKit.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string.h> // explicit_bzero
#include <vector>

#include "Capi.h"
#include "w32/windows.h"

W32_EXPORT_ORDINALS("CryptKit", {{1, "DESDecryptionAlgorithm"},
                                 {2, "DESGenerateRandom"},
                                 {3, "DESInitAlgorithm"},
                                 {4, "DESQueryCryptionContext"},
                                 {5, "DESQueryKeyContext"},
                                 {6, "DESUninitAlgorithm"},
                                 {7, "HashAlgorithm"},
                                 {8, "HashGenerateRandom"},
                                 {9, "HashInitAlgorithm"},
                                 {10, "HashUninitAlgorithm"},
                                 {11, "RandomGenerateSipMessageCodeByte"},
                                 {12, "SipMessageDecode"},
                                 {13, "SipMessageEncode"}})

namespace {

using namespace capi;

constexpr uint32_t kHashMagic = 0x48534B43; // "CKSH": hash context
constexpr uint32_t kDesMagic = 0x53454B43;  // "CKES": DES context
constexpr uint32_t kMaxDigest = 64;
constexpr size_t kLocalWorkBytes = 256;

// magic must stay the first member here and in DesContext: asHash and asDes read it before they
// know which of the two the pointer leads to.
struct HashContext {
    uint32_t magic;
    HCRYPTPROV prov;
};

// Owns all three handles. The code here never decrypts with key itself, so each new working copy
// starts from the IV set at init.
struct DesContext {
    uint32_t magic;
    HCRYPTPROV prov;
    HCRYPTKEY key;     // imported, with IV and mode
    HCRYPTKEY working; // copy carrying the cipher state between calls; 0 until the first decryption
};

HashContext* asHash(void* c) {
    auto* h = static_cast<HashContext*>(c);
    return h && h->magic == kHashMagic ? h : nullptr;
}
DesContext* asDes(void* c) {
    auto* d = static_cast<DesContext*>(c);
    return d && d->magic == kDesMagic ? d : nullptr;
}

HCRYPTPROV providerOf(void* c) {
    if (HashContext* h = asHash(c)) return h->prov;
    if (DesContext* d = asDes(c)) return d->prov;
    return 0;
}

// Asks first for a provider without stored keys and tries to create the key container only if that
// fails. The caller owns the result and must pass it to CryptReleaseContext; 0 means both attempts
// failed.
HCRYPTPROV acquire(const char* container) {
    HCRYPTPROV prov = 0;
    if (CryptAcquireContextA(&prov, container, MS_DEF_DH_SCHANNEL_PROV, PROV_DH_SCHANNEL, CRYPT_VERIFYCONTEXT) && prov)
        return prov;
    prov = 0;
    if (CryptAcquireContextA(&prov, container, MS_DEF_DH_SCHANNEL_PROV, PROV_DH_SCHANNEL, CRYPT_NEWKEYSET) && prov)
        return prov;
    return 0;
}

// Zero or a negative length means zero-terminated text, which is measured. A positive length is
// returned even when p is null, so callers check the pointer themselves.
int32_t textLength(const char* p, int32_t length) {
    if (length > 0) return length;
    return p ? static_cast<int32_t>(strnlen(p, 0x7FFFFFFF)) : 0;
}

int32_t randomBytes(void* context, void* dst, int32_t length) {
    if (!dst || length <= 0) return -1;
    uint8_t* out = static_cast<uint8_t*>(dst);
    HCRYPTPROV prov = providerOf(context);
    if (prov && CryptGenRandom(prov, static_cast<uint32_t>(length), out)) return 0;
    LARGE_INTEGER pc;
    QueryPerformanceCounter(&pc);
    srand(static_cast<unsigned>(pc.u.LowPart) + static_cast<unsigned>(pc.u.HighPart));
    for (int32_t i = 0; i < length; ++i) {
        int a = rand();
        int b = rand();
        out[i] = static_cast<uint8_t>(a + b);
    }
    return 0;
}

} // namespace

// ---- Scrambling ------------------------------------------------------------------------------

CRYPTKIT_API int32_t SipMessageEncode(int32_t codeByte, const char* message, int32_t length, char* dst,
                                      int32_t dstSize) {
    int32_t n = textLength(message, length);
    // The code byte must lie in 0x80..0xBF, because SipMessageDecode knows scrambled data by a
    // first byte in that range: lower ones read as plain text, and those from 0xC0 up are refused.
    if (codeByte < 0x80 || codeByte > 0xBF || !message || n <= 0 || !dst || dstSize <= 0) return -1;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(message);
    uint8_t* out = reinterpret_cast<uint8_t*>(dst);
    // The code byte goes in front and each byte is XORed with it: 'I' (0x49) under 0x81 becomes
    // 0xC8, and six characters give seven bytes. The loop reads in[i - 1] after out[i - 1] was
    // written, so dst must not overlap message.
    if (in[0] < 0x80) {
        const uint8_t code = static_cast<uint8_t>(codeByte);
        int32_t total = n + 1 < dstSize ? n + 1 : dstSize; // the tail is dropped when it does not fit
        out[0] = code;
        for (int32_t i = 1; i < total; ++i)
            out[i] = in[i - 1] ^ code;
        return total;
    }
    if (in[0] <= 0xBF) { // already scrambled
        // A second layer would survive one decode, so the bytes keep the code byte they came with
        // and codeByte is ignored.
        int32_t total = n < dstSize ? n : dstSize;
        memmove(out, in, static_cast<size_t>(total));
        return total;
    }
    return -1;
}

CRYPTKIT_API int32_t SipMessageDecode(const char* data, int32_t length, char* dst, int32_t dstSize,
                                      int32_t* wasScrambled, int32_t* codeByte) {
    if (wasScrambled) *wasScrambled = 0;
    if (codeByte) *codeByte = 0;
    int32_t n = textLength(data, length);
    if (!data || n <= 0 || !dst || dstSize <= 0) return -1;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(data);
    uint8_t* out = reinterpret_cast<uint8_t*>(dst);
    if (in[0] < 0x80) {
        int32_t total = n < dstSize ? n : dstSize;
        memmove(out, in, static_cast<size_t>(total));
        return total;
    }
    if (in[0] <= 0xBF) {
        // Copied out first because out[0] overwrites in[0] when dst is data itself. Each write
        // lands behind the bytes still to be read, so decoding in place works.
        const uint8_t code = in[0];
        int32_t total = n - 1 < dstSize ? n - 1 : dstSize;
        for (int32_t i = 0; i < total; ++i)
            out[i] = in[i + 1] ^ code;
        if (wasScrambled) *wasScrambled = 1;
        if (codeByte) *codeByte = code;
        return total;
    }
    return -1;
}

// The code byte is drawn from the system's cryptographic generator: a byte seeded with the time
// could be guessed by anyone who sees when the client started. The seed is kept for callers and
// not used.
CRYPTKIT_API int32_t RandomGenerateSipMessageCodeByte(uint32_t /*seed*/) {
    uint8_t b = 0;
    HCRYPTPROV prov = acquire(nullptr);
    if (!prov || !CryptGenRandom(prov, 1, &b)) {
        if (prov) CryptReleaseContext(prov, 0);
        randomBytes(nullptr, &b, 1);
    } else {
        CryptReleaseContext(prov, 0);
    }
    // Folds the byte into 0x80..0xBF: 0x45 becomes 0xC5 and then 0x85. Four byte values lead to
    // each of the 64 codes, so an even draw stays even.
    int32_t code = b | 0x80;
    if (code >= 0xC0) code -= 0x40;
    return code;
}

// ---- Hash ------------------------------------------------------------------------------------

CRYPTKIT_API void* HashInitAlgorithm(const char* containerName) {
    HCRYPTPROV prov = acquire(containerName);
    if (!prov) return nullptr;
    HashContext* h = new (std::nothrow) HashContext{kHashMagic, prov};
    if (!h) CryptReleaseContext(prov, 0);
    return h;
}

CRYPTKIT_API int32_t HashAlgorithm(void* context, uint32_t algorithm, const void* data, int32_t length, void* dst,
                                   int32_t dstSize, int32_t* digestLength) {
    // Outputs are cleared before any check, so a refused call leaves zeros and not stale bytes.
    // dst must therefore not overlap data, which would be wiped before it is hashed.
    if (dst && dstSize > 0) memset(dst, 0, static_cast<size_t>(dstSize));
    if (digestLength) *digestLength = 0;
    HashContext* ctx = asHash(context);
    if (!ctx || !data || length < 0) return -1;
    HCRYPTHASH hash = 0;
    int32_t result = -1;
    uint32_t size = 0, sizeLen = sizeof size;
    if (CryptCreateHash(ctx->prov, algorithm, 0, 0, &hash) &&
        CryptHashData(hash, static_cast<const uint8_t*>(data), static_cast<uint32_t>(length), 0) &&
        CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<uint8_t*>(&size), &sizeLen, 0) && size >= 1 &&
        size <= kMaxDigest) {
        result = 0;
        // The full digest size is reported even when dst is shorter: MD5 with dstSize 8 gives 16
        // here and eight bytes in dst.
        if (digestLength) *digestLength = static_cast<int32_t>(size);
        uint8_t digest[kMaxDigest];
        uint32_t got = size;
        if (CryptGetHashParam(hash, HP_HASHVAL, digest, &got, 0) && dst && dstSize > 0)
            memcpy(dst, digest, got < static_cast<uint32_t>(dstSize) ? got : static_cast<uint32_t>(dstSize));
    }
    if (hash) CryptDestroyHash(hash);
    return result;
}

CRYPTKIT_API int32_t HashUninitAlgorithm(void* context) {
    HashContext* h = asHash(context);
    if (!h) return -1;
    CryptReleaseContext(h->prov, 0);
    h->magic = 0;
    delete h;
    return 0;
}

// ---- DES -------------------------------------------------------------------------------------

CRYPTKIT_API void* DESInitAlgorithm(const char* containerName, int32_t mode, const void* key, const void* iv) {
    if (!key || !iv) return nullptr;
    HCRYPTPROV prov = acquire(containerName);
    if (!prov) return nullptr;
    // A plain-text key blob: an 8-byte header with the algorithm id 0x6601 stored low byte first,
    // the key length 8 as a 32-bit number, then the key from offset 12.
    uint8_t blob[20] = {PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, 0, 0x01, 0x66, 0, 0, 8, 0, 0, 0};
    const uint8_t* k = static_cast<const uint8_t*>(key);
    // The lowest bit of a DES key byte is parity and does not affect the cipher, so adjusting it
    // leaves the results unchanged.
    for (int i = 0; i < 8; ++i)
        blob[12 + i] = withOddParity(k[i]);
    HCRYPTKEY imported = 0;
    uint32_t m = static_cast<uint32_t>(mode);
    DesContext* ctx = nullptr;
    if (CryptImportKey(prov, blob, sizeof blob, 0, 0, &imported) &&
        CryptSetKeyParam(imported, KP_IV, static_cast<const uint8_t*>(iv), 0) &&
        CryptSetKeyParam(imported, KP_MODE, reinterpret_cast<const uint8_t*>(&m), 0))
        ctx = new (std::nothrow) DesContext{kDesMagic, prov, imported, 0};
    memset(blob, 0, sizeof blob);
    if (!ctx) {
        if (imported) CryptDestroyKey(imported);
        CryptReleaseContext(prov, 0);
    }
    return ctx;
}

CRYPTKIT_API int32_t DESDecryptionAlgorithm(void* context, int32_t releaseWorkingKey, const void* data, int32_t length,
                                            void* dst, int32_t dstSize, int32_t* decryptedLength) {
    if (dst && dstSize > 0) memset(dst, 0, static_cast<size_t>(dstSize));
    if (decryptedLength) *decryptedLength = 0;
    DesContext* ctx = asDes(context);
    if (!ctx || !data || length < 8) return -1;
    // Decrypting advances the chaining state inside a key handle, so the work is done on a copy.
    // It lasts across calls while releaseWorkingKey is 0, which lets a CBC stream arrive in
    // pieces.
    if (!ctx->working && !CryptDuplicateKey(ctx->key, nullptr, 0, &ctx->working)) {
        ctx->working = 0;
        return -1;
    }
    int32_t result = -1;
    // Whole blocks only: of 37 bytes 32 are decrypted, and the last 5 are ignored, not kept for
    // the next call.
    uint32_t n = static_cast<uint32_t>(length) & ~7u;
    // Short inputs (the video receiver's 32-byte headers, per packet) are worked on the stack.
    uint8_t local[kLocalWorkBytes];
    uint8_t* work = n <= sizeof local ? local : new (std::nothrow) uint8_t[n];
    if (work) {
        memcpy(work, data, n);
        uint32_t len = n;
        // The final flag is false, so no padding is looked for or removed and the chain stays open
        // in the working key.
        if (CryptDecrypt(ctx->working, 0, false, 0, work, &len) && len > 0) {
            result = 0;
            if (decryptedLength) *decryptedLength = static_cast<int32_t>(len);
            if (dst && dstSize > 0)
                memcpy(dst, work, len < static_cast<uint32_t>(dstSize) ? len : static_cast<uint32_t>(dstSize));
        }
        explicit_bzero(work, n); // plain bytes do not stay behind, on the stack either
        if (work != local) delete[] work;
    }
    if (releaseWorkingKey) {
        // The next call starts again from the imported key and its IV.
        CryptDestroyKey(ctx->working);
        ctx->working = 0;
    }
    return result;
}

CRYPTKIT_API int32_t DESUninitAlgorithm(void* context) {
    DesContext* ctx = asDes(context);
    if (!ctx) return -1;
    if (ctx->working) CryptDestroyKey(ctx->working);
    if (ctx->key) CryptDestroyKey(ctx->key);
    CryptReleaseContext(ctx->prov, 0);
    ctx->magic = 0;
    delete ctx;
    return 0;
}

CRYPTKIT_API uintptr_t DESQueryCryptionContext(void* context) {
    return providerOf(context);
}

CRYPTKIT_API uintptr_t DESQueryKeyContext(void* context, int32_t which) {
    DesContext* ctx = asDes(context);
    if (!ctx) return 0;
    // The working key reads 0 before the first decryption and after a call that released it. The
    // context still owns either handle.
    return which ? ctx->working : ctx->key;
}

// ---- Random ----------------------------------------------------------------------------------

CRYPTKIT_API int32_t HashGenerateRandom(void* context, void* dst, int32_t length) {
    return randomBytes(context, dst, length);
}
CRYPTKIT_API int32_t DESGenerateRandom(void* context, void* dst, int32_t length) {
    return randomBytes(context, dst, length);
}
