// The URL loader's worker: one thread drives every transfer through a curl multi handle and posts
// the outcome to each connection's run loop, where cancelled or released connections drop it.
#include "foundation/UrlLoader.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "foundation/Random.h"

namespace vq {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool safeHeaderPart(std::string_view s) {
    for (unsigned char c : s)
        if (c == '\r' || c == '\n' || c == 0) return false;
    return true;
}

bool validHeaderName(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c <= ' ' || c == ':' || c >= 0x7f) return false;
    return true;
}

std::string trim(std::string_view s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(a, b - a + 1));
}

} // namespace

const char* urlErrorName(UrlError e) {
    switch (e) {
    case UrlError::kBadRequest:
        return "bad request";
    case UrlError::kRefused:
        return "connection refused";
    case UrlError::kUnreachable:
        return "unreachable";
    case UrlError::kTimedOut:
        return "timed out";
    case UrlError::kTls:
        return "TLS failure";
    case UrlError::kOther:
        return "transport failure";
    }
    return "unknown";
}

std::optional<std::string> UrlResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

namespace urlhead {

HeadLine readHeadLine(UrlResponse& head, std::string_view line) {
    if (line.rfind("HTTP/", 0) == 0) {
        head = UrlResponse{};
        // "HTTP/" version, one blank, three digits, then a blank and the reason or the line's end.
        const size_t sp = line.find(' ');
        const std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
        if (rest.size() < 3) return HeadLine::kBad;
        long code = 0;
        for (size_t i = 0; i < 3; ++i) {
            if (rest[i] < '0' || rest[i] > '9') return HeadLine::kBad;
            code = code * 10 + (rest[i] - '0');
        }
        if (rest.size() > 3 && rest[3] != ' ' && rest[3] != '\r' && rest[3] != '\n') return HeadLine::kBad;
        head.statusCode = code;
        return HeadLine::kStatus;
    }
    const std::string l = trim(line);
    if (l.empty()) return head.statusCode >= 100 && head.statusCode < 200 ? HeadLine::kInterimEnd : HeadLine::kEnd;
    // Continuation lines (obsolete folding) and lines that are no "name: value" are skipped, and
    // so is anything past the field limit: a peer cannot make the head grow without end.
    if (line[0] == ' ' || line[0] == '\t' || head.headers.size() >= kMaxFields) return HeadLine::kIgnored;
    const size_t colon = l.find(':');
    if (colon == std::string::npos) return HeadLine::kIgnored;
    std::string name = trim(std::string_view(l).substr(0, colon));
    if (!validHeaderName(name)) return HeadLine::kIgnored;
    // A CR, LF or NUL inside the value is no part of a field: the line is not taken.
    if (!safeHeaderPart(std::string_view(l).substr(colon + 1))) return HeadLine::kIgnored;
    head.headers.emplace_back(std::move(name), trim(std::string_view(l).substr(colon + 1)));
    return HeadLine::kField;
}

} // namespace urlhead

std::optional<UrlCredential>
UrlConnectionDelegate::connectionDidReceiveAuthenticationChallenge(UrlConnection&, const UrlAuthChallenge&) {
    return std::nullopt;
}
void UrlConnectionDelegate::connectionDidReceiveResponse(UrlConnection&, const UrlResponse&) {}
void UrlConnectionDelegate::connectionDidReceiveData(UrlConnection&, std::string_view) {}
void UrlConnectionDelegate::connectionDidFinishLoading(UrlConnection&, const std::string&) {}
void UrlConnectionDelegate::connectionDidFailWithError(UrlConnection&, UrlError, const std::string&) {}

// Worker-side state of one attempt of a request. Touched only by the worker thread once queued.
struct UrlConnection::Transfer {
    std::weak_ptr<UrlConnection> conn;
    UrlRequest request;
    std::string authorization; // computed answer to the last challenge, or empty
    uint32_t attempt = 0;
    std::atomic<bool> cancelled{false};

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    UrlResponse response; // the response being read
    bool headersDone = false;
    bool challenged = false; // final answer is a challenge we will offer to the delegate
    size_t bodyBytes = 0;    // of the answer being delivered
    bool tooLarge = false;
    std::optional<urlauth::Challenge> challenge;
    std::weak_ptr<Transfer> self;
    // Idle time-out: microseconds on the monotonic clock when a byte last moved either way
    // (connecting counts from the start), and the upload and download totals seen then.
    int64_t lastProgressUs = 0;
    curl_off_t upSeen = 0, downSeen = 0;

    // The run loop the outcome goes to. The connection detaches it when it ends or goes away, and
    // the worker posts only under the lock, so nothing reaches a loop after that (the loop may be
    // destroyed right after its connections).
    void attach(RunLoop& l) {
        std::lock_guard<std::mutex> lk(loopMu);
        loop = &l;
    }
    void detach() {
        std::lock_guard<std::mutex> lk(loopMu);
        loop = nullptr;
    }
    void post(std::weak_ptr<void> owner, std::function<void()> fn) {
        std::lock_guard<std::mutex> lk(loopMu);
        if (loop) loop->post(std::move(owner), std::move(fn));
    }

private:
    std::mutex loopMu;
    RunLoop* loop = nullptr;
};

// Loop-side delivery: every event checks that the connection is alive, active and still on the
// same attempt, so cancel() also drops what is already queued.
struct UrlEvents {
    static void post(const std::shared_ptr<UrlConnection::Transfer>& t, std::function<void(UrlConnection&)> fn) {
        std::weak_ptr<UrlConnection> weak = t->conn;
        uint32_t attempt = t->attempt;
        t->post(weak, [weak, attempt, fn = std::move(fn)] {
            auto c = weak.lock();
            if (!c || !c->active_ || c->attempt_ != attempt) return;
            fn(*c);
        });
    }
    static void challenge(UrlConnection& c, urlauth::Challenge ch);
    static void response(UrlConnection& c, const UrlResponse& r) { c.delegate_->connectionDidReceiveResponse(c, r); }
    static void data(UrlConnection& c, const std::string& chunk) {
        c.body_ += chunk;
        c.delegate_->connectionDidReceiveData(c, chunk);
    }
    static void finish(UrlConnection& c) {
        std::string body = std::move(c.body_);
        c.body_.clear();
        c.end();
        c.delegate_->connectionDidFinishLoading(c, body);
    }
    static void fail(UrlConnection& c, UrlError e, const std::string& detail) {
        c.end();
        c.delegate_->connectionDidFailWithError(c, e, detail);
    }
};

namespace {

class Worker {
public:
    // Made on first use and never freed, so a connection released during static destruction can
    // still call remove(); its thread is stopped and joined at exit, before what it uses is gone.
    static Worker& instance() {
        static Worker* w = new Worker();
        static Stopper stopper{w};
        return *w;
    }

    void add(std::shared_ptr<UrlConnection::Transfer> t) {
        {
            std::lock_guard<std::mutex> lk(mu_);
            if (stopped_) return; // at exit: nobody waits for an outcome any more
            adds_.push_back(std::move(t));
        }
        curl_multi_wakeup(multi_);
    }
    void remove(const std::shared_ptr<UrlConnection::Transfer>& t) {
        t->cancelled = true;
        t->detach();
        {
            std::lock_guard<std::mutex> lk(mu_);
            if (stopped_) return;
            removes_.push_back(t);
        }
        curl_multi_wakeup(multi_);
    }

private:
    struct Stopper {
        Worker* w;
        ~Stopper() { w->shutdown(); }
    };

    Worker() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        thread_ = std::thread([this] { run(); });
    }

    void shutdown() {
        {
            std::lock_guard<std::mutex> lk(mu_);
            if (stopped_) return;
            stopped_ = true;
        }
        curl_multi_wakeup(multi_);
        if (thread_.joinable()) thread_.join();
        for (auto& t : std::vector<std::shared_ptr<UrlConnection::Transfer>>(active_))
            finish(t);
    }

    void run() {
        for (;;) {
            {
                std::lock_guard<std::mutex> lk(mu_);
                if (stopped_) return;
            }
            try {
                turn();
            } catch (...) { // the worker serves every request of the process: it goes on
            }
        }
    }

    void turn() {
        std::vector<std::shared_ptr<UrlConnection::Transfer>> adds, removes;
        {
            std::lock_guard<std::mutex> lk(mu_);
            adds.swap(adds_);
            removes.swap(removes_);
        }
        for (auto& t : adds)
            begin(t);
        for (auto& t : removes)
            finish(t);
        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
            if (m->msg != CURLMSG_DONE) continue;
            std::shared_ptr<UrlConnection::Transfer> t;
            for (auto& a : active_)
                if (a->easy == m->easy_handle) t = a;
            if (!t) continue;
            done(t, m->data.result);
            finish(t);
        }
        curl_multi_poll(multi_, nullptr, 0, expireIdle(), nullptr);
    }

    // Ends every transfer that moved no byte for its idle time-out; returns how long the next
    // wait may be (ms) so the next one is seen on time.
    int expireIdle() {
        const int64_t now = monotonicUs();
        int64_t waitUs = 1'000'000;
        for (auto& t : std::vector<std::shared_ptr<UrlConnection::Transfer>>(active_)) {
            const int64_t dueUs = t->lastProgressUs + idleUs(t->request);
            if (dueUs <= now) {
                if (!t->cancelled) fail(t, UrlError::kTimedOut, "no progress for the request's time-out");
                finish(t);
                continue;
            }
            waitUs = std::min(waitUs, dueUs - now);
        }
        return static_cast<int>(std::max<int64_t>(1, (waitUs + 999) / 1000));
    }

    static int64_t idleUs(const UrlRequest& rq) {
        const double sec = rq.idleTimeoutSec > 0.001 ? std::min(rq.idleTimeoutSec, 86400.0 * 365) : 0.001;
        return static_cast<int64_t>(sec * 1e6);
    }
    static int64_t monotonicUs() {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }

    static int onProgress(void* user, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow) {
        auto* t = static_cast<UrlConnection::Transfer*>(user);
        if (t->cancelled) return 1;
        if (upNow != t->upSeen || downNow != t->downSeen) {
            t->upSeen = upNow;
            t->downSeen = downNow;
            t->lastProgressUs = monotonicUs();
        }
        return 0;
    }

    // curl is C: nothing may unwind through it. A failure inside a callback aborts the transfer.
    static size_t onHeader(char* data, size_t size, size_t n, void* user) {
        try {
            return header(data, size, n, user);
        } catch (...) {
            return 0;
        }
    }
    static size_t onData(char* data, size_t size, size_t n, void* user) {
        try {
            return body(data, size, n, user);
        } catch (...) {
            return 0;
        }
    }

    static size_t header(char* data, size_t size, size_t n, void* user) {
        auto* t = static_cast<UrlConnection::Transfer*>(user);
        std::string_view line(data, size * n);
        if (t->cancelled) return 0;
        t->lastProgressUs = monotonicUs();
        switch (urlhead::readHeadLine(t->response, line)) {
        case urlhead::HeadLine::kStatus: // a new answer begins (interim answers come first)
            t->headersDone = false;
            t->challenged = false;
            t->bodyBytes = 0;
            break;
        case urlhead::HeadLine::kEnd: {
            t->headersDone = true;
            if (t->response.statusCode == 401 && t->request.answerChallenges) offerChallenge(*t);
            if (t->challenged) break;
            if (auto self = shared(t)) {
                UrlResponse r = t->response;
                UrlEvents::post(self, [r](UrlConnection& c) { UrlEvents::response(c, r); });
            }
            break;
        }
        default:
            break;
        }
        return line.size();
    }

    // A 401 carrying a challenge we can answer goes to the delegate instead of being delivered;
    // Digest is preferred to Basic. Any other 401 is an ordinary answer.
    static void offerChallenge(UrlConnection::Transfer& t) {
        std::optional<urlauth::Challenge> basic;
        for (const auto& [k, v] : t.response.headers) {
            if (!iequals(k, "WWW-Authenticate")) continue;
            auto ch = urlauth::parseChallenge(v);
            if (!ch || !urlauth::authorization(*ch, {"u", "p"}, "GET", "/", "c", 1)) continue;
            if (iequals(ch->scheme, "Digest")) {
                t.challenge = std::move(ch);
                t.challenged = true;
                return;
            }
            if (!basic) basic = std::move(ch);
        }
        if (basic) {
            t.challenge = std::move(basic);
            t.challenged = true;
        }
    }

    static size_t body(char* data, size_t size, size_t n, void* user) {
        auto* t = static_cast<UrlConnection::Transfer*>(user);
        if (t->cancelled) return 0;
        t->lastProgressUs = monotonicUs();
        if (t->challenged) return size * n; // the body of a challenge is not the answer
        t->bodyBytes += size * n;
        if (t->bodyBytes > t->request.maxBodyBytes) {
            t->tooLarge = true;
            return 0; // curl ends the transfer with a write error
        }
        auto self = shared(t);
        if (self) {
            std::string chunk(data, size * n);
            UrlEvents::post(self, [chunk = std::move(chunk)](UrlConnection& c) { UrlEvents::data(c, chunk); });
        }
        return size * n;
    }

    static std::shared_ptr<UrlConnection::Transfer> shared(UrlConnection::Transfer* t) { return t->self.lock(); }

    void begin(const std::shared_ptr<UrlConnection::Transfer>& t) {
        if (t->cancelled) return;
        const UrlRequest& rq = t->request;
        CURL* e = curl_easy_init();
        if (!e) {
            fail(t, UrlError::kOther, "curl_easy_init failed");
            return;
        }
        t->easy = e;
        t->self = t;
        t->errbuf[0] = 0;
        curl_easy_setopt(e, CURLOPT_URL, rq.url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
        curl_easy_setopt(e, CURLOPT_PROXY, ""); // never through a proxy from the environment
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        // The idle time-out is ours (expireIdle): curl's low-speed limit averages over a window
        // that still holds the uploaded body, which let a silent server stretch it to twice over.
        t->lastProgressUs = monotonicUs();
        t->upSeen = t->downSeen = 0;
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Worker::onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Worker::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Worker::onData);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        if (!rq.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, rq.caFile.c_str());
        if (rq.method == "POST") {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rq.body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, rq.body.data());
        } else {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        }
        curl_slist* h = curl_slist_append(nullptr, "Expect:");
        for (const auto& [k, v] : rq.headers) {
            if (iequals(k, "Authorization") && !t->authorization.empty()) continue; // the challenge answer wins
            h = curl_slist_append(h, (k + ": " + v).c_str());
        }
        if (!t->authorization.empty()) h = curl_slist_append(h, ("Authorization: " + t->authorization).c_str());
        t->headerList = h;
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, h);
        active_.push_back(t);
        curl_multi_add_handle(multi_, e);
    }

    void done(const std::shared_ptr<UrlConnection::Transfer>& t, CURLcode rc) {
        if (t->cancelled) return;
        if (rc == CURLE_OK) {
            if (t->challenged && t->challenge) {
                auto ch = *t->challenge;
                UrlEvents::post(t, [ch](UrlConnection& c) { UrlEvents::challenge(c, ch); });
                return;
            }
            UrlEvents::post(t, [](UrlConnection& c) { UrlEvents::finish(c); });
            return;
        }
        long osErr = 0;
        curl_easy_getinfo(t->easy, CURLINFO_OS_ERRNO, &osErr);
        UrlError e = UrlError::kOther;
        switch (rc) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            e = UrlError::kBadRequest;
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
            e = UrlError::kUnreachable;
            break;
        case CURLE_COULDNT_CONNECT:
            e = (osErr == ECONNREFUSED) ? UrlError::kRefused : UrlError::kUnreachable;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            e = UrlError::kTimedOut;
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CIPHER:
            e = UrlError::kTls;
            break;
        default:
            break;
        }
        std::string detail = t->errbuf[0] ? t->errbuf : curl_easy_strerror(rc);
        if (t->tooLarge) detail = "answer body above " + std::to_string(t->request.maxBodyBytes) + " bytes";
        fail(t, e, detail);
    }

    static void fail(const std::shared_ptr<UrlConnection::Transfer>& t, UrlError e, std::string detail) {
        UrlEvents::post(t, [e, detail = std::move(detail)](UrlConnection& c) { UrlEvents::fail(c, e, detail); });
    }

    void finish(const std::shared_ptr<UrlConnection::Transfer>& t) {
        if (t->easy) {
            curl_multi_remove_handle(multi_, t->easy);
            curl_easy_cleanup(t->easy);
            t->easy = nullptr;
        }
        if (t->headerList) {
            curl_slist_free_all(t->headerList);
            t->headerList = nullptr;
        }
        std::erase(active_, t);
    }

    CURLM* multi_ = nullptr;
    std::thread thread_;
    std::mutex mu_;
    bool stopped_ = false; // under mu_
    std::vector<std::shared_ptr<UrlConnection::Transfer>> adds_, removes_;
    std::vector<std::shared_ptr<UrlConnection::Transfer>> active_; // worker thread only
};

std::string uriOf(const std::string& url) {
    std::string out = "/";
    CURLU* u = curl_url();
    if (!u) return out;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* path = nullptr;
        char* query = nullptr;
        if (curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK && path) out = path;
        if (curl_url_get(u, CURLUPART_QUERY, &query, 0) == CURLUE_OK && query) out += std::string("?") + query;
        curl_free(path);
        curl_free(query);
    }
    curl_url_cleanup(u);
    return out;
}

} // namespace

void UrlEvents::challenge(UrlConnection& c, urlauth::Challenge ch) {
    UrlAuthChallenge info;
    info.scheme = ch.scheme;
    info.realm = ch.param("realm").value_or("");
    info.previousFailureCount = c.challenges_++;
    auto keep = c.shared_from_this(); // the delegate may drop its reference while answering
    std::optional<UrlCredential> cred = c.delegate_->connectionDidReceiveAuthenticationChallenge(c, info);
    if (!c.active_) return; // cancelled from inside the callback
    std::optional<std::string> auth;
    if (cred) auth = urlauth::authorization(ch, *cred, c.request_.method, uriOf(c.request_.url), randomHex(16), 1);
    if (!auth) { // declined, or a credential that cannot be sent: the request ends silently
        c.end();
        return;
    }
    auto t = std::make_shared<UrlConnection::Transfer>();
    t->conn = c.weak_from_this();
    t->attach(c.loop_);
    t->request = c.request_;
    t->authorization = *auth;
    t->attempt = ++c.attempt_;
    c.body_.clear();
    c.transfer_ = t;
    Worker::instance().add(t);
}

UrlConnection::UrlConnection(UrlRequest request, UrlConnectionDelegate* delegate, RunLoop& loop)
    : request_(std::move(request)), delegate_(delegate), loop_(loop) {}

UrlConnection::~UrlConnection() {
    if (transfer_) Worker::instance().remove(transfer_);
}

std::shared_ptr<UrlConnection> UrlConnection::start(UrlRequest request, UrlConnectionDelegate* delegate,
                                                    RunLoop& loop) {
    static UrlConnectionDelegate nobody;
    auto c = std::shared_ptr<UrlConnection>(new UrlConnection(std::move(request), delegate ? delegate : &nobody, loop));
    auto t = std::make_shared<Transfer>();
    t->conn = c;
    t->attach(loop);
    t->request = c->request_;
    c->transfer_ = t;
    bool ok = c->request_.method == "GET" || c->request_.method == "POST";
    for (const auto& [k, v] : c->request_.headers)
        if (!validHeaderName(k) || !safeHeaderPart(v)) ok = false;
    if (!ok) {
        std::weak_ptr<UrlConnection> weak = c;
        loop.post(weak, [weak] {
            auto conn = weak.lock();
            if (conn && conn->active_) UrlEvents::fail(*conn, UrlError::kBadRequest, "method or header refused");
        });
        return c;
    }
    Worker::instance().add(t);
    return c;
}

void UrlConnection::end() {
    active_ = false;
    if (transfer_) {
        Worker::instance().remove(transfer_);
        transfer_.reset();
    }
}

void UrlConnection::cancel() {
    if (!active_) return;
    end();
}

} // namespace vq
