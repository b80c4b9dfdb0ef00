/*
 * Turns the callbacks of a camera object into lines of text that a test can compare, and sets the
 * object up in two ways. Callbacks that carry a camera go through log(), which pairs the line with
 * the camera's two states; command callbacks first reach ok(), read() or fail(), which build the
 * text. cloudCamera() bundles a configured camera with its own recorder for tests against a server
 * on loopback. The Device fixture instead puts a virtual clock and a recording adapter under the
 * main run loop, so time moves when a test calls advance(). Its TearDown must undo both before the
 * fixture's members go away.
 */
#pragma once
// Shared by the camera object's tests: a delegate that records every callback, and a fixture on a
// virtual clock with the recording stand-in of the adapter (test support's).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devicetest/RecordingAdapter.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "session/TermDevice.h"

namespace devicetest {

using namespace vq::sdk;

// Every callback as one line, with the camera's states as they were when it came. A command's
// callback reads "<command> ok <tag>" or "<command> fail <tag> <code>" ("none" for no tag).
class RecordingDelegate : public TermDeviceDelegate {
public:
    void onOpenTermDeviceSuccess(const TermDeviceRef& d, const std::shared_ptr<TransmissionOp>& rx,
                                 const Dict& attributes) override {
        log("open ok", d);
        // The recorder takes its own share of the receiver, so a test can go on using it after the
        // callback has returned.
        receiver = rx;
        // The parameter hides the member of the same name, hence this->.
        this->attributes = attributes;
    }
    void onOpenTermDeviceFail(const TermDeviceRef& d, int64_t e) override { log("open fail " + std::to_string(e), d); }
    void onCloseTermDeviceSuccess(const TermDeviceRef& d) override { log("close ok", d); }
    void onCloseTermDeviceFail(const TermDeviceRef& d, int64_t e) override {
        log("close fail " + std::to_string(e), d);
    }
    void onTermDeviceClosed(const TermDeviceRef& d) override { log("closed", d); }
    // Without a camera to ask there is no state to record, so this adds to events but not to
    // states. After such a callback the two vectors no longer line up by index.
    void onMessageNotified(const Dict& n) override {
        events.push_back("notified");
        notification = n;
    }
    void onVideoPasswordChanged() override { events.push_back("password changed"); }
    void onTermShouldClose(const TermDeviceRef& d) override { log("should close", d); }

    void onOperateTermPTZSuccess(const TermDeviceRef& d, const Value& t) override { ok("operatePTZ", d, t); }
    void onOperateTermPTZFail(const TermDeviceRef& d, const Value& t, int64_t e) override {
        fail("operatePTZ", d, t, e);
    }
    void onGetTermPTZAbilitySuccess(const TermDeviceRef& d, const Dict& a, const Value& t) override {
        read("getPTZAbility", d, a, t);
    }
    void onGetTermPTZAbilityFail(const TermDeviceRef& d, const Value& t, int64_t e) override {
        fail("getPTZAbility", d, t, e);
    }
    void onSetTermFramesizeSuccess(const TermDeviceRef& d, const Value& t) override { ok("setFramesize", d, t); }
    void onSetTermFramesizeFail(const TermDeviceRef& d, const Value& t, int64_t e) override {
        fail("setFramesize", d, t, e);
    }
    void onGetTermFramesizeSuccess(const TermDeviceRef& d, const Dict& a, const Value& t) override {
        read("getFramesize", d, a, t);
    }
    void onGetTermFramesizeFail(const TermDeviceRef& d, const Value& t, int64_t e) override {
        fail("getFramesize", d, t, e);
    }
    void onSetTermFramerateSuccess(const TermDeviceRef& d, const Value& t) override { ok("setFramerate", d, t); }
    void onSetTermFramerateFail(const TermDeviceRef& d, const Value& t, int64_t e) override {
        fail("setFramerate", d, t, e);
    }
    void onGetTermFramerateSuccess(const TermDeviceRef& d, const Dict& a, const Value& t) override {
        read("getFramerate", d, a, t);
    }
    void onGetTermFramerateFail(const TermDeviceRef& d, const Value& t, int64_t e) override {
        fail("getFramerate", d, t, e);
    }
    void onSetTermImageQualitySuccess(const TermDeviceRef& d, const Value& t) override { ok("setImageQuality", d, t); }
    void onSetTermImageQualityFail(const TermDeviceRef& d, const Value& t, int64_t e) override {
        fail("setImageQuality", d, t, e);
    }
    void onGetTermImageQualitySuccess(const TermDeviceRef& d, const Dict& a, const Value& t) override {
        read("getImageQuality", d, a, t);
    }
    void onGetTermImageQualityFail(const TermDeviceRef& d, const Value& t, int64_t e) override {
        fail("getImageQuality", d, t, e);
    }
    void onSetTermBitrateSuccess(const TermDeviceRef& d, const Value& t) override { ok("setBitrate", d, t); }
    void onSetTermBitrateFail(const TermDeviceRef& d, const Value& t, int64_t e) override {
        fail("setBitrate", d, t, e);
    }
    void onGetTermBitrateSuccess(const TermDeviceRef& d, const Dict& a, const Value& t) override {
        read("getBitrate", d, a, t);
    }
    void onGetTermBitrateFail(const TermDeviceRef& d, const Value& t, int64_t e) override {
        fail("getBitrate", d, t, e);
    }
    void onSetTermVisualEffectSuccess(const TermDeviceRef& d, const Value& t) override { ok("setVisualEffect", d, t); }
    void onSetTermVisualEffectFail(const TermDeviceRef& d, const Value& t, int64_t e) override {
        fail("setVisualEffect", d, t, e);
    }
    void onGetTermVisualEffectSuccess(const TermDeviceRef& d, const Dict& a, const Value& t) override {
        read("getVisualEffect", d, a, t);
    }
    void onGetTermVisualEffectFail(const TermDeviceRef& d, const Value& t, int64_t e) override {
        fail("getVisualEffect", d, t, e);
    }
    void onSetTermGeneralConfigSuccess(const TermDeviceRef& d, const Value& t) override {
        ok("setGeneralConfig", d, t);
    }
    void onSetTermGeneralConfigFail(const TermDeviceRef& d, const Value& t, int64_t e) override {
        fail("setGeneralConfig", d, t, e);
    }
    void onGetTermGeneralConfigSuccess(const TermDeviceRef& d, const Dict& a, const Value& t) override {
        read("getGeneralConfig", d, a, t);
    }
    void onGetTermGeneralConfigFail(const TermDeviceRef& d, const Value& t, int64_t e) override {
        fail("getGeneralConfig", d, t, e);
    }

    // Compares whole lines, so count("open fail") is 0 when the recorded line is "open fail 5";
    // the code has to be part of the text asked for.
    size_t count(const std::string& what) const {
        size_t n = 0;
        for (const auto& e : events)
            n += e == what;
        return n;
    }
    // Reads the states during the callback, so the pair shows what the delegate could see at that
    // moment, even if the camera changes state right afterwards. The camera must not be null.
    void log(const std::string& what, const TermDeviceRef& d) {
        events.push_back(what);
        states.push_back({d->state(), d->connectionState});
    }
    // A tag that is set but has no text form reads "?", which keeps it apart from a missing tag.
    static std::string tagText(const Value& tag) { return tag.isNone() ? "none" : valueText(tag).value_or("?"); }
    void ok(const char* command, const TermDeviceRef& d, const Value& tag) {
        log(std::string(command) + " ok " + tagText(tag), d);
    }
    // Stores the answer, then records the same "ok" line as a set command. A getBitrate answer
    // whose tag text is 7 gives "getBitrate ok 7", and its values are found in attributes.
    void read(const char* command, const TermDeviceRef& d, const Dict& a, const Value& tag) {
        attributes = a;
        ok(command, d, tag);
    }
    // With no tag and code -1, a failed setBitrate reads "setBitrate fail none -1". attributes
    // keeps what an earlier success left there.
    void fail(const char* command, const TermDeviceRef& d, const Value& tag, int64_t e) {
        log(std::string(command) + " fail " + tagText(tag) + " " + std::to_string(e), d);
    }

    std::vector<std::string> events;
    std::vector<std::pair<int32_t, int32_t>> states; // state, connectionState at each callback
    // Null until an open succeeds; a later close or failure does not clear it.
    std::shared_ptr<TransmissionOp> receiver;
    // Shared by the open callback and the get callbacks, so it holds the latest answer and must be
    // checked before the next one comes.
    Dict attributes;
    Dict notification;
};

using vq::test::RecordingAdapter;

// A camera object and the delegate that records its callbacks.
struct Camera {
    TermDeviceRef dev;
    std::shared_ptr<RecordingDelegate> delegate;
    // Refers to the delegate's own vector, so it shows later callbacks too; it must not outlive
    // the delegate.
    const std::vector<std::string>& events() const { return delegate->events; }
    bool has(const std::string& event) const { return delegate->count(event) > 0; }
};

// A cloud camera, online, of the SIP server at 127.0.0.1:serverPort, whose SIP account is also
// its serial number; the cloud account "viewer" is its SIP credentials.
inline Camera cloudCamera(const std::string& account, uint64_t serverPort,
                          const std::string& stunServer = "no such host", uint64_t stunPort = 3478) {
    // The struct keeps its own reference to the delegate, so the record can still be read after
    // the camera has been released.
    Camera c{TermDevice::create(), std::make_shared<RecordingDelegate>()};
    c.dev->setDelegate(c.delegate);
    c.dev->isOnline = true;
    c.dev->deviceNumber = account;
    c.dev->sipAccount = account;
    c.dev->sipServerIp = "127.0.0.1";
    c.dev->sipServerDomain = "127.0.0.1";
    c.dev->sipServerName = "sip";
    c.dev->sipServerPort = serverPort;
    // The default text contains blanks and is no valid host name, so a test that names no STUN
    // server gives the camera none it can reach.
    c.dev->stunServerIp = stunServer;
    c.dev->stunServerPort = stunPort;
    c.dev->username = "viewer";
    c.dev->password = "secret";
    return c;
}

// The camera object alone on a virtual clock, reaching the recording adapter.
class Device : public ::testing::Test {
protected:
    // The loop is tied to the test's thread and given the virtual clock before the test body can
    // create a camera, so no timer of this test starts on the system clock.
    void SetUp() override {
        vq::RunLoop::main().bindToCurrentThread();
        vq::RunLoop::main().setClock(clock);
        // Looks up the member when called, so a test may put another adapter in place before the
        // camera asks for one. The lambda holds this, which is why TearDown has to remove it.
        TermDevice::setAdapterSource([this] { return adapter; });
    }
    void TearDown() override {
        TermDevice::setAdapterSource(nullptr);
        // Timers of this test's cameras go with them; nothing may fire under the next clock.
        cam.reset();
        // Work still queued runs here while the virtual clock is in place; only then does the
        // system clock come back.
        vq::RunLoop::main().runUntilIdle();
        vq::RunLoop::main().setClock(vq::SystemClock::instance());
    }
    // A cloud camera that is online, with a delegate.
    TermDeviceRef camera() {
        // A second call replaces the fixture's reference, so TearDown then releases just the
        // newest camera.
        cam = TermDevice::create();
        cam->isOnline = true;
        cam->setDelegate(delegate);
        return cam;
    }
    // The clock jumps by the whole step before the loop runs. After advance(3), work that was due
    // at second 1 reads second 3, so use smaller steps where the time in between matters.
    void advance(double sec) {
        clock.advanceSec(sec);
        vq::RunLoop::main().runUntilIdle();
    }

    // GoogleTest builds a new fixture for each test, so every test starts with a fresh clock and
    // empty records.
    vq::VirtualClock clock;
    std::shared_ptr<RecordingAdapter> adapter = std::make_shared<RecordingAdapter>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    TermDeviceRef cam;
};

} // namespace devicetest
