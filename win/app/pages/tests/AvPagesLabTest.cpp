// The video and audio pages of a LAN camera in the network lab: their windows from the shipped
// skin, the real DevSetup against the camera simulator. The video page reads the camera, writes
// the two values the user changed through the type 12 handle (the camera sees those two and no
// others) and reads them back; the audio page of a model without output support reads the inputs
// only and says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AvPagesRig.h"
#include "DevSetup/DevSetup.h"
#include "LanCameraLab.h"
#include "netlab/NetLab.h"
#include "pages/SetNameAndStatus.h"
#include "shell/AppExports.h"
#include "shell/Base64.h"
#include "testsupport/TestData.h"

using namespace avtest;
using namespace lanlab;
using pages::ControlText;
using vq::netlab::Lab;
using vq::netlab::Process;

namespace {

// Both tests spawn the camera under this serial and put the same one in the hand-made entry, and
// the name page is expected to show it.
constexpr const char* kSerial = "VQAVPAGE1";

// The configuration requests of one kind the camera took (a long list comes in several), each
// once whatever its copies, joined: the first waited for at most waitMs, the camera's log then
// read until it stays quiet.
std::string requests(Process& cam, const std::string& cmd, int waitMs) {
    // The result is empty when no matching request turns up in time, so callers of a set check
    // that first. The cap of 200 lines ends the loop even if the camera keeps logging.
    std::string joined;
    std::vector<std::string> tags;
    std::string line;
    // The wait applies to one readLine, not to the whole search: lines of other kinds before the
    // first match are skipped and the next read again gets the full waitMs.
    int wait = waitMs;
    for (int n = 0; n < 200 && cam.readLine(line, wait); ++n) {
        if (line.find("lanconf request ") == std::string::npos) continue;
        if (field(line, "cmd") != cmd || field(line, "name") != "config") continue;
        const std::string raw = decodeBase64(field(line, "raw"));
        // The log carries the request body as base64. Copies of one request share its tag, which
        // is what tells a repeat from the next part of a long list.
        const std::string tag = Between(raw, "<tag>", '<');
        bool seen = false;
        for (const std::string& t : tags)
            seen = seen || t == tag;
        // Joining each tag once keeps the later entry counts honest: a set of two entries sent
        // twice would otherwise count as four.
        if (!seen) {
            tags.push_back(tag);
            joined += raw;
        }
        // Once a match is seen, a repeat included, half a second without a line ends the
        // collection.
        wait = 500;
    }
    return joined;
}

size_t count(const std::string& text, const std::string& what) {
    // Callers count "</entry>", one closing tag for each key in a request, so the number found is
    // the number of values sent.
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(AvPagesLab, VideoReadAndTwoValuesWrittenAndAnAudioReadWithoutOutput) {
    std::string why;
    auto lab = Lab::create(vq::netlab::Options{1}, &why);
    VQ_REQUIRE_LAB(lab, why);
    // The camera also holds CONFIG_VIDEO_MFLIP and the audio output values. Their absence from the
    // requests below therefore comes from the page leaving them out, not from a camera that lacks
    // them.
    const std::string config =
        "\"config\": {\"CONFIG_VIDEO_ENABLE\": \"yes\", \"CONFIG_VIDEO_FORMAT\": \"H264\", \"CONFIG_VIDEO_WIDTH\": "
        "\"640\", \"CONFIG_VIDEO_FPS\": \"15\", \"CONFIG_VIDEO_QUALITY\": \"3\", \"CONFIG_VIDEO_BRIGHTNESS\": \"50\", "
        "\"CONFIG_VIDEO_CONTRAST\": \"40\", \"CONFIG_VIDEO_SATURATION\": \"60\", \"CONFIG_VIDEO_NIGHTVIEWING\": \"1\", "
        "\"CONFIG_VIDEO_BANDWIDTH\": \"512\", \"CONFIG_VIDEO_RATECONTROL\": \"bitrate\", "
        "\"CONFIG_VIDEO_INPUTOSDENABLE\": \"yes\", \"CONFIG_VIDEO_ENABLE_RTPAUHEADER\": \"no\", "
        "\"CONFIG_VIDEO_ENABLE_DELAYOPT\": \"yes\", \"CONFIG_VIDEO_FREQ\": \"50\", \"CONFIG_VIDEO_MFLIP\": \"1\", "
        "\"CONFIG_AUDIO_ENABLE\": \"yes\", \"CONFIG_AUDIO_ALLAVAILABLE\": \"no\", \"CONFIG_AUDIO_INPUTGAIN\": \"45\", "
        "\"CONFIG_AUDIO_OUTPUT_ENABLE\": \"yes\", \"CONFIG_AUDIO_OUTPUT_ALLAVAILABLE\": \"yes\", "
        "\"CONFIG_AUDIO_OUTPUTGAIN\": \"70\"}";
    auto cam = SpawnLanCamera(*lab, kSerial, "first-pass", config);
    ASSERT_TRUE(cam);
    ASSERT_TRUE(lab->enterClient());

    skinapp::App app;
    W32SetScreenSize(1920, 1080);
    UseSkinArchive(APP_PROGRAM_DIR);
    // The texts must be in place before a page shows a message, as the audio page's message is
    // compared word for word.
    UseAvPageTexts();
    LocalDeviceScanHandle scan = nullptr;
    // A fatal failure inside the helper returns only from the helper. The wrapper stops the test
    // there, before it goes on without a scan.
    ASSERT_NO_FATAL_FAILURE(ScanLanCamera(scan));

    pagestest::EntryPtr entry = pagestest::LanEntry(0);
    VQ_ENTRY_TEXT(*entry, serial, kSerial);
    VQ_ENTRY_TEXT(*entry, platform, "ZEP6710");
    // 1.2.0 lies below the 1.3.0 that the audio page's message asks for, which is what makes that
    // page skip the outputs.
    VQ_ENTRY_TEXT(*entry, firmwareVersion, "1.2.0");
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
    pages::PageContext context;
    // The context holds plain pointers to the entry, the sheet and the messenger, so these are
    // declared outside the blocks and outlive both pages.
    context.entry = entry.get();
    context.lan = true;
    context.sheet = &sheet;
    context.messenger = &messages;

    {
        context.record = pages::kRecordVideo;
        context.titleId = pages::kTitleVideo;
        pages::CSetVideo video(context);
        ASSERT_TRUE(video.Create(pages::kVideoPageTemplate, nullptr));
        // The handle is already there after Create, before the page is shown. It is kept in the
        // entry rather than in the page, so it outlives this block and is closed at the end of the
        // test.
        ASSERT_NE(entry->blocks[pages::kRecordVideo].handle, nullptr);
        video.ActivatePage();
        // A read that fails would show a message. The streamed text is evaluated only when the
        // assertion fails, so shown[0] is not touched while the list is empty.
        ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        const std::string get = requests(*cam, "get", 3000);
        EXPECT_NE(get.find("CONFIG_VIDEO_FREQ</entry>"), std::string::npos) << get;
        EXPECT_EQ(get.find("CONFIG_VIDEO_MFLIP"), std::string::npos) << "not this model's";
        // The lists are checked by index: width "640" is entry 1 and bandwidth "512" entry 4.
        EXPECT_EQ(Selected(video.Control("ComboFrameSize")), 1);
        EXPECT_EQ(Selected(video.Control("ComboBand")), 4);
        EXPECT_EQ(Selected(video.Control("ComboFormat")), 1);
        EXPECT_EQ(ControlText(video.Control("EditMaxFps")), "15");
        EXPECT_EQ(ControlText(video.Control("EditSaturation")), "60");
        EXPECT_TRUE(Ticked(video.Control("OptRate")));

        Choose(video.Control("ComboQuality"), 4);
        Choose(video.Control("ComboFreq"), 1);
        // Exactly two changes also shows that filling the controls from the camera's answer did
        // not count as edits by the user.
        ASSERT_EQ(video.Changes().Count(), 2);
        EXPECT_EQ(video.Apply(), TRUE);
        ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        const std::string set = requests(*cam, "set", 3000);
        ASSERT_FALSE(set.empty());
        EXPECT_NE(set.find("CONFIG_VIDEO_QUALITY</entry>"), std::string::npos) << set;
        EXPECT_NE(set.find("CONFIG_VIDEO_FREQ</entry>"), std::string::npos) << set;
        EXPECT_EQ(count(set, "</entry>"), 2u) << "only what changed: " << set;

        // Read back through the same handle.
        video.RefreshPage();
        ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        // The record holds the camera's strings, not list indexes: quality entry 4 is stored as
        // "5" and frequency entry 1 as "60". As the page has just been refreshed, these are what
        // the camera now returns.
        EXPECT_STREQ(pages::StoredVideo(*entry).slots[pages::kVideoQuality], "5");
        EXPECT_STREQ(pages::StoredVideo(*entry).slots[pages::kVideoFreq], "60");
        EXPECT_EQ(Selected(video.Control("ComboFreq")), 1);
        EXPECT_EQ(entry->blocks[pages::kRecordVideo].changed, 0);
    }
    {
        context.record = pages::kRecordAudio;
        context.titleId = pages::kTitleAudio;
        pages::CSetAudio audio(context);
        ASSERT_TRUE(audio.Create(pages::kAudioPageTemplate, nullptr));
        audio.ActivatePage();
        // The messenger is shared with the video block, which left it empty, so this one message
        // belongs to the audio page.
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "无法获取音频输出参数，请将您的终端固件版本升级到1.3.0或以上版本！");
        // The video page's refresh also sent get requests after the log was last read, so they can
        // be part of this text. The checks below therefore look for audio keys only.
        const std::string get = requests(*cam, "get", 3000);
        EXPECT_NE(get.find("CONFIG_AUDIO_INPUTGAIN</entry>"), std::string::npos) << get;
        EXPECT_EQ(get.find("CONFIG_AUDIO_OUTPUT"), std::string::npos) << get;
        EXPECT_EQ(ControlText(audio.Control("EditInputGain")), "45");
        EXPECT_TRUE(Ticked(audio.Control("OptInputEnable")));
        // The camera has output enabled with a gain of 70. The unticked box and the "0" show that
        // the page did not take output values from anywhere.
        EXPECT_FALSE(Ticked(audio.Control("OptOutputEnable")));
        EXPECT_EQ(ControlText(audio.Control("EditOutputGain")), "0");
    }

    // What the LAN device window does when it releases its list.
    for (int record : {pages::kRecordVideo, pages::kRecordAudio}) {
        // Both pages are gone by now but their handles are still in the entry. Each is closed
        // before the scan is released, then cleared so that the entry keeps no closed handle.
        Exports().LocalConfigUninit(entry->blocks[record].handle);
        entry->blocks[record].handle = nullptr;
    }
    ReleaseScan(scan);
    skinapp::Pump();
    // The string table is shared by the whole process, so it is taken down before another test
    // runs.
    SetResourceStrings(nullptr);
}

TEST(AvPagesLab, TheNamePageReadsItsTypeAndRenamesThroughTheGenericType) {
    std::string why;
    auto lab = Lab::create(vq::netlab::Options{1}, &why);
    VQ_REQUIRE_LAB(lab, why);
    auto cam = SpawnLanCamera(*lab, kSerial, "first-pass", "\"name\": \"Porch\"");
    ASSERT_TRUE(cam);
    ASSERT_TRUE(lab->enterClient());

    skinapp::App app;
    W32SetScreenSize(1920, 1080);
    UseSkinArchive(APP_PROGRAM_DIR);
    // This page needs texts 106, 107 and 109, which the shared audio and video table does not
    // have, so the test builds its own.
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    for (const auto& [id, text] : std::vector<std::pair<uint32_t, const char*>>{{106, "在线"},
                                                                                {107, "不在线"},
                                                                                {109, "名称与状态"},
                                                                                {116, "失败"},
                                                                                {117, "获取"},
                                                                                {118, "设置"},
                                                                                {119, "提示"}})
        strings->table.byId[id] = text;
    SetResourceStrings(strings);
    LocalDeviceScanHandle scan = nullptr;
    ASSERT_NO_FATAL_FAILURE(ScanLanCamera(scan));

    pagestest::EntryPtr entry = pagestest::LanEntry(0);
    VQ_ENTRY_TEXT(*entry, serial, kSerial);
    VQ_ENTRY_TEXT(*entry, platform, "ZEP6930");
    // The password must match the one the camera was spawned with; the set request below is
    // checked to carry it.
    VQ_ENTRY_TEXT(*entry, adminCredentials.password, "first-pass");
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
    pages::PageContext context;
    context.entry = entry.get();
    context.lan = true;
    context.record = pages::kRecordNameStatus;
    context.titleId = pages::kTitleNameStatus;
    context.sheet = &sheet;
    context.messenger = &messages;
    {
        pages::CSetNameAndStatus page(context);
        ASSERT_TRUE(page.Create(pages::kNameStatusPageTemplate, nullptr));
        page.ActivatePage();
        ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        // The name, serial and address come from this test's own setup, the status from text 106,
        // and the rest from what the simulator reports.
        const std::pair<const char*, std::string> shown[] = {{"EditName", "Porch"},
                                                             {"TextSerialNum", kSerial},
                                                             {"TextEthAddress", Lab::cameraIp(0)},
                                                             {"TextOnlineStatus", "在线"},
                                                             {"TextModel", "M1"},
                                                             {"TextHardwareVer", "H1.0"},
                                                             {"TextCurFirmVer", "6930.2.1.0"},
                                                             {"TextFactoryFirmVer", "6930.2.0.0"},
                                                             {"TextManufacturer", "Maker"}};
        for (const auto& [control, text] : shown)
            EXPECT_EQ(ControlText(page.Control(control)), text) << control;
        // The internal version is checked in the record, apart from the firmware version in the
        // window, "6930.2.1.0".
        EXPECT_STREQ(pages::StoredName(*entry).internalVersion, "2.1.0.7");

        // The blanks on both sides test the trimming: the camera must get "Garden", and the edit
        // field and the record must end up with the same trimmed name.
        Type(page.Control("EditName"), " Garden ");
        EXPECT_EQ(page.Apply(), TRUE);
        ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        const std::string set = requests(*cam, "set", 3000);
        ASSERT_FALSE(set.empty());
        EXPECT_NE(set.find("CONFIG_IPCAM_NAME</entry>"), std::string::npos) << set;
        EXPECT_NE(set.find(">Garden</value>"), std::string::npos) << set;
        // One entry means that the name travels alone; the administrator's credentials go in the
        // auth element, not as further entries.
        EXPECT_EQ(count(set, "</entry>"), 1u) << set;
        EXPECT_EQ(decodeBase64(Between(set, "<auth>", '<')), "admin:first-pass");
        EXPECT_EQ(ControlText(page.Control("EditName")), "Garden");
        EXPECT_STREQ(pages::StoredName(*entry).name, "Garden");
    }
    // As in the first test, the handle outlives the page and is closed before the scan.
    Exports().LocalConfigUninit(entry->blocks[pages::kRecordNameStatus].handle);
    entry->blocks[pages::kRecordNameStatus].handle = nullptr;
    ReleaseScan(scan);
    skinapp::Pump();
    SetResourceStrings(nullptr);
}

} // namespace
