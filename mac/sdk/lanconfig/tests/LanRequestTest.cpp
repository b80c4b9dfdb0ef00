/*
 * Checks the encoders, the building of a request document and the tags drawn for requests.
 */
#include <gtest/gtest.h>

#include "lanconfig/LanRequest.h"

using namespace vq::lan;

TEST(LanRequest, Base64AndEscapes) {
    EXPECT_EQ(lanBase64(""), "");
    EXPECT_EQ(lanBase64("f"), "Zg==");
    EXPECT_EQ(lanBase64("fo"), "Zm8=");
    EXPECT_EQ(lanBase64("foo"), "Zm9v");
    // User and password are joined by a colon, and the two UTF-8 bytes of the accented letter are
    // encoded as they are.
    EXPECT_EQ(lanAuthText("admin", "p\xc3\xa4ss"), "YWRtaW46cMOkc3M=");
}

TEST(LanRequest, TextsGoInAsGivenAndATextXmlCannotCarryGivesNoDocument) {
    LanRequest r;
    r.layout = LanLayout::Compact;
    r.cmd = "set";
    r.name = "name";
    r.hasParams = true;
    r.params = {{"name", "a&b<c>d\"e'f caf\xc3\xa9 \t\r\n", std::nullopt}};
    auto doc = buildLanRequest(r);
    ASSERT_TRUE(doc);
    EXPECT_NE(doc->find("<params><name>a&amp;b&lt;c&gt;d&quot;e&apos;f caf\xc3\xa9 \t&#13;\n</name></params>"),
              std::string::npos)
        << *doc;
    // A control character, a NUL, a broken UTF-8 sequence and U+FFFF. The first literal is split
    // because \x01b would read as one escape; the second needs its length to keep the NUL.
    const std::string refused[] = {std::string("a\x01"
                                               "b"),
                                   std::string("n\0", 2), "bad\xc3(", "\xef\xbf\xbf"};
    for (const auto& text : refused) {
        LanRequest in = r;
        in.params[0].text = text;
        EXPECT_FALSE(buildLanRequest(in)) << text;
        LanRequest sn = r;
        sn.sn = text;
        EXPECT_FALSE(buildLanRequest(sn)) << text;
    }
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
    // Neighbouring tags may coincide by chance, so a few repeats in 200 draws are tolerated.
    EXPECT_LT(same, 3);
}
