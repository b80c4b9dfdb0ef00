#pragma once
// Stacks and scripted peers on the loop network, on a virtual clock: requests and answers as a
// peer writes them, and readers of what reached a peer.
#include "sip/LoopNetwork.h"
#include "sip/eXosip.h"

#include <foundation/Clock.h>

#include <memory>
#include <string>
#include <vector>

namespace loopt {

// One stack on 127.0.0.1, attached to the network; its events are kept unless a handler is set.
struct Ua {
    eXosip_t* ctx = nullptr;
    std::string address;
    Ua(vq::sip::LoopNetwork& net, vq::sip::LoopNetwork::EventHandler onEvent = {}) {
        ctx = eXosip_malloc();
        eXosip_init(ctx);
        eXosip_listen_addr(ctx, IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0);
        net.attach(ctx, std::move(onEvent));
        address = net.address(ctx);
    }
    ~Ua() { eXosip_quit(ctx); }
    Ua(const Ua&) = delete;
    Ua& operator=(const Ua&) = delete;
    std::string uri(const std::string& user) const { return "sip:" + user + "@" + address; }
    eXosip_stats_t stats() const {
        eXosip_stats_t s{};
        eXosip_get_stats(ctx, &s);
        return s;
    }
};

// Stacks are declared before the network, so that the network lets go of them first.
struct World {
    vq::VirtualClock clock;
    std::vector<std::unique_ptr<Ua>> uas;
    vq::sip::LoopNetwork net{clock};
    Ua& ua(vq::sip::LoopNetwork::EventHandler onEvent = {}) {
        uas.push_back(std::make_unique<Ua>(net, std::move(onEvent)));
        return *uas.back();
    }
    int64_t nowMs() const { return clock.nowUs() / 1000; }
};

// A request as a peer at `from` (ip:port) writes it to `to`.
struct Request {
    std::string method = "MESSAGE";
    std::string uri; // default: sip:me@<to>
    std::string version = "SIP/2.0";
    std::string branch = "z9hG4bKpeer1";
    std::string fromTag = "p1";
    std::string toTag; // empty: outside a dialog
    std::string callId = "call-1@peer";
    int cseq = 1;
    std::string cseqMethod;           // default: method
    std::vector<std::string> headers; // extra lines, without CRLF
    std::string contentType;
    std::string body;
    std::string contentLength; // default: the body's length
};
std::string requestText(const Request& r, const std::string& from, const std::string& to);

// An answer to the request text req, as its callee writes it (the To tag added when given).
std::string answerText(const std::string& req, int status, const std::string& toTag = "",
                       const std::vector<std::string>& headers = {}, const std::string& body = {});

// Status of an answer text, 0 for a request.
int statusOf(const std::string& datagram);
// Method of a request text, empty for an answer.
std::string methodOf(const std::string& datagram);
// Value of the first header of that name (any case), empty when absent.
std::string headerOf(const std::string& datagram, const std::string& name);
// Times (ms since start) of the datagrams in the log that match pred.
template <class Pred>
std::vector<int64_t> timesOf(const std::vector<vq::sip::LoopDatagram>& log, int64_t startUs, Pred pred) {
    std::vector<int64_t> out;
    for (const auto& d : log)
        if (pred(d)) out.push_back((d.sentUs - startUs) / 1000);
    return out;
}

} // namespace loopt
