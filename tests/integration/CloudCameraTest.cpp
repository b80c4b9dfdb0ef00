// A cloud camera from log-in to close, on loopback. The cloud connection logs in to the gSOAP cloud
// service, whose camera list names kamailio as the camera's SIP server (it checks the account's
// digest) and stund as its STUN server. The camera is sipp, answering the INVITE with the address of
// the media sender, which streams an ffmpeg clip to the media port of our offer. The frames the
// receiver assembles decode with libavcodec to the clip's own framemd5; the close sends the BYE
// and then ends the registration. Every program is started on free ports and stopped by its pid.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "CameraOutcomes.h"
#include "CloudService.h"
#include "foundation/NetInterfaces.h"
#include "foundation/RunLoop.h"
#include "foundation/UrlLoader.h"
#include "mediasender/MediaSender.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"
#include "testsupport/Udp.h"
#include "testsupport/Wait.h"

using namespace vq::sdk;
using vq::RunLoop;

namespace {

const std::string kNs = "http://www.example.com/UserService/";
const std::string kAccount = "viewer";
// The SIP server keeps the account's password as the digest's HA1, so it has that form.
const std::string kPassword = vq::urlauth::md5Hex("integration");
const std::string kSerial = "VQCAM-E2E";
const std::string kCameraAccount = "cam-e2e";

// The kind ("VQ-REGISTER", ...) and key=value words of a line kamailio logged.
struct Logged {
    std::string kind;
    std::map<std::string, std::string> fields;
};
Logged parse(const std::string& line) {
    const std::string from = line.substr(line.find("VQ-"));
    return {from.substr(0, from.find(' ')), integration::fieldsOf(from)};
}

class Account : public CamConnectionDelegate {
public:
    void onLoginSuccess() override { events.push_back("login ok"); }
    void onLoginFail(int64_t e) override { events.push_back("login fail " + std::to_string(e)); }
    std::vector<std::string> events;
};

class CloudCamera : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().bindToCurrentThread();
        // No interface the LAN probe may use: its broadcasts belong in the network lab.
        vq::net::setLanInterfaceNames("vq-none");
        saved = soapServiceSettings();
    }
    void TearDown() override {
        conn.reset();
        SipAdapter::destroyEverything();
        RunLoop::main().runUntilIdle();
        sender.stop();
        camera.stop();
        if (kamailio) kamailio->stop();
        stund.stop();
        soapServiceSettings() = saved;
        vq::net::setLanInterfaceNames(vq::net::kDefaultLanInterfaceNames);
    }
    bool waitFor(const std::function<bool()>& pred, double sec = 15) {
        auto loop = vq::test::loopClock(RunLoop::main());
        return vq::test::WaitUntil(loop, std::chrono::milliseconds(static_cast<int64_t>(sec * 1000)),
                                   std::chrono::milliseconds(5), pred);
    }
    // What kamailio logged, each request once: a retransmission on a busy machine is dropped.
    std::vector<Logged> serverLog() const {
        std::vector<Logged> out;
        for (const std::string& line : kamailio->logLines("VQ-")) {
            Logged l = parse(line);
            const bool again = std::any_of(out.begin(), out.end(), [&](Logged& o) {
                return o.kind == l.kind && o.fields["callid"] == l.fields["callid"] &&
                       o.fields["cseq"] == l.fields["cseq"];
            });
            if (!again) out.push_back(std::move(l));
        }
        return out;
    }

    SoapServiceSettings saved;
    vq::test::CloudService cloud{vq::test::CloudService::Options{"cloud", kNs, ""}};
    vq::test::Stund stund;
    vq::test::Sipp camera;
    vq::test::UdpSocket audioSink; // where the camera says its audio comes from
    std::unique_ptr<vq::test::Kamailio> kamailio;
    vq::peers::CameraMediaSender sender{[] {
        vq::peers::SenderOptions o;
        o.payloadType = kPayloadTypeFirstStream;
        o.privateHeader = true;
        return o;
    }()};
    std::shared_ptr<CamConnection> conn;
};

} // namespace

TEST_F(CloudCamera, LogInOpenWatchAndClose) {
    // The camera's side: a clip and its framemd5, the media sender, sipp answering one call.
    vq::peers::TempDir dir;
    const std::string clip = dir.file("clip.m4v");
    std::vector<vq::peers::EncodedFrame> frames;
    std::vector<std::string> md5s;
    ASSERT_TRUE(vq::peers::makeClip(clip, vq::peers::Codec::Mpeg4, 12, 6));
    ASSERT_TRUE(vq::peers::readFrames(clip, frames));
    ASSERT_TRUE(vq::peers::sourceFrameMd5s(clip, md5s));
    ASSERT_EQ(frames.size(), md5s.size());
    ASSERT_TRUE(sender.open());
    ASSERT_TRUE(audioSink.bound());
    vq::test::Sipp::Run run;
    run.values = {{"@AUDIOPORT@", std::to_string(audioSink.port())},
                  {"@VIDEOPORT@", std::to_string(sender.port())},
                  {"@SECURITY@", "0&"}};
    ASSERT_TRUE(camera.startWith("camera_media", run)) << camera.log();

    // The servers: STUN, SIP (knowing the account), and the cloud listing the camera on them.
    ASSERT_TRUE(stund.start());
    kamailio = std::make_unique<vq::test::Kamailio>(
        "tests/integration/cloud_sip_server.cfg.in", std::vector<std::string>{"@PORT@"},
        vq::test::Substitutions{
            {"@CAMPORT@", std::to_string(camera.port())}, {"@ACCOUNT@", kAccount}, {"@HA1@", kPassword}});
    ASSERT_TRUE(kamailio->start()) << kamailio->log();
    ASSERT_TRUE(cloud.running());
    cloud.setUsers({{kAccount, vq::urlauth::md5Hex(kPassword)}});
    cloud.setAnswer("<WSResponse><ErrorInfo><Code>0</Code><Description>ok</Description></ErrorInfo>"
                    "<SessionID>E2E-1</SessionID><UserDeviceList><Item><EquipNo>" +
                    kSerial + "</EquipNo><Name>Porch</Name><Account>" + kCameraAccount +
                    "</Account><Online>1</Online><Platform>2</Platform><SipServer><Name>sip</Name>"
                    "<Domain>127.0.0.1</Domain><IP>127.0.0.1</IP><Port>" +
                    std::to_string(kamailio->port()) + "</Port></SipServer><StunServer><Server>" + stund.ip() +
                    "</Server><Port>" + std::to_string(stund.port()) +
                    "</Port></StunServer></Item>"
                    "</UserDeviceList></WSResponse>");

    // The client: log in, and the listed camera is there with its servers.
    soapServiceSettings().endpointUrl = cloud.url();
    soapServiceSettings().serviceNamespace = kNs;
    SipOperation::Settings sip;
    sip.listenAddress = "127.0.0.1";
    SipAdapter::setOperationSettings(sip);
    conn = CamConnection::init();
    auto account = std::make_shared<Account>();
    conn->setDelegate(account);
    ASSERT_TRUE(waitFor([] { return SipAdapter::adapter()->operation().localPort() != 0; }, 5));
    SdkError err = 0;
    ASSERT_TRUE(conn->login(kAccount, kPassword, 10, &err)) << err;
    ASSERT_TRUE(waitFor([&] { return !account->events.empty(); }));
    ASSERT_EQ(account->events, std::vector<std::string>{"login ok"});
    ASSERT_EQ(conn->getDeviceArray().size(), 1u);
    const TermDeviceRef cam = conn->getDeviceArray()[0];
    EXPECT_EQ(cam->deviceNumber, kSerial);
    EXPECT_EQ(cam->sipServerPort, kamailio->port());
    EXPECT_EQ(cam->stunServerPort, stund.port());

    // Open: registered with the account's digest, invited with the receiver's ports.
    auto viewer = std::make_shared<integration::Outcomes>();
    cam->setDelegate(viewer);
    ASSERT_TRUE(cam->open(10, &err)) << err;
    ASSERT_TRUE(waitFor([&] { return !viewer->events.empty(); })) << kamailio->log() << camera.log();
    ASSERT_EQ(viewer->events, std::vector<std::string>{"open ok"}) << kamailio->log() << camera.log();
    const TransmissionOp& rx = *cam->receiver;
    ASSERT_EQ(viewer->receiver, cam->receiver);
    std::vector<Logged> log = serverLog();
    ASSERT_EQ(log.size(), 2u) << kamailio->log();
    EXPECT_EQ(log[0].kind, "VQ-REGISTER");
    EXPECT_EQ(log[0].fields["from"], kAccount);
    EXPECT_EQ(log[0].fields["expires"], "3600");
    EXPECT_EQ(log[1].kind, "VQ-INVITE");
    EXPECT_EQ(log[1].fields["to"], kCameraAccount);
    EXPECT_EQ(log[1].fields["ip"], "127.0.0.1");
    EXPECT_EQ(log[1].fields["audio"], std::to_string(vq::test::boundPort(rx.audioOp.socketFd())));
    EXPECT_EQ(log[1].fields["video"], std::to_string(vq::test::boundPort(rx.videoOp.socketFd())));
    EXPECT_EQ(rx.getVideoDstPort(), htons(sender.port()));

    // Watch: the sender streams to the port of the offer once the receiver's probe reached it; the
    // viewer decodes each frame as it comes, up to the clip's last one.
    vq::peers::PictureDecoder decoder(vq::peers::Codec::Mpeg4);
    ASSERT_TRUE(decoder.ok());
    const uint32_t step = vq::peers::SenderOptions{}.timestampStep;
    const int64_t last = static_cast<int64_t>(frames.size()) - 1;
    int64_t newest = -1;
    int incomplete = 0;
    sender.start(sender.packetise(frames));
    cam->receiver->startReceiveVideo();
    EXPECT_TRUE(waitFor([&] {
        for (auto f = cam->receiver->getVideoFrame(); f; f = cam->receiver->getVideoFrame()) {
            newest = f->timeStamp() / step;
            incomplete += f->isShouldForceDecode();
            decoder.decode(f->getFrameData(), static_cast<size_t>(f->frameDataLength()), newest);
        }
        return newest == last;
    })) << newest;
    cam->receiver->endReceiveVideo();
    sender.stop();
    EXPECT_GT(sender.traversalPackets.load(), 0);
    EXPECT_EQ(incomplete, 0);
    decoder.flush();
    EXPECT_EQ(decoder.errors(), 0);
    ASSERT_EQ(decoder.pictures().size(), md5s.size());
    for (const auto& [index, md5] : decoder.pictures()) {
        ASSERT_GE(index, 0);
        ASSERT_LT(index, static_cast<int64_t>(md5s.size()));
        EXPECT_EQ(md5, md5s[static_cast<size_t>(index)]) << "frame " << index;
    }

    // Close: the BYE (the camera answers it and ends its scenario), then the un-REGISTER.
    ASSERT_TRUE(cam->close(10, &err)) << err;
    ASSERT_TRUE(waitFor([&] { return viewer->events.size() == 2; })) << camera.log();
    EXPECT_EQ(viewer->events.back(), "close ok");
    EXPECT_EQ(camera.wait(10), 0) << camera.log();
    ASSERT_TRUE(waitFor([&] { return serverLog().size() >= 4; }, 10)) << kamailio->log();
    log = serverLog();
    ASSERT_EQ(log.size(), 4u) << kamailio->log();
    EXPECT_EQ(log[2].kind, "VQ-BYE");
    EXPECT_EQ(log[2].fields["callid"], log[1].fields["callid"]);
    EXPECT_EQ(log[3].kind, "VQ-REGISTER");
    EXPECT_EQ(log[3].fields["expires"], "0");
    EXPECT_EQ(log[3].fields["callid"], log[0].fields["callid"]);
    EXPECT_EQ(cam->state(), kTermClosed);

    // Released, the connection takes the adapter and its SIP thread with it.
    conn.reset();
    EXPECT_FALSE(TermDevice::adapter());
}
