// Reading answers: the copy rules over answers gSOAP wrote, and the reading rules over answers
// written by hand (orders, repeats, array forms, types, headers, faults), read through
// CallUserLoginServiceEx unless a case names another export.
#include <cstring>
#include <functional>

#include "PeerFixture.h"

using namespace vq::test;

namespace {

// CallUserLoginServiceEx's outputs.
constexpr int kSessionId = 18, kBulletin = 20, kSip = 21, kStun = 24, kAccount = 27, kDevices = 28, kCount = 30,
              kErrorInfo = 17;

// Fits only exports that fill full-size records; the compact ones are read by byte offset in
// OlderExportsStepBy1484Bytes.
const DeviceInfoRecord& rec(const CallArgs& a, int i) {
    return a.record<DeviceInfoRecord>(kDevices, i);
}

// Wraps each string in its own Item, in the order given; an empty vector yields an empty
// UserDeviceList element.
std::string list(const std::vector<std::string>& items) {
    std::string out = "<UserDeviceList>";
    for (const auto& i : items)
        out += "<Item>" + i + "</Item>";
    return out + "</UserDeviceList>";
}

// The first n bytes of an output (all of it by default) are 0.
bool allZero(const std::vector<char>& bytes, size_t n = SIZE_MAX) {
    // The vector's last byte is not looked at: of 5 bytes, indexes 0 to 3 are tested. Writing i +
    // 1 on the left also keeps an empty vector from wrapping size() - 1 round to a huge bound.
    for (size_t i = 0; i + 1 < bytes.size() && i < n; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// One row of the table below: the answer is installed, prepare adjusts fresh arguments, the export
// runs and must return 0, then check reads the outputs.
struct CopyCase {
    const char* name;
    std::string answer; // the WSResponse gSOAP writes back; empty: an answer without WSResponse
    // May be null when the default arguments suit the case.
    std::function<void(CallArgs&)> prepare;
    // Must be set in every row, because the loop calls it without a test.
    std::function<void(const CallArgs&)> check;
};

// Longer than the 4095 bytes the Bulletin message keeps. It has to stand above the table, since
// objects in one source file are initialised in the order they are defined.
const std::string kBigMessage(5000, 'm');

const CopyCase kCopyCases[] = {
    {"devices are taken up to the first without Account",
     okAnswer(list({device("d1"), device("d2", "", ""), device("d3")})), nullptr,
     [](const CallArgs& a) {
         // d2 has no Account, so the copy stops there and d3, though complete, is not reached: the
         // count is 1.
         EXPECT_EQ(a.integer(kCount), 1);
         EXPECT_STREQ(rec(a, 0).EquipNo, "d1");
         EXPECT_EQ(rec(a, 1).EquipNo[0], '\0');
         // A copied device without a NAT element would read 4, as a later case shows, so 0 proves
         // that this record was not written at all.
         EXPECT_EQ(rec(a, 1).NAT, 0); // the second record stays cleared
     }},
    {"an empty Online or EquipNo ends the copy too",
     okAnswer(list({device("d1"), device("d2", "", "<Account>a</Account>", "<Online></Online>"), device("d3")})),
     nullptr, [](const CallArgs& a) { EXPECT_EQ(a.integer(kCount), 1); }},
    {"without an array the count is the number listed",
     okAnswer(list({device("d1"), device("d2"), device("d3", "", ""), device("d4"), device("d5")})),
     [](CallArgs& a) { a.nullPositions = {kDevices}; }, [](const CallArgs& a) { EXPECT_EQ(a.integer(kCount), 5); }},
    {"capacity 0 counts as no array", okAnswer(list({device("d1"), device("d2")})), [](CallArgs& a) { a.capacity = 0; },
     [](const CallArgs& a) { EXPECT_EQ(a.integer(kCount), 2); }},
    {"a full array ends the copy", okAnswer(list({device("d1"), device("d2"), device("d3")})),
     [](CallArgs& a) { a.capacity = 2; },
     [](const CallArgs& a) {
         // Three devices were listed, but with an array present the count is the number of records
         // copied, not the number listed.
         EXPECT_EQ(a.integer(kCount), 2);
         EXPECT_STREQ(rec(a, 1).EquipNo, "d2");
     }},
    {"NAT outside 0 to 4, empty or absent is 4",
     okAnswer(list(
         {device("d1", "<NAT>7</NAT>"), device("d2", "<NAT>-1</NAT>"), device("d3", "<NAT></NAT>"), device("d4")})),
     nullptr,
     [](const CallArgs& a) {
         // The four devices send 7, -1, an empty element and no element, in that order, and each
         // must end up as 4.
         ASSERT_EQ(a.integer(kCount), 4);
         for (int i = 0; i < 4; ++i)
             EXPECT_EQ(rec(a, i).NAT, 4) << i;
     }},
    {"NAT 0 and 3, SipPort, Online and text fields",
     okAnswer(
         list({device("d1",
                      "<Name>cam</Name><DevAttr>attr</DevAttr><Platform>ZEP</Platform><HwCaps>hw</HwCaps>"
                      "<CurrentFirmwareVersion>1.2</CurrentFirmwareVersion><OEMID>7</OEMID><NAT>0</NAT>"
                      "<Hairpin>h</Hairpin><LocalAddrInfo>lan</LocalAddrInfo><SipIpAddr>10.1.1.1</SipIpAddr>"
                      "<SipPort>-5</SipPort><StunServerEx2><Server>st</Server><Port>9</Port></StunServerEx2>",
                      "<Account>acc</Account>", "<Online>2</Online>"),
               device("d2", "<NAT>3</NAT><SipPort> 5060</SipPort>", "<Account>b</Account>", "<Online>x</Online>")})),
     nullptr,
     [](const CallArgs& a) {
         // Leaves only this lambda on a mismatch, so the field checks below do not run against
         // records that were not filled.
         ASSERT_EQ(a.integer(kCount), 2);
         const auto& d = rec(a, 0);
         EXPECT_STREQ(d.Name, "cam");
         EXPECT_STREQ(d.DevAttr, "attr");
         EXPECT_STREQ(d.Platform, "ZEP");
         EXPECT_STREQ(d.HwCaps, "hw");
         EXPECT_STREQ(d.CurrentFirmwareVersion, "1.2");
         EXPECT_STREQ(d.OEMID, "7");
         EXPECT_STREQ(d.Hairpin, "h");
         EXPECT_STREQ(d.LocalAddrInfo, "lan");
         EXPECT_STREQ(d.SipIpAddr, "10.1.1.1");
         EXPECT_STREQ(d.StunServerEx2.Server, "st");
         // Only StunServerEx2 was sent; its value must not turn up in the first server's block.
         EXPECT_EQ(d.StunServer.Server[0], '\0');
         EXPECT_EQ(d.NAT, 0);
         // The text "-5" is no usable port and becomes 0.
         EXPECT_EQ(d.SipPort, 0);
         // Online is reduced to a flag: the 2 that was sent is stored as 1.
         EXPECT_EQ(d.Online, 1);
         EXPECT_EQ(rec(a, 1).NAT, 3);
         // The blank before 5060 in the answer does not spoil the number.
         EXPECT_EQ(rec(a, 1).SipPort, 5060);
         // Text that is no number gives 0 here, yet the device is still copied; only an empty
         // Online ends the copy.
         EXPECT_EQ(rec(a, 1).Online, 0);
     }},
    {"a 5000-byte Bulletin message keeps 4095",
     okAnswer("<Bulletin><Type>t</Type><Message>" + kBigMessage + "</Message></Bulletin>"), nullptr,
     [](const CallArgs& a) {
         // The std::string ends at the first zero byte, so equality shows both the cut at 4095 and
         // the terminator behind it.
         EXPECT_EQ(std::string(a.block<BulletinBlock>(kBulletin).Message), kBigMessage.substr(0, 4095));
         EXPECT_STREQ(a.block<BulletinBlock>(kBulletin).Type, "t");
     }},
    {"a buffer of size 1 stays empty", okAnswer("<SessionID>abc</SessionID>"), [](CallArgs& a) { a.bufferSize = 1; },
     [](const CallArgs& a) { EXPECT_EQ(a.bytes(kSessionId)[0], '\0'); }},
    {"a text of size - 1 bytes arrives whole, a longer one is cut", okAnswer("<SessionID>1234567</SessionID>"),
     [](CallArgs& a) { a.bufferSize = 8; }, [](const CallArgs& a) { EXPECT_EQ(a.text(kSessionId), "1234567"); }},
    {"a text longer than the buffer is cut to size - 1", okAnswer("<SessionID>123456789</SessionID>"),
     [](CallArgs& a) { a.bufferSize = 8; }, [](const CallArgs& a) { EXPECT_EQ(a.text(kSessionId), "1234567"); }},
    {"an answer without WSResponse leaves every output cleared", "", nullptr,
     [](const CallArgs& a) {
         // Position 15 is the SoapConfigData text; the steps of 1 and 2 past kSip and kStun reach
         // the Ex1 and Ex2 servers.
         for (int p : {15, kErrorInfo, kSessionId, kBulletin, kSip, kSip + 1, kSip + 2, kStun, kStun + 1, kStun + 2,
                       kAccount, kDevices, kCount})
             EXPECT_TRUE(allZero(a.bytes(p))) << p;
     }},
    {"missing elements leave their slots empty",
     "<WSResponse><UserConfigInfo><SipServer><IP>1.2.3.4</IP></SipServer><Account>sipacc</Account></UserConfigInfo>"
     "</WSResponse>",
     nullptr,
     [](const CallArgs& a) {
         EXPECT_TRUE(allZero(a.bytes(kErrorInfo)));
         EXPECT_STREQ(a.block<SipServerBlock>(kSip).IP, "1.2.3.4");
         // The block itself was copied, so this covers a member missing inside an element that is
         // present, unlike the blocks that got no element at all.
         EXPECT_EQ(a.block<SipServerBlock>(kSip).Name[0], '\0');
         EXPECT_TRUE(allZero(a.bytes(kSip + 1)));
         EXPECT_STREQ(a.block<AccountBlock>(kAccount).Account, "sipacc");
         EXPECT_EQ(a.block<AccountBlock>(kAccount).Password[0], '\0');
         // With no UserDeviceList the count is 0, the value it was cleared to.
         EXPECT_EQ(a.integer(kCount), 0);
     }},
};

using Copy = PeerTest;

TEST_F(Copy, AnswersGsoapWroteAreCopiedByTheRules) {
    for (const CopyCase& c : kCopyCases) {
        SCOPED_TRACE(c.name);
        // An empty answer stands for a reply without WSResponse, which the peer gives when
        // answer.xml is gone. The result of remove is ignored, so it does not matter whether the
        // file was there.
        if (c.answer.empty())
            std::remove((peer.dir() + "/answer.xml").c_str());
        else
            peer.setAnswer(c.answer);
        // Built anew for every row, so a capacity, buffer size or null position set by one case
        // cannot leak into the next.
        CallArgs a = args();
        if (c.prepare) c.prepare(a);
        // A failed call ends the whole test here, because check would otherwise read outputs that
        // hold no answer.
        ASSERT_EQ(a.invoke(&CallUserLoginServiceEx), 0);
        c.check(a);
    }
}

// This export fills compact records, so the test reads raw bytes at fixed offsets: records are
// 1484 bytes apart and Online lies 192 bytes into each. A change to the layout of
// CompactDeviceInfoRecord would show up here.
TEST_F(Copy, OlderExportsStepBy1484Bytes) {
    peer.setAnswer(okAnswer(list({device("d1", "", "<Account>a</Account>", "<Online>0</Online>"), device("d2")})));
    CallArgs a = args();
    ASSERT_EQ(a.invoke(&CallUserLoginService), 0);
    // The positions differ from those of the Ex export: here the array is argument 26 and its
    // count argument 28.
    EXPECT_EQ(a.integer(28), 2);
    const std::vector<char>& bytes = a.bytes(26);
    int32_t online = 0;
    // Online of the second record is at 1484 + 192 = 1676. Copying with memcpy avoids reading an
    // int32_t through a pointer into a char buffer.
    std::memcpy(&online, bytes.data() + 1484 + 192, sizeof online);
    EXPECT_EQ(online, 1);
    EXPECT_STREQ(bytes.data() + 1484, "d2");
    // The two devices carry different Online values, 0 and then 1, so a wrong step between records
    // cannot pass by chance.
    std::memcpy(&online, bytes.data() + 192, sizeof online);
    EXPECT_EQ(online, 0);
}

// Covers a number, text that does not start with a digit, an empty element and no element; the
// last three all give 0, so a caller cannot tell them from a Transport of 0.
TEST_F(Copy, TransportIsItsDecimalValueOrZero) {
    for (const auto& [text, value] : std::vector<std::pair<std::string, int32_t>>{{"<Transport>3</Transport>", 3},
                                                                                  {"<Transport>x1</Transport>", 0},
                                                                                  {"<Transport></Transport>", 0},
                                                                                  {"", 0}}) {
        peer.setAnswer(okAnswer(text));
        CallArgs a = args();
        ASSERT_EQ(a.invoke(&CallQueryOrConfigureDeviceInfoServiceEx), 0);
        // The answer text is printed on failure to tell which of the four inputs broke.
        EXPECT_EQ(a.integer(37), value) << text;
    }
}

// The inputs are a complete device, one without Account and an answer with no DeviceInfo element.
// An empty expected equipNo means that nothing may be copied.
TEST_F(Copy, TheSingleDeviceIsTakenOnlyWhenUsable) {
    for (const auto& [inner, equipNo] : std::vector<std::pair<std::string, std::string>>{
             {device("one", "<SipPort>5061</SipPort>"), "one"}, {device("one", "", ""), ""}, {"", ""}}) {
        peer.setAnswer(okAnswer(inner.empty() ? "" : "<DeviceInfo>" + inner + "</DeviceInfo>"));
        CallArgs a = args();
        ASSERT_EQ(a.invoke(&CallAddOrRemoveDeviceServiceEx), 0);
        EXPECT_EQ(std::string(a.block<DeviceInfoRecord>(18).EquipNo), equipNo);
        // The second device sends no SipPort, so 0 alone would not prove it was refused; the check
        // of the whole record below does that.
        EXPECT_EQ(a.block<DeviceInfoRecord>(18).SipPort, equipNo.empty() ? 0 : 5061);
        if (equipNo.empty()) {
            EXPECT_TRUE(allZero(a.bytes(18), sizeof(DeviceInfoRecord)));
        }
    }
}

// The return value reports only whether the exchange worked. A refusal by the service arrives as a
// normal answer, so the call returns 0 and the caller must read ErrorInfo, whose code is text and
// not a number.
TEST_F(Copy, AServiceRefusalIsNoFailure) {
    peer.setAnswer("<WSResponse><ErrorInfo><Code>-415</Code><Description>no such user</Description></ErrorInfo>"
                   "</WSResponse>");
    CallArgs a = args();
    ASSERT_EQ(a.invoke(&CallUserLoginServiceEx), 0);
    EXPECT_STREQ(a.block<ErrorInfoBlock>(kErrorInfo).Code, "-415");
    EXPECT_STREQ(a.block<ErrorInfoBlock>(kErrorInfo).Description, "no such user");
}

TEST_F(Copy, ASoapEncodedDeviceListGsoapWroteReadsAsTheLiteralOne) {
    // Makes the peer write the same data in SOAP encoding; the checks below then expect what a
    // literal answer would give.
    peer.setEncoded(true);
    peer.setAnswer(okAnswer(
        "<SessionID>enc</SessionID>" +
        list({device("d1", "<SipServer><Name>s</Name><Port>5060</Port></SipServer>"), device("d2", "<NAT>2</NAT>")})));
    CallArgs a = args();
    ASSERT_EQ(a.invoke(&CallUserLoginServiceEx), 0);
    EXPECT_EQ(a.text(kSessionId), "enc");
    ASSERT_EQ(a.integer(kCount), 2);
    // Port inside a server block is text, unlike the device's own SipPort, which is an integer.
    EXPECT_STREQ(rec(a, 0).SipServer.Port, "5060");
    EXPECT_EQ(rec(a, 1).NAT, 2);
}

// ---- Answers written by hand ----

struct RawCase {
    const char* name;
    std::string answer; // the whole HTTP answer
    // What the export must return: 0 for an answer that was read, otherwise the runtime's error
    // code.
    int32_t result;
    // Null in the rows that expect an error; the loop then checks that the outputs stayed cleared.
    std::function<void(const CallArgs&)> check;
};

// Wraps the inner XML of a WSResponse into a complete successful answer; a SOAP Header element can
// be passed as the second argument.
std::string ok200(const std::string& wsResponseInner, const std::string& header = "") {
    return soapAnswer(responseBody(wsResponseInner), header);
}

// Holds the tags between the two devices but not the outer pair, so each case can write its own
// first Item tag, with or without attributes. It must be defined above the table that uses it.
const std::string kTwoItems = device("d1") + "</Item><Item>" + device("d2");

// Shared by every array form that has to come out as the same two records. The order counts: in
// the case by reference d2 is sent before d1, and the records must follow the href order, not the
// order of arrival.
void twoDevices(const CallArgs& a) {
    ASSERT_EQ(a.integer(kCount), 2);
    EXPECT_STREQ(rec(a, 0).EquipNo, "d1");
    EXPECT_STREQ(rec(a, 1).EquipNo, "d2");
}

// In SOAP 1.1 the children of Fault have no prefix. The caller passes the code with its prefix, so
// codes outside the envelope namespace can be tried too.
std::string fault11(const std::string& code) {
    return "<SOAP-ENV:Fault><faultcode>" + code + "</faultcode><faultstring>no</faultstring></SOAP-ENV:Fault>";
}

// In SOAP 1.2 the code sits in Code/Value, and the children of Fault belong to the envelope
// namespace, so they carry its prefix.
std::string fault12(const std::string& code) {
    return "<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>" + code +
           "</SOAP-ENV:Value></SOAP-ENV:Code><SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">no</SOAP-ENV:Text>"
           "</SOAP-ENV:Reason></SOAP-ENV:Fault>";
}

// Builds the fault like any other answer and then swaps the status line: only the text before the
// first CRLF is replaced, so headers and body stay as they were built.
std::string http500(const std::string& xmlBody, const std::string& envelopeNs) {
    std::string a = soapAnswer(xmlBody, "", envelopeNs);
    return a.replace(0, a.find("\r\n"), "HTTP/1.1 500 Internal Server Error");
}

// Both namespace texts are compared or sent exactly as they stand, and the table below uses them
// while it is being initialised, so they must be defined above it.
const std::string kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
const std::string kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";

// An HTTP 500 whose envelope binds its namespace to `p`; the fault's code is `code` as written,
// with `decl` (namespace declarations) on the Fault element.
std::string faultAs(const std::string& p, const std::string& ns, const std::string& code,
                    const std::string& decl = "") {
    // Any namespace other than kSoap11 gets the SOAP 1.2 form. The extra declarations go on the
    // Fault element, so they are in force where the code stands but not on the Envelope.
    const std::string fault = ns == kSoap11 ? "<" + p + ":Fault" + decl + "><faultcode>" + code +
                                                  "</faultcode><faultstring>no</faultstring></" + p + ":Fault>"
                                            : "<" + p + ":Fault" + decl + "><" + p + ":Code><" + p + ":Value>" + code +
                                                  "</" + p + ":Value></" + p + ":Code><" + p + ":Reason><" + p +
                                                  ":Text xml:lang=\"en\">no</" + p + ":Text></" + p + ":Reason></" + p +
                                                  ":Fault>";
    // The envelope binds p and nothing else. The case where SOAP-ENV is bound nowhere depends on
    // this, so adding the usual declarations here would change what it tests.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + p + ":Envelope xmlns:" + p + "=\"" + ns +
                            "\"><" + p + ":Body>" + fault + "</" + p + ":Body></" + p + ":Envelope>";
    std::string a = CloudService::httpAnswer(500, {"Content-Type: text/xml; charset=utf-8"}, xml);
    // Replaces the status line as http500 does, so both helpers send the same one.
    return a.replace(0, a.find("\r\n"), "HTTP/1.1 500 Internal Server Error");
}

// The cases fall into three groups: answers that must be read, answers that must be refused, and
// faults. For a success status without a SOAP body the runtime reports 200, which unreadSuccess
// turns into a tag mismatch, 3. For faults, 12 is the generic code that remains when the fault's
// code is outside the envelope namespace or is not one of the names faultByNamespace knows.
const RawCase kRawCases[] = {
    {"elements in reverse order are all read",
     ok200("<Password>pw</Password><UserConfigInfo><Password>p</Password><Account>acc</Account>"
           "<StunServer><Port>1</Port><Server>stun</Server></StunServer></UserConfigInfo>"
           "<Bulletin><Message>m</Message><Type>t</Type></Bulletin><SessionID>s</SessionID>"
           "<SoapConfigData>c</SoapConfigData><ErrorInfo><Description>d</Description><Code>0</Code></ErrorInfo>"
           "<Random>r</Random><Version>1</Version>"),
     0,
     [](const CallArgs& a) {
         // Every element was sent in reverse, including those nested in UserConfigInfo,
         // StunServer, Bulletin and ErrorInfo, so reading must not depend on the order at any
         // level.
         EXPECT_EQ(a.text(kSessionId), "s");
         EXPECT_EQ(a.text(15), "c");
         EXPECT_STREQ(a.block<ErrorInfoBlock>(kErrorInfo).Code, "0");
         EXPECT_STREQ(a.block<ErrorInfoBlock>(kErrorInfo).Description, "d");
         EXPECT_STREQ(a.block<BulletinBlock>(kBulletin).Message, "m");
         EXPECT_STREQ(a.block<StunServerBlock>(kStun).Server, "stun");
         EXPECT_STREQ(a.block<AccountBlock>(kAccount).Account, "acc");
     }},
    {"of two SessionID the first counts", ok200("<SessionID>first</SessionID><SessionID>second</SessionID>"), 0,
     [](const CallArgs& a) { EXPECT_EQ(a.text(kSessionId), "first"); }},
    {"unknown elements are skipped with their content",
     ok200("<Extra><SessionID>inner</SessionID></Extra><SessionID>s</SessionID>"), 0,
     [](const CallArgs& a) { EXPECT_EQ(a.text(kSessionId), "s"); }},
    {"items named Item", ok200("<UserDeviceList><Item>" + kTwoItems + "</Item></UserDeviceList>"), 0, twoDevices},
    {"items named DeviceInfo",
     ok200("<UserDeviceList><DeviceInfo>" + device("d1") + "</DeviceInfo><DeviceInfo>" + device("d2") +
           "</DeviceInfo></UserDeviceList>"),
     0, twoDevices},
    {"an arrayType of size 2",
     ok200("<UserDeviceList xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"ns1:DeviceInfo[2]\"><Item>" + kTwoItems +
           "</Item></UserDeviceList>"),
     0, twoDevices},
    {"an arrayType of size 2 without xsi:type",
     ok200("<UserDeviceList SOAP-ENC:arrayType=\"ns1:DeviceInfo[2]\"><Item>" + kTwoItems + "</Item></UserDeviceList>"),
     0, twoDevices},
    {"an arrayType of another prefix",
     ok200("<UserDeviceList SOAP-ENC:arrayType=\"x:DeviceInfo[2]\" xmlns:x=\"urn:x\"><Item>" + kTwoItems +
           "</Item></UserDeviceList>"),
     0, twoDevices},
    {"an arrayType of xsd:anyType",
     ok200("<UserDeviceList SOAP-ENC:arrayType=\"xsd:anyType[2]\"><Item>" + kTwoItems + "</Item></UserDeviceList>"), 0,
     twoDevices},
    {"items by reference",
     soapAnswer(responseBody("<UserDeviceList SOAP-ENC:arrayType=\"ns1:DeviceInfo[2]\"><Item href=\"#a\"/>"
                             "<Item href=\"#b\"/></UserDeviceList>") +
                "<ns1:DeviceInfo id=\"b\">" + device("d2") + "</ns1:DeviceInfo><ns1:DeviceInfo id=\"a\">" +
                device("d1") + "</ns1:DeviceInfo>"),
     0, twoDevices},
    {"positions relative to an offset",
     ok200("<UserDeviceList SOAP-ENC:arrayType=\"ns1:DeviceInfo[3]\" SOAP-ENC:offset=\"[1]\">"
           "<Item SOAP-ENC:position=\"[1]\">" +
           device("d1") + "</Item><Item>" + device("d2") + "</Item></UserDeviceList>"),
     0, twoDevices},
    {"a slot left empty ends the copy",
     ok200("<UserDeviceList SOAP-ENC:arrayType=\"ns1:DeviceInfo[3]\"><Item>" + device("d1") +
           "</Item><Item SOAP-ENC:position=\"[2]\">" + device("d3") + "</Item></UserDeviceList>"),
     0,
     [](const CallArgs& a) {
         // Array positions count from 0: d1 fills slot 0 and d3 slot 2. Slot 1 holds no device and
         // ends the copy like a device without Account, so d3 is not reached.
         EXPECT_EQ(a.integer(kCount), 1);
         EXPECT_STREQ(rec(a, 0).EquipNo, "d1");
     }},
    {"xsi:nil reads as absent", ok200("<SessionID xsi:nil=\"true\"/><SoapConfigData>c</SoapConfigData>"), 0,
     [](const CallArgs& a) {
         // The nil element gives an empty text, and the element after it must still be read.
         EXPECT_EQ(a.text(kSessionId), "");
         EXPECT_EQ(a.text(15), "c");
     }},
    {"any xsi:type on a text", ok200("<SessionID xsi:type=\"xsd:int\">7</SessionID>"), 0,
     [](const CallArgs& a) { EXPECT_EQ(a.text(kSessionId), "7"); }},
    {"a header entry is skipped",
     ok200("<SessionID>s</SessionID>", "<SOAP-ENV:Header><ns1:Trace>1</ns1:Trace></SOAP-ENV:Header>"), 0,
     [](const CallArgs& a) { EXPECT_EQ(a.text(kSessionId), "s"); }},
    {"position 5 of 2",
     ok200("<UserDeviceList SOAP-ENC:arrayType=\"ns1:DeviceInfo[2]\"><Item SOAP-ENC:position=\"[5]\">" + device("d1") +
           "</Item></UserDeviceList>"),
     7, nullptr},
    {"an item of another xsi:type",
     ok200("<UserDeviceList><Item xsi:type=\"ns1:ErrorInfo\">" + device("d1") + "</Item></UserDeviceList>"), 4,
     nullptr},
    {"an arrayType of another type",
     ok200("<UserDeviceList SOAP-ENC:arrayType=\"ns1:ErrorInfo[2]\"><Item>" + kTwoItems + "</Item></UserDeviceList>"),
     4, nullptr},
    {"a structure of another xsi:type", ok200("<ErrorInfo xsi:type=\"ns1:Bulletin\"><Code>0</Code></ErrorInfo>"), 4,
     nullptr},
    {"another body element", soapAnswer("<ns1:SomethingElse><WSResponse/></ns1:SomethingElse>"), 3, nullptr},
    {"a success status without a SOAP body", CloudService::httpAnswer(200, {"Content-Type: text/html"}, "<p>hi</p>"), 3,
     nullptr},
    {"the response element in another namespace",
     soapAnswer("<x:UserOperationResponse xmlns:x=\"http://www.example.com/Other/\"><WSResponse/>"
                "</x:UserOperationResponse>"),
     3, nullptr},
    {"a header entry that must be understood",
     ok200("", "<SOAP-ENV:Header><ns1:Trace SOAP-ENV:mustUnderstand=\"1\">1</ns1:Trace></SOAP-ENV:Header>"), 8,
     nullptr},
    {"an unknown element that must be understood", ok200("<Extra SOAP-ENV:mustUnderstand=\"1\">x</Extra>"), 8, nullptr},
    {"an envelope element inside the answer", ok200("<SOAP-ENV:Extra>x</SOAP-ENV:Extra>"), 3, nullptr},
    {"SOAP 1.1 fault Client", http500(fault11("SOAP-ENV:Client"), kSoap11), 1, nullptr},
    {"SOAP 1.1 fault Server", http500(fault11("SOAP-ENV:Server"), kSoap11), 2, nullptr},
    {"SOAP 1.1 fault MustUnderstand", http500(fault11("SOAP-ENV:MustUnderstand"), kSoap11), 8, nullptr},
    {"SOAP 1.1 fault VersionMismatch", http500(fault11("SOAP-ENV:VersionMismatch"), kSoap11), 39, nullptr},
    {"SOAP 1.1 fault of another code", http500(fault11("ns1:Quota"), kSoap11), 12, nullptr},
    {"SOAP 1.2 fault Sender", http500(fault12("SOAP-ENV:Sender"), kSoap12), 1, nullptr},
    {"SOAP 1.2 fault Receiver", http500(fault12("SOAP-ENV:Receiver"), kSoap12), 2, nullptr},
    {"SOAP 1.2 fault MustUnderstand", http500(fault12("SOAP-ENV:MustUnderstand"), kSoap12), 8, nullptr},
    {"SOAP 1.2 fault VersionMismatch", http500(fault12("SOAP-ENV:VersionMismatch"), kSoap12), 39, nullptr},
    {"SOAP 1.2 fault of another code", http500(fault12("SOAP-ENV:DataEncodingUnknown"), kSoap12), 12, nullptr},
    // The code is read by its namespace: the prefix as the document binds it where the code stands.
    {"SOAP 1.2 Receiver as env:", faultAs("env", kSoap12, "env:Receiver"), 2, nullptr},
    {"SOAP 1.2 Sender as env:", faultAs("env", kSoap12, "env:Sender"), 1, nullptr},
    {"SOAP 1.1 Client as soap:", faultAs("soap", kSoap11, "soap:Client"), 1, nullptr},
    {"SOAP 1.1 Server as s:", faultAs("s", kSoap11, "s:Server"), 2, nullptr},
    {"SOAP 1.2 code prefix declared on the Fault", faultAs("env", kSoap12, "f:Sender", " xmlns:f=\"" + kSoap12 + "\""),
     1, nullptr},
    {"SOAP 1.1 code prefix declared on the Fault",
     faultAs("soap", kSoap11, "f:MustUnderstand", " xmlns:f=\"" + kSoap11 + "\""), 8, nullptr},
    {"SOAP-ENV bound to another namespace inside the Fault",
     faultAs("env", kSoap12, "SOAP-ENV:Sender", " xmlns:SOAP-ENV=\"urn:other\""), 12, nullptr},
    {"a code Client in another namespace", faultAs("soap", kSoap11, "x:Client", " xmlns:x=\"urn:other\""), 12, nullptr},
    {"a code whose prefix is bound nowhere", faultAs("soap", kSoap11, "nowhere:Client"), 12, nullptr},
    {"a code of SOAP-ENV where the document binds it nowhere", faultAs("soap", kSoap11, "SOAP-ENV:Client"), 12,
     nullptr},
    {"an unprefixed code", faultAs("soap", kSoap11, "Client"), 12, nullptr},
};

using Raw = PeerTest;

TEST_F(Raw, AnswersAreReadByTheRulesOrRefusedWithTheRuntimesCode) {
    // All rows go through the same export, so a row differs only in the bytes the peer sends and
    // in what is expected.
    for (const RawCase& c : kRawCases) {
        SCOPED_TRACE(c.name);
        peer.setRawAnswer(c.answer);
        CallArgs a = args();
        const int32_t result = a.invoke(&CallUserLoginServiceEx);
        EXPECT_EQ(result, c.result);
        // A wrong result is already recorded and the outputs would say nothing more about it, so
        // the loop goes on to the next row instead of ending the test.
        if (result != c.result) continue;
        if (c.check) {
            c.check(a);
        } else {
            // runTransaction clears the outputs before it sends and copies an answer only on
            // SOAP_OK, so a refused answer must leave zeros, even where part of it could be read.
            EXPECT_TRUE(allZero(a.bytes(kErrorInfo)));
            EXPECT_EQ(a.integer(kCount), 0);
        }
    }
}

TEST_F(Raw, FaultsGsoapWroteGiveTheirCodes) {
    // The last code belongs to the service's own namespace, so it keeps the generic 12.
    const std::pair<const char*, int32_t> cases[] = {{"SOAP-ENV:Client", 1},
                                                     {"SOAP-ENV:Server", 2},
                                                     {"SOAP-ENV:MustUnderstand", 8},
                                                     {"SOAP-ENV:VersionMismatch", 39},
                                                     {"ns1:QuotaExceeded", 12}};
    for (const auto& [code, result] : cases) {
        peer.setFaultCode(code);
        CallArgs a = args();
        EXPECT_EQ(a.invoke(&CallUserLoginServiceEx), result) << code;
    }
}

// The same faults as gSOAP writes them in both SOAP versions, with the envelope namespace bound to
// three prefixes: the code is that of its namespace, whatever the prefix.
TEST_F(Raw, FaultsOfEveryEnvelopePrefixGiveTheCodesOfTheirNamespace) {
    // The codes are listed without a prefix because the loop below supplies it. The two versions
    // use different names for the same result: Client and Sender give 1, Server and Receiver give
    // 2.
    const struct {
        const char* version;
        const char* code;
        int32_t result;
    } codes[] = {{"1.1", "Client", 1},           {"1.1", "Server", 2},           {"1.1", "MustUnderstand", 8},
                 {"1.1", "VersionMismatch", 39}, {"1.2", "Sender", 1},           {"1.2", "Receiver", 2},
                 {"1.2", "MustUnderstand", 8},   {"1.2", "VersionMismatch", 39}, {"1.2", "DataEncodingUnknown", 12}};
    // SOAP-ENV is the prefix of the runtime's own table; the other two need faultByNamespace. For
    // env:Receiver the runtime rewrites the code to SOAP-ENV:Receiver but returns 12; the function
    // skips the 8 letters of SOAP-ENV and the colon, finds Receiver and returns 2.
    for (const char* prefix : {"SOAP-ENV", "env", "soap"}) {
        for (const auto& c : codes) {
            peer.setFaultAs(prefix, c.version, c.code);
            CallArgs a = args();
            EXPECT_EQ(a.invoke(&CallUserLoginServiceEx), c.result) << prefix << " " << c.version << " " << c.code;
            // A fault is reported by the return value alone; ErrorInfo is filled only from a
            // WSResponse.
            EXPECT_TRUE(allZero(a.bytes(kErrorInfo)));
        }
    }
}

} // namespace
