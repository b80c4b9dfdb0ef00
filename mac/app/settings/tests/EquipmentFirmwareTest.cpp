// The equipment tab's firmware upload end to end: lighttpd with the camera's upload and progress
// CGIs on port 112 of a loopback address of its own (so the test runs as root), the camera
// simulator on the same address for the restart beside it, images from the image maker, the
// countdowns on a virtual clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "EquipmentRig.h"
#include "LighttpdPeer.h"

namespace vq::app::test {
namespace {

using vq::test::LighttpdPeer;

class EquipmentFirmware : public EquipmentTab {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the camera's port 112 needs root";
        EquipmentTab::SetUp();
    }
    // The camera at the web server's address, the simulator beside it with the same password.
    std::shared_ptr<Controller> openAt(const std::string& address, const std::string& password) {
        startSim(R"("bind": ")" + address + R"(", "password": ")" + password + "\"");
        auto device = camera();
        device->localIp = address;
        device->localPassword = password;
        return openOnTab(device);
    }
    // Real time for the upload's outcome; the virtual clock stands still meanwhile.
    void wait(double sec) {
        rig.runLoop.runUntil([] { return false; }, sec);
    }
};

TEST_F(EquipmentFirmware, AGoodImageUploadsAndItsCountdownRunsOutSilentlyBesideTheRestart) {
    LighttpdPeer peer;
    ASSERT_TRUE(peer.running()) << peer.failure();
    auto c = openAt(peer.address(), "secret");
    const auto bytes = vq::test::makeImage({});
    c->equipmentUpdateFile->setValue(file("fw-new.bin", bytes));
    c->equipmentViewUpdate(nullptr);
    EXPECT_FALSE(c->updatingView->isHidden());
    EXPECT_EQ(c->updateTimeLabel->text(), "180");
    alerts().answerAlert(0);
    c->equipmentViewRestart(nullptr);
    ASSERT_TRUE(sim->waitRequests("set", "restart system", 1));
    ASSERT_TRUE(rig.runLoop.runUntil([&] { return c->showTimeTimer.isValid(); }, 10.0));
    ASSERT_TRUE(rig.runLoop.runUntil(
        [&] { return c->equipmentLocalSetting->updateResponse().find("stored") != std::string::npos; }, 15.0))
        << peer.log();
    EXPECT_TRUE(peer.stored("fw-new.bin") == bytes);
    wait(0.3);
    // The camera's answer changes nothing: the countdown goes on.
    EXPECT_TRUE(prompts().empty());
    EXPECT_FALSE(c->updatingView->isHidden());
    EXPECT_EQ(c->showUpdateTime, 180);
    // A second upload during the countdown does nothing.
    c->equipmentUpdateFile->setValue(file("fw-second.bin", bytes));
    c->equipmentViewUpdate(nullptr);
    wait(0.5);
    EXPECT_EQ(peer.storedNames(), std::vector<std::string>{"fw-new.bin"});
    EXPECT_EQ(c->showUpdateTime, 180);

    // Both countdowns side by side, each with its own label and panel.
    rig.loop->runForSec(100);
    EXPECT_EQ(c->updateTimeLabel->text(), "80");
    EXPECT_EQ(c->restartTimeLabel->text(), "80");
    rig.loop->runForSec(80);
    EXPECT_EQ(c->showUpdateTime, 0);
    EXPECT_EQ(c->showTime, 0);
    EXPECT_FALSE(c->updatingView->isHidden());
    EXPECT_FALSE(c->showTimeView->isHidden());
    rig.loop->runForSec(1);
    EXPECT_TRUE(c->updatingView->isHidden());
    EXPECT_TRUE(c->showTimeView->isHidden());
    EXPECT_FALSE(c->showUpdateTimer.isValid());
    EXPECT_TRUE(prompts().empty()); // the end is not announced
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(EquipmentFirmware, AWrongPasswordGivesTheFailureKeyAtOnce) {
    LighttpdPeer peer; // admin / secret
    ASSERT_TRUE(peer.running()) << peer.failure();
    auto c = openAt(peer.address(), "not-secret");
    c->equipmentUpdateFile->setValue(file("fw.bin", vq::test::makeImage({})));
    c->equipmentViewUpdate(nullptr);
    EXPECT_FALSE(c->updatingView->isHidden());
    ASSERT_TRUE(rig.runLoop.runUntil([&] { return !prompts().empty(); }, 15.0)) << peer.log();
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamEquipmentUpdateFail")});
    EXPECT_TRUE(c->updatingView->isHidden());
    EXPECT_EQ(c->showUpdateTime, 0);
    EXPECT_EQ(c->updateTimeLabel->text(), "180"); // before the first tick
    EXPECT_FALSE(c->showUpdateTimer.isValid());
    EXPECT_TRUE(peer.storedNames().empty());
}

// The camera's web server takes the connection and, 30 s into the upload, goes away: the upload
// fails; the restart countdown that runs beside it goes on.
TEST_F(EquipmentFirmware, AFailedUploadAfter30SecondsHidesItsPanelAndLeavesTheRestartCountdown) {
    const auto address = LighttpdPeer::freeLoopbackAddress(112);
    ASSERT_TRUE(address);
    // A listener that never accepts: the kernel takes the connection and the upload's bytes, and
    // resets it when the listener closes.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(112);
    ::inet_pton(AF_INET, address->c_str(), &sa.sin_addr);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    startSim(std::string(R"("bind": ")") + *address + "\"");
    auto device = camera();
    device->localIp = *address;
    auto c = openOnTab(device);
    alerts().answerAlert(0);
    c->equipmentViewRestart(nullptr);
    settle(*c->equipmentLocalSetting);
    ASSERT_EQ(c->showTime, 180);
    rig.loop->runForSec(10);

    c->equipmentUpdateFile->setValue(file("good.bin", vq::test::makeImage({})));
    c->equipmentViewUpdate(nullptr);
    EXPECT_FALSE(c->updatingView->isHidden());
    EXPECT_EQ(c->updateTimeLabel->text(), "180");
    EXPECT_EQ(c->showUpdateTime, 180);
    // A second press while the countdown runs does nothing.
    c->equipmentUpdateFile->setValue("");
    c->equipmentViewUpdate(nullptr);
    EXPECT_TRUE(prompts().empty());
    EXPECT_EQ(c->showUpdateTime, 180);
    wait(0.3);
    rig.loop->runForSec(30);
    EXPECT_EQ(c->updateTimeLabel->text(), "150");
    EXPECT_FALSE(c->updatingView->isHidden());
    EXPECT_TRUE(prompts().empty());
    ::close(listener);

    ASSERT_TRUE(rig.runLoop.runUntil([&] { return !prompts().empty(); }, 10.0));
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamEquipmentUpdateFail")});
    EXPECT_TRUE(c->updatingView->isHidden());
    EXPECT_EQ(c->showUpdateTime, 0);
    EXPECT_FALSE(c->showUpdateTimer.isValid());
    EXPECT_FALSE(c->showTimeView->isHidden());
    EXPECT_EQ(c->showTime, 140);
    rig.loop->runForSec(30);
    EXPECT_EQ(c->showTime, 110);
    EXPECT_EQ(c->restartTimeLabel->text(), "110");
    // An outcome of another client's is not the upload's.
    c->showUpdateTime = 7;
    c->onUpdateFirmwareFinished(*c->nameViewLocalSetting, false, sdk::kSdkErrOther);
    EXPECT_EQ(c->showUpdateTime, 7);
    c->showUpdateTime = 0;
    // The window's own upload can be started again.
    c->equipmentUpdateFile->setValue(tmp.path() + "/good.bin");
    c->equipmentViewUpdate(nullptr);
    EXPECT_EQ(c->showUpdateTime, 180);
    ASSERT_TRUE(rig.runLoop.runUntil([&] { return c->showUpdateTime == 0; }, 10.0));
}

} // namespace
} // namespace vq::app::test
