// MD5 and single DES: the one place of the tree that hashes and enciphers camera data, so that
// every library uses the same code. MD5 is OpenSSL's; single DES is our own (OpenSSL's is slow
// enough to dominate the video receive path), checked against OpenSSL in the tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vq::crypto {

constexpr std::size_t kMd5DigestSize = 16;
constexpr std::size_t kDesBlockSize = 8;
constexpr std::size_t kDesKeySize = 8;

using Md5Digest = std::array<std::uint8_t, kMd5DigestSize>;
using DesBlock = std::array<std::uint8_t, kDesBlockSize>;

// One-shot MD5 of a buffer.
Md5Digest md5(const void* data, std::size_t len);
Md5Digest md5(const std::string& text);
// Lower-case hex of a digest (32 characters).
std::string toHex(const Md5Digest& digest);
// Lower-case hex MD5 of a text.
std::string md5Hex(const std::string& text);

// Incremental MD5: update any number of times, then finish once. After finish the object starts
// over as if new.
class Md5 {
public:
    Md5();
    void update(const void* data, std::size_t len);
    void update(const std::string& text) { update(text.data(), text.size()); }
    Md5Digest finish();

private:
    alignas(8) unsigned char state_[128]; // OpenSSL's MD5_CTX (checked in the source)
};

namespace des {
struct Subkeys {
    alignas(64) std::uint32_t word[32]; // two words per round
    std::uint32_t pair[16][4];          // the same words' 16-bit halves, each doubled, for the wide rounds
    std::uint32_t bytes[16][8];         // their bytes, each four times, for the byte-plane rounds
    // For the 256-bit byte-plane rounds: per round and S-box, its output for each index xored with
    // the round's subkey bits, as two tables (index bit 5 clear, set) of 16 bytes (by index bits
    // 0-3) holding the output for bit 4 clear in the low nibble and set in the high one; each
    // table twice, once per 128-bit lane.
    alignas(32) std::uint8_t rows[16][8][2][32];
};
} // namespace des

// A single-DES key prepared once from 8 key bytes (parity bits ignored, weak keys accepted: cameras
// derive keys from hashes): its sixteen subkeys laid out for the table rounds, and the S-box tables
// of the 256-bit rounds made for it (some 9 KB in all, made in a few microseconds). Plain data:
// copyable, no resources, safe to hand to another thread by value.
class DesKey {
public:
    DesKey(); // the schedule of the all-zero key
    explicit DesKey(const std::uint8_t key[kDesKeySize]);
    explicit DesKey(const DesBlock& key) : DesKey(key.data()) {}

    // One 8-byte block; in and out may be the same buffer.
    void encryptBlock(const std::uint8_t in[kDesBlockSize], std::uint8_t out[kDesBlockSize]) const;
    void decryptBlock(const std::uint8_t in[kDesBlockSize], std::uint8_t out[kDesBlockSize]) const;

    // ECB over len bytes; len must be a multiple of 8 (false otherwise, out untouched). in == out is
    // allowed.
    bool ecbEncrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t len) const;
    bool ecbDecrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t len) const;
    // ECB decryption of count separate buffers of len bytes each (len a multiple of 8; in[i] ==
    // out[i] allowed): their blocks go through the cipher side by side, which is several times
    // quicker than one buffer after the other. False, nothing written, for a partial block or a
    // missing buffer.
    bool ecbDecryptMany(const std::uint8_t* const* in, std::uint8_t* const* out, std::size_t count,
                        std::size_t len) const;

    // CBC over len bytes with the given IV; len must be a multiple of 8 (false otherwise, out
    // untouched). in == out is allowed. The IV is not changed.
    bool cbcEncrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t len,
                    const std::uint8_t iv[kDesBlockSize]) const;
    bool cbcDecrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t len,
                    const std::uint8_t iv[kDesBlockSize]) const;

private:
    des::Subkeys subkeys_;
};

} // namespace vq::crypto
