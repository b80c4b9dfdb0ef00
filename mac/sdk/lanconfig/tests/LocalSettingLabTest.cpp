// The camera search, a command and the Wi-Fi survey inside the network lab: real broadcasts from
// en0 and en1, cameras played by the simulator on port 500 in their own namespaces.
#include "netlab/NetLab.h"

#include "LanTestSupport.h"

using namespace lantest;
using vq::netlab::Lab;

namespace {

// One camera of camsim (tests/peers/camsim) playing the LAN configuration protocol on port 500.
std::vector<std::string> camsim(const std::string& sn, const std::string& netstatus, const std::string& script) {
    const std::string camera = "{\"name\": \"Cam " + sn + "\", \"user\": \"admin\", \"password\": \"secret\", " +
                               "\"netstatus\": \"" + netstatus +
                               "\", \"networks\": [{\"ID\": \"1\", \"essid\": \"lab-a\"}, "
                               "{\"ID\": \"2\", \"essid\": \"lab-b\"}], \"script\": " +
                               script + "}";
    return {"python3",      vq::netlab::sourcePath("tests/peers/camsim/camsim.py"),
            "--modules",    "lanconf",
            "--serial",     sn,
            "--lan-camera", camera};
}

class LanLab : public LanFixture {
protected:
    void SetUp() override {
        LanFixture::SetUp();
        std::string why;
        lab_ = Lab::create(vq::netlab::Options{1}, &why);
        VQ_REQUIRE_LAB(lab_, why);
        // Camera S1 has a second adapter on the second subnet: it is reachable from en0 and en1.
        const std::string cam = lab_->ns(Lab::camera(0));
        ASSERT_EQ(lab_->run("sw", "ip link add k19 type veth peer name eth1 netns " + cam +
                                      " && ip link set k19 master br1 up"),
                  0);
        ASSERT_EQ(lab_->run(Lab::camera(0), "ip addr add " + kS1Second + "/24 dev eth1 && ip link set eth1 up"), 0);
        s1_ = lab_->spawn(Lab::camera(0),
                          camsim("S1", "SIP Registration Failed",
                                 "{\"wlan scan\": [{\"network\": 0, \"repeat\": 300, \"interval\": 0.02}]}"));
        // S2 answers each search twice.
        s2_ = lab_->spawn(Lab::camera(1),
                          camsim("S2", "SIP Registration Succeeded", "{\"search ipcam\": [{}, {\"delay\": 0.05}]}"));
        ASSERT_TRUE(s1_ && s1_->waitFor("ready", 10000));
        ASSERT_TRUE(s2_ && s2_->waitFor("ready", 10000));
        ASSERT_TRUE(lab_->enterClient()); // the workers this thread starts live in the client too
    }
    void TearDown() override {
        LanFixture::TearDown();
        if (lab_) lab_->leaveClient();
        s1_.reset();
        s2_.reset();
        lab_.reset();
    }

    static std::vector<std::string> requestProblems(vq::netlab::Process& p) {
        std::vector<std::string> bad;
        int seen = 0;
        for (auto& l : p.drainLines(200)) {
            if (!has(l, "lanconf request")) continue;
            ++seen;
            if (!has(l, "\"ok\": true")) bad.push_back(l);
        }
        if (seen == 0) bad.push_back("the camera saw no request");
        return bad;
    }

    const std::string kS1Second = "10.77.1.30";
    std::unique_ptr<Lab> lab_;
    std::unique_ptr<vq::netlab::Process> s1_, s2_;
};

TEST_F(LanLab, SearchOverEn0AndEn1FindsBothCamerasOnceAfterTheTimeOut) {
    auto s = LocalSetting::create(); // the real interface table of the client
    s->setDelegate(delegate_);
    LocalSettingTimings t;
    t.searchWaitSec = 0.05;
    t.exchangeWaitSec = 0.05;
    s->setTimings(t);
    settings_.push_back(s);
    EXPECT_EQ(s->addrDict(),
              (InterfaceTable{{Lab::clientMac(0), Lab::clientIp(0)}, {Lab::clientMac(1), Lab::clientIp(1)}}));

    SdkError err = 0;
    ASSERT_TRUE(s->searchIPCam(nullptr, 3, &err)) << err;
    // S1 on both subnets, S2 twice on the second.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return s->stats().datagramsReceived == 4; }, 10.0))
        << s->stats().datagramsReceived;
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(delegate_->calls.empty());
    clock_.advanceSec(3);
    ASSERT_TRUE(waitCallbacks(1));
    ASSERT_TRUE(waitWorkers(*s));
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(delegate_->calls.size(), 1u);
    auto list = delegate_->calls[0].devices;
    ASSERT_EQ(list.size(), 2u);
    std::map<std::string, sdk::TermDeviceRef> bySn;
    for (auto& d : list)
        bySn[d->deviceNumber.value_or("")] = d;
    ASSERT_TRUE(bySn.count("S1") && bySn.count("S2"));
    const auto& s1 = *bySn["S1"];
    const auto& s2 = *bySn["S2"];
    // S1 is listed with the interface that heard it first, and the address it answered from there.
    const std::string src1 = s1.localAttributeValue("searchsourceip").value_or("");
    if (src1 == Lab::clientIp(0))
        EXPECT_EQ(s1.localIp, Lab::cameraIp(0));
    else
        EXPECT_EQ(s1.localIp, kS1Second);
    EXPECT_FALSE(s1.localDeviceIsOnline);
    EXPECT_EQ(s2.localIp, Lab::cameraIp(1));
    EXPECT_EQ(s2.localAttributeValue("searchsourceip"), Lab::clientIp(1));
    EXPECT_TRUE(s2.localDeviceIsOnline);
    EXPECT_EQ(s2.localDeviceName, std::string("Cam S2"));
    EXPECT_EQ(s->stats().duplicatesIgnored, 2u); // S1 by serial number, S2 by sender
    EXPECT_TRUE(requestProblems(*s1_).empty());
    EXPECT_TRUE(requestProblems(*s2_).empty());

    // A found camera is configured through the interface that found it.
    auto cam = bySn["S2"];
    cam->localUsername = "admin";
    cam->localPassword = "secret";
    ASSERT_TRUE(s->getNameStatus(cam, 5, &err));
    ASSERT_TRUE(waitCallbacks(2));
    ASSERT_TRUE(delegate_->calls[1].result);
    EXPECT_EQ(delegate_->calls[1].result->value("device name"), "Cam S2");
    std::string line;
    ASSERT_TRUE(s2_->waitFor("\"name status\"", 2000, &line));
    EXPECT_TRUE(has(line, "\"from\": \"" + Lab::clientIp(1) + ":")) << line;

    // The survey is broadcast from that interface and names S2; S1 hears it on its second adapter
    // and keeps quiet.
    ASSERT_TRUE(s->searchWifi(cam, 5, &err));
    ASSERT_TRUE(waitCallbacks(3));
    ASSERT_TRUE(delegate_->calls[2].networks);
    ASSERT_EQ(delegate_->calls[2].networks->size(), 2u);
    EXPECT_EQ(delegate_->calls[2].networks->at(1).value("essid"), "lab-b");
    EXPECT_EQ(delegate_->calls[2].networks->at(1).value("sn"), "S2");
    EXPECT_TRUE(s1_->waitFor("\"wlan scan\"", 2000));
    EXPECT_TRUE(requestProblems(*s2_).empty());

    // S1 repeats its one network without end: the survey ends at the caller's time-out.
    auto one = bySn["S1"];
    one->localUsername = "admin";
    one->localPassword = "secret";
    const uint64_t before = s->stats().datagramsReceived;
    ASSERT_TRUE(s->searchWifi(one, 5, &err));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return s->stats().datagramsReceived >= before + 5; }, 5.0));
    EXPECT_EQ(delegate_->calls.size(), 3u);
    clock_.advanceSec(5);
    ASSERT_TRUE(waitCallbacks(4));
    ASSERT_TRUE(delegate_->calls[3].networks);
    ASSERT_EQ(delegate_->calls[3].networks->size(), 1u);
    EXPECT_EQ(delegate_->calls[3].networks->at(0).value("sn"), "S1");
    EXPECT_GE(s->stats().duplicatesIgnored, 2u + 4u);
}

} // namespace

namespace {

TEST(LanLabInterfaces, OnlyEn0AndEn1ThatAreUpWithIPv4CountAndNoneGivesMinus45) {
    std::string why;
    vq::netlab::Options o;
    o.ifname1 = "wl1"; // a second adapter under another name is not used
    auto lab = Lab::create(o, &why);
    VQ_REQUIRE_LAB(lab, why);
    ASSERT_TRUE(lab->enterClient());
    EXPECT_EQ(LocalSetting::getLocalIpAndMac(), (InterfaceTable{{Lab::clientMac(0), Lab::clientIp(0)}}));
    // A second address on en0: the last one listed stands for the adapter.
    ASSERT_EQ(lab->run("client", "ip addr add 10.77.0.99/24 dev en0"), 0);
    EXPECT_EQ(LocalSetting::getLocalIpAndMac(), (InterfaceTable{{Lab::clientMac(0), "10.77.0.99"}}));
    ASSERT_EQ(lab->run("client", "ip link set en0 down"), 0);
    EXPECT_TRUE(LocalSetting::getLocalIpAndMac().empty());
    auto s = LocalSetting::create();
    SdkError err = 0;
    EXPECT_FALSE(s->searchIPCam(nullptr, 5, &err));
    EXPECT_EQ(err, sdk::kSdkErrNoInterface);
    auto d = sdk::TermDevice::create();
    d->isLocalDevice = true;
    d->localUsername = "a";
    d->localPassword = "b";
    d->localIp = Lab::cameraIp(0);
    err = 0;
    EXPECT_FALSE(s->restartSystem(d, 5, &err));
    EXPECT_EQ(err, sdk::kSdkErrNoInterface);
    lab->leaveClient();
}

} // namespace
