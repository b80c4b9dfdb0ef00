#pragma once
// Shared by the camera object's tests: a delegate that records every callback.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "session/TermDevice.h"

namespace devicetest {

using namespace vq::sdk;

// Every callback as one line, with the camera's states as they were when it came.
class RecordingDelegate : public TermDeviceDelegate {
public:
    void onOpenTermDeviceSuccess(const TermDeviceRef& d, const std::shared_ptr<TransmissionOp>& rx,
                                 const Dict& attributes) override {
        log("open ok", d);
        receiver = rx;
        this->attributes = attributes;
    }
    void onOpenTermDeviceFail(const TermDeviceRef& d, int64_t e) override { log("open fail " + std::to_string(e), d); }
    void onCloseTermDeviceSuccess(const TermDeviceRef& d) override { log("close ok", d); }
    void onCloseTermDeviceFail(const TermDeviceRef& d, int64_t e) override {
        log("close fail " + std::to_string(e), d);
    }
    void onTermDeviceClosed(const TermDeviceRef& d) override { log("closed", d); }
    void onMessageNotified(const Dict& n) override {
        events.push_back("notified");
        notification = n;
    }
    void onVideoPasswordChanged() override { events.push_back("password changed"); }
    void onTermShouldClose(const TermDeviceRef& d) override { log("should close", d); }

    size_t count(const std::string& what) const {
        size_t n = 0;
        for (const auto& e : events)
            n += e == what;
        return n;
    }
    void log(const std::string& what, const TermDeviceRef& d) {
        events.push_back(what);
        states.push_back({d->state(), d->connectionState});
    }
    std::vector<std::string> events;
    std::vector<std::pair<int32_t, int32_t>> states; // state, connectionState at each callback
    std::shared_ptr<TransmissionOp> receiver;
    Dict attributes;
    Dict notification;
};

} // namespace devicetest
