#include "testsupport/Stund.h"

#include "testsupport/Udp.h"

namespace vq::test {

namespace {
constexpr int kAttempts = 5;
constexpr int kReadyMs = 3000;
} // namespace

Stund::Stund(std::string ip, std::string altIp, std::vector<std::string> prefix)
    : ip_(std::move(ip)), altIp_(std::move(altIp)), prefix_(std::move(prefix)) {}

Stund::~Stund() {
    process_.stop();
}

bool Stund::start() {
    if (process_.running()) return true;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const uint16_t p = freeUdpPort(ip_.c_str());
        const uint16_t o = freeUdpPort(ip_.c_str());
        if (p == 0 || o == 0 || p == o) continue;
        if (startAt(p, o)) return true;
    }
    return false;
}

bool Stund::startAt(uint16_t port, uint16_t altPort) {
    if (process_.running()) return true;
    std::vector<std::string> argv = prefix_;
    for (const std::string& w : {std::string("/usr/sbin/stund"), std::string("-h"), ip_, std::string("-a"), altIp_,
                                 std::string("-p"), std::to_string(port), std::string("-o"), std::to_string(altPort)})
        argv.push_back(w);
    ChildProcess::Options o;
    o.keepStderr = false;
    if (!process_.start(argv, o)) return false;
    port_ = port;
    altPort_ = altPort;
    // Ready once it holds both ports on both addresses; a port another process took ends it.
    for (const std::string* ip : {&ip_, &altIp_})
        for (uint16_t p : {port, altPort})
            if (!process_.waitUdpBound(p, kReadyMs, ip->c_str())) {
                process_.stop();
                return false;
            }
    return true;
}

} // namespace vq::test
