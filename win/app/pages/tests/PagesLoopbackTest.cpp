// A cloud camera's page with the real control on loopback: the control module registered by
// vq_regsvr in a registry of the test's own and made by the production host in the properties
// window's place, sending straight to a sipp camera (back-to-back). One get and one set of the
// page, whose remote configuration MESSAGE bodies the camera's scenarios check and answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ControlRegistryTest.h"
#include "PagesRig.h"
#include "com/Registry.h"
#include "comhost/Host.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Sipp.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"

using namespace pagestest;
using vq::com::RegistryTree;
using vq::com::host::UiThread;

namespace {

// The order fixes the page's indexes: the second key is controls[1], the value the test edits and
// the camera logs as CONFIG_VIDEO2_ENABLE.
const std::vector<uint32_t> kKeys = {0xFD00000B, 0xFD00001A, 0xFD000029};

class PagesLoopback : public pagestest::ControlRegistryTest<PagesLoopback> {
public:
    static constexpr const char* kRegistryFolder = "vq_app_pages_loopback";

protected:
    void SetUp() override {
        RegisterControl();
        // A fatal failure inside RegisterControl() leaves only that function, so SetUp has to
        // check for it before it goes on.
        if (HasFatalFailure()) return;
        UsePageTexts();
    }
    void TearDown() override {
        // The window was made on the UI thread and is destroyed there. COM is asked to unload
        // unused modules only after the window has gone, and the registration is removed last.
        ui.Call([&] {
            window.reset();
            CoFreeUnusedLibraries();
        });
        UnregisterControl();
        SetResourceStrings(nullptr);
    }
};

TEST_F(PagesLoopback, OneGetAndOneSetThroughTheRealControl) {
    vq::test::Sipp camera;
    vq::test::Sipp::Run run;
    run.values = {{"@VALUE@", "yes"}};
    run.extra = {"-trace_logs", "-log_file", camera.dir() + "/camera.log"};
    ASSERT_TRUE(camera.startWith("uas_remote_config_get", run)) << camera.log();

    EntryPtr entry = CloudEntry();
    VQ_ENTRY_TEXT(*entry, account, "camera");
    entry->initResult = -1; // the request brings the control up
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
    std::unique_ptr<ThreePage> page;
    ui.Call([&] {
        CCtlQORVIpcam* ctl = OpenBackToBackHost(camera.port());
        ASSERT_NE(ctl, nullptr);
        const pages::PageContext c = CloudVideoContext(entry.get(), ctl, &sheet, &messages);
        page = std::make_unique<ThreePage>(c, kKeys);
        page->CreatePage();
        page->ActivatePage();
    });
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    // The entry started at -1, so 0 here shows that the page's request initialised the control
    // itself.
    EXPECT_EQ(entry->initResult, 0);
    ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].loaded, 1);
    const std::string asked = vq::test::readFile(camera.dir() + "/camera.log");
    EXPECT_NE(asked.find("asked CONFIG_VIDEO_ENABLE CONFIG_VIDEO2_ENABLE CONFIG_AUDIO_ENABLE "), std::string::npos)
        << asked;

    vq::test::Sipp setter;
    vq::test::Sipp::Run setRun;
    setRun.extra = {"-trace_logs", "-log_file", setter.dir() + "/camera.log"};
    ASSERT_TRUE(setter.startWith("uas_remote_config_set", setRun)) << setter.log();
    ui.Call([&] {
        // Points the same control at the second camera's port before the apply, so the set goes
        // there while the page keeps the values it got from the first camera.
        ASSERT_EQ(window->m_ctl.SetDefaultConfigInfo(0, "127.0.0.1", setter.port(), "127.0.0.1", "", "", 0, "client",
                                                     "pw", ""),
                  0);
        // "yes" is the text the first camera sent for @VALUE@. ShowStored() also put it in
        // previous[1], so "no" differs from it and makes one change.
        EXPECT_EQ(page->controls[1], "yes");
        page->controls[1] = "no";
        page->PageEdited();
        EXPECT_EQ(page->ApplyPage(), TRUE);
    });
    ASSERT_EQ(setter.wait(10), 0) << setter.log();
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.back().text;
    const std::string sets = vq::test::readFile(setter.dir() + "/camera.log");
    EXPECT_NE(sets.find("set CONFIG_VIDEO2_ENABLE=no "), std::string::npos) << sets;
    // ThreePage copies its controls into the record in the callback it hands to SendValues(), so
    // the new text here shows that the callback ran.
    EXPECT_STREQ(Values(entry->blocks[pages::kRecordVideo]).v[1], "no");
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].changed, 0);
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].handle, nullptr) << "the slot lives for one request";
    EXPECT_TRUE(sheet.buttonsOn);
    // The page goes before the control it sends through, both on the UI thread; the window itself
    // stays until TearDown.
    ui.Call([&] {
        page.reset();
        EXPECT_EQ(window->m_ctl.UnInit(5000), 0);
    });
}

} // namespace
