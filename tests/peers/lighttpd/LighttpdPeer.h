#pragma once
// Debian's lighttpd as the camera's web server for the firmware tests: the upload and progress
// CGIs of this folder behind HTTP Basic authentication, on a loopback address of its own
// (127.0.0.N) and the camera's port. Started in its own process group, stopped by its pid.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vq::test {

class LighttpdPeer {
public:
    struct Options {
        uint16_t port = 112; // below 1024: needs root
        std::vector<std::pair<std::string, std::string>> users = {{"admin", "secret"}};
    };
    LighttpdPeer();
    explicit LighttpdPeer(Options options);
    ~LighttpdPeer();
    LighttpdPeer(const LighttpdPeer&) = delete;
    LighttpdPeer& operator=(const LighttpdPeer&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& address() const { return address_; }
    uint16_t port() const { return port_; }
    std::string url(const std::string& path) const;
    // What the upload page stored under that name, or nothing.
    std::optional<std::vector<uint8_t>> stored(const std::string& name) const;
    std::vector<std::string> storedNames() const;
    // The progress page reports a running update while this is set.
    void setUpdating(bool on);
    std::string log() const;
    const std::string& failure() const { return failure_; } // why it did not start

    // A loopback address 127.0.0.N (N from 2 to 254) on which the port is free, or nothing.
    static std::optional<std::string> freeLoopbackAddress(uint16_t port);

private:
    bool startOnce(const Options& options);
    void stop();
    std::string dir_, address_, failure_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// Runs a program to its end (bounded), its output captured; the exit status, or -1.
int runProgram(const std::vector<std::string>& argv, std::string* output, int timeoutMs = 20000);

} // namespace vq::test
