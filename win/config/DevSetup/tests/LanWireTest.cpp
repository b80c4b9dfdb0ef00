// What of the LAN exchange needs no network: the wait limit, the request writer's refusals, the
// credentials, the tags, the code-page conversions and the reply reader.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "config/ConfigError.h"
#include "devsetup/LanExchange.h"
#include "devsetup/LanReply.h"
#include "devsetup/LanRequest.h"
#include "devsetup/LocalText.h"
#include "w32/windows.h"

namespace {

using namespace devsetup;

TEST(WaitLimit, EndsAfterTheTimeOutAndGrowsOnce) {
    const struct {
        int32_t timeoutMs;
        int32_t raiseMs; // 0: not raised
        int32_t raiseAgainMs;
        uint32_t elapsedMs;
        bool goesOn;
    } cases[] = {
        {300, 0, 0, 300, true},
        {300, 0, 0, 301, false},
        {0, 0, 0, 0, true}, // one turn
        {0, 0, 0, 1, false},
        {-1, 0, 0, 0x7FFFFFFFu, true}, // negative: as long as a signed 32-bit limit allows
        {-1, 0, 0, 0x80000000u, false},
        {5000, 60000, 0, 65000, true},
        {5000, 60000, 0, 65001, false},
        {5000, 60000, 90000, 65001, false}, // only the first raise counts
        {5000, -1, 0, 0xFFFFFFFFu, true},   // a negative format time-out: no end
        {-1, 60000, 0, 0xFFFFFFFFu, true},
        {INT32_MAX - 10, 11, 0, 0xFFFFFFFFu, true}, // the sum leaves the 32-bit range
        {INT32_MAX - 10, 10, 0, 0x80000000u, false},
    };
    for (const auto& c : cases) {
        WaitLimit limit(c.timeoutMs);
        if (c.raiseMs) limit.raiseOnce(c.raiseMs);
        if (c.raiseAgainMs) limit.raiseOnce(c.raiseAgainMs);
        EXPECT_EQ(limit.goesOn(c.elapsedMs), c.goesOn) << c.timeoutMs << " +" << c.raiseMs << " at " << c.elapsedMs;
    }
    EXPECT_EQ(WaitLimit(-5).sendTimeoutMs(), INT32_MAX);
    EXPECT_EQ(WaitLimit(250).sendTimeoutMs(), 250);
}

LanRequest baseRequest() {
    LanRequest r;
    r.auth = "YWRtaW46c2VjcmV0";
    r.clientIp = "10.77.0.10";
    r.tag = "4242";
    r.cmd = "set";
    r.name = "time";
    r.sn = "VQCAM0001";
    return r;
}

TEST(LanRequestWriter, RefusesWhatWouldBreakOutOrNotFit) {
    std::string out;
    LanRequest r = baseRequest();
    r.params.push_back({"time", ""});
    ASSERT_EQ(writeLanRequest(r, &out), CONFIG_OK);
    const size_t room = kMaxRequestBytes - out.size();
    r.params[0].value.assign(room, '1');
    ASSERT_EQ(writeLanRequest(r, &out), CONFIG_OK);
    EXPECT_EQ(out.size(), kMaxRequestBytes);
    r.params[0].value += '1';
    EXPECT_EQ(writeLanRequest(r, &out), CONFIG_ERROR_ARGUMENT);

    for (const char* bad : {"'", "\"", "<", ">", "&", "$"}) {
        for (int where = 0; where < 4; ++where) {
            LanRequest b = baseRequest();
            const std::string text = std::string("a") + bad + "b";
            if (where == 0) b.params.push_back({"time", text});
            if (where == 1) b.sn = text;
            if (where == 2) b.clientMac = text;
            if (where == 3) b.mac = text;
            EXPECT_EQ(writeLanRequest(b, &out), CONFIG_ERROR_ARGUMENT) << bad << " in place " << where;
        }
    }
    // Multi-byte characters pass byte for byte: UTF-8 and GBK use no byte below 0x40 after the first.
    for (const char* fine : {"Cam\xC3\xA9ra", "\xD6\xD0\xCE\xC4", "\x81\x40\xFE\x7E"}) {
        LanRequest b = baseRequest();
        b.params.push_back({"time", fine});
        EXPECT_EQ(writeLanRequest(b, &out), CONFIG_OK) << fine;
        EXPECT_NE(out.find(fine), std::string::npos);
    }
}

// A reader turns a bare CR (and CRLF) into LF: a CR goes out as its reference, which Mini-XML
// (the camera's reader, as the replies') gives back as CR; tab and line feed go as they are.
TEST(LanRequestWriter, ACarriageReturnGoesOutAsItsReference) {
    std::string out;
    LanRequest r = baseRequest();
    r.params.push_back({"time", "a\rb\tc\r\nd"});
    ASSERT_EQ(writeLanRequest(r, &out), CONFIG_OK);
    EXPECT_NE(out.find("\t\t<time>a&#13;b\tc&#13;\nd</time>\r\n"), std::string::npos) << out;
    LanReply back;
    ASSERT_TRUE(back.parse(out.c_str()));
    std::string text;
    ASSERT_TRUE(back.text("time", true, &text));
    EXPECT_EQ(text, "a\rb\tc\r\nd");
}

TEST(LanCredentials, OverTwoHundredFiftyFiveBytesAreRefused) {
    std::string auth;
    ASSERT_EQ(encodeLanCredentials("admin", "secret", &auth), CONFIG_OK);
    EXPECT_EQ(auth, "YWRtaW46c2VjcmV0");
    ASSERT_EQ(encodeLanCredentials("", "", &auth), CONFIG_OK);
    EXPECT_EQ(auth, "Og==");
    const std::string user(200, 'u');
    EXPECT_EQ(encodeLanCredentials(user, std::string(54, 'p'), &auth), CONFIG_OK); // 255 in all
    EXPECT_EQ(encodeLanCredentials(user, std::string(55, 'p'), &auth), CONFIG_ERROR_ARGUMENT);
}

TEST(LanTags, DecimalFromOneTo65534AndNewEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string tag = newLanTag();
        ASSERT_FALSE(tag.empty());
        EXPECT_NE(tag[0], '0');
        const unsigned long n = std::stoul(tag);
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, 65534u);
        EXPECT_EQ(std::to_string(n), tag);
        seen.insert(tag);
    }
    EXPECT_GT(seen.size(), 190u); // drawn anew, not from the clock
}

TEST(LocalText, ConvertsOrKeepsTheTextCut) {
    const UINT page = GetACP();
    ASSERT_TRUE(W32SetACP(1252));
    EXPECT_EQ(utf8ToLocal("Cam\xC3\xA9ra"), "Cam\xE9ra");
    EXPECT_EQ(localToUtf8("Cam\xE9ra"), "Cam\xC3\xA9ra");
    EXPECT_EQ(utf8ToLocal(""), "");
    EXPECT_EQ(utf8ToLocal("\xFF\xFE"), "\xFF\xFE"); // yields nothing: kept
    EXPECT_EQ(utf8ToLocal(std::string(300, 'a')), std::string(127, 'a'));
    ASSERT_TRUE(W32SetACP(936));
    EXPECT_EQ(utf8ToLocal("\xE4\xB8\xAD\xE6\x96\x87"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(localToUtf8("\xD6\xD0\xCE\xC4"), "\xE4\xB8\xAD\xE6\x96\x87");
    W32SetACP(page);
}

// Whatever a datagram holds, what Mini-XML loaded is freed with the reply or at the next parse
// (the suite's leak check at exit catches any node left behind); a datagram that closes more
// elements than it opened is no XML.
TEST(LanReply, FreesEveryNodeWhateverTheDatagram) {
    const struct {
        const char* text;
        bool parses;
    } cases[] = {
        {"</datagram><x/>", false},
        {"<ipcam><cmd>a</cmd></ipcam></datagram><x/><y>t</y><z a=\"1\"/>", false},
        {"</lan datagram><x/>", false},
        {"<ipcam></ipcam></ipcam><x/>", false},
        {"<ipcam><params><sn>1</sn></params></ipcam><tail/>", true},
        {"<ipcam><open>", false},
    };
    for (const auto& c : cases) {
        LanReply reply;
        EXPECT_EQ(reply.parse(c.text), c.parses) << c.text;
        EXPECT_EQ(reply.parse(c.text), c.parses) << "parsed again: " << c.text;
    }
    LanReply reply;
    ASSERT_TRUE(reply.parse("<ipcam><params><sn>VQ1</sn></params></ipcam>"));
    std::string sn;
    EXPECT_TRUE(reply.text("sn", true, &sn));
    EXPECT_EQ(sn, "VQ1");
    EXPECT_FALSE(reply.parse("</datagram><sn>VQ2</sn>"));
    EXPECT_FALSE(reply.text("sn", false, &sn)) << "nothing of a refused datagram is kept";
}

} // namespace
