/*
 * Loads a page by following each step itself: send issues a request, the response callback stores
 * cookies and follows redirects by calling send again, and the finish callback scans the body for
 * a title and a timed refresh. Client calls may re-enter the navigator or destroy it, so code that
 * continues after one first checks alive_ and compares generation_ with the number noted before.
 * Calls to stop and fail raise generation_, which makes any older step give up.
 */
#include "ui/web/Navigator.h"

#include <strings.h>

#include <algorithm>

namespace vq::ui::web {

Navigator::Navigator(RunLoop& loop) : Navigator(loop, Options{}) {}

Navigator::Navigator(RunLoop& loop, Options options) : loop_(loop), options_(std::move(options)) {}

Navigator::~Navigator() {
    *alive_ = false;
    stop();
}

// Cancels the connection and lets it go once the callback that may be running has returned (a
// redirect, a finish, or the view going from inside one of the connection's callbacks).
void Navigator::drop() {
    if (!connection_) return;
    connection_->cancel();
    // The move leaves connection_ null, so late callbacks from the cancelled connection fail the
    // identity check at the top of each handler.
    loop_.post([c = std::move(connection_)] {});
}

void Navigator::retire() {
    drop();
    if (refreshTimer_) {
        refreshTimer_->invalidate();
        refreshTimer_.reset();
    }
}

void Navigator::load(const std::string& url) {
    // Ends the previous connection and any waiting refresh before the state of the new load is
    // set.
    stop();
    loading_ = true;
    status_ = 0;
    send(url, {}, 0);
}

void Navigator::stop() {
    ++generation_;
    retire();
    loading_ = false;
}

// Settles all state before telling the client, which may start another load from inside
// engineDidFail. Callers return straight after it.
void Navigator::fail(const std::string& error) {
    ++generation_;
    retire();
    loading_ = false;
    if (client_) client_->engineDidFail(current_, error);
}

void Navigator::send(const std::string& url, const std::string& from, int hop) {
    // Noted before the client is called, so a stop or load made inside the hook shows up as a
    // different number.
    const uint64_t gen = generation_;
    const std::weak_ptr<bool> alive = alive_;
    current_ = url;
    hop_ = hop;
    if (client_) client_->engineWillSendRequest(url, from);
    // The hook may have stopped the view, loaded another address or closed the view.
    if (alive.expired() || gen != generation_) return;
    const auto a = parseAddress(url);
    if (!a) {
        fail("bad address");
        return;
    }
    // The client has already heard of the address through engineWillSendRequest, so it can act on
    // another program's callback address before the load fails here.
    if (a->scheme != "http" && a->scheme != "https") {
        fail("unsupported address");
        return;
    }
    UrlRequest req;
    req.url = a->withoutFragment(); // the fragment stays here; it is not sent
    req.idleTimeoutSec = options_.idleTimeoutSec;
    req.caFile = options_.caFile;
    req.answerChallenges = false;
    // 4 << 20 is 4,194,304 bytes, or 4 MiB.
    req.maxBodyBytes = 4u << 20;
    // Built afresh for each hop, so a cookie set by a redirect goes out with the next request if
    // it matches.
    if (const std::string cookie = jar_.header(url); !cookie.empty()) req.headers.emplace_back("Cookie", cookie);
    ++sent_;
    connection_ = UrlConnection::start(std::move(req), this, loop_);
}

void Navigator::connectionDidReceiveResponse(UrlConnection& c, const UrlResponse& r) {
    if (&c != connection_.get()) return;
    // Cookies must be stored before the redirect is followed, since send reads the jar. They
    // belong to current_, the address that answered.
    for (const auto& [name, value] : r.headers)
        if (name.size() == 10 && strncasecmp(name.c_str(), "Set-Cookie", 10) == 0) jar_.store(current_, value);
    status_ = r.statusCode;
    const auto location = r.header("Location");
    const bool redirect = (r.statusCode == 301 || r.statusCode == 302 || r.statusCode == 303 || r.statusCode == 307 ||
                           r.statusCode == 308) &&
                          location;
    if (!redirect) return;
    auto next = resolve(current_, *location);
    if (!next) {
        fail("bad redirect address");
        return;
    }
    // A Location without a fragment keeps the one of the address it answered (RFC 7231 7.1.2).
    if (next->find('#') == std::string::npos)
        if (const size_t h = current_.find('#'); h != std::string::npos) *next += current_.substr(h);
    // The first request is hop 0. With maxRedirects at 5, five redirects are followed and the
    // sixth fails, because 5 + 1 > 5.
    if (hop_ + 1 > options_.maxRedirects) {
        fail("too many redirects");
        return;
    }
    drop();
    // A copy is needed: send takes this by reference and assigns current_ before it passes the
    // value to the client.
    const std::string from = current_;
    send(*next, from, hop_ + 1);
}

void Navigator::connectionDidFinishLoading(UrlConnection& c, const std::string& body) {
    if (&c != connection_.get()) return;
    drop();
    const uint64_t gen = generation_;
    const PageInfo page = scanPage(body);
    const std::string address = current_;
    std::optional<std::string> refresh;
    // A delay above the limit drops the refresh. An empty refresh address means this same page,
    // and one that cannot be resolved leaves no refresh.
    if (page.refresh && page.refreshDelaySec <= options_.maxRefreshDelaySec)
        refresh = page.refreshUrl.empty() ? std::optional<std::string>(address) : resolve(address, page.refreshUrl);
    const std::weak_ptr<bool> alive = alive_;
    if (refresh && client_) client_->engineWillPerformClientRedirect(*refresh, page.refreshDelaySec);
    if (alive.expired() || gen != generation_) return;
    loading_ = false;
    if (client_) client_->engineDidFinish(address, page.title, status_);
    if (alive.expired() || gen != generation_ || !refresh) return;
    const std::string target = *refresh;
    // The load counts as finished while the timer waits. When it fires, the hop count restarts at
    // 0, so a refresh does not use up the redirect limit.
    refreshTimer_ = loop_.scheduleTimer(page.refreshDelaySec, [this, alive, gen, target, address](vq::Timer&) {
        if (alive.expired() || gen != generation_) return;
        refreshTimer_.reset();
        loading_ = true;
        status_ = 0;
        send(target, address, 0);
    });
}

void Navigator::connectionDidFailWithError(UrlConnection& c, UrlError e, const std::string& detail) {
    if (&c != connection_.get()) return;
    fail(std::string(urlErrorName(e)) + (detail.empty() ? "" : ": " + detail));
}

} // namespace vq::ui::web
