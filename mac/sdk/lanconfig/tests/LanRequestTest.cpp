#include <gtest/gtest.h>

#include "lanconfig/LanRequest.h"

using namespace vq::lan;

TEST(LanRequest, Base64AndEscapes) {
    EXPECT_EQ(lanBase64(""), "");
    EXPECT_EQ(lanBase64("f"), "Zg==");
    EXPECT_EQ(lanBase64("fo"), "Zm8=");
    EXPECT_EQ(lanBase64("foo"), "Zm9v");
    EXPECT_EQ(lanAuthText("admin", "p\xc3\xa4ss"), "YWRtaW46cMOkc3M=");
    EXPECT_EQ(lanXmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
    EXPECT_EQ(lanXmlEscape("caf\xc3\xa9 \t\n"), "caf\xc3\xa9 \t\n");
    EXPECT_EQ(lanXmlEscape("a\x01" "b"), "a\xef\xbf\xbd" "b"); // a control cannot travel in XML
}

TEST(LanRequest, TagsAreIndependentDecimalsBelow65535) {
    std::string prev;
    int same = 0;
    for (int i = 0; i < 200; ++i) {
        std::string t = lanRequestTag();
        ASSERT_FALSE(t.empty());
        EXPECT_TRUE(t == "0" || t[0] != '0') << t;
        EXPECT_LE(std::stoul(t), 65534u);
        same += t == prev;
        prev = t;
    }
    EXPECT_LT(same, 3);
}
