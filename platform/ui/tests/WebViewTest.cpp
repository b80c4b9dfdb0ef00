// The web view over our navigator: addresses, cookies and pages read as the navigator reads them,
// then log-in flows against lighttpd on loopback: a redirect chain hop by hop through the hook,
// fragment included; a meta refresh as a client redirect; nothing fetched or reported after a
// stop; a 500 page that finishes; cookies kept per view.
#include <gtest/gtest.h>

#include <algorithm>

#include "LighttpdPeer.h"
#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/web/Navigator.h"

namespace vq::ui {
namespace {

using web::CookieJar;
using web::Navigator;

// Each row resolves ref against base and compares the whole address. A plain "c" on /a/b?q#f
// replaces the last segment and drops the old query and fragment but keeps port 81, giving /a/c;
// "?r" keeps the path and replaces the query; "#frag" keeps both. Scheme and host come out lower
// case, while a path such as /x is kept as written. A reference with CR LF inside is refused,
// since a line break ends a header line in HTTP.
TEST(WebAddress, ReferencesResolveAgainstTheAddressTheyCameFrom) {
    const struct {
        const char* base;
        const char* ref;
        const char* out; // nullptr: refused
    } cases[] = {
        {"http://h:81/a/b?q#f", "c", "http://h:81/a/c"},
        {"http://h/a/b", "../c?x=1", "http://h/c?x=1"},
        {"http://h/a/b", "/c/./d/../e", "http://h/c/e"},
        {"http://h/a/b?q", "?r", "http://h/a/b?r"},
        {"http://h/a/b?q", "#frag", "http://h/a/b?q#frag"},
        {"http://h/a", "//other:8/x", "http://other:8/x"},
        {"http://h/a", "HTTPS://S/x#t=1", "https://S/x#t=1"},
        {"http://h/a", "vqcallback://done?v=1", "vqcallback://done?v=1"},
        {"http://h/a", "  /spaced  ", "http://h/spaced"},
        {"http://h/a", "/bad\r\nSet-Cookie: x", nullptr},
        {"http://h/a", "http://", nullptr},
        {"not an address", "x", nullptr},
    };
    for (const auto& c : cases) {
        const auto r = web::resolve(c.base, c.ref);
        if (c.out) {
            // An ASSERT, because the next line dereferences the optional; a failure here leaves
            // the test, so later rows go unchecked.
            ASSERT_TRUE(r.has_value()) << c.base << " + " << c.ref;
            EXPECT_EQ(*r, c.out) << c.base << " + " << c.ref;
        } else {
            EXPECT_FALSE(r.has_value()) << c.base << " + " << c.ref;
        }
    }
}

// The jar is filled by a fixed series of stores and then read through header(). A cookie without a
// Path gets the directory of the page that set it: /web/page gives /web. Paths match by whole
// segments, so /web covers /web/page2 but not /webby.
TEST(WebCookies, KeptByHostAndPathSecureOnlyOverHttpsAndRemovedByMaxAge) {
    CookieJar jar;
    EXPECT_TRUE(jar.store("http://login.example.com/web/page", "a=1; Path=/web"));
    EXPECT_TRUE(jar.store("http://login.example.com/web/page", "b=2"));                       // path /web
    EXPECT_TRUE(jar.store("http://login.example.com/x", "c=3; Domain=.example.com; Path=/")); // the site's hosts
    EXPECT_FALSE(jar.store("http://login.example.com/", "d=4; Domain=other.com"));            // another site's
    EXPECT_FALSE(jar.store("http://login.example.com/", "s=5; Secure"));                      // not over http
    // The same cookie that was refused over http is kept when the address is https; the reads
    // below then expect it for the https address alone.
    EXPECT_TRUE(jar.store("https://login.example.com/", "s=5; Secure"));
    EXPECT_FALSE(jar.store("http://login.example.com/", "noequals"));
    const struct {
        const char* url;
        const char* header;
    } cases[] = {
        {"http://login.example.com/web/page2", "a=1; b=2; c=3"},
        {"http://login.example.com/webby", "c=3"},
        {"http://cdn.example.com/web/x", "c=3"}, // host-only cookies stay with their host
        {"https://login.example.com/", "c=3; s=5"},
        {"http://example.org/", ""},
    };
    // The strings fix the order as well as the choice of cookies: they come out in the order they
    // were stored, joined by "; ", and an empty string means that no cookie applies.
    for (const auto& c : cases)
        EXPECT_EQ(jar.header(c.url), c.header) << c.url;
    // Removal is a store that succeeds: name a and path /web pick out the earlier cookie, and
    // Max-Age=0 drops it whatever the new value is. b, on the same path, has to survive.
    EXPECT_TRUE(jar.store("http://login.example.com/web/page", "a=gone; Path=/web; Max-Age=0"));
    EXPECT_EQ(jar.header("http://login.example.com/web/page2"), "b=2; c=3");
}

// Tag and attribute names match in any case, values may be unquoted, and entities are decoded in
// both the title and the refresh address. The refresh flag is needed beside the address: content
// "5" is a refresh with an empty address, which would otherwise look the same as no refresh.
TEST(WebPage, TheTitleAndAMetaRefreshAreReadAndNothingElse) {
    const struct {
        const char* html;
        const char* title;
        bool refresh;
        double delay;
        const char* url;
    } cases[] = {
        {"<html><head><TITLE> A &amp; B </TITLE></head></html>", "A & B", false, 0, ""},
        {"<meta http-equiv=\"refresh\" content=\"2; url=next.html\">", "", true, 2, "next.html"},
        {"<META HTTP-EQUIV=Refresh CONTENT=\"0;URL='a?b=1&amp;c=2'\">", "", true, 0, "a?b=1&c=2"},
        {"<meta http-equiv=\"refresh\" content=\"5\">", "", true, 5, ""},          // itself again
        {"<meta http-equiv=\"refresh\" content=\"soon\">", "", false, 0, ""},      // no delay: none
        {"<meta name=\"refresh\" content=\"0; url=x\">", "", false, 0, ""},        // not http-equiv
        {"<script>location='x'</script><form action=y></form>", "", false, 0, ""}, // no script, no forms
        {"<title>unclosed", "", false, 0, ""},
    };
    for (const auto& c : cases) {
        const web::PageInfo p = web::scanPage(c.html);
        EXPECT_EQ(p.title, c.title) << c.html;
        EXPECT_EQ(p.refresh, c.refresh) << c.html;
        EXPECT_DOUBLE_EQ(p.refreshDelaySec, c.delay) << c.html;
        EXPECT_EQ(p.refreshUrl, c.url) << c.html;
    }
}

// The UI model on the real clock (the loader's transfers take real time) and the server.
struct WebRig {
    // The members are built in declaration order, so bind() receives a finished run loop, and the
    // application gets a loop that already exists.
    WebRig() : loop(bind(runLoop)), app(*loop), server(options()) {}
    // Static because it runs in the initialiser list, before the rig is complete. The thread is
    // bound before the UI loop is made on the run loop.
    static std::unique_ptr<Loop> bind(RunLoop& rl) {
        rl.bindToCurrentThread();
        return Loop::onRunLoop(rl);
    }
    static test::LighttpdPeer::Options options() {
        test::LighttpdPeer::Options o;
        o.port = 18480;
        // This name is also the path segment after /web/ in the addresses page() builds; change
        // the two together.
        o.webScripts = {"LoginFlow"};
        return o;
    }
    // The query may carry a fragment: "step=done#access_token=tok" becomes part of the address as
    // it stands.
    std::string page(const std::string& query) const { return server.url("/web/LoginFlow?" + query); }
    // The log-in pages' queries in the order the server was asked for them.
    std::vector<std::string> served() const {
        std::vector<std::string> out;
        const auto log = server.stored("requests.log");
        // No log file counts as no requests, so a test can compare the result with a list either
        // way.
        if (!log) return out;
        std::string line;
        // Entries end at a newline, and text after the last newline is left out: "a\nb" gives only
        // "a", so a half-written entry is not taken for a whole one.
        for (uint8_t c : *log) {
            if (c != '\n') {
                line += char(c);
                continue;
            }
            out.push_back(line);
            line.clear();
        }
        return out;
    }
    // Declared first so that it is destroyed last, after the server, the application and the loop
    // that runs on it.
    RunLoop runLoop;
    std::unique_ptr<Loop> loop;
    Application app;
    test::LighttpdPeer server;
};

// Writes what the view reports, one line each.
struct Recorder : WebViewDelegate {
    std::vector<std::string> events;
    // Both handlers are optional and run after their event has been logged, so a handler that
    // stops the view still leaves the line for the request it stopped.
    std::function<void(WebView&, const std::string&)> onRequest;
    std::function<void(WebView&, const std::string&)> onClientRedirect;
    // Set by a finish and by a failure alike, and cleared by nothing here: a test that waits for a
    // second ending has to reset it first, or the wait returns at once.
    bool ended = false;
    void willSendRequest(WebView& v, const std::string& url, const std::string& from) override {
        // The first request of a load has an empty from, and its line then leaves out the " from "
        // part.
        events.push_back("request " + url + (from.empty() ? "" : " from " + from));
        // This stays the last statement: the handler may let go of the view, after which v must
        // not be used.
        if (onRequest) onRequest(v, url);
    }
    void willPerformClientRedirect(WebView& v, const std::string& url, double delay) override {
        // The delay is cut to whole seconds, so 2.9 would be logged as "after 2".
        events.push_back("client " + url + " after " + std::to_string(int(delay)));
        if (onClientRedirect) onClientRedirect(v, url);
    }
    void didFinishLoad(WebView& v, long status) override {
        events.push_back("finished " + std::to_string(status) + " " + v.title());
        ended = true;
    }
    void didFailLoad(WebView&, const std::string& error) override {
        events.push_back("failed " + error);
        ended = true;
    }
};

// Each test gets its own server, run loop, recorder and view. The view is declared last and so is
// released first, while its delegate and the run loop it was given still exist.
class WebViewFlow : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the reason is reported
        // once instead of as a row of timeouts.
        ASSERT_TRUE(rig.server.running()) << rig.server.failure();
        view = std::make_shared<WebView>("web", Rect{0, 0, 400, 300}, std::make_unique<Navigator>(rig.runLoop));
        view->setDelegate(&rec);
    }
    // Gives back what runUntil returns, which the tests assert on; the limit is real time, as the
    // transfers are real.
    bool runUntilEnded(double sec = 10) {
        return rig.runLoop.runUntil([&] { return rec.ended; }, sec);
    }
    WebRig rig;
    Recorder rec;
    std::shared_ptr<WebView> view;
};

// Starting at n=2, each hop leads to the next lower n, and n=0 leads to the done page. That makes
// four requests and a single finish, since the hops in between do not count as finished pages.
TEST_F(WebViewFlow, ARedirectChainPassesTheHookHopByHopFragmentIncluded) {
    view->load(rig.page("step=chain&n=2"));
    // Loading is already under way when load() returns, before the loop has run.
    EXPECT_TRUE(view->isLoading());
    ASSERT_TRUE(runUntilEnded());
    const std::string done = rig.page("step=done#access_token=tok&openid=oid&openkey=okey");
    EXPECT_EQ(rec.events, (std::vector<std::string>{
                              "request " + rig.page("step=chain&n=2"),
                              "request " + rig.page("step=chain&n=1") + " from " + rig.page("step=chain&n=2"),
                              "request " + rig.page("step=chain&n=0") + " from " + rig.page("step=chain&n=1"),
                              "request " + done + " from " + rig.page("step=chain&n=0"),
                              "finished 200 Done",
                          }));
    EXPECT_EQ(view->address(), done);
    EXPECT_FALSE(view->isLoading());
    // Each hop was a request of its own; the fragment stayed here; the hops' cookies went along.
    EXPECT_EQ(rig.served(),
              (std::vector<std::string>{"step=chain&n=2", "step=chain&n=1", "step=chain&n=0", "step=done"}));
    // The downcast holds because SetUp gave this view a Navigator as its engine.
    const auto& jar = static_cast<Navigator&>(view->engine()).cookies();
    EXPECT_EQ(jar.header(rig.page("step=done")), "hop2=1; hop1=1");
}

// Two pages finish here. The client redirect is announced before the first page's finish, and the
// request for its target comes after it, which is why the test waits twice.
TEST_F(WebViewFlow, AMetaRefreshIsAClientRedirect) {
    view->load(rig.page("step=meta"));
    ASSERT_TRUE(runUntilEnded());
    // Without the reset the second wait would return at once on the first page's ending.
    rec.ended = false;
    ASSERT_TRUE(runUntilEnded());
    EXPECT_EQ(rec.events, (std::vector<std::string>{
                              "request " + rig.page("step=meta"),
                              "client " + rig.page("step=done") + " after 0",
                              "finished 200 Wait",
                              "request " + rig.page("step=done") + " from " + rig.page("step=meta"),
                              "finished 200 Done",
                          }));
}

TEST_F(WebViewFlow, AClientRedirectToACallbackSchemeIsCaughtOrFails) {
    // Caught: the window stops the view in the hook and takes the address.
    rec.onClientRedirect = [](WebView& v, const std::string& url) {
        // rfind with position 0 tests only the start of the address, so a callback address inside
        // a query would not match.
        if (url.rfind("vqcallback:", 0) == 0) v.stop();
    };
    view->load(rig.page("step=metacb"));
    // Waits for the number of events, not for an ending: a load stopped in its hook reports none.
    // The short run after it gives a late event the chance to appear and break the comparison.
    rig.runLoop.runUntil([&] { return rec.events.size() >= 2; }, 10);
    rig.runLoop.runForSec(0.3);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"request " + rig.page("step=metacb"),
                                                    "client vqcallback://done?oauth_verifier=v1 after 0"}));
    // Not caught: the navigator has no engine for the scheme.
    rec.events.clear();
    rec.onClientRedirect = nullptr;
    view->load(rig.page("step=metacb"));
    ASSERT_TRUE(runUntilEnded());
    // The page itself finishes first; the failure belongs to the redirect that follows, so it
    // takes a second wait.
    rec.ended = false;
    ASSERT_TRUE(runUntilEnded());
    EXPECT_EQ(rec.events.back(), "failed unsupported address");
}

TEST_F(WebViewFlow, AfterAStopMidChainNothingIsReportedOrFetched) {
    rec.onRequest = [](WebView& v, const std::string& url) {
        // The hook is called before the hop is fetched. Stopping here leaves n=1 in the recorded
        // events but not in the server's log, as the two expected lists show.
        if (url.find("n=1") != std::string::npos) v.stop();
    };
    view->load(rig.page("step=chain&n=3"));
    rig.runLoop.runUntil([&] { return rec.events.size() >= 3; }, 10);
    rig.runLoop.runForSec(1);
    EXPECT_EQ(rec.events.size(), 3u); // n=3, n=2, n=1 (stopped in its hook)
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(rig.served(), (std::vector<std::string>{"step=chain&n=3", "step=chain&n=2"}));

    // Stopped while a hop is on the wire: its answer is never read, the next hop never asked for.
    rec.events.clear();
    rec.onRequest = nullptr;
    view->load(rig.page("step=slow"));
    rig.runLoop.runForSec(0.3);
    view->stop();
    // Runs on long enough for an answer still on its way to arrive, so that the single event
    // expected below means something.
    rig.runLoop.runForSec(1.5);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"request " + rig.page("step=slow")}));
    const auto served = rig.served();
    // The log still holds the chain from the first half, so only the step=done entries are
    // counted.
    EXPECT_EQ(std::count(served.begin(), served.end(), "step=done"), 0);
}

TEST_F(WebViewFlow, AViewThatGoesInsideItsHookTakesItsLoadWithIt) {
    rec.onRequest = [this](WebView&, const std::string& url) {
        // Drops the test's own reference while the view is still inside its delegate call; the
        // load must end without a finish, a failure or a fetch of n=1.
        if (url.find("n=1") != std::string::npos) view.reset(); // the window closed and let it go
    };
    view->load(rig.page("step=chain&n=2"));
    rig.runLoop.runUntil([&] { return !view; }, 10);
    rig.runLoop.runForSec(0.5);
    EXPECT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rig.served(), (std::vector<std::string>{"step=chain&n=2"}));
}

// An HTTP error status is not a failed load: the 500 page arrives, has a title and finishes. Only
// a load that gets no answer, as from the closed port below, reports a failure.
TEST_F(WebViewFlow, AFailingPageFinishesWithItsStatus) {
    view->load(rig.page("step=error"));
    ASSERT_TRUE(runUntilEnded());
    EXPECT_EQ(rec.events.back(), "finished 500 Broken");
    // A server that is not there fails the load.
    rec.ended = false;
    view->load("http://127.0.0.1:1/web/LoginFlow");
    ASSERT_TRUE(runUntilEnded());
    // Only the prefix is compared, which leaves the wording of the error open.
    EXPECT_EQ(rec.events.back().rfind("failed ", 0), 0u) << rec.events.back();
}

// The first view's title shows that its cookie is in use. The second view has a Navigator of its
// own, so the echo page must show an empty cookie list although server and host are the same.
TEST_F(WebViewFlow, EachViewKeepsItsOwnCookies) {
    view->load(rig.page("step=setcookie"));
    ASSERT_TRUE(runUntilEnded());
    EXPECT_EQ(view->title(), "cookie=sid=abc");
    Recorder other;
    auto second = std::make_shared<WebView>("web2", Rect{0, 0, 400, 300}, std::make_unique<Navigator>(rig.runLoop));
    second->setDelegate(&other);
    second->load(rig.page("step=echo"));
    // Waits on the second recorder; the fixture's own is already ended from the first load.
    ASSERT_TRUE(rig.runLoop.runUntil([&] { return other.ended; }, 10));
    EXPECT_EQ(second->title(), "cookie=");
}

} // namespace
} // namespace vq::ui
