// The server and account data methods of a control made directly: the default configuration, the
// device service records and the look-up between them, B2B data, payload type, the video password
// check and the debug log address; some of them also through the control's dispatch interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "CtlQORVIpcamCtrl.h"
#include "comhost/Host.h"
#include "crypto/Crypto.h"
#include "engine/DebugLog.h"
#include "engine/FifoList.h"
#include "testsupport/TestData.h"
#include "testsupport/Udp.h"
#include "w32/winsock2.h"

using ctl::CCtlQORVIpcamCtrl;
using vq::com::ComPtr;
namespace host = vq::com::host;

namespace {

// Checks the server and account data methods without a running SIP thread: a test calls the
// control and compares the returned code with the state behind it. Default() and Find() wrap the
// two longest calls, and S() opens the control's state block for reading and writing. Tests set
// b2bMode and initialised there directly, which reaches the branches that depend on them without
// calling Init. Steps inside a test build on each other, so a record or setting left by one step
// is often what the next one is measured against.
class ServerData : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
        control = ComPtr<CCtlQORVIpcamCtrl>(new CCtlQORVIpcamCtrl);
    }
    void TearDown() override {
        // The debug log and the environment variable belong to the process, not to the control, so
        // without these two lines they would carry over into the next test.
        CloseDebugLog();
        unsetenv(ctl::kDebugLogHostsSetting);
        // The control goes before WSACleanup, so that its destruction still runs with Winsock
        // started.
        control.Reset();
        WSACleanup();
    }
    ctl::ControlState& S() { return control->MutableState(); }
    int32_t Default(const char* ip, int32_t port, const char* domain, const char* account, const char* password,
                    const char* oem = "") {
        return control->SetDefaultConfigInfo(0, ip, port, domain, "name", "127.0.0.2", 3478, account, password, oem);
    }
    // The record starts zeroed, so after a refused look-up a test reads port 0 and empty texts
    // instead of stray memory.
    ctl::DeviceServiceRecord Find(const char* account, int32_t* result) {
        ctl::DeviceServiceRecord r{};
        *result = control->FindSipServerConfig(account, &r);
        return r;
    }

    WSADATA wsa{};
    ComPtr<CCtlQORVIpcamCtrl> control;
};

// The accepted case has to stay last in the table: it replaces port 5060 with 5070, and a refused
// case after it would no longer find the old values.
TEST_F(ServerData, DefaultConfigurationChecksKeepTheOldValues) {
    ASSERT_EQ(Default("127.0.0.1", 5060, "d.test", "client", "pw"), 0);
    EXPECT_STREQ(S().defaultConfig.oemId, "0") << "an empty OEM id becomes 0";
    // The password is held in two places, defaultConfig and secrets, so both storing and clearing
    // have to reach the copy in secrets too.
    EXPECT_STREQ(S().secrets.clientPassword, "pw");
    struct Case {
        const char* name;
        int32_t b2b;
        const char* ip;
        int32_t port;
        const char* account;
        const char* password;
        int32_t expected;
    } cases[] = {
        {"empty password", 0, "127.0.0.9", 5070, "c", "", -10},
        {"empty account", 0, "127.0.0.9", 5070, "", "p", -10},
        {"port 70000", 0, "127.0.0.9", 70000, "c", "p", -10},
        {"no server", 0, "", 5070, "c", "p", -10},
        {"B2B port 70000", 1, "127.0.0.9", 70000, "", "", -10},
        {"B2B without account", 1, "127.0.0.9", 5070, "", "", 0},
    };
    for (const Case& c : cases) {
        // The mode decides the outcome: an empty account gives -10 with mode 0 and is accepted
        // with mode 1, while port 70000 is refused in both.
        S().b2bMode = c.b2b;
        EXPECT_EQ(Default(c.ip, c.port, "other", c.account, c.password), c.expected) << c.name;
        if (c.expected != 0) {
            EXPECT_STREQ(S().defaultConfig.sipServerAddress, "127.0.0.1") << c.name;
            EXPECT_EQ(S().defaultConfig.sipServerPort, 5060) << c.name;
            EXPECT_STREQ(S().defaultConfig.clientPassword, "pw") << c.name;
        } else {
            EXPECT_EQ(S().defaultConfig.sipServerPort, c.port) << c.name;
        }
    }
    // With 1 as the first argument the other values are not needed, so null pointers are accepted
    // and the stored configuration is emptied.
    EXPECT_EQ(control->SetDefaultConfigInfo(1, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(S().defaultConfig.sipServerPort, 0);
    EXPECT_STREQ(S().defaultConfig.sipServerAddress, "");
    EXPECT_STREQ(S().secrets.clientPassword, "");
}

TEST_F(ServerData, DeviceServiceRecordsFallBackAndOverwrite) {
    EXPECT_EQ(control->AddDeviceServiceInfo(0, "cam", "SN1", "", 0, "", "srv", "", 0, ""), -10)
        << "neither own server data nor a default configuration";
    // Complete server data does not make up for an empty account, the key a record is looked up
    // by.
    EXPECT_EQ(control->AddDeviceServiceInfo(0, "", "SN1", "127.0.0.5", 5080, "own.test", "", "", 0, ""), -10);
    ASSERT_EQ(Default("127.0.0.1", 5060, "d.test", "client", "pw"), 0);
    // Server, port, domain and STUN server are all left out here, so the look-up below has to take
    // them from the default configuration while keeping the record's own serial number.
    ASSERT_EQ(control->AddDeviceServiceInfo(0, "cam", "SN1", "", 0, "", "srv", "", 0, ""), 0);
    int32_t r = 0;
    ctl::DeviceServiceRecord f = Find("cam", &r);
    ASSERT_EQ(r, 0);
    EXPECT_STREQ(f.sipServerAddress, "127.0.0.1") << "the default configuration's server";
    EXPECT_STREQ(f.sipDomain, "d.test");
    EXPECT_STREQ(f.serialNumber, "SN1");
    EXPECT_STREQ(f.sipServerName, "srv");
    EXPECT_STREQ(f.stunServerAddress, "127.0.0.2");

    ASSERT_EQ(control->AddDeviceServiceInfo(0, "cam", "SN2", "127.0.0.5", 5080, "own.test", "x", "", 0, ""), 0);
    // The add before this returned 0 although SN2 was not taken, so the return code does not tell
    // a caller whether an existing record was changed.
    EXPECT_STREQ(Find("cam", &r).serialNumber, "SN1") << "kept without overwrite";
    ASSERT_EQ(control->AddDeviceServiceInfo(1, "cam", "SN2", "127.0.0.5", 5080, "own.test", "x", "", 0, ""), 0);
    f = Find("cam", &r);
    EXPECT_STREQ(f.serialNumber, "SN2");
    EXPECT_STREQ(f.sipServerAddress, "127.0.0.5");
    EXPECT_EQ(f.sipServerPort, 5080);
    // Overwriting replaces the account's record; a second one beside it would make the count 2.
    EXPECT_EQ(ListGetCount(S().deviceServices), 1);

    // An overwrite with incomplete data leaves a record the look-up passes over.
    ASSERT_EQ(control->AddDeviceServiceInfo(1, "cam", "SN3", "", 70000, "", "", "", 0, ""), 0);
    // The 0 and the address now come from the default configuration, not from the SN3 record,
    // which is why the serial number is empty.
    f = Find("cam", &r);
    EXPECT_EQ(r, 0);
    EXPECT_STREQ(f.sipServerAddress, "127.0.0.1");
    EXPECT_STREQ(f.serialNumber, "") << "the default configuration has no serial number";
    EXPECT_STREQ(Find("Cam", &r).sipServerAddress, "127.0.0.1") << "accounts compare with case";
    // An empty account gets no fallback to the default configuration, even though one is set.
    EXPECT_EQ(Find("", &r).sipServerPort, 0);
    EXPECT_EQ(r, -10);

    // The empty account is refused even with the flag that deletes everything.
    EXPECT_EQ(control->DelDeviceServiceInfo(1, ""), -10);
    ASSERT_EQ(control->AddDeviceServiceInfo(0, "cam2", "S", "127.0.0.6", 5090, "o.test", "", "", 0, ""), 0);
    // Deleting an unknown account is no error. The count stays 2 because the incomplete cam record
    // is still in the list beside cam2.
    EXPECT_EQ(control->DelDeviceServiceInfo(0, "nobody"), 0);
    EXPECT_EQ(ListGetCount(S().deviceServices), 2);
    EXPECT_EQ(control->DelDeviceServiceInfo(0, "cam"), 0);
    EXPECT_EQ(ListGetCount(S().deviceServices), 1);
    // With flag 1 the account only has to be non-empty: "any" matches no record, yet the list is
    // emptied.
    EXPECT_EQ(control->DelDeviceServiceInfo(1, "any"), 0);
    EXPECT_EQ(ListGetCount(S().deviceServices), 0);
}

TEST_F(ServerData, B2BLookUpNeedsNoDomainAndTakesNoServerName) {
    S().b2bMode = 1;
    // B2B mode has to be set before this call, since outside it the empty account and password
    // would give -10.
    ASSERT_EQ(control->SetDefaultConfigInfo(0, "127.0.0.1", 5060, "", "", "", 0, "", "", ""), 0);
    ASSERT_EQ(control->AddDeviceServiceInfo(0, "cam", "SN", "127.0.0.7", 5062, "dom", "relay", "", 0, ""), 0);
    int32_t r = -1;
    ctl::DeviceServiceRecord f = Find("cam", &r);
    ASSERT_EQ(r, 0);
    EXPECT_STREQ(f.sipServerAddress, "127.0.0.7");
    EXPECT_STREQ(f.sipServerName, "");
    f = Find("other", &r);
    EXPECT_EQ(r, 0) << "the default configuration without a domain serves in B2B mode";
    EXPECT_STREQ(f.sipServerAddress, "127.0.0.1");
    // Only the mode changes here, not the stored configuration: whether a missing domain matters
    // is decided at look-up time.
    S().b2bMode = 0;
    Find("other", &r);
    EXPECT_EQ(r, -10) << "outside B2B mode a domain is needed";
}

TEST_F(ServerData, SettersAndReadOuts) {
    struct Case {
        int32_t given, stored;
    } payloads[] = {{96, 96}, {97, 97}, {98, 98}, {100, 97}, {0, 97}, {-1, 97}};
    // 96, 97 and 98 are kept and the other values become 97. The call returns 0 either way, so
    // only the stored value shows the replacement, and it must agree in both copies.
    for (const Case& c : payloads) {
        EXPECT_EQ(control->SetPayloadType(c.given), 0);
        EXPECT_EQ(S().videoPayloadType, c.stored) << c.given;
        EXPECT_EQ(S().sessionState.videoPayloadType, c.stored) << c.given;
    }
    EXPECT_EQ(control->SetLocalQueryTimeout(800), 0);
    EXPECT_EQ(S().localQueryTimeoutMs, 800);
    // A negative time-out is not refused but replaced by 1500 ms.
    EXPECT_EQ(control->SetLocalQueryTimeout(-3), 0);
    EXPECT_EQ(S().localQueryTimeoutMs, 1500);
    EXPECT_EQ(control->SetBack2BackMode(5), 0);
    EXPECT_EQ(S().b2bMode, 1);
    EXPECT_EQ(S().sessionState.b2bMode, 1);
    // Of 100 characters 63 are kept, and a null password is stored as an empty text.
    EXPECT_EQ(control->SetB2BUserAuth(std::string(100, 'u').c_str(), nullptr), 0);
    EXPECT_EQ(strlen(S().secrets.b2bUser), 63u);
    EXPECT_STREQ(S().secrets.b2bPassword, "");
    // No session runs, so the values the two read-outs should return are planted in the session
    // state.
    S().sessionState.lossPercent = 12;
    S().sessionState.forwardMode = 2;
    EXPECT_EQ(control->GetRtpPacketLostRate("cam"), 12);
    EXPECT_EQ(control->GetRtpStyle("cam"), 2);
    EXPECT_EQ(control->GetRtpStyle(""), -10);
    EXPECT_EQ(control->GetMFileAttr("cam"), "<NULL>") << "not initialised";
    EXPECT_EQ(control->GetClientVersion(), "2.3.0");
    const std::string folder = control->GetPluginPath();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
    struct stat st {};
    // The test program's own file must lie in the returned folder, which shows that the path is
    // the real one.
    EXPECT_EQ(stat((folder + "/ctl_methods_tests").c_str(), &st), 0) << folder;

    // A second scripting call of the thread meanwhile: busy.
    ASSERT_TRUE(control->AcquireIdleStatus(0));
    EXPECT_EQ(control->SetPayloadType(98), -5);
    EXPECT_EQ(control->GetRtpStyle("cam"), -5);
    control->ReleaseIdleStatus(0);
    // 97 is what the last payload case, -1, left behind; the 98 refused with -5 must not have
    // reached the state.
    EXPECT_EQ(S().videoPayloadType, 97);
}

TEST_F(ServerData, ThroughTheDispatchInterface) {
    ComPtr<IDispatch> d;
    // The interface pointer is a local of the test body, so its reference is given back before
    // TearDown releases the control.
    ASSERT_EQ(control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(d.Put())), S_OK);
    host::Result r;
    ASSERT_EQ(host::Invoke(d.Get(), 13, {host::Arg::Long(98)}, &r), S_OK);
    EXPECT_EQ(r.value.lVal, 0);
    EXPECT_EQ(S().videoPayloadType, 98);
    host::Result v;
    ASSERT_EQ(host::InvokeByName(d.Get(), "GetClientVersion", {}, &v), S_OK);
    ASSERT_EQ(v.value.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(v.value.bstrVal)), u"2.3.0");
    host::Result a;
    // A refusal by the method is still S_OK for the dispatch call; the -10 travels in the result
    // value.
    ASSERT_EQ(host::Invoke(d.Get(), 9, {host::Arg::Long(1), host::Arg::AnsiText("")}, &a), S_OK);
    EXPECT_EQ(a.value.lVal, -10);
}

TEST_F(ServerData, VideoPasswordIsCheckedAgainstTheAnnouncedDigest) {
    EXPECT_EQ(control->SetVideoEncryptionInfo(1, "pw"), -2) << "not initialised";
    S().initialised = 1;
    EXPECT_EQ(control->SetVideoEncryptionInfo(2, "pw"), -10);
    // Not encrypted: only an empty password is right.
    EXPECT_EQ(control->SetVideoEncryptionInfo(1, "pw"), -1);
    // The session state, not just the return code, has to say that no key is ready.
    EXPECT_EQ(S().sessionState.keyReady, 0);
    // A null password counts as empty, which is the right one for an unencrypted stream.
    EXPECT_EQ(control->SetVideoEncryptionInfo(1, nullptr), 0);
    EXPECT_EQ(S().sessionState.keyReady, 1);

    SessionStateRecord& s = S().sessionState;
    s.videoEncrypted = 1;
    strcpy(s.securityTexts[1], "a1b2c3nonce");
    // The announced digest is the MD5 of password, colon and nonce. Text 1 holds the nonce and
    // text 2 the digest in hex.
    const vq::crypto::Md5Digest digest = vq::crypto::md5(std::string("right:a1b2c3nonce"));
    std::string announced = vq::test::hexOf(digest.data(), digest.size());
    for (char& ch : announced)
        ch = static_cast<char>(toupper(ch)); // compared without regard to case
    strcpy(s.securityTexts[2], announced.c_str());
    EXPECT_EQ(control->SetVideoEncryptionInfo(1, "wrong"), -1);
    // keyReady was 1 from the unencrypted success above, so a wrong password must actively clear
    // it.
    EXPECT_EQ(s.keyReady, 0);
    EXPECT_EQ(s.desKey[0] | s.desKey[1] | s.desIv[7], 0) << "no key";
    EXPECT_EQ(control->SetVideoEncryptionInfo(1, "right"), 0);
    EXPECT_EQ(s.keyReady, 1);
    // The key comes from the MD5 of the password alone, without the nonce: bytes 0 to 7 are the
    // DES key and bytes 8 to 15 the IV.
    const vq::crypto::Md5Digest key = vq::crypto::md5(std::string("right"));
    EXPECT_EQ(memcmp(s.desKey, key.data(), 8), 0);
    EXPECT_EQ(memcmp(s.desIv, key.data() + 8, 8), 0);
    EXPECT_STREQ(s.securityTexts[0], announced.c_str());
    // Init never ran, so the flag set by hand is taken back before the control is destroyed.
    S().initialised = 0;
}

// Empty parts are dropped before counting: "1..2.3.4" still yields four numbers. "0001.2.3.4"
// fails although its first part has the value 1.
TEST_F(ServerData, Ipv4CheckSkipsEmptyPartsAndGivesTheFourNumbers) {
    struct Case {
        const char* text;
        int32_t result;
        uint8_t parts[4];
    } cases[] = {
        {"1.2.3.4", 0, {1, 2, 3, 4}},   {"1..2.3.4", 0, {1, 2, 3, 4}}, {"127..0.0.1", 0, {127, 0, 0, 1}},
        {".1.2.3.4.", 0, {1, 2, 3, 4}}, {"256.1.1.1", -1, {}},         {"1.2.3", -1, {}},
        {"1.2.3.4.5", -1, {}},          {"1.2.3.4x", -1, {}},          {"", -1, {}},
        {"0001.2.3.4", -1, {}},         {"a.b.c.d", -1, {}},
    };
    for (const Case& c : cases) {
        // The 9s make a part that was not written show up in the comparison; after a failure the
        // contents are not checked.
        uint8_t parts[4] = {9, 9, 9, 9};
        EXPECT_EQ(ctl::CheckIpv4Address(c.text, parts), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(memcmp(parts, c.parts, 4), 0) << c.text;
        }
    }
}

TEST_F(ServerData, DebugLogGoesToLoopbackOrToListedHostsOnly) {
    vq::test::UdpSocket receiver;
    ASSERT_TRUE(receiver.bound());
    // The password is stored so that the search for it in the log line below has something to
    // find.
    ASSERT_EQ(Default("127.0.0.1", 5060, "d.test", "client", "topsecret"), 0);
    EXPECT_EQ(control->SetDebugMessage("127..0.0.1", receiver.port(), 1), 0);
    EXPECT_EQ(control->MessageCall(1, "", nullptr, nullptr, 0), -2); // not initialised: nothing logged
    S().initialised = 1;
    EXPECT_EQ(control->MessageCall(1, "", nullptr, nullptr, 0), -10);
    EXPECT_EQ(control->MessageCall(1, "cam", nullptr, nullptr, 0), -2); // no SIP thread
    auto line = receiver.receive(5000);
    ASSERT_TRUE(line);
    // This being the first datagram also proves that the call made before initialised was set
    // logged nothing.
    EXPECT_EQ(*line, "IEProc: [MESSAGE]---invalid parameters!");
    line = receiver.receive(5000);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "IEProc: [MESSAGE]---err:-2!");
    EXPECT_EQ(line->find("topsecret"), std::string::npos);
    S().initialised = 0;

    struct Case {
        const char* ip;
        int32_t port, level, expected;
    } refused[] = {{"127.0.0.1", receiver.port(), 0, -2},
                   {"256.1.1.1", receiver.port(), 1, -1},
                   {"127.0.0.1", 0, 1, -1},
                   {"127.0.0.1", 70000, 1, -1},
                   {"192.0.2.1", 514, 1, -1},
                   {nullptr, 514, 1, -1}};
    for (const Case& c : refused) {
        EXPECT_EQ(control->SetDebugMessage(c.ip, c.port, c.level), c.expected) << (c.ip ? c.ip : "null");
        // The first refusal has to close the log opened above, and the later ones must not open it
        // again.
        EXPECT_EQ(LogMessage("silence"), -1) << "logging is off after a refused setting";
    }
    EXPECT_FALSE(receiver.receive(100)) << "no datagram after the refusals";
    // A host the local setting lists is accepted (the log is closed again before any line).
    setenv(ctl::kDebugLogHostsSetting, "192.0.2.7, 192.0.2.1", 1);
    // The address is second in the list, after a comma and a space, so the list must be split and
    // trimmed to match it.
    EXPECT_EQ(control->SetDebugMessage("192.0.2.1", 514, 1), 0);
    CloseDebugLog();
    // A set list admits only the hosts it names.
    EXPECT_EQ(control->SetDebugMessage("192.0.2.2", 514, 1), -1);
}

} // namespace
