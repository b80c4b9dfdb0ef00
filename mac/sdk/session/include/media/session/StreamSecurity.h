#pragma once
// The stream password check and the header decryption of protected video streams.
#include "crypto/Crypto.h"

#include <cstdint>
#include <string>

namespace vq::sdk {

constexpr std::size_t kMaxSaltBytes = 64;
constexpr std::size_t kMaxDigestTextBytes = 64;
constexpr std::size_t kMaxHashInputBytes = 126; // password and salt together, the colon between them not counted
constexpr int kEncryptDes = 1;
constexpr int kHashMd5 = 1;

// -1 unless the text begins "0x"; 1 when no hexadecimal digit follows; otherwise the value of the
// digits after "0x".
int hexString2Int(const char* text, std::size_t length);
// Method 1: MD5 into out (16 bytes), *outLen 16, result 0. Any other method -1.
int calculateHash(const std::uint8_t* data, std::size_t len, int method, std::uint8_t out[16], int* outLen);
// YES when the security information is set and does not contain "None".
bool securityInfoIsEncrypted(const std::string* securityInfo);
// Checks a stream password against the security information ("0x<type>&0x<hash>&<salt>&<digest>").
// On success: *encryptType, 16 bytes of key material (MD5 of the password), *keyLength 8.
bool authenStreamPassword(const std::string* securityInfo, const std::string& password, int* encryptType,
                          std::uint8_t keyMaterial[16], int* keyLength);

// The decryption state of one stream; plain data, copied whole between threads.
struct VideoHeaderKey {
    bool on = false;
    int encryptType = 0;
    crypto::DesKey schedule;
    std::uint8_t ivc[8] = {};
};

// Type 1: the four 8-byte blocks of 32 input bytes decrypted in ECB mode into out; other types
// write nothing. The initialisation value is unused by ECB.
void decryptVideoHeader(const VideoHeaderKey& key, const std::uint8_t in[32], const std::uint8_t* IV,
                        std::uint8_t out[32], int encryptType);

} // namespace vq::sdk
