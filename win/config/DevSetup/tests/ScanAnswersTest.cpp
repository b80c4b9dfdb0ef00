// The readers of the camera scan's and the Wi-Fi survey's answers, and the record list both walk,
// without a network: which datagrams they take, what they keep and when the survey ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DevSetup/DeviceScan.h"
#include "DevSetup/WirelessScan.h"
#include "devsetup/DeviceScanAnswer.h"
#include "devsetup/ScanItems.h"
#include "devsetup/WirelessScanAnswer.h"
#include "w32/windows.h"

namespace {

using namespace devsetup;

// The adapter handed to readScanAnswer in nearly every scan test. Its four values come back
// through the adapter and gateway items in KeepsEveryTextAndGivesTheDefaults, so they all differ
// from one another and a mix-up would show.
const ScanAdapter kAdapter{"10.77.0.10", "02:51:00:00:00:0a", "10.77.0.1", "02:51:00:01:00:01"};

// A search answer as cameras write it: the envelope, params with the description, then result
// and reboot.
std::string searchAnswer(const std::string& sn = "SN1", const std::string& description = "") {
    // The serial is written twice, once in the envelope and once in params, and an empty sn leaves
    // both elements present but empty. The tag has to equal the one Scan sets, or every answer
    // built here is refused. The extra description goes in last before the end of params, so its
    // elements count as the camera's own.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ipcam>\n<operation>\n<tag>4242</tag>\n"
           "<cmd>search ipcam</cmd>\n<direct>1</direct>\n<sn>" +
           sn + "</sn>\n<dev_ver>2.1.0</dev_ver>\n<charset>utf-8</charset>\n<params>\n<sn>" + sn +
           "</sn>\n<name>Cam</name>\n<mac>0a:1b:2c:3d:4e:5f</mac>\n" + description +
           "</params>\n<result>0</result>\n<reboot>no</reboot>\n</operation>\n</ipcam>\n";
}

// Changes only the first occurrence, so the searched text must be specific enough to hit the
// intended element: "<sn>SN1" would find the envelope's serial, not the one in params.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    // A pattern that is no longer in the answer fails the test here. Without this check the
    // unchanged datagram would go on to the reader, and the case would no longer test what its
    // name says. It is EXPECT because gtest's ASSERT can't be used in a function that returns a
    // value.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A scan record ready to take the answers of searchAnswer, whose tag is the same 4242.
struct Scan {
    Scan() { scan.tag = "4242"; }
    // Exports from the record under the cursor, so the result depends on earlier seeks. A failure
    // becomes part of the string, for example "<error 8>", which lets the tests compare texts and
    // error codes in one expectation.
    std::string exported(uint32_t item) const {
        std::string text;
        const int32_t code = exportScanItem(scan, item, &text);
        return code == CONFIG_OK ? text : "<error " + std::to_string(code) + ">";
    }
    LocalDeviceScanRecord scan;
};

TEST(ScanAnswer, TakesOnlyAnswersOfThisScan) {
    const std::string good = searchAnswer();
    // Each refused datagram but the empty one is the good answer with a single aspect changed, so
    // a refusal can be put down to that aspect. The command is compared with case: "search IPCam"
    // is refused. In "result before params only" the inner call removes the result after params
    // and the outer one puts it before direct, which shows that a result in the envelope doesn't
    // count.
    const struct {
        const char* what;
        std::string datagram;
        bool taken;
    } cases[] = {
        {"a good answer", good, true},
        {"direct 0", replaced(good, "<direct>1", "<direct>0"), false},
        {"no direct", replaced(good, "<direct>1</direct>", ""), false},
        {"another scan's tag", replaced(good, "<tag>4242", "<tag>4243"), false},
        {"another command", replaced(good, "<cmd>search ipcam", "<cmd>search IPCam"), false},
        {"an empty dev_ver", replaced(good, "<dev_ver>2.1.0</dev_ver>", "<dev_ver></dev_ver>"), false},
        {"result 1", replaced(good, "<result>0", "<result>1"), false},
        {"result before params only",
         replaced(replaced(good, "<result>0</result>", ""), "<direct>", "<result>0</result><direct>"), false},
        {"no params", replaced(replaced(good, "<params>", ""), "</params>", ""), false},
        {"no serial after params", replaced(good, "<params>\n<sn>SN1</sn>", "<params>\n"), false},
        {"not XML", replaced(good, "</ipcam>", "</ipcan>"), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        // A fresh record for each case, since all of them carry the serial SN1 and a second one in
        // the same scan would be dropped as a repeat.
        Scan s;
        EXPECT_EQ(readScanAnswer(s.scan, kAdapter, c.datagram.c_str()), c.taken) << c.what;
        // The list is checked along with the return value, because a refused answer must not leave
        // a record behind.
        EXPECT_EQ(s.scan.records.count(), c.taken ? 1 : 0) << c.what;
    }
    Scan s;
    EXPECT_FALSE(readScanAnswer(s.scan, ScanAdapter{}, good.c_str())) << "an adapter without an address";
}

TEST(ScanAnswer, OneCameraPerSerialAndOneWithoutOnlyWhenAsked) {
    // The answers of a row go into one scan in the order given, and the recorded serials keep the
    // order of first arrival. An empty serial is treated like any other once accepted: the second
    // one is a repeat. With a serial filter set, acceptEmptySn 1 doesn't let an answer without a
    // serial in.
    const struct {
        const char* what;
        const char* serialFilter;
        int32_t acceptEmptySn;
        std::vector<std::string> serials; // answers in order of arrival
        std::vector<std::string> recorded;
    } cases[] = {
        {"repeats are dropped", "", 0, {"SN1", "SN2", "SN1", "SN2"}, {"SN1", "SN2"}},
        {"no serial, not accepted", "", 0, {"", "SN1"}, {"SN1"}},
        {"no serial, accepted once", "", 1, {"", "SN1", ""}, {"", "SN1"}},
        {"the filter's serial only", "SN2", 1, {"SN1", "", "SN2", "sn2"}, {"SN2"}},
    };
    for (const auto& c : cases) {
        Scan s;
        s.scan.serialFilter = c.serialFilter;
        s.scan.acceptEmptySn = c.acceptEmptySn;
        // The return values are left unchecked here; the test judges by the resulting list alone.
        for (const std::string& sn : c.serials)
            readScanAnswer(s.scan, kAdapter, searchAnswer(sn).c_str());
        std::vector<std::string> got;
        // Moves the cursor through the list by index, since exported can only read the record
        // under it.
        for (int32_t i = 0; i < s.scan.records.count(); ++i) {
            ASSERT_EQ(s.scan.records.seekToItem(i), CONFIG_OK);
            got.push_back(s.exported(SCAN_ITEM_SN));
        }
        EXPECT_EQ(got, c.recorded) << c.what;
    }
}

TEST(ScanAnswer, KeepsEveryTextAndGivesTheDefaults) {
    const UINT page = GetACP();
    // The expected model text depends on this code page: the UTF-8 bytes C3 A9 become the single
    // byte E9 in 1252. The page that was active before is put back after the comparisons.
    ASSERT_TRUE(W32SetACP(1252));
    // Elements before params other than dev_ver and charset are the envelope's, not the camera's.
    const std::string answer = replaced(
        searchAnswer("SN1", "<model>Mod\xC3\xA9le</model>\n<hardversion>H1</hardversion>\n<custom>" +
                                std::string(300, 'c') +
                                "</custom>\n"
                                "<essid>R\xC3\xA9seau</essid>\n<netstatus>sip registration succeeded, 2</netstatus>\n"
                                "<platform></platform>\n<charset>gbk</charset>\n"),
        "<cmd>", "<mode>outside</mode><cmd>");
    Scan s;
    ASSERT_TRUE(readScanAnswer(s.scan, kAdapter, answer.c_str()));
    // What the one answer above must export. The envelope's charset utf-8 wins over the later gbk
    // in params. The 300 characters of custom are cut to 127, which leaves one of the 128 bytes
    // for the terminator. The empty platform and the absent hwcaps give fixed defaults, while an
    // absent port gives an empty text. Unknown items give code 3, since there is a record under
    // the cursor.
    const std::vector<std::pair<uint32_t, std::string>> texts = {
        {SCAN_ITEM_ADAPTER_IP, kAdapter.ip},
        {SCAN_ITEM_ADAPTER_MAC, kAdapter.mac},
        {SCAN_ITEM_GATEWAY_IP, kAdapter.gatewayIp},
        {SCAN_ITEM_GATEWAY_MAC, kAdapter.gatewayMac},
        {SCAN_ITEM_DEV_VER, "2.1.0"},
        {SCAN_ITEM_RESULT, "0"},
        {SCAN_ITEM_REBOOT, "no"},
        {SCAN_ITEM_CHARSET, "utf-8"}, // the first anywhere
        {SCAN_ITEM_NAME, "Cam"},
        {SCAN_ITEM_SN, "SN1"},
        {SCAN_ITEM_MAC, "0a:1b:2c:3d:4e:5f"},
        {SCAN_ITEM_MODEL, "Mod\xE9le"}, // converted
        {SCAN_ITEM_HARDVERSION, "H1"},
        {SCAN_ITEM_CUSTOM, std::string(127, 'c')}, // converted into 128 bytes
        {SCAN_ITEM_ESSID, "R\xC3\xA9seau"},        // not converted
        {SCAN_ITEM_NETSTATUS, "1"},
        {SCAN_ITEM_MODE, ""}, // only before params
        {SCAN_ITEM_PLATFORM, "ZEP6710"},
        {SCAN_ITEM_HWCAPS, "0xFFFFFFFF"},
        {SCAN_ITEM_PORT, ""},
        {SCAN_ITEM_TARGET_ADDRESS, ""},
        {0xFF000001, "<error 3>"},
        {0xFF000002, "<error 3>"},
        {0xFF000024, "<error 3>"},
        {0xFE00000C, "<error 3>"},
    };
    for (const auto& [item, text] : texts)
        EXPECT_EQ(s.exported(item), text) << std::hex << item;
    W32SetACP(page);

    // Netstatus over its first 26 characters, in any case.
    for (const auto& [netstatus, exported] :
         std::vector<std::pair<std::string, std::string>>{{"SIP Registration Succeeded", "1"},
                                                          {"SIP REGISTRATION SUCCEEDED and more", "1"},
                                                          {"SIP Registration Succeede", "0"},
                                                          {"", "0"}}) {
        // Each netstatus needs its own scan because all these answers have the serial SN1. The
        // compared phrase is exactly 26 characters long, so text after it is ignored, while
        // "Succeede" with its 25 characters in all falls short and gives 0.
        Scan n;
        ASSERT_TRUE(
            readScanAnswer(n.scan, kAdapter, searchAnswer("SN1", "<netstatus>" + netstatus + "</netstatus>").c_str()));
        EXPECT_EQ(n.exported(SCAN_ITEM_NETSTATUS), exported) << netstatus;
    }
}

TEST(ScanList, TheCursorStaysWithinTheRecords) {
    Scan s;
    EXPECT_EQ(s.exported(SCAN_ITEM_SN), "<error 8>"); // no record under the cursor
    // An unknown item gives 8 as well, not the 3 it gives when a record exists: the missing record
    // is noticed before the item is looked at.
    EXPECT_EQ(s.exported(0x12345678), "<error 8>");
    EXPECT_EQ(s.scan.records.seekToFirst(), CONFIG_ERROR_NOT_FOUND);
    EXPECT_EQ(s.scan.records.seekToNext(), CONFIG_ERROR_NOT_FOUND);
    EXPECT_EQ(s.scan.records.seekToItem(-1), CONFIG_ERROR_NOT_FOUND); // no records comes first
    for (const char* sn : {"SN1", "SN2", "SN3"})
        ASSERT_TRUE(readScanAnswer(s.scan, kAdapter, searchAnswer(sn).c_str()));
    // The cursor is on the first record without any seek, and adding SN2 and SN3 has not moved it.
    EXPECT_EQ(s.exported(SCAN_ITEM_SN), "SN1");
    // The rows are steps of one walk, not separate cases: each starts where the one before left
    // the cursor, so their order matters. A move that fails leaves the cursor in place, as with
    // "next" on SN3. With three records, index -1 gives 3 and index 3, just past the end, gives 8.
    const struct {
        const char* move;
        int32_t index;
        int32_t code;
        const char* sn; // under the cursor afterwards
    } moves[] = {
        {"next", 0, CONFIG_OK, "SN2"},  {"next", 0, CONFIG_OK, "SN3"}, {"next", 0, 8, "SN3"},
        {"item", -1, 3, "SN3"},         {"item", 3, 8, "SN3"},         {"item", 1, CONFIG_OK, "SN2"},
        {"first", 0, CONFIG_OK, "SN1"}, {"item", 2, CONFIG_OK, "SN3"},
    };
    for (const auto& m : moves) {
        const std::string move = m.move;
        const int32_t code = move == "next"    ? s.scan.records.seekToNext()
                             : move == "first" ? s.scan.records.seekToFirst()
                                               : s.scan.records.seekToItem(m.index);
        EXPECT_EQ(code, m.code) << move << " " << m.index;
        EXPECT_EQ(s.exported(SCAN_ITEM_SN), m.sn) << move << " " << m.index;
    }
    // Clearing takes the cursor's record away too, so an export fails as it did before the first
    // answer.
    s.scan.records.clear();
    EXPECT_EQ(s.scan.records.count(), 0);
    EXPECT_EQ(s.exported(SCAN_ITEM_SN), "<error 8>");
}

// A survey answer: one network in a device element, its result after params.
std::string surveyAnswer(const std::string& id, const std::string& result = "0", const std::string& last = "0",
                         const std::string& flags = "<bEncryptionEnable>1</bEncryptionEnable><bWpaEnable>0"
                                                    "</bWpaEnable><bWpa2Enable>1</bWpa2Enable>") {
    // The ID also forms the network's name, so ID 7 is expected as "net7". The count of 9 is never
    // met by the datagrams of a test: the survey ends on last or on the result, not after nine
    // networks.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ipcam><operation><tag>4242</tag><cmd>wlan scan</cmd>"
           "<direct>1</direct><sn>SN1</sn><dev_ver>2.1.0</dev_ver><charset>utf-8</charset><params><count>9</count>"
           "<device ID=\"" +
           id + "\"><essid>net" + id + "</essid>" + flags +
           "<keyManagementProtocol>psk</keyManagementProtocol><linkQuality>70</linkQuality><last>" + last +
           "</last></device></params><result>" + result + "</result><reboot>no</reboot></operation></ipcam>\n";
}

// A survey whose tag and camera serial match surveyAnswer. No client MAC is set, which is why that
// item is expected to be empty later on.
struct Survey {
    Survey() {
        survey.tag = "4242";
        survey.deviceSn = "SN1";
        survey.clientIp = "10.77.0.10";
    }
    // Lists the names in the order the networks were stored. It moves the survey's cursor and
    // leaves it on the last network.
    std::vector<std::string> essids() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < survey.networks.count(); ++i) {
            survey.networks.seekToItem(i);
            std::string text;
            exportSurveyItem(survey, WIFI_SCAN_ITEM_ESSID, &text);
            out.push_back(text);
        }
        return out;
    }
    LocalWirelessScanRecord survey;
};

TEST(SurveyAnswer, NetworksOnceEachUntilTheLastOrARefusal) {
    const std::string good = surveyAnswer("1");
    // ends holds the expected return of takeSurveyAnswer for each datagram, where true means the
    // survey is over. In "last read with any base", 0x0 is zero and the survey goes on, while 010
    // is octal 8, not zero, and ends it. In "the first result counts", the second answer's result
    // 1 ends the survey and adds no network, yet the stored result stays 0.
    const struct {
        const char* what;
        std::vector<std::string> datagrams;
        std::vector<bool> ends;
        std::vector<std::string> essids;
        const char* result; // stored
    } cases[] = {
        {"two networks, the second last", {good, surveyAnswer("2", "0", "1")}, {false, true}, {"net1", "net2"}, "0"},
        {"a repeated ID", {good, surveyAnswer("1"), surveyAnswer("3")}, {false, false, false}, {"net1", "net3"}, "0"},
        {"no WPA2 flag: no network, the survey goes on",
         {surveyAnswer("1", "0", "0", "<bEncryptionEnable>1</bEncryptionEnable><bWpaEnable>1</bWpaEnable>"),
          surveyAnswer("2")},
         {false, false},
         {"net2"},
         "0"},
        {"an empty flag",
         {surveyAnswer("1", "0", "0", "<bEncryptionEnable/><bWpaEnable>1</bWpaEnable><bWpa2Enable>1</bWpa2Enable>")},
         {false},
         {},
         "0"},
        {"last read with any base",
         {surveyAnswer("1", "0", "0x0"), surveyAnswer("2", "0", "010")},
         {false, true},
         {"net1", "net2"},
         "0"},
        {"a first result 1", {surveyAnswer("1", "1")}, {true}, {}, "1"},
        {"the first result counts", {good, surveyAnswer("2", "1")}, {false, true}, {"net1"}, "0"},
        {"no result", {replaced(good, "<result>0</result>", "")}, {true}, {}, ""},
        {"an empty ID", {surveyAnswer("")}, {false}, {}, "0"},
        {"another camera, then ours", {replaced(good, "<sn>SN1", "<sn>SN2"), good}, {false, false}, {"net1"}, "0"},
        {"another tag", {replaced(good, "<tag>4242", "<tag>1")}, {false}, {}, ""},
        {"direct 0", {replaced(good, "<direct>1", "<direct>0")}, {false}, {}, ""},
        {"another command", {replaced(good, "<cmd>wlan scan", "<cmd>search ipcam")}, {false}, {}, ""},
        {"no dev_ver", {replaced(good, "<dev_ver>2.1.0</dev_ver>", "")}, {false}, {}, ""},
        {"not XML", {replaced(good, "</ipcam>", "")}, {false}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Survey s;
        // The datagrams of a case go into the same survey in order, so repeated IDs and the first
        // stored result carry over from one to the next.
        for (size_t i = 0; i < c.datagrams.size(); ++i)
            EXPECT_EQ(takeSurveyAnswer(s.survey, c.datagrams[i].c_str()), c.ends[i]) << "answer " << i;
        EXPECT_EQ(s.essids(), c.essids);
        EXPECT_EQ(s.survey.reply.result, c.result);
        // An empty result alone is ambiguous: an ignored datagram leaves the reply invalid, while
        // an accepted answer without a result element makes it valid. The second kind is
        // recognised by the row's name, so renaming "no result" in the table means changing it
        // here too.
        EXPECT_EQ(s.survey.reply.valid, std::string(c.result) != "" || std::string(c.what) == "no result");
    }
}

TEST(SurveyAnswer, TheFirstAnswerFillsTheEchoedItems) {
    Survey s;
    std::string text;
    // Before the first answer the three kinds of item behave differently: the client IP succeeds
    // but is empty although the survey has one, a reply item is an argument error, and a network
    // item is not found.
    EXPECT_EQ(exportSurveyItem(s.survey, WIFI_SCAN_ITEM_CLIENT_IP, &text), CONFIG_OK);
    EXPECT_EQ(text, "");
    EXPECT_EQ(exportSurveyItem(s.survey, WIFI_SCAN_ITEM_DEV_VER, &text), CONFIG_ERROR_ARGUMENT);
    EXPECT_EQ(exportSurveyItem(s.survey, WIFI_SCAN_ITEM_ESSID, &text), CONFIG_ERROR_NOT_FOUND);
    // False because the answer has last 0 and the survey goes on; the answer is stored all the
    // same.
    ASSERT_FALSE(takeSurveyAnswer(s.survey, surveyAnswer("7").c_str()));
    // The client IP now shows the survey's own value. The network items can be read without a
    // seek, as the first network is already under the cursor.
    const std::vector<std::pair<uint32_t, std::string>> texts = {
        {WIFI_SCAN_ITEM_CLIENT_IP, "10.77.0.10"},
        {WIFI_SCAN_ITEM_CLIENT_MAC, ""},
        {WIFI_SCAN_ITEM_DEV_VER, "2.1.0"},
        {WIFI_SCAN_ITEM_RESULT, "0"},
        {WIFI_SCAN_ITEM_REBOOT, "no"},
        {WIFI_SCAN_ITEM_CHARSET, "utf-8"},
        {WIFI_SCAN_ITEM_ESSID, "net7"},
        {WIFI_SCAN_ITEM_ENCRYPTION, "1"},
        {WIFI_SCAN_ITEM_WPA, "0"},
        {WIFI_SCAN_ITEM_WPA2, "1"},
        {WIFI_SCAN_ITEM_KEY_MANAGEMENT, "psk"},
        {WIFI_SCAN_ITEM_LINK_QUALITY, "70"},
    };
    for (const auto& [item, expected] : texts) {
        EXPECT_EQ(exportSurveyItem(s.survey, item, &text), CONFIG_OK) << std::hex << item;
        EXPECT_EQ(text, expected) << std::hex << item;
    }
    // Unknown items stay an argument error even with a reply and a network present.
    EXPECT_EQ(exportSurveyItem(s.survey, 0xFE000012, &text), CONFIG_ERROR_ARGUMENT);
    EXPECT_EQ(exportSurveyItem(s.survey, 0xFF00000C, &text), CONFIG_ERROR_ARGUMENT);
}

} // namespace
