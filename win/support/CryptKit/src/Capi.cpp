/*
 * Implements a small set of CryptoAPI-style calls on heap objects whose addresses serve as the
 * handles. A caller first acquires a provider, which must be live to create a hash, import a key
 * or draw random bytes. Hash and key objects keep no link to it, so they go on working after it is
 * released. Each object starts with a tag that the calls check before use. Failure is reported
 * only by a false result, with no error code.
 */
#include "Capi.h"

#include <openssl/rand.h>

#include <cstring>
#include <new>

#include "crypto/Crypto.h"

namespace capi {
namespace {

constexpr uint32_t kProvMagic = 0x56525043; // "CPRV"
constexpr uint32_t kHashMagic = 0x48534843; // "CHSH"
constexpr uint32_t kKeyMagic = 0x59454B43;  // "CKEY"

struct Provider {
    uint32_t magic = kProvMagic;
};

// The digest is kept beside the running MD5 state so that it can be read repeatedly after the
// state has been finished.
struct Hash {
    uint32_t magic = kHashMagic;
    vq::crypto::Md5 md5;
    bool finished = false;
    vq::crypto::Md5Digest digest{};
};

struct Key {
    uint32_t magic = kKeyMagic;
    uint8_t bytes[8];
    vq::crypto::DesKey schedule;
    uint8_t iv[8] = {};             // as set
    uint8_t chain[8] = {};          // CBC state: the last cipher block, the IV before the first
    uint32_t mode = CRYPT_MODE_CBC; // CryptoAPI's default for block ciphers
};

// Turns a handle back into its object, or null for 0 or another kind of object: a key handle given
// to a hash call fails on the tag. The tag is read through the handle, so a nonzero handle must
// point to a live object.
template <typename T, uint32_t M> T* cast(uintptr_t h) {
    T* p = reinterpret_cast<T*>(h);
    return p && p->magic == M ? p : nullptr;
}

} // namespace

bool CryptAcquireContextA(HCRYPTPROV* prov, const char* /*container*/, const char* provider, uint32_t type,
                          uint32_t flags) {
    if (!prov) return false;
    *prov = 0;
    // A null provider name is accepted; any other name must match exactly.
    if (type != PROV_DH_SCHANNEL || (provider && strcmp(provider, MS_DEF_DH_SCHANNEL_PROV) != 0)) return false;
    if (flags != CRYPT_VERIFYCONTEXT && flags != CRYPT_NEWKEYSET) return false;
    Provider* p = new (std::nothrow) Provider;
    *prov = reinterpret_cast<HCRYPTPROV>(p);
    return p != nullptr;
}

bool CryptReleaseContext(HCRYPTPROV prov, uint32_t) {
    Provider* p = cast<Provider, kProvMagic>(prov);
    if (!p) return false;
    p->magic = 0;
    delete p;
    return true;
}

bool CryptGenRandom(HCRYPTPROV prov, uint32_t len, uint8_t* buf) {
    // RAND_bytes takes an int count, so lengths above 0x7FFFFFFF are refused before the cast.
    if (!cast<Provider, kProvMagic>(prov) || !buf || len > 0x7FFFFFFFu) return false;
    return RAND_bytes(buf, static_cast<int>(len)) == 1;
}

bool CryptCreateHash(HCRYPTPROV prov, uint32_t alg, HCRYPTKEY key, uint32_t, HCRYPTHASH* hash) {
    if (!hash) return false;
    *hash = 0;
    if (!cast<Provider, kProvMagic>(prov) || key != 0 || alg != CALG_MD5) return false;
    Hash* h = new (std::nothrow) Hash;
    *hash = reinterpret_cast<HCRYPTHASH>(h);
    return h != nullptr;
}

bool CryptHashData(HCRYPTHASH hash, const uint8_t* data, uint32_t len, uint32_t) {
    Hash* h = cast<Hash, kHashMagic>(hash);
    if (!h || h->finished || (!data && len)) return false;
    if (len) h->md5.update(data, len);
    return true;
}

bool CryptGetHashParam(HCRYPTHASH hash, uint32_t param, uint8_t* data, uint32_t* len, uint32_t) {
    Hash* h = cast<Hash, kHashMagic>(hash);
    if (!h || !len) return false;
    if (param == HP_HASHSIZE) {
        if (!data) {
            *len = sizeof(uint32_t);
            return true;
        }
        if (*len < sizeof(uint32_t)) return false;
        uint32_t size = vq::crypto::kMd5DigestSize;
        memcpy(data, &size, sizeof size);
        *len = sizeof size;
        return true;
    }
    if (param == HP_HASHVAL) {
        // Even a size query with null data finishes the hash here, after which CryptHashData
        // refuses more input. HP_HASHSIZE above leaves it open.
        if (!h->finished) {
            h->digest = h->md5.finish();
            h->finished = true; // no more data once the value was read, as CryptoAPI has it
        }
        if (!data) {
            *len = vq::crypto::kMd5DigestSize;
            return true;
        }
        if (*len < vq::crypto::kMd5DigestSize) return false;
        memcpy(data, h->digest.data(), vq::crypto::kMd5DigestSize);
        *len = vq::crypto::kMd5DigestSize;
        return true;
    }
    return false;
}

bool CryptDestroyHash(HCRYPTHASH hash) {
    Hash* h = cast<Hash, kHashMagic>(hash);
    if (!h) return false;
    h->magic = 0;
    delete h;
    return true;
}

bool CryptImportKey(HCRYPTPROV prov, const uint8_t* blob, uint32_t len, HCRYPTKEY pubKey, uint32_t, HCRYPTKEY* key) {
    if (!key) return false;
    *key = 0;
    // BLOBHEADER {type, version, reserved (2), algorithm (4, little-endian)}, key length (4), key bytes.
    if (!cast<Provider, kProvMagic>(prov) || pubKey != 0 || !blob || len != 20) return false;
    // Assembled byte by byte, so host byte order doesn't matter: 01 66 00 00 gives 0x6601,
    // CALG_DES. The only accepted length is 20: 8 header bytes, 4 for the key length and 8 of key.
    uint32_t alg = static_cast<uint32_t>(blob[4] | (blob[5] << 8) | (blob[6] << 16) | (blob[7] << 24));
    uint32_t keyLen = static_cast<uint32_t>(blob[8] | (blob[9] << 8) | (blob[10] << 16) | (blob[11] << 24));
    if (blob[0] != PLAINTEXTKEYBLOB || blob[1] != CUR_BLOB_VERSION || alg != CALG_DES || keyLen != 8) return false;
    Key* k = new (std::nothrow) Key;
    if (!k) return false;
    memcpy(k->bytes, blob + 12, 8);
    k->schedule = vq::crypto::DesKey(k->bytes);
    *key = reinterpret_cast<HCRYPTKEY>(k);
    return true;
}

bool CryptSetKeyParam(HCRYPTKEY key, uint32_t param, const uint8_t* data, uint32_t) {
    Key* k = cast<Key, kKeyMagic>(key);
    if (!k || !data) return false;
    if (param == KP_IV) {
        memcpy(k->iv, data, 8);
        // Setting the IV also restarts the CBC chain, so the next decryption begins a new message.
        memcpy(k->chain, data, 8);
        return true;
    }
    if (param == KP_MODE) {
        uint32_t mode;
        memcpy(&mode, data, sizeof mode);
        if (mode != CRYPT_MODE_CBC && mode != CRYPT_MODE_ECB) return false; // the modes DES is used in here
        k->mode = mode;
        return true;
    }
    return false;
}

bool CryptDuplicateKey(HCRYPTKEY key, uint32_t* reserved, uint32_t flags, HCRYPTKEY* copy) {
    if (!copy) return false;
    *copy = 0;
    Key* k = cast<Key, kKeyMagic>(key);
    if (!k || reserved || flags) return false;
    // The copy takes over the mode and the current chain, not just the key, so it continues from
    // where the original stands; afterwards each advances its own chain.
    Key* d = new (std::nothrow) Key(*k);
    *copy = reinterpret_cast<HCRYPTKEY>(d);
    return d != nullptr;
}

bool CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, bool final, uint32_t, uint8_t* data, uint32_t* len) {
    Key* k = cast<Key, kKeyMagic>(key);
    if (!k || hash != 0 || final || !data || !len || *len % 8 != 0) return false; // non-final blocks only
    if (k->mode == CRYPT_MODE_ECB) return k->schedule.ecbDecrypt(data, data, *len);
    uint8_t nextChain[8] = {};
    // Decryption overwrites the buffer, so the last cipher block is saved first: for 24 bytes,
    // bytes 16 to 23. Decrypting 8 and then 16 bytes thus matches one call with 24. A zero length
    // leaves the chain as it was.
    if (*len >= 8) memcpy(nextChain, data + *len - 8, 8);
    if (!k->schedule.cbcDecrypt(data, data, *len, k->chain)) return false;
    if (*len >= 8) memcpy(k->chain, nextChain, 8); // the chain carries over to the next call
    return true;
}

bool CryptDestroyKey(HCRYPTKEY key) {
    Key* k = cast<Key, kKeyMagic>(key);
    if (!k) return false;
    k->magic = 0;
    delete k;
    return true;
}

bool keyBytesForTest(HCRYPTKEY key, uint8_t out[8]) {
    Key* k = cast<Key, kKeyMagic>(key);
    if (!k) return false;
    memcpy(out, k->bytes, 8);
    return true;
}

} // namespace capi
