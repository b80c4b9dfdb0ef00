#pragma once
// Debian's lighttpd as the camera's web server for the firmware tests: the upload and progress
// CGIs of this folder behind HTTP Basic authentication, on a loopback address of its own
// (127.0.0.N) and the camera's port. Runs in its own process group, stopped with it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"

namespace vq::test {

class LighttpdPeer {
public:
    struct Options {
        uint16_t port = 112; // below 1024: needs root
        std::vector<std::pair<std::string, std::string>> users = {{"admin", "secret"}};
        // Scripts of tests/peers/lighttpd/web/ served as /web/<name>, without authentication; they
        // may keep files in the store (stored()).
        std::vector<std::string> webScripts;
        // A source folder (from the repository's root) whose whole tree is served under /web/,
        // every file a CGI script; its scripts keep files in the store too.
        std::string webTree;
    };
    LighttpdPeer();
    explicit LighttpdPeer(Options options);
    LighttpdPeer(const LighttpdPeer&) = delete;
    LighttpdPeer& operator=(const LighttpdPeer&) = delete;

    bool running() { return process_ && process_->running(); }
    // Ends the server (and every connection it holds) before the destructor would.
    void stop() {
        if (process_) process_->stop();
    }
    const std::string& address() const { return address_; }
    uint16_t port() const { return port_; }
    std::string url(const std::string& path) const;
    // What the upload page stored under that name, or nothing.
    std::optional<std::vector<uint8_t>> stored(const std::string& name) const;
    std::vector<std::string> storedNames() const;
    // Puts a file into the store for the scripts to read (a test's script of answers).
    void putStored(const std::string& name, const std::string& content);
    // The progress page reports a running update while this is set.
    void setUpdating(bool on);
    // The progress page answers 500 while this is set.
    void setProgressFails(bool on);
    std::string log() const;
    const std::string& failure() const { return failure_; } // why it did not start

    // A loopback address 127.0.0.N (N from 2 to 254) on which the TCP port is free, or nothing.
    static std::optional<std::string> freeLoopbackAddress(uint16_t port);

private:
    bool startOnce(const Options& options);
    TempDir dir_{"vq-lighttpd"};
    std::unique_ptr<ChildProcess> process_;
    std::string address_, failure_;
    uint16_t port_ = 0;
};

} // namespace vq::test
