// The model test and the firmware version tests: versions compare as text.
#include <gtest/gtest.h>

#include "shell/DeviceGates.h"

// Two string checks are pinned by example: an exact model match, and version tests that look at
// bytes and not at numbers. The rows fix what null, empty, shorter and longer inputs give, so a
// change to numeric comparison would show up here.
TEST(DeviceGates, ModelIsTheWholeText) {
    EXPECT_TRUE(IsModel("ZEP6930", "ZEP6930"));
    EXPECT_FALSE(IsModel("ZEP6930A", "ZEP6930"));
    EXPECT_FALSE(IsModel("zep6930", "ZEP6930"));
    EXPECT_FALSE(IsModel("ZEP693", "ZEP6930"));
    EXPECT_FALSE(IsModel("", "ZEP6930"));
    EXPECT_FALSE(IsModel(nullptr, "ZEP6930"));
}

TEST(DeviceGates, VersionAtLeastComparesOverTheReferenceAndItsTerminator) {
    struct Case {
        const char* version;
        const char* reference;
        bool atLeast;
    } cases[] = {
        {"1.2.0", "1.2.0", true}, {"1.1.9", "1.2.0", false}, {"1.3.0.1", "1.3.0", true},    {"1.10.0", "1.3.0", false},
        {"", "1.3.0", false},     {nullptr, "1.3.0", false}, {"1.3.1", "1.3.0", true},      {"2.0", "1.3.0", true},
        {"1.3", "1.3.0", false},  {"0.5.0", "0.5.0", true},  {"0.5.1-beta", "0.5.0", true}, {"0.4.9", "0.5.0", false},
        {"\xff", "1.3.0", true}, // bytes compare as unsigned characters
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionAtLeast(c.version, c.reference), c.atLeast)
            << (c.version ? c.version : "(null)") << " vs " << c.reference;
}

TEST(DeviceGates, VersionGreaterComparesWholeTexts) {
    // The third characters decide, '1' against '9', so ten ranks below nine.
    EXPECT_FALSE(VersionGreater("1.10.0", "1.9.0"));
    EXPECT_TRUE(VersionGreater("1.3.1", "1.3.0"));
    EXPECT_FALSE(VersionGreater("1.3.0", "1.3.0"));
    EXPECT_TRUE(VersionGreater("1.3.0.1", "1.3.0"));
    EXPECT_FALSE(VersionGreater("", "1.3.0"));
    // A null reference ranks below a real version.
    EXPECT_TRUE(VersionGreater("1.0", nullptr));
}
