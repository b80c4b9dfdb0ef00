/*
 * Checks MD5 and single DES against published results and against OpenSSL, reached in two ways:
 * the command-line tool run on temporary files, and the library's DES functions called a block at
 * a time. Most inputs come from generators with fixed seeds, so a failing round comes back on the
 * next run. The same bytes go through DesKey and through the reference, and the two outputs are
 * compared, often again with the output written over the input. The last group repeats this on
 * each path of the rounds that the processor offers, with a scope guard that sets the path limit
 * and lifts it again.
 */
#include "crypto/Crypto.h"
#include "DesCore.h" // the paths the rounds can take
#include "testsupport/TestData.h"

#include <gtest/gtest.h>

// OpenSSL's own single DES is the reference our cipher is checked against.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

using namespace vq::crypto;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Two digits make a byte: "4e6f" gives 0x4e, 0x6f. An odd last digit is dropped, so "4e6" gives
// 0x4e alone, and a pair that starts with a letter beyond f makes std::stoi throw.
Bytes fromHex(const std::string& h) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(std::stoi(h.substr(i, 2), nullptr, 16));
    return b;
}

// Runs `openssl <args>` over the bytes (given with -in, or as the last argument when positional)
// and returns what it writes; ok tells whether it ran and succeeded.
Bytes runOpenssl(const std::string& args, const Bytes& input, bool& ok, bool positional = false) {
    // mkstemp writes the chosen name over the six X's, so the two paths must be writable arrays
    // and not pointers to literals.
    char inPath[] = "/tmp/vq_crypto_in_XXXXXX";
    char outPath[] = "/tmp/vq_crypto_out_XXXXXX";
    int fi = mkstemp(inPath);
    int fo = mkstemp(outPath);
    ok = fi >= 0 && fo >= 0;
    Bytes out;
    if (ok) {
        // A short write counts as a failure, since openssl would then work on other input than the
        // caller compares with. Both descriptors are closed before the command, which opens the
        // files by name.
        ok = write(fi, input.data(), input.size()) == static_cast<ssize_t>(input.size());
        close(fi);
        close(fo);
        // The options must come before a positional input file, so -out is placed ahead of the
        // input in both forms.
        std::string cmd =
            "openssl " + args + " -out " + outPath + (positional ? " " : " -in ") + inPath + " 2>/dev/null";
        int rc = std::system(cmd.c_str());
        // system returns a wait status and not an exit code: -1 when no child could be started,
        // and an exit code of 127 from the shell when there is no openssl to run. Keeping the old
        // ok in the expression preserves a failed write.
        ok = ok && rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
        // The output is read even after a failed command, so callers must look at ok before they
        // use the bytes.
        std::ifstream f(outPath, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(f), {});
    }
    unlink(inPath);
    unlink(outPath);
    return out;
}

// OpenSSL 3 keeps single DES in its legacy provider. Naming a provider turns off the automatic
// loading of the default one, so both are named. The leading space lets the string be appended
// straight to the arguments.
const std::string kProviders = " -provider legacy -provider default";

} // namespace

TEST(Md5, KnownDigests) {
    struct Case {
        std::string in, hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(md5Hex(c.in), c.hex) << c.in;
        // The same text fed in uneven pieces gives the same digest.
        Md5 m;
        // Pieces of 7 bytes don't divide MD5's 64-byte block: in the 80-byte case the piece at
        // offset 63 straddles the block's end, and the last piece, at 77, has 3 bytes. For the
        // empty text the loop doesn't run, so finish is called with no update before it.
        for (std::size_t i = 0; i < c.in.size(); i += 7)
            m.update(c.in.data() + i, std::min<std::size_t>(7, c.in.size() - i));
        EXPECT_EQ(toHex(m.finish()), c.hex) << c.in;
        // finish resets: the object can be reused.
        m.update(c.in);
        EXPECT_EQ(toHex(m.finish()), c.hex) << c.in;
    }
}

TEST(Md5, MatchesOpensslDgst) {
    std::mt19937 rng(7);
    // 100000 bytes are 1562 whole MD5 blocks and 32 bytes more, so the padding starts in a
    // half-filled block.
    Bytes data(100000);
    for (auto& b : data)
        b = rng();
    bool ok = false;
    // With -binary the tool writes the 16 raw digest bytes instead of hex text, so they compare
    // directly. dgst takes its input file as the last argument, hence positional.
    Bytes out = runOpenssl("dgst -md5 -binary", data, ok, true);
    ASSERT_TRUE(ok);
    ASSERT_EQ(out.size(), kMd5DigestSize);
    Md5Digest d = md5(data.data(), data.size());
    EXPECT_EQ(Bytes(d.begin(), d.end()), out);
}

TEST(Des, StandardVectors) {
    // The classic published single-DES examples (ECB and CBC of "Now is the time for all ").
    const Bytes key = fromHex("0123456789abcdef");
    const Bytes iv = fromHex("1234567890abcdef");
    // 24 characters, exactly three blocks, so no padding is involved.
    const std::string plain = "Now is the time for all ";
    DesKey k(key.data());
    std::uint8_t out[24];
    ASSERT_TRUE(k.ecbEncrypt(reinterpret_cast<const std::uint8_t*>(plain.data()), out, 24));
    EXPECT_EQ(vq::test::hexOf(out, 24), "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53");
    ASSERT_TRUE(k.cbcEncrypt(reinterpret_cast<const std::uint8_t*>(plain.data()), out, 24, iv.data()));
    EXPECT_EQ(vq::test::hexOf(out, 24), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
    // CBC decryption XORs each block with the ciphertext before it. In place, that ciphertext is
    // overwritten by its own plaintext, so this fails if it isn't kept until the next block is
    // done.
    ASSERT_TRUE(k.cbcDecrypt(out, out, 24, iv.data())); // in place
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 24), plain);
    std::uint8_t blk[8];
    // ECB treats each block alone, so this must equal the first 8 bytes of the ECB result above.
    k.encryptBlock(reinterpret_cast<const std::uint8_t*>(plain.data()), blk);
    EXPECT_EQ(vq::test::hexOf(blk, 8), "3fa40e8a984d4815");
    k.decryptBlock(blk, blk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blk), 8), plain.substr(0, 8));
}

TEST(Des, MatchesOpensslEnc) {
    std::mt19937 rng(11);
    for (int round = 0; round < 4; ++round) {
        // 1 to 64 whole blocks, 8 to 512 bytes; the ciphers are run without padding, which needs
        // whole blocks.
        Bytes key(8), iv(8), data(8 * (1 + rng() % 64));
        for (auto& b : key)
            b = rng();
        for (auto& b : iv)
            b = rng();
        for (auto& b : data)
            b = rng();
        DesKey k(key.data());
        struct Mode {
            std::string cipher;
            bool cbc;
        } modes[] = {{"des-ecb", false}, {"des-cbc", true}};
        for (const auto& m : modes) {
            // -nopad keeps openssl's output as long as the input; by default enc would add a full
            // block of padding to data that already ends on a block boundary. -K takes the raw key
            // in hex, with no password derivation.
            std::string args = "enc -" + m.cipher + " -nopad -K " + vq::test::hexOf(key.data(), 8) + kProviders;
            if (m.cbc) args += " -iv " + vq::test::hexOf(iv.data(), 8);
            bool ok = false;
            Bytes expected = runOpenssl(args, data, ok);
            ASSERT_TRUE(ok) << args;
            Bytes mine(data.size());
            ASSERT_TRUE(m.cbc ? k.cbcEncrypt(data.data(), mine.data(), data.size(), iv.data())
                              : k.ecbEncrypt(data.data(), mine.data(), data.size()));
            EXPECT_EQ(mine, expected) << m.cipher;
            // And openssl's decryption of our ciphertext gives the plaintext back; ours likewise.
            Bytes back = runOpenssl(args + " -d", mine, ok);
            ASSERT_TRUE(ok);
            EXPECT_EQ(back, data);
            Bytes mineBack(data.size());
            ASSERT_TRUE(m.cbc ? k.cbcDecrypt(mine.data(), mineBack.data(), mine.size(), iv.data())
                              : k.ecbDecrypt(mine.data(), mineBack.data(), mine.size()));
            EXPECT_EQ(mineBack, data);
        }
    }
}

// The output is filled with 0xAA, unlike the zero input, before the four calls of each length, so
// a rejected call that writes zeros or ciphertext first is very likely to show.
TEST(Des, RejectsPartialBlocksAndLeavesOutputAlone) {
    DesKey k;
    std::uint8_t in[16] = {}, out[16];
    std::uint8_t iv[8] = {};
    for (std::size_t len : {1u, 7u, 9u, 15u}) {
        std::fill(std::begin(out), std::end(out), 0xAA);
        EXPECT_FALSE(k.ecbEncrypt(in, out, len));
        EXPECT_FALSE(k.ecbDecrypt(in, out, len));
        EXPECT_FALSE(k.cbcEncrypt(in, out, len, iv));
        EXPECT_FALSE(k.cbcDecrypt(in, out, len, iv));
        for (std::uint8_t b : out)
            EXPECT_EQ(b, 0xAA);
    }
    // The length is valid here, so it is the missing IV that must be refused.
    EXPECT_FALSE(k.cbcDecrypt(in, out, 8, nullptr));
    // Nothing to do is a success, even with null pointers.
    EXPECT_TRUE(k.ecbDecrypt(nullptr, nullptr, 0));
}

namespace {

// The reference for whole buffers, one block at a time. The unchecked key setup takes keys with
// wrong parity and weak keys, which random and table keys here can be. len must be a multiple of
// 8, or the last copies run past the buffers. enc is DES_ENCRYPT or DES_DECRYPT.
void opensslEcb(const std::uint8_t key[8], const std::uint8_t* in, std::uint8_t* out, std::size_t len, int enc) {
    DES_cblock k;
    std::memcpy(k, key, 8);
    DES_key_schedule ks;
    DES_set_key_unchecked(&k, &ks);
    for (std::size_t off = 0; off < len; off += 8) {
        DES_cblock i, o;
        std::memcpy(i, in + off, 8);
        DES_ecb_encrypt(&i, &o, &ks, enc);
        std::memcpy(out + off, o, 8);
    }
}

} // namespace

TEST(Des, MatchesOpensslLibraryOnManyKeys) {
    std::mt19937 rng(23);
    for (int round = 0; round < 300; ++round) {
        std::uint8_t key[8];
        for (auto& b : key)
            b = static_cast<std::uint8_t>(rng());
        // 1 to 40 blocks, so lengths fall below, at and above the 32 blocks of one vector pass.
        Bytes data(8 * (1 + rng() % 40));
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rng());
        DesKey k(key);
        Bytes mine(data.size()), theirs(data.size());
        ASSERT_TRUE(k.ecbEncrypt(data.data(), mine.data(), data.size()));
        opensslEcb(key, data.data(), theirs.data(), data.size(), DES_ENCRYPT);
        ASSERT_EQ(mine, theirs) << round;
        // Decrypts the random data itself and not the ciphertext just made, so an error shared by
        // both directions can't cancel out.
        ASSERT_TRUE(k.ecbDecrypt(data.data(), mine.data(), data.size()));
        opensslEcb(key, data.data(), theirs.data(), data.size(), DES_DECRYPT);
        ASSERT_EQ(mine, theirs) << round;
    }
}

TEST(Des, DecryptManyHeadersOnManyKeys) {
    // 32-byte headers, sixteen to a pass where the processor allows it: whole passes and a last
    // partial one, with random keys, against OpenSSL one block at a time.
    std::mt19937 rng(31);
    for (int round = 0; round < 64; ++round) {
        std::uint8_t key[8];
        for (auto& b : key)
            b = static_cast<std::uint8_t>(rng());
        const DesKey k(key);
        // Odd rounds have exactly 16 headers, even ones 3 to 42. With 35, for example, two groups
        // of sixteen leave a rest of 3.
        const std::size_t count = round % 2 ? 16 : 3 + rng() % 40;
        std::vector<Bytes> in(count, Bytes(32)), expected(count, Bytes(32)), out(count, Bytes(32));
        std::vector<const std::uint8_t*> src;
        std::vector<std::uint8_t*> dst;
        for (std::size_t i = 0; i < count; ++i) {
            for (auto& b : in[i])
                b = static_cast<std::uint8_t>(rng());
            opensslEcb(key, in[i].data(), expected[i].data(), 32, DES_DECRYPT);
            src.push_back(in[i].data());
            dst.push_back(out[i].data());
        }
        ASSERT_TRUE(k.ecbDecryptMany(src.data(), dst.data(), count, 32));
        ASSERT_EQ(out, expected) << round << ": " << count << " headers";
    }
}

TEST(Des, DecryptManyBuffersSideBySide) {
    // Batches of every shape the receive path makes (one to many buffers of one to several
    // blocks), in place and into other buffers, against one buffer at a time.
    std::mt19937 rng(29);
    const std::uint8_t key[8] = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
    DesKey k(key);
    for (std::size_t count : {1u, 2u, 3u, 4u, 5u, 17u, 40u})
        for (std::size_t len : {8u, 32u, 48u}) {
            // The pointer lists below point into these vectors, so none of them may be resized
            // until the comparisons are done.
            std::vector<Bytes> in(count, Bytes(len)), expected(count, Bytes(len)), out(count, Bytes(len));
            std::vector<const std::uint8_t*> src;
            std::vector<std::uint8_t*> dst, self;
            for (std::size_t i = 0; i < count; ++i) {
                for (auto& b : in[i])
                    b = static_cast<std::uint8_t>(rng());
                opensslEcb(key, in[i].data(), expected[i].data(), len, DES_DECRYPT);
                src.push_back(in[i].data());
                dst.push_back(out[i].data());
            }
            ASSERT_TRUE(k.ecbDecryptMany(src.data(), dst.data(), count, len));
            EXPECT_EQ(out, expected) << count << "x" << len;
            // This run overwrites in, which src points to as well. The expected bytes were
            // computed beforehand, so they still hold.
            for (auto& b : in)
                self.push_back(b.data());
            ASSERT_TRUE(k.ecbDecryptMany(src.data(), self.data(), count, len));
            EXPECT_EQ(in, expected) << count << "x" << len << " in place";
        }
    std::uint8_t a[8] = {}, b[8] = {};
    const std::uint8_t* in[] = {a, nullptr};
    std::uint8_t* out[] = {b, b};
    // One null buffer in the list must fail the whole call.
    EXPECT_FALSE(k.ecbDecryptMany(in, out, 2, 8));
    // With a count of 1 the null entry is outside the list, so the refusal comes from the length:
    // 12 is not a multiple of 8.
    EXPECT_FALSE(k.ecbDecryptMany(in, out, 1, 12));
    EXPECT_TRUE(k.ecbDecryptMany(nullptr, nullptr, 0, 8));
}

namespace {

// Every path of the rounds the processor has, narrowest first (the scalar rounds always).
std::vector<des::Path> pathsHere() {
    std::vector<des::Path> paths{des::Path::Scalar};
    if (des::shuffleAvailable()) paths.push_back(des::Path::Shuffle256);
    // Asked through widestPath, so a limit set by OnPath may matter here. The tests build this
    // list in the head of their loop, once, before they set their first limit.
    if (des::widestPath() == des::Path::Wide512) paths.push_back(des::Path::Wide512);
    return paths;
}

// With no default case, compilers can warn when a new path is added but not named here; a value
// outside the enumeration gives "?".
const char* pathName(des::Path p) {
    switch (p) {
    case des::Path::Scalar:
        return "scalar";
    case des::Path::Shuffle256:
        return "256-bit shuffles";
    case des::Path::Wide512:
        return "512-bit";
    }
    return "?";
}

// DesKey limited to one path for a scope; afterwards it chooses freely again.
struct OnPath {
    explicit OnPath(des::Path p) { des::limitPath(p); }
    // Runs also when a failed ASSERT leaves the test early, so the limit doesn't leak into later
    // tests. It goes back to the widest path and not to the limit before, so these guards must not
    // be nested.
    ~OnPath() { des::limitPath(des::Path::Wide512); }
};

// The size of in must be a multiple of 8, as opensslEcb requires.
Bytes opensslBytes(const std::uint8_t key[8], const Bytes& in, int enc) {
    Bytes out(in.size());
    opensslEcb(key, in.data(), out.data(), in.size(), enc);
    return out;
}

// The buffers of count x len bytes from data, decrypted side by side; compared with OpenSSL's
// decryption of data.
void expectManyMatch(const DesKey& k, const std::uint8_t key[8], const Bytes& data, std::size_t len,
                     const std::string& what) {
    // Bytes that don't fill a last buffer are left out: 576 bytes in buffers of 40 give 14
    // buffers, 560 bytes, and 16 are dropped. used is cut to that size so that the whole results
    // can be compared.
    const std::size_t count = data.size() / len;
    const Bytes used(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count * len));
    Bytes out(used.size()), inPlace = used;
    std::vector<const std::uint8_t*> src;
    std::vector<std::uint8_t*> dst, self;
    for (std::size_t i = 0; i < count; ++i) {
        src.push_back(used.data() + i * len);
        dst.push_back(out.data() + i * len);
        self.push_back(inPlace.data() + i * len);
    }
    const Bytes expected = opensslBytes(key, used, DES_DECRYPT);
    // A failed ASSERT returns from this helper only; the calling test goes on with its next case.
    ASSERT_TRUE(k.ecbDecryptMany(src.data(), dst.data(), count, len));
    EXPECT_EQ(out, expected) << what << ": " << count << " x " << len;
    std::vector<const std::uint8_t*> selfIn(self.begin(), self.end());
    // Both lists hold the same addresses, so each buffer is source and destination at once.
    ASSERT_TRUE(k.ecbDecryptMany(selfIn.data(), self.data(), count, len));
    EXPECT_EQ(inPlace, expected) << what << ": " << count << " x " << len << " in place";
}

} // namespace

TEST(DesPaths, TableOfKeysAndBlocksOnEveryPath) {
    // Keys: all bits clear or set, the weak and semi-weak ones (DES's own edge cases, which the
    // cameras' hashes may give), the textbook ones. Blocks: each single bit set, so that every
    // bit's way through both permutations is seen, and a few patterns.
    const char* keys[] = {"0000000000000000", "ffffffffffffffff", "0101010101010101", "fefefefefefefefe",
                          "e0e0e0e0f1f1f1f1", "1f1f1f1f0e0e0e0e", "01fe01fe01fe01fe", "fe01fe01fe01fe01",
                          "0123456789abcdef", "133457799bbcdff1", "8001010101010101", "0000000000000001"};
    Bytes blocks;
    for (int bit = 0; bit < 64; ++bit) {
        Bytes b(8, 0);
        // Bit 0 is the top bit of the first byte: bit 10 sets 0x80 >> 2 = 0x20 in byte 1.
        b[bit / 8] = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    // With these eight there are 72 blocks, two passes of 32 and a rest of 8, so a single call
    // covers both full and partial passes.
    for (const char* pattern : {"0000000000000000", "ffffffffffffffff", "0123456789abcdef", "4e6f772069732074",
                                "aaaaaaaa55555555", "8000000000000001", "fedcba9876543210", "a5a5a5a5a5a5a5a5"}) {
        const Bytes b = fromHex(pattern);
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    for (des::Path path : pathsHere()) {
        // The guard needs a name: an unnamed temporary would be destroyed at the end of this line
        // and lift the limit before the checks.
        const OnPath on(path);
        for (const char* keyHex : keys) {
            const Bytes key = fromHex(keyHex);
            const DesKey k(key.data());
            const std::string what = std::string(pathName(path)) + ", key " + keyHex;
            Bytes mine(blocks.size());
            ASSERT_TRUE(k.ecbEncrypt(blocks.data(), mine.data(), blocks.size()));
            EXPECT_EQ(mine, opensslBytes(key.data(), blocks, DES_ENCRYPT)) << what;
            ASSERT_TRUE(k.ecbDecrypt(blocks.data(), mine.data(), blocks.size()));
            EXPECT_EQ(mine, opensslBytes(key.data(), blocks, DES_DECRYPT)) << what;
            // As the receive path's 32-byte headers, and as buffers of other lengths.
            for (std::size_t len : {32u, 8u, 24u, 40u})
                expectManyMatch(k, key.data(), blocks, len, what);
        }
    }
}

TEST(DesPaths, RandomInputOnEveryPath) {
    for (des::Path path : pathsHere()) {
        const OnPath on(path);
        // Seeded anew for each path, so every path gets the same keys and data, and a failing
        // round can be compared across paths by its number.
        std::mt19937 rng(41);
        for (int round = 0; round < 120; ++round) {
            std::uint8_t key[8];
            for (auto& b : key)
                b = static_cast<std::uint8_t>(rng());
            const DesKey k(key);
            const std::size_t len = 8 * (1 + rng() % 6);
            // Every third round has 8, 16, 24 or 32 buffers, whole groups of eight as the 256-bit
            // path takes 32-byte headers; the others have 1 to 40, which mostly leave a rest.
            const std::size_t count = round % 3 == 0 ? 8 * (1 + rng() % 4) : 1 + rng() % 40;
            // Odd rounds use 32-byte headers, even ones the drawn length of 8 to 48 bytes. The
            // same choice is passed to expectManyMatch, so no bytes are left over.
            Bytes data((round % 2 ? 32 : len) * count);
            for (auto& b : data)
                b = static_cast<std::uint8_t>(rng());
            const std::string what = std::string(pathName(path)) + ", round " + std::to_string(round);
            expectManyMatch(k, key, data, round % 2 ? 32 : len, what);
            Bytes mine(data.size());
            ASSERT_TRUE(k.ecbEncrypt(data.data(), mine.data(), data.size()));
            EXPECT_EQ(mine, opensslBytes(key, data, DES_ENCRYPT)) << what;
            ASSERT_TRUE(k.ecbDecrypt(data.data(), mine.data(), data.size()));
            EXPECT_EQ(mine, opensslBytes(key, data, DES_DECRYPT)) << what;
        }
    }
}

TEST(DesPaths, ProcessorPathsAreOffered) {
    // The paths the processor has are the ones DesKey chooses from: the 256-bit path wherever AVX2
    // is, the 512-bit one only with AVX-512 (which implies AVX2).
    EXPECT_EQ(des::shuffleAvailable(), static_cast<bool>(__builtin_cpu_supports("avx2")));
    if (des::widestPath() == des::Path::Wide512) {
        EXPECT_TRUE(des::shuffleAvailable());
    }
    // Paths the processor lacks are left out without a failure, so the printed list tells which
    // ones a run really covered.
    std::printf("DES paths here:");
    for (des::Path p : pathsHere())
        std::printf(" %s", pathName(p));
    std::printf("\n");
}
