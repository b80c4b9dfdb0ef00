#pragma once
// One stack: its settings, its lock, and the parts that make it up. Everything runs on the
// thread that calls into the API (no thread of its own besides name look-ups), under the
// context's recursive lock.
#include "sip/eXosip.h"

#include "Auth.h"
#include "Dialogs.h"
#include "Registrations.h"
#include "Resolver.h"
#include "Timers.h"
#include "Transactions.h"
#include "Transport.h"

#include <foundation/Clock.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vq::sip {

// Defaults of the stack, in one place.
constexpr int kDefaultT1Ms = 500;
constexpr int kDefaultAuthRetries = 3;
constexpr int kDefaultMaxDatagram = 65507; // largest UDP payload over IPv4
constexpr int kRecvBufferSize = 65536;
// Datagrams read in one turn when none of them raises an event (retransmissions, keep-alives).
constexpr int kMaxDatagramsPerTurn = 64;
constexpr int kMaxPollSliceMs = 20;        // on a clock other than the system's
constexpr int64_t kRefreshRetryMs = 10000; // pause before an automatic refresh that failed is retried
// Requests handed to the caller and not answered yet; beyond this a new one is refused with 503
// at once, so a flood of requests cannot grow the stack without bound.
constexpr size_t kMaxUnanswered = 256;
// Live server transactions, answered ones included (each lives 64*T1 to absorb retransmissions).
constexpr size_t kDefaultMaxTransactions = 200000;
// Dialogs one INVITE may open (one per To tag of its answers); a peer that sends answers with
// ever new tags gets no further dialogs, so a call cannot grow without bound.
constexpr size_t kMaxDialogsPerCall = 16;
// Challenge counts of request chains; a chain whose last challenge nobody answered leaves its
// count behind, so beyond this many the old counts are forgotten.
constexpr size_t kMaxAuthChains = 64;
constexpr size_t kMaxWaitingPerHost = 256;   // sends waiting for one name look-up
constexpr int64_t kLocalAddressTtlMs = 1000; // how long a guessed local address is reused
constexpr const char* kDefaultUserAgent = "RQ-IPCAM/1.0.0";

} // namespace vq::sip

struct eXosip_t final : vq::sip::TransactionLayer::User {
    eXosip_t();
    ~eXosip_t() override;
    eXosip_t(const eXosip_t&) = delete;
    eXosip_t& operator=(const eXosip_t&) = delete;

    std::recursive_mutex mu;
    int depth = 0; // nesting of entries into the stack (see Entry)
    bool ready = false;

    // Settings.
    std::string userAgent = vq::sip::kDefaultUserAgent;
    int t1Ms = vq::sip::kDefaultT1Ms;
    int authMax = vq::sip::kDefaultAuthRetries;
    int maxDatagram = vq::sip::kDefaultMaxDatagram;
    int keepAliveMs = 0;
    size_t maxTransactions = vq::sip::kDefaultMaxTransactions;
    const vq::Clock* clock = &vq::SystemClock::instance();

    vq::sip::Transport transport;
    vq::sip::TimerQueue timers;
    vq::sip::TransactionLayer txs{*this, timers};
    std::unique_ptr<vq::sip::Resolver> resolver;
    std::deque<eXosip_event_t*> events;
    eXosip_stats_t stats{};

    vq::sip::AuthState auth;
    std::map<int, std::unique_ptr<vq::sip::Registration>> regs;
    std::unordered_map<int, std::unique_ptr<vq::sip::Call>> calls;
    std::unordered_map<int, std::unique_ptr<vq::sip::Dialog>> dialogs;
    std::unordered_map<std::string, int> dialogIndex; // Call-ID|local tag|remote tag -> did
    int nextRid = 1, nextCid = 1, nextDid = 1;
    vq::sip::TimerSlots keepAliveTimer;

    // Sends waiting for the address of a name, by name; called with null when it has none.
    std::unordered_map<std::string, std::vector<std::function<void(const sockaddr_in*)>>> waiting;
    std::vector<char> rxbuf;
    std::string localAddressCache;
    std::string masqueradeAddress; // eXosip_masquerade_contact: Via and Contact carry it when set
    int64_t localAddressAtMs = -1;

    int64_t nowMs() const { return clock->nowUs() / 1000; }
    void applyT1();

    // Calls fn with the address of host:port, now for a dotted quad, after a look-up for a name.
    void whenResolved(const std::string& host, int port, std::function<void(const sockaddr_in*)> fn);
    // Sends wire to host:port (a look-up first for a name); false when it could not leave now.
    bool sendTo(const std::string& host, int port, std::string wire);
    // Starts a client transaction for m (taken) toward its next hop; its id, or a negative code.
    int startClient(vq::sip::MessagePtr m, const vq::sip::TxInfo& info);
    // Runs what is due: answers of name look-ups and timers.
    void runDue();
    // Reads datagrams until one raises an event (bounded).
    void pump();
    int processDatagram(const char* buf, size_t len, const sockaddr* from, socklen_t fromlen);
    void shutdown();

    // TransactionLayer::User
    int64_t nowUs() override { return clock->nowUs(); }
    bool send(const sockaddr_in& to, const std::string& wire) override;
    void onResponse(vq::sip::Transaction& tx, osip_message_t* resp) override;
    void onTimeout(vq::sip::Transaction& tx) override;
    void onAnswerDue(vq::sip::Transaction& tx) override;
    void onTerminated(vq::sip::Transaction& tx) override;
};

namespace vq::sip {

// Holds the stack lock for one API call; the outermost entry frees the transactions that ended
// during it (callbacks may start or end transactions while an outer frame still uses one).
class Entry {
public:
    explicit Entry(eXosip_t* c) : c_(c), lock_(c->mu) { ++c_->depth; }
    ~Entry() {
        if (--c_->depth == 0) c_->txs.collect();
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

private:
    eXosip_t* c_;
    std::lock_guard<std::recursive_mutex> lock_;
};

} // namespace vq::sip
