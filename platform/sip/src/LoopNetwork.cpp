/*
 * Carries datagrams between SIP stacks and scripted peers in memory, on a virtual clock. Stacks
 * send through sendHook and peers through Peer::send; both end in submit, which applies the
 * failure, loss and delay rules, logs the datagram and queues it by arrival time. run delivers
 * what is due and polls the stacks for events until nothing moves, while advanceMs and runUntil
 * move the clock in steps and call run after each. A stack has to be listening before it is
 * attached.
 */
#include "sip/LoopNetwork.h"

#include <arpa/inet.h>

#include <stdexcept>

namespace vq::sip {

namespace {

constexpr int kMaxRunRounds = 100000; // a run that never settles is a fault of the test

std::string text(const sockaddr_in& sa) {
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &sa.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(sa.sin_port));
}

bool parse(const std::string& address, sockaddr_in& sa) {
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) return false;
    sa = sockaddr_in{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
    return inet_pton(AF_INET, address.substr(0, colon).c_str(), &sa.sin_addr) == 1;
}

} // namespace

struct LoopNetwork::Endpoint {
    LoopNetwork* net = nullptr;
    eXosip_t* ctx = nullptr;
    std::string address;
    EventHandler onEvent;
    std::vector<EventPtr> events;
    eXosip_transport_hooks_t hooks{};
};

LoopNetwork::LoopNetwork(vq::VirtualClock& clock) : clock_(clock) {}

LoopNetwork::~LoopNetwork() {
    // The hooks carry pointers to the endpoints, which die with this object, so they are taken out
    // first. The attached contexts must still exist here.
    for (auto& s : stacks_)
        eXosip_set_transport_hooks(s->ctx, nullptr);
}

void LoopNetwork::attach(eXosip_t* ctx, EventHandler onEvent) {
    const int port = eXosip_get_local_port(ctx);
    if (port <= 0) throw std::logic_error("a stack joins the loop network once it listens");
    auto ep = std::make_unique<Endpoint>();
    ep->net = this;
    ep->ctx = ctx;
    ep->address = "127.0.0.1:" + std::to_string(port);
    ep->onEvent = std::move(onEvent);
    // The endpoint itself is the hooks' user pointer. It lives on the heap, so its address holds
    // when stacks_ grows.
    ep->hooks = {recvHook, sendHook, ep.get()};
    eXosip_set_option(ctx, EXOSIP_OPT_SET_CLOCK, static_cast<const vq::Clock*>(&clock_));
    eXosip_set_transport_hooks(ctx, &ep->hooks);
    stacks_.push_back(std::move(ep));
}

std::string LoopNetwork::address(eXosip_t* ctx) const {
    for (auto& s : stacks_)
        if (s->ctx == ctx) return s->address;
    return {};
}

std::vector<EventPtr>& LoopNetwork::events(eXosip_t* ctx) {
    for (auto& s : stacks_)
        if (s->ctx == ctx) return s->events;
    throw std::logic_error("not attached");
}

LoopNetwork::Peer& LoopNetwork::addPeer(const std::string& address) {
    auto& p = peers_[address];
    // Adding an address again returns the peer already there, with what it has received.
    if (!p) p.reset(new Peer(*this, address));
    return *p;
}

void LoopNetwork::Peer::send(const std::string& to, std::string data) {
    LoopDatagram d;
    d.from = address_;
    d.to = to;
    d.data = std::move(data);
    net_.submit(std::move(d));
}

void LoopNetwork::dropNext(const std::string& from, int n) {
    dropNext_[from] = n;
}
void LoopNetwork::dropIf(std::function<bool(const LoopDatagram&)> pred) {
    dropIf_ = std::move(pred);
}
void LoopNetwork::failSends(const std::string& from, bool on) {
    fail_[from] = on;
}
void LoopNetwork::delay(std::function<int64_t(const LoopDatagram&)> delayMs) {
    delay_ = std::move(delayMs);
}

bool LoopNetwork::submit(LoopDatagram d) {
    d.sentUs = clock_.nowUs();
    // Tested before the drop rules, so a failed send is not logged and uses up no drop count. The
    // empty key stands for every sender.
    if (fail_[d.from] || fail_[""]) return false;
    // The sender's own count and the one for all senders are both lowered by the same datagram if
    // both are above zero.
    for (const std::string& key : {d.from, std::string()}) {
        auto it = dropNext_.find(key);
        if (it != dropNext_.end() && it->second > 0) {
            --it->second;
            d.dropped = true;
        }
    }
    if (!d.dropped && dropIf_ && dropIf_(d)) d.dropped = true;
    log_.push_back(d);
    if (d.dropped) return true; // gone on the way, as far as the sender can tell
    // Times are in microseconds: sent at 5000 with a delay of 20 ms, it arrives at 25000. order_
    // keeps datagrams with equal arrival times in the order they were submitted.
    const int64_t arrival = d.sentUs + (delay_ ? delay_(d) * 1000 : 0);
    inFlight_.emplace(std::make_pair(arrival, order_++), std::move(d));
    return true;
}

int LoopNetwork::sendHook(int, const void* data, int len, int, const struct sockaddr* to, socklen_t tolen, void* user) {
    auto* ep = static_cast<Endpoint*>(user);
    if (!to || tolen < sizeof(sockaddr_in) || to->sa_family != AF_INET || len < 0) return -1;
    LoopDatagram d;
    d.from = ep->address;
    d.to = text(*reinterpret_cast<const sockaddr_in*>(to));
    d.data.assign(static_cast<const char*>(data), static_cast<size_t>(len));
    return ep->net->submit(std::move(d)) ? len : -1;
}

int LoopNetwork::recvHook(int, void*, int, int, struct sockaddr*, socklen_t*, void*) {
    // Nothing is ever read from the socket; deliver feeds stacks through eXosip_process_datagram
    // instead.
    return -1;
}

void LoopNetwork::deliver(const LoopDatagram& d) {
    for (auto& s : stacks_)
        if (s->address == d.to) {
            sockaddr_in from;
            if (!parse(d.from, from)) return;
            eXosip_process_datagram(s->ctx, d.data.data(), d.data.size(), reinterpret_cast<sockaddr*>(&from),
                                    sizeof from);
            return;
        }
    auto it = peers_.find(d.to);
    if (it == peers_.end()) return; // nobody there
    Peer& p = *it->second;
    p.received.push_back(d);
    if (p.onReceive) p.onReceive(p, p.received.back());
}

bool LoopNetwork::turnStacks() {
    bool moved = false;
    for (size_t i = 0; i < stacks_.size(); ++i) {
        // The index and the plain pointer stay usable if a handler attaches another stack and the
        // vector reallocates.
        Endpoint* s = stacks_[i].get();
        while (eXosip_event_t* e = eXosip_event_wait(s->ctx, 0, 0)) {
            moved = true;
            if (s->onEvent) {
                // held owns the event only while the handler runs, so the handler must not keep
                // the pointer. Without a handler the event is stored for events() to return.
                EventPtr held(e);
                s->onEvent(s->ctx, e);
            } else {
                s->events.emplace_back(e);
            }
        }
    }
    return moved;
}

void LoopNetwork::run() {
    for (int round = 0; round < kMaxRunRounds; ++round) {
        bool moved = false;
        while (!inFlight_.empty() && inFlight_.begin()->first.first <= clock_.nowUs()) {
            // Taken out of the queue before delivery, since a peer's onReceive may submit a reply
            // and change the queue. A reply without delay is picked up by this same loop.
            LoopDatagram d = std::move(inFlight_.begin()->second);
            inFlight_.erase(inFlight_.begin());
            deliver(d);
            moved = true;
        }
        moved |= turnStacks();
        // A stack's timer may have sent something that is due at once.
        moved |= !inFlight_.empty() && inFlight_.begin()->first.first <= clock_.nowUs();
        if (!moved) return;
    }
    throw std::logic_error("the loop network does not settle");
}

void LoopNetwork::advanceMs(int64_t ms, int64_t stepMs) {
    run();
    for (int64_t done = 0; done < ms; done += stepMs) {
        // The last step is cut to fit: 25 ms in steps of 10 advances 10, 10 and 5.
        clock_.advanceMs(std::min(stepMs, ms - done));
        run();
    }
}

bool LoopNetwork::runUntil(const std::function<bool()>& pred, int64_t maxMs, int64_t stepMs) {
    run();
    for (int64_t done = 0; !pred(); done += stepMs) {
        // pred is tested before the limit, and steps are not cut: with maxMs 25 and steps of 10,
        // the last test comes at 30 ms.
        if (done >= maxMs) return false;
        clock_.advanceMs(stepMs);
        run();
    }
    return true;
}

} // namespace vq::sip
