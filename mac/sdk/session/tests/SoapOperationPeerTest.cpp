// SoapOperation and SoapParser against the gSOAP cloud service peer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CloudService.h"
#include "session/SoapOperation.h"
#include "session/SoapParser.h"

using namespace vq;
using namespace vq::sdk;
using vq::test::CloudService;

namespace {

const std::string kNs = "http://www.example.com/UserService/";
// Holds the five characters that XML has predefined entities for. The tests append it to
// arguments, so a field compares equal only if what was escaped on the way out is what the reader
// unescapes.
const std::string kSpecial = "a&b<c>d\"e'f";

struct Outcome {
    std::string method;
    std::string body;
    uint64_t status = 0;
};

// Defines both callbacks of one transaction; #name ties the recorded method to the callback, so
// login gives "loginAuthSuccess" or "loginAuthFail". A success keeps the answer's bytes, a failure
// only the status. override stops the build if the delegate has no such method.
#define VQ_OUTCOME(name)                                                                                               \
    void name##AuthSuccess(const std::vector<uint8_t>& d) override {                                                   \
        outcomes.push_back({#name "AuthSuccess", std::string(d.begin(), d.end()), 0});                                 \
    }                                                                                                                  \
    void name##AuthFail(uint64_t s) override {                                                                         \
        outcomes.push_back({#name "AuthFail", "", s});                                                                 \
    }

struct Recorder : SoapOperationDelegate {
    std::vector<Outcome> outcomes;
    VQ_OUTCOME(registerCamera)
    VQ_OUTCOME(login)
    VQ_OUTCOME(logout)
    VQ_OUTCOME(getDeviceList)
    VQ_OUTCOME(addDevice)
    VQ_OUTCOME(removeDevice)
    VQ_OUTCOME(modifyUserInfo)
    VQ_OUTCOME(claimPassword)
    VQ_OUTCOME(resetUserLoginInfo)
    VQ_OUTCOME(queryDeviceInfo)
    VQ_OUTCOME(configureDeviceInfo)
    VQ_OUTCOME(checkClientVersion)
};

std::string ok(const std::string& extra = "") {
    return "<WSResponse><Version>1.0.0</Version><ErrorInfo><Code>0</Code><Description>OK</Description></ErrorInfo>" +
           extra + "</WSResponse>";
}

struct SoapPeerTest : ::testing::Test {
    RunLoop loop;
    CloudService peer;
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();

    void SetUp() override { ASSERT_TRUE(peer.running()); }

    // hostHeader differs from the address in url, so a request that shows cloud.test took its Host
    // from the settings. The operation reports to the shared rec until a test sets another
    // delegate.
    std::shared_ptr<SoapOperation> makeOp(const std::string& url, double timeoutSec = 5) {
        SoapServiceSettings s;
        s.hostHeader = "cloud.test";
        s.serviceNamespace = kNs;
        s.requestTimeoutSec = timeoutSec;
        auto op = SoapOperation::initWithUrl(url, s, loop);
        op->setDelegate(rec);
        return op;
    }
    // n is the total since the start of the test, not the number of new outcomes: the second
    // request waits for 2.
    bool waitOutcomes(size_t n) {
        return loop.runUntil([&] { return rec->outcomes.size() >= n; }, 15);
    }
};

using Fields = std::vector<std::pair<std::string, std::string>>;

} // namespace

// The cases run in order on one operation and build on each other: login supplies the credentials
// of alice, and the logout case sets the session id that later cases are expected to send. Each
// case runs to its outcome, then what gSOAP read is compared with the expected fields in exact
// order.
TEST_F(SoapPeerTest, AllTwelveTransactionsArriveAsGsoapReadsThem) {
    const std::string pwDigest = urlauth::md5Hex("pw"); // the password itself never travels
    // CAM1 is stored with its code as given, alice with the MD5 hex of her password. The operation
    // therefore has to hash "pw" before it answers the challenge, but must use "vcode" unchanged.
    peer.setUsers({{"CAM1", "vcode"}, {"alice", pwDigest}});
    peer.setAnswer(ok("<SessionID>sess&amp;1</SessionID>"));
    auto op = makeOp(peer.url());
    op->setOEMID(std::string("oem7"));
    op->setFilter(kSpecial);
    // addDevice and resetLoginInfo are expected to send their code argument as this MD5 hex, while
    // removeDevice sends the same element empty.
    const std::string codeDigest = urlauth::md5Hex("code" + kSpecial);
    const std::string sid = "sess&1";
    struct Case {
        std::function<void()> start;
        const char* transaction;
        const char* method;
        // True if the request goes to the path of the configured URL, false if it goes to
        // /ipcam/ssservice.
        bool configured;
        // What follows Random, in the order sent and with entities resolved. An empty value still
        // demands the element. Passwords in these fields are expected as given, not hashed, and
        // the confirming field repeats the new one.
        Fields fields;
    } cases[] = {
        {[&] {
             // CAM1 and vcode serve as the digest credentials and have no field below. dev and
             // attr have none either, so the exact comparison also shows that they are not sent.
             op->registerCamera("CAM1", "vcode", "user" + kSpecial, "pass" + kSpecial, "m@x" + kSpecial, "dev", "attr");
         },
         "UserRegistration",
         "registerCameraAuthSuccess",
         true,
         {{"SoapConfigData", ""},
          {"OEMID", "oem7"},
          {"UserName", "user" + kSpecial},
          {"Password", "pass" + kSpecial},
          {"ConfirmPassword", "pass" + kSpecial},
          {"EMailBox", "m@x" + kSpecial}}},
        {[&] { op->login("alice", "pw"); },
         "UserLogin",
         "loginAuthSuccess",
         true,
         {{"FilterType", "1"}, {"FilterContent", kSpecial}, {"SoapConfigData", ""}, {"OEMID", "oem7"}}},
        {[&] {
             // Set by hand, so the expected id doesn't depend on the login answer. It is not set
             // again: the cases after this one show that it survives logout.
             op->setSessionId(sid);
             op->logout();
         },
         "UserLogout",
         "logoutAuthSuccess",
         false,
         {{"SoapConfigData", ""}, {"SessionID", sid}, {"OEMID", "oem7"}}},
        {[&] { op->getDeviceList(); },
         "QueryUserDeviceList",
         "getDeviceListAuthSuccess",
         false,
         {{"SoapConfigData", ""}, {"SessionID", sid}, {"OEMID", "oem7"}}},
        {[&] { op->addDevice("S" + kSpecial, "code" + kSpecial); },
         "AddDevice",
         "addDeviceAuthSuccess",
         false,
         {{"SoapConfigData", ""},
          {"SessionID", sid},
          {"EquipNo", "S" + kSpecial},
          {"EquipAuthenticationCode", codeDigest},
          {"OEMID", "oem7"}}},
        {[&] { op->removeDevice("S" + kSpecial); },
         "RemoveDevice",
         "removeDeviceAuthSuccess",
         false,
         {{"SoapConfigData", ""},
          {"SessionID", sid},
          {"EquipNo", "S" + kSpecial},
          {"EquipAuthenticationCode", ""},
          {"OEMID", "oem7"}}},
        {[&] { op->modifyLoginInfo("old" + kSpecial, "new" + kSpecial, "e" + kSpecial); },
         "UserInfoModification",
         "modifyUserInfoAuthSuccess",
         false,
         {{"SoapConfigData", ""},
          {"SessionID", sid},
          {"OEMID", "oem7"},
          {"OldPassword", "old" + kSpecial},
          {"NewPassword", "new" + kSpecial},
          {"ConfirmNewPassword", "new" + kSpecial},
          {"EMailBox", "e" + kSpecial}}},
        {[&] { op->claimPassword("u" + kSpecial); },
         "UserPasswordClaim",
         "claimPasswordAuthSuccess",
         false,
         {{"SoapConfigData", ""}, {"UserName", "u" + kSpecial}, {"OEMID", "oem7"}}},
        {[&] { op->resetLoginInfo("S1", "code" + kSpecial, "np" + kSpecial, "e@x"); },
         "UserLoginReset",
         "resetUserLoginInfoAuthSuccess",
         false,
         {{"SoapConfigData", ""},
          {"EquipNo", "S1"},
          {"EquipAuthenticationCode", codeDigest},
          {"OEMID", "oem7"},
          {"NewPassword", "np" + kSpecial},
          {"ConfirmNewPassword", "np" + kSpecial},
          {"EMailBox", "e@x"}}},
        {[&] { op->queryDeviceInfo("S1"); },
         "QueryDeviceInfo",
         "queryDeviceInfoAuthSuccess",
         false,
         {{"SoapConfigData", ""}, {"SessionID", sid}, {"EquipNo", "S1"}, {"OEMID", "oem7"}}},
        {[&] { op->configureDeviceInfo("S1", "name" + kSpecial, "attr" + kSpecial); },
         "ConfigureDeviceInfo",
         "configureDeviceInfoAuthSuccess",
         false,
         {{"SoapConfigData", ""},
          {"SessionID", sid},
          {"EquipNo", "S1"},
          {"OEMID", "oem7"},
          {"Name", "name" + kSpecial},
          {"DevAttr", "attr" + kSpecial}}},
        {[&] { op->checkClientVersion(); },
         "CheckLatestVersion",
         "checkClientVersionAuthSuccess",
         false,
         {{"SoapConfigData", ""},
          {"OEMID", "oem7"},
          {"Name", "Mac OS"},
          {"Manufacturer", "qorv"},
          {"CurrentVersion", "1.0.0"}}},
    };
    std::set<std::string> randoms;
    auto hex32 = [](const std::string& s) {
        return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
    };
    size_t seen = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        c.start();
        // The next case may start only after this outcome, because a new request would abandon a
        // pending one.
        ASSERT_TRUE(waitOutcomes(i + 1)) << c.transaction;
        EXPECT_EQ(rec->outcomes[i].method, c.method);
        SoapParser p;
        EXPECT_TRUE(p.parse(rec->outcomes[i].body)) << c.transaction;
        EXPECT_TRUE(p.responseSuccess());
        EXPECT_FALSE(op->isPending());

        // Each request was read twice by gSOAP: once unauthenticated (challenged), once with the digest.
        auto reqs = peer.requests();
        // The list holds the whole history: case 0 leaves 2 entries and case 1 leaves 4, so the
        // pair of case i starts at index 2 * i. The exact count also shows that each operation
        // goes through a new challenge instead of sending a digest ahead.
        ASSERT_EQ(reqs.size(), seen + 2) << c.transaction;
        const auto& first = reqs[seen];
        const auto& r = reqs[seen + 1];
        seen = reqs.size();
        EXPECT_EQ(first.auth, "none");
        EXPECT_EQ(r.auth, "ok") << c.transaction;
        EXPECT_EQ(r.user, c.configured && i == 0 ? "CAM1" : "alice");
        EXPECT_EQ(r.path, c.configured ? "/ipcam/soapservice" : "/ipcam/ssservice") << c.transaction;
        Fields want = {{"Version", "1.0.0"}, {"CharSet", "GBK"}, {"TransactionName", c.transaction}};
        // Random can't be foretold, so it is copied from the request, at index 3 behind Version,
        // CharSet and TransactionName. The size is asserted first to keep that index in range; the
        // value's form is checked on its own below.
        ASSERT_GE(r.fields.size(), 4u);
        want.push_back({"Random", r.fields[3].second});
        want.insert(want.end(), c.fields.begin(), c.fields.end());
        EXPECT_EQ(r.fields, want) << c.transaction;
        EXPECT_TRUE(hex32(r.fields[3].second)) << r.fields[3].second;
        EXPECT_EQ(first.fields, r.fields); // the body is sent again unchanged
        EXPECT_EQ(r.header("Host"), "cloud.test");
        EXPECT_EQ(r.header("User-Agent"), "qSOAP/1.0");
        EXPECT_EQ(r.header("Content-Type"), "text/xml;charset=utf-8");
        for (const char* absent : {"SOAPAction", "Expect", "Cookie"})
            EXPECT_FALSE(r.header(absent)) << absent;
        randoms.insert(r.fields[3].second);
    }
    EXPECT_EQ(randoms.size(), std::size(cases)); // a fresh nonce for every request
}

// A reader turns CR and CRLF into LF: a name with carriage returns (and a tab and line feeds, which
// go out as they are) is read back by libxml2 from the bytes the service received as it was given.
TEST_F(SoapPeerTest, CarriageReturnsInADeviceNameArriveUnchangedOnceParsed) {
    // No users are set, and each operation is expected to take a single request, not the two of a
    // digest exchange.
    peer.setAnswer(ok());
    auto op = makeOp(peer.url());
    // Sent raw, "cam\r\nroom" would be read back as "cam\nroom", so each CR has to travel as a
    // character reference. The second pair holds nothing but line ends, which would also be lost
    // if white space were trimmed.
    const std::string texts[][2] = {{"cam\r\nroom\r2\tx\ny", "attr\r"}, {"\r", "\r\n\r\n"}};
    for (size_t i = 0; i < std::size(texts); ++i) {
        op->configureDeviceInfo("S1", texts[i][0], texts[i][1]);
        ASSERT_TRUE(waitOutcomes(i + 1));
        const auto reqs = peer.requests();
        ASSERT_EQ(reqs.size(), i + 1);
        EXPECT_EQ(reqs.back().xmlText("Name"), texts[i][0]);
        EXPECT_EQ(reqs.back().xmlText("DevAttr"), texts[i][1]);
    }
}

// The peer stores the hash of "right", so the answer to the first challenge is wrong and another
// 401 ends the request. The second half logs in on the same operation to show that the refusal
// leaves nothing behind.
TEST_F(SoapPeerTest, RefusedCredentialReportsOnceAndTheNextRequestStartsAfresh) {
    peer.setUsers({{"alice", urlauth::md5Hex("right")}});
    peer.setAnswer(ok());
    auto op = makeOp(peer.url());
    op->login("alice", "wrong");
    ASSERT_TRUE(waitOutcomes(1));
    // Gives a second callback the chance to arrive before the count is checked.
    loop.runUntilIdle();
    ASSERT_EQ(rec->outcomes.size(), 1u);
    EXPECT_EQ(rec->outcomes[0].method, "loginAuthFail");
    EXPECT_EQ(rec->outcomes[0].status, 401u);
    // The count is back at 0 after giving up, and stands at 1 after the login below, which meets
    // one challenge and answers it.
    EXPECT_EQ(op->challengeCount(), 0);
    EXPECT_FALSE(op->isPending());
    auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 2u); // challenged, answered once, challenged again, given up
    EXPECT_EQ(reqs[1].auth, "bad");

    op->login("alice", "right");
    ASSERT_TRUE(waitOutcomes(2));
    EXPECT_EQ(rec->outcomes[1].method, "loginAuthSuccess");
    EXPECT_EQ(peer.requests().back().auth, "ok");
    EXPECT_EQ(op->challengeCount(), 1);
}

// Both calls are made without running the loop in between, so the second starts while the first is
// still pending.
TEST_F(SoapPeerTest, ANewRequestAbandonsThePendingOne) {
    peer.setAnswer(ok());
    auto op = makeOp(peer.url());
    op->getDeviceList();
    op->checkClientVersion(); // the first one's outcome must never arrive under this kind
    ASSERT_TRUE(waitOutcomes(1));
    // The abandoned request may or may not have reached the peer, so the number of requests is
    // left open and only the last one is checked.
    auto reqs = peer.requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.back().field("TransactionName"), "CheckLatestVersion");
    ASSERT_TRUE(loop.runUntil([&] { return !op->isPending(); }, 5));
    loop.runUntilIdle();
    ASSERT_EQ(rec->outcomes.size(), 1u);
    EXPECT_EQ(rec->outcomes[0].method, "checkClientVersionAuthSuccess");
}

// AuthSuccess means that an answer's body came through, not that the service did what was asked.
// The receiver has to parse it: here the body parses, but without success and with error code -1.
TEST_F(SoapPeerTest, FaultAnswerReachesTheSuccessPathWithItsBody) {
    peer.setFault(true);
    auto op = makeOp(peer.url());
    op->checkClientVersion();
    ASSERT_TRUE(waitOutcomes(1));
    EXPECT_EQ(rec->outcomes[0].method, "checkClientVersionAuthSuccess");
    EXPECT_NE(rec->outcomes[0].body.find("Fault"), std::string::npos);
    SoapParser p;
    EXPECT_TRUE(p.parse(rec->outcomes[0].body));
    EXPECT_FALSE(p.responseSuccess());
    EXPECT_EQ(p.getErrorCode(), -1);
}

// A refused login is reported through AuthFail with its status, but a request that times out calls
// neither callback. Its end shows in isPending turning false.
TEST_F(SoapPeerTest, SilentPeerEndsTheRequestWithoutAnOutcomeAfterTheIdleTimeout) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    listen(fd, 4); // the kernel accepts; nobody ever answers
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    auto op = makeOp("http://127.0.0.1:" + std::to_string(ntohs(sa.sin_port)) + "/ipcam/soapservice", 1);
    auto t0 = std::chrono::steady_clock::now();
    op->login("alice", "pw");
    EXPECT_TRUE(op->isPending());
    ASSERT_TRUE(loop.runUntil([&] { return !op->isPending(); }, 10));
    // The timeout is 1 second. A bound of 900 ms leaves room for timer rounding and still shows
    // that the request did not end at once, as it might on a refused connection.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    loop.runUntilIdle();
    EXPECT_TRUE(rec->outcomes.empty());
    // Kept open until here, since closing the listening socket earlier would end the connection
    // and so test a reset, not silence.
    close(fd);
}

// The request is given up when the peer has read it and an answer may already be on its way, so
// close has to keep that answer from the delegate.
TEST_F(SoapPeerTest, CloseWhilePendingDeliversNothing) {
    peer.setUsers({{"alice", urlauth::md5Hex("pw")}});
    peer.setAnswer(ok());
    auto op = makeOp(peer.url());
    op->login("alice", "pw");
    // Wait until gSOAP has read the request, then give up on it.
    ASSERT_TRUE(loop.runUntil([&] { return !peer.requests().empty(); }, 10));
    op->close();
    EXPECT_FALSE(op->isPending());
    // A second operation on the same peer runs to its end; the first one stays silent.
    auto other = std::make_shared<Recorder>();
    auto op2 = makeOp(peer.url());
    // Replaces the rec that makeOp has set. With separate recorders, anything found in rec can
    // only come from the closed operation.
    op2->setDelegate(other);
    op2->login("alice", "pw");
    ASSERT_TRUE(loop.runUntil([&] { return !other->outcomes.empty(); }, 15));
    loop.runUntilIdle();
    EXPECT_EQ(other->outcomes[0].method, "loginAuthSuccess");
    EXPECT_TRUE(rec->outcomes.empty());
}

TEST_F(SoapPeerTest, ParserTablesFromAnswersGsoapWrote) {
    // CAM-A is complete; CAM-B lacks the SIP Domain and Port and has an empty Name; the third item
    // has no EquipNo and is left out; CAM-C comes twice but counts once, with the Name and Online
    // of its second item. Five items thus give three devices.
    peer.setAnswer(
        ok("<SessionID>S-77</SessionID>"
           "<UserConfigInfo><SipServer><Name>acct-sip</Name><Domain>sip.example</Domain><IP>10.0.0.1</IP>"
           "<Port>5060</Port></SipServer><StunServer><Server>10.0.0.9</Server><Port>3478</Port></StunServer>"
           "<Account>acct-1</Account></UserConfigInfo>"
           "<UserDeviceList>"
           "<Item><EquipNo>CAM-A</EquipNo><Name>Front &amp; &lt;door&gt;</Name><Account>sip-a</Account>"
           "<Online>1</Online><Platform>2</Platform><OEMID>9</OEMID>"
           "<SipServer><Name>cam-sip</Name><Domain>d.example</Domain><IP>10.1.1.1</IP><Port>5070</Port></SipServer>"
           "<SipServerEx1><IP>10.9.9.9</IP><Port>1</Port></SipServerEx1>"
           "<StunServer><Server>10.1.1.2</Server><Port>3479</Port></StunServer></Item>"
           "<Item><EquipNo>CAM-B</EquipNo><Name></Name><Online>0</Online>"
           "<SipServer><Name>b-sip</Name><IP>10.2.2.2</IP></SipServer></Item>"
           "<Item><Name>no serial</Name></Item>"
           "<Item><EquipNo>CAM-C</EquipNo><Name>first</Name></Item>"
           "<Item><EquipNo>CAM-C</EquipNo><Name>second</Name><Online>1</Online></Item>"
           "</UserDeviceList>"));
    auto op = makeOp(peer.url());
    op->getDeviceList();
    ASSERT_TRUE(waitOutcomes(1));
    // Refers into outcomes, whose storage may move when the next outcome is added, so it must not
    // be used after the second request below.
    const std::string& body = rec->outcomes[0].body;
    EXPECT_NE(body.find("<ns1:UserOperationResponse>"), std::string::npos) << body; // gSOAP's own writing
    SoapParser p;
    ASSERT_TRUE(p.parse(body));
    EXPECT_TRUE(p.responseSuccess());
    EXPECT_EQ(p.getErrorCode(), 0);
    EXPECT_EQ(p.errInfoDict(), (SoapParser::Dict{{"Code", "0"}, {"Description", "OK"}}));
    EXPECT_EQ(p.getSessionId(), "S-77");
    EXPECT_EQ(p.getGeneralAttribute().at("Version"), "1.0.0");
    EXPECT_EQ(p.getDeviceNumberArray(), (std::vector<std::string>{"CAM-A", "CAM-B", "CAM-C"}));
    EXPECT_EQ(p.getDeviceAmount(), 3);
    EXPECT_EQ(
        p.sipConfigDict(),
        (SoapParser::Dict{{"Name", "acct-sip"}, {"Domain", "sip.example"}, {"IP", "10.0.0.1"}, {"Port", "5060"}}));

    // nullopt stands for a value the parser must report as missing, as with CAM-B's empty Name.
    // Its account is missing too: unlike the SIP server entries, the account-level acct-1 does not
    // fill in for a device without one.
    struct Row {
        std::string serial;
        std::optional<std::string> name, oem;
        bool online;
        std::optional<std::string> sipName, sipDomain, sipIp, sipPort, account, stunIp, stunPort;
    } rows[] = {
        {"CAM-A", "Front & <door>", "9", true, "cam-sip", "d.example", "10.1.1.1", "5070", "sip-a", "10.1.1.2", "3479"},
        // Missing SIP entries come from the account-level SipServer; no StunServer: nothing.
        {"CAM-B", std::nullopt, std::nullopt, false, "b-sip", "sip.example", "10.2.2.2", "5060", std::nullopt,
         std::nullopt, std::nullopt},
        {"CAM-C", "second", std::nullopt, true, "acct-sip", "sip.example", "10.0.0.1", "5060", std::nullopt,
         std::nullopt, std::nullopt},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(p.getDeviceNameForNumber(r.serial), r.name) << r.serial;
        EXPECT_EQ(p.getOEMID(r.serial), r.oem) << r.serial;
        EXPECT_EQ(p.deviceIsOnline(r.serial), r.online) << r.serial;
        EXPECT_EQ(p.getSipServerName(r.serial), r.sipName) << r.serial;
        EXPECT_EQ(p.getSipServerDomain(r.serial), r.sipDomain) << r.serial;
        EXPECT_EQ(p.getSipServerIp(r.serial), r.sipIp) << r.serial;
        EXPECT_EQ(p.getSipServerPort(r.serial), r.sipPort) << r.serial;
        EXPECT_EQ(p.getSipAccount(r.serial), r.account) << r.serial;
        EXPECT_EQ(p.getStunServerIp(r.serial), r.stunIp) << r.serial;
        EXPECT_EQ(p.getStunServerPort(r.serial), r.stunPort) << r.serial;
    }
    // The lookup by name gives nothing if either the serial or the attribute name is missing.
    EXPECT_EQ(p.attributeOfDevice(std::string("CAM-A"), std::string("Platform")), "2");
    EXPECT_FALSE(p.attributeOfDevice(std::string("CAM-A"), std::nullopt));
    EXPECT_FALSE(p.attributeOfDevice(std::nullopt, std::string("Platform")));
    EXPECT_EQ(p.cameraSipServerConfigDict().at("CAM-A").size(), 4u); // the Ex servers are not mixed in

    // Query answer: the whole leaf level of WSResponse, and an error code gSOAP wrote.
    peer.setAnswer(
        "<WSResponse><ErrorInfo><Code>-415</Code><Description>no such device</Description></ErrorInfo>"
        "<Name>cam</Name><DevAttr>x</DevAttr><Model>M1</Model><LatestFirmwareVersion>2.0</LatestFirmwareVersion>"
        "</WSResponse>");
    op->queryDeviceInfo("CAM-A");
    ASSERT_TRUE(waitOutcomes(2));
    SoapParser q;
    ASSERT_TRUE(q.parse(rec->outcomes[1].body));
    EXPECT_FALSE(q.responseSuccess());
    EXPECT_EQ(q.getErrorCode(), -415);
    // Compared whole, so it also shows that Code and Description from ErrorInfo stay out of the
    // general attributes.
    EXPECT_EQ(q.getGeneralAttribute(),
              (SoapParser::Dict{{"Name", "cam"}, {"DevAttr", "x"}, {"Model", "M1"}, {"LatestFirmwareVersion", "2.0"}}));
    EXPECT_EQ(q.getDeviceAmount(), 0);
}

// Builds its own peer instead of using the fixture, because the certificate has to be passed in
// the options. One request is made with that certificate trusted and one without, both against the
// same peer.
TEST(SoapOperationHttps, EndpointSettingWithHttpsIsServed) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/soaptls.XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string dir = tmpl;
    // The subjectAltName entry is there because a client that connects to an IP address checks it
    // against the certificate's IP entries. server.pem joins key and certificate in one file for
    // the peer, and && stops the chain if openssl fails, so the status checked below covers both
    // steps.
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                            dir + "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1 && cat " + dir + "/key.pem " +
                            dir + "/cert.pem > " + dir + "/server.pem";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    {
        // The inner scope ends the peer and releases both operations before their certificate
        // files are removed.
        CloudService::Options o;
        o.ns = kNs;
        o.certFile = dir + "/server.pem";
        CloudService peer(o);
        ASSERT_TRUE(peer.running());
        peer.setUsers({{"alice", urlauth::md5Hex("pw")}});
        peer.setAnswer(ok("<SessionID>tls</SessionID>"));
        RunLoop loop;
        auto rec = std::make_shared<Recorder>();
        SoapServiceSettings s;
        s.serviceNamespace = kNs;
        // A self-signed certificate is its own issuer, so it can also serve as the CA file.
        s.caFile = dir + "/cert.pem";
        auto op = SoapOperation::initWithUrl(peer.url(), s, loop);
        op->setDelegate(rec);
        ASSERT_EQ(peer.url().rfind("https://", 0), 0u);
        op->login("alice", "pw");
        ASSERT_TRUE(loop.runUntil([&] { return !rec->outcomes.empty(); }, 15));
        ASSERT_EQ(rec->outcomes[0].method, "loginAuthSuccess");
        SoapParser p;
        ASSERT_TRUE(p.parse(rec->outcomes[0].body));
        EXPECT_EQ(p.getSessionId(), "tls");

        // Without the certificate's trust the request fails at TLS and delivers nothing.
        s.caFile = dir + "/key.pem";
        // key.pem exists but holds no certificate, so nothing in it vouches for the peer.
        auto untrusted = SoapOperation::initWithUrl(peer.url(), s, loop);
        auto rec2 = std::make_shared<Recorder>();
        untrusted->setDelegate(rec2);
        untrusted->login("alice", "pw");
        // No outcome is expected, so the end of the request is what the test has to wait for.
        ASSERT_TRUE(loop.runUntil([&] { return !untrusted->isPending(); }, 15));
        loop.runUntilIdle();
        EXPECT_TRUE(rec2->outcomes.empty());
    }
    fs::remove_all(dir);
}
