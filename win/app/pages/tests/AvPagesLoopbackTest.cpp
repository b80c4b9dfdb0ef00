// The video page of a cloud camera with the real control on loopback: the control module
// registered by vq_regsvr in a registry of the test's own, made by the production host in the
// properties window's place and sending straight to a sipp camera (back-to-back). The page's read
// goes out as five remote configuration MESSAGEs of at most four entries in the page's order, its
// write of two changed values as one; the camera's scenarios check each body and answer it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "AvPagesRig.h"
#include "ControlRegistryTest.h"
#include "com/Registry.h"
#include "comhost/Host.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Sipp.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"

using namespace avtest;
using vq::com::RegistryTree;
using vq::com::host::UiThread;

namespace {

class AvPagesLoopback : public pagestest::ControlRegistryTest<AvPagesLoopback> {
public:
    static constexpr const char* kRegistryFolder = "vq_app_av_pages_loopback";

protected:
    void SetUp() override {
        RegisterControl();
        if (HasFatalFailure()) return;
        ui.Call([] {
            W32SetScreenSize(1920, 1080);
            UseSkinArchive(APP_PROGRAM_DIR);
        });
        UseAvPageTexts();
    }
    void TearDown() override {
        ui.Call([&] {
            page.reset();
            skinapp::Pump();
            window.reset();
            CoFreeUnusedLibraries();
        });
        UnregisterControl();
        SetResourceStrings(nullptr);
    }

    std::unique_ptr<pages::CSetVideo> page;
};

TEST_F(AvPagesLoopback, TheVideoPagesReadAndWriteAsTheCamerasMessages) {
    vq::test::Sipp camera;
    vq::test::Sipp::Run run;
    run.values = {{"@VALUE@", "yes"}};
    run.calls = 5; // fifteen entries, at most four a message and as many as fit its size
    run.extra = {"-trace_logs", "-log_file", camera.dir() + "/camera.log"};
    ASSERT_TRUE(camera.startWith("uas_remote_config_get", run)) << camera.log();

    pagestest::EntryPtr entry = pagestest::CloudEntry();
    VQ_ENTRY_TEXT(*entry, account, "camera");
    entry->initResult = -1; // the request brings the control up
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
    ui.Call([&] {
        CCtlQORVIpcam* ctl = OpenBackToBackHost(camera.port());
        ASSERT_NE(ctl, nullptr);
        const pages::PageContext c = CloudVideoContext(entry.get(), ctl, &sheet, &messages);
        page = std::make_unique<pages::CSetVideo>(c);
        ASSERT_TRUE(page->Create(pages::kVideoPageTemplate, nullptr));
        page->ActivatePage();
    });
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].loaded, 1);
    const std::string asked = vq::test::readFile(camera.dir() + "/camera.log");
    for (const char* line :
         {"asked CONFIG_VIDEO_ENABLE CONFIG_VIDEO_FORMAT CONFIG_VIDEO_WIDTH CONFIG_VIDEO_FPS\n",
          "asked CONFIG_VIDEO_QUALITY CONFIG_VIDEO_BRIGHTNESS CONFIG_VIDEO_CONTRAST CONFIG_VIDEO_SATURATION\n",
          "asked CONFIG_VIDEO_NIGHTVIEWING CONFIG_VIDEO_BANDWIDTH CONFIG_VIDEO_RATECONTROL \n",
          "asked CONFIG_VIDEO_INPUTOSDENABLE CONFIG_VIDEO_ENABLE_RTPAUHEADER CONFIG_VIDEO_ENABLE_DELAYOPT \n",
          "asked CONFIG_VIDEO_FREQ   \n"})
        EXPECT_NE(asked.find(line), std::string::npos) << line << "\n" << asked;
    EXPECT_EQ(asked.find("CONFIG_VIDEO_MFLIP"), std::string::npos);
    EXPECT_STREQ(pages::StoredVideo(*entry).slots[pages::kVideoDelayOpt], "yes");

    vq::test::Sipp setter;
    vq::test::Sipp::Run setRun;
    setRun.extra = {"-trace_logs", "-log_file", setter.dir() + "/camera.log"};
    ASSERT_TRUE(setter.startWith("uas_remote_config_set", setRun)) << setter.log();
    ui.Call([&] {
        ASSERT_EQ(window->m_ctl.SetDefaultConfigInfo(0, "127.0.0.1", setter.port(), "127.0.0.1", "", "", 0, "client",
                                                     "pw", ""),
                  0);
        EXPECT_TRUE(Ticked(page->Control("OptDelay")));
        Type(page->Control("EditMaxFps"), "12");
        Choose(page->Control("ComboQuality"), 1);
        EXPECT_EQ(page->Apply(), TRUE);
    });
    ASSERT_EQ(setter.wait(10), 0) << setter.log();
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.back().text;
    const std::string sets = vq::test::readFile(setter.dir() + "/camera.log");
    EXPECT_NE(sets.find("set CONFIG_VIDEO_FPS=12 CONFIG_VIDEO_QUALITY=2 "), std::string::npos) << sets;
    EXPECT_STREQ(pages::StoredVideo(*entry).slots[pages::kVideoFps], "12");
    EXPECT_STREQ(pages::StoredVideo(*entry).slots[pages::kVideoQuality], "2");
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].changed, 0);
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].handle, nullptr) << "the slot lives for one request";
    EXPECT_TRUE(sheet.buttonsOn);
    ui.Call([&] {
        page.reset();
        EXPECT_EQ(window->m_ctl.UnInit(5000), 0);
    });
}

} // namespace
