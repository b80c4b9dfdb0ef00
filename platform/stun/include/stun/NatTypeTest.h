#pragma once
// The classic NAT type test (tests I, II, I to the changed address, III) as a plain state machine:
// no socket, no thread, no clock of its own. The caller feeds it datagrams and the time and sends
// what it hands out; runNatTypeTest() in StunClient.h is the socket loop around it.
#include <cstdint>
#include <deque>
#include <vector>

#include "stun/StunMessage.h"

namespace vq::stun {

// The numbering is the one the SDK's NAT table is indexed by (result minus 1).
enum class StunResult : int {
    Unknown = 0, // the server answered but the sequence could not conclude
    Open = 1,
    FullCone = 2,
    RestrictedCone = 3,
    PortRestrictedCone = 4,
    Symmetric = 5,
    SymmetricFirewall = 6,
    Blocked = 7, // no answer to the first test
    Failure = 8, // the test could not be run, or the server answered with an error or an unusable message
};
const char* stunResultName(StunResult r);

struct StunOptions {
    int firstRetransmitMs = 100; // the gap before the first resend; it doubles after each one
    int maxRetransmitMs = 800;   // the largest gap between two sends of one request
    int perTestTimeoutMs = 1600; // how long one test waits for its answer
    int totalTimeoutMs = 4000;   // hard bound on the whole sequence
};

struct StunStats {
    int requestsSent = 0;      // first sends, one per test started
    int retransmissions = 0;   // resends of a request without answer
    int responsesAccepted = 0; // answers that moved the test on
    int errorResponses = 0;    // Binding Error Responses matched to a request
    int malformed = 0;         // datagrams the codec rejected
    int unmatched = 0;         // well-formed datagrams that answer no request now open
    int wrongSource = 0;       // answers to II or III from an address the server was asked not to use
};

struct NatTestResult {
    StunResult result = StunResult::Failure;
    StunAddress mapped;     // MAPPED-ADDRESS of test I (zero when test I had no answer)
    StunAddress changed;    // CHANGED-ADDRESS of test I (zero when absent)
    uint16_t localPort = 0; // the local port the test ran from
    int elapsedMs = 0;
    StunStats stats;
};

class NatTypeTest {
public:
    struct Datagram {
        StunAddress to;
        std::vector<uint8_t> bytes;
    };

    // localIp/localPort: the address the socket sends from, as the server would see it without NAT.
    NatTypeTest(const StunAddress& server, uint32_t localIp, uint16_t localPort, const StunOptions& opt = {});

    void start(int64_t nowMs);
    void onDatagram(const StunAddress& from, const uint8_t* data, size_t len, int64_t nowMs);
    // Call when nowMs has reached nextWakeMs(): resends or gives up the current test.
    void onTimer(int64_t nowMs);

    // Datagrams to send, oldest first; false when none is waiting.
    bool takeOutgoing(Datagram* out);
    // The time at which onTimer() is due; meaningless once done().
    int64_t nextWakeMs() const { return nextWakeMs_; }
    bool done() const { return step_ == Step::Done; }
    const NatTestResult& result() const { return result_; }
    const StunStats& stats() const { return result_.stats; }

private:
    enum class Step { Idle, TestI, TestII, TestI2, TestIII, Done };
    void begin(Step s, int64_t nowMs);
    void send();
    void timedOut(int64_t nowMs);
    void finish(StunResult r, int64_t nowMs);

    StunAddress server_;
    uint32_t localIp_;
    uint16_t localPort_;
    StunOptions opt_;
    Step step_ = Step::Idle;
    TransactionId tid_{};
    StunAddress dest_;
    uint32_t flags_ = 0;
    int64_t startMs_ = 0;
    int64_t deadlineMs_ = 0; // the current test gives up here
    int64_t nextWakeMs_ = 0;
    int gapMs_ = 0;
    bool behindNat_ = false;
    NatTestResult result_;
    std::deque<Datagram> out_;
};

} // namespace vq::stun
