#include "testsupport/Kamailio.h"

#include "testsupport/Udp.h"

namespace vq::test {

namespace {
constexpr int kAttempts = 5;
constexpr int kReadyMs = 10000;
} // namespace

Kamailio::Kamailio(std::string configTemplate, std::vector<std::string> portKeys, Substitutions values)
    : template_(sourcePath(configTemplate)), portKeys_(std::move(portKeys)), values_(std::move(values)) {}

Kamailio::~Kamailio() {
    process_.stop();
}

bool Kamailio::start() {
    if (dir_.path().empty()) return false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        process_.stop();
        if (launch(false)) return true;
    }
    return false;
}

bool Kamailio::restart() {
    if (ports_.size() != portKeys_.size()) return false;
    process_.stop();
    return launch(true);
}

bool Kamailio::launch(bool samePorts) {
    Substitutions keys = values_;
    keys["@RUNDIR@"] = dir_.path();
    if (!samePorts) {
        ports_.clear();
        for (size_t i = 0; i < portKeys_.size(); ++i) {
            const uint16_t p = freeUdpPort();
            for (uint16_t other : ports_)
                if (other == p) return false;
            if (p == 0) return false;
            ports_.push_back(p);
        }
    }
    for (size_t i = 0; i < portKeys_.size(); ++i)
        keys[portKeys_[i]] = std::to_string(ports_[i]);
    const std::string text = readFile(template_);
    const std::string cfg = dir_.file("kamailio.cfg");
    if (text.empty() || !writeFile(cfg, fillTemplate(text, keys))) return false;

    ChildProcess::Options o;
    o.output = ChildProcess::Output::File;
    o.logPath = dir_.file("kamailio.log");
    // In the foreground (-DD), logging to stderr (-E), small memory pools, run files in our folder.
    if (!process_.start(
            {"kamailio", "-f", cfg, "-DD", "-E", "-m", "16", "-M", "4", "-Y", dir_.path(), "-w", dir_.path()}, o))
        return false;
    // The main process binds every socket before it starts its workers.
    for (uint16_t p : ports_)
        if (!process_.waitUdpBound(p, kReadyMs, "127.0.0.1")) return false;
    return true;
}

std::string Kamailio::uri(const std::string& user) const {
    return "sip:" + (user.empty() ? std::string() : user + "@") + "127.0.0.1:" + std::to_string(port());
}

} // namespace vq::test
