// The date and time page and the Ethernet page of a LAN camera in the network lab, with the real
// DevSetup against the camera simulator: the zone and the clock read, a new zone and a typed time
// written (the simulator takes the seconds only when they are that local time in its new zone), and
// an Ethernet write followed by the MAC entry's commit on the further handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "LanCameraLab.h"
#include "LanPagesRig.h"
#include "lists/LocalFrame.h"
#include "netlab/NetLab.h"
#include "pages/SetDateTime.h"
#include "pages/SetEthernet.h"
#include "pages/SetWiFi.h"
#include "shell/AppExports.h"
#include "shell/SkinWindows.h"
#include "testsupport/TestData.h"

using namespace pagestest;
using namespace lanlab;
using vq::netlab::Lab;
using vq::netlab::Process;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kSerial = "VQPAGE116";

// The first event line of the camera that satisfies match, read for at most waitMs.
bool awaitLine(Process& cam, const std::function<bool(const std::string&)>& match, int waitMs,
               std::string* found = nullptr) {
    // The deadline is fixed once, so lines that do not match use up the wait and do not extend it.
    // They are also consumed: a later call sees only what the camera writes afterwards, so tests
    // must wait for events in the order they happen.
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    std::string line;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // A failed read ends the search as well as a spent deadline, and found is then left
        // unchanged.
        if (left <= 0 || !cam.readLine(line, static_cast<int>(left))) return false;
        if (match(line)) {
            if (found) *found = line;
            return true;
        }
    }
}

bool has(const std::string& line, const std::string& text) {
    return line.find(text) != std::string::npos;
}

class LanPagesLab : public ::testing::Test {
protected:
    // The lab with the simulated camera described by the JSON members given; false when the lab
    // cannot be made here.
    bool Start(const std::string& members) {
        std::string why;
        lab = Lab::create(vq::netlab::Options{1}, &why);
        // Without a lab the reason is kept for the test's GTEST_SKIP message. Nothing global has
        // been set up yet, so TearDown meets a null scan and null handles.
        if (!lab) {
            skipped = why;
            return false;
        }
        cam = SpawnLanCamera(*lab, kSerial, "pw", members);
        EXPECT_TRUE(cam);
        // Entered before the scan below, so that DevSetup's traffic starts from the client's side
        // of the lab and can reach the camera.
        EXPECT_TRUE(lab->enterClient());
        W32SetScreenSize(1920, 1080);
        UseSkinArchive(APP_PROGRAM_DIR);
        UseLanPageTexts();
        // The same steps as ScanLanCamera, written with EXPECT because gtest's ASSERT macros
        // cannot be used in a function that returns a bool.
        scan = Exports().LocalDeviceScanInit(3000, nullptr, nullptr, nullptr, 1);
        EXPECT_NE(scan, nullptr);
        EXPECT_EQ(Exports().LocalDeviceScanExecute(scan), 0);
        EXPECT_EQ(Exports().LocalDeviceScanQueryCount(scan), 1);
        app::Lan().scan = scan;
        // The entry must carry the simulator's serial and password, since the handles the pages
        // open are made from it.
        VQ_ENTRY_TEXT(*entry, serial, kSerial);
        VQ_ENTRY_TEXT(*entry, adminCredentials.password, "pw");
        // When the camera is missing, EXPECT_TRUE(cam) has already failed the test, so the skip
        // that follows does not hide it.
        return cam != nullptr;
    }
    // The pages are locals of the test bodies and are gone by now, while the handles they opened
    // stay in the entry and are freed here. They are set to null afterwards so that none can be
    // freed twice, and the scan is released last.
    void TearDown() override {
        // What the LAN device window does when it releases its list.
        for (PageBlock& block : entry->blocks)
            if (block.handle) Exports().LocalConfigUninit(block.handle);
        if (entry->furtherHandle) Exports().LocalConfigUninit(entry->furtherHandle);
        for (PageBlock& block : entry->blocks)
            block.handle = nullptr;
        entry->furtherHandle = nullptr;
        ReleaseScan(scan);
        SetResourceStrings(nullptr);
    }
    pages::PageContext Context() {
        pages::PageContext c;
        c.entry = entry.get();
        c.lan = true;
        c.sheet = &sheet;
        c.messenger = &messages;
        return c;
    }
    // The notification is sent by hand after SetText so that the page hears of the change as it
    // would from typing. A missing control fails the test but returns only from this helper.
    void Type(pages::CPageSkinWnd* skin, const char* name, const std::string& text) {
        auto* edit = skin->Find<DuiLib::CEditUI>(name);
        ASSERT_NE(edit, nullptr) << name;
        edit->SetText(text);
        skin->GetManager().SendNotify(edit, "textchanged");
    }
    // A missing edit gives "(none)", so the comparison fails with a readable value and no null
    // pointer is followed.
    std::string Text(pages::CPageSkinWnd* skin, const char* name) {
        auto* edit = skin->Find<DuiLib::CEditUI>(name);
        return edit ? edit->GetText() : "(none)";
    }

    LanPageApp app;
    std::unique_ptr<Lab> lab;
    // Declared after the lab and so destroyed before it: the process ends while its network still
    // exists.
    std::unique_ptr<Process> cam;
    std::string skipped;
    LocalDeviceScanHandle scan = nullptr;
    EntryPtr entry = LanEntry(0);
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
};

TEST_F(LanPagesLab, TheZoneAndATypedTimeAreWrittenAndReadBack) {
    // 1600000000 is 2020-09-13 12:26:40 UTC; the camera takes only 2021-06-15 07:45 in its zone.
    if (!Start("\"time\": \"1600000000\", \"config\": {\"CONFIG_DATETIME_TIMEZONE\": \"8\"}, "
               "\"expect_local_time\": \"2021-06-15 07:45\""))
        GTEST_SKIP() << skipped;
    pages::CSetDateTime page(Context());
    ASSERT_TRUE(page.Create(pages::kDateTimeTemplate, nullptr));
    page.Activate();
    // The text after << is evaluated only when the assertion fails, so shown[0] is read only when
    // there is a message.
    ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    EXPECT_EQ(Text(page.Skin(), "EditYear"), "2020");
    EXPECT_EQ(Text(page.Skin(), "EditMonth"), "9");
    EXPECT_EQ(Text(page.Skin(), "EditDay"), "13");
    // 12:26 UTC in zone 8 is 20:26 on the same day. The list starts at zone -12, so zone 8 is item
    // 8 + 12 = 20.
    EXPECT_EQ(Text(page.Skin(), "EditHour"), "20");
    EXPECT_EQ(Text(page.Skin(), "EditMinute"), "26");
    EXPECT_EQ(page.Skin()->Find<DuiLib::CComboUI>("ComboTimeZone")->GetCurSel(), 20);

    // Zone 3 is item 15. The time typed below is meant in this new zone, so 07:45 on 15 June must
    // reach the camera as the seconds of 04:45 UTC; converting with the old zone 8 would fail its
    // check.
    page.Skin()->Find<DuiLib::CComboUI>("ComboTimeZone")->SelectItem(3 + 12);
    Type(page.Skin(), "EditYear", "2021");
    Type(page.Skin(), "EditMonth", "06");
    Type(page.Skin(), "EditDay", "15");
    Type(page.Skin(), "EditHour", "7");
    Type(page.Skin(), "EditMinute", "45");
    EXPECT_EQ(page.ApplyPage(), TRUE);
    EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    std::string check;
    ASSERT_TRUE(awaitLine(
        *cam, [](const std::string& l) { return has(l, "lanconf time-check"); }, 5000, &check));
    EXPECT_TRUE(has(check, "\"ok\": true")) << check;
    EXPECT_TRUE(has(check, "\"zone\": 3")) << check;

    // Read back from the camera: its new zone and its clock in it.
    EXPECT_EQ(page.Zone().zone, 3);
    EXPECT_EQ(page.Skin()->Find<DuiLib::CComboUI>("ComboTimeZone")->GetCurSel(), 15);
    EXPECT_EQ(Text(page.Skin(), "EditYear"), "2021");
    // Typed as "06" but shown as "6": the field was filled again from the camera's clock and no
    // longer holds the typed text.
    EXPECT_EQ(Text(page.Skin(), "EditMonth"), "6");
    EXPECT_EQ(Text(page.Skin(), "EditHour"), "7");
    EXPECT_EQ(Text(page.Skin(), "EditMinute"), "45");
}

TEST_F(LanPagesLab, AnEthernetWriteIsFollowedByTheMacCommit) {
    if (!Start("\"ethernet\": {\"ipstatic\": \"no\", \"dnsstatic\": \"no\"}")) GTEST_SKIP() << skipped;
    pages::CSetEthernet page(Context());
    ASSERT_TRUE(page.Create(pages::kEthernetTemplate, nullptr));
    page.Activate();
    ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    // The camera says "no" where the page stores "0"; after the write below dnsstatic is "1" in
    // the same way.
    EXPECT_STREQ(page.Stored().ipstatic, "0");
    EXPECT_STREQ(page.Stored().mac, "0a:1b:2c:3d:4e:5f");

    page.Skin()->Find<DuiLib::COptionUI>("OptStaticDns")->Selected(true);
    Type(page.Skin(), "EdtDns1", "10.77.0.53");
    EXPECT_EQ(page.ApplyPage(), TRUE);
    EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    std::string set;
    ASSERT_TRUE(awaitLine(
        *cam,
        [](const std::string& l) {
            return has(l, "lanconf request") && has(l, "\"name\": \"ethernet\"") && has(l, "\"cmd\": \"set\"");
        },
        5000, &set));
    EXPECT_TRUE(has(set, "[\"dns1\", {}, \"10.77.0.53\"]")) << set;
    // The MAC was not edited, yet the set carries it with the value read at activation.
    EXPECT_TRUE(has(set, "[\"mac\", {}, \"0a:1b:2c:3d:4e:5f\"]")) << set;
    std::string mac;
    // This wait starts behind the set line already consumed, so it finds a config request that
    // came after the Ethernet write. The key must be the Ethernet one and not its Wi-Fi
    // counterpart.
    ASSERT_TRUE(awaitLine(
        *cam, [](const std::string& l) { return has(l, "lanconf request") && has(l, "\"name\": \"config\""); }, 5000,
        &mac));
    EXPECT_TRUE(has(mac, "CONFIG_ETHERNET_MAC_ADDR")) << mac;
    EXPECT_FALSE(has(mac, "CONFIG_WIFI_MAC_ADDR")) << mac;
    EXPECT_STREQ(page.Stored().dns1, "10.77.0.53");
    EXPECT_STREQ(page.Stored().dnsstatic, "1");
}

TEST_F(LanPagesLab, TheWifiSettingsAreReadAndWrittenAndTheRestartIsTold) {
    // The scripted answer to the Wi-Fi set asks for a restart, which is what brings up the one
    // message checked at the end.
    if (!Start("\"script\": {\"set/wifi\": [{\"reboot\": \"1\"}]}")) GTEST_SKIP() << skipped;
    pages::CSetWiFi page(Context());
    ASSERT_TRUE(page.Create(pages::kWifiTemplate, nullptr));
    page.Activate();
    ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    EXPECT_STREQ(page.Stored().essid, "home");
    EXPECT_STREQ(page.Stored().securityoption, "WPA-PSK");
    EXPECT_TRUE(page.Skin()->Find<DuiLib::COptionUI>("OptWpa")->IsSelected());

    Type(page.Skin(), "EdtEssid", "office");
    Type(page.Skin(), "EdtPwd", "new-key");
    EXPECT_EQ(page.ApplyPage(), TRUE);
    std::string set;
    ASSERT_TRUE(awaitLine(
        *cam,
        [](const std::string& l) {
            return has(l, "lanconf request") && has(l, "\"name\": \"wifi\"") && has(l, "\"cmd\": \"set\"");
        },
        5000, &set));
    EXPECT_TRUE(has(set, "[\"essid\", {}, \"office\"]")) << set;
    EXPECT_TRUE(has(set, "[\"password\", {}, \"new-key\"]")) << set;
    // The security choice was left alone but still has to go out with the new name and key, as
    // read from the camera.
    EXPECT_TRUE(has(set, "[\"securityoption\", {}, \"WPA-PSK\"]")) << set;
    std::string mac;
    ASSERT_TRUE(awaitLine(
        *cam, [](const std::string& l) { return has(l, "lanconf request") && has(l, "\"name\": \"config\""); }, 5000,
        &mac));
    EXPECT_TRUE(has(mac, "CONFIG_WIFI_MAC_ADDR")) << mac;
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Wi-Fi设置成功,需重新启动后才生效!");
    EXPECT_STREQ(page.Stored().essid, "office");
}

TEST_F(LanPagesLab, TheSurveyListsTheCamerasNetworksOnceEach) {
    // Shared by both "home" entries. With the WPA and WPA2 flags both set, the list must show
    // WPA2-PSK; the open network has all three flags at 0 and shows NONE.
    const std::string flags = "\"bEncryptionEnable\": \"1\", \"bWpaEnable\": \"1\", \"bWpa2Enable\": \"1\"";
    // The third network repeats the first with another link quality, 72 instead of 70, so three
    // answers must make two rows. The name "open 5%" checks that a space and a percent sign arrive
    // unchanged.
    if (!Start("\"networks\": [{\"ID\": \"1\", \"essid\": \"home\", " + flags +
               ", \"linkQuality\": \"70\"}, {\"ID\": \"2\", \"essid\": \"open 5%\", \"bEncryptionEnable\": "
               "\"0\", \"bWpaEnable\": \"0\", \"bWpa2Enable\": \"0\", \"linkQuality\": \"40\"}, {\"ID\": \"1\", "
               "\"essid\": \"home\", " +
               flags + ", \"linkQuality\": \"72\"}]"))
        GTEST_SKIP() << skipped;
    pages::CSetWiFi page(Context());
    ASSERT_TRUE(page.Create(pages::kWifiTemplate, nullptr));
    page.Activate();
    page.OpenScanDialog();
    pages::CScanWiFi* dialog = page.ScanDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->RunSurvey();
    EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    ASSERT_EQ(dialog->RowCount(), 2);
    std::vector<std::string> essids{dialog->GetItemText(dialog->List(), 0, 1),
                                    dialog->GetItemText(dialog->List(), 1, 1)};
    // Sorted because the order of the rows is not part of what is tested; the loop below looks up
    // each row's own name for the same reason.
    std::sort(essids.begin(), essids.end());
    EXPECT_EQ(essids, (std::vector<std::string>{"home", "open 5%"}));
    for (int i = 0; i < 2; ++i) {
        const std::string essid = dialog->GetItemText(dialog->List(), i, 1);
        EXPECT_EQ(dialog->GetItemText(dialog->List(), i, 2), essid == "home" ? "WPA2-PSK" : "NONE");
    }
    dialog->CloseScan();
}

} // namespace
