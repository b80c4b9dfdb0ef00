// The video page in its window from the shipped skin: the LAN camera over the recording DevSetup
// fake, the cloud camera over the fake control. The keys read by model, the fill of every list
// value, the checks, the change list and the cloud request's ways out.
#include <gtest/gtest.h>

#include "AvPagesRig.h"

using namespace avtest;
using pages::ControlText;
using pages::CSetVideo;
using pages::VideoKeys;
using skinapp::Pump;

namespace {

// The camera's answers by slot name for the LAN fake.
void Answer(vq::apptest::FakeDevSetup& dev, pages::VideoSlot slot, const char* value) {
    // Stores the text under the slot's LAN key, so a later call for the same slot replaces what
    // AnswerAll put there. A page already open sees the new text at its next read, not before.
    dev.configAnswers[VideoKeys(slot).lan] = value;
}

// The position in the list is the slot number. The third text, 640, fills the frame size at index
// 1, the fourth, 15, the frame rate, and the fifth, 3, the quality at index 2. Many index checks
// below rest on these texts, so changing one here moves them.
void AnswerAll(vq::apptest::FakeDevSetup& dev) {
    const char* values[pages::kVideoSlotCount] = {"yes", "H264", "640",     "15",  "3",  "50",  "40", "60",
                                                  "1",   "512",  "bitrate", "yes", "no", "yes", "50", "2"};
    // The cast needs the slots to run from 0 without gaps. A slot added to the count without a
    // text above would leave a null pointer at the end of the array.
    for (int i = 0; i < pages::kVideoSlotCount; ++i)
        Answer(dev, static_cast<pages::VideoSlot>(i), values[i]);
}

// Builds the key list a full read must ask for, in slot order and as hex text, from either the LAN
// or the cloud half of the same key pair. With mflip it has 16 entries, without it 15.
std::vector<std::string> ReadKeys(bool lan, bool mflip) {
    std::vector<std::string> keys;
    for (int i = 0; i < pages::kVideoSlotCount; ++i) {
        // Passes over one slot instead of stopping, so the remaining keys hold their order
        // wherever mflip stands among the slots.
        if (i == pages::kVideoMflip && !mflip) continue;
        const auto& k = VideoKeys(static_cast<pages::VideoSlot>(i));
        keys.push_back(Hex(lan ? k.lan : k.cloud));
    }
    return keys;
}

using VideoPage = AvPageTest;

// The rows fix the mflip rule: the model must be exactly ZEP6930 and the version at least 1.0.0.
// So 0.9.9 is out, the two-part 2.0 is in, and ZEP69300 is out though it begins with the right
// name. The gate decides both what is read and what is visible.
TEST_F(VideoPage, TheKeysReadByModelAndFirmware) {
    struct Row {
        const char* platform;
        const char* version;
        bool mflip;
    } rows[] = {{"ZEP6930", "1.0.0", true},  {"ZEP6930", "1.10.0", true}, {"ZEP6930", "2.0", true},
                {"ZEP6930", "0.9.9", false}, {"ZEP6720", "1.5.0", false}, {"ZEP6710", "1.3.0", false},
                {"", "1.0.0", false},        {"ZEP69300", "1.0.0", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.platform) + " " + row.version);
        // A new entry for the row, since a record that is already loaded is shown from its cache
        // and would add no keys to compare.
        entry = pagestest::LanEntry(0);
        Model(row.platform, row.version);
        // The fake keeps its calls from row to row, and the counts below are for this opening
        // alone.
        dev.calls.clear();
        OpenVideo();
        EXPECT_EQ(LanAdds(), ReadKeys(true, row.mflip));
        for (const auto& call : dev.callsOf("LocalConfigAdd"))
            EXPECT_EQ(call.args[3], "1") << "replace set";
        // One export for each key asked: 16 when mflip is read, 15 when it is left out.
        EXPECT_EQ(dev.count("LocalConfigExport"), row.mflip ? 16u : 15u);
        EXPECT_EQ(video->Control("ComboMflip")->IsVisible(), row.mflip);
        EXPECT_EQ(video->Control("LabelUI16")->IsVisible(), row.mflip);
        // Closes the page while its entry still stands, as the next row puts another entry in its
        // place.
        video.reset();
    }
    // The cloud keys, the same order.
    lan = false;
    // The LAN flag and the entry are both switched before the page opens, because opening is what
    // triggers the read. ZEP6930 at 1.2.0 passes the mflip gate, so 16 cloud keys are expected.
    entry = pagestest::CloudEntry();
    Model("ZEP6930", "1.2.0");
    OpenVideo();
    EXPECT_EQ(CloudAdds(), ReadKeys(false, true));
}

// Version 0.5.0 lies between two gates: high enough for the 720P item, too low for mflip. The test
// walks through creation, window init and activation one by one, as each settles a different part
// of what is shown.
TEST_F(VideoPage, CreationLimitsTheFrameRateAndHidesTheGatedControls) {
    Model("ZEP6930", "0.5.0");
    AnswerAll(dev);
    // Built by hand and not through OpenVideo, so that the state between Create and ActivatePage
    // can be looked at.
    video = std::make_unique<CSetVideo>(Context(pages::kRecordVideo, pages::kTitleVideo, pages::kTextVideoOffline));
    // Marked as changed beforehand, so that the 0 found after Create proves creation cleared it
    // and not that it was 0 anyway.
    entry->blocks[pages::kRecordVideo].changed = 1;
    ASSERT_TRUE(video->Create(pages::kVideoPageTemplate, nullptr));
    auto* sizes = static_cast<DuiLib::CComboUI*>(video->Control("ComboFrameSize"));
    EXPECT_EQ(static_cast<DuiLib::CEditUI*>(video->Control("EditMaxFps"))->GetMaxChar(), 2);
    // Item 0, the 1280 size, is hidden after creation whatever the model. Activation applies the
    // model gate and brings it back for this camera.
    EXPECT_EQ(sizes->GetShownItems(), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(video->Control("ComboMflip")->IsVisible());
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].changed, 0);
    EXPECT_NE(entry->blocks[pages::kRecordVideo].handle, nullptr) << "the type 12 handle";
    EXPECT_EQ(dev.callsOf("LocalConfigInit").at(0).args[1], "12");
    // Creation opens the handle but asks for no values. The query waits for ActivatePage, so a tab
    // that is created and not visited costs no exchange with the camera.
    EXPECT_EQ(dev.count("LocalConfigQueryExecute"), 0u) << "nothing read before the page shows";
    Pump(); // windowinit: the advanced options hidden
    for (const char* name : {"OptQuality", "OptRate", "OptShowTime", "OptAUHeader", "OptDelay"})
        EXPECT_FALSE(video->Control(name)->IsVisible()) << name;
    video->ActivatePage();
    EXPECT_EQ(sizes->GetShownItems(), (std::vector<int>{0, 1, 2, 3})) << "ZEP6930 from 0.5.0 shows 720P";
    // The advanced button toggles the five options.
    DuiLib::CControlUI* button = video->Control("BtnAdvancedSet");
    // The click goes through the paint manager, so it reaches the page by the same notification
    // path as a click in the window.
    button->GetManager()->SendNotify(button, "click");
    EXPECT_TRUE(video->AdvancedShown());
    for (const char* name : {"OptQuality", "OptRate", "OptShowTime", "OptAUHeader", "OptDelay"})
        EXPECT_TRUE(video->Control(name)->IsVisible()) << name;
    EXPECT_TRUE(button->IsEnabled());
    button->GetManager()->SendNotify(button, "click");
    EXPECT_FALSE(video->AdvancedShown());
    EXPECT_FALSE(video->Control("OptDelay")->IsVisible());
    // Showing and hiding the options is not an edit. If the toggles counted as one, looking at the
    // advanced part would be enough to make Apply send something.
    EXPECT_TRUE(video->Changes().Empty());
}

// Three kinds of mapping are covered. Sizes, bandwidths, frequencies and formats are looked up in
// a list, quality is the value less one (5 gives index 4), and night vision and mflip use the
// value as the index. Bandwidth 0 is the last item, 9, not the first. The format is matched
// without regard to case, as the h264 row shows.
TEST_F(VideoPage, EveryListValueFillsItsIndex) {
    struct Row {
        pages::VideoSlot slot;
        const char* value;
        const char* control;
        int index;
    } rows[] = {
        {pages::kVideoWidth, "1280", "ComboFrameSize", 0},
        {pages::kVideoWidth, "640", "ComboFrameSize", 1},
        {pages::kVideoWidth, "320", "ComboFrameSize", 2},
        {pages::kVideoWidth, "160", "ComboFrameSize", 3},
        {pages::kVideoQuality, "1", "ComboQuality", 0},
        {pages::kVideoQuality, "5", "ComboQuality", 4},
        {pages::kVideoBandwidth, "128", "ComboBand", 0},
        {pages::kVideoBandwidth, "192", "ComboBand", 1},
        {pages::kVideoBandwidth, "256", "ComboBand", 2},
        {pages::kVideoBandwidth, "384", "ComboBand", 3},
        {pages::kVideoBandwidth, "512", "ComboBand", 4},
        {pages::kVideoBandwidth, "768", "ComboBand", 5},
        {pages::kVideoBandwidth, "1024", "ComboBand", 6},
        {pages::kVideoBandwidth, "1536", "ComboBand", 7},
        {pages::kVideoBandwidth, "2048", "ComboBand", 8},
        {pages::kVideoBandwidth, "0", "ComboBand", 9},
        {pages::kVideoFreq, "50", "ComboFreq", 0},
        {pages::kVideoFreq, "60", "ComboFreq", 1},
        {pages::kVideoFormat, "MPEG4", "ComboFormat", 0},
        {pages::kVideoFormat, "H264", "ComboFormat", 1},
        {pages::kVideoFormat, "h264", "ComboFormat", 1},
        {pages::kVideoNightViewing, "2", "ComboNightVision", 2},
        {pages::kVideoMflip, "3", "ComboMflip", 3},
        {pages::kVideoMflip, "1", "ComboMflip", 1},
        // Outside the lists on a first fill: index 0.
        {pages::kVideoBandwidth, "100", "ComboBand", 0},
        {pages::kVideoFreq, "55", "ComboFreq", 0},
        {pages::kVideoQuality, "9", "ComboQuality", 0},
        {pages::kVideoWidth, "800", "ComboFrameSize", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.control) + " " + row.value);
        // The entry is new for the row, which makes this a first fill with no earlier selection.
        // The fallback to index 0 in the last rows holds for that case; a later fill keeps the old
        // index, as the next test shows.
        entry = pagestest::LanEntry(0);
        Model("ZEP6930", "1.0.0");
        AnswerAll(dev);
        Answer(dev, pages::kVideoFormat, "H264");
        Answer(dev, row.slot, row.value);
        // From here the list slots not under test get the text of their first item, and the guard
        // on each line keeps the row's own value from being overwritten. For the row with
        // frequency 60 the width becomes 1280 and the bandwidth 128, while the frequency stays 60.
        if (row.slot != pages::kVideoWidth) Answer(dev, pages::kVideoWidth, "1280");
        if (row.slot != pages::kVideoFormat) Answer(dev, pages::kVideoFormat, "MPEG4");
        if (row.slot != pages::kVideoQuality) Answer(dev, pages::kVideoQuality, "1");
        if (row.slot != pages::kVideoBandwidth) Answer(dev, pages::kVideoBandwidth, "128");
        if (row.slot != pages::kVideoFreq) Answer(dev, pages::kVideoFreq, "50");
        if (row.slot != pages::kVideoMflip) Answer(dev, pages::kVideoMflip, "0");
        if (row.slot != pages::kVideoNightViewing) Answer(dev, pages::kVideoNightViewing, "0");
        OpenVideo();
        EXPECT_EQ(Selected(video->Control(row.control)), row.index);
        // A fill must not look like an edit, even where the value is outside the list. Width 800
        // is shown as index 0, which stands for 1280, yet no change to 1280 may be built from it,
        // or Apply would alter a camera nobody edited.
        EXPECT_TRUE(video->Changes().Empty());
        EXPECT_EQ(entry->blocks[pages::kRecordVideo].changed, 0);
        video.reset();
    }
}

TEST_F(VideoPage, AValueOutsideItsListKeepsThePreviousIndex) {
    AnswerAll(dev); // 640, quality 3, 512 kbit/s, 50 Hz
    // AnswerAll's 50 would give index 0, the same as the first-fill fallback. With 60 the index is
    // 1, so the check after the refresh can tell a kept selection from a reset one.
    Answer(dev, pages::kVideoFreq, "60");
    CSetVideo& page = OpenVideo();
    EXPECT_EQ(Selected(page.Control("ComboBand")), 4);
    Answer(dev, pages::kVideoBandwidth, "100");
    Answer(dev, pages::kVideoFreq, "55");
    Answer(dev, pages::kVideoQuality, "9");
    Answer(dev, pages::kVideoWidth, "1920");
    Answer(dev, pages::kVideoRateControl, "vbr");
    // The refresh reads again although the record is loaded, so all five unknown texts reach the
    // fill. The indexes stay where the first fill put them: 512 at 4, 60 at 1, quality 3 at 2 and
    // 640 at 1.
    page.RefreshPage();
    EXPECT_EQ(Selected(page.Control("ComboBand")), 4);
    EXPECT_EQ(Selected(page.Control("ComboFreq")), 1);
    EXPECT_EQ(Selected(page.Control("ComboQuality")), 2);
    EXPECT_EQ(Selected(page.Control("ComboFrameSize")), 1);
    EXPECT_TRUE(Ticked(page.Control("OptRate")));
    // Rate 0 stands for the bit rate option, set by the first read's "bitrate". The text "vbr"
    // matches neither option and so leaves it alone.
    EXPECT_EQ(page.Current().rate, 0);
}

// Visibility and selection are separate: the gate hides the 720P item for this model, but a camera
// that reports 1280 still has it selected. Falling back to a visible item would turn the report
// into an unasked change of size.
TEST_F(VideoPage, A1280ReportIsSelectedThoughTheGateHidesTheItem) {
    Model("ZEP6710", "1.3.0");
    AnswerAll(dev);
    Answer(dev, pages::kVideoWidth, "1280");
    CSetVideo& page = OpenVideo();
    auto* sizes = static_cast<DuiLib::CComboUI*>(page.Control("ComboFrameSize"));
    EXPECT_EQ(sizes->GetCurSel(), 0);
    EXPECT_FALSE(sizes->GetItemAt(0)->IsVisible());
    EXPECT_EQ(page.Current().frameSize, 0);
    // An edit elsewhere builds that edit only.
    Tick(page.Control("OptShowTime"), false);
    // One change and not two: the hidden size equals the stored one and stays out of the list.
    ASSERT_EQ(page.Changes().Count(), 1);
    EXPECT_EQ(page.Changes()[0].key, VideoKeys(pages::kVideoInputOsd).lan);
    EXPECT_STREQ(page.Changes()[0].value, "no");
}

// Frequency, size and band are combo indexes, not values. Frequency 0 is 50 Hz and 1 is 60 Hz,
// size 0 to 3 is 1280, 640, 320, 160, and band 0, 1, 2, 3 and 9 are 128, 192, 256, 384 and "0".
// The size and bandwidth pairing is enforced for net mode 1, the relay, while modes 2 and -1 let
// the same kind of pair through.
TEST_F(VideoPage, TheChecksInTheirOrder) {
    struct Row {
        const char* name;
        int32_t netMode;
        const char* fps;
        int freq, size, band;
        const char* message; // null: accepted
    } rows[] = {
        {"empty rate", -1, "", 0, 1, 4, "视频最大帧率不允许为空！"},
        {"not digits", -1, "1a", 0, 1, 4, "视频最大帧率必须是数值！"},
        {"26 at 50 Hz", -1, "26", 0, 1, 4, "当电源频为50HZ时，视频最大帧率的取值范围必须是（1～25）！"},
        {"0 at 50 Hz", -1, "0", 0, 1, 4, "当电源频为50HZ时，视频最大帧率的取值范围必须是（1～25）！"},
        {"25 at 50 Hz", -1, "25", 0, 1, 4, nullptr},
        {"26 at 60 Hz", -1, "26", 1, 1, 4, nullptr},
        {"0 at 60 Hz", -1, "0", 1, 1, 4, "当电源频为60HZ时，视频最大帧率的取值范围必须是（1～30）！"},
        {"31 at 60 Hz", -1, "31", 1, 1, 4, "当电源频为60HZ时，视频最大帧率的取值范围必须是（1～30）！"},
        {"relay 640 with 192", 1, "10", 0, 1, 1,
         "视频连接方式为转发时，720P限制带宽256Kb/s，VGA限制带宽128Kb/s，QVGA与QQVGA限制带宽为其它。"},
        {"relay 640 with 128", 1, "10", 0, 1, 0, nullptr},
        {"relay 640 with the other item", 1, "10", 0, 1, 9, nullptr},
        {"relay 1280 with 256", 1, "10", 0, 0, 2, nullptr},
        {"relay 1280 with 384", 1, "10", 0, 0, 3,
         "视频连接方式为转发时，720P限制带宽256Kb/s，VGA限制带宽128Kb/s，QVGA与QQVGA限制带宽为其它。"},
        {"relay 320 with 128", 1, "10", 0, 2, 0,
         "视频连接方式为转发时，720P限制带宽256Kb/s，VGA限制带宽128Kb/s，QVGA与QQVGA限制带宽为其它。"},
        {"relay 160 with the other item", 1, "10", 0, 3, 9, nullptr},
        {"direct 320 with 128", 2, "10", 0, 2, 0, nullptr},
        {"no net mode 320 with 2048", -1, "10", 0, 2, 8, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        entry = pagestest::LanEntry(0);
        Model("ZEP6930", "1.0.0");
        entry->netMode = row.netMode;
        AnswerAll(dev);
        CSetVideo& page = OpenVideo();
        // Opening the page has already filled the call list, and the commit counts below must
        // belong to Apply alone.
        messages.shown.clear();
        dev.calls.clear();
        // The four edits are made before Apply, so the checks see the final combination. Rate 26
        // is refused or accepted by the frequency set on the next line, not by the 50 Hz the
        // camera reported.
        Type(page.Control("EditMaxFps"), row.fps);
        Choose(page.Control("ComboFreq"), row.freq);
        Choose(page.Control("ComboFrameSize"), row.size);
        Choose(page.Control("ComboBand"), row.band);
        // Kept as BOOL and compared with exact values, because Apply has a third result: -1 for a
        // camera that is offline.
        const BOOL result = page.Apply();
        if (row.message) {
            EXPECT_EQ(result, FALSE);
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, row.message);
            EXPECT_EQ(messages.shown[0].caption, "视频设置提示");
            EXPECT_EQ(messages.shown[0].style, 48u);
            // A refusal ends Apply before the commit, so the camera holds none of the edits, not
            // even those that were valid.
            EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 0u);
            EXPECT_EQ(ControlText(page.Control("EditMaxFps")), row.fps) << "the edit stays to be mended";
        } else {
            EXPECT_EQ(result, TRUE);
            // The text behind the stream operator is evaluated when the check fails, which means
            // the list has an entry; with an empty list the index is not touched.
            EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
            // The accepted rates, 10, 25 and 26, all differ from the 15 the camera reports. That
            // guarantees a change to send, so a missing commit can't be excused by an empty change
            // list.
            EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 1u);
        }
        video.reset();
    }
}

// The range check uses the frequency now in the combo, not the stored one. Rate 26 is refused at
// 50 Hz, then passes without being typed again once 60 Hz is chosen, and both values go out in the
// same write.
TEST_F(VideoPage, TheFrequencyChosenNowDecidesTheRateRange) {
    AnswerAll(dev);
    CSetVideo& page = OpenVideo();
    Type(page.Control("EditMaxFps"), "26");
    EXPECT_EQ(page.Apply(), FALSE);
    ASSERT_EQ(Texts(), std::vector<std::string>{"当电源频为50HZ时，视频最大帧率的取值范围必须是（1～25）！"});
    Choose(page.Control("ComboFreq"), 1);
    // Drops the opening read's keys, so that the list compared below holds what this write added.
    dev.calls.clear();
    EXPECT_EQ(page.Apply(), TRUE);
    EXPECT_EQ(LanAdds(),
              (std::vector<std::string>{Hex(VideoKeys(pages::kVideoFps).lan), Hex(VideoKeys(pages::kVideoFreq).lan)}));
    EXPECT_STREQ(pages::StoredVideo(*entry).slots[pages::kVideoFps], "26");
    EXPECT_STREQ(pages::StoredVideo(*entry).slots[pages::kVideoFreq], "60");
    EXPECT_EQ(Selected(page.Control("ComboFreq")), 1);
}

// Each of the ten edits differs from the camera's answer, so the write carries twelve adds: the
// administrator name and password, then the ten values. The expected list fixes their order as
// well as their texts.
TEST_F(VideoPage, TheTenSendableValuesInTheirOrderAfterTheAdministratorPair) {
    Model("ZEP6930", "1.0.0");
    AnswerAll(dev);
    // The password in the entry is replaced before the page opens, and the pair must carry this
    // text.
    VQ_ENTRY_TEXT(*entry, adminCredentials.password, "changed-pass");
    CSetVideo& page = OpenVideo();
    dev.calls.clear();
    sheet.calls.clear();
    Choose(page.Control("ComboFrameSize"), 2);
    Type(page.Control("EditMaxFps"), "20");
    Choose(page.Control("ComboQuality"), 4);
    // Item 9 is the entry whose value is "0", so 0x0C000071 goes out as 0 and not as 9.
    Choose(page.Control("ComboBand"), 9);
    // The two rate options share one slot: ticking this one sends the text "quality" in place of
    // the stored "bitrate".
    Tick(page.Control("OptQuality"), true);
    Tick(page.Control("OptShowTime"), false);
    Tick(page.Control("OptAUHeader"), true);
    Tick(page.Control("OptDelay"), false);
    Choose(page.Control("ComboFreq"), 1);
    Choose(page.Control("ComboMflip"), 0);
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].changed, 1);
    EXPECT_TRUE(page.IsModified());
    EXPECT_EQ(sheet.calls.back(), "UpdateApplyButton");
    EXPECT_EQ(page.Apply(), TRUE);
    const auto adds = dev.callsOf("LocalConfigAdd");
    std::vector<std::string> sent;
    for (const auto& call : adds)
        sent.push_back(call.args[1] + "=" + call.args[2]);
    EXPECT_EQ(sent, (std::vector<std::string>{"0x0C000001=admin", "0x0C000002=changed-pass", "0x0C000069=320",
                                              "0x0C00006B=20", "0x0C00006C=5", "0x0C000071=0", "0x0C000072=quality",
                                              "0x0C000073=no", "0x0C000074=yes", "0x0C000075=no", "0x0C000066=60",
                                              "0x0C0000E6=0"}));
    // The set is emptied first and committed last. An add before the removal would be lost, and
    // one after the commit would not be sent with this write.
    EXPECT_EQ(dev.names().front(), "LocalConfigRemoveAll");
    EXPECT_EQ(dev.names().back(), "LocalConfigCommitExecute");
    const pages::VideoRecord& stored = pages::StoredVideo(*entry);
    EXPECT_STREQ(stored.slots[pages::kVideoWidth], "320");
    EXPECT_STREQ(stored.slots[pages::kVideoRateControl], "quality");
    EXPECT_STREQ(stored.slots[pages::kVideoBrightness], "50") << "what was not sent stays";
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].changed, 0);
    EXPECT_FALSE(page.IsModified());
    EXPECT_TRUE(page.Changes().Empty()) << "the page shows what it sent";
}

// Two rules on what counts as a change: five of the controls are for display and are left out of
// the list, and the frame rate is compared as text, so the same number written differently is
// still a change.
TEST_F(VideoPage, TheRateAsTypedAndTheShownOnlyValues) {
    AnswerAll(dev);
    Answer(dev, pages::kVideoFps, "7");
    CSetVideo& page = OpenVideo();
    sheet.calls.clear();
    // Shown only: brightness, contrast, saturation, format, night vision never build a change.
    Type(page.Control("EditBrightness"), "90");
    Type(page.Control("EditContrast"), "10");
    Type(page.Control("EditSaturation"), "20");
    Choose(page.Control("ComboFormat"), 0);
    Choose(page.Control("ComboNightVision"), 2);
    EXPECT_TRUE(page.Changes().Empty());
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].changed, 0);
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(sheet.calls.size(), 5u) << "the Apply button asked each time";
    dev.calls.clear();
    // With an empty change list Apply still succeeds, but it does so without a commit.
    EXPECT_EQ(page.Apply(), TRUE);
    EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 0u) << "nothing sent";
    // 07 against 7 is a change, sent as typed.
    Type(page.Control("EditMaxFps"), "07");
    ASSERT_EQ(page.Changes().Count(), 1);
    EXPECT_STREQ(page.Changes()[0].value, "07");
    // The record takes the typed text and not a cleaned-up number, so 07 is both sent and stored.
    EXPECT_EQ(page.Apply(), TRUE);
    EXPECT_EQ(LanAdds(), std::vector<std::string>{"0x0C00006B"});
    EXPECT_EQ(dev.callsOf("LocalConfigAdd").back().args[2], "07");
    EXPECT_STREQ(pages::StoredVideo(*entry).slots[pages::kVideoFps], "07");
}

// A failed write is not a refused check. Apply returns TRUE, the edit is dropped and the controls
// go back to the record: quality 3 is index 2 again after index 0 was chosen.
TEST_F(VideoPage, AFailedLanWriteShowsTheCachedValuesAndClearsChanged) {
    AnswerAll(dev);
    CSetVideo& page = OpenVideo();
    Choose(page.Control("ComboQuality"), 0);
    ASSERT_EQ(entry->blocks[pages::kRecordVideo].changed, 1);
    dev.willReturn("LocalConfigCommitExecute", {-1});
    dev.errorCode = 4;
    EXPECT_EQ(page.Apply(), TRUE);
    EXPECT_EQ(Texts(), std::vector<std::string>{"设置失败 [超时]!"});
    EXPECT_EQ(Selected(page.Control("ComboQuality")), 2);
    EXPECT_STREQ(pages::StoredVideo(*entry).slots[pages::kVideoQuality], "3");
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].changed, 0);
}

// The record belongs to the entry and outlives the page. The fake's bandwidth is changed between
// the two openings, so index 4 (512) proves the cache was shown and index 8 (2048) proves the
// refresh asked.
TEST_F(VideoPage, ReopenedItShowsTheCacheAndRefreshReadsAgain) {
    AnswerAll(dev);
    OpenVideo();
    video.reset();
    dev.calls.clear();
    Answer(dev, pages::kVideoBandwidth, "2048");
    CSetVideo& page = OpenVideo();
    EXPECT_EQ(dev.count("LocalConfigQueryExecute"), 0u);
    EXPECT_EQ(dev.count("LocalConfigInit"), 0u) << "the record keeps its handle";
    EXPECT_EQ(Selected(page.Control("ComboBand")), 4);
    page.RefreshPage();
    EXPECT_EQ(Selected(page.Control("ComboBand")), 8);
    EXPECT_EQ(sheet.calls.back(), "EnableButtons");
}

// ---- Cloud ------------------------------------------------------------------------------------------
class CloudVideoPage : public AvPageTest {
protected:
    // The two assignments follow the base's SetUp, so nothing done there can replace the cloud
    // entry or the flag.
    void SetUp() override {
        AvPageTest::SetUp();
        lan = false;
        entry = pagestest::CloudEntry();
    }
};

// The answers come in slot order, so the third, "<NULL>", belongs to the width. That slot keeps
// the 320 already stored (index 2), while its neighbours take the new texts, 12 for the rate and 4
// for the quality (index 3).
TEST_F(CloudVideoPage, ANullAnswerKeepsItsSlot) {
    CloudControl()->willReturnText(32, {"yes", "H264", "<NULL>", "12", "4"});
    VQ_ENTRY_TEXT(*entry, platform, "ZEP6720");
    // Put straight into the record without marking it loaded, so opening the page still reads and
    // meets the null answer.
    std::snprintf(pages::StoredVideo(*entry).slots[pages::kVideoWidth], 16, "320");
    CSetVideo& page = OpenVideo();
    // One null answer does not fail the read; the record counts as loaded.
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].loaded, 1);
    EXPECT_STREQ(pages::StoredVideo(*entry).slots[pages::kVideoWidth], "320");
    EXPECT_STREQ(pages::StoredVideo(*entry).slots[pages::kVideoFps], "12");
    EXPECT_EQ(Selected(page.Control("ComboFrameSize")), 2);
    EXPECT_EQ(Selected(page.Control("ComboQuality")), 3);
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].handle, nullptr) << "the slot lives for one request";
    // No rate control reported: neither option chosen, so none is sent unasked.
    EXPECT_EQ(page.Current().rate, -1);
    EXPECT_FALSE(Ticked(page.Control("OptQuality")));
    EXPECT_FALSE(Ticked(page.Control("OptRate")));
    // A write through the control: the cloud keys with the values.
    Choose(page.Control("ComboBand"), 2);
    control->calls.clear();
    EXPECT_EQ(page.Apply(), TRUE);
    // A single key, although the rate control is unknown: -1 on the page against nothing reported
    // is no change. Index 2 of the bandwidth list gives 256.
    EXPECT_EQ(CloudAdds(true), std::vector<std::string>{"0xFD000015=256"});
    EXPECT_EQ(control->count(33), 1u);
    EXPECT_STREQ(pages::StoredVideo(*entry).slots[pages::kVideoBandwidth], "256");
    EXPECT_TRUE(messages.shown.empty());
}

// Offline is tested both when the page shows and when it applies, each time with its own message
// and before the control is touched. Apply returns -1 here, which sets it apart from the FALSE of
// a refused check.
TEST_F(CloudVideoPage, OfflineShowingAndApplyingSendNothing) {
    entry->online = 0;
    CSetVideo& page = OpenVideo();
    EXPECT_EQ(Texts(), std::vector<std::string>{"该设备不在线，不能进行视频设置！"});
    EXPECT_EQ(messages.shown[0].style, 16u);
    Choose(page.Control("ComboQuality"), 3);
    EXPECT_EQ(page.Apply(), -1);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"该设备不在线，不能进行视频设置！", "该设备不在线，不能进行视频设置！"}));
    EXPECT_EQ(messages.shown[1].caption, "视频设置提示");
    EXPECT_TRUE(control->calls.empty());
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].loaded, 0);
}

TEST_F(CloudVideoPage, ABusyApplicationAsksNothing) {
    CloudControl();
    // Set before the page opens, since the read made while opening is what has to be turned away.
    gate->busy = true;
    OpenVideo();
    EXPECT_EQ(Texts(), std::vector<std::string>{"当前应用正忙，请稍候再试！"});
    EXPECT_EQ(messages.shown[0].caption, "提示");
    EXPECT_EQ(control->count(27), 0u);
    // The refused read must leave no hold on the gate behind, or later requests would find the
    // application busy.
    EXPECT_EQ(gate->holders, 0);
}

TEST_F(CloudVideoPage, AFailedWriteShowsTheCachedValuesAndClearsChanged) {
    CloudControl()->willReturnText(32, {"yes", "H264", "640", "15", "3"});
    CSetVideo& page = OpenVideo();
    Choose(page.Control("ComboFrameSize"), 3);
    Type(page.Control("EditMaxFps"), "9");
    ASSERT_EQ(entry->blocks[pages::kRecordVideo].changed, 1);
    // Set after the opening read, so the page is filled and the failure falls on the write.
    control->willReturn(33, {-1});
    EXPECT_EQ(page.Apply(), TRUE);
    EXPECT_EQ(Texts(), std::vector<std::string>{"设置失败!"});
    // The calls are not cleared in between, so the count covers the opening read as well. The two
    // written values are the size and the rate, and they were handed over before the write failed.
    EXPECT_EQ(CloudAdds(true).size(), 17u) << "the read's 15 and the write's 2";
    EXPECT_EQ(Selected(page.Control("ComboFrameSize")), 1);
    EXPECT_EQ(ControlText(page.Control("EditMaxFps")), "15");
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].changed, 0);
    EXPECT_FALSE(page.IsModified());
    // The handle and the gate are given back on the failing path too, just as after a write that
    // succeeds.
    EXPECT_EQ(entry->blocks[pages::kRecordVideo].handle, nullptr);
    EXPECT_EQ(gate->holders, 0);
}

} // namespace
