// The DES rounds for 32 blocks at once on 256-bit vectors, for processors with AVX2 but without
// the 512-bit byte permute: one byte of each half per vector (byte planes, as in the 64-block
// rounds), with 16-entry byte shuffles in place of the 64-entry permute. An S-box is two shuffles
// (its four rows with the round's subkey folded in, packed two to a table, one in each nibble) and
// two selects by the index's bits 5 and 4; its 4-bit output is spread over the four bytes of the
// round's output by one more shuffle per byte (P folded in). The initial and final permutations
// run on whole words. One pass is eight 32-byte headers of the video receive path, or 32 blocks
// given as halves.
#include "DesCore.h"
#include "DesIntrinsics.h"

namespace vq::crypto::des {

#if defined(__x86_64__)

namespace {

#define VQ_SHUFFLE __attribute__((target("avx2")))

// Each table twice, once per 128-bit lane, since a shuffle works within each lane (the S-box
// tables come with the key, Subkeys::rows).
struct ShuffleTables {
    // [S-box][output byte, 0 the most significant][S-box output]: its bits through P, rotated.
    alignas(32) std::uint8_t spread[8][4][32];
};

constexpr ShuffleTables shuffleTables() {
    ShuffleTables t{};
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 32; ++i) {
            const int x = i & 15;
            const std::uint32_t s = std::uint32_t(x) << (28 - 4 * j);
            std::uint32_t p = 0;
            for (int b = 0; b < 32; ++b)
                p = p << 1 | ((s >> (32 - kP[b])) & 1);
            p = rotl(p, 1);
            for (int m = 0; m < 4; ++m)
                t.spread[j][m][i] = static_cast<std::uint8_t>(p >> (24 - 8 * m));
        }
    return t;
}

constinit const ShuffleTables kShuffle = shuffleTables();

VQ_SHUFFLE inline __m256i load(const std::uint8_t* table) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(table));
}

// One exchange of bit groups over 8 blocks: w = ((a >> n) ^ b) & mask; b ^= w; a ^= w << n.
template <int N> VQ_SHUFFLE inline void exchange(__m256i& a, __m256i& b, std::uint32_t mask) {
    const __m256i w = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi32(a, N), b), _mm256_set1_epi32(int(mask)));
    b = _mm256_xor_si256(b, w);
    a = _mm256_xor_si256(a, _mm256_slli_epi32(w, N));
}

VQ_SHUFFLE inline __m256i rotl1(__m256i x) {
    return _mm256_or_si256(_mm256_slli_epi32(x, 1), _mm256_srli_epi32(x, 31));
}

VQ_SHUFFLE inline __m256i rotr1(__m256i x) {
    return _mm256_or_si256(_mm256_srli_epi32(x, 1), _mm256_slli_epi32(x, 31));
}

VQ_SHUFFLE inline void swapOdd(__m256i& a, __m256i& b) {
    const __m256i w = _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi32(int(0xaaaaaaaau)));
    a = _mm256_xor_si256(a, w);
    b = _mm256_xor_si256(b, w);
}

VQ_SHUFFLE inline void initialPermutation(__m256i& l, __m256i& r) {
    exchange<4>(l, r, 0x0f0f0f0fu);
    exchange<16>(l, r, 0x0000ffffu);
    exchange<2>(r, l, 0x33333333u);
    exchange<8>(r, l, 0x00ff00ffu);
    r = rotl1(r);
    swapOdd(l, r);
    l = rotl1(l);
}

VQ_SHUFFLE inline void finalPermutation(__m256i& l, __m256i& r) {
    l = rotr1(l);
    swapOdd(l, r);
    r = rotr1(r);
    exchange<8>(r, l, 0x00ff00ffu);
    exchange<2>(r, l, 0x33333333u);
    exchange<16>(l, r, 0x0000ffffu);
    exchange<4>(l, r, 0x0f0f0f0fu);
}

// The 4-bit output of an S-box, its subkey folded into its tables (Subkeys::rows), for the index
// whose bits 0-3 are those of low (its bits 4-6 not looked at, bit 7 clear) and whose bits 5 and 4
// are bits 7 and 6 of high.
VQ_SHUFFLE inline __m256i sbox(const std::uint8_t (*rows)[32], __m256i low, __m256i high) {
    const __m256i a = _mm256_shuffle_epi8(load(rows[0]), low);
    const __m256i b = _mm256_shuffle_epi8(load(rows[1]), low);
    // A select takes bit 7 of each byte: bit 5 of the index, then bit 4 (doubling a byte moves
    // its bit 6 up; an addition is not a shift, so it leaves the shift units to the shuffles).
    const __m256i two = _mm256_blendv_epi8(a, b, high);
    const __m256i one = _mm256_blendv_epi8(two, _mm256_srli_epi16(two, 4), _mm256_add_epi8(high, high));
    return _mm256_and_si256(one, _mm256_set1_epi8(0x0f));
}

// acc ^= f(x) in round r, on byte planes (plane 0 the most significant byte): the S-box inputs as
// in the 64-block rounds (boxes 1, 3, 5, 7 from the bytes of x rotated right by 4, boxes 2, 4, 6, 8
// from those of x), the subkey in the S-box tables. The rotated bytes are never put together: box
// 2k + 1 takes its index bits 0-3 from the high nibble of byte k and its bits 4 and 5 from bits 0
// and 1 of byte k - 1 (byte 3 for byte 0).
VQ_SHUFFLE inline void shuffleRound(__m256i* acc, const __m256i* x, const std::uint8_t (*rows)[2][32]) {
    const __m256i lowNibbles = _mm256_set1_epi8(0x0f);
    __m256i a[4] = {acc[0], acc[1], acc[2], acc[3]};
    for (int k = 0; k < 4; ++k) {
        const __m256i e = sbox(rows[2 * k], _mm256_and_si256(_mm256_srli_epi16(x[k], 4), lowNibbles),
                               _mm256_slli_epi16(x[(k + 3) & 3], 6));
        const __m256i o = sbox(rows[2 * k + 1], _mm256_and_si256(x[k], lowNibbles), _mm256_slli_epi16(x[k], 2));
        for (int m = 0; m < 4; ++m)
            a[m] =
                _mm256_xor_si256(a[m], _mm256_xor_si256(_mm256_shuffle_epi8(load(kShuffle.spread[2 * k][m]), e),
                                                        _mm256_shuffle_epi8(load(kShuffle.spread[2 * k + 1][m]), o)));
    }
    for (int m = 0; m < 4; ++m)
        acc[m] = a[m];
}

// The dwords of four registers in a lane as a 4x4 matrix, transposed (its own inverse).
VQ_SHUFFLE inline void transpose(__m256i* v) {
    const __m256i t0 = _mm256_unpacklo_epi32(v[0], v[1]), t1 = _mm256_unpackhi_epi32(v[0], v[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(v[2], v[3]), t3 = _mm256_unpackhi_epi32(v[2], v[3]);
    v[0] = _mm256_unpacklo_epi64(t0, t2);
    v[1] = _mm256_unpackhi_epi64(t0, t2);
    v[2] = _mm256_unpacklo_epi64(t1, t3);
    v[3] = _mm256_unpackhi_epi64(t1, t3);
}

// Four vectors of 8 words (32 blocks) into four byte planes, plane 0 the most significant byte
// of each word. The blocks' order within a plane is the same in every plane, and fromPlanes
// undoes it: the rounds work byte by byte.
VQ_SHUFFLE inline void toPlanes(const __m256i* w, __m256i* plane) {
    // Within each lane: byte 4p + i is byte 3 - p of word i.
    const __m256i gather = _mm256_setr_epi8(3, 7, 11, 15, 2, 6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12, 3, 7, 11, 15, 2, 6,
                                            10, 14, 1, 5, 9, 13, 0, 4, 8, 12);
    for (int i = 0; i < 4; ++i)
        plane[i] = _mm256_shuffle_epi8(w[i], gather);
    transpose(plane);
}

VQ_SHUFFLE inline void fromPlanes(const __m256i* plane, __m256i* w) {
    // Within each lane: byte 4i + 3 - p of word i comes from byte 4p + i.
    const __m256i scatter = _mm256_setr_epi8(12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11, 7, 3, 12, 8, 4, 0, 13, 9,
                                             5, 1, 14, 10, 6, 2, 15, 11, 7, 3);
    for (int i = 0; i < 4; ++i)
        w[i] = plane[i];
    transpose(w);
    for (int i = 0; i < 4; ++i)
        w[i] = _mm256_shuffle_epi8(w[i], scatter);
}

// Sets times 32 blocks as words: left halves in lw, right halves in rw (four vectors a set), in
// place; the sets' rounds interleaved, so that one set's lookups fill the other's waits.
template <bool Decrypt, int Sets> VQ_SHUFFLE inline void cryptWordSets(const Subkeys& k, __m256i* lw, __m256i* rw) {
    __m256i l[Sets][4], r[Sets][4];
    for (int s = 0; s < Sets; ++s) {
        for (int p = 0; p < 4; ++p)
            initialPermutation(lw[4 * s + p], rw[4 * s + p]);
        toPlanes(lw + 4 * s, l[s]);
        toPlanes(rw + 4 * s, r[s]);
    }
    for (int i = 0; i < kRounds; i += 2) {
        const int a = Decrypt ? kRounds - 1 - i : i;
        const int c = Decrypt ? a - 1 : a + 1;
        for (int s = 0; s < Sets; ++s)
            shuffleRound(l[s], r[s], k.rows[a]);
        for (int s = 0; s < Sets; ++s)
            shuffleRound(r[s], l[s], k.rows[c]);
    }
    // The final permutation of (R16, L16).
    for (int s = 0; s < Sets; ++s) {
        fromPlanes(r[s], lw + 4 * s);
        fromPlanes(l[s], rw + 4 * s);
        for (int p = 0; p < 4; ++p)
            finalPermutation(lw[4 * s + p], rw[4 * s + p]);
    }
}

template <bool Decrypt> VQ_SHUFFLE inline void cryptWords(const Subkeys& k, __m256i* lw, __m256i* rw) {
    cryptWordSets<Decrypt, 1>(k, lw, rw);
}

template <bool Decrypt, int Sets>
VQ_SHUFFLE void cryptHeadsIn(const Subkeys& k, const std::uint8_t* const* in, std::uint8_t* const* out) {
    // Each header is four blocks: eight big-endian words, left and right in turn. Two headers give
    // four left and four right words per lane (in an order that the stores undo).
    constexpr std::size_t kHeads = kShuffleHeads * Sets;
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                          11, 10, 9, 8, 15, 14, 13, 12);
    __m256i h[kHeads];
    for (std::size_t i = 0; i < kHeads; ++i)
        h[i] = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[i])), swap);
    __m256i lw[4 * Sets], rw[4 * Sets];
    for (int p = 0; p < 4 * Sets; ++p) {
        const __m256 a = _mm256_castsi256_ps(h[2 * p]), b = _mm256_castsi256_ps(h[2 * p + 1]);
        lw[p] = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88)); // words 0 and 2 of each
        rw[p] = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xDD)); // words 1 and 3
    }
    cryptWordSets<Decrypt, Sets>(k, lw, rw);
    for (int p = 0; p < 4 * Sets; ++p) {
        h[2 * p] = _mm256_shuffle_epi8(_mm256_unpacklo_epi32(lw[p], rw[p]), swap);
        h[2 * p + 1] = _mm256_shuffle_epi8(_mm256_unpackhi_epi32(lw[p], rw[p]), swap);
    }
    for (std::size_t i = 0; i < kHeads; ++i)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[i]), h[i]);
}

template <bool Decrypt> VQ_SHUFFLE void cryptHalvesIn(const Subkeys& k, std::uint32_t* left, std::uint32_t* right) {
    __m256i lw[4], rw[4];
    for (int p = 0; p < 4; ++p) {
        lw[p] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + 8 * p));
        rw[p] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right + 8 * p));
    }
    cryptWords<Decrypt>(k, lw, rw);
    for (int p = 0; p < 4; ++p) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(left + 8 * p), lw[p]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(right + 8 * p), rw[p]);
    }
}

} // namespace

VQ_SHUFFLE void cryptShuffleHeads(const Subkeys& k, bool decrypt, const std::uint8_t* const* in,
                                  std::uint8_t* const* out) {
    if (decrypt)
        cryptHeadsIn<true, 1>(k, in, out);
    else
        cryptHeadsIn<false, 1>(k, in, out);
}

VQ_SHUFFLE void cryptShuffleHeadPairs(const Subkeys& k, bool decrypt, const std::uint8_t* const* in,
                                      std::uint8_t* const* out) {
    if (decrypt)
        cryptHeadsIn<true, 2>(k, in, out);
    else
        cryptHeadsIn<false, 2>(k, in, out);
}

VQ_SHUFFLE void cryptShuffle(const Subkeys& k, bool decrypt, std::uint32_t* left, std::uint32_t* right) {
    if (decrypt)
        cryptHalvesIn<true>(k, left, right);
    else
        cryptHalvesIn<false>(k, left, right);
}

bool shuffleAvailable() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

#else

void cryptShuffleHeads(const Subkeys&, bool, const std::uint8_t* const*, std::uint8_t* const*) {}

void cryptShuffleHeadPairs(const Subkeys&, bool, const std::uint8_t* const*, std::uint8_t* const*) {}

void cryptShuffle(const Subkeys& k, bool decrypt, std::uint32_t* left, std::uint32_t* right) {
    cryptScalar(k, decrypt, left, right, kMaxBlocks);
}

bool shuffleAvailable() {
    return false;
}

#endif

} // namespace vq::crypto::des
