#pragma once
// An HTTP peer of our own on a free loopback port, for what lighttpd will not do: each connection
// is answered from a script (an answer in pieces with pauses between them, a close in the middle of
// the upload, silence, a connection held open after the answer), and every request is recorded.
// One thread serves the connections one after another; every wait in it is bounded.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fwtest {

class HttpFixture {
public:
    struct Script {
        std::vector<std::string> pieces; // the answer, each piece sent on its own
        int pauseMs = 0;                 // before every piece but the first: a slow peer
        bool readRequest = true;         // read the request's head and Content-Length body first
        int64_t closeAfter = -1;         // >= 0: close once this many request bytes arrived
        bool silent = false;             // read nothing, answer nothing, hold the connection
        bool keepOpen = false;           // after the answer, hold the connection until the client closes
        bool record = true;              // keep the request bytes (a benchmark's sink counts them only)

        // The common script: read the request, answer with these pieces, close.
        static Script answering(std::vector<std::string> answer) {
            Script s;
            s.pieces = std::move(answer);
            return s;
        }
    };
    // A short complete answer.
    static constexpr const char* kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

    // On 127.0.0.1 and a port the kernel picks, or on the address and port given (ok() tells).
    explicit HttpFixture(Script script, const std::string& address = kAddress, uint16_t port = 0);
    ~HttpFixture();
    HttpFixture(const HttpFixture&) = delete;
    HttpFixture& operator=(const HttpFixture&) = delete;

    static constexpr const char* kAddress = "127.0.0.1";
    bool ok() const { return port_ != 0; }
    uint16_t port() const { return port_; }

    // Each connection's request bytes (or, unrecorded, nothing), in the order they came.
    std::vector<std::string> requests() const;
    size_t bytesReceived() const { return bytesReceived_; }
    // Waits (bounded) until n connections were served to their end; false when time ran out.
    bool waitServed(size_t n, int timeoutMs) const;
    // Of the served connections, how many the client closed while the fixture held them open.
    size_t closedByClient() const;
    // Whether any client connected so far (accepted, or waiting to be); exact once the client's
    // connect returned.
    bool everConnected() const;

private:
    void serveAll();
    void serve(int fd);
    bool sendPiece(int fd, const std::string& piece);
    void holdUntilClosed(int fd);

    Script script_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> bytesReceived_{0};
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<std::string> requests_;
    size_t accepted_ = 0, served_ = 0, closedByClient_ = 0;
    std::thread thread_;
};

// A loopback port bound but not listening: a connect to it is refused, and while this holds it no
// other program can take it.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

} // namespace fwtest
