// Opening cameras inside the network lab, where the LAN probe's broadcasts and the LAN search are
// allowed: the client namespace has en0 and en1, cameras live in their own namespaces and are
// played by the camera simulator (probe, LAN configuration) and by sipp (SIP).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <map>
#include <sstream>

#include "CameraOutcomes.h"
#include "foundation/RunLoop.h"
#include "lanconfig/LocalSetting.h"
#include "netlab/NetLab.h"
#include "session/SipAdapter.h"
#include "session/TermDevice.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "testsupport/Udp.h"
#include "testsupport/Wait.h"

using namespace vq::sdk;
using integration::fieldsOf;
using integration::Outcomes;
using vq::netlab::Lab;

namespace {

class Found : public vq::lan::LocalSettingDelegate {
public:
    void onSearchCameraFinished(vq::lan::LocalSetting&, const std::vector<TermDeviceRef>& list) override {
        devices = list;
        done = true;
    }
    std::vector<TermDeviceRef> devices;
    bool done = false;
};

class CameraLab : public ::testing::Test {
protected:
    void SetUp() override {
        vq::RunLoop::main().bindToCurrentThread();
        std::string why;
        lab = Lab::create(&why);
        VQ_REQUIRE_LAB(lab, why);
    }
    void TearDown() override {
        adapter.reset();
        SipAdapter::destroyEverything();
        if (search) {
            vq::RunLoop::main().runUntil([&] { return search->stats().workersEnded == search->stats().workersStarted; },
                                         10);
            vq::RunLoop::main().runUntilIdle();
        }
        kamailio.reset();
        server.reset();
        if (lab) lab->leaveClient();
        lab.reset();
    }
    // The adapter's SIP stack, started inside the client namespace.
    void startAdapter(const std::string& listenAddress) {
        SipOperation::Settings s;
        s.listenAddress = listenAddress;
        SipAdapter::setOperationSettings(s);
        adapter = SipAdapter::adapter();
        ASSERT_TRUE(vq::RunLoop::main().runUntil([&] { return adapter->operation().localPort() != 0; }, 5));
    }
    bool waitFor(const std::function<bool()>& pred, double sec = 15) {
        auto loop = vq::test::loopClock(vq::RunLoop::main());
        return vq::test::WaitUntil(loop, std::chrono::milliseconds(static_cast<int64_t>(sec * 1000)),
                                   std::chrono::milliseconds(5), pred);
    }

    std::unique_ptr<Lab> lab;
    std::shared_ptr<SipAdapter> adapter;
    std::unique_ptr<vq::test::Sipp> server; // sipp as the camera, on the client's loopback
    std::unique_ptr<vq::test::Kamailio> kamailio;
    std::shared_ptr<vq::lan::LocalSetting> search;
};

} // namespace

// A cloud camera that answers the detection probe on the local network: the INVITE through the
// server says so (Localmode True, NAT type 3) and offers the SIP stack's address.
TEST_F(CameraLab, ProbeAnsweredGivesLocalModeAndNatTypeThree) {
    auto sim = lab->spawn(Lab::camera(0), {"python3", vq::netlab::sourcePath("tests/peers/camsim/camsim.py"),
                                           "--modules", "probe", "--serial", "VQCAM0042"});
    ASSERT_TRUE(sim && sim->waitFor("ready", 10000));
    ASSERT_TRUE(lab->enterClient()); // peers, the SIP thread and the probe live in the client
    vq::test::Sipp::Run run;
    run.calls = 0;
    run.timeoutSec = 0;
    run.values = {{"@AUDIOPORT@", "20000"}, {"@VIDEOPORT@", "20002"}, {"@SECURITY@", "0&"}};
    server = std::make_unique<vq::test::Sipp>();
    ASSERT_TRUE(server->startWith("camera_media", run)) << server->log();
    kamailio = std::make_unique<vq::test::Kamailio>(
        "mac/sdk/session/tests/adapter/kamailio.cfg.in", std::vector<std::string>{"@PORT1@", "@PORT2@"},
        vq::test::Substitutions{{"@CAMPORT@", std::to_string(server->port())}});
    ASSERT_TRUE(kamailio->start()) << kamailio->log();
    startAdapter("127.0.0.1");

    auto cam = TermDevice::create();
    auto outcomes = std::make_shared<Outcomes>();
    cam->setDelegate(outcomes);
    cam->isOnline = true;
    cam->deviceNumber = "VQCAM0042";
    cam->sipAccount = "cam-lan";
    cam->sipServerName = "sip";
    cam->sipServerDomain = "127.0.0.1";
    cam->sipServerIp = "127.0.0.1";
    cam->sipServerPort = kamailio->port();
    cam->stunServerIp = "no such host"; // not asked: the camera is found nearby
    cam->stunServerPort = 3478;
    cam->username = "viewer";
    cam->password = "secret";
    SdkError err = 0;
    ASSERT_TRUE(cam->open(10, &err)) << err;
    ASSERT_TRUE(waitFor([&] { return !outcomes->events.empty(); })) << kamailio->log();
    ASSERT_EQ(outcomes->events, std::vector<std::string>{"open ok"}) << server->log();

    const auto invites = kamailio->logLines("VQ-INVITE ");
    ASSERT_EQ(invites.size(), 1u);
    auto offer = fieldsOf(invites[0]);
    EXPECT_EQ(offer["localmode"], "True");
    EXPECT_EQ(offer["nattype"], "3");
    EXPECT_EQ(offer["ip"], "127.0.0.1");
    EXPECT_EQ(offer["audio"], std::to_string(vq::test::boundPort(cam->receiver->audioOp.socketFd())));
    EXPECT_EQ(offer["video"], std::to_string(vq::test::boundPort(cam->receiver->videoOp.socketFd())));
    EXPECT_EQ(cam->audioNatType, 3u);
    EXPECT_EQ(cam->videoNatType, 3u);
    EXPECT_FALSE(cam->stunFlag);
    bool probed = false;
    for (auto& l : sim->drainLines(200))
        probed |= l.rfind("probe rx", 0) == 0;
    EXPECT_TRUE(probed);
}

// A camera from the LAN search is invited with the B2B INVITE straight at its address and port
// (sipp in the camera's namespace; no server), and its video port is the audio port plus 2.
TEST_F(CameraLab, LanSearchCameraIsInvitedStraightToItsAddress) {
    const std::string camIp = Lab::cameraIp(0);
    const std::string lanCamera = "{\"sn\": \"S1\", \"name\": \"Cam S1\"}"; // on every address
    auto sim = lab->spawn(Lab::camera(0), {"python3", vq::netlab::sourcePath("tests/peers/camsim/camsim.py"),
                                           "--modules", "lanconf", "--serial", "S1", "--lan-camera", lanCamera});
    ASSERT_TRUE(sim && sim->waitFor("ready", 10000));
    // sipp plays the camera's SIP side on the port its search reply names (80).
    vq::test::TempDir dir("vq-b2b");
    const std::string logs = dir.file("sipp-logs.log");
    vq::test::ChildProcess sipp;
    vq::test::ChildProcess::Options o;
    o.output = vq::test::ChildProcess::Output::File;
    o.logPath = dir.file("sipp.out");
    ASSERT_TRUE(sipp.start({"ip",
                            "netns",
                            "exec",
                            lab->ns(Lab::camera(0)),
                            "sipp",
                            "-sf",
                            vq::test::sourcePath("tests/peers/sipp/camera_b2b.xml"),
                            "-i",
                            camIp,
                            "-p",
                            "80",
                            "-m",
                            "1",
                            "-nostdin",
                            "-trace_logs",
                            "-log_file",
                            logs,
                            "-trace_err",
                            "-error_file",
                            dir.file("errors.log"),
                            "-timeout",
                            "60s",
                            "-timeout_error"},
                           o));
    ASSERT_TRUE(sipp.waitUdpBound(80, 5000, camIp.c_str())) << sipp.output();
    ASSERT_TRUE(lab->enterClient());

    search = vq::lan::LocalSetting::create();
    auto found = std::make_shared<Found>();
    search->setDelegate(found);
    SdkError err = 0;
    ASSERT_TRUE(search->searchIPCam(nullptr, 2, &err)) << err;
    ASSERT_TRUE(waitFor([&] { return found->done; }, 10));
    ASSERT_EQ(found->devices.size(), 1u);
    TermDeviceRef cam = found->devices[0];
    EXPECT_EQ(cam->localIp, camIp);
    EXPECT_EQ(cam->localAttributeValue("port"), std::optional<std::string>("80"));
    EXPECT_EQ(cam->localAttributeValue("searchsourceip"), Lab::clientIp(0));
    cam->localUsername = "admin";
    cam->localPassword = "secret";

    startAdapter(Lab::clientIp(0));
    auto outcomes = std::make_shared<Outcomes>();
    cam->setDelegate(outcomes);
    ASSERT_TRUE(cam->open(10, &err)) << err;
    ASSERT_TRUE(waitFor([&] { return !outcomes->events.empty(); }));
    ASSERT_EQ(outcomes->events, std::vector<std::string>{"open ok"}) << sipp.output();
    EXPECT_EQ(cam->connectionState, 5);
    EXPECT_EQ(cam->localVideoPort, cam->localAudioPort + 2); // nothing else holds that port here
    EXPECT_EQ(vq::test::boundPort(cam->receiver->audioOp.socketFd()), static_cast<int>(cam->localAudioPort));
    EXPECT_EQ(vq::test::boundPort(cam->receiver->videoOp.socketFd()), static_cast<int>(cam->localVideoPort));
    EXPECT_EQ(adapter->stats().registersQueued, 0);

    ASSERT_TRUE(cam->close(10, &err)) << err;
    ASSERT_TRUE(waitFor([&] { return outcomes->events.size() == 2; }));
    EXPECT_EQ(outcomes->events.back(), "close ok");
    // sipp checked the INVITE and saw the BYE; what it read from the offer is in its log.
    ASSERT_EQ(sipp.wait(10000), 0) << sipp.output() << vq::test::readFile(dir.file("errors.log"));
    const std::string log = vq::test::readFile(logs);
    const size_t at = log.find("offer ");
    ASSERT_NE(at, std::string::npos) << log;
    auto offer = fieldsOf(log.substr(at, log.find('\n', at) - at));
    EXPECT_EQ(offer["audio"], std::to_string(cam->localAudioPort));
    EXPECT_EQ(offer["video"], std::to_string(cam->localAudioPort + 2));
    EXPECT_EQ(offer["address"], Lab::clientIp(0)); // the interface that found the camera
}

// A camera added by its address is reached from the interface whose subnet holds it, else from
// the first interface.
TEST_F(CameraLab, CameraAddedByAddressUsesTheInterfaceOfItsSubnet) {
    ASSERT_TRUE(lab->enterClient());
    struct Case {
        std::string address, expect;
    };
    const Case cases[] = {{Lab::cameraIp(1), Lab::clientIp(1)},
                          {Lab::cameraIp(0), Lab::clientIp(0)},
                          {"192.168.5.5", Lab::clientIp(0)}}; // en0's MAC comes first
    for (const Case& c : cases) {
        auto d = TermDevice::deviceForManulWatch();
        d->configForLocalWatch(c.address, std::string("81"));
        EXPECT_EQ(d->localAttributeValue("searchsourceip"), c.expect) << c.address;
        EXPECT_EQ(d->localIp, c.address);
        EXPECT_EQ(d->localAttributeValue("port"), std::optional<std::string>("81"));
        EXPECT_EQ(d->deviceNumber, std::optional<std::string>("%20"));
        // Only the address step, for a camera moved to another address.
        d->setTargetIp(Lab::cameraIp(1), std::nullopt);
        EXPECT_EQ(d->localAttributeValue("searchsourceip"), Lab::clientIp(1));
        EXPECT_EQ(d->localAttributeValue("port"), std::optional<std::string>("81"));
    }
}
