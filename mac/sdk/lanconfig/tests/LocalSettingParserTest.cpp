// The reply readers as tables: datagram in, record out.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lanconfig/LocalSettingParser.h"

using namespace vq::lan;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Wraps raw XML in the frame of a camera reply, with params as the last child inside operation.
// Nothing is escaped, so callers can pass entities or broken bytes as they are. With empty params
// the element is left out altogether, which matters because an element without children is a case
// of its own for the readers.
std::string reply(const std::string& operation, const std::string& params = "") {
    std::string s = kDecl + "<ipcam>\n<operation>\n" + operation;
    if (!params.empty()) s += "<params>\n" + params + "</params>\n";
    return s + "</operation>\n</ipcam>";
}

using Reader = std::function<ParsedReply(std::string_view)>;

// One row of the reader table. An empty dictionary and no dictionary are different expectations:
// the first wants a record without fields, the second wants nil.
struct Case {
    const char* what;
    Reader reader;
    std::string input;
    std::optional<LanDict> expected; // nothing: the reader gives nil
};

// GoogleTest finds this overload by its argument type and prints the label in place of a dump of
// the object's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class ReaderTable : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderTable, ReadsAsExpected) {
    const Case& c = GetParam();
    ParsedReply got = c.reader(c.input);
    // A nil expectation ends the test here, since the comparison below dereferences both sides.
    if (!c.expected) {
        EXPECT_FALSE(got.has_value()) << c.what;
        return;
    }
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(got->fields(), *c.expected) << c.what;
}

// Storing the functions under one type lets a single table mix readers that follow different
// rules.
const Reader general = LocalSettingParser::parseGeneralCmd;
const Reader nameStatus = LocalSettingParser::parseGetNameStatus;
const Reader pairing = LocalSettingParser::parseGetGeneralConfig;
const Reader survey = LocalSettingParser::singleParseSearchWifi2;

// Fields that lead many of the replies below. They are direct children of operation, so they
// reappear as the first four entries of the expected records.
const std::string kEnvelope = "<result>0</result>\n<tag>77</tag>\n<cmd>get</cmd>\n<direct>1</direct>\n";

// In the first case "reboot" has no child and "nested" has two, so neither is listed, while the
// line breaks around "time" do not count as children of params. In the pairing case, ID 2 joins
// CONFIG_B to 640 although the value comes first. IDs 3 and 4 have no partner, the value of ID 5
// is empty, and the value marked KEY has no ID, so all of these vanish, while the plain "count"
// leaf stays. Bad UTF-8 gives nil from the general reader but an empty record from the pairing
// one.
INSTANTIATE_TEST_SUITE_P(
    Readers, ReaderTable,
    ::testing::Values(
        Case{"leaf rule: single-node children only", general,
             reply(kEnvelope + "<sn>S1</sn>\n<reboot></reboot>\n<nested><a>1</a><b>2</b></nested>\n",
                   "<time>1700000000</time>\n"),
             // params itself has one child node here, so it is a leaf too, with its child's text
             LanDict{{"result", "0"},
                     {"tag", "77"},
                     {"cmd", "get"},
                     {"direct", "1"},
                     {"sn", "S1"},
                     {"time", "1700000000"},
                     {"params", "1700000000"}}},
        Case{"params override operation entries", general,
             reply(kEnvelope + "<name>time</name>\n", "<name>override</name>\n<result>1</result>\n"),
             LanDict{{"result", "1"}, {"tag", "77"}, {"cmd", "get"}, {"direct", "1"}, {"name", "override"}}},
        Case{"entities decoded, blank text kept", general, reply("<name>A&amp;B &lt;x&gt;</name><sp> </sp>"),
             LanDict{{"name", "A&B <x>"}, {"sp", " "}}},
        Case{"name status: params name as device name", nameStatus,
             reply(kEnvelope + "<name>name status</name>\n", "<name>Garden</name>\n<status>ok</status>\n"),
             LanDict{{"result", "0"},
                     {"tag", "77"},
                     {"cmd", "get"},
                     {"direct", "1"},
                     {"name", "name status"},
                     {"device name", "Garden"},
                     {"status", "ok"}}},
        Case{"not UTF-8: nil", general, reply("<name>\xff\xfe</name>"), std::nullopt},
        Case{"not XML: empty", general, "<ipcam><operation><tag>1</tag>", LanDict{}},
        Case{"a declaration that is not well-formed: empty", general,
             "<?xml version=\"1.0\" encoding=\" utf-8\"?><ipcam><operation><tag>1</tag></operation></ipcam>",
             LanDict{}},
        Case{"no declaration is fine", general, "<ipcam><operation><tag>1</tag></operation></ipcam>",
             LanDict{{"tag", "1"}}},
        Case{"no ipcam root: empty", general, kDecl + "<other><operation><tag>1</tag></operation></other>", LanDict{}},
        Case{"pairing by ID in any order, unmatched dropped", pairing,
             reply(kEnvelope, "<value ID=\"2\">640</value>\n<entry ID=\"1\">CONFIG_A</entry>\n"
                              "<entry ID=\"2\">CONFIG_B</entry>\n<value ID=\"1\">yes</value>\n"
                              "<entry ID=\"3\">CONFIG_C</entry>\n<value ID=\"4\">x</value>\n"
                              "<entry ID=\"5\">CONFIG_E</entry>\n<value ID=\"5\"></value>\n"
                              "<count>3</count>\n<other ID=\"9\">z</other>\n<value KEY=\"1\">w</value>\n"),
             LanDict{{"result", "0"},
                     {"tag", "77"},
                     {"cmd", "get"},
                     {"direct", "1"},
                     {"CONFIG_A", "yes"},
                     {"CONFIG_B", "640"},
                     {"count", "3"}}},
        Case{"pairing: a later ID replaces the earlier", pairing,
             reply("", "<entry ID=\"1\">CONFIG_A</entry><value ID=\"1\">old</value><value ID=\"1\">new</value>"),
             LanDict{{"CONFIG_A", "new"}}},
        Case{"pairing: not UTF-8 gives empty", pairing, reply("<a>\xc0\x80</a>"), LanDict{}},
        Case{"survey record: envelope, ID and device fields", survey,
             reply(kEnvelope + "<sn>S1</sn>\n",
                   "<count>2</count>\n<device ID=\"4\">\n<essid>home</essid>\n<signal>60</signal>\n<last>0</last>\n"
                   "</device>\n"),
             LanDict{{"result", "0"},
                     {"tag", "77"},
                     {"cmd", "get"},
                     {"direct", "1"},
                     {"sn", "S1"},
                     {"count", "2"},
                     {"ID", "4"},
                     {"essid", "home"},
                     {"signal", "60"},
                     {"last", "0"}}},
        Case{"survey: not XML is nil", survey, "<ipcam>", std::nullopt},
        Case{"survey: no ipcam root gives no network", survey, kDecl + "<x><y>1</y></x>", LanDict{}}));

TEST(SurveyReaders, ListReaderAndMergerKeepFirstNetworkPerEssid) {
    // Makes one device per character: "12" gives ID 1 with essid n1 and ID 2 with essid n2.
    auto dg = [](const std::string& essids, const std::string& tag) {
        std::string params;
        for (char c : essids)
            params += std::string("<device ID=\"") + c + "\"><essid>n" + c + "</essid></device>";
        return reply("<tag>" + tag + "</tag>", params);
    };
    ParsedReply one = LocalSettingParser::singleParseSearchWifi(dg("12", "5"));
    ASSERT_TRUE(one);
    ASSERT_TRUE(one->routerList());
    // The list reader keeps every device of the datagram but not its ID attribute, which
    // singleParseSearchWifi2 does put in its record.
    EXPECT_EQ(*one->routerList(), (std::vector<LanDict>{{{"essid", "n1"}}, {{"essid", "n2"}}}));
    EXPECT_EQ(one->value("tag"), "5");

    ParsedReply none = LocalSettingParser::singleParseSearchWifi(kDecl + "<x/>");
    // A reply without the expected root is a record with an empty list here, so callers need to
    // tell it from nil.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->routerList() && none->routerList()->empty());

    // The merger takes only the first network of each datagram. From a it keeps n1 and leaves n2,
    // b brings n1 again and is dropped, the broken bytes are skipped without spoiling the rest,
    // and c adds n3. The tag is that of the last readable datagram, 7.
    std::string a = dg("12", "5"), b = dg("1", "6"), c = dg("3", "7"), bad = "\xff";
    ParsedReply merged = LocalSettingParser::parseSearchWifi({a, b, bad, c});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->value("tag"), "7");
    EXPECT_EQ(*merged->routerList(), (std::vector<LanDict>{{{"essid", "n1"}}, {{"essid", "n3"}}}));
    ParsedReply empty = LocalSettingParser::parseSearchWifi({});
    ASSERT_TRUE(empty);
    // Merging nothing still gives a record with a single entry, not nil.
    EXPECT_EQ(empty->size(), 1u);
}

// The readers are compared with one another rather than with a written-out record, so a reader
// that gets a rule of its own has to leave this list. The rule itself is pinned down by the table
// above.
TEST(ReaderForwarders, EveryPlainReaderFollowsTheGeneralRule) {
    const std::string dg = reply(kEnvelope, "<name>n</name>");
    const ParsedReply want = LocalSettingParser::parseGetWifi(dg);
    // The braced list compiles only while all these functions share one signature, because the
    // loop deduces a single element type from it.
    for (auto fn :
         {LocalSettingParser::parseAuth, LocalSettingParser::parseSetName, LocalSettingParser::parseSearchCamera,
          LocalSettingParser::parseSetGeneralConfig, LocalSettingParser::parserRestartHttp,
          LocalSettingParser::parseTestFunction, LocalSettingParser::parseSetWifi})
        EXPECT_EQ(fn(dg), want);
}

} // namespace
