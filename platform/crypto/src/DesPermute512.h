// DES's initial and final permutations on 16 blocks at once, as word exchanges over AVX-512
// registers, shared by the 32-block and the byte-plane paths. The includer defines
// VQ_DES_AVX512_TARGET (its function target attribute) and includes this inside its own
// anonymous namespace.
#pragma once

VQ_DES_AVX512_TARGET inline __m512i xor3(__m512i a, __m512i b, __m512i c) {
    return _mm512_ternarylogic_epi32(a, b, c, 0x96);
}

// One exchange of bit groups over 16 blocks: w = ((a >> n) ^ b) & mask; b ^= w; a ^= w << n.
template <unsigned N> VQ_DES_AVX512_TARGET inline void exchange(__m512i& a, __m512i& b, std::uint32_t mask) {
    const __m512i w = _mm512_and_si512(_mm512_xor_si512(_mm512_srli_epi32(a, N), b), _mm512_set1_epi32(int(mask)));
    b = _mm512_xor_si512(b, w);
    a = _mm512_xor_si512(a, _mm512_slli_epi32(w, N));
}

VQ_DES_AVX512_TARGET inline void swapOdd(__m512i& a, __m512i& b) {
    const __m512i w = _mm512_and_si512(_mm512_xor_si512(a, b), _mm512_set1_epi32(int(0xaaaaaaaau)));
    a = _mm512_xor_si512(a, w);
    b = _mm512_xor_si512(b, w);
}

VQ_DES_AVX512_TARGET inline void initialPermutation(__m512i& l, __m512i& r) {
    exchange<4>(l, r, 0x0f0f0f0fu);
    exchange<16>(l, r, 0x0000ffffu);
    exchange<2>(r, l, 0x33333333u);
    exchange<8>(r, l, 0x00ff00ffu);
    r = _mm512_rol_epi32(r, 1);
    swapOdd(l, r);
    l = _mm512_rol_epi32(l, 1);
}

VQ_DES_AVX512_TARGET inline void finalPermutation(__m512i& l, __m512i& r) {
    l = _mm512_ror_epi32(l, 1);
    swapOdd(l, r);
    r = _mm512_ror_epi32(r, 1);
    exchange<8>(r, l, 0x00ff00ffu);
    exchange<2>(r, l, 0x33333333u);
    exchange<16>(l, r, 0x0000ffffu);
    exchange<4>(l, r, 0x0f0f0f0fu);
}
