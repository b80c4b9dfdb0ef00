#pragma once
// Our web engine: navigates over the URL loader, which keeps no cookies and follows no redirect.
// The navigator keeps each view's cookies itself, makes every 3xx hop a request of its own (passing
// the will-send-request hook before its fetch), reads the title and a meta refresh (a client
// redirect) from the page, and after stop() neither fetches nor reports anything. It runs no
// script and submits no form.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/RunLoop.h"
#include "foundation/UrlLoader.h"
#include "ui/controls/WebView.h"

namespace vq::ui::web {

// Addresses as the navigator takes them apart; only what it needs.
struct Address {
    std::string scheme; // lower case
    std::string authority;
    std::string host;     // lower case, without the port
    std::string path;     // "/" when empty
    std::string query;    // with its '?', or empty
    std::string fragment; // with its '#', or empty
    std::string withoutFragment() const;
    std::string full() const { return withoutFragment() + fragment; }
};
std::optional<Address> parseAddress(std::string_view url); // absolute http(s) or other scheme
// A reference (an answer's Location, a refresh's url) against the address it came from.
std::optional<std::string> resolve(const std::string& base, std::string_view reference);

// The cookies of one view, as RFC 6265 keeps them in a simple form: host-only or domain cookies,
// path prefixes, Secure for https only; Max-Age of zero or less removes one. Expires is not read:
// every cookie lives as long as its view.
class CookieJar {
public:
    static constexpr size_t kMaxCookies = 64;
    static constexpr size_t kMaxCookieBytes = 4096;
    struct Cookie {
        std::string name, value, domain, path;
        bool hostOnly = true, secure = false;
    };
    // One Set-Cookie value from an answer to url; false when it was refused.
    bool store(const std::string& url, std::string_view setCookie);
    // The Cookie header for a request to url, or empty.
    std::string header(const std::string& url) const;
    const std::vector<Cookie>& cookies() const { return cookies_; }
    void clear() { cookies_.clear(); }

private:
    std::vector<Cookie> cookies_;
};

// What the navigator reads from a page.
struct PageInfo {
    std::string title;
    bool refresh = false;
    double refreshDelaySec = 0;
    std::string refreshUrl; // as written (empty: the page itself)
};
PageInfo scanPage(std::string_view html);

class Navigator : public WebEngine, private UrlConnectionDelegate {
public:
    struct Options {
        int maxRedirects = 20; // hops of one load; more fail it
        double idleTimeoutSec = 30;
        std::string caFile;
        double maxRefreshDelaySec = 3600; // a refresh asking for longer is not followed
    };
    explicit Navigator(RunLoop& loop);
    Navigator(RunLoop& loop, Options options);
    ~Navigator() override;

    void setClient(WebEngineClient* client) override { client_ = client; }
    void load(const std::string& url) override;
    void stop() override;
    bool isLoading() const override { return loading_; }
    const CookieJar& cookies() const { return jar_; }
    int requestsSent() const { return sent_; }

private:
    void send(const std::string& url, const std::string& from, int hop);
    void fail(const std::string& error);
    void retire();
    void drop();
    void connectionDidReceiveResponse(UrlConnection& c, const UrlResponse& r) override;
    void connectionDidFinishLoading(UrlConnection& c, const std::string& body) override;
    void connectionDidFailWithError(UrlConnection& c, UrlError e, const std::string& detail) override;

    RunLoop& loop_;
    Options options_;
    WebEngineClient* client_ = nullptr;
    CookieJar jar_;
    std::shared_ptr<UrlConnection> connection_;
    TimerRef refreshTimer_;
    uint64_t generation_ = 0;
    bool loading_ = false;
    std::string current_; // the address being fetched, fragment included
    int hop_ = 0;
    long status_ = 0;
    int sent_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vq::ui::web
