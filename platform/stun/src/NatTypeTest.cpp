#include "stun/NatTypeTest.h"

#include <algorithm>

#include "foundation/Random.h"

namespace vq::stun {

const char* stunResultName(StunResult r) {
    switch (r) {
    case StunResult::Unknown:
        return "unknown";
    case StunResult::Open:
        return "open";
    case StunResult::FullCone:
        return "full cone";
    case StunResult::RestrictedCone:
        return "restricted cone";
    case StunResult::PortRestrictedCone:
        return "port-restricted cone";
    case StunResult::Symmetric:
        return "symmetric";
    case StunResult::SymmetricFirewall:
        return "symmetric firewall";
    case StunResult::Blocked:
        return "blocked";
    case StunResult::Failure:
        return "failure";
    }
    return "unknown";
}

NatTypeTest::NatTypeTest(const StunAddress& server, uint32_t localIp, uint16_t localPort, const StunOptions& opt)
    : server_(server), localIp_(localIp), localPort_(localPort), opt_(opt) {
    opt_.firstRetransmitMs = std::max(opt_.firstRetransmitMs, 1);
    opt_.maxRetransmitMs = std::max(opt_.maxRetransmitMs, opt_.firstRetransmitMs);
    opt_.perTestTimeoutMs = std::max(opt_.perTestTimeoutMs, 1);
    opt_.totalTimeoutMs = std::max(opt_.totalTimeoutMs, 1);
    result_.localPort = localPort;
}

void NatTypeTest::start(int64_t nowMs) {
    if (step_ != Step::Idle) return;
    startMs_ = nowMs;
    if (server_.ip == 0 || server_.port == 0) {
        finish(StunResult::Failure, nowMs);
        return;
    }
    begin(Step::TestI, nowMs);
}

void NatTypeTest::begin(Step s, int64_t nowMs) {
    int64_t totalEnd = startMs_ + opt_.totalTimeoutMs;
    if (nowMs >= totalEnd) {
        finish(StunResult::Unknown, nowMs);
        return;
    }
    if (!randomBytes(tid_.data(), tid_.size())) {
        finish(StunResult::Failure, nowMs);
        return;
    }
    step_ = s;
    // The repeat of test I goes to the changed address with the primary port, not the changed port:
    // test II's unanswered reply came from the changed address and port, and a connection-tracking
    // NAT that saw it would give a request to that same pair a fresh mapping, making a cone NAT
    // look symmetric.
    dest_ = (s == Step::TestI2) ? StunAddress{result_.changed.ip, server_.port} : server_;
    flags_ = (s == Step::TestII) ? (kChangeIp | kChangePort) : (s == Step::TestIII) ? kChangePort : 0;
    deadlineMs_ = std::min(nowMs + opt_.perTestTimeoutMs, totalEnd);
    gapMs_ = opt_.firstRetransmitMs;
    nextWakeMs_ = std::min(nowMs + gapMs_, deadlineMs_);
    ++result_.stats.requestsSent;
    send();
}

void NatTypeTest::send() {
    out_.push_back(Datagram{dest_, encodeBindingRequest(tid_, flags_)});
}

void NatTypeTest::onTimer(int64_t nowMs) {
    if (step_ == Step::Idle || step_ == Step::Done) return;
    if (nowMs >= deadlineMs_) {
        timedOut(nowMs);
        return;
    }
    if (nowMs < nextWakeMs_) return;
    ++result_.stats.retransmissions;
    send();
    gapMs_ = std::min(gapMs_ * 2, opt_.maxRetransmitMs);
    nextWakeMs_ = std::min(nowMs + gapMs_, deadlineMs_);
}

void NatTypeTest::timedOut(int64_t nowMs) {
    switch (step_) {
    case Step::TestI:
        finish(StunResult::Blocked, nowMs);
        break;
    case Step::TestII:
        if (!behindNat_)
            finish(StunResult::SymmetricFirewall, nowMs);
        else if (result_.changed.ip != 0 && result_.changed.port != 0)
            begin(Step::TestI2, nowMs);
        else
            finish(StunResult::Unknown, nowMs);
        break;
    // The changed address never answered: the server's second address is unusable from here.
    case Step::TestI2:
        finish(StunResult::Unknown, nowMs);
        break;
    case Step::TestIII:
        finish(StunResult::PortRestrictedCone, nowMs);
        break;
    default:
        break;
    }
}

void NatTypeTest::onDatagram(const StunAddress& from, const uint8_t* data, size_t len, int64_t nowMs) {
    StunMessage m;
    if (decodeStunMessage(data, len, &m) != StunParseError::Ok) {
        ++result_.stats.malformed;
        return;
    }
    bool open = step_ != Step::Idle && step_ != Step::Done;
    if (!open || m.tid != tid_ || (m.type != kBindingResponse && m.type != kBindingErrorResponse)) {
        ++result_.stats.unmatched;
        return;
    }
    // II must come from the other address and port, III from the other port: an answer from the
    // primary address means the server ignored the change and proves nothing about the NAT.
    if ((step_ == Step::TestII && from.ip == server_.ip) || (step_ == Step::TestIII && from.port == server_.port)) {
        ++result_.stats.wrongSource;
        return;
    }
    if (m.type == kBindingErrorResponse || !m.mappedAddress) {
        // An error answer, or a success without the one attribute every answer must carry.
        ++result_.stats.errorResponses;
        finish(step_ == Step::TestI ? StunResult::Failure : StunResult::Unknown, nowMs);
        return;
    }
    ++result_.stats.responsesAccepted;
    switch (step_) {
    case Step::TestI:
        result_.mapped = *m.mappedAddress;
        if (m.changedAddress) result_.changed = *m.changedAddress;
        behindNat_ = !(result_.mapped.ip == localIp_ && result_.mapped.port == localPort_);
        begin(Step::TestII, nowMs);
        break;
    case Step::TestII:
        finish(behindNat_ ? StunResult::FullCone : StunResult::Open, nowMs);
        break;
    case Step::TestI2:
        if (!(*m.mappedAddress == result_.mapped))
            finish(StunResult::Symmetric, nowMs);
        else
            begin(Step::TestIII, nowMs);
        break;
    case Step::TestIII:
        finish(StunResult::RestrictedCone, nowMs);
        break;
    default:
        break;
    }
}

void NatTypeTest::finish(StunResult r, int64_t nowMs) {
    step_ = Step::Done;
    result_.result = r;
    result_.elapsedMs = static_cast<int>(nowMs - startMs_);
}

bool NatTypeTest::takeOutgoing(Datagram* out) {
    if (out_.empty() || !out) return false;
    *out = std::move(out_.front());
    out_.pop_front();
    return true;
}

} // namespace vq::stun
