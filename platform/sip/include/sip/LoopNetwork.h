#pragma once
// An in-memory network for tests of the SIP stack on a virtual clock: stacks join through their
// send hook and the datagram entry (eXosip_process_datagram), scripted peers join by address,
// and knobs drop, fail and delay datagrams. Nothing goes on the wire and nothing waits on the
// wall clock: run() delivers what is due and turns every stack, advanceMs() moves the clock.
#include "sip/EventPtr.h"
#include "sip/eXosip.h"

#include <foundation/Clock.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vq::sip {

struct LoopDatagram {
    int64_t sentUs = 0;   // on the network's clock
    std::string from, to; // "ip:port"
    std::string data;
    bool dropped = false;
};

class LoopNetwork {
public:
    using EventHandler = std::function<void(eXosip_t*, eXosip_event_t*)>;

    // A scripted peer: it keeps what reaches it and sends what it is given.
    class Peer {
    public:
        const std::string& address() const { return address_; }
        void send(const std::string& to, std::string data);
        std::vector<LoopDatagram> received;
        // Runs for each datagram that reaches the peer (an answering script).
        std::function<void(Peer&, const LoopDatagram&)> onReceive;

    private:
        friend class LoopNetwork;
        Peer(LoopNetwork& net, std::string address) : net_(net), address_(std::move(address)) {}
        LoopNetwork& net_;
        std::string address_;
    };

    explicit LoopNetwork(vq::VirtualClock& clock);
    ~LoopNetwork();
    LoopNetwork(const LoopNetwork&) = delete;
    LoopNetwork& operator=(const LoopNetwork&) = delete;

    // The stack must listen on 127.0.0.1; it is given the network's clock. Its events go to
    // onEvent when set (and are freed after), else they are kept in events(ctx).
    void attach(eXosip_t* ctx, EventHandler onEvent = {});
    std::string address(eXosip_t* ctx) const;
    std::vector<EventPtr>& events(eXosip_t* ctx);
    Peer& addPeer(const std::string& address);

    // Knobs, keyed by the sender's address ("" for every sender).
    void dropNext(const std::string& from, int n);
    void dropIf(std::function<bool(const LoopDatagram&)> pred);
    void failSends(const std::string& from, bool on);
    void delay(std::function<int64_t(const LoopDatagram&)> delayMs);

    // Delivers every datagram due now and turns each stack until nothing moves (bounded).
    void run();
    // Moves the clock forward stepMs at a time, running at each step.
    void advanceMs(int64_t ms, int64_t stepMs = 1);
    // Advances until pred holds, at most maxMs; whether it held.
    bool runUntil(const std::function<bool()>& pred, int64_t maxMs, int64_t stepMs = 1);

    // Every datagram handed to the network, dropped ones marked, in the order sent.
    const std::vector<LoopDatagram>& log() const { return log_; }
    vq::VirtualClock& clock() { return clock_; }

private:
    struct Endpoint;
    static int sendHook(int sock, const void* data, int len, int flags, const struct sockaddr* to, socklen_t tolen,
                        void* user);
    static int recvHook(int, void*, int, int, struct sockaddr*, socklen_t*, void*);
    bool submit(LoopDatagram d);
    void deliver(const LoopDatagram& d);
    bool turnStacks();

    vq::VirtualClock& clock_;
    std::vector<std::unique_ptr<Endpoint>> stacks_;
    std::map<std::string, std::unique_ptr<Peer>> peers_;
    std::map<std::string, int> dropNext_;
    std::map<std::string, bool> fail_;
    std::function<bool(const LoopDatagram&)> dropIf_;
    std::function<int64_t(const LoopDatagram&)> delay_;
    std::multimap<std::pair<int64_t, uint64_t>, LoopDatagram> inFlight_; // (arrival, order)
    uint64_t order_ = 0;
    std::vector<LoopDatagram> log_;
};

} // namespace vq::sip
