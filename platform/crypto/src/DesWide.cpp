// The DES rounds for 32 blocks at once in 512-bit vectors. Each half of a block lives as two
// 16-bit words in two vectors (high words, low words), so one two-register permute looks up one
// S-box (64 entries of 16 bits) for all 32 blocks; the S-box inputs never straddle a word. Chosen
// at run time where the processor has AVX-512 with the byte, word and funnel-shift extensions.
#include "DesCore.h"
#include "DesIntrinsics.h"

namespace vq::crypto::des {

#if defined(__x86_64__)

namespace {

#define VQ_WIDE __attribute__((target("avx512f,avx512bw,avx512vbmi2")))

// The eight tables split into their low and high 16 bits: [S-box][0 low, 1 high][index].
struct HalfTables {
    alignas(64) std::uint16_t t[8][2][64];
};

constexpr HalfTables splitTables() {
    HalfTables h{};
    for (int j = 0; j < 8; ++j)
        for (int x = 0; x < 64; ++x) {
            h.t[j][0][x] = static_cast<std::uint16_t>(kSp.t[j][x]);
            h.t[j][1][x] = static_cast<std::uint16_t>(kSp.t[j][x] >> 16);
        }
    return h;
}

struct Table {
    __m512i q[2];
};

#define VQ_DES_AVX512_TARGET VQ_WIDE
#include "DesPermute512.h"

struct Planes {
    __m512i hi, lo; // the high and low 16 bits of one half of 32 blocks
};

VQ_WIDE inline __m512i look(const Table& t, __m512i idx) {
    return _mm512_permutex2var_epi16(t.q[0], idx, t.q[1]);
}

// acc ^= f(x) for one subkey: x rotated right by 4 carries S-boxes 1 and 3 in its high word and
// 5 and 7 in its low word (high byte first); x itself carries 2, 4, 6 and 8 the same way.
VQ_WIDE inline void halfRound(const Table (*t)[2], Planes& acc, const Planes& x, const std::uint32_t* pair) {
    const __m512i wl = _mm512_xor_si512(_mm512_shrdi_epi16(x.lo, x.hi, 4), _mm512_set1_epi32(int(pair[0])));
    const __m512i wh = _mm512_xor_si512(_mm512_shrdi_epi16(x.hi, x.lo, 4), _mm512_set1_epi32(int(pair[1])));
    const __m512i vl = _mm512_xor_si512(x.lo, _mm512_set1_epi32(int(pair[2])));
    const __m512i vh = _mm512_xor_si512(x.hi, _mm512_set1_epi32(int(pair[3])));
    const __m512i i[8] = {_mm512_srli_epi16(wh, 8), _mm512_srli_epi16(vh, 8), wh, vh,
                          _mm512_srli_epi16(wl, 8), _mm512_srli_epi16(vl, 8), wl, vl};
    __m512i lo = acc.lo, hi = acc.hi;
    for (int j = 0; j < 8; j += 2) {
        lo = xor3(lo, look(t[j][0], i[j]), look(t[j + 1][0], i[j + 1]));
        hi = xor3(hi, look(t[j][1], i[j]), look(t[j + 1][1], i[j + 1]));
    }
    acc.lo = lo, acc.hi = hi;
}

// 32 dwords in two vectors as word planes, and back.
VQ_WIDE inline Planes split(__m512i a, __m512i b) {
    const __m512i even = _mm512_set_epi16(62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28, 26,
                                          24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odd = _mm512_add_epi16(even, _mm512_set1_epi16(1));
    return {_mm512_permutex2var_epi16(a, odd, b), _mm512_permutex2var_epi16(a, even, b)};
}

VQ_WIDE inline void join(const Planes& p, __m512i& a, __m512i& b) {
    a = _mm512_unpacklo_epi16(p.lo, p.hi);
    b = _mm512_unpackhi_epi16(p.lo, p.hi);
    // unpack works per 128-bit lane: put the lanes back in block order.
    const __m512i fa = _mm512_permutex2var_epi64(a, _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0), b);
    const __m512i fb = _mm512_permutex2var_epi64(a, _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4), b);
    a = fa, b = fb;
}

constinit const HalfTables kHalf = splitTables();

template <bool Decrypt> VQ_WIDE inline void cryptWideIn(const Subkeys& k, std::uint32_t* left, std::uint32_t* right) {
    Table t[8][2];
    for (int j = 0; j < 8; ++j)
        for (int h = 0; h < 2; ++h)
            for (int q = 0; q < 2; ++q)
                t[j][h].q[q] = _mm512_load_si512(&kHalf.t[j][h][32 * q]);

    __m512i la = _mm512_loadu_si512(left), lb = _mm512_loadu_si512(left + 16);
    __m512i ra = _mm512_loadu_si512(right), rb = _mm512_loadu_si512(right + 16);
    initialPermutation(la, ra);
    initialPermutation(lb, rb);
    Planes l = split(la, lb), r = split(ra, rb);
#pragma GCC unroll 8
    for (int i = 0; i < kRounds; i += 2) {
        const int a = Decrypt ? kRounds - 1 - i : i;
        const int c = Decrypt ? a - 1 : a + 1;
        halfRound(t, l, r, k.pair[a]);
        halfRound(t, r, l, k.pair[c]);
    }
    // The final permutation of (R16, L16).
    join(r, la, lb);
    join(l, ra, rb);
    finalPermutation(la, ra);
    finalPermutation(lb, rb);
    _mm512_storeu_si512(left, la);
    _mm512_storeu_si512(left + 16, lb);
    _mm512_storeu_si512(right, ra);
    _mm512_storeu_si512(right + 16, rb);
}

} // namespace

VQ_WIDE void cryptWide(const Subkeys& k, bool decrypt, std::uint32_t* left, std::uint32_t* right) {
    if (decrypt)
        cryptWideIn<true>(k, left, right);
    else
        cryptWideIn<false>(k, left, right);
}

bool wideAvailable() {
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512vbmi2");
    return available;
}

#else

void cryptWide(const Subkeys& k, bool decrypt, std::uint32_t* left, std::uint32_t* right) {
    cryptScalar(k, decrypt, left, right, kMaxBlocks);
}

bool wideAvailable() {
    return false;
}

#endif

} // namespace vq::crypto::des
