// Debian's stund as a STUN server for tests: on two addresses (primary and alternate) and two
// ports each, ready once it holds all four sockets. Stopped with its process group. Made with
// logRequests, it runs verbose and the binding requests it received can be read from its log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"

namespace vq::test {

class Stund {
public:
    // prefix: words put before the stund command (e.g. {"ip", "netns", "exec", NS} for a lab).
    explicit Stund(std::string ip = "127.0.0.1", std::string altIp = "127.0.0.2", std::vector<std::string> prefix = {},
                   bool logRequests = false);
    ~Stund();
    Stund(const Stund&) = delete;
    Stund& operator=(const Stund&) = delete;

    // On free ports; a start that lost a port to another process is tried again on new ones.
    bool start();
    // On the given ports. Both wait (bounded) until stund holds its four sockets.
    bool startAt(uint16_t port, uint16_t altPort);
    // The program's pid, which is also its process group's id; -1 when it is not running.
    pid_t pid() const { return process_.pid(); }
    bool running() { return process_.running(); }
    void stop() { process_.stop(); }

    const std::string& ip() const { return ip_; }
    const std::string& altIp() const { return altIp_; }
    uint16_t port() const { return port_; }
    uint16_t altPort() const { return altPort_; }

    // logRequests only. The sources ("ip:port") of the binding requests stund took as valid so
    // far, in their order (datagrams it could not parse are left out).
    std::vector<std::string> bindingRequests() const;
    // Sends a binding request of our own (a mark) to the primary address and port and waits
    // (bounded) until stund logged it. A query that began before the mark has its first request
    // on that socket ahead of it, so that request is logged by then. The sources of the binding
    // requests between the previous mark (or the start) and this one, in order; nullopt when the
    // mark was not logged in time.
    std::optional<std::vector<std::string>> bindingRequestsSinceMark(int timeoutMs = 3000);

private:
    std::string ip_, altIp_;
    std::vector<std::string> prefix_;
    bool logRequests_ = false;
    size_t marked_ = 0; // binding requests up to and with the last mark
    uint16_t port_ = 0, altPort_ = 0;
    ChildProcess process_;
};

} // namespace vq::test
