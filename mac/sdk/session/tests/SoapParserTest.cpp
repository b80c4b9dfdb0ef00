/*
 * Checks how SOAP answers are read into tables and how outgoing text is escaped. Most parser tests
 * wrap a WSResponse fragment in an envelope, parse it, and compare the getters for error code,
 * session id, general attributes and per-device tables. A parser holds the result of its latest
 * parse only, so tests either take a fresh one for each text or reuse one on purpose to see the
 * old tables go. The escaping test pairs xmlEscape with xmlCanCarry, which must agree on what is
 * refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "session/SoapOperation.h"
#include "session/SoapParser.h"
#include "session/XmlText.h"

using namespace vq::sdk;

namespace {

// Builds a whole answer around ws. The prefix can be changed while the namespace address stays the
// same, which shows that the parser goes by the prefix as written: with soap in place of SOAP-ENV
// the text still parses, but its tables stay empty.
std::string envelope(const std::string& ws, const std::string& envPrefix = "SOAP-ENV") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + envPrefix + ":Envelope xmlns:" + envPrefix +
           "=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns1=\"http://www.example.com/UserService/\"><" +
           envPrefix + ":Body><ns1:UserOperationResponse>" + ws + "</ns1:UserOperationResponse></" + envPrefix +
           ":Body></" + envPrefix + ":Envelope>";
}

} // namespace

// Shapes that matter to the reader; each row: the text, parse's answer, and what the tables show.
TEST(SoapParser, EdgeCases) {
    struct Case {
        const char* what;
        std::string text;
        bool parsed;
        // The number read from the start of Code: +12ab gives 12, text without digits gives 0, and
        // -1 stands for no code found.
        int64_t errorCode;
        // Stricter than an error code of 0: Code 00 and Code x both read as 0, yet neither is a
        // success.
        bool success;
        // How many leaves directly under WSResponse are kept. An element whose only child is a
        // single element counts as a leaf, so ErrorInfo with just a Code adds one, while ErrorInfo
        // with two children adds none.
        size_t general;
        // Absent both when the element is missing and when it is empty.
        std::optional<std::string> session;
    } cases[] = {
        {"success",
         envelope("<WSResponse><ErrorInfo><Code>0</Code><Description>ok</Description></ErrorInfo>"
                  "<SessionID>S</SessionID></WSResponse>"),
         true, 0, true, 1, "S"},
        {"service code", envelope("<WSResponse><ErrorInfo><Code>-406</Code></ErrorInfo></WSResponse>"), true, -406,
         false, 1, std::nullopt},
        {"code 00", envelope("<WSResponse><ErrorInfo><Code>00</Code><X>1</X></ErrorInfo></WSResponse>"), true, 0, false,
         0, std::nullopt},
        {"code with tail", envelope("<WSResponse><ErrorInfo><Code>+12ab</Code><X/></ErrorInfo></WSResponse>"), true, 12,
         false, 0, std::nullopt},
        {"code without digits", envelope("<WSResponse><ErrorInfo><Code>x</Code><X/></ErrorInfo></WSResponse>"), true, 0,
         false, 0, std::nullopt},
        {"no code", envelope("<WSResponse><SessionID>S</SessionID></WSResponse>"), true, -1, false, 1, "S"},
        {"empty WSResponse", envelope("<WSResponse></WSResponse>"), false, -1, false, 0, std::nullopt},
        {"empty SessionID is absent", envelope("<WSResponse><SessionID></SessionID><A>1</A></WSResponse>"), true, -1,
         false, 1, std::nullopt},
        {"non-leaf is skipped", envelope("<WSResponse><SessionID>S<b>x</b></SessionID><A>1</A></WSResponse>"), true, -1,
         false, 1, std::nullopt},
        {"later wins", envelope("<WSResponse><SessionID>a</SessionID><SessionID>b</SessionID></WSResponse>"), true, -1,
         false, 1, "b"},
        {"other envelope prefix",
         envelope("<WSResponse><ErrorInfo><Code>0</Code></ErrorInfo><SessionID>S</SessionID></WSResponse>", "soap"),
         true, -1, false, 0, std::nullopt},
        {"another document", "<?xml version=\"1.0\"?><html><body/></html>", true, -1, false, 0, std::nullopt},
        {"malformed", envelope("<WSResponse><SessionID>S</WSResponse>"), false, -1, false, 0, std::nullopt},
        {"not UTF-8", envelope("<WSResponse><SessionID>\xff</SessionID></WSResponse>"), false, -1, false, 0,
         std::nullopt},
        {"empty text", "", false, -1, false, 0, std::nullopt},
        {"entities", envelope("<WSResponse><SessionID>&lt;&amp;&#x41;</SessionID></WSResponse>"), true, -1, false, 1,
         "<&A"},
    };
    for (const auto& c : cases) {
        // A new parser for each row, so no row can pass on tables left by an earlier one.
        SoapParser p;
        EXPECT_EQ(p.parse(c.text), c.parsed) << c.what;
        EXPECT_EQ(p.getErrorCode(), c.errorCode) << c.what;
        EXPECT_EQ(p.responseSuccess(), c.success) << c.what;
        EXPECT_EQ(p.operationIsSuccess(), c.success) << c.what;
        EXPECT_EQ(p.getGeneralAttribute().size(), c.general) << c.what;
        EXPECT_EQ(p.getSessionId(), c.session) << c.what;
    }
}

TEST(SoapParser, Utf8CheckedWhereverTheFirstNonAsciiByteFalls) {
    // The check takes ASCII eight bytes at a time: a character, or a broken one, at each offset of
    // the eight around the place where the text's ASCII run ends.
    for (std::size_t pad = 0; pad < 16; ++pad) {
        // The text before the padding has a fixed length, so 16 paddings move the first non-ASCII
        // byte through each position of an eight-byte group twice.
        const std::string lead(pad, 'p');
        SoapParser ok;
        ASSERT_TRUE(ok.parse(envelope("<WSResponse><SessionID>" + lead + "\xc3\xa9</SessionID></WSResponse>"))) << pad;
        EXPECT_EQ(ok.getSessionId(), lead + "\xc3\xa9") << pad;
        // In order: a two-byte lead with nothing after it, a three-byte lead with nothing after
        // it, an encoded surrogate, and an overlong form of the slash.
        for (const char* bad : {"\xc3", "\xe9", "\xed\xa0\x80", "\xc0\xaf"}) {
            SoapParser p;
            EXPECT_FALSE(p.parse(envelope("<WSResponse><SessionID>" + lead + bad + "</SessionID></WSResponse>")))
                << pad;
            // A refused text must not leave a partly read session id behind.
            EXPECT_FALSE(p.getSessionId()) << pad;
        }
    }
}

// Uses one parser twice: a failed parse must also clear what the successful one before it had
// filled in.
TEST(SoapParser, TablesAreReplacedOnEveryParse) {
    SoapParser p;
    ASSERT_TRUE(p.parse(envelope("<WSResponse><ErrorInfo><Code>0</Code><D>x</D></ErrorInfo><UserDeviceList><Item>"
                                 "<EquipNo>C1</EquipNo><Name>n</Name></Item></UserDeviceList></WSResponse>")));
    EXPECT_EQ(p.getDeviceAmount(), 1);
    EXPECT_FALSE(p.parse("<broken"));
    EXPECT_EQ(p.getDeviceAmount(), 0);
    EXPECT_TRUE(p.errInfoDict().empty());
    EXPECT_TRUE(p.userConfigDict().empty());
    // An absent device number yields no attribute.
    EXPECT_FALSE(p.attributeOfDevice(std::nullopt, "Name"));
}

// An empty optional means refused, which differs from the empty string: empty input is accepted
// and comes back empty.
TEST(SoapEscape, TextsGoInAsGivenACarriageReturnAsItsReferenceOrAreRefused) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {"\xe4\xbd\xa0\xe5\xa5\xbd", "\xe4\xbd\xa0\xe5\xa5\xbd"},
        {"tab\tline\ncr\r", "tab\tline\ncr&#13;"},
        {"crlf\r\n", "crlf&#13;\n"},
        {"", ""},
        {std::string("nul\0x", 5), std::nullopt},
        {"esc\x1b", std::nullopt},
        {"bad\xc3(", std::nullopt},
        {"\xef\xbf\xbe", std::nullopt}, // U+FFFE
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xmlEscape(c.in), c.out) << c.in;
        // The check must accept exactly the rows that xmlEscape converts.
        EXPECT_EQ(xmlCanCarry(c.in), c.out.has_value()) << c.in;
    }
}

TEST(SoapParser, DeviceItemsByNumber) {
    // Items with repeated leaves, two SIP server blocks, an item without a number, a number given
    // twice (the later item replaces all its tables and the number keeps its first place), items
    // whose names follow each other in the same and in another order.
    SoapParser p;
    ASSERT_TRUE(p.parse(
        envelope("<WSResponse><ErrorInfo><Code>0</Code></ErrorInfo><UserDeviceList>"
                 "<Item><EquipNo>B</EquipNo><Name>b1</Name><Name>b2</Name><SipServer><IP>1</IP></SipServer>"
                 "<SipServer><IP>2</IP><Port>9</Port></SipServer><StunServer><Server>s</Server></StunServer></Item>"
                 "<Item><Name>orphan</Name></Item>"
                 "<Item><EquipNo>A</EquipNo><Online>1</Online></Item>"
                 "<Item><EquipNo>D</EquipNo><Online>0</Online></Item>"
                 "<Item><Online>1</Online><EquipNo>E</EquipNo><Empty/></Item>"
                 "<Item><EquipNo>B</EquipNo><Name>again</Name></Item>"
                 "</UserDeviceList></WSResponse>")));
    using Dict = SoapParser::Dict;
    // Order of first appearance, not sorted. B was given twice but keeps its first place, and the
    // item without a number is left out.
    EXPECT_EQ(p.getDeviceNumberArray(), (std::vector<std::string>{"B", "A", "D", "E"}));
    // B shows only its second item: Name is again, and nothing of the first item's servers
    // remains. E has no entry for its Empty element.
    const SoapParser::DictBySerial users{{"A", Dict{{"EquipNo", "A"}, {"Online", "1"}}},
                                         {"B", Dict{{"EquipNo", "B"}, {"Name", "again"}}},
                                         {"D", Dict{{"EquipNo", "D"}, {"Online", "0"}}},
                                         {"E", Dict{{"EquipNo", "E"}, {"Online", "1"}}}};
    EXPECT_EQ(p.userConfigDict(), users);
    // A device without server blocks still has an entry, with an empty table, in both server maps.
    const SoapParser::DictBySerial none{{"A", {}}, {"B", {}}, {"D", {}}, {"E", {}}};
    EXPECT_EQ(p.cameraSipServerConfigDict(), none);
    EXPECT_EQ(p.cameraStunServerConfigDict(), none);

    // The first B alone: its leaves (the later Name; a SIP block with one child is a leaf too) and
    // both SIP blocks' children, the later IP winning.
    ASSERT_TRUE(p.parse(
        envelope("<WSResponse><UserDeviceList>"
                 "<Item><EquipNo>B</EquipNo><Name>b1</Name><Name>b2</Name><SipServer><IP>1</IP></SipServer>"
                 "<SipServer><IP>2</IP><Port>9</Port></SipServer><StunServer><Server>s</Server></StunServer></Item>"
                 "</UserDeviceList></WSResponse>")));
    // SipServer is 1 because the first block has one child and so counts as a leaf; the second has
    // two, is no leaf, and does not replace it.
    EXPECT_EQ(p.userConfigDict().at("B"),
              (Dict{{"EquipNo", "B"}, {"Name", "b2"}, {"SipServer", "1"}, {"StunServer", "s"}}));
    // The server table merges both blocks: IP 1 is overwritten by 2, and Port 9 is added.
    EXPECT_EQ(p.cameraSipServerConfigDict().at("B"), (Dict{{"IP", "2"}, {"Port", "9"}}));
    EXPECT_EQ(p.cameraStunServerConfigDict().at("B"), (Dict{{"Server", "s"}}));
    // The address comes from the merged server table; the leaf of the same device would have given
    // 1.
    EXPECT_EQ(p.getSipServerIp("B"), "2");
}
