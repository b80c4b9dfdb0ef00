#pragma once
// The signalling route of the live-view peer tests: kamailio with the adapter tests' configuration
// routing to the sipp camera, and the real adapter's SIP operation listening on loopback.
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "mediasender/MediaSender.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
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

// The outcome of a log-in at the cloud service.
class LoginRecorder : public sdk::CamConnectionDelegate {
public:
    void onLoginSuccess() override { outcome = "ok"; }
    void onLoginFail(int64_t e) override { outcome = "fail " + std::to_string(e); }
    std::string outcome;
};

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
        vq::test::Sipp::Run run;
        run.calls = 0;
        run.timeoutSec = 0;
        run.values = {{"@AUDIOPORT@", std::to_string(audioSink.port())},
                      {"@VIDEOPORT@", std::to_string(sender->port())},
                      {"@SECURITY@", "None"}};
        if (!sipp.startWith("camera_media", run)) return false;
        if (!cloud) return true;
        kamailio = kamailioTo(sipp);
        return kamailio->start();
    }
    void stop() {
        if (sender) sender->stop();
        if (kamailio) {
            ::kill(-kamailio->pid(), SIGCONT);
            kamailio->stop();
        }
        sipp.stop();
    }
};

} // namespace vq::app::test
