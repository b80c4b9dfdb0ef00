// The pages' texts (titles, the three failure forms, the message box they go to), the record
// table and the change list's limits, and the capability and firmware gates.
#include <gtest/gtest.h>

#include <algorithm>

#include "PagesRig.h"
#include "apptest/FakeControl.h"
#include "lists/MessageHint.h"
#include "pages/PageGates.h"

using namespace pagestest;

namespace {

// Checks the helpers the pages share, mostly without opening a page: each test runs a table of
// inputs through one helper and names the failing row. The text tests need the string table that
// their fixture installs, because the helpers look up their pieces by id. The gate tests create
// one device entry and overwrite its text fields row by row, so a row has to set every field its
// gate reads. The last test goes through the real messenger and looks for the box among the
// thread's windows.
class PageTexts : public ::testing::Test {
protected:
    void SetUp() override { UsePageTexts(); }
    // The string table is shared by the whole program, so it is taken away again before other
    // tests run.
    void TearDown() override { SetResourceStrings(nullptr); }
};

TEST_F(PageTexts, ResultTextsForLanAndCloudAccountCodes) {
    struct Row {
        int32_t code;
        const char* lan;
        const char* account;
    };
    // Both forms agree on the codes they both know. For 401 and 77 the LAN form leaves the
    // brackets empty, while the account form has a text of its own for 401 and a general one for
    // 77.
    const Row rows[] = {
        {0, "获取失败 [成功]!", "获取失败 [成功]!"},
        {1, "获取失败 [操作失败]!", "获取失败 [操作失败]!"},
        {4, "获取失败 [超时]!", "获取失败 [超时]!"},
        {-1, "获取失败 [请求失败]!", "获取失败 [请求失败]!"},
        {401, "获取失败 []!", "获取失败 [用户名/密码错误或者终端序列号/验证码错误]!"},
        {77, "获取失败 []!", "获取失败 [请求失败，请检查网络连接]!"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(pages::LanFailureText("获取", r.code), r.lan) << r.code;
        EXPECT_EQ(pages::AccountFailureText("获取", r.code), r.account) << r.code;
    }
    // A command's own title in the operation's place; a text holding a format is joined as it is.
    EXPECT_EQ(pages::LanFailureText("重启%s", 4), "重启%s失败 [超时]!");
    // The form for a request that could not be made carries no code, hence no brackets.
    EXPECT_EQ(pages::RequestFailureText(LoadResString(pages::kTextSet)), "设置失败!");
    EXPECT_EQ(pages::PageCaption(pages::kTitleNameStatus), "名称与状态提示");
}

// The constants are ids in the string table, so a changed number would put another text in a
// page's caption.
TEST_F(PageTexts, TitleIds) {
    const uint32_t titles[] = {pages::kTitleNameStatus, pages::kTitleVideo,      pages::kTitleAudio,
                               pages::kTitleEthernet,   pages::kTitleWifi,       pages::kTitleDateTime,
                               pages::kTitleAlarm,      pages::kTitleMaintenance};
    EXPECT_EQ(std::vector<uint32_t>(std::begin(titles), std::end(titles)),
              (std::vector<uint32_t>{109, 110, 111, 112, 113, 144, 151, 379}));
}

TEST(PageRecords, TheRecordTable) {
    const auto& table = pages::RecordTable();
    ASSERT_EQ(table.size(), size_t(kPageBlockCount));
    std::vector<int32_t> types;
    for (size_t i = 0; i < table.size(); ++i) {
        // A record's number is its position in the table.
        EXPECT_EQ(table[i].record, int(i));
        types.push_back(table[i].lanType);
    }
    // Records 7, 8, 12 and 13 have type 0. The last two name record 15 as the one they share with,
    // and that one has type 12.
    EXPECT_EQ(types, (std::vector<int32_t>{4, 12, 5, 12, 12, 2, 3, 0, 0, 8, 7, 6, 0, 0, 12, 12}));
    EXPECT_EQ(pages::FindRecord(12)->sharedWith, 15);
    EXPECT_EQ(pages::FindRecord(13)->sharedWith, 15);
    for (int r : {3, 4, 15})
        EXPECT_TRUE(pages::FindRecord(r)->cloudSlot) << r;
    // Together with the three checks above, this shows that no other record has a cloud slot.
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const pages::RecordUse& u) { return u.cloudSlot; }), 3);
    EXPECT_TRUE(pages::FindRecord(0)->cloudAccount);
    // The table ends at record 15; a number outside it gives null, so callers have to check.
    EXPECT_EQ(pages::FindRecord(16), nullptr);
    EXPECT_EQ(pages::FindRecord(-1), nullptr);
    // Both ends of the range, 0xFD000006 and 0xFD000035, belong to it.
    EXPECT_TRUE(pages::IsRemoteKey(0xFD000006));
    EXPECT_TRUE(pages::IsRemoteKey(0xFD000035));
    EXPECT_FALSE(pages::IsRemoteKey(0xFD000036));
    EXPECT_FALSE(pages::IsRemoteKey(0xFD000005));
    // The type goes into the top byte and the item into the rest: 8 and 12 make 0x0800000C.
    EXPECT_EQ(pages::LanKey(8, 12), 0x0800000Cu);
}

TEST(PageRecords, TheChangeListHoldsAtMost36ValuesOfAtMost127Characters) {
    pages::ChangeList changes;
    EXPECT_TRUE(changes.Add(0x0C00000C, std::string(127, 'v')));
    EXPECT_FALSE(changes.Add(0x0C00000D, std::string(128, 'v'))) << "refused, not cut";
    EXPECT_EQ(changes.Count(), 1);
    EXPECT_EQ(std::string(changes[0].value), std::string(127, 'v'));
    // Adds 35 to the one already there and reaches 36, which also shows that the refused value
    // took no place.
    for (int i = 1; i < 36; ++i)
        EXPECT_TRUE(changes.Add(0x0C00000C + uint32_t(i), "x"));
    EXPECT_FALSE(changes.Add(0x0C000100, "x"));
    EXPECT_EQ(changes.Count(), 36);
    changes.Clear();
    // An equal value returns TRUE although nothing is added: the result tells whether the value
    // was refused, not whether the list grew.
    EXPECT_TRUE(changes.AddIfChanged(1, "same", "same"));
    EXPECT_TRUE(changes.Empty());
    EXPECT_TRUE(changes.AddIfChanged(1, "new", "old"));
    EXPECT_EQ(changes.Count(), 1);
}

TEST(PageGates, FirmwareGatesCompareVersionsAsText) {
    EntryPtr entry(NewDeviceEntry());
    struct Row {
        const char* model;
        const char* version;
        bool open;
    };
    const Row rows[] = {
        {"ZEP6710", "1.3.0", true},   {"ZEP6710", "1.2.9", false},  {"ZEP6710", "1.10.0", false},
        {"ZEP6710", "1.3.0.1", true}, {"ZEP6710", "2.0", true},     {"ZEP6710", "", false},
        {"", "1.3.0", true},          {"", "1.0.0", false},         {"ZEP6720", "0.1", true},
        {"ZEP6930", "", true},        {"ZEP67100", "9.9.9", false}, {"ZEP6711", "1.3.0", false},
    };
    for (const Row& r : rows) {
        VQ_ENTRY_TEXT(*entry, platform, r.model);
        VQ_ENTRY_TEXT(*entry, firmwareVersion, r.version);
        EXPECT_EQ(pages::GateOpen(pages::AudioOutputGate(), *entry), r.open) << r.model << " " << r.version;
    }
    VQ_ENTRY_TEXT(*entry, platform, "");
    EXPECT_EQ(pages::EntryModel(*entry), "ZEP6710");
    // The second member is the answer for models missing from the list; here it opens the gate for
    // "XYZ".
    const pages::FirmwareGate othersAlways{{{"ZEP6710", "1.3.0"}}, true};
    VQ_ENTRY_TEXT(*entry, platform, "XYZ");
    EXPECT_TRUE(pages::GateOpen(othersAlways, *entry));
}

// Bit i of the word sets flag i: 0x00000005 is binary 0101 and gives {1, 0, 1, 0}. Without a 0x or
// 0X prefix the presets stay, though the result is still 0; an empty word also keeps them but
// gives -1.
TEST(PageGates, TheCapabilityWordOverEachGatesPresets) {
    EntryPtr entry(NewDeviceEntry());
    const pages::CapabilityFlags off{{0, 0, 0, 0}}, on{{1, 1, 1, 1}};
    struct Row {
        const char* word;
        pages::CapabilityFlags presets;
        int32_t parsed;
        std::vector<int32_t> flags;
    };
    const Row rows[] = {
        {"0xFFFFFFFF", off, 0, {1, 1, 1, 1}}, {"0x00000005", on, 0, {1, 0, 1, 0}}, {"0X0000000A", off, 0, {0, 1, 0, 1}},
        {"FFFFFFFF", off, 0, {0, 0, 0, 0}},   {"12", on, 0, {1, 1, 1, 1}},         {"", on, -1, {1, 1, 1, 1}},
    };
    for (const Row& r : rows) {
        VQ_ENTRY_TEXT(*entry, hwCaps, r.word);
        // Starts at a value no row expects, so a result that was not written would show.
        int32_t parsed = 99;
        const pages::CapabilityFlags f = pages::ReadCapabilities(*entry, r.presets, &parsed);
        EXPECT_EQ(parsed, r.parsed) << r.word;
        EXPECT_EQ(std::vector<int32_t>(f.flags, f.flags + 4), r.flags) << r.word;
    }
    // The two gates of the sheet's Wi-Fi tab and the format button.
    using pages::GateAnswer;
    struct GateRow {
        const char* model;
        const char* word;
        GateAnswer wifi, card;
    };
    // Wi-Fi follows bit 1 (0x2) and the card bit 3 (0x8), but a set card bit gives Keep, not
    // Enable. An unreadable word disables the card button while an empty one leaves it as it is.
    // ZEP6710, also as the empty model, keeps both whatever the zero word says.
    const GateRow gates[] = {
        {"ZEP6720", "0x00000002", GateAnswer::Enable, GateAnswer::Disable},
        {"ZEP6930", "0x00000008", GateAnswer::Disable, GateAnswer::Keep},
        {"ZEP6720", "nothex", GateAnswer::Disable, GateAnswer::Disable},
        {"ZEP6720", "", GateAnswer::Disable, GateAnswer::Keep},
        {"ZEP6710", "0x00000000", GateAnswer::Keep, GateAnswer::Keep},
        {"", "0x00000000", GateAnswer::Keep, GateAnswer::Keep},
    };
    for (const GateRow& g : gates) {
        VQ_ENTRY_TEXT(*entry, platform, g.model);
        VQ_ENTRY_TEXT(*entry, hwCaps, g.word);
        EXPECT_EQ(pages::WifiTabGate(*entry), g.wifi) << g.model << " " << g.word;
        EXPECT_EQ(pages::StorageCardGate(*entry), g.card) << g.model << " " << g.word;
    }
}

class PageMessageBox : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        UsePageTexts();
    }
};

TEST_F(PageMessageBox, TheApplicationsBoxWithThePropertySheetsOwnerKind) {
    PropertyHost page; // any window stands for the page
    vq::apptest::FakeControlHost host;
    ASSERT_TRUE(page.Open());
    // Show returns while the box is still open, which is why the test can look for it afterwards.
    pages::MessageHintMessenger().Show(&page, "获取失败!", pages::PageCaption(pages::kTitleVideo),
                                       pages::kStyleFailure);
    std::vector<CMessageHint*> boxes;
    // The callback cannot capture, so the vector travels through the LPARAM. FromHandlePermanent
    // gives null for a window without a CWnd of its own, and the cast drops the page's window,
    // leaving just the message boxes.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM found) -> BOOL {
            if (auto* box = dynamic_cast<CMessageHint*>(CWnd::FromHandlePermanent(hwnd)))
                reinterpret_cast<std::vector<CMessageHint*>*>(found)->push_back(box);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->Text(), "获取失败!");
    EXPECT_EQ(boxes[0]->Caption(), "视频设置提示");
    EXPECT_EQ(boxes[0]->Style(), 16u);
    EXPECT_EQ(boxes[0]->m_nOwnerKind, kBoxPropertySheet);
    // The box is closed and its remaining messages are handled before the page that owns it goes
    // out of scope.
    boxes[0]->DestroyWindow();
    skinapp::Pump();
}

} // namespace
