#pragma once
// The signalling route of the live-view peer tests: kamailio with the adapter tests' configuration
// routing to the sipp camera, and the real adapter's SIP operation listening on loopback.
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/NetInterfaces.h"
#include "mediasender/MediaSender.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"
#include "testsupport/Udp.h"

namespace vq::app::test {

inline std::unique_ptr<vq::test::Kamailio> kamailioTo(const vq::test::Sipp& camera) {
    return std::make_unique<vq::test::Kamailio>("mac/sdk/session/tests/adapter/kamailio.cfg.in",
                                                std::vector<std::string>{"@PORT1@", "@PORT2@"},
                                                vq::test::Substitutions{{"@CAMPORT@", std::to_string(camera.port())}});
}

inline void adapterOnLoopback() {
    sdk::SipOperation::Settings s;
    s.listenAddress = "127.0.0.1";
    sdk::SipAdapter::setOperationSettings(s);
}

// A sipp camera's run: no calls of its own and no time bound, its media to the audio sink and
// from the video port, answering with security.
inline vq::test::Sipp::Run cameraRun(const vq::test::UdpSocket& audioSink, int videoPort,
                                     const std::string& security = "None") {
    vq::test::Sipp::Run run;
    run.calls = 0;
    run.timeoutSec = 0;
    run.values = {{"@AUDIOPORT@", std::to_string(audioSink.port())},
                  {"@VIDEOPORT@", std::to_string(videoPort)},
                  {"@SECURITY@", security}};
    return run;
}

// What the camera's scenario logs, into camera.log in its folder.
inline void logScenario(vq::test::Sipp::Run& run, const vq::test::Sipp& camera) {
    run.extra = {"-trace_logs", "-log_file", camera.dir() + "/camera.log"};
}

// The camera and its kamailio, if any, stopped; kamailio woken first should a test have paused it.
inline void stopRoute(std::unique_ptr<vq::test::Kamailio>& kamailio, vq::test::Sipp& camera) {
    if (kamailio) {
        ::kill(-kamailio->pid(), SIGCONT);
        kamailio->stop();
    }
    camera.stop();
}

// The end of a test on the route, once it let go of its adapter: the adapter's threads, the route,
// stund, and the LAN probe back on its interfaces.
inline void endCameraRoute(std::unique_ptr<vq::test::Kamailio>& kamailio, vq::test::Sipp& camera,
                           vq::test::Stund& stund) {
    sdk::SipAdapter::destroyEverything();
    stopRoute(kamailio, camera);
    stund.stop();
    vq::net::setLanInterfaceNames(vq::net::kDefaultLanInterfaceNames);
}

// How often what stands in text (a scenario's log), overlaps counted.
inline int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The outcome of a log-in at the cloud service.
class LoginRecorder : public sdk::CamConnectionDelegate {
public:
    void onLoginSuccess() override { outcome = "ok"; }
    void onLoginFail(int64_t e) override { outcome = "fail " + std::to_string(e); }
    std::string outcome;
};

// A log-in as the viewer at the cloud service, its answer waited for on the rig's pump: "ok", or
// what went wrong. login stays the connection's delegate for as long as the caller keeps it.
template <class Rig>
std::string loginAsViewer(sdk::CamConnection& connection, const std::shared_ptr<LoginRecorder>& login, Rig& rig) {
    connection.setDelegate(login);
    sdk::SdkError err = 0;
    if (!connection.login(std::string("viewer"), std::string("secret"), 10, &err))
        return "not sent: " + std::to_string(err);
    if (!rig.pumpUntil([&] { return !login->outcome.empty(); }, 15000)) return "no answer";
    return login->outcome;
}

// The SIP server element of the cloud service's answers.
inline std::string sipServerXml(int port) {
    return "<SipServer><Name>sip</Name><Domain>127.0.0.1</Domain><IP>127.0.0.1</IP><Port>" + std::to_string(port) +
           "</Port></SipServer>";
}

// A sipp camera whose media come from its own sender; behind a kamailio of its own when it is a
// cloud camera, invited directly otherwise.
struct MediaCamera {
    vq::test::Sipp sipp;
    std::unique_ptr<peers::CameraMediaSender> sender;
    std::unique_ptr<vq::test::Kamailio> kamailio;
    bool start(const vq::test::UdpSocket& audioSink, bool cloud = true) {
        peers::SenderOptions o;
        o.payloadType = sdk::kPayloadTypeFirstStream;
        sender = std::make_unique<peers::CameraMediaSender>(o);
        if (!sender->open()) return false;
        if (!sipp.startWith("camera_media", cameraRun(audioSink, sender->port()))) return false;
        if (!cloud) return true;
        kamailio = kamailioTo(sipp);
        return kamailio->start();
    }
    void stop() {
        if (sender) sender->stop();
        stopRoute(kamailio, sipp);
    }
};

} // namespace vq::app::test
