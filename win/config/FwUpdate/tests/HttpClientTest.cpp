// The HTTP exports against our own fixture on loopback: the bytes of a request, every code of
// DoHTTPRequest, the 64 KiB cap, answers that end at their length or last chunk on a connection
// kept open, the status-line reader, and the connection handles.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "FwUpdate/FwUpdate.h"
#include "HttpFixture.h"
#include "RequestGolden.h"
#include "w32/winsock2.h"

using fwtest::headerBlock;
using fwtest::HttpFixture;

namespace {

constexpr const char* kLoopback = HttpFixture::kAddress;
const std::string kOk = HttpFixture::kOk;
using Script = HttpFixture::Script;

// A loopback port that refuses connections, for the whole run.
uint16_t closedPort() {
    // Made at the first call; later calls give the same port.
    static const fwtest::RefusingPort refusing;
    return refusing.port();
}

// Starts with values the export does not give, 99 and -1, so an output that was left unwritten
// shows up in a comparison.
struct Result {
    int32_t code = 99;
    int32_t received = -1, copied = -1;
    std::string answer; // the copied bytes
    double seconds = 0;
};

// The arguments of one DoHTTPRequest call. The defaults make a plain GET, so a test sets only what
// it is about. Port 0 would mean 80, so tests that need a peer set its port.
struct Request {
    const char* method = "GET";
    const char* host = nullptr;
    const char* address = kLoopback;
    int32_t port = 0;
    const char* user = nullptr;
    const char* password = nullptr;
    const char* path = "/index.html";
    const char* query = nullptr;
    const char* extra = nullptr;
    std::string body;
    int32_t connectMs = 5000, sendMs = 5000, receiveMs = 5000;
    // More than the 65536 bytes received at most, so by default the buffer does not cut an answer.
    int32_t answerSize = 70000;

    Result run() const {
        Result r;
        // Sixteen guard bytes follow the size that is passed on. With answerSize 0 the buffer has
        // 17 bytes, and all of them must still be '#' afterwards.
        std::string buffer(static_cast<size_t>(std::max(answerSize, 1)) + 16, '#');
        const auto t0 = std::chrono::steady_clock::now();
        r.code = DoHTTPRequest(method, host, address, port, user, password, path, query, extra,
                               body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()), connectMs,
                               sendMs, receiveMs, buffer.data(), answerSize, &r.received, &r.copied);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Nothing past the buffer's size is touched.
        EXPECT_EQ(buffer.substr(static_cast<size_t>(std::max(answerSize, 0))),
                  std::string(buffer.size() - std::max(answerSize, 0), '#'));
        // Only the copied bytes are kept; a count of 0, or the untouched -1, leaves the answer
        // empty.
        if (r.copied > 0) r.answer = buffer.substr(0, static_cast<size_t>(r.copied));
        return r;
    }
};

// Compares whole requests byte for byte, so a header line that is added, dropped or moved fails
// the test.
TEST(DoHTTPRequest, TheBytesOfTheRequest) {
    HttpFixture peer(Script::answering({kOk}));
    ASSERT_TRUE(peer.ok());
    Request q;
    q.method = "PUT";
    q.host = "cam.example";
    q.port = peer.port();
    q.user = "admin";
    q.password = "secret";
    q.path = "/cgi-bin/set";
    q.query = "a=1&b=2";
    // The different ending shows whether the last, shorter piece arrived, and arrived last.
    q.body = std::string(3000, 'b') + "end"; // more than one 1024-byte piece
    // The client adds no Content-Length of its own, so the test supplies it through the extra
    // headers.
    const std::string extra = "X-Extra: 1\r\nContent-Length: " + std::to_string(q.body.size()) + "\r\n";
    q.extra = extra.c_str();
    const Result r = q.run();
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.answer, kOk);
    EXPECT_EQ(r.received, int32_t(kOk.size()));
    ASSERT_TRUE(peer.waitServed(1, 5000));
    // The port appears in the expected Host value because it is neither 80 nor 0.
    const std::string host = "cam.example:" + std::to_string(peer.port());
    EXPECT_EQ(peer.requests().at(0),
              headerBlock("PUT /cgi-bin/set?a=1&b=2 HTTP/1.1", host, "YWRtaW46c2VjcmV0", extra) + q.body);

    // No host name: the address stands in; no user: no Authorization, whatever the password.
    Request plain;
    // A null method must go out as GET.
    plain.method = nullptr;
    plain.port = peer.port();
    plain.password = "unused";
    ASSERT_EQ(plain.run().code, 0);
    ASSERT_TRUE(peer.waitServed(2, 5000));
    EXPECT_EQ(peer.requests().at(1), headerBlock("GET /index.html HTTP/1.1",
                                                 std::string(kLoopback) + ":" + std::to_string(peer.port()), "", ""));
}

// Runs a table of requests that must fail, each with its code: -1 for arguments, -2 for
// connecting, -4 for no answer.
TEST(DoHTTPRequest, EveryCode) {
    HttpFixture silent([] {
        Script s;
        s.silent = true;
        return s;
    }());
    ASSERT_TRUE(silent.ok());
    struct Case {
        const char* what;
        Request request;
        int32_t code;
    };
    std::vector<Case> cases;
    // Each case starts with a port that refuses connections. A bad argument that slipped through
    // to the connect would therefore show as -2 instead of the expected -1.
    auto add = [&](const char* what, int32_t code, auto change) {
        Request q;
        q.port = closedPort();
        change(q);
        cases.push_back({what, q, code});
    };
    add("no address", -1, [](Request& q) { q.address = nullptr; });
    add("empty address", -1, [](Request& q) { q.address = ""; });
    // Names are not looked up: inet_addr takes numeric addresses only, so this fails before a
    // connect.
    add("not an address", -1, [](Request& q) { q.address = "cam.local"; });
    // Cut to 16 bits, 65536 + port would reach that port.
    add("a port above 65535", -1, [&](Request& q) { q.port = 65536 + silent.port(); });
    add("no path", -1, [](Request& q) { q.path = nullptr; });
    add("CR in the method", -1, [](Request& q) { q.method = "GET\r"; });
    // The host name is checked apart from the header block, at the start of the request.
    add("LF in the host name", -1, [](Request& q) { q.host = "cam\nX-Evil: 1"; });
    add("CR LF in the path", -1, [](Request& q) { q.path = "/a\r\nX-Evil: 1"; });
    add("LF in the query", -1, [](Request& q) { q.query = "a=1\n"; });
    // A multicast address: the connect fails at once, without a packet.
    add("connect fails at once", -1, [](Request& q) { q.address = "224.0.0.1"; });
    // The same address as above, but a negative time-out makes the socket blocking, and
    // connectSocket then reports a failed connect as kFailed, hence -2.
    add("connect fails, blocking", -2, [](Request& q) {
        q.address = "224.0.0.1";
        q.connectMs = -1;
    });
    // Refused: writable with an error is not connected, in either mode.
    add("refused", -2, [](Request&) {});
    add("refused, blocking", -2, [](Request& q) { q.connectMs = -1; });
    // With a time-out of 0 the attempt is looked at once without waiting; refused already or still
    // under way, it counts as failed.
    add("refused, no wait", -2, [](Request& q) { q.connectMs = 0; });
    // The one case that gets a connection: the connect and the send succeed, and the receive runs
    // out after 200 ms without a byte.
    add("silence", -4, [&](Request& q) {
        q.port = silent.port();
        q.receiveMs = 200;
    });
    for (const auto& c : cases) {
        const Result r = c.request.run();
        EXPECT_EQ(r.code, c.code) << c.what << ": " << fwUpdateCodeName(FwExport::kRequest, r.code);
        // Both counts start at -1 in Result, so 0 proves that the export cleared them even where
        // it refused the arguments.
        EXPECT_EQ(r.received, 0) << c.what;
        EXPECT_EQ(r.copied, 0) << c.what;
    }
    // Nothing reached the silent peer but the one request meant for it.
    ASSERT_TRUE(silent.waitServed(1, 5000));
    // A count of one also shows that the port above 65535 was not cut down to this peer's port.
    EXPECT_EQ(silent.closedByClient(), 1u);
}

// Takes back the Windows Sockets starts of the process, tries both ways to connect, and then
// restores them for the tests that follow.
TEST(DoHTTPRequest, WithoutSocketsStartedThereIsNoSocket) {
    HttpFixture peer(Script::answering({kOk}));
    ASSERT_TRUE(peer.ok());
    int stopped = 0;
    // Starts are counted, so WSACleanup is repeated until the count is 0. The limit of 16 ends the
    // loop should the count not go down, and stopped remembers how many to restore.
    for (int i = 0; i < 16 && W32WinsockStartupCount() > 0; ++i, ++stopped)
        WSACleanup();
    ASSERT_EQ(W32WinsockStartupCount(), 0);
    Request q;
    q.port = peer.port();
    // The results are only stored here and compared after the sockets are running again.
    const int32_t code = q.run().code;
    HttpConnectionHandle h = HTTPConnect(nullptr, kLoopback, peer.port(), 1000);
    // One WSAStartup for each WSACleanup above brings the count back to where it was.
    for (int i = 0; i < stopped; ++i) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    EXPECT_EQ(code, -1);
    EXPECT_EQ(h, nullptr);
    // The same request now succeeds, so the failure came from the missing start and not from the
    // request or the peer.
    EXPECT_EQ(q.run().code, 0);
}

TEST(DoHTTPRequest, AnswersAboveTheCapAndAnswersInPieces) {
    // The headers take 43 bytes, so 100043 bytes are offered and the receive stops at 65536 in the
    // middle of the body.
    const std::string big = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'z');
    const std::string split = "HTTP/1.1 404 Not Found Here\r\nContent-Length: 5\r\n\r\nnope!";
    // The expected received count is what arrived, up to the cap; copied is what fitted into
    // answerSize.
    struct Case {
        const char* what;
        Script script;
        int32_t answerSize;
        int32_t received, copied;
        std::string answer;
    } cases[] = {
        {"above 64 KiB, small buffer", Script::answering({big}), 1000, 65536, 1000, big.substr(0, 1000)},
        {"above 64 KiB, large buffer", Script::answering({big}), 70000, 65536, 65536, big.substr(0, 65536)},
        {"buffer of one byte", Script::answering({kOk}), 1, int32_t(kOk.size()), 1, "H"},
        {"no buffer", Script::answering({kOk}), 0, int32_t(kOk.size()), 0, ""},
        // The status line in three segments with pauses between them, then the rest.
        {"status line over segments",
         [&] {
             auto s =
                 Script::answering({split.substr(0, 3), split.substr(3, 9), split.substr(12, 20), split.substr(32)});
             s.pauseMs = 30;
             return s;
         }(),
         200, int32_t(split.size()), int32_t(split.size()), split},
    };
    for (const auto& c : cases) {
        // A new peer for each case, so no connection or recorded request carries over from the one
        // before.
        HttpFixture peer(c.script);
        ASSERT_TRUE(peer.ok());
        Request q;
        q.port = peer.port();
        q.answerSize = c.answerSize;
        const Result r = q.run();
        ASSERT_EQ(r.code, 0) << c.what;
        EXPECT_EQ(r.received, c.received) << c.what;
        EXPECT_EQ(r.copied, c.copied) << c.what;
        EXPECT_EQ(r.answer, c.answer) << c.what;
    }
}

TEST(DoHTTPRequest, OnAConnectionKeptOpenTheAnswerEndsWithItsBody) {
    // The cut at 50 used below falls right after the first chunk's size line, so the chunk's data
    // comes with the second piece.
    const std::string chunked =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n2\r\nef\r\n0\r\n\r\n";
    // Names 12345 bytes that do not follow, as an answer to HEAD may; a client waiting for them on
    // this open connection would not finish.
    const std::string headOnly = "HTTP/1.1 200 OK\r\nContent-Length: 12345\r\n\r\n";
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        const char* method;
        int32_t timeoutMs;
    } cases[] = {
        {"Content-Length", {kOk}, "GET", 60000},
        {"Content-Length, blocking", {kOk}, "GET", -1},
        {"chunks", {chunked.substr(0, 50), chunked.substr(50)}, "GET", 60000},
        {"chunks, blocking", {chunked}, "GET", -1},
        {"HEAD", {headOnly}, "HEAD", -1},
    };
    for (const auto& c : cases) {
        auto script = Script::answering(c.pieces);
        // The peer does not close after answering, so the end has to be found in the answer
        // itself.
        script.keepOpen = true;
        HttpFixture peer(script);
        ASSERT_TRUE(peer.ok());
        Request q;
        q.method = c.method;
        q.port = peer.port();
        // With -1 the sockets block and no time-out helps: only a recognised end lets the receive
        // return.
        q.connectMs = q.sendMs = q.receiveMs = c.timeoutMs;
        // Were the end missed, the call would wait for the time-out (or, blocking, until the
        // fixture gives up after a minute): bounded here, and the answer must come long before.
        auto call = std::async(std::launch::async, [&] { return q.run(); });
        ASSERT_EQ(call.wait_for(std::chrono::seconds(90)), std::future_status::ready) << c.what;
        const Result r = call.get();
        ASSERT_EQ(r.code, 0) << c.what;
        std::string whole;
        for (const auto& p : c.pieces)
            whole += p;
        EXPECT_EQ(r.answer, whole) << c.what;
        // Half of the 60 s time-out: an answer that ended through the time-out would exceed it.
        EXPECT_LT(r.seconds, 30.0) << c.what;
        // The client closed the connection the peer held open.
        ASSERT_TRUE(peer.waitServed(1, 5000)) << c.what;
        // Each DoHTTPRequest has a connection of its own and closes it on return, Keep-Alive
        // header or not.
        EXPECT_EQ(peer.closedByClient(), 1u) << c.what;
    }
}

TEST(DoHTTPRequest, WithoutALengthOnAConnectionKeptOpenTheSilenceEndsTheAnswer) {
    // Neither a length nor chunks: such a body ends when the connection closes, which this peer
    // does not do.
    const std::string answer = "HTTP/1.1 200 OK\r\nServer: fixture\r\n\r\nno length here";
    auto script = Script::answering({answer});
    script.keepOpen = true;
    HttpFixture peer(script);
    ASSERT_TRUE(peer.ok());
    Request q;
    q.port = peer.port();
    // The time-out applies to each wait, so the receive ends after 300 ms without new bytes. What
    // had arrived by then still counts as an answer, and the code is 0.
    q.receiveMs = 300;
    const Result r = q.run();
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.answer, answer);
    // Ten milliseconds under the time-out allow for timer rounding; a shorter time would mean that
    // the silence was not waited out.
    EXPECT_GE(r.seconds, 0.29);
}

struct Parsed {
    int32_t code = 99, status = -1, bodyLength = -1, copied = -1;
    std::string reason, version, body, spare1, spare2;
};

// Calls the export with buffers of 300 '#' and checks that nothing past the passed sizes changes.
// The sizes must lie between 0 and 300, or the substr and the fill counts below go wrong.
Parsed parse(const std::string& answer, int32_t length, int32_t reasonSize = 256, int32_t versionSize = 256,
             int32_t bodySize = 256) {
    Parsed p;
    std::string reason(300, '#'), version(300, '#'), spare1(300, '#'), spare2(300, '#'), body(300, '#');
    p.code = HTTPParseResponseMessage(answer.data(), length, &p.status, reason.data(), reasonSize, version.data(),
                                      versionSize, spare1.data(), 40, spare2.data(), 50, &p.bodyLength, &p.copied,
                                      body.data(), bodySize);
    EXPECT_EQ(reason.substr(reasonSize), std::string(300 - reasonSize, '#'));
    EXPECT_EQ(version.substr(versionSize), std::string(300 - versionSize, '#'));
    EXPECT_EQ(body.substr(bodySize), std::string(300 - bodySize, '#'));
    // The spare outputs are filled with zeros over their whole size, 40 and 50 bytes, and hold
    // nothing else.
    EXPECT_EQ(spare1, std::string(40, '\0') + std::string(260, '#'));
    EXPECT_EQ(spare2, std::string(50, '\0') + std::string(250, '#'));
    // Reason and version are read up to their terminator. The body is taken at its full size,
    // because it has no terminator when it fills its buffer.
    p.reason = reason.c_str();
    p.version = version.c_str();
    p.body = body.substr(0, static_cast<size_t>(bodySize));
    return p;
}

TEST(HTTPParseResponseMessage, TheTable) {
    // In the table, length 20 ends three bytes into the Server line, and length 12 right after the
    // status number, before the CR LF.
    const std::string ok = "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nbody";
    // The line is cut at 1023 bytes, 13 of them before the reason, which leaves 1010 of the 2000
    // letters; the buffer of 256 then keeps 255. The body is still found, since the blank line is
    // searched in the whole answer.
    const std::string longReason = "HTTP/1.1 500 " + std::string(2000, 'R') + "\r\n\r\nB";
    struct Case {
        const char* what;
        std::string answer;
        int32_t length; // -1: the whole answer
        int32_t reasonSize, versionSize, bodySize;
        int32_t code, status;
        std::string reason, version;
        int32_t bodyLength, copied;
        std::string body; // the body buffer, zeros included
    } cases[] = {
        {"an answer", ok, -1, 256, 256, 8, 0, 200, "OK", "1.1", 4, 4, std::string("body\0\0\0\0", 8)},
        {"reason of several words", "HTTP/1.0 404 Not Found\r\n\r\n", -1, 256, 256, 4, 0, 404, "Not", "1.0", 0, 0,
         std::string(4, '\0')},
        {"no blank line", "HTTP/1.1 301 Moved\r\nLocation: /x\r\n", -1, 256, 256, 4, 0, 301, "Moved", "1.1", 0, 0,
         std::string(4, '\0')},
        {"no reason", "HTTP/1.1 200\r\n\r\nx", -1, 256, 256, 4, 0, 200, "", "1.1", 1, 1, std::string("x\0\0\0", 4)},
        {"body larger than its buffer", ok, -1, 256, 256, 3, 0, 200, "OK", "1.1", 4, 3, "bod"},
        {"short reason and version buffers", "HTTP/1.1 200 Everything\r\n\r\n", -1, 5, 2, 4, 0, 200, "Ever", "1", 0, 0,
         std::string(4, '\0')},
        {"buffers of size 1", ok, -1, 1, 1, 1, 0, 200, "", "", 4, 1, "b"},
        // The first line is read over at most 1023 bytes; the reason is cut to its buffer.
        {"status line of 2000 bytes", longReason, -1, 256, 256, 4, 0, 500, std::string(255, 'R'), "1.1", 1, 1,
         std::string("B\0\0\0", 4)},
        // The length is the answer's end even when more bytes follow in memory.
        {"blank line past the length", ok, 20, 256, 256, 4, 0, 200, "OK", "1.1", 0, 0, std::string(4, '\0')},
        {"status line past the length", ok, 12, 256, 256, 4, -1, 0, "", "", 0, 0, std::string(4, '\0')},
        {"shorter than 5 bytes", "HTTP", -1, 256, 256, 4, -1, 0, "", "", 0, 0, std::string(4, '\0')},
        {"no CR LF", "HTTP/1.1 200 OK", -1, 256, 256, 4, -1, 0, "", "", 0, 0, std::string(4, '\0')},
        {"status 0", "HTTP/1.1 0 OK\r\n\r\n", -1, 256, 256, 4, -1, 0, "", "", 0, 0, std::string(4, '\0')},
        {"negative status", "HTTP/1.1 -200 OK\r\n\r\n", -1, 256, 256, 4, -1, 0, "", "", 0, 0, std::string(4, '\0')},
        {"status beyond 32 bits", "HTTP/1.1 4294967496 OK\r\n\r\n", -1, 256, 256, 4, -1, 0, "", "", 0, 0,
         std::string(4, '\0')},
        {"not HTTP", "HTTX/1.1 200 OK\r\n\r\n", -1, 256, 256, 4, -1, 0, "", "", 0, 0, std::string(4, '\0')},
        {"no version", "HTTP/\r\n200 OK\r\n\r\n", -1, 256, 256, 4, -1, 0, "", "", 0, 0, std::string(4, '\0')},
        {"no status", "HTTP/1.1 OK\r\n\r\n", -1, 256, 256, 4, -1, 0, "", "", 0, 0, std::string(4, '\0')},
    };
    for (const auto& c : cases) {
        // Given lengths are shorter than the text, which puts real bytes behind the end that the
        // parser must not use.
        const int32_t length = c.length < 0 ? static_cast<int32_t>(c.answer.size()) : c.length;
        const Parsed p = parse(c.answer, length, c.reasonSize, c.versionSize, c.bodySize);
        EXPECT_EQ(p.code, c.code) << c.what;
        EXPECT_EQ(p.status, c.status) << c.what;
        EXPECT_EQ(p.reason, c.reason) << c.what;
        EXPECT_EQ(p.version, c.version) << c.what;
        EXPECT_EQ(p.bodyLength, c.bodyLength) << c.what;
        EXPECT_EQ(p.copied, c.copied) << c.what;
        EXPECT_EQ(p.body, c.body) << c.what;
    }
    // Null answer and null outputs.
    EXPECT_EQ(HTTPParseResponseMessage(nullptr, 10, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                       nullptr, nullptr, 0),
              -1);
    // The outputs are optional: a good answer gives 0 even when there is nowhere to put the parts.
    EXPECT_EQ(HTTPParseResponseMessage(ok.data(), int32_t(ok.size()), nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
                                       nullptr, 0, nullptr, nullptr, nullptr, 0),
              0);
}

// Takes one request through the handle exports in their order: connect, headers, body, receive,
// close.
TEST(HttpConnection, AStepAtATime) {
    const std::string answer = "HTTP/1.1 201 Created\r\nContent-Length: 4\r\n\r\ndone";
    auto script = Script::answering({answer});
    script.keepOpen = true;
    HttpFixture peer(script);
    ASSERT_TRUE(peer.ok());
    HttpConnectionHandle h = HTTPConnect("camera", kLoopback, peer.port(), 5000);
    ASSERT_NE(h, nullptr);
    // The announced 2000 bytes must match the body sent next; the length comes from the caller
    // here as well.
    ASSERT_EQ(HTTPSendRequestHeaders(h, "POST", "u", "p", "/up", "x=y", "Content-Length: 2000\r\n", 5000), 0);
    const std::string body(2000, 'q');
    ASSERT_EQ(HTTPSendRequestBody(h, body.data(), static_cast<int32_t>(body.size()), 5000), 0);
    // Larger than the answer, so a full buffer cannot be what ends the receive.
    char buffer[256];
    int32_t received = -1;
    ASSERT_EQ(HTTPReceiveResponseMessage(h, 60000, buffer, sizeof buffer, &received), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(received)), answer);
    EXPECT_EQ(HTTPClose(h), 0);
    ASSERT_TRUE(peer.waitServed(1, 5000));
    EXPECT_EQ(peer.closedByClient(), 1u);
    // The name given to HTTPConnect turns up in the Host line, so the handle keeps it for the
    // later calls.
    EXPECT_EQ(peer.requests().at(0), headerBlock("POST /up?x=y HTTP/1.1", "camera:" + std::to_string(peer.port()),
                                                 "dTpw", "Content-Length: 2000\r\n") +
                                         body);
}

// HTTPConnect has no codes: a bad argument and a refused connection both give null.
TEST(HttpConnection, NullWhenThereIsNoConnection) {
    EXPECT_EQ(HTTPConnect("camera", nullptr, 80, 1000), nullptr);
    EXPECT_EQ(HTTPConnect("camera", "", 80, 1000), nullptr);
    EXPECT_EQ(HTTPConnect("camera", "cam.local", 80, 1000), nullptr);
    EXPECT_EQ(HTTPConnect("cam\r\nX: 1", kLoopback, closedPort(), 1000), nullptr);
    EXPECT_EQ(HTTPConnect("camera", "224.0.0.1", 0, 1000), nullptr);
    // The three ways to wait: with a limit, not at all, and blocking.
    for (int32_t timeoutMs : {1000, 0, -1})
        EXPECT_EQ(HTTPConnect("camera", kLoopback, closedPort(), timeoutMs), nullptr) << timeoutMs;
}

TEST(HttpConnection, AReleasedOrForeignHandleIsRefused) {
    HttpFixture peer(Script::answering({kOk}));
    ASSERT_TRUE(peer.ok());
    HttpConnectionHandle h = HTTPConnect(nullptr, kLoopback, peer.port(), 5000);
    ASSERT_NE(h, nullptr);
    const char bytes[] = "abc";
    char buffer[16];
    int32_t received = -1;
    // Bad arguments on a live handle; the handle stays usable.
    EXPECT_EQ(HTTPSendRequestBody(h, nullptr, 3, 1000), -1);
    EXPECT_EQ(HTTPSendRequestBody(h, bytes, 0, 1000), -1);
    EXPECT_EQ(HTTPReceiveResponseMessage(h, 1000, nullptr, 16, &received), -1);
    EXPECT_EQ(HTTPReceiveResponseMessage(h, 1000, buffer, 0, &received), -1);
    // A null path and, next, a line break in the path are refused just as in DoHTTPRequest.
    EXPECT_EQ(HTTPSendRequestHeaders(h, "GET", nullptr, nullptr, nullptr, nullptr, nullptr, 1000), -1);
    EXPECT_EQ(HTTPSendRequestHeaders(h, "GET", nullptr, nullptr, "/\r\nX: 1", nullptr, nullptr, 1000), -1);
    ASSERT_EQ(HTTPSendRequestHeaders(h, "GET", nullptr, nullptr, "/", nullptr, nullptr, 1000), 0);
    // The buffer full ends the receive.
    ASSERT_EQ(HTTPReceiveResponseMessage(h, 5000, buffer, 10, &received), 0);
    // Ten bytes of the longer answer are delivered, and a cut answer is no error.
    EXPECT_EQ(std::string(buffer, 10), kOk.substr(0, 10));
    ASSERT_EQ(HTTPClose(h), 0);

    int foreign = 0;
    // Three bad handles: null, the one just closed, and the address of a local variable that was
    // never a connection.
    for (HttpConnectionHandle bad : {static_cast<HttpConnectionHandle>(nullptr), h, static_cast<void*>(&foreign)}) {
        EXPECT_EQ(HTTPSendRequestHeaders(bad, "GET", nullptr, nullptr, "/", nullptr, nullptr, 1000), -1);
        EXPECT_EQ(HTTPSendRequestBody(bad, bytes, 3, 1000), -1);
        // Set again in each round, so the 0 expected below proves that the count is cleared for a
        // bad handle too.
        received = -1;
        EXPECT_EQ(HTTPReceiveResponseMessage(bad, 1000, buffer, sizeof buffer, &received), -1);
        EXPECT_EQ(received, 0);
        EXPECT_EQ(HTTPClose(bad), -1);
    }
    // Still 0, so none of the calls wrote to the variable through the foreign pointer.
    EXPECT_EQ(foreign, 0);
}

} // namespace
