// The audio page in its window from the shipped skin: the output gate by model and firmware, the
// reads with and without output support, the gain checks, the change list with its numbers and
// the refused output settings, and the cloud camera's offline ways.
#include <gtest/gtest.h>

#include "AvPagesRig.h"

using namespace avtest;
using pages::AudioKeys;
using pages::ControlText;
using pages::CSetAudio;
using skinapp::Pump;

namespace {

// The two texts differ in one word, 获取 for a read and 设置 for an edit, so a test that compares them
// also tells which step refused the output.
const char* const kNoOutputRead = "无法获取音频输出参数，请将您的终端固件版本升级到1.3.0或以上版本！";
const char* const kNoOutputSet = "无法设置音频输出参数，请将您的终端固件版本升级到1.3.0或以上版本！";

// Fills the fake camera with one answer per slot under its LAN key. The values follow the slot
// order: three inputs, then three outputs. Tests below rely on them as the held state, above all
// the gains 50 and 30, to decide what counts as a change.
void AnswerAll(vq::apptest::FakeDevSetup& dev) {
    const char* values[pages::kAudioSlotCount] = {"yes", "no", "50", "yes", "yes", "30"};
    for (int i = 0; i < pages::kAudioSlotCount; ++i)
        dev.configAnswers[AudioKeys(static_cast<pages::AudioSlot>(i)).lan] = values[i];
}

// Gives the keys of the first count slots. Since the inputs come first, 3 means the inputs alone
// and 6 adds the outputs.
std::vector<std::string> Keys(bool lan, int count) {
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) {
        const auto& k = AudioKeys(static_cast<pages::AudioSlot>(i));
        keys.push_back(Hex(lan ? k.lan : k.cloud));
    }
    return keys;
}

// Copies the stored slots into strings, so that comparisons go by content and a failure prints
// readable values.
std::vector<std::string> Slots(DeviceEntry& entry) {
    std::vector<std::string> out;
    for (const auto& slot : pages::StoredAudio(entry).slots)
        out.emplace_back(slot);
    return out;
}

using AudioPage = AvPageTest;

TEST_F(AudioPage, TheOutputEntriesOnlyWithSupport) {
    struct Row {
        const char* platform;
        const char* version;
        bool output;
    } rows[] = {{"ZEP6710", "1.3.0", true},   {"ZEP6710", "1.3.0.1", true}, {"ZEP6710", "1.2.9", false},
                {"ZEP6710", "1.10.0", false}, {"", "1.3.0", true},          {"ZEP6720", "0.1", true},
                {"ZEP6930", "", true},        {"ZEP7000", "9.9.9", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.platform) + " " + row.version);
        // A new entry for each row, so that neither the loaded flag nor the slots of the row
        // before can satisfy the checks.
        entry = pagestest::LanEntry(0);
        Model(row.platform, row.version);
        AnswerAll(dev);
        dev.calls.clear();
        messages.shown.clear();
        CSetAudio& page = OpenAudio();
        EXPECT_EQ(LanAdds(), Keys(true, row.output ? 6 : 3));
        EXPECT_EQ(entry->blocks[pages::kRecordAudio].loaded, 1);
        if (row.output) {
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_EQ(Slots(*entry), (std::vector<std::string>{"yes", "no", "50", "yes", "yes", "30"}));
            EXPECT_TRUE(Ticked(page.Control("OptOutputEnable")));
            EXPECT_EQ(ControlText(page.Control("EditOutputGain")), "30");
        } else {
            ASSERT_EQ(Texts(), std::vector<std::string>{kNoOutputRead});
            EXPECT_EQ(messages.shown[0].caption, "音频设置提示");
            EXPECT_EQ(messages.shown[0].style, 64u);
            // The fake camera would answer yes, yes and 30 for the outputs here too. The slots
            // hold no, no and 0 because those keys were not asked for.
            EXPECT_EQ(Slots(*entry), (std::vector<std::string>{"yes", "no", "50", "no", "no", "0"}));
            EXPECT_FALSE(Ticked(page.Control("OptOutputEnable")));
            EXPECT_EQ(ControlText(page.Control("EditOutputGain")), "0");
        }
        // Filling the controls from the slots must not count as an edit, or a page just opened
        // would already have something to send.
        EXPECT_TRUE(page.Changes().Empty());
        // The page is closed before the next row replaces the entry it was opened on.
        audio.reset();
    }
    // The cloud keys, output ones with support only.
    lan = false;
    for (bool output : {true, false}) {
        entry = pagestest::CloudEntry();
        Model("ZEP6710", output ? "1.3.0" : "1.2.0");
        // There may be no control yet on the first pass, hence the test. On the second pass the
        // old calls are dropped so that CloudAdds sees one opening only.
        if (control) control->calls.clear();
        OpenAudio();
        EXPECT_EQ(CloudAdds(), Keys(false, output ? 6 : 3));
        audio.reset();
    }
}

TEST_F(AudioPage, TheExportsStopAtTheFirstFailure) {
    Model("ZEP6720", "1.0");
    AnswerAll(dev);
    dev.willReturn("LocalConfigExport", {0, -1}); // the second export fails
    // A marker put in before the read: if it is still there afterwards, the output gain was not
    // written.
    std::snprintf(pages::StoredAudio(*entry).slots[pages::kAudioOutputGain], 16, "77");
    OpenAudio();
    EXPECT_EQ(dev.count("LocalConfigExport"), 2u) << "input enable, then the failing one";
    // A failed export still leaves the block loaded, unlike a failed query, which the next test
    // shows leaving the flag at 0.
    EXPECT_EQ(entry->blocks[pages::kRecordAudio].loaded, 1);
    const auto slots = Slots(*entry);
    EXPECT_EQ(slots[0], "yes");
    EXPECT_EQ(slots[5], "77") << "the outputs only after the three inputs";
}

TEST_F(AudioPage, AFailingReadTellsTheCodeAndLeavesTheFlags) {
    AnswerAll(dev);
    dev.willReturn("LocalConfigQueryExecute", {-1});
    // The code picks the text in brackets of the message expected below.
    dev.errorCode = 4;
    OpenAudio();
    EXPECT_EQ(Texts(), std::vector<std::string>{"获取失败 [超时]!"});
    EXPECT_EQ(entry->blocks[pages::kRecordAudio].loaded, 0);
    EXPECT_EQ(sheet.calls.front(), "DisableButtons");
    // The buttons are switched off before the read and must come back on after a failed one too,
    // or the sheet would stay unusable.
    EXPECT_TRUE(sheet.buttonsOn);
}

// Both ends of 0 to 100 are accepted. The input is checked before the output and the first fault
// ends the check, so the last row, with both fields empty, gives the input message alone.
TEST_F(AudioPage, TheGainChecks) {
    struct Row {
        const char* platform;
        const char* input;
        const char* output;
        const char* message; // null: accepted
    } rows[] = {
        {"ZEP6720", "100", "30", nullptr},
        {"ZEP6720", "0", "100", nullptr},
        {"ZEP6720", "101", "30", "音频输入增益值必须为0~100之间的整数（0表示无增益）！"},
        {"ZEP6720", "-5", "30", "音频输入增益值必须为0~100之间的整数（0表示无增益）！"},
        {"ZEP6720", "", "30", "音频输入增益值必须为0~100之间的整数（0表示无增益）！"},
        {"ZEP6720", "50", "", "音频输出增益值必须为0~100之间的整数（0表示无增益）！"},
        {"ZEP6720", "50", "200", "音频输出增益值必须为0~100之间的整数（0表示无增益）！"},
        {"ZEP6720", "", "", "音频输入增益值必须为0~100之间的整数（0表示无增益）！"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.input) + " / " + row.output);
        entry = pagestest::LanEntry(0);
        Model(row.platform, "1.0");
        AnswerAll(dev);
        CSetAudio& page = OpenAudio();
        // Messages and calls from opening are dropped, leaving just what typing and Apply cause.
        messages.shown.clear();
        dev.calls.clear();
        Type(page.Control("EditInputGain"), row.input);
        Type(page.Control("EditOutputGain"), row.output);
        const BOOL result = page.Apply();
        if (row.message) {
            EXPECT_EQ(result, FALSE);
            EXPECT_EQ(Texts(), std::vector<std::string>{row.message});
            EXPECT_EQ(messages.shown[0].style, 48u);
            // A refused gain stops Apply before anything is committed to the camera.
            EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 0u);
        } else {
            EXPECT_EQ(result, TRUE);
            EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        }
        audio.reset();
    }
}

TEST_F(AudioPage, TheOutputGainIsCheckedAlsoWithoutSupport) {
    Model("ZEP6710", "1.2.9");
    AnswerAll(dev);
    CSetAudio& page = OpenAudio();
    messages.shown.clear();
    // Cleared while the camera holds "0": the number is the same, so no change and no message.
    Type(page.Control("EditOutputGain"), "");
    EXPECT_TRUE(messages.shown.empty());
    // Apply checks the text in the field, not the change list. The empty field therefore fails
    // here although it made no change while typing.
    EXPECT_EQ(page.Apply(), FALSE);
    EXPECT_EQ(Texts(), std::vector<std::string>{"音频输出增益值必须为0~100之间的整数（0表示无增益）！"});
}

TEST_F(AudioPage, GainsAreComparedAsNumbersAndSentAsTyped) {
    Model("ZEP6930", "1.0");
    AnswerAll(dev);
    CSetAudio& page = OpenAudio();
    // 050 reads as 50, the number already held, so nothing changes. 05 reads as 5, which does
    // differ, and the list then keeps the text as typed, with its zero.
    Type(page.Control("EditInputGain"), "050");
    EXPECT_TRUE(page.Changes().Empty());
    EXPECT_EQ(entry->blocks[pages::kRecordAudio].changed, 0);
    Type(page.Control("EditInputGain"), "05");
    ASSERT_EQ(page.Changes().Count(), 1);
    EXPECT_STREQ(page.Changes()[0].value, "05");
    // An empty output gain counts as "0" while typing.
    Type(page.Control("EditOutputGain"), "");
    ASSERT_EQ(page.Changes().Count(), 2);
    EXPECT_EQ(page.Changes()[1].key, AudioKeys(pages::kAudioOutputGain).lan);
    EXPECT_STREQ(page.Changes()[1].value, "0");
    // Every value in order.
    Type(page.Control("EditOutputGain"), "31");
    // Each tick is the opposite of the answer the camera gave (yes, no, yes, yes), so all six
    // settings end up changed.
    Tick(page.Control("OptInputEnable"), false);
    Tick(page.Control("OptInputAllAvailable"), true);
    Tick(page.Control("OptOutputEnable"), false);
    Tick(page.Control("OptOutputAllAvailable"), false);
    EXPECT_EQ(entry->blocks[pages::kRecordAudio].changed, 1);
    dev.calls.clear();
    EXPECT_EQ(page.Apply(), TRUE);
    std::vector<std::string> sent;
    for (const auto& call : dev.callsOf("LocalConfigAdd"))
        sent.push_back(call.args[1] + "=" + call.args[2]);
    // Two entries go ahead of the settings. The settings follow in slot order, not in the order of
    // editing: the input gain was edited first but is sent third.
    EXPECT_EQ(sent,
              (std::vector<std::string>{"0x0C000001=admin", "0x0C000002=first-pass", "0x0C000085=no", "0x0C000086=yes",
                                        "0x0C000087=05", "0x0C0000D9=no", "0x0C0000DA=no", "0x0C0000DB=31"}));
    // After a successful Apply the entry takes over the sent texts, 05 included, and its changed
    // flag falls back to 0.
    EXPECT_EQ(Slots(*entry), (std::vector<std::string>{"no", "yes", "05", "no", "no", "31"}));
    EXPECT_EQ(entry->blocks[pages::kRecordAudio].changed, 0);
}

TEST_F(AudioPage, WithoutSupportTheOutputIsRefusedAtOnceAndOnlyInputsAreSent) {
    Model("ZEP6710", "1.2.9");
    AnswerAll(dev);
    CSetAudio& page = OpenAudio();
    EXPECT_EQ(Texts(), std::vector<std::string>{kNoOutputRead});
    // Reading again repeats the notice; it is not held back after the first time.
    page.RefreshPage();
    EXPECT_EQ(Texts(), (std::vector<std::string>{kNoOutputRead, kNoOutputRead})) << "after every read";
    messages.shown.clear();
    Tick(page.Control("OptOutputEnable"), true);
    EXPECT_EQ(Texts(), std::vector<std::string>{kNoOutputSet});
    EXPECT_EQ(messages.shown[0].style, 64u);
    EXPECT_FALSE(Ticked(page.Control("OptOutputEnable"))) << "the page shows what it holds";
    EXPECT_TRUE(page.Changes().Empty());
    EXPECT_EQ(entry->blocks[pages::kRecordAudio].changed, 0);
    EXPECT_FALSE(page.IsModified());
    Type(page.Control("EditOutputGain"), "40");
    EXPECT_EQ(ControlText(page.Control("EditOutputGain")), "0");
    // One message for the tick and one for the gain. Putting the old value back into a control
    // must not raise a further one.
    EXPECT_EQ(messages.shown.size(), 2u);
    // An input edit with an output edit: the input goes, the output is refused again.
    Type(page.Control("EditInputGain"), "60");
    Tick(page.Control("OptOutputAllAvailable"), true);
    // The one change is the input gain, 50 to 60. The refused tick neither enters the list nor
    // removes what is there.
    ASSERT_EQ(page.Changes().Count(), 1);
    EXPECT_EQ(entry->blocks[pages::kRecordAudio].changed, 1);
    dev.calls.clear();
    EXPECT_EQ(page.Apply(), TRUE);
    EXPECT_EQ(LanAdds(), std::vector<std::string>{"0x0C000087"});
    EXPECT_EQ(Slots(*entry), (std::vector<std::string>{"yes", "no", "60", "no", "no", "0"}));
}

// Runs the page against a cloud entry instead of a LAN one. The base set-up comes first, and its
// lan flag and entry are then replaced before a test opens the page.
class CloudAudioPage : public AvPageTest {
protected:
    void SetUp() override {
        AvPageTest::SetUp();
        lan = false;
        entry = pagestest::CloudEntry();
    }
};

TEST_F(CloudAudioPage, OfflineShowingAndApplyingSendNothing) {
    entry->online = 0;
    CSetAudio& page = OpenAudio();
    EXPECT_EQ(Texts(), std::vector<std::string>{"该设备不在线，不能进行音频设置！"});
    Type(page.Control("EditInputGain"), "20");
    // Offline gives -1, apart from FALSE for a refused gain and TRUE for success. The typed 20 is
    // a valid gain, so the value is not the reason.
    EXPECT_EQ(page.Apply(), -1);
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].text, "该设备不在线，不能进行音频设置！");
    EXPECT_EQ(messages.shown[1].caption, "音频设置提示");
    EXPECT_EQ(messages.shown[1].style, 16u);
    EXPECT_TRUE(control->calls.empty());
}

TEST_F(CloudAudioPage, AReadAndAWriteThroughTheControl) {
    Model("ZEP6720", "1.0");
    CloudControl()->willReturnText(32, {"yes", "<NULL>", "40", "no", "no", "20"});
    // The read answers <NULL> for this slot, which leaves the stored value alone. The yes planted
    // here must therefore show up in the slots and as a tick.
    std::snprintf(pages::StoredAudio(*entry).slots[pages::kAudioInputAllAvailable], 16, "yes");
    CSetAudio& page = OpenAudio();
    EXPECT_EQ(Slots(*entry), (std::vector<std::string>{"yes", "yes", "40", "no", "no", "20"}));
    EXPECT_TRUE(Ticked(page.Control("OptInputAllAvailable")));
    Tick(page.Control("OptOutputEnable"), true);
    control->calls.clear();
    EXPECT_EQ(page.Apply(), TRUE);
    // Only the edited setting is written, not the whole block; the other five stay as read.
    EXPECT_EQ(CloudAdds(true), std::vector<std::string>{"0xFD00002C=yes"});
    EXPECT_EQ(Slots(*entry)[3], "yes");
    EXPECT_TRUE(messages.shown.empty());
    // Whatever took the gate during the read and the write has let go of it by the end.
    EXPECT_EQ(gate->holders, 0);
}

} // namespace
