// The log-in flows against fake social services (lighttpd with Python CGI scripts on loopback)
// on the real clock: the Sina window catches the code and the client trades it; a refusal with
// "error_code" ends in the dictionary; Tencent fills the record from the redirect's fragment;
// Twitter goes from the request token through the callback redirect to the access token, every
// signature checked at the fake by oauthlib. No token, code, verifier or secret is logged.
#include <gtest/gtest.h>

#include <ctime>

#include <nlohmann/json.hpp>

#include "LighttpdPeer.h"
#include "app/AppResources.h"
#include "app/social/SocialLogin.h"
#include "foundation/RunLoop.h"
#include "testsupport/TempDir.h"
#include "ui/Application.h"
#include "ui/appkit/Application.h"

namespace vq::app {
namespace {

// Dummies: nothing here is a real application's key, secret or address.
const nlohmann::json kScript = {
    {"sina",
     {{"client_id", "3000000001"},
      {"client_secret", "sina-secret-dummy-77"},
      {"code", "sina-code-dummy-41"},
      {"token", "sina-token-dummy-93"},
      {"uid", "1900000002"},
      {"expires_in", 86400}}},
    {"tencent", {{"client_id", "801000002"}}},
    {"twitter",
     {{"consumer_key", "tw-consumer-key-dummy"},
      {"consumer_secret", "tw-consumer-secret-dummy-55"},
      {"callback_scheme", "vqtwittertest"},
      {"request_token", "tw-request-token-dummy-12"},
      {"request_secret", "tw-request-secret-dummy-34"},
      {"verifier", "tw-verifier-dummy-56"},
      {"access_token", "tw-access-token-dummy-78"},
      {"access_secret", "tw-access-secret-dummy-90"},
      {"user_id", "12345"},
      {"screen_name", "vq_test"}}},
};
// The tail the fake adds to its redirect when a script names it under "then". The Tencent test
// compares each field with the values written here, so the two must be changed together.
const char* kTencentGrant =
    "#access_token=tx-token-dummy-21&expires_in=604800&openid=tx-openid-7&openkey=tx-openkey-dummy-63";
// What the last test looks for in the log. It repeats the dummies of kScript, of kTencentGrant and
// of the Tencent app secret set in FlowRig. A dummy changed there must be changed here too, or the
// search goes on for a string that no flow uses and passes without proving anything.
const char* kSecrets[] = {
    "sina-secret-dummy-77",        "sina-code-dummy-41",        "sina-token-dummy-93",
    "tw-consumer-secret-dummy-55", "tw-request-token-dummy-12", "tw-request-secret-dummy-34",
    "tw-verifier-dummy-56",        "tw-access-token-dummy-78",  "tw-access-secret-dummy-90",
    "tx-token-dummy-21",           "tx-openkey-dummy-63",       "0123456789abcdef0123456789abcdef"};

// One buffer for the whole process, made on first use and never emptied. Each rig's log hook
// appends to it, so the lines outlive the rig and the last test can search those of all flows run
// before it.
std::string& logged() {
    static std::string all;
    return all;
}

// The fake server, the settings pointing at it and the application, set up anew for each flow. The
// order of the members matters: the model is made with the loop, and the application with the
// model and the services. Being last, the application is destroyed first, while what it was made
// with still exists.
struct FlowRig {
    // The script is taken by value because the constructor completes it with addresses that exist
    // only once the server does. A test therefore makes its changes to the script before it builds
    // the rig.
    FlowRig(nlohmann::json script = kScript)
        : runLoop(RunLoop::main()), loop(bind(runLoop)), model(*loop), dir("socialflow"), server(options()) {
        services = ui::Services::Doubles(dir.path(), [](const std::string&) {});
        services.resources = std::make_shared<ui::FolderResources>(resourceFolder());
        registerClasses();
        app = std::make_unique<ui::appkit::AppKitApplication>(model, services);
        // The hook captures nothing, so it holds no pointer into this rig.
        setSocialLog([](const std::string& l) { logged() += l + "\n"; });
        using namespace social_keys;
        // Sina and Tencent share one landing page on the fake. Twitter gets a scheme of its own
        // instead, which no server answers.
        const std::string callback = server.url("/web/app/callback");
        auto& d = *services.defaults;
        d.setText(kSinaAppKey, script["sina"]["client_id"]);
        d.setText(kSinaAppSecret, script["sina"]["client_secret"]);
        d.setText(kSinaRedirectUri, callback);
        d.setText(kSinaOAuthBase, server.url("/web/sina/oauth2/"));
        d.setText(kTencentAppKey, script["tencent"]["client_id"]);
        d.setText(kTencentAppSecret, "0123456789abcdef0123456789abcdef");
        d.setText(kTencentRedirectUri, callback);
        d.setText(kTencentOAuthBase, server.url("/web/tencent/cgi-bin/oauth2/"));
        d.setText(kTwitterConsumerKey, script["twitter"]["consumer_key"]);
        d.setText(kTwitterConsumerSecret, script["twitter"]["consumer_secret"]);
        d.setText(kTwitterApiBase, server.url("/web/twitter/"));
        d.setText(kTwitterCallbackScheme, script["twitter"]["callback_scheme"]);
        // The fake is told the same redirect address as the client's settings above, so that both
        // sides agree on it.
        script["sina"]["redirect_uri"] = callback;
        script["tencent"]["redirect_uri"] = callback;
        // Stored last, when the script is complete, and still before a test can send its first
        // request.
        server.putStored("config.json", script.dump());
    }
    // The log hook is process-wide, so it is taken away here and not left set between rigs. The
    // server stops before the members go.
    ~FlowRig() {
        setSocialLog(nullptr);
        server.stop();
    }
    // Static because it runs in the initialiser list, before the rig is complete. The run loop has
    // to be bound to this thread before the ui::Loop is made on it.
    static std::unique_ptr<ui::Loop> bind(RunLoop& rl) {
        rl.bindToCurrentThread();
        return ui::Loop::onRunLoop(rl);
    }
    static vq::test::LighttpdPeer::Options options() {
        vq::test::LighttpdPeer::Options o;
        // A fixed port, so two rigs cannot serve at the same time. The loops over cases build
        // their rig inside the body, which stops one server before the next starts.
        o.port = 18491;
        o.webTree = "tests/peers/social/www";
        return o;
    }
    // The fake's log: one object per request.
    std::vector<nlohmann::json> requests() const {
        // Splits the stored log at line ends and parses each piece. Text after the last line end
        // is dropped, so an entry still being written is not taken for a request. With no log yet
        // the result is empty.
        std::vector<nlohmann::json> out;
        const auto log = server.stored("requests.log");
        if (!log) return out;
        std::string line;
        for (uint8_t c : *log) {
            if (c != '\n') {
                line += char(c);
                continue;
            }
            // Exceptions are off: a line that is not JSON becomes a discarded value and still
            // takes its place, so the number of entries stays the number of lines.
            out.push_back(nlohmann::json::parse(line, nullptr, false));
            line.clear();
        }
        return out;
    }
    // Web views and clients make progress only while this loop runs, so a test waits here and not
    // by sleeping. The limit is in real seconds and turns a flow that hangs into a failed
    // assertion.
    bool runUntil(const std::function<bool()>& pred, double sec = 15) { return runLoop.runUntil(pred, sec); }
    // What went on, for a failure's message.
    std::string why() const {
        const auto log = server.stored("requests.log");
        return "log:\n" + logged() + "served:\n" + (log ? std::string(log->begin(), log->end()) : "") + "server:\n" +
               server.log();
    }

    RunLoop& runLoop; // the main loop: the web views and clients run on the loop of the thread
    std::unique_ptr<ui::Loop> loop;
    ui::Application model;
    vq::test::TempDir dir;
    vq::test::LighttpdPeer server;
    ui::Services services;
    std::unique_ptr<ui::appkit::AppKitApplication> app;
};

// Counts each way a Sina log-in can end, so that a test can check that one came and the others did
// not.
struct SinaReports : SinaWeiboClientDelegate {
    int loggedIn = 0, cancelled = 0;
    std::vector<std::map<std::string, std::string>> failures;
    bool respondsToSelector(ui::appkit::Selector) const override { return true; }
    void sinaweiboDidLogIn(SinaWeiboClient&) override { ++loggedIn; }
    void sinaweiboLogInDidCancel(SinaWeiboClient&) override { ++cancelled; }
    void sinaweiboLogInDidFail(SinaWeiboClient&, const std::map<std::string, std::string>& e) override {
        failures.push_back(e);
    }
    // True after any ending, not just success. A log-in that fails thus ends the wait at once, and
    // the test can print the error it got instead of running into the time limit.
    bool heard() const { return loggedIn + cancelled + int(failures.size()) > 0; }
};

TEST(SocialFlow, SinaCatchesTheCodeAndTradesItForAToken) {
    FlowRig rig;
    ASSERT_TRUE(rig.server.running()) << rig.server.failure();
    SinaReports reports;
    SinaWeiboClient client(SinaWeiboClient::Config::fromSettings());
    client.setDelegate(&reports);
    // Taken before the log-in to give the expiry a lower bound. With before = 1000, a trade at
    // 1002 and the check at 1003, the expiry 87402 lies between 87400 and 87403. A test for one
    // exact second would fail whenever the clock ticked on during the flow.
    const int64_t before = std::time(nullptr);
    client.logIn();
    auto w = client.authWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->loadResult().ok()) << w->loadResult().failure;
    EXPECT_TRUE(w->progressIndicator->isAnimating());
    // Waits for the report and for the spinner, since a report alone does not say that the page
    // has finished loading, and the landing page is looked for in the log below.
    ASSERT_TRUE(rig.runUntil([&] { return reports.heard() && !w->progressIndicator->isAnimating(); })) << rig.why();
    ASSERT_EQ(reports.loggedIn, 1) << (reports.failures.empty() ? "" : reports.failures[0]["error_code"]);
    EXPECT_EQ(client.accessToken(), "sina-token-dummy-93");
    EXPECT_EQ(client.userId(), "1900000002");
    EXPECT_GE(client.expirationDate(), before + 86400);
    EXPECT_LE(client.expirationDate(), std::time(nullptr) + 86400);
    EXPECT_TRUE(client.isLoggedIn());
    EXPECT_FALSE(w->window()->isVisible());
    const auto reqs = rig.requests();
    // A lower bound, and a search below, because only the first request has a fixed place. The
    // trade and the landing page are accepted in either order.
    ASSERT_GE(reqs.size(), 2u);
    EXPECT_EQ(reqs[0]["verdict"], "ok code");
    bool traded = false, landed = false;
    for (const auto& r : reqs) {
        traded |= r["path"] == "/web/sina/oauth2/access_token" && r["verdict"] == "ok";
        landed |= r["path"] == "/web/app/callback";
    }
    EXPECT_TRUE(traded);
    EXPECT_TRUE(landed); // the page goes on to the redirect address
    // A held token that has not expired: logged in again with no window.
    client.logIn();
    // The loop does not run between the call and this check, so the second report has to come from
    // within logIn(). The unchanged window below shows that no new one was made.
    EXPECT_EQ(reports.loggedIn, 2);
    EXPECT_EQ(client.authWindow(), w);
}

// The refusal comes at two different points. In "error" and "both" the redirect itself carries it,
// and in "both" it must win over the code that comes along. In "code" the redirect is good and the
// trade is refused, so the dictionary is the service's answer, here without "error_uri".
TEST(SocialFlow, SinaRefusalsReportTheDictionaryOrTheServiceError) {
    const struct {
        const char* mode;
        bool tokenError;
        std::map<std::string, std::string> error;
    } cases[] = {
        {"error",
         false,
         {{"error", "access_denied"},
          {"error_uri", "/oauth2/authorize"},
          {"error_code", "21330"},
          {"error_description", "user denied"}}},
        {"both",
         false,
         {{"error", "access_denied"},
          {"error_uri", "/oauth2/authorize"},
          {"error_code", "21330"},
          {"error_description", "user denied"}}},
        {"code",
         true,
         {{"error", "invalid_grant"}, {"error_code", "21325"}, {"error_description", "invalid authorization code"}}},
    };
    for (const auto& c : cases) {
        nlohmann::json script = kScript;
        script["sina"]["mode"] = c.mode;
        script["sina"]["token_error"] = c.tokenError;
        // A new rig for each case, because the script is stored while the rig is built.
        FlowRig rig(script);
        ASSERT_TRUE(rig.server.running()) << rig.server.failure();
        SinaReports reports;
        SinaWeiboClient client(SinaWeiboClient::Config::fromSettings());
        client.setDelegate(&reports);
        client.logIn();
        ASSERT_TRUE(rig.runUntil([&] { return reports.heard(); })) << rig.why() << c.mode;
        EXPECT_EQ(reports.loggedIn, 0) << c.mode;
        ASSERT_EQ(reports.failures.size(), 1u) << c.mode;
        // The whole map is compared, so a key too many fails just as a missing one does.
        EXPECT_EQ(reports.failures[0], c.error) << c.mode;
        EXPECT_FALSE(client.authWindow()->window()->isVisible()) << c.mode;
        EXPECT_FALSE(client.isLoggedIn());
    }
}

// Keeps the reports in the order they came, so that a second report or a wrong order shows up in
// one comparison.
struct TencentReports : VQTXWeiBoWindowDelegate {
    std::vector<std::string> events;
    bool respondsToSelector(ui::appkit::Selector) const override { return true; }
    void onTXWeiBoWindowAuthSuccess(TencentAuthRecord&) override { events.push_back("success"); }
    void onTXWeiBoWindowAuthFail() override { events.push_back("fail"); }
    void onTXWeiBoWindowClose(VQTXWeiBoWindowController&) override { events.push_back("close"); }
};

TEST(SocialFlow, TencentFillsTheRecordFromTheRedirect) {
    nlohmann::json script = kScript;
    script["tencent"]["then"] = kTencentGrant;
    script["tencent"]["delay"] = 0.3; // the spinner turns while the page is slow
    FlowRig rig(script);
    ASSERT_TRUE(rig.server.running()) << rig.server.failure();
    TencentReports reports;
    auto w = std::make_shared<VQTXWeiBoWindowController>();
    w->setDelegate(&reports);
    w->showWindow();
    ASSERT_TRUE(w->loadResult().ok()) << w->loadResult().failure;
    EXPECT_TRUE(w->progressIndicator->isAnimating());
    // The report can come while the page is still loading, so the spinner is waited for as well.
    ASSERT_TRUE(rig.runUntil([&] { return !reports.events.empty() && !w->progressIndicator->isAnimating(); }))
        << rig.why();
    EXPECT_EQ(reports.events, std::vector<std::string>{"success"});
    const TencentAuthRecord* r = w->_TXAuthRecord();
    EXPECT_EQ(r->accessToken, "tx-token-dummy-21");
    EXPECT_EQ(r->openid, "tx-openid-7");
    EXPECT_EQ(r->openkey, "tx-openkey-dummy-63");
    // A lifetime that was not read counts as 0 here and fails the comparison, where reading an
    // empty optional would be undefined.
    EXPECT_EQ(r->expireIn.value_or(0), 604800);
    EXPECT_EQ(r->loginType, 3);
    const auto reqs = rig.requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs[0]["verdict"], "ok");
    EXPECT_TRUE(w->window()->isVisible()); // the sharing window orders it out
    w->window()->performClose();
    // Closing is reported from within performClose(), as the loop is not run again before this
    // check.
    EXPECT_EQ(reports.events.back(), "close");
}

// Success and refusal arrive through the same call, the engine for one and nullptr for the other,
// so a single list holds both.
struct TwitterReports : VQTwitterWindowDelegate {
    std::vector<TwitterOAuthEngine*> results;
    bool respondsToSelector(ui::appkit::Selector) const override { return true; }
    void onTwitterWindowAuthSuccess(TwitterOAuthEngine* e) override { results.push_back(e); }
};

TEST(SocialFlow, TwitterGoesFromTheRequestTokenThroughTheCallbackToTheAccessToken) {
    FlowRig rig;
    ASSERT_TRUE(rig.server.running()) << rig.server.failure();
    TwitterReports reports;
    auto w = std::make_shared<VQTwitterWindowController>();
    w->setDelegate(&reports);
    w->showWindow();
    ASSERT_TRUE(w->loadResult().ok()) << w->loadResult().failure;
    EXPECT_TRUE(w->progressIndicator->isAnimating());
    ASSERT_TRUE(rig.runUntil([&] { return !reports.results.empty(); })) << rig.why();
    // Compared by address: the engine reported has to be the window's own, whose credentials are
    // read below.
    ASSERT_EQ(reports.results[0], &w->twitterEngine());
    EXPECT_TRUE(w->twitterEngine().isAuthenticated());
    EXPECT_EQ(w->twitterEngine().credentials().token, "tw-access-token-dummy-78");
    EXPECT_EQ(w->twitterEngine().credentials().tokenSecret, "tw-access-secret-dummy-90");
    EXPECT_EQ(w->twitterEngine().userId(), "12345");
    EXPECT_EQ(w->twitterEngine().screenName(), "vq_test");
    EXPECT_FALSE(w->progressIndicator->isAnimating()); // the consent page finished first
    EXPECT_FALSE(w->authView->isLoading());            // stopped at the callback
    std::vector<std::string> paths;
    for (const auto& r : rig.requests()) {
        paths.push_back(r["path"]);
        EXPECT_EQ(r["verdict"], "ok") << r["path"];
    }
    // The exact list in order, with "authorize" served twice between the two token steps. The
    // callback is not in it: its scheme is not HTTP and the view stops there, so it never becomes
    // a request to the fake.
    EXPECT_EQ(paths, (std::vector<std::string>{"/web/twitter/oauth/request_token", "/web/twitter/oauth/authorize",
                                               "/web/twitter/oauth/authorize", "/web/twitter/oauth/access_token"}));
}

TEST(SocialFlow, TwitterRefusalsAreReportedAsNil) {
    // The fake refuses at the first or at the last token step. Both must look the same to the
    // delegate: one report, with nullptr.
    for (const char* step : {"request_token", "access_token"}) {
        nlohmann::json script = kScript;
        script["twitter"]["fail"] = step;
        FlowRig rig(script);
        ASSERT_TRUE(rig.server.running()) << rig.server.failure();
        TwitterReports reports;
        auto w = std::make_shared<VQTwitterWindowController>();
        w->setDelegate(&reports);
        w->showWindow();
        ASSERT_TRUE(rig.runUntil([&] { return !reports.results.empty(); })) << rig.why() << step;
        // The braces make a list of one null pointer, so this also checks that the refusal was
        // reported just once.
        EXPECT_EQ(reports.results, std::vector<TwitterOAuthEngine*>{nullptr}) << step;
        EXPECT_FALSE(w->twitterEngine().isAuthenticated());
    }
    // A wrong consumer secret: the fake's oauthlib check refuses the signature.
    nlohmann::json script = kScript;
    // The rig copies this value into the client's settings as well as into the fake's script. The
    // line after the rig puts the client's own secret back, which leaves the two sides with
    // different ones. That has to happen before the window is made.
    script["twitter"]["consumer_secret"] = "another-secret";
    FlowRig rig(script);
    rig.services.defaults->setText(social_keys::kTwitterConsumerSecret, "tw-consumer-secret-dummy-55");
    TwitterReports reports;
    auto w = std::make_shared<VQTwitterWindowController>();
    w->setDelegate(&reports);
    w->showWindow();
    ASSERT_TRUE(rig.runUntil([&] { return !reports.results.empty(); })) << rig.why();
    EXPECT_EQ(reports.results[0], nullptr);
    const auto reqs = rig.requests();
    // The flow ends at the refused first step: no consent page and no access token are asked for.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["verdict"], "bad signature");
}

// Runs last in this file: what the flows above logged.
TEST(SocialFlowZ, NoTokenCodeVerifierOrSecretWasLogged) {
    // An empty log would pass the search below without proving anything. It also means that this
    // test fails when it is run alone, as it needs the flows before it in the same process.
    ASSERT_FALSE(logged().empty());
    for (const char* s : kSecrets)
        EXPECT_EQ(logged().find(s), std::string::npos) << s << " in:\n" << logged();
}

} // namespace
} // namespace vq::app
