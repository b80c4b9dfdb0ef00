// The locale table, its look-ups and the choice of code page and CharSet of a call.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Locale.h"
#include "TextConv.h"
#include "w32/windows.h"

using vq::wsagent::chooseLocale;

namespace {

// Checks how a call's locale name and CharSet lead to a Windows locale name, a code page and the
// CharSet sent, then the table look-ups and the text conversion for a code page. The choice test
// sets the user's language and ANSI code page for each row before calling chooseLocale, so the
// results don't hang on the machine's own settings.
struct ChoiceCase {
    // nullopt is passed as a null pointer, which differs from "": under 0x0804 and 936, two nulls
    // give code page 936 and GBK, while two empty texts give 1252 and ISO-8859-1.
    std::optional<std::string> locale, charSet;
    LANGID langId;
    UINT ansiCodePage;
    std::string name;
    uint32_t codePage;
    std::string charSetSent;
};

// The user's defaults count only when both names are null; then the code page comes from the ANSI
// page and the CharSet from the language. With one name given, the absent one falls back to
// English_USA or to 1252 with ISO-8859-1. An unknown CharSet such as UTF-8 selects 1252 but is
// sent as written.
const ChoiceCase kChoices[] = {
    {"zh_CN", "GBK", 0x0409, 1252, "Chinese_China.936", 936, "GBK"},
    {"ZH_cn", "gbk", 0x0409, 1252, "Chinese_China.936", 936, "gbk"},
    {"fr_FR", "UTF-8", 0x0409, 1252, "English_USA.1252", 1252, "UTF-8"},
    {"", "", 0x0804, 936, "English_USA.1252", 1252, "ISO-8859-1"},
    {"zh_CN", "ISO-8859-1", 0x0409, 1252, "Chinese_China.1252", 1252, "ISO-8859-1"},
    {"en_US", "GBK", 0x0409, 1252, "English_USA.936", 936, "GBK"},
    {std::nullopt, "GBK", 0x0409, 1252, "English_USA.936", 936, "GBK"},
    {"zh_CN", std::nullopt, 0x0804, 936, "Chinese_China.1252", 1252, "ISO-8859-1"},
    {std::nullopt, std::nullopt, 0x0804, 936, "", 936, "GBK"},
    {std::nullopt, std::nullopt, 0x0804, 1252, "", 1252, "GBK"},
    {std::nullopt, std::nullopt, 0x0809, 1252, "", 1252, "ISO-8859-1"},
    {std::nullopt, std::nullopt, 0x0409, 936, "", 936, "ISO-8859-1"},
};

TEST(Locale, ChoiceFollowsTheNamesOrTheUsersDefaults) {
    // Both settings outlive the loop, so they are kept here and put back after it.
    const LANGID savedLangId = GetUserDefaultLangID();
    const UINT savedAcp = GetACP();
    for (const ChoiceCase& c : kChoices) {
        SCOPED_TRACE(c.locale.value_or("NULL") + "/" + c.charSet.value_or("NULL") + " " + std::to_string(c.langId));
        W32SetUserDefaultLangID(c.langId);
        ASSERT_TRUE(W32SetACP(c.ansiCodePage));
        const auto got = chooseLocale(c.locale ? c.locale->c_str() : nullptr, c.charSet ? c.charSet->c_str() : nullptr);
        EXPECT_EQ(got.name, c.name);
        EXPECT_EQ(got.codePage, c.codePage);
        EXPECT_EQ(got.charSet, c.charSetSent);
    }
    W32SetUserDefaultLangID(savedLangId);
    W32SetACP(savedAcp);
}

TEST(Locale, LookUpsEndAtTheRowOfZeros) {
    ASSERT_TRUE(vq::wsagent::findByLangId(0x0804));
    EXPECT_STREQ(vq::wsagent::findByLangId(0x0804)->charSet, "GBK");
    // 0 equals the language of the ending row, yet the look-up must give null and not that row.
    EXPECT_EQ(vq::wsagent::findByLangId(0), nullptr);
    // No row has this language, which is why the choice table expects ISO-8859-1 for it.
    EXPECT_EQ(vq::wsagent::findByLangId(0x0809), nullptr);
    ASSERT_TRUE(vq::wsagent::findByPosixName("EN_us"));
    EXPECT_STREQ(vq::wsagent::findByPosixName("EN_us")->windowsName, "English_USA");
    EXPECT_EQ(vq::wsagent::findByPosixName(""), nullptr);
    EXPECT_EQ(vq::wsagent::findByPosixName(nullptr), nullptr);
    ASSERT_TRUE(vq::wsagent::findByCharSet("iso-8859-1"));
    EXPECT_EQ(vq::wsagent::findByCharSet("iso-8859-1")->codePage, 1252u);
    EXPECT_EQ(vq::wsagent::findByCharSet("Big5"), nullptr);
}

struct TextCase {
    uint32_t codePage;
    std::string local, utf8;
};

TEST(Locale, TextsConvertBetweenTheCodePageAndUtf8) {
    // Each row is converted in both directions, so its two texts must map to each other exactly;
    // in 1252 the single byte 80 becomes the three bytes E2 82 AC.
    const TextCase cases[] = {
        {936, "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
        {936, "a&b", "a&b"},
        {1252, "\x80\xE9", "\xE2\x82\xAC\xC3\xA9"},
        {1252, "", ""},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(vq::wsagent::toUtf8(c.codePage, c.local.c_str()), c.utf8);
        EXPECT_EQ(vq::wsagent::fromUtf8(c.codePage, c.utf8.c_str()), c.local);
    }
    // One question mark stands for the whole character, not one for each of its three bytes.
    EXPECT_EQ(vq::wsagent::fromUtf8(1252, "\xE4\xB8\xAD"), "?"); // the page lacks it
    EXPECT_EQ(vq::wsagent::toUtf8(936, "\xD6"), "?");            // half a character
    EXPECT_EQ(vq::wsagent::fromUtf8(936, "\xFF"), "?");          // not UTF-8
    EXPECT_EQ(vq::wsagent::toUtf8(936, nullptr), "");
}

} // namespace
