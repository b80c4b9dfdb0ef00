// The properties window on the fake control: the cloud control's preparation as call scripts, the
// page sets and their order, the captions, the refresh routing, the control's exception event, the
// close of each kind and the objects freed once.
#include <gtest/gtest.h>

#include "PropertyRig.h"
#include "apptest/FakeDevSetup.h"

using namespace propertytest;
using property::CDeviceProperty;
using property::CSetPropertySheet;
using property::PageKind;

namespace {

// Writes a call's arguments as one comma-separated line, texts as they are and others as numbers.
// An empty last text leaves a trailing comma, so 1 followed by an empty key reads "1,".
std::string ArgsOf(const vq::apptest::ControlCall& call) {
    std::string out;
    for (const app::ControlArg& a : call.args) {
        if (!out.empty()) out += ",";
        out += a.kind == app::ControlArg::Kind::Text ? a.text : std::to_string(a.l);
    }
    return out;
}

// One scripted run: answers pairs a method's dispatch id with the value the fake control returns,
// calls lists the methods expected in order, and the last two fields are what the entry must hold
// afterwards.
struct PreparationRow {
    const char* what;
    int32_t online;
    std::vector<std::pair<DISPID, int32_t>> answers;
    std::vector<std::string> calls;
    int32_t initResult, registerResult;
};

TEST_F(PropertyTest, CloudPreparationRunsEachStepOnlyAfterTheOneBeforeSucceeded) {
    // The ids follow the order of the steps: 7 answers SetDefaultConfigInfo, 8
    // AddDeviceServiceInfo, 1 Init and 2 Register. Any answer but 0 stops the chain, negative or
    // positive. With Init answering 5, Register is not called, so initResult is 5 and
    // registerResult stays -1.
    const std::vector<PreparationRow> rows = {
        {"online",
         1,
         {{7, 0}, {8, 0}, {1, 0}, {2, 0}},
         {"SetDefaultConfigInfo", "AddDeviceServiceInfo", "Init", "Register"},
         0,
         0},
        {"offline", 0, {}, {}, -1, -1},
        {"defaults refused", 1, {{7, -1}}, {"SetDefaultConfigInfo"}, -1, -1},
        {"service refused", 1, {{7, 0}, {8, 3}}, {"SetDefaultConfigInfo", "AddDeviceServiceInfo"}, -1, -1},
        {"init failed", 1, {{7, 0}, {8, 0}, {1, 5}}, {"SetDefaultConfigInfo", "AddDeviceServiceInfo", "Init"}, 5, -1},
        {"register failed",
         1,
         {{7, 0}, {8, 0}, {1, 0}, {2, 4}},
         {"SetDefaultConfigInfo", "AddDeviceServiceInfo", "Init", "Register"},
         0,
         4},
    };
    for (const PreparationRow& row : rows) {
        SCOPED_TRACE(row.what);
        // The fixture's lists gather the pages of every window it opens, so they are emptied for
        // each row; otherwise the comparisons below would also see the earlier rows' pages.
        made.clear();
        contexts.clear();
        EntryPtr entry = MakeEntry(true);
        entry->online = row.online;
        entry->initResult = 77; // the window's own -1 replaces whatever the entry held
        CDeviceProperty* window = OpenScripted(entry.get(), true, [&row](vq::apptest::FakeControl& c) {
            for (const auto& [id, value] : row.answers)
                c.willReturn(id, {value});
        });
        ASSERT_NE(window, nullptr);
        ASSERT_NE(control, nullptr);
        // Compares the whole list, so an extra call after a failed step fails the test just as a
        // missing one does.
        EXPECT_EQ(control->names(), row.calls);
        EXPECT_EQ(entry->initResult, row.initResult);
        EXPECT_EQ(entry->registerResult, row.registerResult);
        // The arguments are checked only in rows that get as far as the second call, because
        // calls[1] does not exist in the shorter ones.
        if (row.calls.size() >= 2) {
            EXPECT_EQ(ArgsOf(control->calls[0]),
                      "0,127.0.0.1,5060,example,sip.example,127.0.0.2,3478,user77,typed-secret,");
            EXPECT_EQ(ArgsOf(control->calls[1]),
                      "1,cam1001,SN1001,127.0.0.1,5060,example,sip.example,127.0.0.2,3478,OEM7");
        }
        if (row.calls.size() == 4) {
            EXPECT_EQ(ArgsOf(control->calls[2]), "0,0,0");
            EXPECT_EQ(ArgsOf(control->calls[3]), "cam1001,60,15");
        }
        // The sheet opens in every case, with the four cloud pages in order.
        ASSERT_NE(window->Sheet(), nullptr);
        EXPECT_TRUE(::IsWindow(window->Sheet()->GetSafeHwnd()));
        EXPECT_EQ(window->Sheet()->CaptionCopy(), "Hall(SN1001)");
        EXPECT_EQ(made, (std::vector<std::string>{"name", "video", "audio", "alarm"}));
        ASSERT_EQ(contexts.size(), 4u);
        EXPECT_EQ(contexts[0].control, nullptr) << "the name page goes through the account service";
        for (size_t i = 1; i < 4; ++i)
            EXPECT_EQ(contexts[i].control, &window->ControlWrapper());
        for (const pages::PageContext& c : contexts) {
            EXPECT_EQ(c.entry, entry.get());
            EXPECT_FALSE(c.lan);
            EXPECT_EQ(c.sheet, static_cast<pages::PageSheet*>(window->Sheet()));
        }
        // Closing: the control's end, both windows gone, the entry forgets them.
        control->calls.clear();
        control->setDefault(6, 0);
        window->SendMessage(WM_CLOSE);
        skinapp::Pump();
        EXPECT_EQ(control->names(), std::vector<std::string>{"UnInit"});
        EXPECT_EQ(ArgsOf(control->calls[0]), "0");
        EXPECT_EQ(entry->propertyWindow, nullptr);
        EXPECT_EQ(entry->propertyOpen, 0);
        // The counters must be back at zero in each row, so a leaked window shows up in the row
        // that caused it.
        EXPECT_EQ(CDeviceProperty::Alive(), 0);
        EXPECT_EQ(CSetPropertySheet::Alive(), 0);
        EXPECT_EQ(RecordingPage::alive, 0);
    }
}

TEST_F(PropertyTest, LanCameraOpensEightPagesCaptionedFromItsScanRecord) {
    vq::apptest::FakeDevSetup dev;
    dev.scanRecords.push_back({{0xFF00000D, "SCAN-SN-1"}});
    app::Lan().scan = vq::apptest::MakeHandle(900);
    EntryPtr entry = MakeEntry(false);
    // Gives the entry a name that must not show up: the caption of a LAN camera comes from the
    // scan record, which here holds only a serial, so nothing stands before the bracket.
    VQ_ENTRY_TEXT(*entry, name, "ignored");
    CWnd* made1 = property::CreatePropertyWindow(&list, entry.get(), false);
    skinapp::Pump();
    ASSERT_NE(made1, nullptr);
    auto* window = static_cast<CDeviceProperty*>(made1);
    EXPECT_EQ(entry->propertyWindow, made1);
    EXPECT_EQ(entry->propertyOpen, 1);
    ASSERT_NE(window->Sheet(), nullptr);
    EXPECT_EQ(window->Sheet()->CaptionCopy(), "(SCAN-SN-1)");
    // Also fixes the tab order that the index-based tests rely on: datetime is at 1 and
    // maintenance at 7, counted from 0.
    EXPECT_EQ(made, (std::vector<std::string>{"name", "datetime", "video", "audio", "ethernet", "wifi", "alarm",
                                              "maintenance"}));
    for (const pages::PageContext& c : contexts) {
        EXPECT_TRUE(c.lan);
        EXPECT_EQ(c.control, nullptr);
    }
    ASSERT_NE(host.Control(app::kDevicePropertyControlId), nullptr);
    EXPECT_TRUE(host.Control(app::kDevicePropertyControlId)->calls.empty()) << "a LAN camera's control stays idle";

    // A second request brings the sheet forward and makes nothing.
    property::ActivatePropertyWindow(made1);
    EXPECT_EQ(CDeviceProperty::Alive(), 1);
    EXPECT_EQ(CSetPropertySheet::Alive(), 1);
    EXPECT_EQ(::GetActiveWindow(), window->Sheet()->GetSafeHwnd());

    // Closing clears the changed flags of seven records and leaves the others.
    for (PageBlock& block : entry->blocks)
        block.changed = 1;
    window->SendMessage(WM_CLOSE);
    skinapp::Pump();
    for (int record = 0; record < kPageBlockCount; ++record) {
        const bool cleared =
            record == 0 || record == 3 || record == 4 || record == 5 || record == 6 || record == 12 || record == 13;
        EXPECT_EQ(entry->blocks[record].changed, cleared ? 0 : 1) << record;
    }
    EXPECT_EQ(entry->propertyWindow, nullptr);
    app::Lan().scan = nullptr;

    // The scan record gone: an empty serial.
    dev.scanRecords.clear();
    // The same entry is opened again, which works only because the first close made it forget its
    // window. Without a record the sheet still opens, with "()" as its caption.
    app::Lan().scan = vq::apptest::MakeHandle(901);
    made.clear();
    CWnd* again = property::CreatePropertyWindow(&list, entry.get(), false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(static_cast<CDeviceProperty*>(again)->Sheet()->CaptionCopy(), "()");
    again->SendMessage(WM_CLOSE);
    skinapp::Pump();
    app::Lan().scan = nullptr;
}

// The same index means different pages in the two sets: 1 is the date and time page of a LAN
// camera but the video page of a cloud one. The last index of each set, 7 and 3, is tried as well.
TEST_F(PropertyTest, RefreshGoesToThePageAtTheActiveIndexOfEachKind) {
    struct Row {
        bool cloud;
        int index;
        PageKind kind;
    };
    for (const Row& row : {Row{false, 1, PageKind::DateTime}, Row{true, 1, PageKind::Video},
                           Row{false, 7, PageKind::Maintenance}, Row{true, 3, PageKind::Alarm}}) {
        SCOPED_TRACE(std::to_string(row.cloud) + " " + std::to_string(row.index));
        EntryPtr entry = MakeEntry(row.cloud);
        CDeviceProperty* window = OpenScripted(entry.get(), row.cloud, AllSucceed);
        ASSERT_NE(window, nullptr);
        CSetPropertySheet* sheet = window->Sheet();
        ASSERT_NE(sheet, nullptr);
        sheet->ShowPage(row.index);
        EXPECT_EQ(sheet->ActiveIndex(), row.index);
        RecordingPage* page = Page(row.kind);
        ASSERT_NE(page, nullptr);
        // Showing the page may already have read it, so the count is taken and the log emptied
        // after ShowPage and just before the click.
        const int before = page->reads;
        log.clear();
        Click(sheet, "BtnRefresh");
        // The sheet posts the refresh to the properties window, so the read happens only while the
        // messages are pumped.
        skinapp::Pump();
        EXPECT_EQ(page->reads, before + 1);
        // The whole log is compared, which also proves that no other page was read.
        EXPECT_EQ(log, std::vector<std::string>{std::string(KindName(row.kind)) + " read"});
        window->SendMessage(WM_CLOSE);
        skinapp::Pump();
    }
}

TEST_F(PropertyTest, EncryptedStreamAsksTheKeyAndEndedCallsSayBye) {
    EntryPtr entry = MakeEntry(true);
    CDeviceProperty* window = OpenScripted(entry.get(), true, AllSucceed);
    ASSERT_NE(window, nullptr);
    // Finds the key prompt among this thread's top-level windows. It answers only if there is
    // exactly one, so nullptr can mean none or several; where none is expected at the end, the
    // Alive count settles it.
    auto prompt = [] {
        std::vector<CAuthVideoEncrypt*> found;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND hwnd, LPARAM out) -> BOOL {
                // FromHandlePermanent returns only objects that MFC already keeps for a handle, so
                // foreign windows give nullptr and the cast filters the rest.
                if (auto* p = dynamic_cast<CAuthVideoEncrypt*>(CWnd::FromHandlePermanent(hwnd)))
                    reinterpret_cast<std::vector<CAuthVideoEncrypt*>*>(out)->push_back(p);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found.size() == 1 ? found[0] : nullptr;
    };
    // Status 1 with OK: the typed key.
    control->calls.clear();
    control->FireException(property::kExceptionEncrypted, 1);
    skinapp::Pump();
    CAuthVideoEncrypt* p = prompt();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->IsModal());
    // The typed text must come back unchanged as the second argument of SetVideoEncryptionInfo,
    // after the 1.
    p->Control("EdtVideoRTPKey")->SetText("k-123");
    p->SendMessage(WM_COMMAND, IDOK, 0);
    skinapp::Pump();
    ASSERT_EQ(control->names(), std::vector<std::string>{"SetVideoEncryptionInfo"});
    EXPECT_EQ(ArgsOf(control->calls[0]), "1,k-123");
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_EQ(OwnedTexts::Pending(), 0u);
    // With Cancel: an empty key.
    control->calls.clear();
    control->FireException(property::kExceptionEncrypted, 1);
    skinapp::Pump();
    p = prompt();
    ASSERT_NE(p, nullptr);
    p->SendMessage(WM_COMMAND, IDCANCEL, 0);
    skinapp::Pump();
    // Cancelling still makes the call, so the control gets an answer either way and is not left
    // waiting for one.
    ASSERT_EQ(control->names(), std::vector<std::string>{"SetVideoEncryptionInfo"});
    EXPECT_EQ(ArgsOf(control->calls[0]), "1,");
    // Another status: nothing.
    control->calls.clear();
    control->FireException(property::kExceptionEncrypted, 2);
    skinapp::Pump();
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_TRUE(control->calls.empty());
    // -1 and -3: Bye with the call account; other codes nothing.
    for (int32_t code : {-1, -3, -2, 0}) {
        control->calls.clear();
        control->FireException(code, 0);
        skinapp::Pump();
        if (code == -1 || code == -3) {
            ASSERT_EQ(control->names(), std::vector<std::string>{"Bye"}) << code;
            EXPECT_EQ(ArgsOf(control->calls[0]), "cam1001,0");
        } else {
            EXPECT_TRUE(control->calls.empty()) << code;
        }
    }
    // A prompt still open when the window closes goes with it.
    control->FireException(property::kExceptionEncrypted, 1);
    skinapp::Pump();
    ASSERT_NE(prompt(), nullptr);
    window->SendMessage(WM_CLOSE);
    skinapp::Pump();
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_EQ(CAuthVideoEncrypt::Alive(), 0);
}

TEST_F(PropertyTest, TheDeviceWindowClosingItsListClosesBothWindowsOnce) {
    EntryPtr entry = MakeEntry(true);
    CDeviceProperty* window = OpenScripted(entry.get(), true, AllSucceed);
    ASSERT_NE(window, nullptr);
    // Leaves out the preparation calls, so the single UnInit below also proves that the window's
    // close ran once and not twice.
    control->calls.clear();
    // The sheet destroyed on its own still runs the window's close.
    window->Sheet()->DestroyWindow();
    skinapp::Pump();
    EXPECT_EQ(control->names(), std::vector<std::string>{"UnInit"});
    EXPECT_EQ(entry->propertyWindow, nullptr);
    EXPECT_EQ(CDeviceProperty::Alive(), 0);
    // The list window going takes an open one along.
    window = OpenScripted(entry.get(), true, AllSucceed);
    ASSERT_NE(window, nullptr);
    // This time the top of the chain goes first. The counters and the entry's pointer must end as
    // they do after an ordinary close.
    list.DestroyWindow();
    skinapp::Pump();
    EXPECT_EQ(CDeviceProperty::Alive(), 0);
    EXPECT_EQ(CSetPropertySheet::Alive(), 0);
    EXPECT_EQ(entry->propertyWindow, nullptr);
}

} // namespace
