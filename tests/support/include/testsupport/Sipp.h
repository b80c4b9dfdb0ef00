// sipp playing a camera or a server: the scenario is copied into a private folder with values
// filled in, sipp listens on a loopback port chosen when the runner is made, and the test waits
// for it to finish with a bound. Stopped with its process group when the runner goes away.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"

namespace vq::test {

class Sipp {
public:
    struct Run {
        Substitutions values;           // filled into the scenario (keys as they stand in it: "@PORT@")
        std::string remote;             // "127.0.0.1:port" for a scenario that sends first
        int calls = 1;                  // -m; 0: as many as come until it is stopped
        double timeoutSec = 20;         // the scenario fails when it lasts longer; 0: no limit
        std::vector<std::string> extra; // further sipp options
    };

    // scenarioDir: where start() finds <name>.xml (relative to the source tree, or absolute).
    explicit Sipp(std::string scenarioDir = "tests/peers/sipp");
    ~Sipp();
    Sipp(const Sipp&) = delete;
    Sipp& operator=(const Sipp&) = delete;

    // Starts sipp on <scenarioDir>/<name>.xml (start: one call, the common case) and waits (bounded) until it holds its
    // port. false when the scenario is missing or sipp did not come up (unless it already ended well).
    bool startWith(const std::string& name, const Run& run);
    bool start(const std::string& name, const Substitutions& values = {}, const std::string& remote = {},
               double timeoutSec = 20);
    // The loopback port sipp listens on.
    uint16_t port() const { return port_; }
    // Waits up to maxSec for sipp to end: its exit code (0: the scenario passed), or -1 when it
    // did not end in time (it is then stopped).
    int wait(double maxSec);
    // The program's pid, which is also its process group's id; -1 when it is not running.
    pid_t pid() const { return process_.pid(); }
    bool running() { return process_.running(); }
    void stop() { process_.stop(); }
    // What sipp printed and logged, for failure messages.
    std::string log() const;
    const std::string& dir() const { return dir_.path(); }

private:
    std::string scenarioDir_;
    TempDir dir_{"vq-sipp"};
    uint16_t port_ = 0;
    ChildProcess process_;
};

} // namespace vq::test
