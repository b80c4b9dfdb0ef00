/*
 * Runs a scripted TCP peer on a background thread, and reserves a port that refuses connections.
 * The constructor binds and listens before it starts serveAll(), which takes one connection at a
 * time and hands it to serve(); that reads the request, sends the pieces through sendPiece() and
 * may end in holdUntilClosed(). Test threads read the counts and recorded requests under mu_, and
 * cv_ announces each finished connection. The destructor sets stop_, which the poll loops check
 * between short waits, and joins the thread before closing the listening socket.
 */
#include "HttpFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace fwtest {

namespace {

using Clock = std::chrono::steady_clock;

// Every connection gets at most this long, so a stuck client cannot hold the thread.
constexpr auto kConnectionLimit = std::chrono::seconds(60);
constexpr int kPollMs = 50;

// True on a hang-up or error as well, so the accept4 or recv that follows reports it. A timeout
// gives false, and the callers loop to look at stop_ again.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, kPollMs) > 0;
}

// The Content-Length of a request head, or 0.
size_t contentLength(const std::string& head) {
    // The leading line break ties the match to the start of a header line; the spelling must match
    // exactly.
    const std::string name = "\r\nContent-Length: ";
    const size_t at = head.find(name);
    return at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + name.size(), nullptr, 10);
}

} // namespace

HttpFixture::HttpFixture(Script script, const std::string& address, uint16_t port) : script_(std::move(script)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) return;
    socklen_t len = sizeof sa;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listen_, 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return;
    // With port 0 the kernel chose one, and getsockname has put it into sa. An earlier return
    // leaves port_ at 0, which is how ok() reports failure.
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { serveAll(); });
}

HttpFixture::~HttpFixture() {
    stop_ = true;
    // Not joinable when the constructor returned early. The join precedes the close because
    // serveAll() still uses listen_.
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
}

std::vector<std::string> HttpFixture::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

bool HttpFixture::waitServed(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mu_);
    // served_ counts from construction, so n is a running total, not a number of further
    // connections.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return served_ >= n; });
}

bool HttpFixture::everConnected() const {
    std::lock_guard<std::mutex> lock(mu_);
    // A connection still in the backlog makes the listener readable; the zero timeout keeps mu_
    // from being held for a wait.
    pollfd p{listen_, POLLIN, 0};
    return accepted_ > 0 || ::poll(&p, 1, 0) > 0;
}

size_t HttpFixture::closedByClient() const {
    std::lock_guard<std::mutex> lock(mu_);
    return closedByClient_;
}

void HttpFixture::serveAll() {
    while (!stop_) {
        if (!readable(listen_)) continue;
        int fd;
        {
            // Taken and counted under the lock, so everConnected() never falls between the two.
            std::lock_guard<std::mutex> lock(mu_);
            fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // The client may be gone since the poll; the non-blocking listener then fails here
            // instead of blocking with mu_ held.
            if (fd < 0) continue;
            ++accepted_;
            // One entry per accepted connection, even if no byte arrives; serve() appends to the
            // last one.
            requests_.emplace_back();
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        serve(fd);
        ::close(fd);
        // Counted after serve() and the close, so waitServed() also guarantees that
        // closedByClient_ is up to date for that connection.
        std::lock_guard<std::mutex> lock(mu_);
        ++served_;
        cv_.notify_all();
    }
}

void HttpFixture::serve(int fd) {
    const auto until = Clock::now() + kConnectionLimit;
    if (script_.silent) {
        holdUntilClosed(fd);
        return;
    }
    if (script_.readRequest || script_.closeAfter >= 0) {
        std::string head; // kept until the body's length is known
        // SIZE_MAX means the end of the head has not been seen, so the loop cannot finish by size
        // yet.
        size_t got = 0, want = SIZE_MAX;
        static thread_local char buffer[1 << 16];
        while (!stop_ && Clock::now() < until && got < want) {
            if (!readable(fd)) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            got += static_cast<size_t>(n);
            bytesReceived_ += static_cast<size_t>(n);
            if (script_.record) {
                std::lock_guard<std::mutex> lock(mu_);
                requests_.back().append(buffer, static_cast<size_t>(n));
            }
            // Tested after a receive, so closeAfter = 0 still waits for the first bytes. The count
            // may overshoot by the rest of that receive.
            if (script_.closeAfter >= 0 && got >= static_cast<size_t>(script_.closeAfter)) return;
            if (want == SIZE_MAX) {
                head.append(buffer, static_cast<size_t>(n));
                const size_t blank = head.find("\r\n\r\n");
                if (blank != std::string::npos) {
                    // The head, its blank line and the body: if the blank line is found at 35 and
                    // Content-Length is 5, want is 35 + 4 + 5 = 44.
                    want = blank + 4 + contentLength(head.substr(0, blank + 2));
                    head.clear();
                } else if (!script_.readRequest) {
                    head.clear();
                }
            }
        }
        // Stopped or out of time with the request incomplete: close without an answer.
        if (got < want && script_.readRequest) return;
    }
    for (size_t i = 0; i < script_.pieces.size(); ++i) {
        if (i > 0 && script_.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script_.pauseMs));
        if (!sendPiece(fd, script_.pieces[i])) return;
    }
    if (script_.keepOpen) holdUntilClosed(fd);
}

bool HttpFixture::sendPiece(int fd, const std::string& piece) {
    const auto until = Clock::now() + kConnectionLimit;
    size_t sent = 0;
    while (sent < piece.size() && !stop_ && Clock::now() < until) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        // A broken connection ends the whole answer, since serve() stops at the first piece that
        // fails.
        if (p.revents & (POLLERR | POLLHUP)) return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the
        // test process.
        const ssize_t n = ::send(fd, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return sent == piece.size();
}

void HttpFixture::holdUntilClosed(int fd) {
    const auto until = Clock::now() + kConnectionLimit;
    char buffer[4096];
    while (!stop_ && Clock::now() < until) {
        // Silent: nothing is read, so the client's sends fill the buffers and stall; its close
        // still shows as the peer's hang-up.
        pollfd p{fd, static_cast<short>(script_.silent ? POLLRDHUP : POLLIN | POLLRDHUP), 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        if (!script_.silent && (p.revents & POLLIN)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                // Late bytes are drained and counted, but not added to requests_.
                bytesReceived_ += static_cast<size_t>(n);
                continue;
            }
            if (n < 0) return;
        } else if (!(p.revents & (POLLRDHUP | POLLHUP))) {
            return;
        }
        std::lock_guard<std::mutex> lock(mu_);
        // Reached on the peer's orderly close, not when stop_ or the time limit ends the loop.
        ++closedByClient_;
        return;
    }
}

RefusingPort::RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // Port 0 in sa lets the kernel pick; without a listen call, connects to the bound port are
    // refused.
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        port_ = ntohs(sa.sin_port);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
}

} // namespace fwtest
