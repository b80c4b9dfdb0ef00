// The Wi-Fi scan dialog over the recording DevSetup fake, on its shipped skin and the UI layer's
// virtual clock: the survey's attempts within their budget, the security kinds, the list, taking a
// network back to the page, and the sheet's count lowered once by every way out.
#include "pages/ScanWiFi.h"
#include "LanPagesRig.h"
#include "lists/LocalFrame.h"
#include "pages/SetWiFi.h"
#include "ui/W32Clock.h"

using namespace pagestest;

namespace {

// Keeps the balance and the totals apart, so that an unmatched call shows: one opening with two
// closings would leave open at -1 and closed at 2.
class CountingSheet : public pages::SheetChildren {
public:
    int open = 0, opened = 0, closed = 0;
    void ChildOpened() override {
        ++open;
        ++opened;
    }
    void ChildClosed() override {
        --open;
        ++closed;
    }
};

// One record of the survey as the fake hands it out. Values are plain text, and quality carries no
// percent sign: the list adds it, so "80" is shown as "80%".
std::map<uint32_t, std::string> Network(const char* essid, const char* enc, const char* wpa, const char* wpa2,
                                        const char* keyManagement, const char* quality) {
    return {{0xFE00000C, essid}, {0xFE00000D, enc},           {0xFE00000E, wpa},
            {0xFE00000F, wpa2},  {0xFE000010, keyManagement}, {0xFE000011, quality}};
}

class ScanWifi;
// The replacement for LocalWirelessScanExecute is a lambda without captures, so it reaches the
// running fixture through this pointer.
ScanWifi* g_test = nullptr;

class ScanWifi : public LanPageTest {
protected:
    void SetUp() override {
        LanPageTest::SetUp();
        g_test = this;
        // The survey's run as the camera takes its time: the virtual clock moves while it runs.
        fakeExecute = Exports().LocalWirelessScanExecute;
        // Wraps the function that was in the table, so results queued with willReturn still apply.
        // The start time is noted before the call, and the clock moves after it by 300 ms for a
        // success or 200 ms for a failure unless a test changes these.
        Exports().LocalWirelessScanExecute = [](LocalWirelessScanHandle h) {
            g_test->executeTimes.push_back(g_test->clock.nowUs() / 1000);
            const int32_t r = g_test->fakeExecute(h);
            g_test->clock.advanceMs(r == 0 ? g_test->successMs : g_test->failureMs);
            return r;
        };
        // All sixteen fields get an empty answer first; the lines below then overwrite the few
        // that matter, so the loop has to come before them.
        for (uint32_t i = 0; i < 16; ++i)
            dev.configAnswers[pages::kLanWifiFirstField + i] = "";
        // The page's own settings before any scan: network "home", WEP, key "old-key". Tests that
        // leave the dialog without taking a network expect to find these again.
        dev.configAnswers[pages::kLanWifiFirstField] = "1";
        dev.configAnswers[pages::kLanWifiFirstField + 1] = "home";
        dev.configAnswers[pages::kLanWifiFirstField + 2] = "WEP";
        dev.configAnswers[pages::kLanWifiFirstField + 4] = "old-key";
        // The three networks cover three kinds: "home" is WPA2-PSK, "cafe 100%" has no encryption
        // and "lab" is WEP. The percent sign in the second name must reach the list unchanged.
        dev.networks = {Network("home", "1", "1", "1", "2", "80"), Network("cafe 100%", "0", "0", "0", "0", "35"),
                        Network("lab", "1", "0", "0", "0", "60")};
    }
    void TearDown() override {
        // The page is destroyed and the message queue run before the counts are checked, so that a
        // dialog still closing has finished by then.
        page.reset();
        skinapp::Pump();
        // The wrapper is taken out before g_test is cleared, because it uses that pointer without
        // a check.
        Exports().LocalWirelessScanExecute = fakeExecute;
        g_test = nullptr;
        EXPECT_EQ(pages::CScanWiFi::Alive(), 0);
        EXPECT_EQ(sheetChildren.open, 0);
        LanPageTest::TearDown();
    }
    // The page shown, its scan dialog opened by its button.
    pages::CScanWiFi* Open() {
        page = std::make_unique<pages::CSetWiFi>(Context());
        // Set before the button is clicked, so that the opening of the dialog is counted.
        page->SetSheetChildren(&sheetChildren);
        EXPECT_TRUE(page->Create(pages::kWifiTemplate, nullptr));
        page->Activate();
        Click(page->Skin()->GetManager(), page->Skin()->Find<DuiLib::CControlUI>("BtnSearchWiFi"));
        skinapp::Pump();
        return page->ScanDialog();
    }
    void Click(DuiLib::CPaintManagerUI& pm, DuiLib::CControlUI* control) {
        ASSERT_NE(control, nullptr);
        pm.SendNotify(control, "click");
    }
    void Click(pages::CScanWiFi* dialog, const char* name) {
        Click(dialog->GetSkinWindow()->GetManager(), dialog->Control(name));
    }
    std::vector<std::string> Row(pages::CScanWiFi* dialog, int i) {
        std::vector<std::string> out;
        for (int column = 0; column < 4; ++column)
            out.push_back(dialog->GetItemText(dialog->List(), i, column));
        return out;
    }
    // The first argument of each Init call, which is the attempt's timeout in milliseconds as
    // text, in the order of the calls.
    std::vector<std::string> InitTimeouts() const {
        std::vector<std::string> out;
        for (const auto& call : dev.callsOf("LocalWirelessScanInit"))
            out.push_back(call.args[0]);
        return out;
    }

    vq::ui::W32ClockSource tickSource{clock};
    decltype(Exports().LocalWirelessScanExecute) fakeExecute = nullptr;
    std::vector<int64_t> executeTimes;
    // How far the virtual clock moves for one Execute call, by its result; the budget test sets
    // failureMs anew for each row.
    uint32_t successMs = 300, failureMs = 200;
    CountingSheet sheetChildren;
    std::unique_ptr<pages::CSetWiFi> page;
};

TEST(ScanClassification, SecurityKinds) {
    struct Row {
        long enc, wpa, wpa2, keyManagement;
        const char* kind;
    };
    // No encryption gives NONE whatever the other flags say. With key management 2, WPA2 wins over
    // WPA when both are set. With 4, a WPA2 flag gives WPA-PSK, and neither flag gives WEP.
    const Row rows[] = {
        {0, 1, 1, 2, "NONE"}, {1, 1, 0, 2, "WPA-PSK"}, {1, 1, 1, 2, "WPA2-PSK"}, {1, 0, 1, 2, "WPA2-PSK"},
        {1, 0, 0, 4, "WEP"},  {1, 1, 1, 4, "WPA-PSK"}, {1, 0, 1, 4, "WPA-PSK"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(pages::ClassifyNetwork(r.enc, r.wpa, r.wpa2, r.keyManagement), r.kind)
            << r.enc << r.wpa << r.wpa2 << r.keyManagement;
}

TEST_F(ScanWifi, ASurveyListsTheNetworks) {
    pages::CScanWiFi* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(sheetChildren.open, 1);
    EXPECT_EQ(dialog->RowCount(), 0) << "the survey waits for the button";
    Click(dialog, "BtnSearch");
    ASSERT_EQ(dialog->RowCount(), 3);
    EXPECT_EQ(Row(dialog, 0), (std::vector<std::string>{"1", "home", "WPA2-PSK", "80%"}));
    EXPECT_EQ(Row(dialog, 1), (std::vector<std::string>{"2", "cafe 100%", "NONE", "35%"}));
    EXPECT_EQ(Row(dialog, 2), (std::vector<std::string>{"3", "lab", "WEP", "60%"}));
    EXPECT_EQ(InitTimeouts(), std::vector<std::string>{"15000"});
    // Serial and user are those LanEntry() puts in the entry; the address is not set there.
    const auto init = dev.callsOf("LocalWirelessScanInit")[0];
    EXPECT_EQ(init.args[1], "192.168.1.10");
    EXPECT_EQ(init.args[5], "SN2002");
    EXPECT_EQ(init.args[7], "admin");
    EXPECT_EQ(dev.count("LocalWirelessScanUninit"), 1u);
    EXPECT_TRUE(dialog->Control("BtnSearch")->IsEnabled());
    EXPECT_TRUE(messages.shown.empty());
    // A new survey discards the rows of the last one.
    dev.networks.pop_back();
    Click(dialog, "BtnSearch");
    EXPECT_EQ(dialog->RowCount(), 2);
}

TEST_F(ScanWifi, AttemptsWithinTheBudget) {
    struct Row {
        const char* what;
        std::initializer_list<int32_t> results; // of the Execute calls
        uint32_t failureMs;
        std::vector<std::string> timeouts; // of the Init calls
        int rows;
        bool message;
    };
    // Each attempt gets what is left of 15000 ms, but at least 5000, and there are at most three.
    // Only the time spent in attempts counts, not the pause: 15000 - 200 = 14800, then 14600. A
    // failure of 16000 ms uses up everything, so the next two get 5000 each.
    const Row rows[] = {
        {"success at once", {0}, 200, {"15000"}, 3, false},
        {"two failures, then success", {-1, -1, 0}, 200, {"15000", "14800", "14600"}, 3, false},
        {"three failures", {-1, -1, -1}, 200, {"15000", "14800", "14600"}, 0, true},
        {"slow failures use up the budget", {-1, -1, 0}, 16000, {"15000", "5000", "5000"}, 3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        pages::CScanWiFi* dialog = Open();
        ASSERT_NE(dialog, nullptr);
        // Opening the page has left calls in the log, and earlier rows their times and messages;
        // the checks below count only what this survey does.
        dev.calls.clear();
        executeTimes.clear();
        messages.shown.clear();
        dev.willReturn("LocalWirelessScanExecute", row.results);
        failureMs = row.failureMs;
        Click(dialog, "BtnSearch");
        EXPECT_EQ(InitTimeouts(), row.timeouts);
        EXPECT_EQ(dialog->RowCount(), row.rows);
        EXPECT_EQ(dev.count("LocalWirelessScanUninit"), row.timeouts.size()) << "every handle released";
        // 1500 ms between the end of a failed attempt and the next.
        for (size_t i = 1; i < executeTimes.size(); ++i)
            EXPECT_EQ(executeTimes[i] - executeTimes[i - 1], static_cast<int64_t>(row.failureMs) + 1500);
        if (row.message) {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, "搜索无线设备失败!");
            EXPECT_EQ(messages.shown[0].caption, "搜索无线设备提示");
            EXPECT_EQ(messages.shown[0].style, pages::kStyleFailure);
        } else {
            EXPECT_TRUE(messages.shown.empty());
        }
        EXPECT_TRUE(dialog->Control("BtnSearch")->IsEnabled());
        // Dialog and page are taken down within the row, so the next Open() starts from nothing.
        Click(dialog, "BtnClose");
        skinapp::Pump();
        page.reset();
    }
}

TEST_F(ScanWifi, NoFirstHandleOrNoScanRecordEndsSilently) {
    pages::CScanWiFi* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // A null handle from the first Init ends the survey at once: no Execute, no second attempt and
    // no message.
    dev.willReturn("LocalWirelessScanInit", {0});
    Click(dialog, "BtnSearch");
    EXPECT_EQ(dialog->RowCount(), 0);
    EXPECT_EQ(dev.count("LocalWirelessScanExecute"), 0u);
    entry->index = 5; // the scan has no such record
    // The survey above logged its Init call; without clearing, the count of 0 below could not
    // hold.
    dev.calls.clear();
    Click(dialog, "BtnSearch");
    EXPECT_EQ(dev.count("LocalWirelessScanInit"), 0u);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(dialog->Control("BtnSearch")->IsEnabled());
}

TEST_F(ScanWifi, TakingAWpa2NetworkFillsThePageAndAWriteSendsWpa) {
    pages::CScanWiFi* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Click(dialog, "BtnSearch");
    Click(dialog, "BtnSelect");
    EXPECT_EQ(page->ScanDialog(), dialog) << "no selection: the dialog stays open";
    // Row 0 is "home", listed as WPA2-PSK. The page has it as OptWpa, and the write below sends
    // the plain "WPA-PSK".
    dialog->List()->SelectItem(0);
    Click(dialog, "BtnSelect");
    skinapp::Pump();
    EXPECT_EQ(page->ScanDialog(), nullptr);
    EXPECT_EQ(sheetChildren.closed, 1);
    EXPECT_TRUE(page->Skin()->Find<DuiLib::COptionUI>("OptWpa")->IsSelected());
    EXPECT_EQ(page->Skin()->Find<DuiLib::CEditUI>("EdtEssid")->GetText(), "home");
    EXPECT_EQ(page->Skin()->Find<DuiLib::CEditUI>("EdtPwd")->GetText(), "") << "the key cleared";
    Type(page->Skin(), "EdtPwd", "new-key");
    dev.calls.clear();
    EXPECT_EQ(page->ApplyPage(), TRUE);
    // Only the values added on the Wi-Fi record's handle are looked at; at least five are needed
    // because the fifth is read below.
    const auto adds = AddsOn(entry->blocks[pages::kRecordWifi].handle);
    ASSERT_GE(adds.size(), 5u);
    EXPECT_EQ(adds[2], "0x0300000E=WPA-PSK");
    EXPECT_EQ(adds[4], "0x03000010=new-key");
}

TEST_F(ScanWifi, AScannedNameOver32BytesIsFilledInAndRefused) {
    // 33 bytes is one over the limit. The dialog hands the name over uncut, and it is the page's
    // apply that refuses it.
    dev.networks = {Network(std::string(33, 'w').c_str(), "0", "0", "0", "0", "50")};
    pages::CScanWiFi* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Click(dialog, "BtnSearch");
    dialog->List()->SelectItem(0);
    Click(dialog, "BtnSelect");
    skinapp::Pump();
    EXPECT_EQ(page->Skin()->Find<DuiLib::CEditUI>("EdtEssid")->GetText(), std::string(33, 'w'));
    EXPECT_EQ(page->ApplyPage(), FALSE);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadResString(pages::kTextEssidTooLong));
}

TEST_F(ScanWifi, EveryWayOutLowersTheSheetsCountOnceAndLeavesThePageAsItWas) {
    for (const char* way : {"BtnClose", "BtnCancel", "WM_CLOSE", "page gone"}) {
        SCOPED_TRACE(way);
        // Counters start at zero for each way out, and must do so before Open() raises them.
        sheetChildren = CountingSheet();
        pages::CScanWiFi* dialog = Open();
        ASSERT_NE(dialog, nullptr);
        Click(dialog, "BtnSearch");
        dialog->List()->SelectItem(1); // chosen in the list but not taken
        // A std::string, so that the comparisons below look at the text and not at pointers.
        const std::string way_ = way;
        if (way_ == "WM_CLOSE")
            ::SendMessageA(dialog->m_hWnd, WM_CLOSE, 0, 0);
        else if (way_ == "page gone")
            page.reset();
        else
            Click(dialog, way);
        skinapp::Pump();
        EXPECT_EQ(pages::CScanWiFi::Alive(), 0);
        EXPECT_EQ(sheetChildren.opened, 1);
        EXPECT_EQ(sheetChildren.closed, 1);
        // With the page destroyed there is nothing left to inspect; the counts above have already
        // been checked for this way.
        if (!page) continue;
        EXPECT_EQ(page->ScanDialog(), nullptr);
        // These are still the camera's values from SetUp, not those of the "cafe 100%" row
        // selected above.
        EXPECT_EQ(page->Skin()->Find<DuiLib::CEditUI>("EdtEssid")->GetText(), "home");
        EXPECT_TRUE(page->Skin()->Find<DuiLib::COptionUI>("OptWep")->IsSelected());
        EXPECT_EQ(page->Skin()->Find<DuiLib::CEditUI>("EdtPwd")->GetText(), "old-key");
        EXPECT_EQ(entry->blocks[pages::kRecordWifi].changed, 0);
        // A second click opens a new one; while it is open the button activates it.
        Click(page->Skin()->GetManager(), page->Skin()->Find<DuiLib::CControlUI>("BtnSearchWiFi"));
        pages::CScanWiFi* second = page->ScanDialog();
        ASSERT_NE(second, nullptr);
        Click(page->Skin()->GetManager(), page->Skin()->Find<DuiLib::CControlUI>("BtnSearchWiFi"));
        EXPECT_EQ(page->ScanDialog(), second);
        // One dialog alive after two clicks shows that the second click made no other.
        EXPECT_EQ(pages::CScanWiFi::Alive(), 1);
        Click(second, "BtnClose");
        skinapp::Pump();
        page.reset();
    }
}

} // namespace
