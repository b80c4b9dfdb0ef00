// The DES rounds for 64 blocks at once, one byte of each half per 512-bit vector (byte planes).
// One S-box with the P permutation is four 64-byte tables, one per byte of its output, and a byte
// permute looks up 64 blocks in one of them using only the low six bits of each index byte, so
// that the S-box inputs need no masking. The byte permute is a single quick instruction where the
// word permute of the 32-block rounds is three, which makes this about twice as fast per block.
// The initial and final permutations run on whole words as in the 32-block rounds. Used for the
// 32-byte headers of the video receive path, where the processor has AVX-512 VBMI.
#include "DesCore.h"
#include "DesIntrinsics.h"

#include <cstring>

namespace vq::crypto::des {

#if defined(__x86_64__)

namespace {

#define VQ_BYTES __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// [S-box][output byte, 0 the most significant][index]: the bytes of the rotated SP tables.
struct ByteTables {
    alignas(64) std::uint8_t t[8][4][64];
};

constexpr ByteTables byteTables() {
    ByteTables b{};
    for (int j = 0; j < 8; ++j)
        for (int m = 0; m < 4; ++m)
            for (int x = 0; x < 64; ++x)
                b.t[j][m][x] = static_cast<std::uint8_t>(kSp.t[j][x] >> (24 - 8 * m));
    return b;
}

constinit const ByteTables kBytes = byteTables();

#define VQ_DES_AVX512_TARGET VQ_BYTES
#include "DesPermute512.h"

VQ_BYTES inline __m512i look(const std::uint8_t* table, __m512i idx) {
    return _mm512_permutexvar_epi8(idx, _mm512_load_si512(table));
}

// acc ^= f(x) with the subkey of one round, on byte planes (plane 0 the most significant byte).
// The S-box inputs of boxes 1, 3, 5 and 7 are the bytes of x rotated right by 4 and those of 2,
// 4, 6 and 8 the bytes of x, each xored with its subkey byte (key: the eight bytes, each four
// times in a word).
VQ_BYTES inline void byteRound(__m512i* acc, const __m512i* x, const std::uint32_t* key) {
    const __m512i low = _mm512_set1_epi8(0x0f);
    __m512i e[4], o[4], left[4];
    for (int k = 0; k < 4; ++k)
        left[k] = _mm512_slli_epi16(x[k], 4);
    for (int k = 0; k < 4; ++k) {
        // Byte k of x rotated right by 4: the high nibble of x's byte k below the low nibble of
        // byte k - 1 (byte 3 for byte 0); the index needs only the low six bits.
        const __m512i rot = _mm512_ternarylogic_epi32(_mm512_srli_epi16(x[k], 4), left[(k + 3) & 3], low, 0xE4);
        e[k] = _mm512_xor_si512(rot, _mm512_set1_epi32(int(key[k])));
        o[k] = _mm512_xor_si512(x[k], _mm512_set1_epi32(int(key[4 + k])));
    }
    for (int m = 0; m < 4; ++m) {
        __m512i a = acc[m];
        a = xor3(a, look(kBytes.t[0][m], e[0]), look(kBytes.t[1][m], o[0]));
        a = xor3(a, look(kBytes.t[2][m], e[1]), look(kBytes.t[3][m], o[1]));
        a = xor3(a, look(kBytes.t[4][m], e[2]), look(kBytes.t[5][m], o[2]));
        a = xor3(a, look(kBytes.t[6][m], e[3]), look(kBytes.t[7][m], o[3]));
        acc[m] = a;
    }
}

// Byte index vector: byte i is f(i).
template <typename F> VQ_BYTES inline __m512i indexBytes(F f) {
    alignas(64) std::uint8_t b[64];
    for (int i = 0; i < 64; ++i)
        b[i] = static_cast<std::uint8_t>(f(i));
    return _mm512_load_si512(b);
}

// Four vectors of 16 words (64 blocks in order) into four byte planes, plane 0 the most
// significant byte of each word.
VQ_BYTES inline void toPlanes(const __m512i* w, __m512i* plane) {
    for (int pair = 0; pair < 2; ++pair) {
        // Bytes of planes 2 * pair (low half) and 2 * pair + 1 (high half) of 32 words.
        const int first = 2 * pair;
        const __m512i idx = indexBytes([first](int i) { return 4 * (i & 31) + 3 - (first + (i >> 5)); });
        const __m512i a = _mm512_permutex2var_epi8(w[0], idx, w[1]); // blocks 0 to 31
        const __m512i b = _mm512_permutex2var_epi8(w[2], idx, w[3]); // blocks 32 to 63
        plane[first] = _mm512_shuffle_i64x2(a, b, 0x44);
        plane[first + 1] = _mm512_shuffle_i64x2(a, b, 0xEE);
    }
}

// The inverse of toPlanes.
VQ_BYTES inline void fromPlanes(const __m512i* plane, __m512i* w) {
    // 16-bit halves: high = planes 0 (high byte) and 1, low = planes 2 and 3, for 32 blocks each.
    const __m512i lowBlocks = indexBytes([](int i) { return (i >> 1) + ((i & 1) ? 64 : 0); });
    const __m512i highBlocks = indexBytes([](int i) { return 32 + (i >> 1) + ((i & 1) ? 64 : 0); });
    const __m512i hi0 = _mm512_permutex2var_epi8(plane[1], lowBlocks, plane[0]);
    const __m512i hi1 = _mm512_permutex2var_epi8(plane[1], highBlocks, plane[0]);
    const __m512i lo0 = _mm512_permutex2var_epi8(plane[3], lowBlocks, plane[2]);
    const __m512i lo1 = _mm512_permutex2var_epi8(plane[3], highBlocks, plane[2]);
    // Words: low half then high half, 16 blocks per vector.
    const __m512i first = _mm512_set_epi16(47, 15, 46, 14, 45, 13, 44, 12, 43, 11, 42, 10, 41, 9, 40, 8, 39, 7, 38, 6,
                                           37, 5, 36, 4, 35, 3, 34, 2, 33, 1, 32, 0);
    const __m512i second = _mm512_add_epi16(first, _mm512_set1_epi16(16));
    w[0] = _mm512_permutex2var_epi16(lo0, first, hi0);
    w[1] = _mm512_permutex2var_epi16(lo0, second, hi0);
    w[2] = _mm512_permutex2var_epi16(lo1, first, hi1);
    w[3] = _mm512_permutex2var_epi16(lo1, second, hi1);
}

template <bool Decrypt>
VQ_BYTES void cryptHeadsIn(const Subkeys& k, const std::uint8_t* const* in, std::uint8_t* const* out) {
    // Each header is four blocks: eight big-endian words, left and right in turn.
    const __m512i swap = _mm512_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10,
                                         11, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2,
                                         3, 12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    const __m512i evens = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odds = _mm512_add_epi32(evens, _mm512_set1_epi32(1));
    __m512i lw[4], rw[4];
    for (int p = 0; p < 4; ++p) {
        __m512i v[2];
        for (int h = 0; h < 2; ++h) {
            const std::uint8_t* a = in[4 * p + 2 * h];
            const std::uint8_t* b = in[4 * p + 2 * h + 1];
            v[h] = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a))),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), 1);
            v[h] = _mm512_shuffle_epi8(v[h], swap);
        }
        lw[p] = _mm512_permutex2var_epi32(v[0], evens, v[1]);
        rw[p] = _mm512_permutex2var_epi32(v[0], odds, v[1]);
        initialPermutation(lw[p], rw[p]);
    }
    __m512i l[4], r[4];
    toPlanes(lw, l);
    toPlanes(rw, r);
    for (int i = 0; i < kRounds; i += 2) {
        const int a = Decrypt ? kRounds - 1 - i : i;
        const int c = Decrypt ? a - 1 : a + 1;
        byteRound(l, r, k.bytes[a]);
        byteRound(r, l, k.bytes[c]);
    }
    // The final permutation of (R16, L16).
    fromPlanes(r, lw);
    fromPlanes(l, rw);
    const __m512i low = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    const __m512i high = _mm512_add_epi32(low, _mm512_set1_epi32(8));
    for (int p = 0; p < 4; ++p) {
        finalPermutation(lw[p], rw[p]);
        const __m512i v[2] = {_mm512_shuffle_epi8(_mm512_permutex2var_epi32(lw[p], low, rw[p]), swap),
                              _mm512_shuffle_epi8(_mm512_permutex2var_epi32(lw[p], high, rw[p]), swap)};
        for (int h = 0; h < 2; ++h) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[4 * p + 2 * h]), _mm512_castsi512_si256(v[h]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[4 * p + 2 * h + 1]), _mm512_extracti64x4_epi64(v[h], 1));
        }
    }
}

} // namespace

VQ_BYTES void cryptHeads(const Subkeys& k, bool decrypt, const std::uint8_t* const* in, std::uint8_t* const* out) {
    if (decrypt)
        cryptHeadsIn<true>(k, in, out);
    else
        cryptHeadsIn<false>(k, in, out);
}

bool headsAvailable() {
    static const bool available =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return available;
}

#else

void cryptHeads(const Subkeys&, bool, const std::uint8_t* const*, std::uint8_t* const*) {}

bool headsAvailable() {
    return false;
}

#endif

} // namespace vq::crypto::des
