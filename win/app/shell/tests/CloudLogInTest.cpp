// The cloud log-in's request against the recording CloudAcct fake: its items, the texts of the
// service's codes and of a transport failure, and the session a success leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "apptest/FakeCloudAcct.h"
#include "shell/CloudLogIn.h"
#include "shell/Texts.h"
#include "ui/services/Strings.h"

namespace {

// Runs the log-in against a fake that records each call and hands back prepared answers, so no
// network is involved. A test fills the fake's answers or return values first, calls
// app::CloudLogIn, then compares the recorded calls and the shared session. The count of
// RemoteServiceUninit calls shows who still holds a request: a success keeps it open in the
// session until EndCloudSession, a failure gives it back at once.
class CloudLogInTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Given without a trailing slash: the log-in's path and the session's endpoint path are
        // both appended to it.
        setenv("VQ_CLOUD_SERVICE_BASE", "http://127.0.0.1:8080", 1);
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        for (uint32_t id : {416u, 417u, 418u, 419u, 420u})
            strings->table.byId[id] = "text " + std::to_string(id);
        strings->table.byId[264] = "Login";
        strings->table.byId[116] = " failed";
        strings->table.byId[314] = "wrong name or key";
        strings->table.byId[315] = "check the network";
        SetResourceStrings(strings);
    }
    void TearDown() override {
        // The fake is a member and outlives TearDown, so a request still open in the session is
        // released while the fake exists.
        app::EndCloudSession();
        SetResourceStrings(nullptr);
        unsetenv("VQ_CLOUD_SERVICE_BASE");
    }
    vq::apptest::FakeCloudAcct cloud;
};

TEST_F(CloudLogInTest, TheRequestCarriesItsFourItemsAndASuccessFillsTheSession) {
    const std::string password(64, 'p'); // kept whole, not cut to 31
    // Keys are the item ids the log-in reads back. For example 0x200000b ends up in sessionId and
    // 0x2000014 in sipServerPort, while 0x200000f and 0x2000010 are the bulletin's type and text.
    cloud.answers = {{0x200000b, "session-1"},
                     {0x2000011, "sip.example"},
                     {0x2000012, "example"},
                     {0x2000013, "10.0.0.1"},
                     {0x2000014, "5060"},
                     {0x200001d, "stun.example"},
                     {0x200001e, "3478"},
                     {0x2000023, "client-7"},
                     {0x2000024, "configured"},
                     {0x200000f, "1"},
                     {0x2000010, "maintenance tonight"}};
    const app::LogInOutcome outcome = app::CloudLogIn("alice", password);
    EXPECT_TRUE(outcome.loggedIn);
    EXPECT_TRUE(outcome.failureText.empty());
    const auto inits = cloud.callsOf("RemoteServiceInit");
    ASSERT_EQ(inits.size(), 1u);
    // The fake records arguments as text, with a null pointer as "(null)".
    EXPECT_EQ(inits[0].args, (std::vector<std::string>{"30000", "2", "(null)", "(null)", "(null)", "(null)"}));
    // One entry is required before begin() is read.
    ASSERT_EQ(cloud.added.size(), 1u);
    const auto& items = cloud.added.begin()->second;
    // The whole map is compared, so an additional item fails the test just as a missing one does.
    EXPECT_EQ(items, (std::map<int32_t, std::string>{{0x2000001, "http://127.0.0.1:8080/ipcam/soapservice"},
                                                     {0x2000003, "alice"},
                                                     {0x2000004, password},
                                                     {0x2000009, "0"}}));
    const app::CloudSession& s = app::Session();
    EXPECT_NE(s.loginRequest, nullptr);
    EXPECT_EQ(s.sessionId, "session-1");
    EXPECT_EQ(s.serviceEndpoint, "http://127.0.0.1:8080/ipcam/ssservice") << "the session's requests' endpoint";
    EXPECT_EQ(s.sipServerName, "sip.example");
    EXPECT_EQ(s.sipServerDomain, "example");
    EXPECT_EQ(s.sipServerIp, "10.0.0.1");
    EXPECT_EQ(s.sipServerPort, "5060");
    EXPECT_EQ(s.stunServer, "stun.example");
    EXPECT_EQ(s.stunPort, "3478");
    EXPECT_EQ(s.configuredAccount, "client-7");
    EXPECT_EQ(s.typedPassword, password);
    EXPECT_TRUE(app::ShowsBulletin(s));
    EXPECT_EQ(cloud.count("RemoteServiceUninit"), 0u) << "the request stays open for the device list";
    app::EndCloudSession();
    EXPECT_EQ(cloud.count("RemoteServiceUninit"), 1u);
    EXPECT_EQ(app::Session().loginRequest, nullptr);
    EXPECT_TRUE(app::Session().typedPassword.empty());
    // A refresh's request kept by the device window goes with the session too.
    app::Session().refreshRequest = Exports().RemoteServiceInit(30000, 4, nullptr, nullptr, nullptr, nullptr);
    // The log-in request is already null, so only the refresh request is released and the count
    // goes from 1 to 2. A second release of the old request would make it 3.
    app::EndCloudSession();
    EXPECT_EQ(cloud.count("RemoteServiceUninit"), 2u);
    EXPECT_EQ(app::Session().refreshRequest, nullptr);
}

TEST_F(CloudLogInTest, TheServicesCodesAndTransportFailuresBecomeTheirTexts) {
    // A null serviceCode stands for a failure without any code from the service, so errorCode
    // alone has to choose the text: 401 gives the text about name or key, 28 the one about the
    // network.
    struct Case {
        int32_t errorCode;
        const char* serviceCode;
        std::string text;
    } cases[] = {
        {1, "0", "text 416"},
        {1, "-406", "text 417"},
        {1, "-407", "text 418"},
        {1, "-408", "text 419"},
        {1, "-500", "text 420"},
        {401, nullptr, "Login failed [wrong name or key]!"},
        {28, nullptr, "Login failed [check the network]!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Set anew on each turn, so that every attempt's execute call fails.
        cloud.willReturn("RemoteServiceExecute", {-1});
        cloud.errorCode = c.errorCode;
        // Without this the -500 of an earlier turn would still be there for the 401 and 28 cases,
        // which must have no service code.
        cloud.answers.clear();
        if (c.serviceCode) cloud.answers[0x200000d] = c.serviceCode;
        // The count runs on over all turns, so each attempt is measured against the value just
        // before it.
        const size_t freed = cloud.count("RemoteServiceUninit");
        const app::LogInOutcome outcome = app::CloudLogIn("alice", "secret");
        EXPECT_FALSE(outcome.loggedIn);
        EXPECT_EQ(outcome.failureText, c.text);
        EXPECT_EQ(cloud.count("RemoteServiceUninit"), freed + 1) << "a failed attempt keeps nothing";
        EXPECT_EQ(app::Session().loginRequest, nullptr);
    }
    // No request could be made: nothing to show.
    cloud.willReturn("RemoteServiceInit", {0});
    const app::LogInOutcome none = app::CloudLogIn("alice", "secret");
    EXPECT_FALSE(none.loggedIn);
    EXPECT_TRUE(none.failureText.empty());
}

// Both conditions are needed: type one and a text that is not empty. The type is read as a number,
// so "01" counts as 1, while an empty type shows nothing.
TEST(CloudBulletin, ShownForTypeOneWithText) {
    app::CloudSession s;
    const struct {
        const char* type;
        const char* text;
        bool shown;
    } cases[] = {{"1", "news", true}, {"1", "", false}, {"2", "news", false}, {"", "news", false}, {"01", "x", true}};
    for (const auto& c : cases) {
        s.bulletinType = c.type;
        s.bulletinText = c.text;
        EXPECT_EQ(app::ShowsBulletin(s), c.shown) << c.type << " " << c.text;
    }
}

} // namespace
