/*
 * Turns each adapter call into a text line and, when the test lets it accept, into the state
 * change on the device that the caller relies on. Calls run through three layers: note logs the
 * line and the device, record adds the parameters and the accept decision, and info or message
 * then marks the device. The cancel calls stop at the first layer, so they neither fail nor touch
 * the device.
 */
#pragma once
// A stand-in for the camera signalling adapter, shared by the camera object's tests and the
// application's: every call as a line with its arguments, answered as the test scripts it (a
// test gives the camera object its answers itself, on its own clock).
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/TermDevice.h"
#include "session/TermDeviceAdapter.h"

namespace vq::test {

using vq::sdk::Dict;
using vq::sdk::TermDeviceAdapter;
using vq::sdk::TermDeviceRef;

// The adapter interface as a recorder: every call as a line with its arguments. Accepted
// commands do what the interface promises of the adapter: an INFO command marks the camera's
// INFO in flight, a configuration command names its MESSAGE in messageCallID ("m1", "m2", ...).
class RecordingAdapter : public TermDeviceAdapter {
public:
    // Only logged and accepted or refused; the device's state is left alone, so a test reports the
    // outcome of opening itself.
    bool openDevice(const TermDeviceRef& d, const std::optional<Dict>& param, int64_t* error) override {
        return record(d, "openDevice", param, error);
    }
    bool closeDevice(const TermDeviceRef& d, int64_t* error, const Dict*) override {
        // The caller's dictionary is not kept, and lastParam is empty after a close.
        return record(d, "closeDevice", std::nullopt, error);
    }
    void cancelOpen(const TermDeviceRef& d) override { note(d, "cancelOpen"); }
    void cancelClose(const TermDeviceRef& d) override { note(d, "cancelClose"); }

    bool adapterSetPTZ(const TermDeviceRef& d, int32_t type, int32_t step, int32_t speed, const std::optional<Dict>& p,
                       int64_t* e) override {
        // Numbers follow the name, separated by spaces: type 1, step 2 and speed 3 give "setPTZ 1
        // 2 3". A test compares the whole line.
        return info(d, "setPTZ " + args({type, step, speed}), p, e);
    }
    bool adapterGetPTZAbility(const TermDeviceRef& d, const std::optional<Dict>& p, int64_t* e) override {
        return info(d, "getPTZAbility", p, e);
    }
    bool adapterSetFramesize(const TermDeviceRef& d, int32_t size, const std::optional<Dict>& p, int64_t* e) override {
        return info(d, "setFramesize " + args({size}), p, e);
    }
    bool adapterGetFramesize(const TermDeviceRef& d, const std::optional<Dict>& p, int64_t* e) override {
        return info(d, "getFramesize", p, e);
    }
    bool adapterSetFramerate(const TermDeviceRef& d, int32_t type, int32_t step, const std::optional<Dict>& p,
                             int64_t* e) override {
        return info(d, "setFramerate " + args({type, step}), p, e);
    }
    bool adapterGetFramerate(const TermDeviceRef& d, const std::optional<Dict>& p, int64_t* e) override {
        return info(d, "getFramerate", p, e);
    }
    bool adapterSetImageQuality(const TermDeviceRef& d, int32_t type, int32_t value, const std::optional<Dict>& p,
                                int64_t* e) override {
        return info(d, "setImageQuality " + args({type, value}), p, e);
    }
    bool adapterGetImageQuality(const TermDeviceRef& d, const std::optional<Dict>& p, int64_t* e) override {
        return info(d, "getImageQuality", p, e);
    }
    bool adapterSetBitrate(const TermDeviceRef& d, int32_t bitrate, const std::optional<Dict>& p, int64_t* e) override {
        return info(d, "setBitrate " + args({bitrate}), p, e);
    }
    bool adapterGetBitrate(const TermDeviceRef& d, const std::optional<Dict>& p, int64_t* e) override {
        return info(d, "getBitrate", p, e);
    }
    bool adapterSetVisualEffect(const TermDeviceRef& d, int32_t r, int32_t q, int32_t b, const std::optional<Dict>& p,
                                int64_t* e) override {
        return info(d, "setVisualEffect " + args({r, q, b}), p, e);
    }
    bool adapterGetVisualEffect(const TermDeviceRef& d, const std::optional<Dict>& p, int64_t* e) override {
        return info(d, "getVisualEffect", p, e);
    }
    bool setGeneralConfig(const TermDeviceRef& d, const Dict& config, const std::optional<Dict>& p,
                          int64_t* e) override {
        // Only the keys enter the line, each after a space, and the values are not kept: lastParam
        // holds the extra parameters p, not config.
        std::string keys;
        for (const auto& [k, v] : config)
            keys += " " + k;
        return message(d, "setGeneralConfig" + keys, p, e);
    }
    bool getGeneralConfig(const TermDeviceRef& d, const std::vector<std::string>& names, const std::optional<Dict>& p,
                          int64_t* e) override {
        // Names appear in the order given, so asking for a and b logs "getGeneralConfig a b".
        std::string keys;
        for (const auto& k : names)
            keys += " " + k;
        return message(d, "getGeneralConfig" + keys, p, e);
    }
    // Logs only. The in-flight mark that info set on the device stays until other code clears it.
    void cancelInfo(const TermDeviceRef& d) override { note(d, "cancelInfo"); }
    void cancelMessage(const TermDeviceRef& d, const std::string& callId) override {
        note(d, "cancelMessage " + callId);
    }

    std::vector<std::string> calls;
    // Parameters of the last call that went through record, refused or not; cancel calls leave it
    // as it was.
    std::optional<Dict> lastParam;
    // Device of the latest call, cancels included.
    TermDeviceRef seen;
    // Applies to every command that can fail until the test changes it; it is not used up by a
    // call.
    bool accept = true;
    // Written to the caller's error only on a refusal, and only if the caller passed a place for
    // it.
    int64_t refuseWith = 24;
    // Number of configuration commands accepted so far, which is also the number in the latest
    // message ID.
    int messages = 0;

private:
    static std::string args(std::initializer_list<int32_t> values) {
        std::string s;
        for (int32_t v : values) {
            // The separator goes in only once there is text, so the list neither starts nor ends
            // with a space.
            if (!s.empty()) s += ' ';
            s += std::to_string(v);
        }
        return s;
    }
    void note(const TermDeviceRef& d, const std::string& call) {
        calls.push_back(call);
        seen = d;
    }
    // Logs before deciding, so refused commands show up in calls too. On acceptance the error is
    // not written, and the caller must not read it then.
    bool record(const TermDeviceRef& d, const std::string& call, const std::optional<Dict>& param, int64_t* error) {
        note(d, call);
        lastParam = param;
        if (!accept && error) *error = refuseWith;
        return accept;
    }
    bool info(const TermDeviceRef& d, const std::string& call, const std::optional<Dict>& p, int64_t* e) {
        if (!record(d, call, p, e)) return false;
        // Reached only after acceptance: a refused command must not leave the camera waiting for
        // an INFO answer.
        d->inInfo = true;
        return true;
    }
    bool message(const TermDeviceRef& d, const std::string& call, const std::optional<Dict>& p, int64_t* e) {
        if (!record(d, call, p, e)) return false;
        // Counted up only for accepted commands: if the first is accepted, the second refused and
        // the third accepted, the IDs are m1 and m2. A newer command overwrites the device's
        // earlier ID.
        d->messageCallID = std::string("m").append(std::to_string(++messages));
        return true;
    }
};

} // namespace vq::test
