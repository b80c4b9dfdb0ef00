// The hashing module's exports and the verification-code rule built on them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Hashing.h"
#include "WsAgent/WsAgent.h"
#include "crypto/Crypto.h"
#include "testsupport/TestData.h"

namespace {

// Checks DoHashAlgorithm against a table of inputs and buffer sizes, then across module start and
// stop, and last the verification code, which is the MD5 hex of its text. Each table row runs on a
// freshly filled buffer, so rows don't depend on one another.
struct HashCase {
    const char* name;
    int32_t algorithm;
    const char* data;
    int32_t length;
    // When false the call gets a null out while outSize stays 16, and it still succeeds and
    // reports the length.
    bool withOut;
    int32_t outSize;
    int32_t result;
    std::string outHex; // the first outSize bytes after the call
    // The full digest length, not the bytes copied: with outSize 8 it is still 16. A failed call
    // sets it to 0.
    int32_t outLength;
};

const HashCase kCases[] = {
    {"empty input", 1, "", 0, true, 16, 0, "d41d8cd98f00b204e9800998ecf8427e", 16},
    {"abc", 1, "abc", 3, true, 16, 0, "900150983cd24fb0d6963f7d28e17f72", 16},
    {"a larger buffer keeps its tail cleared", 1, "abc", 3, true, 20, 0, "900150983cd24fb0d6963f7d28e17f7200000000",
     16},
    {"outSize 8 copies 8", 1, "abc", 3, true, 8, 0, "900150983cd24fb0", 16},
    {"no out buffer", 1, "abc", 3, false, 16, 0, "", 16},
    {"NULL data", 1, nullptr, 0, true, 16, -1, std::string(32, '0'), 0},
    {"negative length", 1, "abc", -1, true, 16, -1, std::string(32, '0'), 0},
    {"algorithm 2 clears out", 2, "abc", 3, true, 16, -1, std::string(32, '0'), 0},
};

TEST(Hashing, DoHashAlgorithmClearsFirstAndCopiesWhatFits) {
    for (const HashCase& c : kCases) {
        SCOPED_TRACE(c.name);
        unsigned char out[32];
        // A non-zero fill tells cleared bytes from untouched ones. The array must stay larger than
        // the largest outSize, now 20, because the byte at out[outSize] is read below.
        std::memset(out, 0x5A, sizeof out);
        // 99 is neither 16 nor 0, so a call that left the length alone would show.
        int32_t outLength = 99;
        EXPECT_EQ(DoHashAlgorithm(c.algorithm, c.data, c.length, c.withOut ? out : nullptr, c.outSize, &outLength),
                  c.result);
        EXPECT_EQ(outLength, c.outLength);
        if (c.withOut) {
            EXPECT_EQ(vq::test::hexOf(out, static_cast<size_t>(c.outSize)), c.outHex);
            EXPECT_EQ(out[c.outSize], 0x5A); // nothing written past outSize
        }
    }
    EXPECT_EQ(DoHashAlgorithm(1, "abc", 3, nullptr, 0, nullptr), 0);
}

TEST(Hashing, ModuleStartAndStopAreHarmless) {
    EXPECT_EQ(InitCryptionModule(), 0);
    EXPECT_EQ(InitCryptionModule(), 0);
    EXPECT_EQ(UninitCryptionModule(), 0);
    unsigned char out[16];
    int32_t n = 0;
    // Hashing still works after the stop, so it doesn't depend on the module being started.
    EXPECT_EQ(DoHashAlgorithm(1, "abc", 3, out, sizeof out, &n), 0);
    EXPECT_EQ(vq::test::hexOf(out, 16), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Hashing, VerificationCodeIsItsLowercaseMd5Hex) {
    EXPECT_EQ(vq::wsagent::equipAuthenticationCode("CODE-1234"), vq::crypto::md5Hex("CODE-1234"));
    EXPECT_EQ(vq::wsagent::equipAuthenticationCode("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // Empty text gives an empty code, not the MD5 of empty input that the table's first row
    // expects.
    EXPECT_EQ(vq::wsagent::equipAuthenticationCode(""), "");
    EXPECT_EQ(vq::wsagent::equipAuthenticationCode(nullptr), "");
}

} // namespace
