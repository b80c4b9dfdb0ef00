/*
 * Checks the exported functions from the caller's side: fixed byte vectors for the scrambler,
 * known MD5 digests, and DES results compared with what the openssl command writes. The DES
 * comparisons encrypt a known pattern through opensslEnc, decrypt it through the decrypt wrapper
 * and compare the bytes, so they need an openssl binary on the path that can load its legacy
 * provider. Contexts are created and freed inside the test that uses them. Refused calls are
 * covered too, including what they leave in the output arguments.
 */
#include "CryptKit/CryptKit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Capi.h"
#include "testsupport/TestData.h"
#include "w32/windows.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// ---- Scrambling ------------------------------------------------------------------------------

TEST(Scrambling, EncodeVectors) {
    struct Case {
        int32_t code;
        Bytes message;
        int32_t length; // as passed; 0: zero-terminated
        int32_t dstSize;
        int32_t result;
        Bytes out;
    };
    const Bytes invite = bytes("INVITE");
    Bytes scrambled{0x81};
    for (uint8_t c : invite)
        scrambled.push_back(c ^ 0x81);
    const Bytes ten = bytes("REGISTER 1");
    // Five bytes of room hold the code byte and the four letters REGI; the encoder reports 5, the
    // bytes written, not the 11 the whole message would need.
    Bytes tenCut{0x81};
    for (int i = 0; i < 4; ++i)
        tenCut.push_back(ten[i] ^ 0x81);
    const Bytes already = {0x95, 0x01, 0x02, 0xFF};
    const Case cases[] = {
        {0x81, invite, 6, 64, 7, scrambled},    {0x81, invite, 0, 64, 7, scrambled}, // zero-terminated
        {0x81, ten, 10, 5, 5, tenCut},                                               // the tail is dropped
        {0x7F, invite, 6, 64, -1, {}},          {0xC0, invite, 6, 64, -1, {}},
        {0x81, already, 4, 64, 4, already}, // already scrambled: copied unchanged
        {0x81, already, 4, 2, 2, {0x95, 0x01}}, {0x81, {0xC5, 0x41}, 2, 64, -1, {}}, // neither plain nor scrambled
        {0x81, invite, 6, 0, -1, {}},
    };
    for (const Case& c : cases) {
        // The added zero ends the text for the case passed with length 0; the others pass their
        // length and never reach it.
        Bytes msg = c.message;
        msg.push_back(0);
        char out[64] = {};
        int32_t r = SipMessageEncode(c.code, reinterpret_cast<const char*>(msg.data()), c.length, out, c.dstSize);
        EXPECT_EQ(r, c.result) << c.code;
        if (r > 0) {
            EXPECT_EQ(Bytes(out, out + r), c.out);
        }
    }
    char out[8];
    EXPECT_EQ(SipMessageEncode(0x81, nullptr, 5, out, 8), -1);
    EXPECT_EQ(SipMessageEncode(0x81, "", 0, out, 8), -1);
    EXPECT_EQ(SipMessageEncode(0x81, "A", 1, nullptr, 8), -1);
}

TEST(Scrambling, DecodeVectorsAndRoundTrip) {
    const std::string sip = "MESSAGE sip:cam@x SIP/2.0\r\n\r\n";
    char enc[128], dec[128];
    int32_t n = SipMessageEncode(0x81, sip.c_str(), static_cast<int32_t>(sip.size()), enc, sizeof enc);
    ASSERT_EQ(n, static_cast<int32_t>(sip.size()) + 1);
    // Starting at -1, a value the decoder never stores, shows that both outputs are really
    // written.
    int32_t flag = -1, code = -1;
    EXPECT_EQ(SipMessageDecode(enc, n, dec, sizeof dec, &flag, &code), static_cast<int32_t>(sip.size()));
    EXPECT_EQ(std::string(dec, sip.size()), sip);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(code, 0x81);
    // Plain in, plain out.
    EXPECT_EQ(SipMessageDecode(sip.c_str(), 0, dec, sizeof dec, &flag, &code), static_cast<int32_t>(sip.size()));
    EXPECT_EQ(std::string(dec, sip.size()), sip);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(code, 0);
    // Cut to the destination.
    EXPECT_EQ(SipMessageDecode(enc, n, dec, 7, nullptr, nullptr), 7);
    EXPECT_EQ(std::string(dec, 7), "MESSAGE");
    // Refused: 0xC0 and up, empty and absent input.
    const char bad[] = "\xC5SIP";
    EXPECT_EQ(SipMessageDecode(bad, 4, dec, sizeof dec, &flag, &code), -1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(SipMessageDecode(nullptr, 0, dec, sizeof dec, nullptr, nullptr), -1);
    EXPECT_EQ(SipMessageDecode("", 0, dec, sizeof dec, nullptr, nullptr), -1);
    EXPECT_EQ(SipMessageDecode("A", 1, dec, 0, nullptr, nullptr), -1);
    // A code byte alone decodes to nothing.
    EXPECT_EQ(SipMessageDecode("\x90", 1, dec, sizeof dec, &flag, &code), 0);
    EXPECT_EQ(flag, 1);
}

TEST(Scrambling, CodeByteInRangeFromTheGeneratorNotTheSeed) {
    // One seed many times: the seed is ignored, so the draws differ and cover the range's ends.
    bool seen[0x40] = {};
    int distinct = 0;
    // About 62 draws fall on each of the 64 codes, so a missing one points to the folding of the
    // random byte and not to chance.
    for (int i = 0; i < 4000; ++i) {
        int32_t c = RandomGenerateSipMessageCodeByte(1);
        ASSERT_GE(c, 0x80);
        ASSERT_LE(c, 0xBF);
        if (!seen[c - 0x80]) ++distinct;
        seen[c - 0x80] = true;
    }
    EXPECT_EQ(distinct, 0x40);
}

// ---- Hash ------------------------------------------------------------------------------------

TEST(Hash, Md5IntoLongAndShortDestinations) {
    void* ctx = HashInitAlgorithm(nullptr);
    ASSERT_NE(ctx, nullptr);
    // Despite its name, this query accepts a hash context as well.
    EXPECT_NE(DESQueryCryptionContext(ctx), 0u);
    uint8_t digest[64];
    int32_t len = -1;
    EXPECT_EQ(HashAlgorithm(ctx, CRYPTKIT_CALG_MD5, "abc", 3, digest, sizeof digest, &len), 0);
    EXPECT_EQ(len, 16);
    EXPECT_EQ(vq::test::hexOf(digest, 16), "900150983cd24fb0d6963f7d28e17f72");
    // The first 16 bytes are the digest; those after it must be zero because the call clears the
    // whole destination first.
    EXPECT_EQ(vq::test::hexOf(digest + 16, 4), "00000000");
    uint8_t small[8];
    // The short destination receives the first half of the digest while len still reports all 16
    // bytes, so a caller can notice the cut.
    EXPECT_EQ(HashAlgorithm(ctx, CRYPTKIT_CALG_MD5, "abc", 3, small, sizeof small, &len), 0);
    EXPECT_EQ(len, 16);
    EXPECT_EQ(vq::test::hexOf(small, 8), "900150983cd24fb0");
    EXPECT_EQ(HashAlgorithm(ctx, CRYPTKIT_CALG_MD5, "", 0, digest, sizeof digest, &len), 0);
    EXPECT_EQ(vq::test::hexOf(digest, 16), "d41d8cd98f00b204e9800998ecf8427e");
    // Refused: unknown algorithm, no data, negative length, not a context.
    EXPECT_EQ(HashAlgorithm(ctx, 0x1234, "abc", 3, digest, sizeof digest, &len), -1);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(vq::test::hexOf(digest, 4), "00000000");
    EXPECT_EQ(HashAlgorithm(ctx, CRYPTKIT_CALG_MD5, nullptr, 3, digest, sizeof digest, &len), -1);
    EXPECT_EQ(HashAlgorithm(ctx, CRYPTKIT_CALG_MD5, "abc", -1, digest, sizeof digest, &len), -1);
    int notAContext = 0;
    EXPECT_EQ(HashAlgorithm(&notAContext, CRYPTKIT_CALG_MD5, "abc", 3, digest, sizeof digest, &len), -1);
    EXPECT_EQ(HashUninitAlgorithm(ctx), 0);
    EXPECT_EQ(HashUninitAlgorithm(nullptr), -1);
}

// ---- DES, checked against openssl enc --------------------------------------------------------

// Runs `openssl enc` over the input and returns what it writes; empty when it could not run.
Bytes opensslEnc(const std::string& cipher, const Bytes& key, const Bytes& iv, const Bytes& input) {
    const char* dir = getenv("TMPDIR");
    std::string base = std::string(dir && *dir ? dir : "/tmp") + "/cryptkit_XXXXXX";
    // Two copies, because mkstemp replaces the X characters in the string it is given with the
    // name it chose.
    std::string in = base, out = base;
    int fi = mkstemp(in.data());
    int fo = mkstemp(out.data());
    Bytes result;
    if (fi >= 0 && fo >= 0 && write(fi, input.data(), input.size()) == static_cast<ssize_t>(input.size())) {
        // -nopad keeps the output as long as the input, which must then be a multiple of 8 bytes.
        // DES sits in OpenSSL's legacy provider; once a provider is named, the default one is no
        // longer loaded by itself, so both are listed.
        std::string cmd = "openssl enc -" + cipher + " -nopad -K " + vq::test::hexOf(key.data(), key.size()) +
                          (iv.empty() ? "" : " -iv " + vq::test::hexOf(iv.data(), iv.size())) +
                          " -provider legacy -provider default -in " + in + " -out " + out + " 2>/dev/null";
        int rc = std::system(cmd.c_str());
        // The output counts only after a normal exit with status 0; otherwise result stays empty
        // and the callers' size checks stop the test.
        if (rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0) {
            std::ifstream f(out, std::ios::binary);
            result.assign(std::istreambuf_iterator<char>(f), {});
        }
    }
    if (fi >= 0) close(fi);
    if (fo >= 0) close(fo);
    unlink(in.c_str());
    unlink(out.c_str());
    return result;
}

// Each byte already has an odd number of ones, so DESInitAlgorithm leaves this key as it is; the
// parity test uses a different one.
const Bytes kKey = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
const Bytes kIv = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

// Bytes 3, 10, 17 and so on; within the 32 bytes used here no value repeats, so swapped or
// repeated blocks show up in the comparison.
Bytes plaintext(size_t n) {
    Bytes p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(i * 7 + 3);
    return p;
}

// Returns the plain bytes cut to the length the call reported, so comparing the result checks that
// length too. A refused call gives an empty vector.
Bytes decrypt(void* ctx, int32_t release, const Bytes& data, int32_t* result = nullptr) {
    Bytes out(data.size() + 8, 0xEE);
    int32_t len = -1;
    int32_t r = DESDecryptionAlgorithm(ctx, release, data.data(), static_cast<int32_t>(data.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &len);
    if (result) *result = r;
    out.resize(r == 0 ? static_cast<size_t>(len) : 0);
    return out;
}

TEST(Des, EcbMatchesOpensslWithEitherReleaseFlag) {
    Bytes plain = plaintext(32);
    Bytes cipher = opensslEnc("des-ecb", kKey, {}, plain);
    ASSERT_EQ(cipher.size(), 32u) << "openssl enc did not run";
    void* ctx = DESInitAlgorithm(nullptr, CRYPTKIT_MODE_ECB, kKey.data(), kIv.data());
    ASSERT_NE(ctx, nullptr);
    // ECB has no chaining, so keeping or dropping the working key between calls must make no
    // difference.
    for (int32_t release : {0, 1, 0})
        EXPECT_EQ(decrypt(ctx, release, cipher), plain) << release;
    // 37 bytes decrypt 32; 7 bytes are refused.
    Bytes longer = cipher;
    longer.resize(37, 0xAA);
    EXPECT_EQ(decrypt(ctx, 1, longer), plain);
    int32_t r = 0;
    EXPECT_TRUE(decrypt(ctx, 1, Bytes(7, 1), &r).empty());
    EXPECT_EQ(r, -1);
    EXPECT_EQ(DESUninitAlgorithm(ctx), 0);
}

TEST(Des, CbcChainCarriesOverWithFlagZeroAndRestartsWithFlagOne) {
    Bytes plain = plaintext(32);
    Bytes cipher = opensslEnc("des-cbc", kKey, kIv, plain);
    ASSERT_EQ(cipher.size(), 32u) << "openssl enc did not run";
    // Cut on a block boundary: each half is two whole 8-byte blocks, and the second half depends
    // on the last cipher block of the first.
    Bytes first(cipher.begin(), cipher.begin() + 16), second(cipher.begin() + 16, cipher.end());
    Bytes plainFirst(plain.begin(), plain.begin() + 16), plainSecond(plain.begin() + 16, plain.end());

    void* ctx = DESInitAlgorithm(nullptr, CRYPTKIT_MODE_CBC, kKey.data(), kIv.data());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(DESQueryKeyContext(ctx, 1), 0u); // no working key before the first call
    EXPECT_NE(DESQueryKeyContext(ctx, 0), 0u);
    // Flag 0: two calls continue one chain.
    EXPECT_EQ(decrypt(ctx, 0, first), plainFirst);
    EXPECT_NE(DESQueryKeyContext(ctx, 1), 0u);
    // The flag takes effect after the decryption: this call still continues the chain of the one
    // before and only then drops the working key.
    EXPECT_EQ(decrypt(ctx, 1, second), plainSecond);
    EXPECT_EQ(DESQueryKeyContext(ctx, 1), 0u);
    // Flag 1: each call starts from the IV, so the second half alone decrypts as openssl does it with that IV.
    Bytes secondFromIv = opensslEnc("des-cbc", kKey, kIv, plainSecond);
    ASSERT_EQ(secondFromIv.size(), 16u);
    EXPECT_EQ(decrypt(ctx, 1, first), plainFirst);
    EXPECT_EQ(decrypt(ctx, 1, secondFromIv), plainSecond);
    EXPECT_NE(decrypt(ctx, 1, second), plainSecond); // without the chain the first block comes out wrong
    EXPECT_EQ(DESUninitAlgorithm(ctx), 0);
}

TEST(Des, EvenParityKeyBytesAreFixed) {
    const Bytes even = {0x00, 0x03, 0x05, 0x06, 0x0F, 0x11, 0xFF, 0x7E}; // each has an even number of ones
    void* ctx = DESInitAlgorithm("container", CRYPTKIT_MODE_ECB, even.data(), kIv.data());
    ASSERT_NE(ctx, nullptr);
    uint8_t held[8];
    ASSERT_TRUE(capi::keyBytesForTest(DESQueryKeyContext(ctx, 0), held));
    // Only the lowest bit may change: 0x00 is held as 0x01, 0x7E as 0x7F and 0xFF as 0xFE.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(held[i], even[i] ^ 1) << i;
    // And the key still decrypts as openssl, which ignores the parity bits, does.
    Bytes plain = plaintext(8);
    Bytes cipher = opensslEnc("des-ecb", even, {}, plain);
    ASSERT_EQ(cipher.size(), 8u);
    EXPECT_EQ(decrypt(ctx, 1, cipher), plain);
    DESUninitAlgorithm(ctx);
}

TEST(Des, RefusedInputs) {
    EXPECT_EQ(DESInitAlgorithm(nullptr, CRYPTKIT_MODE_ECB, nullptr, kIv.data()), nullptr);
    EXPECT_EQ(DESInitAlgorithm(nullptr, CRYPTKIT_MODE_ECB, kKey.data(), nullptr), nullptr);
    EXPECT_EQ(DESInitAlgorithm(nullptr, 3, kKey.data(), kIv.data()), nullptr); // a mode not offered
    uint8_t out[16];
    // Not zero at the start, so the check below proves that a refused call resets it.
    int32_t len = 5;
    EXPECT_EQ(DESDecryptionAlgorithm(nullptr, 1, out, 16, out, 16, &len), -1);
    EXPECT_EQ(len, 0);
    // A live context of the other kind: it is not null and carries a valid tag, so only the tag's
    // value can get it refused.
    void* hash = HashInitAlgorithm(nullptr);
    EXPECT_EQ(DESDecryptionAlgorithm(hash, 1, out, 16, out, 16, &len), -1); // not a DES context
    EXPECT_EQ(DESQueryKeyContext(hash, 0), 0u);
    EXPECT_EQ(DESUninitAlgorithm(hash), -1);
    HashUninitAlgorithm(hash);
    EXPECT_EQ(DESUninitAlgorithm(nullptr), -1);
    EXPECT_EQ(DESQueryCryptionContext(nullptr), 0u);
}

TEST(Random, WithAndWithoutAProvider) {
    void* des = DESInitAlgorithm(nullptr, CRYPTKIT_MODE_ECB, kKey.data(), kIv.data());
    void* hash = HashInitAlgorithm(nullptr);
    // The null entry covers a call with no provider to ask; the cast gives the list one element
    // type.
    for (void* ctx : {des, hash, static_cast<void*>(nullptr)}) {
        uint8_t a[32] = {}, b[32] = {};
        EXPECT_EQ(HashGenerateRandom(ctx, a, sizeof a), 0);
        EXPECT_EQ(DESGenerateRandom(ctx, b, sizeof b), 0);
        EXPECT_NE(memcmp(a, b, sizeof a), 0);
        int zeros = 0;
        for (uint8_t v : a)
            zeros += v == 0;
        // A buffer left unwritten would count 32 zeros, while random bytes average one zero in
        // 256, far below the limit of 8.
        EXPECT_LT(zeros, 8);
    }
    uint8_t one;
    EXPECT_EQ(HashGenerateRandom(hash, nullptr, 4), -1);
    EXPECT_EQ(DESGenerateRandom(des, &one, 0), -1);
    HashUninitAlgorithm(hash);
    DESUninitAlgorithm(des);
}

TEST(Exports, BoundByOrdinal) {
    HMODULE m = LoadLibrary("CryptKit.dll");
    ASSERT_NE(m, nullptr);
    // Ordinals 1 and 13 are the first and last in the export table; the addresses found must be
    // those of the functions linked into this test.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCE(1))),
              reinterpret_cast<void*>(&DESDecryptionAlgorithm));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCE(13))),
              reinterpret_cast<void*>(&SipMessageEncode));
    FreeLibrary(m);
}

} // namespace
