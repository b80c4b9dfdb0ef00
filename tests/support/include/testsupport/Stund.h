// Debian's stund as a STUN server for tests: on two addresses (primary and alternate) and two
// ports each, ready once it holds all four sockets. Stopped with its process group.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"

namespace vq::test {

class Stund {
public:
    // prefix: words put before the stund command (e.g. {"ip", "netns", "exec", NS} for a lab).
    explicit Stund(std::string ip = "127.0.0.1", std::string altIp = "127.0.0.2", std::vector<std::string> prefix = {});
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

private:
    std::string ip_, altIp_;
    std::vector<std::string> prefix_;
    uint16_t port_ = 0, altPort_ = 0;
    ChildProcess process_;
};

} // namespace vq::test
