#pragma once
// A sipp process playing a camera or a server for the SIP tests: the scenario is written from a
// template with values filled in, sipp listens on a free loopback port, and the test waits for it
// to finish with a bound. The process is stopped by its pid when the peer goes away.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vq::test {

// A free UDP port on 127.0.0.1 (bound and released; the caller uses it at once).
uint16_t freeUdpPort();

class SippPeer {
public:
    SippPeer();
    ~SippPeer();
    SippPeer(const SippPeer&) = delete;
    SippPeer& operator=(const SippPeer&) = delete;

    // Reads tests/sipp/<name>.xml, replaces every ${KEY} by its value, and starts sipp on it.
    // remote: "127.0.0.1:port" for a scenario that sends first, empty for one that waits.
    bool start(const std::string& name, const std::map<std::string, std::string>& values,
               const std::string& remote = {}, double timeoutSec = 20);
    // The loopback port sipp listens on, chosen when the peer is made.
    uint16_t port() const { return port_; }
    // Waits up to maxSec for sipp to end. Its exit code (0: the scenario passed), or -1 when it
    // did not end in time (it is then killed).
    int wait(double maxSec);
    // What sipp printed and logged, for failure messages.
    std::string log() const;

private:
    void kill();
    std::string dir_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    uint16_t port_ = 0;
};

} // namespace vq::test
