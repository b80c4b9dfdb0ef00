/*
 * Checks a stream password against a text of fields joined by "&" and, when it matches, yields the
 * MD5 of the password as key material. Numeric fields are read as hex, the password is hashed
 * together with the salt, and the hex form of that digest is compared with the one in the text.
 * Decrypting a video header is a separate step that works on a key schedule the caller supplies.
 * Nothing is kept between calls.
 */
#include "session/StreamSecurity.h"

#include <cstring>

namespace vq::sdk {

// Needs a lower-case "0x" in front, else -1. Reading stops at the first character that is no hex
// digit: "0x1f" gives 1 * 16 + 15 = 31 and "0x1g" gives 1. A prefix with no digit after it also
// gives 1.
int hexString2Int(const char* text, std::size_t length) {
    if (text == nullptr || length < 2 || text[0] != '0' || text[1] != 'x') return -1;
    if (length == 2) return 1;
    unsigned value = 0;
    bool any = false;
    for (std::size_t i = 2; i < length && text[i] != '\0'; ++i) {
        const char c = text[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        else
            break;
        value = value * 16 + d;
        any = true;
    }
    return any ? static_cast<int>(value) : 1;
}

// Any other method, or a null out, returns -1 and leaves both outputs untouched.
int calculateHash(const std::uint8_t* data, std::size_t len, int method, std::uint8_t out[16], int* outLen) {
    if (method != kHashMd5 || out == nullptr) return -1;
    const crypto::Md5Digest d = crypto::md5(data, len);
    std::memcpy(out, d.data(), d.size());
    if (outLen) *outLen = 16;
    return 0;
}

// Null counts as not encrypted, and so does a text with "None" anywhere in it, not just at its
// start.
bool securityInfoIsEncrypted(const std::string* s) {
    return s != nullptr && s->find("None") == std::string::npos;
}

bool authenStreamPassword(const std::string* info, const std::string& password, int* encryptType,
                          std::uint8_t keyMaterial[16], int* keyLength) {
    if (info == nullptr || info->empty() || info->rfind("None", 0) == 0) return false;
    std::string field[4];
    std::size_t pos = 0;
    // Splits at the first three "&" only; whatever follows, further "&" included, is field 3. For
    // "0x1&0x2&ab&cd" pos moves 0, 4, 8, 11, so field 3 is "cd". With fewer separators field 3
    // stays empty and the digest comparison below fails.
    for (int i = 0; i < 3; ++i) {
        const std::size_t amp = info->find('&', pos);
        if (amp == std::string::npos) {
            field[i] = info->substr(pos);
            pos = info->size();
            break;
        }
        field[i] = info->substr(pos, amp - pos);
        pos = amp + 1;
    }
    if (pos < info->size()) field[3] = info->substr(pos);
    const int type = hexString2Int(field[0].c_str(), field[0].size());
    // Written before the password is checked, so the caller gets the type even when the result is
    // false.
    if (encryptType) *encryptType = type;
    const int method = hexString2Int(field[1].c_str(), field[1].size());
    const std::string& salt = field[2];
    const std::string expected = field[3].substr(0, std::min<std::size_t>(field[3].size(), kMaxDigestTextBytes));
    // The camera's check buffers hold a 64-byte salt and 126 bytes of password and salt (the colon
    // has a place of its own); longer input cannot be the camera's and never succeeds.
    if (salt.size() > kMaxSaltBytes || password.size() + salt.size() > kMaxHashInputBytes) return false;
    const std::string input = password + ":" + salt;
    std::uint8_t digest[16];
    int dl = 0;
    if (calculateHash(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), method, digest, &dl) != 0)
        return false;
    static const char kHex[] = "0123456789abcdef";
    char hex[32];
    // High nibble first, in lower case: byte 0x3f becomes "3f". An upper-case digest in the text
    // therefore does not match.
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 15];
    }
    // The length test must come first, as memcmp reads 32 bytes; text after those 32 is ignored.
    if (expected.size() < 32 || std::memcmp(hex, expected.data(), 32) != 0) return false;
    // The key is the hash of the password alone, without colon or salt, and is written only once
    // the password has matched.
    if (calculateHash(reinterpret_cast<const std::uint8_t*>(password.data()), password.size(), method, keyMaterial,
                      &dl) != 0)
        return false;
    if (keyLength) *keyLength = 8;
    return true;
}

void decryptVideoHeader(const VideoHeaderKey& key, const std::uint8_t in[32], const std::uint8_t*, std::uint8_t out[32],
                        int encryptType) {
    // For any other type out is left as it was, so the caller must not take it for decrypted data.
    if (encryptType != kEncryptDes) return;
    key.schedule.ecbDecrypt(in, out, 32);
}

} // namespace vq::sdk
