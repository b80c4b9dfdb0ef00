// The cloud log-in through the real CloudAcct against the gSOAP cloud service peer on loopback:
// the session a success leaves, the service's codes and an HTTP 401 as their texts, and inputs
// the checks refuse never reaching the service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "CloudService.h"
#include "shell/CloudLogIn.h"
#include "shell/LoginChecks.h"
#include "shell/Texts.h"
#include "ui/services/Strings.h"

namespace {

// Logs in over real HTTP to a service peer that lives as long as the fixture. Each test gives the
// peer its answer, logs in, then reads the outcome, the shared session and the peer's list of
// received requests. The set-up must run before any log-in, since it points the environment at the
// peer's port and fixes the texts that failures are built from. Session, strings and environment
// outlive a test object, so the tear-down resets them.
const std::string kNamespace = "http://www.example.com/UserService/";

// Nothing is escaped here, so a value has to be valid XML content already.
std::string element(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

// The code stands inside ErrorInfo and the rest follows it as a sibling, so a bare answer("-406")
// is a complete failure answer.
std::string answer(const std::string& code, const std::string& rest = "") {
    return "<WSResponse><ErrorInfo><Code>" + code + "</Code><Description>d</Description></ErrorInfo>" + rest +
           "</WSResponse>";
}

class CloudLogInPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here ends the set-up and skips the test body, so no log-in is tried
        // without a peer.
        ASSERT_TRUE(peer.running());
        setenv("VQ_CLOUD_NAMESPACE", kNamespace.c_str(), 1);
        setenv("VQ_CLOUD_SERVICE_BASE", ("http://127.0.0.1:" + std::to_string(peer.port())).c_str(), 1);
        setenv("VQ_CLOUD_SERVICE_HOST", ("127.0.0.1:" + std::to_string(peer.port())).c_str(), 1);
        unsetenv("VQ_CLOUD_CA_FILE");
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        for (uint32_t id : {416u, 417u, 418u, 419u, 420u})
            strings->table.byId[id] = "text " + std::to_string(id);
        // These three join into one failure text: "Login" + " failed" + " [wrong name or key]!".
        // The leading space belongs to 116.
        strings->table.byId[264] = "Login";
        strings->table.byId[116] = " failed";
        strings->table.byId[314] = "wrong name or key";
        SetResourceStrings(strings);
    }
    void TearDown() override {
        app::EndCloudSession();
        SetResourceStrings(nullptr);
        for (const char* name : {"VQ_CLOUD_NAMESPACE", "VQ_CLOUD_SERVICE_BASE", "VQ_CLOUD_SERVICE_HOST"})
            unsetenv(name);
    }
    // The options are filled in by a lambda called on the spot, so the peer is already
    // constructed, and its port known, when SetUp runs. Its namespace is the same constant the
    // environment variable gets.
    vq::test::CloudService peer{[] {
        vq::test::CloudService::Options o;
        o.ns = kNamespace;
        return o;
    }()};
};

TEST_F(CloudLogInPeer, ASuccessKeepsTheSessionItemsAndTheBulletin) {
    // Every value differs from the others, so two fields swapped while reading the answer would
    // fail a comparison below.
    peer.setAnswer(answer("0", element("SessionID", "session-9") +
                                   "<Bulletin><Type>1</Type><Message>maintenance tonight</Message></Bulletin>"
                                   "<UserConfigInfo><SipServer>" +
                                   element("Name", "sip-a") + element("Domain", "dom-a") + element("IP", "10.2.0.1") +
                                   element("Port", "5061") + "</SipServer><StunServer>" + element("Server", "stun-a") +
                                   element("Port", "3479") + "</StunServer>" + element("Account", "client-7") +
                                   element("Password", "cfg-pw") + "</UserConfigInfo>"));
    const std::string password(64, 'p');
    // 0 means no refusal text. 64 characters is the longest password accepted: 65 is refused with
    // 384 in the last test.
    ASSERT_EQ(app::LoginInputTextId("alice", password), 0u);
    const app::LogInOutcome outcome = app::CloudLogIn("alice", password);
    ASSERT_TRUE(outcome.loggedIn) << outcome.failureText;
    const app::CloudSession& s = app::Session();
    EXPECT_EQ(s.sessionId, "session-9");
    EXPECT_EQ(s.sipServerName, "sip-a");
    EXPECT_EQ(s.sipServerDomain, "dom-a");
    EXPECT_EQ(s.sipServerIp, "10.2.0.1");
    EXPECT_EQ(s.sipServerPort, "5061");
    EXPECT_EQ(s.stunServer, "stun-a");
    EXPECT_EQ(s.stunPort, "3479");
    EXPECT_EQ(s.configuredAccount, "client-7");
    // The answer carries a password of its own, "cfg-pw", which must not replace the one the user
    // typed.
    EXPECT_EQ(s.typedPassword, password);
    EXPECT_EQ(s.bulletinText, "maintenance tonight");
    EXPECT_TRUE(app::ShowsBulletin(s));
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/ipcam/soapservice");
}

TEST_F(CloudLogInPeer, TheServicesCodesAndA401BecomeTheirTexts) {
    const struct {
        const char* code;
        const char* text;
    } codes[] = {{"-406", "text 417"}, {"-407", "text 418"}, {"-408", "text 419"}, {"-500", "text 420"}};
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        peer.setAnswer(answer(c.code));
        const app::LogInOutcome outcome = app::CloudLogIn("alice", "secret");
        EXPECT_FALSE(outcome.loggedIn);
        EXPECT_EQ(outcome.failureText, c.text);
        EXPECT_EQ(app::Session().loginRequest, nullptr);
    }
    // The service asks for credentials the request does not carry.
    peer.setUsers({{"someone", "else"}});
    // The peer still holds the -500 answer from the loop, which would give "text 420". The
    // different text below shows that the 401 decided the outcome.
    const app::LogInOutcome refused = app::CloudLogIn("alice", "secret");
    EXPECT_FALSE(refused.loggedIn);
    EXPECT_EQ(refused.failureText, "Login failed [wrong name or key]!");
}

TEST_F(CloudLogInPeer, InputsTheChecksRefuseNeverReachTheService) {
    // With a success answer waiting, a refused input that was sent all the same would come back
    // logged in.
    peer.setAnswer(answer("0", element("SessionID", "s")));
    const std::string max(64, 'u'), over(65, 'u');
    const struct {
        std::string user, password;
        uint32_t refused;
    } cases[] = {{over, "pw", 383}, {"alice", std::string(65, 'p'), 384}, {"alice", "p&w", 386}, {"", "pw", 381}};
    for (const auto& c : cases) {
        const app::LogInOutcome outcome = app::AttemptCloudLogIn(c.user, c.password);
        EXPECT_EQ(outcome.refusedInput, c.refused);
        EXPECT_FALSE(outcome.loggedIn);
    }
    EXPECT_TRUE(peer.requests().empty()) << "a refused input is never sent";
    // 64 characters pass and are sent.
    EXPECT_TRUE(app::AttemptCloudLogIn(max, max).loggedIn);
    // The list was empty before this attempt, so the single entry is the accepted log-in.
    EXPECT_EQ(peer.requests().size(), 1u);
}

} // namespace
