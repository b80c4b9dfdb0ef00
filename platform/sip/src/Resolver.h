#pragma once
// Name look-ups off the stack's thread and lock: a request or answer whose next hop is a name
// waits while a worker asks the system resolver, and goes out on the stack's next turn. Dotted
// quads never come here.
#include <netinet/in.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vq::sip {

class Resolver {
public:
    struct Answer {
        std::string host;
        bool ok = false;
        in_addr addr{};
    };

    // wake runs on the worker after each answer (it makes the stack's wait return).
    explicit Resolver(std::function<void()> wake);
    ~Resolver();
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    // Queues a look-up of host's IPv4 address; false when too many are waiting already.
    bool lookup(const std::string& host);
    // The answers that came since the last call.
    std::vector<Answer> take();

private:
    static constexpr size_t kMaxQueued = 64;
    void run();

    std::function<void()> wake_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    std::vector<Answer> answers_;
    bool stop_ = false;
    std::thread worker_; // started with the first look-up
};

} // namespace vq::sip
