// kamailio as a SIP server for tests, from a configuration template: its ports are free loopback
// ports, its run files in a private folder. Stopped with its workers (its process group).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"

namespace vq::test {

class Kamailio {
public:
    // configTemplate: relative to the source tree, or absolute. In it @RUNDIR@ becomes the private
    // folder, each of portKeys a free loopback UDP port kamailio listens on, and every key of
    // values its value.
    explicit Kamailio(std::string configTemplate, std::vector<std::string> portKeys = {"@PORT@"},
                      Substitutions values = {});
    ~Kamailio();
    Kamailio(const Kamailio&) = delete;
    Kamailio& operator=(const Kamailio&) = delete;

    // Starts kamailio and waits (bounded) until it holds every port; a start that lost a port to
    // another process is tried again on new ones. false when it did not come up: why, with
    // kamailio's own output of each attempt, is then written to stderr.
    bool start();
    // Stops kamailio and starts it again on the same ports (a server restart its clients ride
    // out); false when it did not come up.
    bool restart();
    // The port that stands for portKeys[i].
    uint16_t port(size_t i = 0) const { return i < ports_.size() ? ports_[i] : 0; }
    // "sip:127.0.0.1:<port>", with "user@" when a user is given.
    std::string uri(const std::string& user = "") const;
    // The program's pid, which is also its process group's id; -1 when it is not running.
    pid_t pid() const { return process_.pid(); }
    bool running() { return process_.running(); }
    void stop() { process_.stop(); }
    // kamailio's log (it logs to stderr), and its lines that contain marker.
    std::string log() const { return process_.output(); }
    std::vector<std::string> logLines(const std::string& marker) const { return process_.outputLines(marker); }
    const std::string& dir() const { return dir_.path(); }

private:
    bool launch(bool samePorts, std::string* why);
    std::string template_;
    std::vector<std::string> portKeys_;
    Substitutions values_;
    TempDir dir_{"vq-kamailio"};
    std::vector<uint16_t> ports_;
    ChildProcess process_;
};

} // namespace vq::test
