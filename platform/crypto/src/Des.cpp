// Single DES: the key schedule, the tables and the scalar rounds; DesKey's operations on top.
#include "DesCore.h"
#include "crypto/Crypto.h"

#include <atomic>
#include <cstring>

namespace vq::crypto {
namespace des {
namespace {

// Turns eight key bytes into the subkey layouts and keyed S-box tables that the rounds read, and
// runs blocks through the cipher on one of several paths. DesKey's block and ECB calls end in
// cryptBuffers, which picks scalar or vector rounds by buffer length, block count, processor
// support and the limit set through limitPath. The CBC calls chain single blocks on top of that. A
// prepared key is only read by these calls, and the path limit is the one changeable global here.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the block loads below swap bytes for a little-endian host");

constexpr std::uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                   35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                   46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr std::uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Up to this many blocks a pass of 32 on the shuffle path costs more than the scalar rounds.
constexpr std::size_t kMinShuffleBlocks = 7;
// The shifts add up to 28, so C and D are back at their starting position after the last round.
constexpr std::uint8_t kShifts[kRounds] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
std::uint32_t load32be(const std::uint8_t* p) {
    std::uint32_t v;
    // memcpy because a block may start at any address. The bytes 01 23 45 67 become 0x01234567.
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v); // the block's words are big-endian; the host is little-endian
}
void store32be(std::uint8_t* p, std::uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// The initial permutation as five exchanges of bit groups, leaving both halves rotated left by one.
void initialPermutation(std::uint32_t& l, std::uint32_t& r) {
    // Each exchange collects in w the bits where two groups differ and xors them into both, which
    // swaps the groups without a temporary. With l = 0xA0 and r = 0x05, w is 0xF, giving l = 0x50
    // and r = 0x0A.
    std::uint32_t w = ((l >> 4) ^ r) & 0x0f0f0f0fu;
    r ^= w, l ^= w << 4;
    w = ((l >> 16) ^ r) & 0x0000ffffu;
    r ^= w, l ^= w << 16;
    w = ((r >> 2) ^ l) & 0x33333333u;
    l ^= w, r ^= w << 2;
    w = ((r >> 8) ^ l) & 0x00ff00ffu;
    l ^= w, r ^= w << 8;
    // Rotating r before the last exchange puts the bits to be swapped at the same positions in
    // both words, so that step needs no shifts; l gets its rotation afterwards.
    r = rotl(r, 1);
    w = (l ^ r) & 0xaaaaaaaau;
    l ^= w, r ^= w;
    l = rotl(l, 1);
}

// Undoes initialPermutation: each exchange is its own inverse, so the same steps run in reverse
// order with the rotations turned the other way. A change to either function must be mirrored in
// the other.
void finalPermutation(std::uint32_t& l, std::uint32_t& r) {
    l = rotr(l, 1);
    std::uint32_t w = (l ^ r) & 0xaaaaaaaau;
    l ^= w, r ^= w;
    r = rotr(r, 1);
    w = ((r >> 8) ^ l) & 0x00ff00ffu;
    l ^= w, r ^= w << 8;
    w = ((r >> 2) ^ l) & 0x33333333u;
    l ^= w, r ^= w << 2;
    w = ((l >> 16) ^ r) & 0x0000ffffu;
    r ^= w, l ^= w << 16;
    w = ((l >> 4) ^ r) & 0x0f0f0f0fu;
    r ^= w, l ^= w << 4;
}

inline std::uint32_t roundFunction(std::uint32_t r, std::uint32_t even, std::uint32_t odd) {
    const auto& t = kSp.t;
    // With r already rotated left by one, a further turn right by 4 puts the inputs of S-boxes 1,
    // 3, 5 and 7 in the low six bits of the four bytes, while r itself holds those of 2, 4, 6 and
    // 8. Two words are needed because neighbouring S-boxes share two input bits; the mask 63 drops
    // the extra bits of each byte.
    std::uint32_t w = rotr(r, 4) ^ even;
    std::uint32_t f = t[6][w & 63] ^ t[4][(w >> 8) & 63] ^ t[2][(w >> 16) & 63] ^ t[0][(w >> 24) & 63];
    w = r ^ odd;
    return f ^ t[7][w & 63] ^ t[5][(w >> 8) & 63] ^ t[3][(w >> 16) & 63] ^ t[1][(w >> 24) & 63];
}

// Up to four blocks through the rounds together, so that their table loads overlap.
template <std::size_t N> void cryptGroup(const Subkeys& k, bool decrypt, std::uint32_t* left, std::uint32_t* right) {
    std::uint32_t l[N], r[N];
    for (std::size_t b = 0; b < N; ++b) {
        l[b] = left[b], r[b] = right[b];
        initialPermutation(l[b], r[b]);
    }
    // Two rounds a turn, each changing one half from the other, so the halves trade roles instead
    // of being swapped after every round.
    for (int i = 0; i < kRounds; i += 2) {
        // Deciphering is the same rounds with the subkeys in reverse: the first turn uses 15 and
        // 14, the last 1 and 0, against 0 and 1 up to 14 and 15 for enciphering.
        const int a = decrypt ? kRounds - 1 - i : i;
        const int c = decrypt ? a - 1 : a + 1;
        for (std::size_t b = 0; b < N; ++b)
            l[b] ^= roundFunction(r[b], k.word[2 * a], k.word[2 * a + 1]);
        for (std::size_t b = 0; b < N; ++b)
            r[b] ^= roundFunction(l[b], k.word[2 * c], k.word[2 * c + 1]);
    }
    for (std::size_t b = 0; b < N; ++b) {
        // DES outputs the halves exchanged after the last round, so r goes in as the left word.
        // This is also what lets the same rounds decipher.
        finalPermutation(r[b], l[b]);
        left[b] = r[b], right[b] = l[b];
    }
}

} // namespace

void makeSubkeys(const std::uint8_t key[8], Subkeys& out) {
    std::uint64_t k64 = 0;
    for (int i = 0; i < 8; ++i)
        k64 = k64 << 8 | key[i];
    std::uint64_t cd = 0; // 56 bits: C then D
    // Table positions count from 1 at the most significant bit, hence 64 - kPc1[i]: the first
    // entry, 57, picks bit 7 of k64, the top bit of key[7]. Multiples of 8 do not occur in the
    // table, which is why parity bits have no effect.
    for (int i = 0; i < 56; ++i)
        cd = cd << 1 | ((k64 >> (64 - kPc1[i])) & 1);
    std::uint32_t c = static_cast<std::uint32_t>(cd >> 28), d = static_cast<std::uint32_t>(cd & 0xfffffff);
    for (int round = 0; round < kRounds; ++round) {
        const int s = kShifts[round];
        // A rotation within 28 bits; the mask removes what moved past the top. For s = 1,
        // 0x8000001 becomes 0x0000003.
        c = ((c << s) | (c >> (28 - s))) & 0xfffffff;
        d = ((d << s) | (d >> (28 - s))) & 0xfffffff;
        const std::uint64_t both = std::uint64_t(c) << 28 | d;
        std::uint64_t sub = 0; // 48 bits, S-box 1's six bits at the top
        for (int i = 0; i < 48; ++i)
            sub = sub << 1 | ((both >> (56 - kPc2[i])) & 1);
        std::uint32_t six[8];
        for (int j = 0; j < 8; ++j)
            six[j] = static_cast<std::uint32_t>(sub >> (42 - 6 * j)) & 63;
        for (int j = 0; j < 8; ++j) {
            const std::uint8_t* sbox = kSboxByIndex.out[j];
            for (std::uint32_t h = 0; h < 2; ++h) {
                std::uint8_t* t = out.rows[round][j][h];
                for (std::uint32_t i = 0; i < 16; ++i) {
                    // The subkey bits are folded into the table order, so a lookup takes the
                    // unkeyed index. For six[j] = 21, h = 1 and i = 3, index 35 becomes x = 54:
                    // the low nibble is sbox[54] and the high one, for index 51, is sbox[38].
                    const std::uint32_t x = (h << 5 | i) ^ six[j];
                    t[i] = t[16 + i] = static_cast<std::uint8_t>(sbox[x] | sbox[x ^ 16] << 4);
                }
            }
        }
        // The byte order must match roundFunction, which reads S-box 7 from the low byte of the
        // first word and S-box 1 from its top byte, and likewise 8 and 2 in the second.
        const std::uint32_t even = six[6] | six[4] << 8 | six[2] << 16 | six[0] << 24;
        const std::uint32_t odd = six[7] | six[5] << 8 | six[3] << 16 | six[1] << 24;
        out.word[2 * round] = even;
        out.word[2 * round + 1] = odd;
        // Masking to 16 bits first keeps the product within 32 bits: 0x1234 becomes 0x12341234.
        const auto twice = [](std::uint32_t half) { return (half & 0xffff) * 0x10001u; };
        out.pair[round][0] = twice(even);
        out.pair[round][1] = twice(even >> 16);
        out.pair[round][2] = twice(odd);
        out.pair[round][3] = twice(odd >> 16);
        for (int b = 0; b < 4; ++b) {
            // b = 0 is the top byte, matching byte plane 0 as the most significant byte.
            out.bytes[round][b] = ((even >> (24 - 8 * b)) & 0xff) * 0x01010101u;
            out.bytes[round][4 + b] = ((odd >> (24 - 8 * b)) & 0xff) * 0x01010101u;
        }
    }
}

void cryptScalar(const Subkeys& k, bool decrypt, std::uint32_t* left, std::uint32_t* right, std::size_t n) {
    // Groups of four, then at most one pair and one single: seven blocks run as 4 + 2 + 1, and n =
    // 0 does nothing.
    for (; n >= 4; n -= 4, left += 4, right += 4)
        cryptGroup<4>(k, decrypt, left, right);
    if (n >= 2) {
        cryptGroup<2>(k, decrypt, left, right);
        n -= 2, left += 2, right += 2;
    }
    if (n == 1) cryptGroup<1>(k, decrypt, left, right);
}

namespace {
// Starts at the widest value, so only processor support decides until limitPath lowers it. Relaxed
// access is enough because the value guards no other data.
std::atomic<Path> pathLimit{Path::Wide512};

// Headers of 32 bytes through a pass of perPass at a time; a last group of fewer is filled up
// with a spare buffer.
template <std::size_t PerPass, typename F>
void headPasses(F pass, const std::uint8_t* const* in, std::uint8_t* const* out, std::size_t count) {
    std::uint8_t spareIn[kHeadBytes] = {}, spareOut[kHeadBytes];
    for (std::size_t i = 0; i < count; i += PerPass) {
        const std::size_t n = count - i < PerPass ? count - i : PerPass;
        if (n == PerPass) {
            pass(in + i, out + i);
            continue;
        }
        const std::uint8_t* src[PerPass];
        std::uint8_t* dst[PerPass];
        for (std::size_t j = 0; j < PerPass; ++j) {
            // Fills the unused slots of a short last group. With 20 buffers and 16 per pass, the
            // second pass has 4 real ones; the other 12 slots read the zeroed spare and write to
            // one shared scratch buffer whose content is dropped.
            src[j] = j < n ? in[i + j] : spareIn;
            dst[j] = j < n ? out[i + j] : spareOut;
        }
        pass(src, dst);
    }
}
} // namespace

Path widestPath() {
    // Either kind of 512-bit rounds is enough to report Wide512, so cryptBuffers still asks for
    // each kind separately.
    if (headsAvailable() || wideAvailable()) return Path::Wide512;
    return shuffleAvailable() ? Path::Shuffle256 : Path::Scalar;
}

void limitPath(Path widest) {
    pathLimit.store(widest, std::memory_order_relaxed);
}

// Runs the blocks of count buffers (len bytes each, a multiple of 8) through the cipher, as many
// side by side as one pass carries.
void cryptBuffers(const Subkeys& k, bool decrypt, const std::uint8_t* const* in, std::uint8_t* const* out,
                  std::size_t count, std::size_t len) {
    // Read once, so one call keeps to the same limit throughout.
    const Path allowed = pathLimit.load(std::memory_order_relaxed);
    const bool wide512 = allowed >= Path::Wide512;
    const bool shuffle = allowed >= Path::Shuffle256 && shuffleAvailable();
    if (len == kHeadBytes && count >= 3 && wide512 && headsAvailable()) {
        headPasses<kHeadsPerPass>(
            [&](const std::uint8_t* const* i, std::uint8_t* const* o) { cryptHeads(k, decrypt, i, o); }, in, out,
            count);
        return;
    }
    // Reached when the 512-bit header pass was not taken. Of 37 buffers, 32 go in two passes of
    // sixteen, and the advanced pointers leave 5 for the pass of eight below.
    if (len == kHeadBytes && count >= kShuffleHeadPairs && shuffle) {
        // Whole sixteens interleaved; what is left in passes of eight.
        const std::size_t pairs = count / kShuffleHeadPairs * kShuffleHeadPairs;
        for (std::size_t i = 0; i < pairs; i += kShuffleHeadPairs)
            cryptShuffleHeadPairs(k, decrypt, in + i, out + i);
        in += pairs, out += pairs, count -= pairs;
        if (count == 0) return;
    }
    // A single leftover header fails this test and goes through the general block loop.
    if (len == kHeadBytes && count >= 2 && shuffle) {
        // A pass of eight costs less than two headers on the scalar rounds.
        headPasses<kShuffleHeads>(
            [&](const std::uint8_t* const* i, std::uint8_t* const* o) { cryptShuffleHeads(k, decrypt, i, o); }, in, out,
            count);
        return;
    }
    const std::size_t perBuffer = len / 8;
    const bool wide = wide512 && wideAvailable();
    std::uint32_t l[kMaxBlocks], r[kMaxBlocks];
    std::uint8_t* dst[kMaxBlocks];
    std::size_t n = 0;
    // The path is chosen anew for each batch: 35 blocks run as 32 and then 3, and those 3 take the
    // scalar rounds where only the 256-bit path is there, but the wide rounds where wide is set.
    const auto flush = [&] {
        // A pass of one or two blocks is quicker on the scalar path.
        if (wide && n > 2)
            cryptWide(k, decrypt, l, r);
        else if (shuffle && n > kMinShuffleBlocks)
            cryptShuffle(k, decrypt, l, r);
        else
            cryptScalar(k, decrypt, l, r, n);
        // Only the n gathered blocks are stored, whatever the pass width. Results are written
        // after the whole batch was loaded, so in[i] == out[i] works.
        for (std::size_t b = 0; b < n; ++b) {
            store32be(dst[b], l[b]);
            store32be(dst[b] + 4, r[b]);
        }
        n = 0;
    };
    // Blocks are gathered across buffer borders, so short buffers share a pass. An output must not
    // overlap another buffer's input, since an earlier flush could overwrite blocks not yet
    // loaded.
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < perBuffer; ++j) {
            const std::uint8_t* src = in[i] + 8 * j;
            l[n] = load32be(src);
            r[n] = load32be(src + 4);
            dst[n] = out[i] + 8 * j;
            // Flushing at kMaxBlocks keeps n inside the arrays; the call after the loops handles a
            // partial batch.
            if (++n == kMaxBlocks) flush();
        }
    if (n > 0) flush();
}

// cryptBuffers after the checks of the ECB calls: whole blocks only, every buffer there (nothing
// written otherwise).
bool checkedBuffers(const Subkeys& k, bool decrypt, const std::uint8_t* const* in, std::uint8_t* const* out,
                    std::size_t count, std::size_t len) {
    if (len % kDesBlockSize != 0) return false;
    // Empty work succeeds before the pointers are looked at, so null buffers are accepted when len
    // is 0.
    if (count == 0 || len == 0) return true;
    if (in == nullptr || out == nullptr) return false;
    // Every pointer is checked before the first block runs, which is what keeps a failing call
    // from writing part of the output.
    for (std::size_t i = 0; i < count; ++i)
        if (in[i] == nullptr || out[i] == nullptr) return false;
    cryptBuffers(k, decrypt, in, out, count, len);
    return true;
}

} // namespace des

DesKey::DesKey() {
    const std::uint8_t zero[kDesKeySize] = {};
    des::makeSubkeys(zero, subkeys_);
}

DesKey::DesKey(const std::uint8_t key[kDesKeySize]) {
    des::makeSubkeys(key, subkeys_);
}

void DesKey::encryptBlock(const std::uint8_t in[kDesBlockSize], std::uint8_t out[kDesBlockSize]) const {
    // One block goes to the scalar rounds whatever the path limit. The pointers are not checked
    // here, so both must be valid.
    des::cryptBuffers(subkeys_, false, &in, &out, 1, kDesBlockSize);
}

void DesKey::decryptBlock(const std::uint8_t in[kDesBlockSize], std::uint8_t out[kDesBlockSize]) const {
    des::cryptBuffers(subkeys_, true, &in, &out, 1, kDesBlockSize);
}

bool DesKey::ecbEncrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t len) const {
    // The addresses of the two parameters serve as arrays of one buffer; a null in or out is
    // caught as an array entry.
    return des::checkedBuffers(subkeys_, false, &in, &out, 1, len);
}

bool DesKey::ecbDecrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t len) const {
    return des::checkedBuffers(subkeys_, true, &in, &out, 1, len);
}

bool DesKey::ecbDecryptMany(const std::uint8_t* const* in, std::uint8_t* const* out, std::size_t count,
                            std::size_t len) const {
    return des::checkedBuffers(subkeys_, true, in, out, count, len);
}

bool DesKey::cbcEncrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t len,
                        const std::uint8_t iv[kDesBlockSize]) const {
    // The IV is required even for len 0, while in and out may then be null.
    if (len % kDesBlockSize != 0 || iv == nullptr || (len > 0 && (in == nullptr || out == nullptr))) return false;
    std::uint8_t chain[kDesBlockSize];
    std::memcpy(chain, iv, kDesBlockSize);
    // Each block's input depends on the ciphertext before it, so the blocks cannot share a pass.
    for (std::size_t off = 0; off < len; off += kDesBlockSize) {
        std::uint8_t x[kDesBlockSize];
        for (std::size_t i = 0; i < kDesBlockSize; ++i)
            x[i] = in[off + i] ^ chain[i];
        encryptBlock(x, out + off);
        std::memcpy(chain, out + off, kDesBlockSize);
    }
    return true;
}

bool DesKey::cbcDecrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t len,
                        const std::uint8_t iv[kDesBlockSize]) const {
    if (len % kDesBlockSize != 0 || iv == nullptr || (len > 0 && (in == nullptr || out == nullptr))) return false;
    std::uint8_t chain[kDesBlockSize];
    std::memcpy(chain, iv, kDesBlockSize);
    for (std::size_t off = 0; off < len; off += kDesBlockSize) {
        std::uint8_t c[kDesBlockSize];
        std::memcpy(c, in + off, kDesBlockSize); // keep the ciphertext: out may alias in
        decryptBlock(c, out + off);
        // Plaintext is the deciphered block xored with the previous ciphertext block, or with the
        // IV for the first one.
        for (std::size_t i = 0; i < kDesBlockSize; ++i)
            out[off + i] ^= chain[i];
        // Taken from the saved copy, because out + off holds plaintext by now, and with in == out
        // so does the input.
        std::memcpy(chain, c, kDesBlockSize);
    }
    return true;
}

} // namespace vq::crypto
