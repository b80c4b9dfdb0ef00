// The adapter against real peers on loopback: kamailio as the SIP server (a registrar on two
// ports of one address, logging every REGISTER and INVITE), sipp as the camera answering INVITEs,
// and stund as the STUN server.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "AdapterTestUtil.h"
#include "foundation/NetInterfaces.h"
#include "foundation/RunLoop.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"

using namespace vq::sdk;
using namespace adaptertest;

namespace {

class Peers : public ::testing::Test {
protected:
    void SetUp() override {
        // No interface the LAN probe may use: its broadcasts belong in the network lab.
        vq::net::setLanInterfaceNames("vq-none");
        ASSERT_TRUE(stund.start());
        // The camera first: kamailio routes INVITEs to its port.
        vq::test::Sipp::Run run;
        run.calls = 0;
        run.timeoutSec = 0;
        ASSERT_TRUE(camera.startWith("camera_uas", run)) << camera.log();
        camPort = camera.port();
        kamailio = std::make_unique<vq::test::Kamailio>(
            "mac/sdk/session/tests/adapter/kamailio.cfg.in", std::vector<std::string>{"@PORT1@", "@PORT2@"},
            vq::test::Substitutions{{"@CAMPORT@", std::to_string(camPort)}});
        ASSERT_TRUE(kamailio->start()) << kamailio->log();
        port1 = kamailio->port(0);
        port2 = kamailio->port(1);

        SipOperation::Settings s;
        s.listenAddress = "127.0.0.1";
        SipAdapter::setOperationSettings(s);
        adapter = SipAdapter::adapter();
        ASSERT_TRUE(vq::RunLoop::main().runUntil([&] { return adapter->operation().localPort() != 0; }, 5));
    }
    void TearDown() override {
        adapter.reset();
        SipAdapter::destroyEverything();
        if (kamailio) kamailio->stop();
        camera.stop();
        vq::net::setLanInterfaceNames(vq::net::kDefaultLanInterfaceNames);
    }
    std::shared_ptr<TestCamera> cam(const std::string& account, uint16_t port, bool realStun = true) {
        return TestCamera::make(account, "127.0.0.1", port, realStun ? "127.0.0.1" : "no such host",
                                realStun ? stund.port() : 3478);
    }
    // kamailio's log lines of one kind ("VQ-REGISTER", "VQ-INVITE") as key=value maps.
    std::vector<std::map<std::string, std::string>> logged(const std::string& kind) const {
        std::vector<std::map<std::string, std::string>> out;
        for (const std::string& line : kamailio->logLines(kind + " ")) {
            std::map<std::string, std::string> kv;
            std::istringstream words(line);
            std::string w;
            while (words >> w) {
                size_t eq = w.find('=');
                if (eq != std::string::npos && eq > 0) kv[w.substr(0, eq)] = w.substr(eq + 1);
            }
            out.push_back(kv);
        }
        return out;
    }
    bool pumpUntil(const std::function<bool()>& pred, double sec) { return vq::RunLoop::main().runUntil(pred, sec); }

    vq::test::Stund stund;
    vq::test::Sipp camera{"mac/sdk/session/tests/adapter"};
    std::unique_ptr<vq::test::Kamailio> kamailio;
    uint16_t port1 = 0, port2 = 0, camPort = 0;
    std::shared_ptr<SipAdapter> adapter;
};

} // namespace

TEST_F(Peers, OneRegisterPerServerPortAndQueuedCamerasInvitedByThe200) {
    auto a = cam("cam-a", port1);
    auto b = cam("cam-b", port1);
    auto c = cam("cam-c", port2, false); // its STUN server does not resolve
    int64_t err = 0;
    ASSERT_TRUE(adapter->openDevice(a, std::nullopt, &err)) << err;
    ASSERT_TRUE(adapter->openDevice(b, std::nullopt, &err)) << err;
    EXPECT_FALSE(b->registerCallID); // queued behind a's REGISTER
    EXPECT_EQ(adapter->deviceToInviteSet().size(), 2u);
    // c's REGISTER waits for STUN; a's 200 may arrive meanwhile and invite a and b.
    ASSERT_TRUE(adapter->openDevice(c, std::nullopt, &err)) << err;
    ASSERT_TRUE(pumpUntil([&] { return a->opened && b->opened && c->opened; }, 20))
        << "opened " << a->opened << b->opened << c->opened << "\n"
        << kamailio->log();

    auto regs = logged("VQ-REGISTER");
    ASSERT_EQ(regs.size(), 2u) << kamailio->log();
    std::map<std::string, std::string> natByPort;
    for (auto& r : regs)
        natByPort[r["port"]] = r["nat"];
    EXPECT_EQ(natByPort[std::to_string(port1)], "1"); // open Internet on loopback
    EXPECT_EQ(natByPort[std::to_string(port2)], "4"); // no STUN result
    EXPECT_EQ(regs[0]["from"], "viewer");

    auto invites = logged("VQ-INVITE");
    ASSERT_EQ(invites.size(), 3u);
    std::map<std::string, std::string> natOf;
    for (auto& i : invites)
        natOf[i["to"]] = i["nattype"];
    EXPECT_EQ(natOf["cam-a"], "1");
    EXPECT_EQ(natOf["cam-b"], "1");
    EXPECT_EQ(natOf["cam-c"], "4");

    // The camera's answer reaches the camera object with the fields read by position.
    EXPECT_EQ(textFor(a->openAnswer, "videoport") ? *textFor(a->openAnswer, "videoport") : "", "20002");
    EXPECT_EQ(textFor(a->openAnswer, "width") ? *textFor(a->openAnswer, "width") : "", "640");
    EXPECT_EQ(textFor(a->openAnswer, "Forward-Flags") ? *textFor(a->openAnswer, "Forward-Flags") : "", "False");
    EXPECT_EQ(textFor(a->openAnswer, "rtpsessionid") ? *textFor(a->openAnswer, "rtpsessionid") : "", "7788");
    for (const auto& cm : {a, b, c})
        EXPECT_EQ(cm->connectionState, 5);
    ASSERT_EQ(adapter->registerClientSet().size(), 2u);
    EXPECT_EQ(adapter->findCurrentRegisterObjByDevice(a), adapter->findCurrentRegisterObjByDevice(b));
    EXPECT_EQ(adapter->findCurrentRegisterObjByDevice(a)->followedDevice.size(), 2u);
    EXPECT_EQ(a->externAudioIp, std::optional<std::string>("127.0.0.1"));
    EXPECT_EQ(a->externAudioPort, a->localAudioPort); // no NAT on loopback
}

// While the first queued camera's invite waits for STUN, a timer falls due: it delivers the same
// REGISTER answer again and opens one more camera of that server. Every camera is invited once.
TEST_F(Peers, TimerDuringTheStunWaitKeepsTheIterationSound) {
    std::vector<std::shared_ptr<TestCamera>> cams;
    for (int i = 0; i < 3; ++i)
        cams.push_back(cam("cam-" + std::to_string(i), port1));
    int64_t err = 0;
    for (auto& c : cams)
        ASSERT_TRUE(adapter->openDevice(c, std::nullopt, &err));
    const std::string regId = *cams[0]->registerCallID;
    auto late = cam("cam-late", port1);

    bool firedInside = false;
    int tries = 0;
    std::function<void(vq::Timer&)> onTimer = [&](vq::Timer&) {
        // Inside the wait: the first camera's invite has begun and not yet been queued.
        if (cams[0]->connectionState == 4 && !cams[0]->inviteCallID) {
            firedInside = true;
            adapter->onReceiveSipMsg(answer(kSipCmdRegister, regId));
            int64_t e = 0;
            EXPECT_TRUE(adapter->openDevice(late, std::nullopt, &e));
        } else if (++tries < 100 && !cams[0]->inviteCallID) {
            vq::RunLoop::main().scheduleTimer(0.05, onTimer);
        }
    };
    vq::RunLoop::main().scheduleTimer(0.05, onTimer);
    ASSERT_TRUE(pumpUntil([&] { return late->opened && cams[0]->opened && cams[1]->opened && cams[2]->opened; }, 30))
        << kamailio->log();
    EXPECT_TRUE(firedInside);

    std::map<std::string, int> invitesPerCamera;
    for (auto& i : logged("VQ-INVITE"))
        ++invitesPerCamera[i["to"]];
    EXPECT_EQ(invitesPerCamera,
              (std::map<std::string, int>{{"cam-0", 1}, {"cam-1", 1}, {"cam-2", 1}, {"cam-late", 1}}));
    EXPECT_EQ(logged("VQ-REGISTER").size(), 1u);
    EXPECT_TRUE(adapter->deviceToInviteSet().empty());
    EXPECT_GT(adapter->stats().staleQueueEntries, 0); // the outer walk met cameras the nested one took
}

// A camera found by the LAN search is invited directly at its LAN address, without registering.
TEST_F(Peers, LanCameraIsInvitedDirectly) {
    auto lan = cam("cam-lan", port1);
    lan->isLocalDevice = true;
    lan->localIp = "127.0.0.1";
    lan->localUsername = "admin";
    lan->localPassword = "pw";
    lan->localAttribute = {{"sn", "SN0001"}, {"port", std::to_string(camPort)}, {"searchsourceip", "127.0.0.1"}};
    int64_t err = 0;
    ASSERT_TRUE(adapter->openDevice(lan, Dict{{"tag", "7"}}, &err)) << err;
    EXPECT_EQ(adapter->stats().registersQueued, 0);
    ASSERT_TRUE(pumpUntil([&] { return lan->opened > 0 || !lan->openFails.empty(); }, 10)) << camera.log();
    EXPECT_EQ(lan->opened, 1);
    EXPECT_EQ(lan->connectionState, 5);
    EXPECT_EQ(lan->audioNatType, 0u);
    EXPECT_EQ(lan->externAudioIp, std::optional<std::string>("127.0.0.1"));
    EXPECT_EQ(lan->localAudioPort % 2, 0u);
    EXPECT_GT(lan->localVideoPort, lan->localAudioPort);
    ASSERT_TRUE(lan->openAnswer.count("userinfo"));
    EXPECT_EQ(textFor(lan->openAnswer, "audioport") ? *textFor(lan->openAnswer, "audioport") : "", "20000");
    EXPECT_TRUE(logged("VQ-REGISTER").empty());
    EXPECT_TRUE(logged("VQ-INVITE").empty()); // the server saw nothing of it
    EXPECT_TRUE(adapter->registerClientSet().empty());
}
