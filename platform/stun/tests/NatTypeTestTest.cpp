// The test sequence against a simulated network: one NAT or firewall model and a STUN server with
// two addresses, all in virtual time. The real server (stund) is exercised in the peer tests.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "stun/NatTypeTest.h"

using namespace vq::stun;

namespace {

// Tracking: port-restricted, and like Linux connection tracking an unsolicited packet it dropped
// still leaves an entry, so a later request to that sender gets a mapping of its own.
enum class Box { None, FullCone, Restricted, PortRestricted, Tracking, Symmetric, Firewall, Blocked };

struct ServerQuirks {
    bool ignoresChange = false; // answers every request from the address it was sent to
    bool errorReply = false;    // answers with a Binding Error Response
    bool noChangedAddress = false;
    bool duplicates = false; // every answer arrives twice
    int dropFirst = 0;       // requests lost on the way before any arrives
};

constexpr uint32_t ip(int a, int b, int c, int d) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(c) << 8) |
           static_cast<uint32_t>(d);
}
const StunAddress kPrimary{ip(192, 0, 2, 1), 3478};
const StunAddress kAlternate{ip(192, 0, 2, 2), 3479};
const StunAddress kInside{ip(10, 0, 0, 2), 5000};
const uint32_t kPublicIp = ip(203, 0, 113, 9);
constexpr int kOneWayMs = 20;

class SimNet {
public:
    SimNet(Box box, ServerQuirks q) : box_(box), q_(q) {}

    // Outbound through the box; returns false when the box drops it.
    bool outbound(const StunAddress& to, StunAddress* seenAs) {
        if (box_ == Box::Blocked) return false;
        contacted_.insert({to.ip, to.port});
        contactedIps_.insert(to.ip);
        if (box_ == Box::None || box_ == Box::Firewall) {
            *seenAs = kInside;
            return true;
        }
        uint16_t port = 40000;
        if (box_ == Box::Tracking && dropped_.count({to.ip, to.port})) port = 41000;
        if (box_ == Box::Symmetric) {
            auto key = std::make_pair(to.ip, to.port);
            auto it = symPorts_.find(key);
            if (it == symPorts_.end())
                it = symPorts_.emplace(key, static_cast<uint16_t>(40000 + symPorts_.size())).first;
            port = it->second;
            symByPort_[port] = key;
        }
        *seenAs = StunAddress{kPublicIp, port};
        return true;
    }

    // Inbound to the address the server saw; false when the box filters it.
    bool inbound(const StunAddress& from, const StunAddress& to) {
        switch (box_) {
        case Box::None:
            return true;
        case Box::FullCone:
            return to.port == 40000;
        case Box::Restricted:
            return contactedIps_.count(from.ip) > 0;
        case Box::PortRestricted:
        case Box::Firewall:
            return contacted_.count({from.ip, from.port}) > 0;
        case Box::Tracking:
            if (contacted_.count({from.ip, from.port})) return true;
            dropped_.insert({from.ip, from.port});
            return false;
        case Box::Symmetric: {
            auto it = symByPort_.find(to.port);
            return it != symByPort_.end() && it->second == std::make_pair(from.ip, from.port);
        }
        case Box::Blocked:
            return false;
        }
        return false;
    }

    struct Delivery {
        int64_t atMs;
        StunAddress from;
        std::vector<uint8_t> bytes;
    };

    void send(const NatTypeTest::Datagram& d, int64_t nowMs) {
        if (q_.dropFirst > 0) {
            --q_.dropFirst;
            return;
        }
        StunAddress seen;
        if (!outbound(d.to, &seen)) return;
        StunMessage req;
        if (decodeStunMessage(d.bytes.data(), d.bytes.size(), &req) != StunParseError::Ok) return;
        if (req.type != kBindingRequest) return;
        ++requestsAtServer;
        uint32_t flags = req.changeRequest.value_or(0);
        const StunAddress& other = (d.to == kPrimary) ? kAlternate : kPrimary;
        StunAddress src = d.to;
        if (!q_.ignoresChange) {
            if (flags & kChangeIp) src.ip = other.ip;
            if (flags & kChangePort) src.port = other.port;
        }
        StunMessage resp;
        resp.tid = req.tid;
        if (q_.errorReply) {
            resp.type = kBindingErrorResponse;
            resp.errorCode = StunErrorCode{400, "Bad Request"};
        } else {
            resp.type = kBindingResponse;
            resp.mappedAddress = seen;
            resp.sourceAddress = src;
            if (!q_.noChangedAddress) resp.changedAddress = kAlternate;
        }
        if (!inbound(src, seen)) return;
        std::vector<uint8_t> bytes = encodeStunMessage(resp);
        queue.push_back({nowMs + 2 * kOneWayMs, src, bytes});
        if (q_.duplicates) queue.push_back({nowMs + 2 * kOneWayMs + 1, src, bytes});
    }

    std::vector<Delivery> queue;
    int requestsAtServer = 0;

private:
    Box box_;
    ServerQuirks q_;
    std::set<std::pair<uint32_t, uint16_t>> contacted_;
    std::set<uint32_t> contactedIps_;
    std::set<std::pair<uint32_t, uint16_t>> dropped_;
    std::map<std::pair<uint32_t, uint16_t>, uint16_t> symPorts_;
    std::map<uint16_t, std::pair<uint32_t, uint16_t>> symByPort_;
};

NatTestResult drive(Box box, ServerQuirks q, StunOptions opt = {}) {
    SimNet net(box, q);
    NatTypeTest t(kPrimary, kInside.ip, kInside.port, opt);
    int64_t now = 0;
    t.start(now);
    for (int i = 0; i < 10000 && !t.done(); ++i) {
        NatTypeTest::Datagram d;
        while (t.takeOutgoing(&d))
            net.send(d, now);
        int64_t next = t.nextWakeMs();
        for (const auto& dl : net.queue)
            next = std::min(next, dl.atMs);
        now = std::max(now, next);
        std::vector<SimNet::Delivery> due;
        for (auto it = net.queue.begin(); it != net.queue.end();) {
            if (it->atMs <= now) {
                due.push_back(*it);
                it = net.queue.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& dl : due)
            t.onDatagram(dl.from, dl.bytes.data(), dl.bytes.size(), now);
        t.onTimer(now);
    }
    EXPECT_TRUE(t.done());
    return t.result();
}

struct Case {
    const char* name;
    Box box;
    ServerQuirks quirks;
    StunResult expect;
    StunAddress mapped;
    int requests; // tests started
};

const StunAddress kMappedCone{kPublicIp, 40000};
const StunAddress kNone{0, 0};

const Case kCases[] = {
    {"no NAT", Box::None, {}, StunResult::Open, kInside, 2},
    {"full cone", Box::FullCone, {}, StunResult::FullCone, kMappedCone, 2},
    {"restricted cone", Box::Restricted, {}, StunResult::RestrictedCone, kMappedCone, 4},
    {"port-restricted cone", Box::PortRestricted, {}, StunResult::PortRestrictedCone, kMappedCone, 4},
    {"port-restricted with connection tracking", Box::Tracking, {}, StunResult::PortRestrictedCone, kMappedCone, 4},
    {"symmetric", Box::Symmetric, {}, StunResult::Symmetric, kMappedCone, 3},
    {"firewall without NAT", Box::Firewall, {}, StunResult::SymmetricFirewall, kInside, 2},
    {"nothing gets through", Box::Blocked, {}, StunResult::Blocked, kNone, 1},
    {"error answer", Box::None, {.errorReply = true}, StunResult::Failure, kNone, 1},
    {"NAT, server names no second address",
     Box::PortRestricted,
     {.noChangedAddress = true},
     StunResult::Unknown,
     kMappedCone,
     2},
    // A server that ignores the change flags must not make a NAT look like an open cone.
    {"server ignores change, cone NAT",
     Box::FullCone,
     {.ignoresChange = true},
     StunResult::PortRestrictedCone,
     kMappedCone,
     4},
    {"every answer twice", Box::Restricted, {.duplicates = true}, StunResult::RestrictedCone, kMappedCone, 4},
    {"first two requests lost", Box::None, {.dropFirst = 2}, StunResult::Open, kInside, 2},
};

} // namespace

TEST(NatTypeTest, ClassifiesEachBox) {
    StunOptions opt;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        NatTestResult r = drive(c.box, c.quirks, opt);
        EXPECT_STREQ(stunResultName(r.result), stunResultName(c.expect));
        EXPECT_EQ(addressText(r.mapped), addressText(c.mapped));
        EXPECT_EQ(r.stats.requestsSent, c.requests);
        EXPECT_LE(r.elapsedMs, opt.totalTimeoutMs);
        if (c.quirks.ignoresChange) {
            EXPECT_GT(r.stats.wrongSource, 0);
        }
        if (c.quirks.duplicates) {
            EXPECT_GT(r.stats.unmatched, 0);
        }
        if (c.quirks.dropFirst) {
            EXPECT_EQ(r.stats.retransmissions, c.quirks.dropFirst);
        }
        if (c.mapped.ip != 0 && !c.quirks.noChangedAddress) {
            EXPECT_EQ(r.changed, kAlternate);
        }
    }
}

TEST(NatTypeTest, ResendScheduleAndBounds) {
    // Silence: sends at 0, 100, 300, 700 and 1500 ms (gaps doubling up to 800), then gives up at 1600.
    NatTestResult r = drive(Box::Blocked, {});
    EXPECT_EQ(r.result, StunResult::Blocked);
    EXPECT_EQ(r.elapsedMs, 1600);
    EXPECT_EQ(r.stats.retransmissions, 4);

    // Two timed-out tests cannot outrun the total bound: with 3 s per test the sequence is cut at 4 s.
    StunOptions longTests;
    longTests.perTestTimeoutMs = 3000;
    r = drive(Box::PortRestricted, {}, longTests);
    EXPECT_EQ(r.result, StunResult::PortRestrictedCone);
    EXPECT_EQ(r.elapsedMs, longTests.totalTimeoutMs);

    // Nothing left of the bound when a test would start: no conclusion.
    StunOptions tight;
    tight.perTestTimeoutMs = 1000;
    tight.totalTimeoutMs = 1000;
    r = drive(Box::PortRestricted, {}, tight);
    EXPECT_EQ(r.result, StunResult::Unknown);
    EXPECT_LE(r.elapsedMs, 1000);
}

TEST(NatTypeTest, IgnoresWhatIsNotItsAnswer) {
    NatTypeTest t(kPrimary, kInside.ip, kInside.port);
    t.start(0);
    NatTypeTest::Datagram d;
    ASSERT_TRUE(t.takeOutgoing(&d));
    StunMessage req;
    ASSERT_EQ(decodeStunMessage(d.bytes.data(), d.bytes.size(), &req), StunParseError::Ok);
    EXPECT_FALSE(req.changeRequest); // test I carries no change flags

    StunMessage other;
    other.type = kBindingResponse;
    other.tid = req.tid;
    other.tid[0] ^= 1;
    other.mappedAddress = kInside;
    std::vector<uint8_t> wrongTid = encodeStunMessage(other);
    t.onDatagram(kPrimary, wrongTid.data(), wrongTid.size(), 10);
    const uint8_t junk[] = {1, 2, 3};
    t.onDatagram(kPrimary, junk, sizeof junk, 10);
    other.tid = req.tid;
    other.type = kBindingRequest; // a request with our id is not an answer
    std::vector<uint8_t> asRequest = encodeStunMessage(other);
    t.onDatagram(kPrimary, asRequest.data(), asRequest.size(), 10);
    EXPECT_FALSE(t.done());
    EXPECT_EQ(t.stats().unmatched, 2);
    EXPECT_EQ(t.stats().malformed, 1);
    EXPECT_EQ(t.stats().responsesAccepted, 0);

    // A server address of zero never starts.
    NatTypeTest none(StunAddress{0, 3478}, kInside.ip, kInside.port);
    none.start(0);
    EXPECT_TRUE(none.done());
    EXPECT_EQ(none.result().result, StunResult::Failure);
    EXPECT_FALSE(none.takeOutgoing(&d));
}
