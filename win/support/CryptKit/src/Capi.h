// The part of CryptoAPI that CryptKit calls, over platform/crypto (MD5, single DES) and OpenSSL's
// generator: a provider context, MD5 hash objects, plain-text DES key blobs with IV and mode,
// key duplication, non-final decryption, random bytes. Private to CryptKit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace capi {

using HCRYPTPROV = uintptr_t;
using HCRYPTKEY = uintptr_t;
using HCRYPTHASH = uintptr_t;

constexpr uint32_t PROV_DH_SCHANNEL = 18;
constexpr const char* MS_DEF_DH_SCHANNEL_PROV = "Microsoft DH SChannel Cryptographic Provider";
constexpr uint32_t CRYPT_VERIFYCONTEXT = 0xF0000000u;
constexpr uint32_t CRYPT_NEWKEYSET = 0x8u;
constexpr uint32_t CALG_MD5 = 0x8003u;
constexpr uint32_t CALG_DES = 0x6601u;
constexpr uint8_t PLAINTEXTKEYBLOB = 0x8;
constexpr uint8_t CUR_BLOB_VERSION = 2;
constexpr uint32_t HP_HASHVAL = 0x2, HP_HASHSIZE = 0x4;
constexpr uint32_t KP_IV = 1, KP_MODE = 4;
constexpr uint32_t CRYPT_MODE_CBC = 1, CRYPT_MODE_ECB = 2;

bool CryptAcquireContextA(HCRYPTPROV* prov, const char* container, const char* provider, uint32_t type, uint32_t flags);
bool CryptReleaseContext(HCRYPTPROV prov, uint32_t flags);
bool CryptGenRandom(HCRYPTPROV prov, uint32_t len, uint8_t* buf);

bool CryptCreateHash(HCRYPTPROV prov, uint32_t alg, HCRYPTKEY key, uint32_t flags, HCRYPTHASH* hash);
bool CryptHashData(HCRYPTHASH hash, const uint8_t* data, uint32_t len, uint32_t flags);
bool CryptGetHashParam(HCRYPTHASH hash, uint32_t param, uint8_t* data, uint32_t* len, uint32_t flags);
bool CryptDestroyHash(HCRYPTHASH hash);

bool CryptImportKey(HCRYPTPROV prov, const uint8_t* blob, uint32_t len, HCRYPTKEY pubKey, uint32_t flags,
                    HCRYPTKEY* key);
bool CryptSetKeyParam(HCRYPTKEY key, uint32_t param, const uint8_t* data, uint32_t flags);
bool CryptDuplicateKey(HCRYPTKEY key, uint32_t* reserved, uint32_t flags, HCRYPTKEY* copy);
// Decrypts in place; with final false nothing is unpadded and *len must be a multiple of 8.
bool CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, bool final, uint32_t flags, uint8_t* data, uint32_t* len);
bool CryptDestroyKey(HCRYPTKEY key);

// Odd parity as DES keys carry it: a byte with an even number of one bits has its lowest bit flipped.
inline uint8_t withOddParity(uint8_t b) {
    int ones = 0;
    for (int i = 0; i < 8; ++i)
        ones += (b >> i) & 1;
    return ones % 2 == 0 ? static_cast<uint8_t>(b ^ 1) : b;
}

// Tests: the key bytes held by a key object (8 bytes), false for a bad key.
bool keyBytesForTest(HCRYPTKEY key, uint8_t out[8]);

} // namespace capi
