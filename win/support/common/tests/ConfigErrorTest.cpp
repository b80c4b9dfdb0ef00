/*
 * Checks that the defined codes have distinct names and that unused numbers give "unknown".
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/ConfigError.h"

TEST(ConfigError, EveryCodeHasItsOwnName) {
    std::set<std::string> names;
    for (int32_t code : {0, 1, 3, 4, 5, 6, 7, 8, 9}) {
        const std::string name = configErrorName(code);
        EXPECT_NE(name, "unknown") << code;
        names.insert(name);
    }
    // The set drops duplicates, so a shared name would leave fewer than nine.
    EXPECT_EQ(names.size(), 9u);
    for (int32_t unused : {2, -1, 10})
        EXPECT_STREQ(configErrorName(unused), "unknown");
}
