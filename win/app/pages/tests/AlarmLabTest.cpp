// The alarm page of a LAN camera in the network lab: the real DevSetup against the camera simulator
// playing a camera with the whole alarm family. The page reads the 39 entries, the user turns the
// input trigger on and types a schedule and a sensitivity, and the write carries exactly the
// changed triggers and the schedule for both triggers; the simulator checks every request and every
// value it receives, and the refresh reads the camera's new values back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "AlarmRig.h"
#include "DevSetup/DevSetup.h"
#include "LanCameraLab.h"
#include "afx/PropertySheet.h"
#include "lists/AppMessages.h"
#include "lists/LocalFrame.h"
#include "netlab/NetLab.h"
#include "pages/SetAlertGroup.h"
#include "shell/AppExports.h"
#include "testsupport/TestData.h"

using namespace pagestest;
using namespace alarmtest;
using namespace lanlab;
using vq::netlab::Lab;
using vq::netlab::Process;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kSerial = "VQALARM01";

// The camera's requests of one kind ("get config", "set config"), the first copy of each: the
// library sends a long list as several requests. Read until quietMs pass without a new one.
struct Seen {
    std::string raw;
    bool ok;
};
std::vector<Seen> requests(Process& cam, const std::string& cmd, int quietMs) {
    std::vector<Seen> out;
    std::vector<std::string> tags;
    const auto last = Clock::now() + std::chrono::milliseconds(4 * quietMs);
    auto end = Clock::now() + std::chrono::milliseconds(quietMs);
    std::string line;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::min(end, last) - Clock::now()).count();
        if (left <= 0 || !cam.readLine(line, static_cast<int>(left))) break;
        if (line.find("lanconf request ") == std::string::npos) continue;
        if (field(line, "cmd") != cmd || field(line, "name") != "config") continue;
        const std::string tag = field(line, "tag");
        if (std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
        tags.push_back(tag);
        out.push_back({decodeBase64(field(line, "raw")), line.find("\"ok\": true") != std::string::npos});
        end = Clock::now() + std::chrono::milliseconds(quietMs);
    }
    return out;
}

// What the requests hold together, and whether the simulator took each.
std::string joined(const std::vector<Seen>& seen) {
    std::string all;
    for (const Seen& s : seen)
        all += s.raw;
    return all;
}
bool allOk(const std::vector<Seen>& seen) {
    return !seen.empty() && std::all_of(seen.begin(), seen.end(), [](const Seen& s) { return s.ok; });
}

// The entry names of a request in order, and the values that follow them in a set.
std::vector<std::string> between(const std::string& text, const std::string& element) {
    std::vector<std::string> out;
    const std::string open = ">", close = "</" + element + ">";
    for (size_t at = text.find(close); at != std::string::npos; at = text.find(close, at + 1)) {
        const size_t start = text.rfind(open, at);
        out.push_back(text.substr(start + 1, at - start - 1));
    }
    return out;
}

class AlarmLab : public skinapp::SkinTest {};

TEST_F(AlarmLab, TheFamilyReadAndAWriteOfTheChangedTriggersAndSchedule) {
    std::string why;
    auto lab = Lab::create(vq::netlab::Options{1}, &why);
    VQ_REQUIRE_LAB(lab, why);
    auto cam = SpawnLanCamera(*lab, kSerial, "alarm-pw",
                              "\"alarm\": true, \"config\": {\"CONFIG_ALARM_ENABLE\": \"yes\", "
                              "\"CONFIG_ALARM_BYMOTION\": \"yes\", \"CONFIG_MOTION_BEGINHOUR\": \"8\", "
                              "\"CONFIG_MOTION_BEGINMIN\": \"30\", \"CONFIG_MOTION_ENDHOUR\": \"18\", "
                              "\"CONFIG_MOTION_SENSITIVITY\": \"6\"}");
    ASSERT_TRUE(cam);
    ASSERT_TRUE(lab->enterClient());
    UseAlarmTexts();

    LocalDeviceScanHandle scan = nullptr;
    ASSERT_NO_FATAL_FAILURE(ScanLanCamera(scan));

    EntryPtr entry = LanEntry(0);
    VQ_ENTRY_TEXT(*entry, serial, kSerial);
    VQ_ENTRY_TEXT(*entry, adminCredentials.password, "alarm-pw");
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
    pages::PageContext context;
    context.entry = entry.get();
    context.lan = true;
    context.record = pages::kRecordAlarm;
    context.titleId = pages::kTitleAlarm;
    context.sheet = &sheet;
    context.messenger = &messages;
    {
        CPropertySheet properties("Properties");
        pages::CSetAlertGroup page(context);
        properties.AddPage(&page);
        ASSERT_TRUE(properties.Create(nullptr, WS_POPUP | WS_SYSMENU));
        skinapp::Pump();
        ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        ASSERT_TRUE(page.Ready());

        // The read: the 39 entries, the snapshot height among them.
        const auto gets = requests(*cam, "get", 1000);
        EXPECT_TRUE(allOk(gets)) << joined(gets);
        const auto asked = between(joined(gets), "entry");
        ASSERT_EQ(asked.size(), 39u) << joined(gets);
        EXPECT_EQ(asked.front(), "CONFIG_ALARM_ENABLE");
        EXPECT_EQ(asked[29], "CONFIG_SNAPSHOT_IMAGE_HEIGHT");
        EXPECT_EQ(asked.back(), "CONFIG_IMAGE_SEND_BYEMAIL");
        EXPECT_STREQ(pages::Alarm(*entry).motionSchedule[0], "8");
        EXPECT_STREQ(pages::Alarm(*entry).imageWidth, "640");
        EXPECT_STREQ(pages::StoragePolicy(*entry).overwriteOnOutOfSpace, "yes");
        auto* skin = page.GetSkinWindow();
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->Control("EdtBeginHour")->GetText(), "8");
        EXPECT_EQ(skin->Control("EdtSensitivity")->GetText(), "6");

        // The input trigger on, a schedule and a sensitivity typed; applied by the sheet.
        auto* input = skin->ControlAs<DuiLib::COptionUI>("OptInputEnable");
        input->Selected(true);
        const char* texts[][2] = {{"EdtBeginHour", "6"},
                                  {"EdtBeginMinute", "15"},
                                  {"EdtEndHour", "20"},
                                  {"EdtEndMinute", "45"},
                                  {"EdtSensitivity", "7"}};
        for (const auto& t : texts) {
            skin->Control(t[0])->SetText(t[1]);
            skin->GetManager().SendNotify(skin->Control(t[0]), "textchanged");
        }
        EXPECT_EQ(properties.ApplyPages(), 0);
        EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        const auto sets = requests(*cam, "set", 1000);
        EXPECT_TRUE(allOk(sets)) << "the simulator took every entry and value: " << joined(sets);
        EXPECT_EQ(
            between(joined(sets), "entry"),
            (std::vector<std::string>{"CONFIG_ALARM_BYDIDO", "CONFIG_SNAPSHOT_BYDIDO", "CONFIG_MOTION_SENSITIVITY",
                                      "CONFIG_MOTION_BEGINHOUR", "CONFIG_MOTION_BEGINMIN", "CONFIG_MOTION_ENDHOUR",
                                      "CONFIG_MOTION_ENDMIN", "CONFIG_DIDO_BEGINHOUR", "CONFIG_DIDO_BEGINMIN",
                                      "CONFIG_DIDO_ENDHOUR", "CONFIG_DIDO_ENDMIN"}));
        EXPECT_EQ(between(joined(sets), "value"),
                  (std::vector<std::string>{"yes", "yes", "7", "6", "15", "20", "45", "6", "15", "20", "45"}));

        // The refresh reads the camera's new values back.
        page.SendMessage(WM_SHEET_REFRESH);
        EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        EXPECT_STREQ(pages::Alarm(*entry).byInput, "yes");
        EXPECT_STREQ(pages::Alarm(*entry).inputSchedule[3], "45");
        EXPECT_STREQ(pages::Alarm(*entry).motionSchedule[0], "6");
        EXPECT_TRUE(input->IsSelected());
        EXPECT_EQ(skin->Control("EdtEndMinute")->GetText(), "45");
        EXPECT_EQ(skin->Control("EdtSensitivity")->GetText(), "7");
    }

    // What the LAN device window does when it releases its list.
    Exports().LocalConfigUninit(entry->blocks[pages::kRecordAlarm].handle);
    entry->blocks[pages::kRecordAlarm].handle = nullptr;
    ReleaseScan(scan);
    lab->leaveClient();
}

} // namespace
