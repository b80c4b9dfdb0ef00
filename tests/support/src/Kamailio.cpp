#include "testsupport/Kamailio.h"

#include <algorithm>
#include <iostream>

#include "testsupport/Udp.h"

namespace vq::test {

namespace {
constexpr int kAttempts = 5;
constexpr int kReadyMs = 10000;
// kamailio looks up the machine's own name before it reads its configuration, whatever the
// configuration says; where no resolver answers (a lab namespace, a host name missing from
// /etc/hosts) that lookup would outlast the readiness bound. One short try keeps it to a second.
constexpr const char* kResolverOptions = "RES_OPTIONS=timeout:1 attempts:1";
} // namespace

Kamailio::Kamailio(std::string configTemplate, std::vector<std::string> portKeys, Substitutions values)
    : template_(sourcePath(configTemplate)), portKeys_(std::move(portKeys)), values_(std::move(values)) {}

Kamailio::~Kamailio() {
    process_.stop();
}

bool Kamailio::start() {
    if (dir_.path().empty()) return false;
    std::string failures;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        process_.stop();
        std::string why;
        if (launch(false, &why)) return true;
        failures +=
            "kamailio, attempt " + std::to_string(attempt) + " of " + std::to_string(kAttempts) + ": " + why + "\n";
        const std::string output = process_.output();
        failures += output.empty() ? "(kamailio wrote nothing)\n" : output;
    }
    // The test's own output shows why, whichever test asked.
    std::cerr << failures << std::flush;
    return false;
}

bool Kamailio::restart() {
    if (ports_.size() != portKeys_.size()) return false;
    process_.stop();
    std::string why;
    if (launch(true, &why)) return true;
    const std::string output = process_.output();
    std::cerr << "kamailio, restart: " << why << "\n"
              << (output.empty() ? "(kamailio wrote nothing)\n" : output) << std::flush;
    return false;
}

bool Kamailio::launch(bool samePorts, std::string* why) {
    Substitutions keys = values_;
    keys["@RUNDIR@"] = dir_.path();
    if (!samePorts) {
        ports_.clear();
        for (size_t i = 0; i < portKeys_.size(); ++i) {
            const uint16_t p = freeUdpPort();
            for (uint16_t other : ports_)
                if (other == p) {
                    *why = "the same free port twice";
                    return false;
                }
            if (p == 0) {
                *why = "no free port";
                return false;
            }
            ports_.push_back(p);
        }
    }
    for (size_t i = 0; i < portKeys_.size(); ++i)
        keys[portKeys_[i]] = std::to_string(ports_[i]);
    const std::string text = readFile(template_);
    const std::string cfg = dir_.file("kamailio.cfg");
    if (text.empty() || !writeFile(cfg, fillTemplate(text, keys))) {
        *why = "no configuration from " + template_;
        return false;
    }

    ChildProcess::Options o;
    o.output = ChildProcess::Output::File;
    o.logPath = dir_.file("kamailio.log");
    o.environment = {kResolverOptions};
    // In the foreground (-DD), logging to stderr (-E), small memory pools, run files in our folder.
    if (!process_.start(
            {"kamailio", "-f", cfg, "-DD", "-E", "-m", "16", "-M", "4", "-Y", dir_.path(), "-w", dir_.path()}, o)) {
        *why = "kamailio could not be started";
        return false;
    }
    // The main process binds every socket before it starts its workers.
    const int64_t end = nowMs() + kReadyMs;
    for (uint16_t p : ports_)
        if (!process_.waitUdpBound(p, static_cast<int>(std::max<int64_t>(end - nowMs(), 0)), "127.0.0.1")) {
            const int code = process_.wait(0);
            *why = code >= 0
                       ? "it ended with " + std::to_string(code) + " before it held port " + std::to_string(p)
                       : "it did not hold port " + std::to_string(p) + " within " + std::to_string(kReadyMs) + " ms";
            return false;
        }
    return true;
}

std::string Kamailio::uri(const std::string& user) const {
    return "sip:" + (user.empty() ? std::string() : user + "@") + "127.0.0.1:" + std::to_string(port());
}

} // namespace vq::test
