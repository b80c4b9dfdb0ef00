#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/UrlLoader.h"
#include "testsupport/Wait.h"

using namespace vq;

namespace {

// A loopback port of our own: listening, or (listen false) bound only, so connecting is refused
// and no other test can take the port while this one relies on the refusal.
int listenLoopback(uint16_t* port, bool listening = true) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (listening) listen(fd, 16);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    *port = ntohs(sa.sin_port);
    return fd;
}

// Reads one HTTP request (headers and a Content-Length body) from fd, bounded in time and size.
std::string readRequest(int fd) {
    std::string req;
    char buf[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t want = std::string::npos;
    while (std::chrono::steady_clock::now() < deadline && req.size() < (4 << 20)) {
        size_t end = req.find("\r\n\r\n");
        if (end != std::string::npos && want == std::string::npos) {
            size_t cl = req.find("Content-Length: ");
            size_t n = cl != std::string::npos && cl < end ? std::stoul(req.substr(cl + 16)) : 0;
            want = end + 4 + n;
        }
        if (want != std::string::npos && req.size() >= want) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r <= 0) break;
        req.append(buf, static_cast<size_t>(r));
    }
    return req;
}

// A scripted HTTP/1.1 server on a free loopback port: it reads each request whole, keeps its raw
// bytes and answers with what the script returns for it. With holdUntil > 1 it waits for that
// many requests and answers them last to first, which only works when they are in flight at once.
class ScriptServer {
public:
    using Script = std::function<std::string(const std::string& request, int index)>;
    explicit ScriptServer(Script script, int holdUntil = 1) : script_(std::move(script)), hold_(holdUntil) {
        fd_ = listenLoopback(&port_);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string url(const std::string& path = "/x") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lk(mu_);
        return requests_;
    }
    // Waits (bounded) until n answers were written and their sockets closed by the client.
    bool waitClosed(int n) {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return closed_ >= n; });
    }

private:
    void run() {
        std::vector<std::pair<int, std::string>> held;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string req = readRequest(c);
            int index;
            {
                std::lock_guard<std::mutex> lk(mu_);
                index = static_cast<int>(requests_.size());
                requests_.push_back(req);
            }
            held.emplace_back(c, script_(req, index));
            if (static_cast<int>(held.size()) < hold_) continue;
            for (auto it = held.rbegin(); it != held.rend(); ++it) {
                send(it->first, it->second.data(), it->second.size(), MSG_NOSIGNAL);
                char b[256];
                pollfd q{it->first, POLLIN, 0};
                for (int i = 0; i < 100 && poll(&q, 1, 50) >= 0; ++i) // until the client closes
                    if ((q.revents & (POLLIN | POLLHUP)) && recv(it->first, b, sizeof b, 0) <= 0) break;
                close(it->first);
                std::lock_guard<std::mutex> lk(mu_);
                ++closed_;
                cv_.notify_all();
            }
            held.clear();
        }
    }

    Script script_;
    int hold_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> requests_;
    int closed_ = 0;
};

std::string answer(int status, const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

struct Recorder : UrlConnectionDelegate {
    std::vector<std::string> events;
    std::string data, body;
    long status = 0;
    UrlError error{};
    std::optional<UrlCredential> answerWith;
    std::vector<UrlAuthChallenge> challenges;
    std::function<void(UrlConnection&)> onResponse;
    std::chrono::steady_clock::time_point endedAt;

    std::optional<UrlCredential> connectionDidReceiveAuthenticationChallenge(UrlConnection&,
                                                                             const UrlAuthChallenge& ch) override {
        events.push_back("challenge");
        challenges.push_back(ch);
        return answerWith;
    }
    void connectionDidReceiveResponse(UrlConnection& c, const UrlResponse& r) override {
        events.push_back("response");
        status = r.statusCode;
        if (onResponse) onResponse(c);
    }
    void connectionDidReceiveData(UrlConnection&, std::string_view d) override {
        if (events.empty() || events.back() != "data") events.push_back("data");
        data += d;
    }
    void connectionDidFinishLoading(UrlConnection&, const std::string& b) override {
        events.push_back("finish");
        body = b;
        endedAt = std::chrono::steady_clock::now();
    }
    void connectionDidFailWithError(UrlConnection&, UrlError e, const std::string&) override {
        events.push_back("fail");
        error = e;
        endedAt = std::chrono::steady_clock::now();
    }
    bool ended() const { return !events.empty() && (events.back() == "finish" || events.back() == "fail"); }
};

std::string headerOf(const std::string& req, const std::string& name) {
    size_t p = req.find("\r\n" + name + ": ");
    if (p == std::string::npos) return "<none>";
    size_t s = p + 4 + name.size();
    return req.substr(s, req.find("\r\n", s) - s);
}

struct UrlLoaderTest : ::testing::Test {
    RunLoop loop; // this thread's loop, on the real clock: curl's time-outs are real
};

} // namespace

TEST_F(UrlLoaderTest, PostAndGetSendTheCallersHeadersAndNothingElseAndDeliverErrorBodies) {
    const std::string body(70000, 'b'); // large enough for several data callbacks
    // Above 1 MiB, where libcurl would otherwise announce the body with "Expect: 100-continue".
    const std::string bigPost = "<x>\xc3\xa9</x>" + std::string(1100000, 'p');
    ScriptServer server([&](const std::string&, int i) {
        return i == 0 ? answer(500, body, "Set-Cookie: s=1\r\nCache-Control: max-age=3600\r\n")
                      : answer(404, "gone", "Set-Cookie: s=2\r\n");
    });
    struct Case {
        std::string method, reqBody;
        long status;
        std::string respBody;
    } cases[] = {{"POST", bigPost, 500, body}, {"GET", "", 404, "gone"}};
    for (const auto& c : cases) {
        Recorder r;
        UrlRequest rq;
        rq.method = c.method;
        rq.url = server.url("/ipcam/soapservice?a=1");
        rq.headers = {{"Host", "virtual.example"},
                      {"User-Agent", "qSOAP/1.0"},
                      {"Authorization", "Basic YWRtaW46"},
                      {"Content-Type", "text/xml;charset=utf-8"}};
        rq.body = c.reqBody;
        auto conn = UrlConnection::start(rq, &r, loop);
        ASSERT_TRUE(loop.runUntil([&] { return r.ended(); }, 10)) << c.method;
        EXPECT_EQ(r.events, (std::vector<std::string>{"response", "data", "finish"}));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.respBody);
        EXPECT_EQ(r.data, c.respBody);
        EXPECT_FALSE(conn->isActive());
    }
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    for (size_t i = 0; i < reqs.size(); ++i) {
        const auto& q = reqs[i];
        EXPECT_EQ(q.rfind(cases[i].method + " /ipcam/soapservice?a=1 HTTP/1.1\r\n", 0), 0u) << q;
        EXPECT_EQ(headerOf(q, "Host"), "virtual.example");
        EXPECT_EQ(headerOf(q, "Authorization"), "Basic YWRtaW46");
        EXPECT_EQ(headerOf(q, "User-Agent"), "qSOAP/1.0");
        EXPECT_EQ(headerOf(q, "Expect"), "<none>");
        EXPECT_EQ(headerOf(q, "Cookie"), "<none>");
        EXPECT_TRUE(q.substr(q.find("\r\n\r\n") + 4) == cases[i].reqBody) << cases[i].method << " body differs";
    }
}

TEST_F(UrlLoaderTest, ChallengeIsOfferedAndAnsweredOrDeclined) {
    const std::string challenge = "WWW-Authenticate: Digest realm=\"cloud\", qop=\"auth,auth-int\", nonce=\"n0\", "
                                  "opaque=\"op\", algorithm=MD5\r\n";
    ScriptServer server([&](const std::string& req, int) {
        return headerOf(req, "Authorization") == "<none>" ? answer(401, "challenge body", challenge)
                                                          : answer(200, "welcome");
    });
    // Answered: the request is sent again with the digest, and only the final answer is delivered.
    Recorder ok;
    ok.answerWith = UrlCredential{"alice", "secret"};
    UrlRequest rq;
    rq.method = "POST";
    rq.url = server.url("/ipcam/soapservice");
    rq.body = "<a/>";
    auto c1 = UrlConnection::start(rq, &ok, loop);
    ASSERT_TRUE(loop.runUntil([&] { return ok.ended(); }, 10));
    EXPECT_EQ(ok.events, (std::vector<std::string>{"challenge", "response", "data", "finish"}));
    EXPECT_EQ(ok.body, "welcome");
    ASSERT_EQ(ok.challenges.size(), 1u);
    EXPECT_EQ(ok.challenges[0].scheme, "Digest");
    EXPECT_EQ(ok.challenges[0].realm, "cloud");
    EXPECT_EQ(ok.challenges[0].previousFailureCount, 0);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    std::string auth = headerOf(reqs[1], "Authorization");
    auto parsed = urlauth::parseChallenge(auth);
    ASSERT_TRUE(parsed) << auth;
    EXPECT_EQ(parsed->param("username"), "alice");
    EXPECT_EQ(parsed->param("uri"), "/ipcam/soapservice");
    EXPECT_EQ(parsed->param("qop"), "auth");
    EXPECT_EQ(parsed->param("opaque"), "op");
    // RFC 2617 response, computed here from its definition.
    std::string ha1 = urlauth::md5Hex("alice:cloud:secret"), ha2 = urlauth::md5Hex("POST:/ipcam/soapservice");
    EXPECT_EQ(parsed->param("response"),
              urlauth::md5Hex(ha1 + ":n0:" + *parsed->param("nc") + ":" + *parsed->param("cnonce") + ":auth:" + ha2));
    EXPECT_EQ(reqs[1].substr(reqs[1].find("\r\n\r\n") + 4), "<a/>"); // the body travels again

    // Declined: nothing at all follows the challenge.
    Recorder no;
    auto c2 = UrlConnection::start(rq, &no, loop);
    ASSERT_TRUE(loop.runUntil([&] { return !no.events.empty(); }, 10));
    ASSERT_TRUE(server.waitClosed(3));
    loop.runUntilIdle();
    EXPECT_EQ(no.events, (std::vector<std::string>{"challenge"}));
    EXPECT_FALSE(c2->isActive());

    // A challenge that cannot be answered (integrity protection only) is an ordinary 401 answer.
    ScriptServer strict([](const std::string&, int) {
        return answer(401, "denied", "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"\r\n");
    });
    Recorder plain;
    plain.answerWith = UrlCredential{"alice", "secret"};
    rq.url = strict.url();
    auto c3 = UrlConnection::start(rq, &plain, loop);
    ASSERT_TRUE(loop.runUntil([&] { return plain.ended(); }, 10));
    EXPECT_EQ(plain.events, (std::vector<std::string>{"response", "data", "finish"}));
    EXPECT_EQ(plain.status, 401);
    EXPECT_EQ(plain.body, "denied");
}

TEST(UrlAuth, ChallengeParserIsStrict) {
    struct Case {
        const char* text;
        bool ok;
        const char* realm;
    } cases[] = {
        {"Digest realm=\"a b\", nonce=\"x\"", true, "a b"},
        {"Digest realm=\"q\\\"uote\",nonce=x", true, "q\"uote"},
        {"Basic realm=files", true, "files"},
        {"Digest", true, nullptr},
        {"Digest realm=\"open", false, nullptr},
        {"Digest realm", false, nullptr},
        {"Digest realm=\"a\" nonce=\"b\"", false, nullptr},
        {"Digest realm=\"a\r\nX: y\"", false, nullptr},
        {"", false, nullptr},
    };
    for (const auto& c : cases) {
        auto ch = urlauth::parseChallenge(c.text);
        EXPECT_EQ(ch.has_value(), c.ok) << c.text;
        if (ch && c.realm) {
            EXPECT_EQ(ch->param("realm"), c.realm) << c.text;
        }
    }
    // A credential that would break the header is not sent.
    auto ch = urlauth::parseChallenge("Digest realm=\"r\", nonce=\"n\"");
    EXPECT_FALSE(urlauth::authorization(*ch, {"bob\r\nX: 1", "p"}, "GET", "/", "c", 1));
    auto h = urlauth::authorization(*ch, {"b\"ob", "p"}, "GET", "/", "c", 1);
    ASSERT_TRUE(h);
    EXPECT_EQ(urlauth::parseChallenge(*h)->param("username"), "b\"ob");
    EXPECT_EQ(urlauth::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(UrlLoaderTest, TransportFailuresArriveAsFailures) {
    uint16_t closedPort = 0;
    int closed = listenLoopback(&closedPort, false); // bound, nobody listens
    uint16_t silentPort = 0;
    int silent = listenLoopback(&silentPort); // accepts (in the kernel) and never answers
    struct Case {
        std::string url;
        UrlError error;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", UrlError::kRefused},
        {"http://127.0.0.1:" + std::to_string(silentPort) + "/", UrlError::kTimedOut},
        {"ftp://127.0.0.1/", UrlError::kBadRequest},
    };
    for (const auto& c : cases) {
        Recorder r;
        UrlRequest rq;
        rq.method = "POST";
        rq.url = c.url;
        rq.idleTimeoutSec = 1;
        auto t0 = std::chrono::steady_clock::now();
        auto conn = UrlConnection::start(rq, &r, loop);
        ASSERT_TRUE(loop.runUntil([&] { return r.ended(); }, 10)) << c.url;
        EXPECT_EQ(r.events, (std::vector<std::string>{"fail"})) << c.url;
        EXPECT_EQ(r.error, c.error) << c.url << " " << urlErrorName(r.error);
        if (c.error == UrlError::kTimedOut) {
            EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
        }
    }
    // An answer body above the request's limit ends in a failure, not in memory without end.
    {
        ScriptServer big([](const std::string&, int) { return answer(200, std::string(300000, 'z')); });
        Recorder r;
        UrlRequest rq;
        rq.url = big.url();
        rq.maxBodyBytes = 100000;
        auto conn = UrlConnection::start(rq, &r, loop);
        ASSERT_TRUE(loop.runUntil([&] { return r.ended(); }, 10));
        EXPECT_EQ(r.events.back(), "fail");
        EXPECT_EQ(r.error, UrlError::kOther);
        EXPECT_LE(r.data.size(), 100000u);
    }
    // A header that would break out of its line is refused before anything is sent.
    Recorder r;
    UrlRequest rq;
    rq.url = "http://127.0.0.1:" + std::to_string(silentPort) + "/";
    rq.headers = {{"Host", "a\r\nCookie: x"}};
    auto conn = UrlConnection::start(rq, &r, loop);
    ASSERT_TRUE(loop.runUntil([&] { return r.ended(); }, 5));
    EXPECT_EQ(r.error, UrlError::kBadRequest);
    close(silent);
    close(closed);
}

TEST_F(UrlLoaderTest, CancelDropsQueuedCallbacksAndRequestsRunTogether) {
    // Three requests in flight at once: the server answers only once all three arrived.
    {
        ScriptServer server([](const std::string&, int i) { return answer(200, "r" + std::to_string(i)); }, 3);
        Recorder r[3];
        std::shared_ptr<UrlConnection> c[3];
        for (int i = 0; i < 3; ++i) {
            UrlRequest rq;
            rq.url = server.url("/" + std::to_string(i));
            c[i] = UrlConnection::start(rq, &r[i], loop);
        }
        ASSERT_TRUE(loop.runUntil([&] { return r[0].ended() && r[1].ended() && r[2].ended(); }, 10));
        auto reqs = server.requests();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(r[i].events.back(), "finish");
            // Each connection got the answer to its own request.
            int served = static_cast<int>(
                std::find_if(reqs.begin(), reqs.end(),
                             [&](const std::string& q) { return q.rfind("GET /" + std::to_string(i) + " ", 0) == 0; }) -
                reqs.begin());
            EXPECT_EQ(r[i].body, "r" + std::to_string(served));
        }
    }
    // The first answer is complete on the worker (its socket closed) before a marker request starts;
    // the worker posts in order, so when the marker's failure runs, everything of the first
    // request was queued before it, and cancel dropped it.
    ScriptServer server([](const std::string&, int) { return answer(200, "late"); });
    Recorder first, marker;
    UrlRequest rq;
    rq.url = server.url();
    auto c1 = UrlConnection::start(rq, &first, loop);
    ASSERT_TRUE(server.waitClosed(1));
    uint16_t closedPort = 0;
    int closed = listenLoopback(&closedPort, false);
    UrlRequest m;
    m.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    auto c2 = UrlConnection::start(m, &marker, loop);
    c1->cancel();
    ASSERT_TRUE(loop.runUntil([&] { return marker.ended(); }, 10));
    loop.runUntilIdle();
    EXPECT_TRUE(first.events.empty());
    EXPECT_FALSE(c1->isActive());
    close(closed);

    // Cancel from inside a callback stops the rest of that request.
    ScriptServer server2([](const std::string&, int) { return answer(200, "body"); });
    Recorder r;
    r.onResponse = [](UrlConnection& c) { c.cancel(); };
    rq.url = server2.url();
    auto c3 = UrlConnection::start(rq, &r, loop);
    ASSERT_TRUE(loop.runUntil([&] { return !r.events.empty(); }, 10));
    ASSERT_TRUE(server2.waitClosed(1));
    loop.runUntilIdle();
    EXPECT_EQ(r.events, (std::vector<std::string>{"response"}));
}

TEST_F(UrlLoaderTest, IdleTimeOutCountsFromTheLastByteMovedAndNothingFollowsIt) {
    using namespace std::chrono;
    // curl's idle time-out runs on the real clock; 2 s keeps the test short and well apart from
    // the machine's delays.
    constexpr int kIdleSec = 2;
    // A service that takes every request (the kernel accepts) and never reads or answers: a large
    // body stalls once the socket buffers are full, and the time-out counts from that last byte.
    uint16_t silentPort = 0;
    int silent = listenLoopback(&silentPort);
    // A service that reads the request and answers only once the time-out has been reported.
    std::atomic<bool> failed{false};
    ScriptServer late([&](const std::string&, int) {
        vq::test::WaitUntil(vq::test::realClock(), seconds(3 * kIdleSec + 10), milliseconds(5),
                            [&] { return failed.load(); });
        return answer(200, "too late");
    });
    struct Case {
        const char* what;
        std::string url, body;
    } cases[] = {
        {"silent, no body", "http://127.0.0.1:" + std::to_string(silentPort) + "/", ""},
        {"silent, 8 MB body", "http://127.0.0.1:" + std::to_string(silentPort) + "/", std::string(8 << 20, 'u')},
        {"answer after the time-out", late.url(), std::string(300000, 'v')},
    };
    Recorder r[3];
    std::shared_ptr<UrlConnection> c[3];
    const auto t0 = steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        UrlRequest rq;
        rq.method = "POST";
        rq.url = cases[i].url;
        rq.body = cases[i].body;
        rq.idleTimeoutSec = kIdleSec;
        c[i] = UrlConnection::start(rq, &r[i], loop);
    }
    ASSERT_TRUE(loop.runUntil([&] { return r[0].ended() && r[1].ended() && r[2].ended(); }, 3 * kIdleSec + 5));
    // The late answer comes now; whatever it would deliver must not follow the failure.
    failed = true;
    ASSERT_TRUE(late.waitClosed(1));
    loop.runForSec(0.2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].events, (std::vector<std::string>{"fail"})) << cases[i].what;
        EXPECT_EQ(r[i].error, UrlError::kTimedOut) << cases[i].what;
        const auto after = duration_cast<milliseconds>(r[i].endedAt - t0).count();
        EXPECT_GE(after, kIdleSec * 1000 - 100) << cases[i].what;
        EXPECT_LT(after, kIdleSec * 1000 + 1900) << cases[i].what; // not stretched by the upload
    }
    close(silent);
}

TEST_F(UrlLoaderTest, AnAnswerThatKeepsMovingIsNotCutByTheIdleTimeOut) {
    // Ten pieces 300 ms apart: 3 s in all against a 1 s idle time-out.
    uint16_t port = 0;
    int fd = listenLoopback(&port);
    std::thread peer([fd] {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return;
        int cfd = accept(fd, nullptr, nullptr);
        readRequest(cfd);
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n";
        send(cfd, head.data(), head.size(), MSG_NOSIGNAL);
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            send(cfd, "x", 1, MSG_NOSIGNAL);
        }
        close(cfd);
    });
    Recorder r;
    UrlRequest rq;
    rq.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    rq.idleTimeoutSec = 1;
    auto conn = UrlConnection::start(rq, &r, loop);
    const bool ended = loop.runUntil([&] { return r.ended(); }, 15);
    peer.join();
    close(fd);
    ASSERT_TRUE(ended);
    EXPECT_EQ(r.events.back(), "finish");
    EXPECT_EQ(r.body, "xxxxxxxxxx");
}

TEST_F(UrlLoaderTest, ALoopDestroyedRightAfterItsConnectionsNeverHearsFromTheWorker) {
    // Each round starts requests to a refused port on a loop of its own and drops connections and
    // loop at once, while the worker is likely reporting the refusal: the worker must not post to
    // the loop after its connection is gone (AddressSanitizer reports it otherwise).
    uint16_t closedPort = 0;
    int closed = listenLoopback(&closedPort, false);
    for (int round = 0; round < 200; ++round) {
        auto own = std::make_unique<RunLoop>();
        Recorder r[16];
        std::vector<std::shared_ptr<UrlConnection>> conns;
        for (auto& rec : r) {
            UrlRequest rq;
            rq.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
            conns.push_back(UrlConnection::start(rq, &rec, *own));
        }
        if (round % 2) own->runForSec(0.0005 * (round % 5));
        conns.clear();
        own.reset();
    }
    close(closed);
    // The worker still serves requests afterwards.
    Recorder r;
    UrlRequest rq;
    rq.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    auto conn = UrlConnection::start(rq, &r, loop);
    ASSERT_TRUE(loop.runUntil([&] { return r.ended(); }, 10));
    EXPECT_EQ(r.events, (std::vector<std::string>{"fail"}));
}

TEST(UrlHead, HeadLinesAreReadStrictly) {
    using urlhead::HeadLine;
    struct Case {
        const char* line;
        HeadLine kind;
        long status;      // after the line
        const char* name; // the field added, or null
        const char* value;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n", HeadLine::kStatus, 200, nullptr, nullptr},
        {"Content-Type:  text/xml \r\n", HeadLine::kField, 200, "Content-Type", "text/xml"},
        {"X-Empty:\r\n", HeadLine::kField, 200, "X-Empty", ""},
        {"Bad Name: v\r\n", HeadLine::kIgnored, 200, nullptr, nullptr},
        {": no name\r\n", HeadLine::kIgnored, 200, nullptr, nullptr},
        {"no colon\r\n", HeadLine::kIgnored, 200, nullptr, nullptr},
        {" folded: on\r\n", HeadLine::kIgnored, 200, nullptr, nullptr},
        {"Content-Length: 4\r\x08\r\n", HeadLine::kIgnored, 200, nullptr, nullptr},
        {"\r\n", HeadLine::kEnd, 200, nullptr, nullptr},
        {"HTTP/1.1 100 Continue\r\n", HeadLine::kStatus, 100, nullptr, nullptr},
        {"\r\n", HeadLine::kInterimEnd, 100, nullptr, nullptr},
        {"HTTP/1.1 4x1 Odd\r\n", HeadLine::kBad, 0, nullptr, nullptr},
        {"HTTP/1.1 4011\r\n", HeadLine::kBad, 0, nullptr, nullptr},
        {"HTTP/2 401\r\n", HeadLine::kStatus, 401, nullptr, nullptr},
        {"WWW-Authenticate: Basic realm=\"x: y\"\r\n", HeadLine::kField, 401, "WWW-Authenticate",
         "Basic realm=\"x: y\""},
    };
    UrlResponse head;
    for (const auto& c : cases) {
        const size_t before = head.headers.size();
        EXPECT_EQ(urlhead::readHeadLine(head, c.line), c.kind) << c.line;
        EXPECT_EQ(head.statusCode, c.status) << c.line;
        if (c.name) {
            ASSERT_EQ(head.headers.size(), before + 1) << c.line;
            EXPECT_EQ(head.headers.back(), (std::pair<std::string, std::string>(c.name, c.value))) << c.line;
        } else if (c.kind != HeadLine::kStatus && c.kind != HeadLine::kBad) {
            EXPECT_EQ(head.headers.size(), before) << c.line;
        }
    }
    // A peer cannot grow the head without end.
    for (size_t i = 0; i < urlhead::kMaxFields + 10; ++i)
        urlhead::readHeadLine(head, "X: y\r\n");
    EXPECT_EQ(head.headers.size(), urlhead::kMaxFields);
}
