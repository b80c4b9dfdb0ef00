/*
 * Runs blocking name look-ups on a single worker thread. lookup queues a host and starts the
 * worker on first use, run resolves one host at a time, and take empties the collected answers;
 * mu_ guards the queue, the answers and the stop flag.
 */
#include "Resolver.h"

#include <netdb.h>
#include <sys/socket.h>

namespace vq::sip {

Resolver::Resolver(std::function<void()> wake) : wake_(std::move(wake)) {}

Resolver::~Resolver() {
    {
        std::lock_guard<std::mutex> g(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool Resolver::lookup(const std::string& host) {
    std::lock_guard<std::mutex> g(mu_);
    if (queue_.size() >= kMaxQueued) return false;
    queue_.push_back(host);
    if (!worker_.joinable()) {
        try {
            worker_ = std::thread([this] { run(); });
        } catch (...) {
            // Taken back out, so false means that nothing was queued.
            queue_.pop_back();
            return false;
        }
    }
    cv_.notify_one();
    return true;
}

std::vector<Resolver::Answer> Resolver::take() {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<Answer> out;
    out.swap(answers_);
    return out;
}

void Resolver::run() {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        cv_.wait(lk, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        Answer a;
        a.host = std::move(queue_.front());
        queue_.pop_front();
        // getaddrinfo may block for long; without the lock, lookup and take stay quick meanwhile.
        lk.unlock();
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* res = nullptr;
        if (getaddrinfo(a.host.c_str(), nullptr, &hints, &res) == 0 && res) {
            a.ok = true;
            a.addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
            freeaddrinfo(res);
        }
        lk.lock();
        answers_.push_back(std::move(a));
        // Unlocked so that wake_ may itself call take.
        lk.unlock();
        wake_();
        lk.lock();
    }
}

} // namespace vq::sip
