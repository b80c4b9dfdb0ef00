// The single-DES cipher inside DesKey. The block's two halves live rotated left by one bit between
// the initial and the final permutation, which lets each round take the eight S-box inputs from
// two words at byte boundaries; the S-boxes and the P permutation are folded into eight tables.
#pragma once

#include "crypto/Crypto.h"

#include <cstddef>
#include <cstdint>

namespace vq::crypto::des {

constexpr int kRounds = 16;
constexpr std::size_t kMaxBlocks = 32; // blocks one wide pass carries side by side

// Subkeys (Crypto.h), the prepared key: per round the word xored into the right half rotated
// right by 4 (S-boxes 1, 3, 5, 7 in its bytes from the top down) and the word xored into the right
// half itself (S-boxes 2, 4, 6, 8); and for the wide rounds the low and high 16 bits of each,
// twice in a 32-bit word (low even, high even, low odd, high odd), so one 32-bit broadcast serves.

// Eight tables of 64 entries: S-box j (0-based) and P, rotated left by one bit.
struct SpTables {
    alignas(64) std::uint32_t t[8][64];
};

constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Rows of 16 in the order of the two outer input bits.
constexpr std::uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2,  8, 4, 6, 15, 11, 1, 10, 9, 3,  14, 5,  0, 12, 7, 1, 15, 13, 8, 10, 3,  7, 4,  12, 5,  6, 11, 0, 14, 9, 2,
     7,  11, 4, 1, 9, 12, 14, 2, 0,  6, 10, 13, 15, 3, 5,  8, 2, 1,  14, 7, 4,  10, 8, 13, 15, 12, 9, 0,  3, 5,  6, 11},
};

constexpr std::uint32_t rotl(std::uint32_t x, int n) {
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}
constexpr std::uint32_t rotr(std::uint32_t x, int n) {
    return n == 0 ? x : (x >> n) | (x << (32 - n));
}

// The S-boxes by the 6-bit index as in the SP tables (row: bits 5 and 0).
struct SboxByIndex {
    std::uint8_t out[8][64];
};

constexpr SboxByIndex buildSboxByIndex() {
    SboxByIndex t{};
    for (int j = 0; j < 8; ++j)
        for (int x = 0; x < 64; ++x)
            t.out[j][x] = kS[j][(((x >> 5) & 1) << 1 | (x & 1)) * 16 + ((x >> 1) & 15)];
    return t;
}

inline constexpr SboxByIndex kSboxByIndex = buildSboxByIndex();

constexpr SpTables buildSp() {
    SpTables sp{};
    for (int j = 0; j < 8; ++j)
        for (int x = 0; x < 64; ++x) {
            const int row = ((x >> 5) & 1) << 1 | (x & 1);
            const int col = (x >> 1) & 15;
            const std::uint32_t s = std::uint32_t(kS[j][row * 16 + col]) << (28 - 4 * j);
            std::uint32_t p = 0;
            for (int i = 0; i < 32; ++i)
                p = p << 1 | ((s >> (32 - kP[i])) & 1);
            sp.t[j][x] = rotl(p, 1);
        }
    return sp;
}

inline constexpr SpTables kSp = buildSp();

void makeSubkeys(const std::uint8_t key[8], Subkeys& out);

// n blocks (n <= kMaxBlocks) given as big-endian halves: high word in left, low word in right,
// enciphered (decrypt false) or deciphered in place.
void cryptScalar(const Subkeys& k, bool decrypt, std::uint32_t* left, std::uint32_t* right, std::size_t n);
// The same 32 blocks at a time with 512-bit vectors; only when wideAvailable().
void cryptWide(const Subkeys& k, bool decrypt, std::uint32_t* left, std::uint32_t* right);
bool wideAvailable();
// Sixteen buffers of 32 bytes (four blocks each, 64 blocks) at once in byte planes; only when
// headsAvailable(). Every buffer is read before any is written.
constexpr std::size_t kHeadBytes = 32;
constexpr std::size_t kHeadsPerPass = 16;
void cryptHeads(const Subkeys& k, bool decrypt, const std::uint8_t* const* in, std::uint8_t* const* out);
bool headsAvailable();
// The same byte-plane rounds on 256-bit vectors with byte shuffles, 32 blocks a pass: eight
// buffers of 32 bytes (every one read before any is written), or 32 blocks as cryptWide takes
// them; only when shuffleAvailable() (AVX2).
constexpr std::size_t kShuffleHeads = 8;
void cryptShuffleHeads(const Subkeys& k, bool decrypt, const std::uint8_t* const* in, std::uint8_t* const* out);
void cryptShuffle(const Subkeys& k, bool decrypt, std::uint32_t* left, std::uint32_t* right);
// Sixteen such buffers, the rounds of its two sets of eight interleaved.
constexpr std::size_t kShuffleHeadPairs = 2 * kShuffleHeads;
void cryptShuffleHeadPairs(const Subkeys& k, bool decrypt, const std::uint8_t* const* in, std::uint8_t* const* out);
bool shuffleAvailable();

// The rounds DesKey may choose from, narrowest first: each one where the processor has it.
enum class Path { Scalar, Shuffle256, Wide512 };
// The widest path the processor has.
Path widestPath();
// The widest path DesKey may choose (at most widestPath()); the tests run each path in turn
// through it. Not for use while other threads encipher.
void limitPath(Path widest);

} // namespace vq::crypto::des
