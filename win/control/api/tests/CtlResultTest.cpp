/*
 * Runs three code-to-name functions over one table: used codes need distinct names, unused ones
 * must give the fallback "unknown".
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ctl/CtlResult.h"

namespace {

struct Family {
    const char* (*name)(int32_t);
    std::set<int32_t> codes;
    // The values just past either end and the gaps between, such as -6 and -13 within 0 to -18.
    std::set<int32_t> unused;
};

TEST(CtlResult, EveryCodeOfEachFamilyHasItsOwnName) {
    const Family families[] = {
        {ctlResultName, {0, -1, -2, -3, -4, -5, -7, -8, -9, -10, -11, -12, -14, -15, -16, -17, -18}, {1, -6, -13, -19}},
        {ctlDebugLogResultName, {0, -1, -2, -4}, {1, -3, -5}},
        {ctlExceptionName, {-1, -2, -3, -4, -5}, {0, -6}},
    };
    for (const Family& f : families) {
        std::set<std::string> names;
        for (int32_t code : f.codes) {
            const std::string name = f.name(code);
            EXPECT_NE(name, "unknown") << code;
            names.insert(name);
        }
        // The set drops duplicates, so two codes sharing a name would leave it smaller than codes.
        EXPECT_EQ(names.size(), f.codes.size());
        for (int32_t code : f.unused)
            EXPECT_STREQ(f.name(code), "unknown") << code;
    }
}

} // namespace
