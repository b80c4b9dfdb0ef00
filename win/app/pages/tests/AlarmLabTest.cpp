// The alarm page of a LAN camera in the network lab: the real DevSetup against the camera simulator
// playing a camera with the whole alarm family. The page reads the 39 entries, the user turns the
// input trigger on and types a schedule and a sensitivity, and the write carries exactly the
// changed triggers and the schedule for both triggers; the simulator checks every request and every
// value it receives, and the refresh reads the camera's new values back.
// The FTP and SMTP dialogs then read and write their entries on the same handle.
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
#include "pages/AlarmDialogs.h"
#include "pages/PageSkin.h"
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

// The credentials a request carried, decoded.
std::string auth(const std::string& raw) {
    const size_t at = raw.find("<auth>"), end = raw.find("</auth>");
    if (at == std::string::npos || end == std::string::npos) return "";
    return decodeBase64(raw.substr(at + 6, end - at - 6));
}

// The FTP and SMTP dialogs on the alarm record's handle: each reads its entries, and a write of
// what the user changed is taken by the simulator, which checks the entries, their values and the
// administrator pair the write carries.
TEST_F(AlarmLab, TheFtpAndSmtpDialogsReadAndWriteOnTheAlarmHandle) {
    std::string why;
    auto lab = Lab::create(vq::netlab::Options{1}, &why);
    VQ_REQUIRE_LAB(lab, why);
    auto cam =
        lab->spawn(Lab::camera(0),
                   {"python3", vq::test::sourcePath("tests/peers/camsim/camsim.py"), "--modules", "lanconf", "--serial",
                    kSerial, "--lan-camera",
                    "{\"user\": \"admin\", \"password\": \"mail-pw\", \"search\": {\"ethip\": \"" + Lab::cameraIp(0) +
                        "\"}, \"alarm\": true, \"mail\": true, \"config\": "
                        "{\"CONFIG_FTP_SERVER\": \"ftp.example.org\", "
                        "\"CONFIG_FTP_PASSWORD\": \"old-ftp\", "
                        "\"CONFIG_EMAIL_RECV_ADDR\": \"ops@example.org\"}}"});
    ASSERT_TRUE(cam && cam->waitFor("ready", 10000));
    ASSERT_TRUE(lab->enterClient());
    UseAlarmTexts();

    LocalDeviceScanHandle scan = Exports().LocalDeviceScanInit(3000, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(scan, nullptr);
    ASSERT_EQ(Exports().LocalDeviceScanExecute(scan), 0);
    app::Lan().scan = scan;

    EntryPtr entry = LanEntry(0);
    VQ_ENTRY_TEXT(*entry, serial, kSerial);
    VQ_ENTRY_TEXT(*entry, adminCredentials.password, "mail-pw");
    VQ_ENTRY_TEXT(*entry, platform, "ZEP6930");
    VQ_ENTRY_TEXT(*entry, firmwareVersion, "2.4.0");
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
    pages::PageContext context;
    context.entry = entry.get();
    context.lan = true;
    context.record = pages::kRecordAlarm;
    context.titleId = pages::kTitleAlarm;
    context.sheet = &sheet;
    context.messenger = &messages;
    auto host = std::make_shared<pages::RecordingDialogHost>();
    {
        CPropertySheet properties("Properties");
        pages::CSetAlertGroup page(context);
        properties.AddPage(&page);
        ASSERT_TRUE(properties.Create(nullptr, WS_POPUP | WS_SYSMENU));
        skinapp::Pump();
        ASSERT_TRUE(page.Ready());
        requests(*cam, "get", 500); // the page's own read
        page.SetDialogOpener(pages::MakeAlarmDialogOpener(host));
        auto control = [](CWnd* d, const char* name) {
            return static_cast<CSkinDialog*>(d)->GetSkinWindow()->GetManager().FindControl(name);
        };

        // FTP: the five entries read; the port and the password changed.
        page.OpenFtpDialog();
        CWnd* ftp = page.OpenDialog(pages::AlarmDialog::Ftp);
        ASSERT_NE(ftp, nullptr);
        ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        const auto ftpGets = requests(*cam, "get", 1000);
        EXPECT_TRUE(allOk(ftpGets)) << joined(ftpGets);
        // The handle keeps what was asked on it before (the page's entries): the dialog's come last.
        const auto ftpAsked = between(joined(ftpGets), "entry");
        ASSERT_GE(ftpAsked.size(), 5u) << joined(ftpGets);
        EXPECT_EQ(std::vector<std::string>(ftpAsked.end() - 5, ftpAsked.end()),
                  (std::vector<std::string>{"CONFIG_FTP_SERVER", "CONFIG_FTP_PORT", "CONFIG_FTP_USERNAME",
                                            "CONFIG_FTP_PASSWORD", "CONFIG_FTP_UPLOADDIR"}));
        EXPECT_EQ(control(ftp, "EdtServerIP")->GetText(), "ftp.example.org");
        EXPECT_EQ(control(ftp, "EdtServerPort")->GetText(), "21");
        EXPECT_EQ(control(ftp, "EdtUserPwd")->GetText(), "old-ftp");
        control(ftp, "EdtServerPort")->SetText("2121");
        control(ftp, "EdtUserPwd")->SetText("new-ftp");
        static_cast<CSkinDialog*>(ftp)->OnSkinClick("BtnOK");
        EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        EXPECT_EQ(page.OpenDialog(pages::AlarmDialog::Ftp), nullptr);
        const auto ftpSets = requests(*cam, "set", 1000);
        EXPECT_TRUE(allOk(ftpSets)) << joined(ftpSets);
        EXPECT_EQ(between(joined(ftpSets), "entry"),
                  (std::vector<std::string>{"CONFIG_FTP_PORT", "CONFIG_FTP_PASSWORD"}));
        EXPECT_EQ(between(joined(ftpSets), "value"), (std::vector<std::string>{"2121", "new-ftp"}));
        ASSERT_FALSE(ftpSets.empty());
        EXPECT_EQ(auth(ftpSets[0].raw), "admin:mail-pw");

        // SMTP on a camera with the security switch: nine entries read; recipients, login and the
        // switch written.
        page.OpenSmtpDialog();
        CWnd* smtp = page.OpenDialog(pages::AlarmDialog::Smtp);
        ASSERT_NE(smtp, nullptr);
        ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        const auto smtpGets = requests(*cam, "get", 1000);
        EXPECT_TRUE(allOk(smtpGets)) << joined(smtpGets);
        const auto asked = between(joined(smtpGets), "entry");
        // After the FTP write the handle holds its two changes, then the nine.
        ASSERT_EQ(asked.size(), 11u) << joined(smtpGets);
        EXPECT_EQ(asked[2], "CONFIG_EMAIL_SMTP_SERVER");
        EXPECT_EQ(asked.back(), "CONFIG_EMAIL_SMTP_SECURITY");
        EXPECT_EQ(control(smtp, "EdtRevEmail")->GetText(), "ops@example.org");
        control(smtp, "EdtRevEmail")->SetText("ops@example.org; night@example.net");
        pages::SelectOption(control(smtp, "OptSMTPCheck"), true);
        pages::SelectOption(control(smtp, "OptSMTPSecurity"), true);
        static_cast<CSkinDialog*>(smtp)->OnSkinClick("BtnOK");
        EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        const auto smtpSets = requests(*cam, "set", 1000);
        EXPECT_TRUE(allOk(smtpSets)) << joined(smtpSets);
        EXPECT_EQ(between(joined(smtpSets), "entry"),
                  (std::vector<std::string>{"CONFIG_EMAIL_RECV_ADDR", "CONFIG_EMAIL_SMTP_AUTH",
                                            "CONFIG_EMAIL_SMTP_SECURITY"}));
        EXPECT_EQ(between(joined(smtpSets), "value"),
                  (std::vector<std::string>{"ops@example.org;night@example.net", "yes", "yes"}));

        // Opened again: the camera's new values read back.
        page.OpenSmtpDialog();
        smtp = page.OpenDialog(pages::AlarmDialog::Smtp);
        ASSERT_NE(smtp, nullptr);
        EXPECT_EQ(control(smtp, "EdtRevEmail")->GetText(), "ops@example.org;night@example.net");
        EXPECT_TRUE(pages::OptionSelected(control(smtp, "OptSMTPSecurity")));
        static_cast<CSkinDialog*>(smtp)->OnSkinClick("BtnClose");
        skinapp::Pump();
        EXPECT_EQ(host->count, 0);
    }

    Exports().LocalConfigUninit(entry->blocks[pages::kRecordAlarm].handle);
    entry->blocks[pages::kRecordAlarm].handle = nullptr;
    Exports().LocalDeviceScanUninit(scan);
    app::Lan().scan = nullptr;
    lab->leaveClient();
}

} // namespace
