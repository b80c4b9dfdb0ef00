#pragma once
// What the end-to-end camera tests share: the port a media endpoint is bound to, the key=value
// words the peers log, and a camera delegate that records the live stream's outcomes.
#include <netinet/in.h>
#include <sys/socket.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "session/TermDevice.h"
#include "testsupport/TestData.h"

namespace integration {

using namespace vq::sdk;

// key=value words of a log line.
inline std::map<std::string, std::string> fieldsOf(const std::string& line) {
    std::map<std::string, std::string> kv;
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
        const size_t eq = w.find('=');
        if (eq != std::string::npos && eq > 0) kv[w.substr(0, eq)] = w.substr(eq + 1);
    }
    return kv;
}

// Each outcome of open and close as one line; the receiver an open handed over.
class Outcomes : public TermDeviceDelegate {
public:
    void onOpenTermDeviceSuccess(const TermDeviceRef&, const std::shared_ptr<TransmissionOp>& rx,
                                 const Dict&) override {
        events.push_back("open ok");
        receiver = rx;
    }
    void onOpenTermDeviceFail(const TermDeviceRef&, int64_t e) override {
        events.push_back("open fail " + std::to_string(e));
    }
    void onCloseTermDeviceSuccess(const TermDeviceRef&) override { events.push_back("close ok"); }
    void onCloseTermDeviceFail(const TermDeviceRef&, int64_t e) override {
        events.push_back("close fail " + std::to_string(e));
    }
    std::vector<std::string> events;
    std::shared_ptr<TransmissionOp> receiver;
};

} // namespace integration
