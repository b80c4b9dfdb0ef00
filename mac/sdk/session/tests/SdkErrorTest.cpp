/*
 * Checks the error codes' range and names, and the two helpers that report a failure through an
 * optional out-parameter.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "session/SdkError.h"

using namespace vq::sdk;

// Zero is in the range too, so 0 down to -50 makes 51 codes; a name used twice would shrink the
// set.
TEST(SdkError, TableCoversExactlyMinusOneToMinusFifty) {
    std::set<std::string> names;
    for (SdkError c = 0; c >= -50; --c) {
        EXPECT_TRUE(isSdkError(c)) << c;
        std::string n = sdkErrorName(c);
        EXPECT_NE(n, "unknown") << c;
        names.insert(n);
    }
    EXPECT_EQ(names.size(), 51u) << "every code has its own name";
    // One step past either end, a far value, and INT64_MIN, which has no positive counterpart in
    // 64 bits, so a lookup that negates first would overflow.
    for (SdkError c : {SdkError{1}, SdkError{-51}, SdkError{-401}, SdkError{INT64_MIN}}) {
        EXPECT_FALSE(isSdkError(c)) << c;
        EXPECT_STREQ(sdkErrorName(c), "unknown");
    }
    EXPECT_EQ(kSdkErrNoInterface, -45);
    EXPECT_EQ(kSdkErrRefused, -50);
}

TEST(SdkError, RefusalWritesOutParameterOnlyWhenGiven) {
    SdkError err = 7;
    EXPECT_FALSE(refuse(&err, kSdkErrPending));
    EXPECT_EQ(err, -39);
    EXPECT_FALSE(refuse(nullptr, kSdkErrPending));
}

TEST(SdkError, TimeoutFloorIsTwoSeconds) {
    struct Case {
        double sec;
        bool ok;
    } cases[] = {{1.9, false}, {1.999, false}, {2.0, true}, {30, true}, {-5, false}, {0, false}};
    for (auto c : cases) {
        SdkError err = 99;
        EXPECT_EQ(checkTimeout(c.sec, &err), c.ok) << c.sec;
        EXPECT_EQ(err, c.ok ? SdkError{99} : SdkError{kSdkErrInvalidArgument})
            << "an accepted call leaves the out-parameter alone";
    }
    // Comparisons with NaN are false, so a plain "less than 2" test would let it through.
    EXPECT_FALSE(checkTimeout(0.0 / 0.0, nullptr)) << "NaN is no time-out";
}
