// The name and status page in its window from the shipped skins: a cloud camera over the
// recording CloudAcct fake, a LAN camera over the recording DevSetup fake. The requests' items,
// what the record and the entry keep, the shown texts, the name checks under both ANSI code pages,
// the change and the rename's message to the device list.
#include <gtest/gtest.h>

#include "AvPagesRig.h"
#include "apptest/FakeCloudAcct.h"
#include "lists/AppMessages.h"
#include "pages/SetNameAndStatus.h"
#include "shell/CloudLogIn.h"

using namespace avtest;
using pages::ControlText;
using pages::CSetNameAndStatus;
using skinapp::Pump;

namespace {

// Runs the name and status page in a window while scripted fakes answer for the camera, then looks
// at what the page asked, stored and showed. The cloud and LAN fixtures prepare the entry and the
// model; a test puts the fakes' answers in place before Open, because the first query has run by
// the time Open returns. After that it types into the edit box, calls Apply, and reads the outcome
// from the recorded calls, the entry's record, the controls and the messages. The recorders keep
// adding up, so a test that looks at one step clears them first.
const std::string kChinese = "\xe4\xb8\xad"; // U+4E2D, two bytes under 936

// The expected messages are joined from these pieces: 117 and 116 give "获取失败", 118 and 116 give
// "设置失败", and a caption is 109 followed by 119 for a notice or 120 for an error. Changing one text
// here therefore changes several expectations below.
void UseNameTexts() {
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    const std::pair<uint32_t, const char*> texts[] = {
        {106, "在线"},
        {107, "不在线"},
        {109, "名称与状态"},
        {116, "失败"},
        {117, "获取"},
        {118, "设置"},
        {119, "提示"},
        {120, "错误"},
        {168, "设备名称长度应小于等于50个字符！"},
        {170, "设备名称不允许输入特殊字符[\"][>],[<],[&],[$],[']!"},
        {289, "超时"},
        {414, "text 414"},
        {415, "text 415"},
        {416, "成功"},
        {420, "请求失败！"},
        {422, "用户名或者密码错误！"},
        {425, "系统错误！"},
        {435, "终端已被删除！"},
    };
    for (const auto& [id, text] : texts)
        strings->table.byId[id] = text;
    SetResourceStrings(strings);
}

class NamePage : public AvPageTest {
protected:
    void SetUp() override {
        AvPageTest::SetUp();
        UseNameTexts();
        // The session id is application-wide state. The cloud requests carry it as their second
        // item, and TearDown clears it so that the next test does not inherit it.
        app::Session().sessionId = "session-42";
    }
    // The page is destroyed first, while the base fixture's entry, sheet and messenger that it
    // works with are still in place.
    void TearDown() override {
        page.reset();
        app::Session().sessionId.clear();
        AvPageTest::TearDown();
    }
    // Builds the page from the fixture's present state, so the entry, the model and the fakes'
    // answers have to be set beforehand. It uses EXPECT_TRUE because a fatal assertion cannot be
    // used in a function that returns a value.
    CSetNameAndStatus& Open() {
        pages::PageContext c = Context(pages::kRecordNameStatus, pages::kTitleNameStatus, 0);
        page = std::make_unique<CSetNameAndStatus>(c);
        EXPECT_TRUE(page->Create(pages::kNameStatusPageTemplate, nullptr));
        // Messages posted during creation are handled before the page is activated.
        Pump();
        page->ActivatePage();
        return *page;
    }
    // Turns the recorded calls into "key=value" strings in call order, so that one comparison
    // checks the items, their values and their order. The first argument of the call is left out.
    std::vector<std::string> Added(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& call : cloud.callsOf(name))
            out.push_back(call.args[1] + "=" + call.args[2]);
        return out;
    }
    // Declared before the page, so that it outlives the page even if the members are destroyed
    // without TearDown having reset it.
    vq::apptest::FakeCloudAcct cloud;
    std::unique_ptr<CSetNameAndStatus> page;
};

// Everything before the first digit is dropped and the rest is kept, letters included: "ZEP6720B"
// gives "6720B". A name without a digit stays whole. The result is the prefix of the firmware
// versions the page shows.
TEST(NameStatus, ModelNumberText) {
    const std::pair<const char*, const char*> rows[] = {{"ZEP6710", "6710"},
                                                        {"ZEP6720", "6720"},
                                                        {"ZEP6930", "6930"},
                                                        {"X100", "100"},
                                                        {"ZEP6720B", "6720B"},
                                                        {"Camera", "Camera"},
                                                        {"", ""}};
    for (const auto& [platform, text] : rows)
        EXPECT_EQ(pages::ModelNumberText(platform), text) << platform;
}

// ---- Cloud --------------------------------------------------------------------------------------------
class CloudNamePage : public NamePage {
protected:
    void SetUp() override {
        NamePage::SetUp();
        lan = false;
        entry = pagestest::CloudEntry();
        // The version differs from the 1.2.0 that the query answers below, so a test can tell that
        // the answer reached the entry.
        Model("ZEP6720", "1.0.0");
    }
};

TEST_F(CloudNamePage, TheQueryStoresTheNameAndTheFirmware) {
    // Needed while Open builds the request, whose first item is this base with the service path
    // appended. It is unset right after Open so that other tests do not run with it.
    setenv("VQ_CLOUD_SERVICE_BASE", "http://127.0.0.1:8089", 1);
    // The top byte of a key is the operation and the rest is the item: 0x0A is operation 10, the
    // query. The rename uses operation 11, so the name is 0x0A00000F here and 0x0B00000F there.
    cloud.answers = {{0x0A00000F, "Front door"}, {0x0A000013, "1.2.0"}};
    CSetNameAndStatus& p = Open();
    unsetenv("VQ_CLOUD_SERVICE_BASE");
    const auto init = cloud.callsOf("RemoteServiceInit").at(0);
    EXPECT_EQ(init.args[0], "30000");
    EXPECT_EQ(init.args[1], "10");
    EXPECT_EQ(Added("RemoteServiceAdd"),
              (std::vector<std::string>{"0x0A000001=http://127.0.0.1:8089/ipcam/ssservice", "0x0A000005=session-42",
                                        "0x0A00000E=SN1001", "0x0A000009=0"}));
    // The answered version is kept twice, in the page's record and in the entry itself; the name
    // is checked in the record.
    EXPECT_STREQ(pages::StoredName(*entry).name, "Front door");
    EXPECT_STREQ(pages::StoredName(*entry).currentVersion, "1.2.0");
    EXPECT_STREQ(entry->firmwareVersion, "1.2.0");
    EXPECT_EQ(ControlText(p.Control("EditName")), "Front door");
    EXPECT_EQ(ControlText(p.Control("TextSerialNum")), "SN1001");
    // The model number and the answered version joined by a dot: "ZEP6720" gives "6720", and with
    // "1.2.0" that makes "6720.1.2.0".
    EXPECT_EQ(ControlText(p.Control("TextCurFirmVer")), "6720.1.2.0");
    EXPECT_EQ(p.Control("TextModel"), nullptr) << "the cloud skin";
    EXPECT_EQ(entry->blocks[pages::kRecordNameStatus].loaded, 1);
    EXPECT_TRUE(messages.shown.empty());
    // The handle is kept for the entry: a refresh uses it again.
    p.RefreshPage();
    EXPECT_EQ(cloud.count("RemoteServiceInit"), 1u);
    EXPECT_EQ(cloud.count("RemoteServiceExecute"), 2u);
    EXPECT_EQ(cloud.count("RemoteServiceUninit"), 0u) << "the cloud device window releases it";
}

// With error 1 the text is chosen by the code the service answered, even by "0", which reads as
// success although the call failed. "-9" has no text of its own and gets the same one as "-500".
// Another error, such as 4, goes through the account failure text instead.
TEST_F(CloudNamePage, TheFailuresOfTheQuery) {
    struct Row {
        int32_t error;
        const char* code;
        std::string text;
    } rows[] = {{1, "0", "成功"},
                {1, "-401", "用户名或者密码错误！"},
                {1, "-415", "终端已被删除！"},
                {1, "-500", "请求失败！"},
                {1, "-9", "请求失败！"},
                {4, "", pages::AccountFailureText("获取", 4)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        // A new entry for each row, since the entry keeps the handle and the loaded flag from the
        // query before.
        entry = pagestest::CloudEntry();
        messages.shown.clear();
        // A scripted result is used up by one call; after that the fake goes back to succeeding.
        // The rename test relies on this for its second Apply.
        cloud.willReturn("RemoteServiceExecute", {-1});
        cloud.errorCode = row.error;
        cloud.answers = {{0x0A00000C, row.code}};
        Open();
        // Fatal on a mismatch, because the next lines index the first message.
        ASSERT_EQ(Texts(), std::vector<std::string>{row.text});
        EXPECT_EQ(messages.shown[0].caption, "名称与状态提示");
        EXPECT_EQ(messages.shown[0].style, 0u);
        EXPECT_EQ(entry->blocks[pages::kRecordNameStatus].loaded, 0);
        EXPECT_EQ(ControlText(page->Control("EditName")), "") << "nothing shown";
        // The page has to go before the next round replaces the entry it works on.
        page.reset();
    }
    // The last row's expectation comes from the function the page is expected to use, so its
    // beginning is pinned here independently.
    EXPECT_EQ(rows[5].text.rfind("获取失败 [", 0), 0u);
}

// A handle of 0 means the query cannot be started. This message has no closing mark and takes the
// error caption (109 and 120), unlike a query that was sent and failed, which takes the notice
// caption (109 and 119).
TEST_F(CloudNamePage, WithoutAHandleTheGetFailsUnderTheErrorCaption) {
    cloud.willReturn("RemoteServiceInit", {0});
    Open();
    EXPECT_EQ(Texts(), std::vector<std::string>{"获取失败"});
    EXPECT_EQ(messages.shown[0].caption, "名称与状态错误");
    EXPECT_EQ(messages.shown[0].style, 0u);
    EXPECT_EQ(cloud.count("RemoteServiceExecute"), 0u);
}

TEST_F(CloudNamePage, TheRenameAndItsRefusals) {
    cloud.answers = {{0x0A00000F, "Front door"}, {0x0A000013, "1.2.0"}};
    CSetNameAndStatus& p = Open();
    // Drops the query's calls, so that the counts and the at(0) below concern the write alone.
    cloud.calls.clear();
    Type(p.Control("EditName"), "Back door  ");
    EXPECT_EQ(entry->blocks[pages::kRecordNameStatus].changed, 1);
    cloud.willReturn("RemoteServiceExecute", {-1});
    cloud.errorCode = 1;
    // The service's result code for operation 11, the counterpart of 0x0A00000C in the query.
    cloud.answers[0x0B00000C] = "-415";
    // A refused write still returns TRUE: the user is told by the message and the page goes back
    // to the stored name. FALSE is what a name that fails the page's own checks returns, as the
    // LAN test below shows.
    EXPECT_EQ(p.Apply(), TRUE);
    // The write adds an ASCII "!" to the text, which already ends in a full-width one; the query
    // shows the same text without it.
    EXPECT_EQ(Texts(), std::vector<std::string>{"终端已被删除！!"});
    EXPECT_EQ(ControlText(p.Control("EditName")), "Front door") << "the stored name again";
    EXPECT_EQ(entry->blocks[pages::kRecordNameStatus].changed, 0);
    EXPECT_EQ(cloud.count("RemoteServiceUninit"), 1u) << "the write's handle lives for one write";
    // Accepted: the trimmed name under operation 11.
    cloud.calls.clear();
    messages.shown.clear();
    Type(p.Control("EditName"), " Back door ");
    // The "-415" answer is still in the fake, but the call itself now succeeds, so the code is not
    // turned into a message.
    EXPECT_EQ(p.Apply(), TRUE);
    EXPECT_EQ(cloud.callsOf("RemoteServiceInit").at(0).args[1], "11");
    const auto added = Added("RemoteServiceAdd");
    // The first item, the service address, is counted but not compared, because this test sets no
    // base address.
    ASSERT_EQ(added.size(), 5u);
    EXPECT_EQ(added[1], "0x0B000005=session-42");
    EXPECT_EQ(added[2], "0x0B00000E=SN1001");
    EXPECT_EQ(added[3], "0x0B000009=0");
    EXPECT_EQ(added[4], "0x0B00000F=Back door");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_STREQ(pages::StoredName(*entry).name, "Back door");
    EXPECT_EQ(ControlText(p.Control("EditName")), "Back door");
    EXPECT_EQ(sheet.calls.back(), "UpdateApplyButton");
    // "-500" on the write is the system error.
    cloud.willReturn("RemoteServiceExecute", {-1});
    // The query shows the general request failure for this code, so the two operations do not
    // share one table of texts.
    cloud.answers[0x0B00000C] = "-500";
    Type(p.Control("EditName"), "Gate");
    p.Apply();
    EXPECT_EQ(Texts(), std::vector<std::string>{"系统错误！!"});
}

// The page reaches the list through the entry's property window, whose parent is the list. The
// message carries the entry's index in lParam, and wParam leads to the new name, which OwnedTexts
// holds until the receiver takes it.
TEST_F(CloudNamePage, ARenameTellsTheDeviceListThatOwnsTheProperties) {
    skinapp::ProbeDialog list(Spec("CGetPassward"));
    ASSERT_TRUE(list.Create(126));
    skinapp::ProbeDialog properties(Spec("CAddLocalDevice"), &list);
    ASSERT_TRUE(properties.Create(138, &list));
    entry->propertyWindow = &properties;
    entry->index = 4;
    cloud.answers = {{0x0A00000F, "Front door"}};
    CSetNameAndStatus& p = Open();
    // Empties the queue before the rename. Nothing may pump between Apply and PeekMessageA, or the
    // message would be dispatched and no longer be there to find.
    Pump();
    Type(p.Control("EditName"), "Garden");
    EXPECT_EQ(p.Apply(), TRUE);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, list.m_hWnd, WM_DEVICE_NAME_CHANGED, WM_DEVICE_NAME_CHANGED, PM_REMOVE));
    EXPECT_EQ(msg.lParam, 4);
    EXPECT_EQ(OwnedTexts::Take(list.m_hWnd, msg.wParam), std::optional<std::string>("Garden"));
    // Taking the text also removes it from the store; one left pending would have no owner to
    // release it.
    EXPECT_EQ(OwnedTexts::Pending(), 0u);
    // Nothing when the properties window is gone.
    entry->propertyWindow = nullptr;
    Type(p.Control("EditName"), "Yard");
    p.Apply();
    EXPECT_FALSE(PeekMessageA(&msg, list.m_hWnd, WM_DEVICE_NAME_CHANGED, WM_DEVICE_NAME_CHANGED, PM_REMOVE));
    // Torn down from the inside out: the page, then the properties window, then its parent.
    page.reset();
    properties.DestroyWindow();
    list.DestroyWindow();
}

// ---- LAN ----------------------------------------------------------------------------------------------
class LanNamePage : public NamePage {
protected:
    void SetUp() override {
        NamePage::SetUp();
        dev.scanRecords[0][0xFF000017] = "192.168.1.20";
        dev.scanRecords[0][0xFF00001A] = "192.168.1.21";
        // The values go to consecutive keys from 0x0400000C: "1.3.0" at index 4 is 0x04000010, the
        // current firmware, and "m" at index 10 is 0x04000016. A changed order here shows up as
        // values in the wrong controls.
        const char* values[] = {"Porch", "up", "IPC-100", "H2", "1.3.0", "1.0.0", "77", "0", "Maker", "c", "m"};
        for (uint32_t i = 0; i < 11; ++i)
            dev.configAnswers[0x0400000C + i] = values[i];
        Model("ZEP6930", "");
    }
};

TEST_F(LanNamePage, TheElevenValuesAndTheScanAddresses) {
    entry->online = 2;
    CSetNameAndStatus& p = Open();
    // The type is also the top byte of the keys exported below, 0x04.
    EXPECT_EQ(dev.callsOf("LocalConfigInit").at(0).args[1], "4") << "the name status handle";
    std::vector<std::string> exported;
    for (const auto& call : dev.callsOf("LocalConfigExport"))
        exported.push_back(call.args[1] + "/" + call.args[2]);
    // The number after the slash is the size passed with the export: 64 for the name, 128 for the
    // others.
    EXPECT_EQ(exported,
              (std::vector<std::string>{"0x0400000C/64", "0x0400000D/128", "0x0400000E/128", "0x0400000F/128",
                                        "0x04000010/128", "0x04000011/128", "0x04000012/128", "0x04000013/128",
                                        "0x04000014/128", "0x04000015/128", "0x04000016/128"}));
    // The values have several sources. The serial number is in none of the eleven answers, the two
    // addresses come from the scan record, and the firmware lines combine the "6930" of the
    // entry's model with the answered version, while TextModel shows the camera's own "IPC-100".
    const std::pair<const char*, const char*> shown[] = {{"EditName", "Porch"},
                                                         {"TextSerialNum", "SN2002"},
                                                         {"TextEthAddress", "192.168.1.20"},
                                                         {"TextWifiAddress", "192.168.1.21"},
                                                         {"TextOnlineStatus", "不在线"},
                                                         {"TextModel", "IPC-100"},
                                                         {"TextHardwareVer", "H2"},
                                                         {"TextCurFirmVer", "6930.1.3.0"},
                                                         {"TextFactoryFirmVer", "6930.1.0.0"},
                                                         {"TextManufacturer", "Maker"}};
    for (const auto& [control, text] : shown)
        EXPECT_EQ(ControlText(p.Control(control)), text) << control;
    // This last answer has no control in the list above, so it is checked in the record.
    EXPECT_STREQ(pages::StoredName(*entry).mode, "m");
    EXPECT_TRUE(messages.shown.empty());
}

// The name was already read by the first export, yet the edit box stays empty: the controls are
// filled once all the values have arrived. This failure brings no message either.
TEST_F(LanNamePage, AFailingFifthExportStopsTheRestAndShowsNothing) {
    dev.willReturn("LocalConfigExport", {0, 0, 0, 0, -1});
    CSetNameAndStatus& p = Open();
    EXPECT_EQ(dev.count("LocalConfigExport"), 5u);
    EXPECT_EQ(ControlText(p.Control("EditName")), "");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(p.ShownOnce());
}

// A LAN failure names its code in brackets, here 4 as text 289, and uses style 16 where the cloud
// query uses 0.
TEST_F(LanNamePage, AFailedQueryTellsItsCode) {
    dev.willReturn("LocalConfigQueryExecute", {-1});
    dev.errorCode = 4;
    Open();
    EXPECT_EQ(Texts(), std::vector<std::string>{"获取失败 [超时]!"});
    EXPECT_EQ(messages.shown[0].caption, "名称与状态提示");
    EXPECT_EQ(messages.shown[0].style, 16u);
}

// The limit of 50 is measured in the ANSI code page and not in UTF-8. Under 936 this Chinese
// character takes two bytes, so 25 of them make 50 and pass while 26 make 52 and are refused.
// Under 1252 the same 26 pass, although they are 78 bytes of UTF-8.
TEST_F(LanNamePage, TheNameChecksUnderBothCodePages) {
    // The code page applies beyond this test, so the one found here is put back at the end.
    const UINT saved = GetACP();
    struct Row {
        UINT codePage;
        std::string name;
        const char* message; // null: accepted
    } rows[] = {
        {936, std::string(50, 'a'), nullptr},
        {936, std::string(51, 'a'), "设备名称长度应小于等于50个字符！"},
        {1252, std::string(51, 'a'), "设备名称长度应小于等于50个字符！"},
        {936,
         [] {
             std::string s;
             for (int i = 0; i < 26; ++i)
                 s += kChinese;
             return s;
         }(),
         "设备名称长度应小于等于50个字符！"},
        {936,
         [] {
             std::string s;
             for (int i = 0; i < 25; ++i)
                 s += kChinese;
             return s;
         }(),
         nullptr},
        {1252,
         [] {
             std::string s;
             for (int i = 0; i < 26; ++i)
                 s += kChinese;
             return s;
         }(),
         nullptr},
        {936, "Bob's camera", "设备名称不允许输入特殊字符[\"][>],[<],[&],[$],[']!"},
        {1252, "a<b", "设备名称不允许输入特殊字符[\"][>],[<],[&],[$],[']!"},
        {936, "", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.codePage) + " " + row.name);
        ASSERT_TRUE(W32SetACP(row.codePage));
        entry = pagestest::LanEntry(0);
        CSetNameAndStatus& p = Open();
        // Opening the page has made calls of its own; clearing here leaves what typing and Apply
        // do.
        messages.shown.clear();
        dev.calls.clear();
        Type(p.Control("EditName"), row.name);
        const BOOL result = p.Apply();
        if (row.message) {
            EXPECT_EQ(result, FALSE);
            EXPECT_EQ(Texts(), std::vector<std::string>{row.message});
            // A refused name is a warning with style 48, not the 16 of a failed request, and
            // nothing is committed.
            EXPECT_EQ(messages.shown[0].style, 48u);
            EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 0u);
        } else {
            EXPECT_EQ(result, TRUE);
            // The streamed text is evaluated when the expectation fails, and then there is a first
            // message to read.
            EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
            ASSERT_EQ(dev.callsOf("LocalConfigAdd").size(), 1u) << "the name, and no administrator items";
            // The name is read under type 4 as 0x0400000C and written under type 12 as 0x0C00000C;
            // the item number stays the same.
            EXPECT_EQ(dev.callsOf("LocalConfigAdd")[0].args[1], "0x0C00000C");
            EXPECT_EQ(dev.callsOf("LocalConfigAdd")[0].args[2], row.name);
        }
        page.reset();
    }
    W32SetACP(saved);
}

// The typed text is compared untrimmed to decide whether there is a change, but sent trimmed.
// "Porch  " over a stored "Porch" is therefore written, as "Porch".
TEST_F(LanNamePage, TheChangeTrimmedThroughAShortLivedHandle) {
    CSetNameAndStatus& p = Open();
    dev.calls.clear();
    sheet.calls.clear();
    EXPECT_EQ(p.Apply(), TRUE);
    EXPECT_EQ(dev.count("LocalConfigInit"), 0u) << "an unchanged name sends nothing";
    Type(p.Control("EditName"), "Porch  ");
    EXPECT_EQ(entry->blocks[pages::kRecordNameStatus].changed, 1) << "trailing blanks are a change";
    EXPECT_EQ(sheet.calls, std::vector<std::string>{"UpdateApplyButton"});
    EXPECT_EQ(p.Apply(), TRUE);
    // The write opens its own handle of type 12 and closes it again, which is the one
    // LocalConfigUninit counted below.
    EXPECT_EQ(dev.callsOf("LocalConfigInit").at(0).args[1], "12");
    EXPECT_EQ(dev.callsOf("LocalConfigAdd").at(0).args[2], "Porch");
    EXPECT_EQ(dev.count("LocalConfigUninit"), 1u);
    EXPECT_STREQ(pages::StoredName(*entry).name, "Porch");
    // A failed write shows the stored name again and clears the changed flag.
    dev.calls.clear();
    Type(p.Control("EditName"), "Shed");
    dev.willReturn("LocalConfigCommitExecute", {-1});
    dev.errorCode = 4;
    EXPECT_EQ(p.Apply(), TRUE);
    EXPECT_EQ(Texts(), std::vector<std::string>{"设置失败 [超时]!"});
    EXPECT_EQ(ControlText(p.Control("EditName")), "Porch");
    EXPECT_EQ(entry->blocks[pages::kRecordNameStatus].changed, 0);
    EXPECT_EQ(dev.count("LocalConfigUninit"), 1u);
    // The camera's scan record gone: 118 and 116, nothing sent.
    app::Lan().scan = nullptr;
    messages.shown.clear();
    Type(p.Control("EditName"), "Shed");
    p.Apply();
    // Without brackets, because no request was made that could have returned a code.
    EXPECT_EQ(Texts(), std::vector<std::string>{"设置失败!"});
}

} // namespace
