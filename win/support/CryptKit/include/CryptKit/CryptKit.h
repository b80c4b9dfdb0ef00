// CryptKit: the SIP message scrambling format (one code byte 0x80-0xBF, then the message bytes
// each XOR-ed with it), and thin CryptoAPI-style wrappers: a hash context, a DES decryption
// context and random bytes. Contexts are opaque handles owned by the caller.
#pragma once

#include <cstdint>

#define CRYPTKIT_API extern "C" __attribute__((visibility("default")))

#define CRYPTKIT_CALG_MD5 0x8003u
#define CRYPTKIT_MODE_CBC 1
#define CRYPTKIT_MODE_ECB 2

// Scrambling. A length of 0 or less means a zero-terminated text. Destinations are not terminated.
CRYPTKIT_API int32_t SipMessageEncode(int32_t codeByte, const char* message, int32_t length, char* dst,
                                      int32_t dstSize);
CRYPTKIT_API int32_t SipMessageDecode(const char* data, int32_t length, char* dst, int32_t dstSize,
                                      int32_t* wasScrambled, int32_t* codeByte);
CRYPTKIT_API int32_t RandomGenerateSipMessageCodeByte(uint32_t seed);

// Hash.
CRYPTKIT_API void* HashInitAlgorithm(const char* containerName);
CRYPTKIT_API int32_t HashAlgorithm(void* context, uint32_t algorithm, const void* data, int32_t length, void* dst,
                                   int32_t dstSize, int32_t* digestLength);
CRYPTKIT_API int32_t HashUninitAlgorithm(void* context);

// DES decryption. mode: CRYPTKIT_MODE_ECB or CRYPTKIT_MODE_CBC; key and iv: 8 bytes each.
CRYPTKIT_API void* DESInitAlgorithm(const char* containerName, int32_t mode, const void* key, const void* iv);
CRYPTKIT_API int32_t DESDecryptionAlgorithm(void* context, int32_t releaseWorkingKey, const void* data, int32_t length,
                                            void* dst, int32_t dstSize, int32_t* decryptedLength);
CRYPTKIT_API int32_t DESUninitAlgorithm(void* context);
CRYPTKIT_API uintptr_t DESQueryCryptionContext(void* context);           // provider of a hash or DES context
CRYPTKIT_API uintptr_t DESQueryKeyContext(void* context, int32_t which); // which != 0: the working key

// Random bytes (one body); the context may be a hash or DES context, or null.
CRYPTKIT_API int32_t HashGenerateRandom(void* context, void* dst, int32_t length);
CRYPTKIT_API int32_t DESGenerateRandom(void* context, void* dst, int32_t length);
