/*
 * Runs a stund server on two addresses and two ports, and tells from its verbose log which sources
 * sent it valid binding requests. start() picks the ports and startAt() waits until all four
 * address and port pairs are bound. To tell which requests are new, bindingRequestsSinceMark()
 * sends one of its own as a mark and returns what was logged between the last mark and this one;
 * marked_ keeps the place between calls.
 */
#include "testsupport/Stund.h"

#include <algorithm>
#include <memory>
#include <random>

#include "testsupport/Udp.h"

namespace vq::test {

namespace {
constexpr int kAttempts = 5;
constexpr int kReadyMs = 3000;

// stund's verbose log of one datagram: "Got a request (len=N) from IP:PORT", then its verdict.
constexpr const char* kGotLine = "Got a request (len=";
constexpr const char* kValidLine = "Request is valid:";

std::vector<std::string> validSources(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    std::string pending; // the source of the datagram whose verdict is still to come
    for (const std::string& line : lines) {
        if (line.rfind(kGotLine, 0) == 0) {
            const size_t at = line.find(") from ");
            // 7 is the length of ") from ".
            pending = at == std::string::npos ? std::string() : line.substr(at + 7);
        } else if (line.rfind(kValidLine, 0) == 0 && !pending.empty()) {
            out.push_back(pending);
            pending.clear();
        }
    }
    return out;
}
} // namespace

Stund::Stund(std::string ip, std::string altIp, std::vector<std::string> prefix, bool logRequests)
    : ip_(std::move(ip)), altIp_(std::move(altIp)), prefix_(std::move(prefix)), logRequests_(logRequests) {}

Stund::~Stund() {
    process_.stop();
}

bool Stund::start() {
    if (process_.running()) return true;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const uint16_t p = freeUdpPort(ip_.c_str());
        const uint16_t o = freeUdpPort(ip_.c_str());
        // The two ports are picked independently and may be equal; that, or a failed pick, uses up
        // one attempt.
        if (p == 0 || o == 0 || p == o) continue;
        if (startAt(p, o)) return true;
    }
    return false;
}

bool Stund::startAt(uint16_t port, uint16_t altPort) {
    if (process_.running()) return true;
    // The prefix comes before the program's path, so it can be a command that runs stund.
    std::vector<std::string> argv = prefix_;
    for (const std::string& w : {std::string("/usr/sbin/stund"), std::string("-h"), ip_, std::string("-a"), altIp_,
                                 std::string("-p"), std::to_string(port), std::string("-o"), std::to_string(altPort)})
        argv.push_back(w);
    ChildProcess::Options o;
    o.keepStderr = false;
    if (logRequests_) {
        argv.emplace_back("-v");
        o.output = ChildProcess::Output::Lines;
    }
    if (!process_.start(argv, o)) return false;
    port_ = port;
    altPort_ = altPort;
    // Ready once it holds both ports on both addresses; a port another process took ends it.
    for (const std::string* ip : {&ip_, &altIp_})
        for (uint16_t p : {port, altPort})
            if (!process_.waitUdpBound(p, kReadyMs, ip->c_str())) {
                // Left running, it would make the next startAt() return true at once for a server
                // that is not ready.
                process_.stop();
                return false;
            }
    return true;
}

std::vector<std::string> Stund::bindingRequests() const {
    return validSources(process_.lines());
}

// An empty list means no valid request came since the last mark; nullopt means that could not be
// told, as without logging or when the mark was not logged in time.
std::optional<std::vector<std::string>> Stund::bindingRequestsSinceMark(int timeoutMs) {
    if (!logRequests_) return std::nullopt;
    // The mark's source must be one stund has not logged before.
    std::unique_ptr<UdpSocket> socket;
    for (int attempt = 0; attempt < kAttempts && !socket; ++attempt) {
        socket = std::make_unique<UdpSocket>(ip_.c_str());
        const std::string from = ip_ + ":" + std::to_string(socket->port());
        // The log is read after the socket is bound, as the kernel's choice of port is known only
        // then.
        const std::vector<std::string> soFar = bindingRequests();
        if (!socket->bound() || std::find(soFar.begin(), soFar.end(), from) != soFar.end()) socket.reset();
    }
    if (!socket) return std::nullopt;
    const UdpSocket& marker = *socket;
    // Binding request: type 1, no attributes, a random 16-byte transaction id.
    std::vector<uint8_t> request = {0x00, 0x01, 0x00, 0x00};
    std::random_device random;
    for (int i = 0; i < 16; ++i)
        request.push_back(static_cast<uint8_t>(random()));
    if (!marker.sendTo(port_, request, ip_.c_str())) return std::nullopt;
    const std::string source = ip_ + ":" + std::to_string(marker.port());
    // The verdict's block names the source: "\t from = IP:PORT".
    const std::string tail = "from = " + source;
    // The "Got" line comes before the verdict and would be too early: bindingRequests() has the
    // mark only after the verdict. Comparing the line's end keeps port 500 from matching 5000.
    const auto logged = process_.waitLine(
        [&](const std::string& line) {
            return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
        },
        timeoutMs);
    if (!logged.has_value()) return std::nullopt;
    const std::vector<std::string> all = bindingRequests();
    std::vector<std::string> between;
    for (size_t i = marked_; i < all.size(); ++i) {
        if (all[i] == source) {
            // With marked_ 2 and five sources logged, the mark last, the third and fourth are
            // returned and marked_ becomes 5. It moves only when the mark is found, so after a
            // failure the next call still covers these requests.
            marked_ = i + 1;
            return between;
        }
        between.push_back(all[i]);
    }
    return std::nullopt;
}

} // namespace vq::test
