#pragma once
// Test helpers: a stund instance on two loopback addresses with free ports, stopped by its pid,
// and a bounded run of an outside program whose output is captured.
#include <string>
#include <sys/types.h>
#include <vector>

#include "stun/StunMessage.h"

namespace vq::stun::testing {

class Stund {
public:
    // prefix: words put before the stund command (e.g. to run it inside a network namespace).
    explicit Stund(std::string primaryIp = "127.0.0.1", std::string alternateIp = "127.0.0.2",
                   std::vector<std::string> prefix = {});
    ~Stund();
    Stund(const Stund&) = delete;
    Stund& operator=(const Stund&) = delete;

    // Starts it on free ports and waits (bounded) until both addresses answer. false when it could not.
    bool start();
    // Starts it on the given ports without waiting: inside a lab the caller probes from its own
    // namespace. false when it could not be spawned.
    bool startAt(uint16_t port, uint16_t altPort);
    bool running();
    void stop();
    StunAddress primary() const { return primary_; }
    StunAddress alternate() const { return alternate_; }

private:
    bool launch(uint16_t port, uint16_t altPort, bool waitReady);
    std::string ip1_, ip2_;
    std::vector<std::string> prefix_;
    pid_t pid_ = -1;
    StunAddress primary_, alternate_;
};

// Spawns argv (stdout and stderr captured into *out), waits at most timeoutMs, kills it by pid
// when it overruns. Returns the exit status, or -1 when it could not be run or was killed.
int runCaptured(const std::vector<std::string>& argv, int timeoutMs, std::string* out);

// A UDP port that was free on 127.0.0.1 a moment ago (the caller binds it at once or retries).
uint16_t freeUdpPort(const char* ip = "127.0.0.1");

// Sends one Binding Request to the address and waits at most timeoutMs for any answer.
bool answers(const StunAddress& a, int timeoutMs);

} // namespace vq::stun::testing
