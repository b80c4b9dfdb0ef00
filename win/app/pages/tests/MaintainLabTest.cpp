// The maintenance page of a camera in the network lab, with the real DevSetup against the camera
// simulator: a card format, a restart with its countdown and a factory restore, each as the
// simulator receives it (on real time: the library waits for the camera on it).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LanCameraLab.h"
#include "MaintainRig.h"
#include "netlab/NetLab.h"
#include "shell/AppExports.h"
#include "testsupport/TestData.h"

using namespace maintaintest;
using namespace lanlab;
using vq::netlab::Lab;
using vq::netlab::Process;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr const char* kSerial = "VQMAINT01";

// Whether the camera took a request of that kind within waitMs.
bool received(Process& cam, const std::string& cmd, const std::string& name, int waitMs) {
    const auto end = SteadyClock::now() + std::chrono::milliseconds(waitMs);
    std::string line;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now()).count();
        if (left <= 0 || !cam.readLine(line, static_cast<int>(left))) return false;
        if (line.find("lanconf request ") == std::string::npos) continue;
        if (field(line, "cmd") == cmd && field(line, "name") == name) return true;
    }
}

class MaintainLab : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        app.SetResources(&Templates);
        UseMaintainTexts();
    }
    void TearDown() override {
        if (page) page->DestroyWindow();
        page.reset();
        skinapp::Pump();
        SkinTest::TearDown();
    }
    std::unique_ptr<pages::CSetDeviceMaintain> page;
};

TEST_F(MaintainLab, FormatRestartAndFactoryRestoreReachTheCamera) {
    std::string why;
    auto lab = Lab::create(vq::netlab::Options{1}, &why);
    VQ_REQUIRE_LAB(lab, why);
    auto cam = SpawnLanCamera(*lab, kSerial, "pw",
                              "\"config\": {\"CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE\": \"yes\", "
                              "\"CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE\": \"no\"}");
    ASSERT_TRUE(cam);
    ASSERT_TRUE(lab->enterClient());

    LocalDeviceScanHandle scan = nullptr;
    ASSERT_NO_FATAL_FAILURE(ScanLanCamera(scan));

    EntryPtr entry(NewDeviceEntry());
    entry->index = 0;
    entry->online = 1;
    VQ_ENTRY_TEXT(*entry, serial, kSerial);
    VQ_ENTRY_TEXT(*entry, platform, "ZEP6710");
    VQ_ENTRY_TEXT(*entry, adminCredentials.user, "admin");
    VQ_ENTRY_TEXT(*entry, adminCredentials.password, "pw");
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
    pages::PageContext context;
    context.entry = entry.get();
    context.lan = true;
    context.record = pages::kRecordStoragePolicy;
    context.titleId = pages::kTitleMaintenance;
    context.sheet = &sheet;
    context.messenger = &messages;
    page = std::make_unique<pages::CSetDeviceMaintain>(context);
    ASSERT_TRUE(page->Create(pages::kMaintainTemplate, nullptr));
    page->OnSetActive();
    EXPECT_TRUE(page->StopWhenFull()) << (messages.shown.empty() ? "" : messages.shown.back().text);
    EXPECT_FALSE(page->OverwriteWhenFull());
    EXPECT_TRUE(received(*cam, "get", "config", 2000));

    pages::RunMaintenanceAction(page.get(), pages::kMaintainActionFormat);
    EXPECT_TRUE(received(*cam, "set", "format memory card", 3000));
    pages::RunMaintenanceAction(page.get(), pages::kMaintainActionRestart);
    EXPECT_TRUE(received(*cam, "set", "restart system", 3000));
    // The library's exchanges run on real time here, and so does the countdown's first tick.
    const auto until = SteadyClock::now() + std::chrono::seconds(3);
    while (page->ControlText("TxtRestart").empty() && SteadyClock::now() < until) {
        skinapp::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(page->ControlText("TxtRestart"), "restart takes 180 s, 179 s left");
    pages::RunMaintenanceAction(page.get(), pages::kMaintainActionRestore);
    EXPECT_TRUE(received(*cam, "set", "restore config", 3000));
    std::vector<std::string> shown;
    for (const auto& m : messages.shown)
        shown.push_back(m.text);
    EXPECT_EQ(shown, (std::vector<std::string>{Text(152) + Text(121) + "!", Text(115),
                                               Text(114) + Text(121) + "," + Text(123) + "!"}));

    // What the LAN device window does when it releases its list.
    page->DestroyWindow();
    page.reset();
    for (PageBlock& block : entry->blocks)
        if (block.handle) {
            Exports().LocalConfigUninit(block.handle);
            block.handle = nullptr;
        }
    ReleaseScan(scan);
}

} // namespace
