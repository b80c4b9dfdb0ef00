// The social log-in windows on a virtual clock, their web views on a scripted engine: the
// parameter readers as tables, each window's reaction to the requests and client redirects its
// view is about to make, the spinner stopped at the first finished load, and the reports sent
// only to a delegate that answers them.
#include <gtest/gtest.h>

#include "AppRig.h"
#include "app/social/SocialLogin.h"

namespace vq::app {
namespace {

// An engine the test drives: it remembers the loads and stops and tells the view what the test says.
struct ScriptedEngine : ui::WebEngine {
    void setClient(ui::WebEngineClient* c) override { client = c; }
    // Nothing is fetched. The engine counts as loading until stop(), and a test plays the end of a
    // load by calling the client itself.
    void load(const std::string& url) override {
        loads.push_back(url);
        loading = true;
    }
    // Counts each call, even when nothing is loading, so that a test can tell whether a window
    // asked for a stop.
    void stop() override {
        ++stops;
        loading = false;
    }
    bool isLoading() const override { return loading; }
    // The way in for a test: calls on it stand for what a real engine would tell its view. It is
    // null until the view has set it.
    ui::WebEngineClient* client = nullptr;
    std::vector<std::string> loads;
    int stops = 0;
    bool loading = false;
};

// The engine made last, owned by its web view, so the pointer is good only while that view lives.
// Tests read it right after showing their window, before another window replaces it.
ScriptedEngine* lastEngine = nullptr;

// Puts the scripted engine under each web view the windows make, and gives the Tencent window
// settings whose addresses are only compared, since the engine loads nothing.
struct SocialRig : test::AppRig {
    SocialRig() {
        ui::appkit::ClassRegistry::shared().registerView("WebView", [] {
            auto e = std::make_unique<ScriptedEngine>();
            // Taken before the move below, which leaves e empty.
            lastEngine = e.get();
            return std::make_shared<ui::WebView>("", ui::Rect{}, std::move(e));
        });
        auto& d = *services.defaults;
        d.setText(social_keys::kTencentAppKey, "801000001");
        d.setText(social_keys::kTencentAppSecret, "0123456789abcdef0123456789abcdef");
        d.setText(social_keys::kTencentRedirectUri, "http://127.0.0.1:9/site/");
        d.setText(social_keys::kTencentOAuthBase, "http://127.0.0.1:9/cgi-bin/oauth2/");
        // The hook holds this rig's address, so the destructor has to take it away before the
        // string is gone.
        setSocialLog([this](const std::string& l) { logged += l + "\n"; });
    }
    ~SocialRig() {
        // The class registry is shared by the whole process. Without this, later tests would go on
        // getting scripted engines that never load.
        registerClasses(); // the navigator's web view again for the other tests
        setSocialLog(nullptr);
    }
    std::string logged;
};

// The reader looks at the first place where the name occurs and at the character before it. In
// "?error_code=21330" the name "code" follows "_", so it is no parameter. In "?xcode=1&code=2" the
// first occurrence follows "x", and the reader gives up without trying the second.
TEST(SocialReaders, SinaTakesANameOnlyWhereAParameterStarts) {
    const struct {
        const char* url;
        const char* name;
        const char* value; // nullptr: absent
    } cases[] = {
        {"http://cb/?code=abc", "code", "abc"},
        {"code=abc&x=1", "code", "abc"},                             // at the start
        {"http://cb/?x=1&code=abc&y=2", "code", "abc"},              // after "&", up to the next
        {"http://cb/#code=frag", "code", "frag"},                    // after "#"
        {"http://cb/?error_code=21330", "code", nullptr},            // first occurrence inside another name
        {"http://cb/?xcode=1&code=2", "code", nullptr},              // only the first occurrence counts
        {"http://cb/?code=", "code", ""},                            // present, empty
        {"http://cb/?code=%E6%96%B0%20x", "code", "\xE6\x96\xB0 x"}, // UTF-8 escapes
        {"http://cb/?code=a%2", "code", "a%2"},                      // a broken escape stays
        {"http://cb/?other=1", "code", nullptr},
    };
    for (const auto& c : cases) {
        const auto v = sinaParameter(c.url, c.name);
        // Absent and empty are different answers: "?code=" has to give a value of length zero,
        // "?other=1" none at all.
        if (c.value) {
            ASSERT_TRUE(v.has_value()) << c.url;
            EXPECT_EQ(*v, c.value) << c.url;
        } else {
            EXPECT_FALSE(v.has_value()) << c.url << " gave " << v.value_or("");
        }
    }
}

// The keys are read in the order error, error_uri, error_code, error_description, and reading ends
// at the first one missing. In the second case error_code and error_description are in the address
// but are dropped, because error_uri before them is not. When error itself is missing, the
// dictionary is empty.
TEST(SocialReaders, SinaErrorDictionaryEndsAtTheFirstMissingValue) {
    const struct {
        const char* url;
        std::map<std::string, std::string> dict;
    } cases[] = {
        {"http://cb/?error=denied&error_uri=%2Fa&error_code=21330&error_description=no%20way",
         {{"error", "denied"}, {"error_uri", "/a"}, {"error_code", "21330"}, {"error_description", "no way"}}},
        {"http://cb/?error=denied&error_code=21330&error_description=x", {{"error", "denied"}}}, // no error_uri
        {"http://cb/?error_code=21330", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sinaErrorDictionary(c.url), c.dict) << c.url;
}

// Unlike the Sina reader, this one takes the name with its "=" and does not look at what stands
// before it. Searching "?xopenid=first&openid=second" for "openid=" therefore finds the tail of
// "xopenid=" and gives "first".
TEST(SocialReaders, TencentTakesTheFirstOccurrenceAnywhere) {
    const struct {
        const char* url;
        const char* name;
        const char* value;
    } cases[] = {
        {"http://site/#access_token=T1&openid=O", "access_token=", "T1"},
        {"http://site/#access_token=T1&openid=O", "openid=", "O"},
        {"http://site/?xopenid=first&openid=second", "openid=", "first"}, // inside another name too
        {"http://site/#openkey=&x=1", "openkey=", ""},
        {"http://site/#name=%E4%BD%A0", "name=", "\xE4\xBD\xA0"},
        {"http://site/#access_token=T", "expires_in=", nullptr},
    };
    for (const auto& c : cases) {
        const auto v = tencentParameter(c.url, c.name);
        // An empty value is still a value here. The window tests below rely on the difference: an
        // empty openkey is a failed grant, while a missing lifetime is accepted.
        if (c.value) {
            ASSERT_TRUE(v.has_value()) << c.url;
            EXPECT_EQ(*v, c.value) << c.url;
        } else {
            EXPECT_FALSE(v.has_value()) << c.url;
        }
    }
}

// Records the Sina window's reports.
struct SinaReports : WeiboAuthWindowDelegate {
    std::vector<std::string> codes;
    std::vector<std::map<std::string, std::string>> failures;
    void authorizeWindowDidReceiveCode(weiboAuthWindowController&, const std::string& code) override {
        codes.push_back(code);
    }
    void authorizeWindowDidFail(weiboAuthWindowController&, const std::map<std::string, std::string>& e) override {
        failures.push_back(e);
    }
};

TEST(SinaAuthWindow, LoadsTheAuthorisePageAndCatchesOnlyTheRedirectAddress) {
    SocialRig rig;
    auto w = std::make_shared<weiboAuthWindowController>();
    SinaReports reports;
    w->setDelegate(&reports);
    w->setOAuthBase("https://sina.test/oauth2/");
    // Given in a different order from the address expected below, where the names are sorted and
    // the values escaped.
    w->setAuthParams(
        {{"client_id", "k1"}, {"response_type", "code"}, {"redirect_uri", "http://app/cb"}, {"display", "client"}});
    EXPECT_EQ(w->appRedirectURI(), "http://app/cb");
    w->showWindow();
    w->show();
    ScriptedEngine* e = lastEngine;
    ASSERT_NE(e, nullptr);
    // showWindow() and show() together must start one load, not one each.
    ASSERT_EQ(e->loads.size(), 1u);
    EXPECT_EQ(e->loads[0],
              "https://sina.test/oauth2/authorize?client_id=k1&display=client&redirect_uri=http%3A%2F%2Fapp%2Fcb"
              "&response_type=code");
    ASSERT_NE(w->progressIndicator, nullptr);
    EXPECT_TRUE(w->progressIndicator->isAnimating());
    // Plays the end of the first load, which both stops and hides the spinner.
    e->client->engineDidFinish("https://sina.test/oauth2/authorize", "Log in", 200);
    EXPECT_FALSE(w->progressIndicator->isAnimating());
    EXPECT_TRUE(w->progressIndicator->isHidden());

    // Neither form of the redirect address: let go, even with a code in it.
    e->client->engineWillSendRequest("http://other/cb?code=x", "");
    // Here the redirect address stands only inside the query. The window must compare the start of
    // the address, or the log-in page itself, which carries redirect_uri, would be caught.
    e->client->engineWillSendRequest("https://sina.test/oauth2/authorize?redirect_uri=http://app/cb&code=x", "");
    EXPECT_TRUE(reports.codes.empty());
    // The address behind the OAuth base counts as the redirect address too.
    e->client->engineWillSendRequest("https://sina.test/oauth2/http://app/cb?state=1", ""); // no code: nothing
    EXPECT_TRUE(reports.codes.empty());
    EXPECT_TRUE(w->window()->isVisible());
    // Base and redirect address joined, now with a code. The code is unescaped before it is
    // reported, so "C%2B1" arrives as "C+1", and the window closes.
    e->client->engineWillSendRequest("https://sina.test/oauth2/http://app/cb?code=C%2B1", "");
    EXPECT_EQ(reports.codes, std::vector<std::string>{"C+1"});
    EXPECT_FALSE(w->window()->isVisible());
    EXPECT_TRUE(reports.failures.empty());
}

TEST(SinaAuthWindow, AnErrorCodeWithACodeIsAFailureThatStopsAndCloses) {
    SocialRig rig;
    auto w = std::make_shared<weiboAuthWindowController>();
    SinaReports reports;
    w->setDelegate(&reports);
    w->setOAuthBase("https://sina.test/oauth2/");
    w->setAuthParams({{"redirect_uri", "http://app/cb"}});
    w->showWindow();
    w->show();
    ScriptedEngine* e = lastEngine;
    // Only the difference matters, so stops made while the window was being shown do not count.
    const int stops = e->stops;
    // Both an error code and a code: the error decides and the code is not reported. The address
    // has no error_description, so the dictionary ends after three entries.
    e->client->engineWillSendRequest("http://app/cb?error=denied&error_uri=u&error_code=21330&code=C", "");
    EXPECT_TRUE(reports.codes.empty());
    ASSERT_EQ(reports.failures.size(), 1u);
    EXPECT_EQ(reports.failures[0],
              (std::map<std::string, std::string>{{"error", "denied"}, {"error_uri", "u"}, {"error_code", "21330"}}));
    EXPECT_EQ(e->stops, stops + 1);
    EXPECT_FALSE(w->window()->isVisible());
    // A client redirect does nothing here.
    e->client->engineWillPerformClientRedirect("http://app/cb?code=late", 0);
    EXPECT_TRUE(reports.codes.empty());
}

// Records the Tencent window's reports, answering those it is told to.
struct TencentReports : VQTXWeiBoWindowDelegate {
    // Turning one off makes the delegate deny that selector, which shows whether the window asks
    // before it calls.
    bool answerSuccess = true, answerFail = true, answerClose = true;
    std::vector<std::string> events;
    TencentAuthRecord* record = nullptr;
    bool respondsToSelector(ui::appkit::Selector s) const override {
        return (answerSuccess && s == social_sel::kTXSuccess) || (answerFail && s == social_sel::kTXFail) ||
               (answerClose && s == social_sel::kTXClose);
    }
    void onTXWeiBoWindowAuthSuccess(TencentAuthRecord& r) override {
        record = &r;
        events.push_back("success");
    }
    void onTXWeiBoWindowAuthFail() override { events.push_back("fail"); }
    void onTXWeiBoWindowClose(VQTXWeiBoWindowController&) override { events.push_back("close"); }
};

TEST(TencentWindow, RedirectsAsTheTableSays) {
    // A second, good grant sent after each case, to show whether the window still listens. A grant
    // followed by it gives "success,success" and a failed grant "fail" alone. An address that is
    // no grant gives a single "success", which comes from this one.
    const char* later = "http://127.0.0.1:9/site/#access_token=T2&openid=O2&openkey=K2";
    const struct {
        const char* url;
        const char* heard;  // the reports of url, then of a good grant after it
        long long lifetime; // of url's grant; -1: none
    } cases[] = {
        {"http://127.0.0.1:9/site/#access_token=T&expires_in=604800&openid=O&openkey=K", "success,success", 604800},
        {"http://127.0.0.1:9/site/#access_token=T&openid=O&openkey=K", "success,success", -1}, // no lifetime
        {"http://127.0.0.1:9/site/?x=1#openid=O&openkey=K&access_token=T", "success,success", -1},
        {"http://127.0.0.1:9/site/#access_token=T&openid=O&openkey=", "fail", -1}, // none after a failure
        {"http://127.0.0.1:9/site/#access_token=&openid=O&openkey=K", "fail", -1},
        {"http://127.0.0.1:9/site/#access_token=T&openkey=K", "fail", -1},
        {"http://127.0.0.1:9/site/?code=refused", "success", -1}, // the refusal check; the window stays
        {"http://127.0.0.1:9/other", "success", -1},
    };
    // Each case needs a fresh window, because a failure in one would silence the next.
    for (const auto& c : cases) {
        SocialRig rig;
        TencentReports reports;
        auto w = std::make_shared<VQTXWeiBoWindowController>();
        w->setDelegate(&reports);
        w->showWindow();
        ScriptedEngine* e = lastEngine;
        ASSERT_EQ(e->loads.size(), 1u);
        // The redirect address goes in as one value, so its ":" and "/" are escaped too.
        EXPECT_EQ(e->loads[0], "http://127.0.0.1:9/cgi-bin/oauth2/authorize?client_id=801000001&response_type=token"
                               "&redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Fsite%2F");
        TencentAuthRecord* r = w->_TXAuthRecord();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->loginType, 3);
        EXPECT_EQ(r->appSecret, "0123456789abcdef0123456789abcdef");
        EXPECT_EQ(r->redirectURI, "http://127.0.0.1:9/site/");
        e->client->engineWillSendRequest(c.url, "");
        // Looks at the first grant alone and has to come before the second one is sent, since that
        // carries T2, O2 and K2. Cases with no report yet skip it.
        if (!reports.events.empty() && reports.events[0] == "success") {
            EXPECT_EQ(r->accessToken, "T") << c.url;
            EXPECT_EQ(r->openid, "O") << c.url;
            EXPECT_EQ(r->openkey, "K") << c.url;
            EXPECT_TRUE(r->accessSecret.empty());
            // No lifetime in the address leaves the optional empty, which reads as -1 here and
            // matches the table.
            EXPECT_EQ(r->expireIn.value_or(-1), c.lifetime) << c.url;
        }
        e->client->engineWillSendRequest(later, "");
        std::string heard;
        for (const auto& ev : reports.events)
            heard += (heard.empty() ? "" : ",") + ev;
        EXPECT_EQ(heard, c.heard) << c.url;
        EXPECT_EQ(e->stops, 0) << c.url; // the request always goes on
        EXPECT_TRUE(w->window()->isVisible()) << c.url;
    }
}

// With the failure selector denied, the report is dropped but the record is still marked as
// failed. The close is reported all the same, so a failure that was not delivered does not silence
// the window.
TEST(TencentWindow, ReportsOnlyWhatTheDelegateAnswersAndTheClose) {
    SocialRig rig;
    TencentReports reports;
    reports.answerFail = false;
    auto w = std::make_shared<VQTXWeiBoWindowController>();
    w->setDelegate(&reports);
    w->showWindow();
    ScriptedEngine* e = lastEngine;
    EXPECT_TRUE(w->progressIndicator->isAnimating());
    e->client->engineDidFinish("http://127.0.0.1:9/cgi-bin/oauth2/authorize", "", 200);
    EXPECT_FALSE(w->progressIndicator->isAnimating());
    // All three names are there but openkey is empty, which counts as a failure.
    e->client->engineWillSendRequest("http://127.0.0.1:9/site/#access_token=T&openid=O&openkey=", "");
    EXPECT_TRUE(reports.events.empty());
    EXPECT_TRUE(w->_TXAuthRecord()->failed);
    w->window()->performClose();
    EXPECT_EQ(reports.events, std::vector<std::string>{"close"});
}

// Only the success selector can be turned off. The close is answered in any case, so a test can
// count it apart from the results.
struct TwitterReports : VQTwitterWindowDelegate {
    bool answer = true;
    std::vector<TwitterOAuthEngine*> results;
    int closes = 0;
    bool respondsToSelector(ui::appkit::Selector s) const override {
        return (answer && s == social_sel::kTwitterSuccess) || s == social_sel::kTwitterClose;
    }
    void onTwitterWindowAuthSuccess(TwitterOAuthEngine* e) override { results.push_back(e); }
    void onTwitterWindowClose(VQTwitterWindowController&) override { ++closes; }
};

TEST(TwitterWindow, EngineErrorIsReportedAsNilAndOtherSchemesLoadOn) {
    SocialRig rig;
    TwitterReports reports;
    // No settings: the engine fails at once, and the window reports nil.
    auto w = std::make_shared<VQTwitterWindowController>(
        TwitterOAuthEngine::Config{"", "", "http://127.0.0.1:9/", "vqtwitter"});
    w->setDelegate(&reports);
    w->showWindow();
    // The loop has not run, so the report comes from within showWindow(). The delegate must be set
    // before that call or it would miss it.
    ASSERT_EQ(reports.results.size(), 1u);
    EXPECT_EQ(reports.results[0], nullptr);
    EXPECT_EQ(w->identifierForInitialRequest(), w.get());
    ScriptedEngine* e = lastEngine;
    e->client->engineWillPerformClientRedirect("https://elsewhere.test/page?oauth_verifier=v", 0);
    // The scheme has to match as a whole: "vqtwitterx" begins with "vqtwitter" and must still be
    // let through, even though it carries a verifier.
    e->client->engineWillPerformClientRedirect("vqtwitterx://callback?oauth_verifier=v", 0);
    EXPECT_EQ(e->stops, 0);
    e->client->engineWillPerformClientRedirect("vqtwitter://callback?oauth_token=t&oauth_verifier=v", 0);
    EXPECT_EQ(e->stops, 1); // ours: the view stops, the engine (not waiting) lets it go
    // Still the one report from the start: a callback that comes when the engine is not waiting
    // for it adds none.
    EXPECT_EQ(reports.results.size(), 1u);
    w->window()->performClose();
    EXPECT_EQ(reports.closes, 1);

    // The same failure for a delegate that does not answer the success selector: the window must
    // not call it, not even with nullptr.
    TwitterReports silent;
    silent.answer = false;
    auto w2 = std::make_shared<VQTwitterWindowController>(TwitterOAuthEngine::Config{});
    w2->setDelegate(&silent);
    w2->showWindow();
    EXPECT_TRUE(silent.results.empty());
}

} // namespace
} // namespace vq::app
