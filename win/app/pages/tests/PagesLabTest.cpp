// A page of a LAN camera in the network lab, with the real DevSetup against the camera simulator:
// the handle is opened from the real scan's record with the administrator password the entry had
// then; once the entry holds the camera's current password, the page's set authenticates with
// it (the simulator answers only the right pair), and the get that follows reads the values back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "DevSetup/DevSetup.h"
#include "LanCameraLab.h"
#include "PagesRig.h"
#include "lists/LocalFrame.h"
#include "netlab/NetLab.h"
#include "pages/LanAccess.h"
#include "shell/AppExports.h"
#include "testsupport/TestData.h"

using namespace pagestest;
using namespace lanlab;
using vq::netlab::Lab;
using vq::netlab::Process;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kSerial = "VQPAGE001";
const std::vector<uint32_t> kKeys = {0x0C000067, 0x0C00006C, 0x0C000076}; // video on, quality, second stream on

// The requests of one kind the camera took, as the datagrams it received, read for at most waitMs.
std::vector<std::string> requests(Process& cam, const std::string& cmd, const std::string& name, int waitMs) {
    std::vector<std::string> raws;
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    std::string line;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || !cam.readLine(line, static_cast<int>(left))) break;
        if (line.find("lanconf request ") == std::string::npos) continue;
        if (field(line, "cmd") != cmd || field(line, "name") != name) continue;
        raws.push_back(decodeBase64(field(line, "raw")));
        if (raws.size() >= 3) break; // the three copies of one request
    }
    return raws;
}

TEST(PagesLab, TheSetAuthenticatesWithTheEntrysCurrentAdministratorPassword) {
    std::string why;
    auto lab = Lab::create(vq::netlab::Options{1}, &why);
    VQ_REQUIRE_LAB(lab, why);
    auto cam = SpawnLanCamera(*lab, kSerial, "current-pw",
                              "\"config\": {\"CONFIG_VIDEO_ENABLE\": \"yes\", \"CONFIG_VIDEO_QUALITY\": \"3\", "
                              "\"CONFIG_VIDEO2_ENABLE\": \"no\"}");
    ASSERT_TRUE(cam);
    ASSERT_TRUE(lab->enterClient());
    UsePageTexts();

    LocalDeviceScanHandle scan = nullptr;
    ASSERT_NO_FATAL_FAILURE(ScanLanCamera(scan));

    EntryPtr entry = LanEntry(0);
    VQ_ENTRY_TEXT(*entry, serial, kSerial);
    VQ_ENTRY_TEXT(*entry, adminCredentials.password, "earlier-pw"); // the password when the handle opens
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
    pages::PageContext context;
    context.entry = entry.get();
    context.lan = true;
    context.record = pages::kRecordVideo;
    context.titleId = pages::kTitleVideo;
    context.sheet = &sheet;
    context.messenger = &messages;
    ThreePage page(context, kKeys);
    page.CreatePage();
    ASSERT_NE(entry->blocks[pages::kRecordVideo].handle, nullptr);

    // The handle's own pair is refused.
    page.ActivatePage();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text.rfind("获取失败 [", 0), 0u) << messages.shown[0].text;
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].loaded, 0);
    requests(*cam, "get", "config", 2000);

    // The entry now holds the camera's password (changed on the maintenance page, say): the set sends it.
    VQ_ENTRY_TEXT(*entry, adminCredentials.password, "current-pw");
    page.controls[1] = "5";
    page.PageEdited();
    ASSERT_EQ(page.Changes().Count(), 1);
    EXPECT_EQ(page.ApplyPage(), TRUE);
    EXPECT_EQ(messages.shown.size(), 1u) << messages.shown.back().text;
    EXPECT_STREQ(Values(entry->blocks[pages::kRecordVideo]).v[1], "5");
    const std::vector<std::string> sets = requests(*cam, "set", "config", 3000);
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(decodeBase64(Between(sets[0], "<auth>", '<')), "admin:current-pw");
    EXPECT_NE(sets[0].find("CONFIG_VIDEO_QUALITY</entry>"), std::string::npos) << sets[0];
    EXPECT_EQ(sets[0].find("CONFIG_VIDEO_ENABLE</entry>"), std::string::npos) << "only what changed";

    // Refresh reads the camera's values back through the same handle.
    page.RefreshPage();
    EXPECT_EQ(messages.shown.size(), 1u) << messages.shown.back().text;
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].loaded, 1);
    EXPECT_EQ(page.controls[0], "yes");
    EXPECT_EQ(page.controls[1], "5");
    EXPECT_EQ(page.controls[2], "no");

    // What the LAN device window does when it releases its list.
    Exports().LocalConfigUninit(entry->blocks[pages::kRecordVideo].handle);
    entry->blocks[pages::kRecordVideo].handle = nullptr;
    ReleaseScan(scan);
    SetResourceStrings(nullptr);
}

} // namespace
