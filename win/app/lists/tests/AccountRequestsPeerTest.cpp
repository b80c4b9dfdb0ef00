// The account requests through the real CloudAcct against the gSOAP cloud service peer on
// loopback: what the service reads of each (path, HTTP user, items in order, the verification
// code as its MD5), the service's codes as texts, and a refused connection as the request error.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "CloudService.h"
#include "shell/AccountRequests.h"
#include "shell/Texts.h"
#include "ui/services/Strings.h"

namespace {

// The peer's options and the client's environment both take the namespace from this constant, so
// the two sides cannot drift apart.
const std::string kNamespace = "http://www.example.com/UserService/";

// Gives each string id its own text: T(137) is "t137". A joined text such as "t137t121!" then
// shows which ids were used and in what order.
std::string T(uint32_t id) {
    return std::string("t").append(std::to_string(id));
}

// The code goes into the XML as it is, so it must hold no characters that need escaping.
std::string answer(const std::string& code) {
    return "<WSResponse><ErrorInfo><Code>" + code + "</Code><Description>d</Description></ErrorInfo></WSResponse>";
}

// A loopback port nothing listens on: bound, read and closed again.
uint16_t ClosedPort() {
    // The zeroed address asks for port 0, so the system picks a free port and getsockname reads
    // back which one it was.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    // Still 0 when bind or getsockname failed.
    return port;
}

// In order: serial, verification code, user name, password, its confirmation and the mail address.
// The registration test looks for these same values in what the peer received.
const app::RegistrationInput kAccount{"SN0001", "Code1x", "alice", "Secret1", "Secret1", "alice@example.com"};

// Points the real client at a peer on this machine through environment variables. These belong to
// the whole process, so whatever SetUp or a test sets has to be unset again in TearDown.
class AccountPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the port is used. A fatal failure in SetUp also keeps the test's body from
        // running.
        ASSERT_TRUE(peer.running());
        setenv("VQ_CLOUD_NAMESPACE", kNamespace.c_str(), 1);
        UseBase("http://127.0.0.1:" + std::to_string(peer.port()));
        // A CA file named in the caller's environment would otherwise reach the client under test.
        unsetenv("VQ_CLOUD_CA_FILE");
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        // Ids 100 to 799 cover every id expected below, which run from 116 to 431.
        for (uint32_t id = 100; id < 800; ++id)
            strings->table.byId[id] = T(id);
        SetResourceStrings(strings);
    }
    void TearDown() override {
        SetResourceStrings(nullptr);
        for (const char* name : {"VQ_CLOUD_NAMESPACE", "VQ_CLOUD_SERVICE_BASE", "VQ_CLOUD_SERVICE_HOST"})
            unsetenv(name);
    }
    static void UseBase(const std::string& base) {
        setenv("VQ_CLOUD_SERVICE_BASE", base.c_str(), 1);
        setenv("VQ_CLOUD_SERVICE_HOST", base.substr(7).c_str(), 1);
    }
    // The lambda fills the options within the initializer, so the peer is built with the namespace
    // already set. Each test has its own fixture and so its own peer and request list.
    vq::test::CloudService peer{[] {
        vq::test::CloudService::Options o;
        o.ns = kNamespace;
        return o;
    }()};
};

TEST_F(AccountPeer, RegistrationSendsItsItemsAndShowsTheServicesCodes) {
    peer.setUsers({{kAccount.serial, kAccount.code}}); // the camera's serial and code, as typed
    peer.setAnswer(answer("0"));
    const app::AccountOutcome ok = app::RegisterAccount(kAccount);
    ASSERT_TRUE(ok.succeeded) << ok.text;
    EXPECT_EQ(ok.text, T(137) + T(121) + "!");
    EXPECT_EQ(ok.caption, T(137) + T(119));
    EXPECT_EQ(ok.style, app::kBoxPlain);
    // Kept in a local because r below refers to an element inside it.
    auto requests = peer.requests();
    ASSERT_FALSE(requests.empty());
    const auto& r = requests.back();
    EXPECT_EQ(r.path, "/ipcam/soapservice");
    EXPECT_EQ(r.auth, "ok");
    // The HTTP user is the camera's serial, not the account name; that name travels only as the
    // UserName item.
    EXPECT_EQ(r.user, kAccount.serial);
    EXPECT_EQ(r.field("UserName"), "alice");
    EXPECT_EQ(r.field("Password"), "Secret1");
    EXPECT_EQ(r.field("ConfirmPassword"), "Secret1");
    EXPECT_EQ(r.field("EMailBox"), "alice@example.com");
    EXPECT_EQ(r.field("OEMID"), "0");
    // Each service code with the id of the text it must show. -499 expects 420, the same id that
    // -1 and -2 get in the other two tables.
    const struct {
        const char* code;
        uint32_t text;
    } codes[] = {{"-402", 428}, {"-403", 429}, {"-404", 430}, {"-405", 431}, {"-500", 425}, {"-499", 420}};
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        peer.setAnswer(answer(c.code));
        const app::AccountOutcome refused = app::RegisterAccount(kAccount);
        // The service did answer, so requestMade holds although the account was refused.
        EXPECT_TRUE(refused.requestMade);
        EXPECT_FALSE(refused.succeeded);
        EXPECT_EQ(refused.text, T(c.text));
        EXPECT_EQ(refused.style, app::kBoxPlain);
    }
}

TEST_F(AccountPeer, ARefusedConnectionShowsTheRequestError) {
    // Replaces the base that SetUp set; the peer keeps running but is not asked.
    UseBase("http://127.0.0.1:" + std::to_string(ClosedPort()));
    const app::AccountOutcome out = app::RegisterAccount(kAccount);
    EXPECT_TRUE(out.requestMade);
    EXPECT_FALSE(out.succeeded);
    // Reads "t137t116 [t315]!": the request error, with its detail in brackets.
    EXPECT_EQ(out.text, T(137) + T(116) + " [" + T(315) + "]!");
}

TEST_F(AccountPeer, RecoverySendsTheNameAsUserAndWarnsEveryTime) {
    // A name of 64 characters has to arrive uncut.
    const std::string name(64, 'u');
    peer.setAnswer(answer("0"));
    const app::AccountOutcome ok = app::ClaimPassword(name);
    ASSERT_TRUE(ok.succeeded) << ok.text;
    EXPECT_EQ(ok.text, T(140) + T(121) + "!");
    // Recovery uses the warning style on success as well as on refusal, where registration expects
    // kBoxPlain for both.
    EXPECT_EQ(ok.style, app::kBoxWarning);
    const auto requests = peer.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, "/ipcam/ssservice");
    EXPECT_EQ(requests.back().field("UserName"), name);
    EXPECT_EQ(requests.back().field("OEMID"), "0");
    const struct {
        const char* code;
        uint32_t text;
    } codes[] = {{"-413", 426}, {"-414", 427}, {"-500", 425}, {"-1", 420}};
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        peer.setAnswer(answer(c.code));
        const app::AccountOutcome refused = app::ClaimPassword(name);
        EXPECT_EQ(refused.text, T(c.text));
        EXPECT_EQ(refused.caption, T(140) + T(119));
        EXPECT_EQ(refused.style, app::kBoxWarning);
    }
}

TEST_F(AccountPeer, AddDeviceSendsTheSessionAndTheCodesMd5) {
    peer.setAnswer(answer("0"));
    const app::AccountOutcome ok = app::AddCloudDevice("SN0001", "Code1x", "session-7");
    ASSERT_TRUE(ok.succeeded) << ok.text;
    EXPECT_EQ(ok.text, T(421));
    // Success has the plain caption T(119); a refusal below puts T(134) in front of it.
    EXPECT_EQ(ok.caption, T(119));
    const auto requests = peer.requests();
    ASSERT_FALSE(requests.empty());
    const auto& r = requests.back();
    EXPECT_EQ(r.path, "/ipcam/ssservice");
    EXPECT_EQ(r.field("SessionID"), "session-7");
    EXPECT_EQ(r.field("EquipNo"), "SN0001");
    EXPECT_EQ(r.field("EquipAuthenticationCode"), "105fcf096520b7cf5a71f1803d32e10a"); // MD5 of "Code1x"
    EXPECT_EQ(r.field("OEMID"), "0");
    const struct {
        const char* code;
        uint32_t text;
    } codes[] = {{"-401", 422}, {"-409", 423}, {"-410", 424}, {"-500", 425}, {"-2", 420}};
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        peer.setAnswer(answer(c.code));
        const app::AccountOutcome refused = app::AddCloudDevice("SN0001", "Code1x", "session-7");
        EXPECT_FALSE(refused.succeeded);
        EXPECT_EQ(refused.text, T(c.text));
        EXPECT_EQ(refused.caption, T(134) + T(119));
    }
}

} // namespace
