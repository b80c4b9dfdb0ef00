/*
 * Checks the reader of string tables, the choice of a language file by locale, and the lookup of
 * texts by key or by numeric id. Small XML documents serve first as direct parser input and then
 * as files in a temporary resources and program folder, from which a TableStrings is built for
 * each case. Keyed texts come from the resources' strings folder, while ids come from language.xml
 * in the program folder. A missing key gives back the key itself, and a missing id gives length 0
 * and an empty text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "ui/services/Strings.h"

namespace vq::ui {
namespace {

// Three keys, one with an empty text: the reader table expects 3, so an empty text is still an
// entry.
const char* kEnglish = R"(<?xml version="1.0" encoding="UTF-8"?>
<strings language="en">
  <!-- prompts -->
  <string key="kIpcamSystemAwakeFromSleep">The system woke from sleep.</string>
  <string key="kQuote">a &amp; b &lt;c&gt; "d"</string>
  <string key="kEmpty"></string>
</strings>
)";

const char* kChinese =
    R"(<strings language="zh_CN"><string key="kIpcamSystemAwakeFromSleep">系统已唤醒</string></strings>)";

// Entry 119 has both an id and a key and lands in both maps, hence 3 ids but 1 key.
const char* kLibrary = R"(<strings language="en">
  <string id="436">The application met a problem and will close.</string>
  <string id="437">Vistelo</string>
  <string id="119" key="kPrompt">Prompt</string>
</strings>)";

// An entry needs a non-empty key or an id. The ids 0 and 65536 lie just outside the accepted
// range, and "1x" shows that the whole attribute must be a number.
TEST(StringsTest, ReaderTable) {
    const struct {
        std::string xml;
        StringsError result;
        size_t keys, ids;
    } cases[] = {
        {kEnglish, StringsError::Ok, 3, 0},
        {kLibrary, StringsError::Ok, 1, 3},
        {"<strings/>", StringsError::Ok, 0, 0},
        {"", StringsError::Malformed, 0, 0},
        {"<strings>", StringsError::Malformed, 0, 0},
        {"<other/>", StringsError::Malformed, 0, 0},
        {"<strings><text key='a'>x</text></strings>", StringsError::Malformed, 0, 0},
        {"<strings><string>x</string></strings>", StringsError::Malformed, 0, 0},
        {"<strings><string key=''>x</string></strings>", StringsError::Malformed, 0, 0},
        {"<strings><string id='0'>x</string></strings>", StringsError::Malformed, 0, 0},
        {"<strings><string id='65536'>x</string></strings>", StringsError::Malformed, 0, 0},
        {"<strings><string id='1x'>x</string></strings>", StringsError::Malformed, 0, 0},
        {"<strings><string id='7'>x</string><string id='7'>y</string></strings>", StringsError::Malformed, 0, 0},
        {"<strings><string key='a'>x<b/></string></strings>", StringsError::Malformed, 0, 0},
        // No DTD, so no entity of one: the classic expansion and external entities are refused.
        {"<!DOCTYPE strings [<!ENTITY a 'aaaa'>]><strings><string key='k'>&a;</string></strings>",
         StringsError::Malformed, 0, 0},
        {"<!DOCTYPE strings [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><strings><string key='k'>&x;</string></strings>",
         StringsError::Malformed, 0, 0},
    };
    for (const auto& c : cases) {
        StringTable table;
        EXPECT_EQ(ParseStringTable(c.xml, table), c.result) << c.xml;
        // A refused document leaves both maps empty, even where a good entry came before the
        // fault, as with the id 7 given twice.
        EXPECT_EQ(table.byKey.size(), c.keys) << c.xml;
        EXPECT_EQ(table.byId.size(), c.ids) << c.xml;
    }
    StringTable table;
    ASSERT_EQ(ParseStringTable(kEnglish, table), StringsError::Ok);
    EXPECT_EQ(table.byKey["kQuote"], "a & b <c> \"d\"");
}

class StringsFolderTest : public ::testing::Test {
protected:
    // Leaves the program folder without a language.xml; the tests that need one write it before
    // building their TableStrings.
    void SetUp() override {
        resources_ = dir_.file("Resources");
        program_ = dir_.file("program");
        ::mkdir(program_.c_str(), 0700);
        ::mkdir(resources_.c_str(), 0700);
        ::mkdir((resources_ + "/strings").c_str(), 0700);
        test::writeFile(resources_ + "/strings/en.xml", kEnglish);
        test::writeFile(resources_ + "/strings/zh_CN.xml", kChinese);
    }
    test::TempDir dir_{"vq-strings"};
    std::string resources_, program_;
};

// The codeset after the dot plays no part in the choice, a locale without a file falls back to
// English, and one shaped like a path must not lead out of the strings folder.
TEST_F(StringsFolderTest, KeysByLanguageWithEnglishFallbackAndTheKeyWhenMissing) {
    const struct {
        const char* locale;
        const char* language;
        const char* awake;
    } cases[] = {
        {"zh_CN.UTF-8", "zh_CN", "系统已唤醒"},
        {"fr_FR.UTF-8", "en", "The system woke from sleep."},
        {"C", "en", "The system woke from sleep."},
        {"", "en", "The system woke from sleep."},
        {"../../etc/x", "en", "The system woke from sleep."},
    };
    for (const auto& c : cases) {
        TableStrings strings(resources_, program_, c.locale);
        EXPECT_EQ(strings.language(), c.language) << c.locale;
        EXPECT_EQ(strings.text("kIpcamSystemAwakeFromSleep"), c.awake) << c.locale;
        EXPECT_EQ(strings.text("kNoSuchKey"), "kNoSuchKey");
    }
    // Candidates run from the most specific to English: codeset and modifier are cut off, then the
    // country.
    EXPECT_EQ(LanguageCandidates("zh_CN.GB2312@x"), (std::vector<std::string>{"zh_CN", "zh", "en"}));
}

TEST_F(StringsFolderTest, IdsComeFromLanguageXmlBesideTheProgramAsLoadString) {
    test::writeFile(program_ + "/language.xml", kLibrary);
    TableStrings strings(resources_, program_, "en_US");
    ASSERT_EQ(strings.libraryResult(), StringsError::Ok);
    // Starts with content, so that the empty text after the unknown id 999 shows it was cleared
    // and not just left alone.
    std::string text = "stale";
    EXPECT_EQ(strings.loadString(437, &text), 7u);
    EXPECT_EQ(text, "Vistelo");
    EXPECT_EQ(strings.loadString(999, &text), 0u);
    EXPECT_EQ(text, "");
    // A null output is allowed and the length still comes back: "Prompt" has 6 characters.
    EXPECT_EQ(strings.loadString(119, nullptr), 6u);
}

TEST_F(StringsFolderTest, AMissingOrMalformedLanguageXmlIsTheResourceLibraryFailure) {
    const struct {
        const char* content; // null: no file
        StringsError result;
    } cases[] = {
        {nullptr, StringsError::Missing},
        {"<strings><string id='1'>x</strings>", StringsError::Malformed},
        {"not xml", StringsError::Malformed},
    };
    // The file of the previous case is removed first, so the null case really finds none.
    for (const auto& c : cases) {
        ::unlink((program_ + "/language.xml").c_str());
        if (c.content) test::writeFile(program_ + "/language.xml", c.content);
        TableStrings strings(resources_, program_, "en");
        EXPECT_EQ(strings.libraryResult(), c.result);
        std::string text = "stale";
        // In the first malformed case entry 1 stands before the wrong end tag, yet it cannot be
        // loaded: nothing of a broken file is kept.
        EXPECT_EQ(strings.loadString(1, &text), 0u);
        EXPECT_EQ(text, "");
    }
    // Only an absolute folder: never a name looked up through a search path or the current folder.
    TableStrings relative(resources_, "program", "en");
    EXPECT_EQ(relative.libraryResult(), StringsError::Missing);
    EXPECT_STREQ(kResourceLibraryFailureText, "Unable to load resource DLL!");
}

// Holds the double to the rules of TableStrings, so code tested with it sees the same fallbacks.
// The variable out still has "five" when id 6 is asked for, so the last check proves it is
// cleared.
TEST(StringsDoubleTest, FixedStringsFollowTheSameRules) {
    FixedStrings strings;
    strings.table.byKey["k"] = "v";
    strings.table.byId[5] = "five";
    EXPECT_EQ(strings.text("k"), "v");
    EXPECT_EQ(strings.text("x"), "x");
    std::string out;
    EXPECT_EQ(strings.loadString(5, &out), 4u);
    EXPECT_EQ(strings.loadString(6, &out), 0u);
    EXPECT_EQ(out, "");
}

} // namespace
} // namespace vq::ui
