// The LAN device window on the shipped skin with the recording DevSetup, UdpLink and IdleGate
// fakes: the search with its failures and refusals, the release of every entry's handles, the
// rows and their cell texts, the address choice, adding by address, the device actions reaching
// their runners, and the ways out (Close, Return).
#include <gtest/gtest.h>

#include <algorithm>

#include "SkinTestRig.h"
#include "apptest/FakeDevSetup.h"
#include "apptest/FakeIdleGate.h"
#include "apptest/FakeUdpLink.h"
#include "com/Registry.h"
#include "lists/AppMessages.h"
#include "lists/LocalFrame.h"
#include "lists/UserLogin.h"
#include "shell/RememberedLogin.h"
#include "testsupport/TempDir.h"

using skinapp::CentreOnScreen;
using skinapp::ClickAt;
using skinapp::Pump;
using vq::apptest::Arg;
using vq::apptest::MakeHandle;

namespace {

// Collects the thread's visible windows whose C++ object is a T. EnumThreadWindows takes a plain
// function pointer, so the lambda captures nothing and gets the vector through the LPARAM; the
// call returns only when the enumeration is over, so the address of the local stays valid.
template <class T> std::vector<T*> Open() {
    std::vector<T*> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            // Windows without a permanent CWnd give null, which dynamic_cast passes through, so
            // they are skipped just like windows of another class.
            if (auto* w = dynamic_cast<T*>(CWnd::FromHandlePermanent(hwnd)))
                if (::IsWindowVisible(hwnd)) reinterpret_cast<std::vector<T*>*>(out)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Writes down which runner was called with which code, and for which entry. The device menu adds
// to heard but not to entries, so the two lists line up only as long as no menu was asked for.
struct RecordingActions : app::LanDeviceActions {
    std::vector<std::string> heard;
    std::vector<DeviceEntry*> entries;
    void RunUserAction(CLocalFrame&, DeviceEntry* entry, int32_t code) override {
        heard.push_back("user " + std::to_string(code));
        entries.push_back(entry);
    }
    void RunAdminAction(CLocalFrame&, DeviceEntry* entry, int32_t code) override {
        heard.push_back("admin " + std::to_string(code));
        entries.push_back(entry);
    }
    void ShowDeviceMenu(CLocalFrame&, POINT) override { heard.push_back("menu"); }
};

// Answers true, so the frame takes the window as open although none exists. A test must therefore
// call AddDeviceClosed or ProgramSettingClosed itself to end that state.
struct RecordingOpeners : app::LanWindowOpeners {
    std::vector<std::string> heard;
    bool OpenAddDevice(CLocalFrame&) override {
        heard.push_back("add device");
        return true;
    }
    bool OpenProgramSetting(CLocalFrame&) override {
        heard.push_back("program settings");
        return true;
    }
    void ActivateProgramSetting() override { heard.push_back("activate settings"); }
};

// A camera's window as the frame sees it: a modeless skin dialog that records its WM_CLOSE.
class CameraWindow : public skinapp::ProbeDialog {
public:
    // Borrows the skin of CAdminPwd whatever role the window plays in a test; the role comes only
    // from the entry field it is stored in.
    CameraWindow() : ProbeDialog(*FindSkinDialog("CAdminPwd")) { m_bModeless = true; }
    bool Open() { return Create(Spec().templateId, nullptr) != FALSE; }
};

using Record = std::map<uint32_t, std::string>;

// A camera with a wired address only. Tests that need a wireless one add SCAN_ITEM_WIFIIP and its
// mask to the returned record. The status "1" makes the row online, "0" offline.
Record Camera(const std::string& sn, const std::string& name, const std::string& ip, const std::string& mac,
              const std::string& status = "1") {
    return {{SCAN_ITEM_SN, sn},
            {SCAN_ITEM_NAME, name},
            {SCAN_ITEM_ETHIP, ip},
            {SCAN_ITEM_ETHMASK, "255.255.255.0"},
            {SCAN_ITEM_MAC, mac},
            {SCAN_ITEM_PORT, "81"},
            {SCAN_ITEM_NETSTATUS, status},
            {SCAN_ITEM_CURRENTVERSION, "1.2.3"},
            {SCAN_ITEM_PLATFORM, "ZEP6930"},
            {SCAN_ITEM_HWCAPS, "0x1f"}};
}

class LocalFrameTest : public skinapp::SkinTest {
protected:
    // Every string the window uses is replaced by "text" and its id, so an expected text in a test
    // names the id it came from. String 119 is the tail that captions end with. The flag in
    // app::Lan() is global, so it is reset here and again in TearDown.
    void SetUp() override {
        SkinTest::SetUp();
        app::Lan().firmwareUpdateRunning = false;
        // The registry is placed in the test's temporary folder, so no test reads or changes
        // settings kept elsewhere.
        vq::com::RegistryTree::Instance().Open(folder.path());
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        for (uint32_t id : {104u, 269u, 289u, 323u, 324u, 414u, 415u, 695u, 703u, 705u})
            strings->table.byId[id] = "text " + std::to_string(id);
        strings->table.byId[119] = " - prompt";
        for (uint32_t id : {375u, 376u, 377u, 378u})
            strings->table.byId[id] = "button";
        SetResourceStrings(strings);
        // The frame keeps plain pointers to the two recorders, so they have to outlive it; the
        // order of the members below sees to that.
        frame.m_pActions = &actions;
        frame.m_pOpeners = &openers;
    }
    // Boxes go first because they belong to the frame, then the frame itself. After that the
    // global scan handle must be null, which proves for each test that destroying the window
    // releases the scan.
    void TearDown() override {
        CloseBoxes();
        if (frame.GetSafeHwnd()) frame.DestroyWindow();
        Pump();
        EXPECT_EQ(app::Lan().scan, nullptr) << "the scan goes with the window";
        app::Lan().firmwareUpdateRunning = false;
        vq::com::RegistryTree::Instance().Open("");
        SkinTest::TearDown();
    }
    // DoModal returns 0 at once and the session's result comes later through the callback, which
    // adds it to ended. A failed ASSERT here leaves only this helper, not the calling test.
    void Show() {
        ASSERT_EQ(frame.DoModal([this](INT_PTR r) { ended.push_back(r); }), 0);
        Pump();
    }
    // Clicks at the middle of the control through real mouse input and hands back what Pump
    // answers, which is true once a quit message has come by. CloseLeavesLanModeAndQuits relies on
    // the same answer.
    bool Click(const char* name) {
        ClickAt(CentreOnScreen(frame.GetSafeHwnd(), frame.Control(name)->GetPos()));
        return Pump();
    }
    // Sends the search command straight to the frame instead of clicking BtnSearch, so a test can
    // also try a search while the button is disabled.
    void Search() {
        frame.SendMessage(WM_COMMAND, 539, 0);
        Pump();
    }
    // Acts as a click on the row: the list's selection is set and the frame is told with an
    // "itemclick". This also enables the frame controls, so tests that want the bare decision set
    // m_nSelectedRow and call UpdateSelection instead.
    void Select(int row) {
        DuiLib::CControlUI* control = frame.List()->GetRowAt(row);
        ASSERT_NE(control, nullptr);
        frame.List()->SelectItem(row, false);
        DuiLib::TNotifyUI msg;
        msg.sType = "itemclick";
        msg.pSender = control;
        frame.GetSkinWindow()->Notify(msg);
    }
    // Joins text and caption with " / ". A box whose caption is string 119 alone therefore shows
    // up as "text 324 /  - prompt", with two spaces.
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (CMessageHint* box : Open<CMessageHint>())
            texts.push_back(box->Text() + " / " + box->Caption());
        return texts;
    }
    // The messages are posted, so a box is not destroyed while the loop runs; Pump then closes
    // them, and the frame lowers its count for those it counted.
    void CloseBoxes() {
        for (CMessageHint* box : Open<CMessageHint>())
            ::PostMessageA(box->GetSafeHwnd(), WM_CLOSE, 0, 0);
        Pump();
    }
    bool Enabled(const char* name) { return frame.Control(name)->IsEnabled(); }
    // The order is fixed, as kAllOff and kAllOn below are compared with it: open video,
    // administrator account, stream key, properties.
    std::vector<bool> DeviceButtons() {
        return {Enabled("BtnOpenVideo"), Enabled("BtnAdminPwd"), Enabled("BtnVideoEncrption"),
                Enabled("BtnSetProperty")};
    }
    bool CloseItemEnabled() {
        // For a missing item GetMenuState answers with all bits set, so a menu without Close also
        // counts as disabled.
        return (::GetMenuState(::GetSystemMenu(frame.GetSafeHwnd(), FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) == 0;
    }

    vq::test::TempDir folder{"vq_local_frame"};
    vq::apptest::FakeDevSetup dev;
    vq::apptest::FakeUdpLink udp;
    vq::apptest::FakeIdleGate idle;
    RecordingActions actions;
    RecordingOpeners openers;
    std::vector<INT_PTR> ended;
    // Declared last and so destroyed first, while the fakes and recorders it calls are still
    // alive.
    CLocalFrame frame;
};

const std::vector<bool> kAllOff{false, false, false, false}, kAllOn{true, true, true, true};

TEST_F(LocalFrameTest, OpensTopRightWithItsTitleAnEmptyListAndTheSocketLibraryStarted) {
    Show();
    char caption[64] = {};
    ::GetWindowTextA(frame.GetSafeHwnd(), caption, sizeof caption);
    EXPECT_STREQ(caption, "text 703");
    EXPECT_EQ(frame.Control("LabTitle")->GetText(), "text 703");
    EXPECT_EQ(DeviceButtons(), kAllOff);
    // The window is 820 wide and ends at the right edge, 1920, so it starts at x = 1100.
    RECT r{};
    ::GetWindowRect(frame.GetSafeHwnd(), &r);
    EXPECT_EQ(r.right, 1920);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right - r.left, 820);
    EXPECT_EQ(udp.count("InitUdpSocketIntf"), 1u);
    // The property marks the window as the LAN window; CloseLeavesLanModeAndQuits checks that it
    // is taken off again.
    EXPECT_NE(::GetPropA(frame.GetSafeHwnd(), "CamPilot_Local"), nullptr);
    EXPECT_EQ(frame.RowCount(), 0);
    EXPECT_EQ(dev.count("LocalDeviceScanInit"), 0u) << "nothing is searched until asked";
    EXPECT_NE(frame.List()->GetTextCallback(), nullptr);
    // Frame controls: the seven and the Close item; the program settings, minimise and close
    // buttons never switch.
    frame.DisableFrameControls();
    for (const char* name : {"BtnSearch", "BtnAdd", "BtnOpenVideo", "BtnReturn"})
        EXPECT_FALSE(Enabled(name)) << name;
    for (const char* name : {"BtnSetProgram", "BtnMin", "BtnClose"})
        EXPECT_TRUE(Enabled(name)) << name;
    EXPECT_FALSE(CloseItemEnabled());
    frame.EnableFrameControls();
    EXPECT_TRUE(Enabled("BtnSearch"));
    EXPECT_TRUE(CloseItemEnabled());
}

// Each way a search can fail must show one box, count it, and give the idle session back. Code 8
// has a text of its own, 705. Code 4 is put together from three strings: "text 104", "text 269"
// and the reason "text 289" in brackets.
TEST_F(LocalFrameTest, AFailedSearchShowsItsCountedBoxAndLeavesTheListEmpty) {
    const struct {
        const char* what;
        bool noHandle;
        int32_t code;
        std::string text;
    } cases[] = {{"no handle", true, 0, "text 269"},
                 {"no camera answered", false, 8, "text 705"},
                 {"time-out", false, 4, "text 104text 269 [text 289]"}};
    Show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for the first case only; the later cases get a handle and fail on the error code
        // instead.
        if (c.noHandle) dev.willReturn("LocalDeviceScanInit", {0});
        dev.errorCode = c.code;
        Search();
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.text + " / text 104 - prompt"});
        EXPECT_EQ(frame.OpenChildCount(), 1) << "counted";
        EXPECT_FALSE(Enabled("BtnSearch"));
        EXPECT_EQ(frame.RowCount(), 0);
        EXPECT_EQ(DeviceButtons(), kAllOff);
        // The box has to go before the next case, since a search with a counted box open does
        // nothing except disable the controls.
        CloseBoxes();
        EXPECT_EQ(frame.OpenChildCount(), 0);
        EXPECT_TRUE(Enabled("BtnSearch"));
    }
    // Every acquire was matched by a release, also on the way out without a handle.
    EXPECT_EQ(idle.holders, 0);
}

TEST_F(LocalFrameTest, ASearchListsEveryCameraInScanOrderWithItsFieldsAndCellTexts) {
    // SN-B comes before SN-A on purpose, so a list sorted by serial number would fail. The name
    // contains %s%n, which would go wrong if it were ever used as a format string.
    dev.scanRecords = {Camera("SN-B", "garden %s%n", "192.168.1.20", "00:11:22:33:44:02", "1"),
                       Camera("SN-A", "hall", "192.168.1.10", "00:11:22:33:44:01", "0")};
    Show();
    Search();
    EXPECT_TRUE(BoxTexts().empty());
    const auto init = dev.callsOf("LocalDeviceScanInit");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].args, (std::vector<std::string>{"1500", "(null)", "(null)", "(null)", "1"}));
    ASSERT_EQ(frame.RowCount(), 2);
    const DeviceEntry* first = frame.EntryAt(0);
    EXPECT_EQ(first->index, 0);
    EXPECT_EQ(first->manual, 0);
    EXPECT_STREQ(first->serial, "SN-B");
    EXPECT_STREQ(first->lanAddress, "192.168.1.20");
    // Only lanAddress comes from the scan; the address to connect to depends on which of the
    // camera's addresses can be reached and is decided at selection.
    EXPECT_STREQ(first->address, "") << "chosen when the row is selected";
    EXPECT_EQ(first->port, 81);
    EXPECT_EQ(first->online, 1);
    EXPECT_STREQ(first->firmwareVersion, "1.2.3");
    EXPECT_STREQ(first->platform, "ZEP6930");
    EXPECT_STREQ(first->hwCaps, "0x1f");
    EXPECT_EQ(frame.EntryAt(1)->index, 1);
    EXPECT_STREQ(frame.EntryAt(1)->serial, "SN-A");
    EXPECT_EQ(DeviceButtons(), kAllOff);
    // Five columns; the name is shown as it stands, never read as a format.
    auto* callback = frame.List()->GetTextCallback();
    ASSERT_NE(callback, nullptr);
    const std::vector<std::vector<std::string>> cells{
        {"<i main-online.png>", "garden %s%n", "SN-B", "192.168.1.20", "00:11:22:33:44:02"},
        {"<i main-offline.png>", "hall", "SN-A", "192.168.1.10", "00:11:22:33:44:01"}};
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 5; ++col)
            EXPECT_EQ(callback->GetItemText(frame.List(), row, col), cells[size_t(row)][size_t(col)]) << row << col;
    // The columns were asked in the order 0 to 4, so the last text given for row 0 is its MAC
    // address.
    EXPECT_EQ(frame.List()->GetRowAt(0)->GetUserData(), "00:11:22:33:44:02") << "the row keeps the last text";
    // The kit asks with the row element; a row of another list gets nothing.
    EXPECT_EQ(callback->GetItemText(frame.List()->GetRowAt(1), 1, 2), "SN-A");
    // A row is matched by the list it belongs to, not by its number: the stranger is a proper
    // device row at position 0 but still gets an empty text.
    DuiLib::CListUI other;
    auto* stranger = MakeDeviceRow(frame.EntryAt(0));
    other.Add(stranger);
    EXPECT_EQ(callback->GetItemText(stranger, 0, 1), "");
    stranger->SetTag(0);
    EXPECT_EQ(callback->GetItemText(frame.Control("LabTitle"), 0, 1), "") << "another control";
    // A second search starts from an empty list and the first scan is released.
    dev.scanRecords.pop_back();
    // The row is selected first so that the four buttons are on; otherwise the check that the
    // second search turns them off would prove nothing.
    Select(0);
    EXPECT_EQ(DeviceButtons(), kAllOn);
    Search();
    EXPECT_EQ(frame.RowCount(), 1);
    EXPECT_EQ(DeviceButtons(), kAllOff);
    // Two searches but one release: h1 goes when the second scan starts, and the second handle
    // stays with the window.
    EXPECT_EQ(dev.callsOf("LocalDeviceScanUninit").size(), 1u);
    EXPECT_EQ(dev.callsOf("LocalDeviceScanUninit")[0].args[0], "h1");
}

// The two refusals differ. A running firmware update is found before the session is even asked
// for, and its box does not count; a busy session shows a box that counts, so the frame controls
// stay disabled until it is closed.
TEST_F(LocalFrameTest, ASearchIsRefusedWhileFirmwareRunsOrTheSessionIsBusy) {
    Show();
    app::Lan().firmwareUpdateRunning = true;
    Search();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"text 324 /  - prompt"});
    EXPECT_EQ(frame.OpenChildCount(), 0) << "not counted";
    EXPECT_TRUE(dev.calls.empty());
    EXPECT_EQ(idle.count("AcquireSessionIdleStatus"), 0u);
    CloseBoxes();
    app::Lan().firmwareUpdateRunning = false;
    idle.busy = true;
    Search();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"text 323 /  - prompt"});
    EXPECT_EQ(frame.OpenChildCount(), 1) << "counted";
    // While a box counts, a search only disables the frame controls again.
    Search();
    // Still one box: the third search stops at the count and does not reach the busy check, which
    // would have shown another.
    EXPECT_EQ(BoxTexts().size(), 1u);
    CloseBoxes();
    EXPECT_TRUE(dev.calls.empty());
    // The session was refused and so never held, and a release without an acquire would upset the
    // holder count.
    EXPECT_EQ(idle.count("ReleaseSessionIdleStatus"), 0u);
}

// Goes through the five window fields of an entry, one open at a time. Video, property,
// administrator and key windows make the search ask first; a media window does not, yet the rescan
// closes it all the same.
TEST_F(LocalFrameTest, OpenCameraWindowsAskFirstAndTheRescanClosesThemAll) {
    dev.scanRecords = {Camera("SN-1", "one", "10.0.0.2", "m1")};
    Show();
    Search();
    ASSERT_EQ(frame.RowCount(), 1);
    enum Kind { Video, Property, Admin, Key, Media };
    for (Kind kind : {Video, Property, Admin, Key, Media}) {
        SCOPED_TRACE(kind);
        // The test owns the C++ object, so after the rescan has destroyed the window its handle
        // and its recorded messages can still be read.
        auto owned = std::make_unique<CameraWindow>();
        CameraWindow* window = owned.get();
        ASSERT_TRUE(window->Open());
        // Fetched anew in every round, because the rescan of the round before deleted the entries
        // and built new ones.
        DeviceEntry* entry = frame.EntryAt(0);
        switch (kind) {
        case Video:
            entry->videoWindow = window;
            entry->videoOpen = 1;
            break;
        case Property:
            entry->propertyWindow = window;
            break;
        case Admin:
            entry->adminWindow = window;
            break;
        case Key:
            entry->videoKeyWindow = window;
            break;
        case Media:
            entry->mediaWindow = window;
            break;
        }
        const size_t scansBefore = dev.count("LocalDeviceScanInit");
        Search();
        if (kind != Media) {
            EXPECT_EQ(frame.CountOpenWindows(), 1);
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{"text 695 /  - prompt"});
            EXPECT_EQ(dev.count("LocalDeviceScanInit"), scansBefore) << "nothing until Yes";
            EXPECT_EQ(frame.OpenChildCount(), 1);
            CMessageHint* box = Open<CMessageHint>().at(0);
            EXPECT_EQ(box->Style(), 260u);
            // Yes is clicked as a user would do it; the count of 1 above belongs to this question
            // box and must be gone once the scan starts.
            ClickAt(CentreOnScreen(box->GetSafeHwnd(), box->Control("BtnOKYes")->GetPos()));
            Pump();
        }
        EXPECT_TRUE(BoxTexts().empty());
        EXPECT_EQ(dev.count("LocalDeviceScanInit"), scansBefore + 1);
        EXPECT_FALSE(::IsWindow(window->GetSafeHwnd())) << "closed by the rescan";
        const auto& heard = window->heard;
        // The administrator and key windows are destroyed without a WM_CLOSE, while the other
        // three get exactly one and so run their own closing code.
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "WM_CLOSE"), kind == Admin || kind == Key ? 0 : 1);
        EXPECT_EQ(frame.RowCount(), 1);
        EXPECT_EQ(frame.OpenChildCount(), 0);
        EXPECT_EQ(idle.holders, 0);
    }
}

// The handles must come back row by row, blocks in ascending order and then furtherHandle: h101 to
// h104 for the first row, h105 to h108 for the second. Comparing the full lists also shows that
// empty blocks cause no call.
TEST_F(LocalFrameTest, ReleasingTheEntriesFreesEveryHandleAndTheScanOnce) {
    dev.scanRecords = {Camera("SN-1", "one", "10.0.0.2", "m1"), Camera("SN-2", "two", "10.0.0.3", "m2")};
    Show();
    Search();
    ASSERT_EQ(frame.RowCount(), 2);
    std::vector<std::string> given;
    // Starts at 100 to stay clear of the low numbers the fake gives its own handles, such as h1
    // for the first scan.
    int serial = 100;
    for (int row = 0; row < 2; ++row) {
        DeviceEntry* entry = frame.EntryAt(row);
        // The blocks in between stay empty, so a release that stopped at the first empty one would
        // miss blocks 7 and 15.
        for (int b : {0, 7, 15}) {
            entry->blocks[b].handle = MakeHandle(++serial);
            given.push_back("h" + std::to_string(serial));
        }
        entry->furtherHandle = MakeHandle(++serial);
        given.push_back("h" + std::to_string(serial));
    }
    frame.ReleaseConfigHandles();
    std::vector<std::string> released;
    for (const auto& call : dev.callsOf("LocalConfigUninit"))
        released.push_back(call.args[0]);
    EXPECT_EQ(released, given);
    EXPECT_EQ(dev.callsOf("LocalDeviceScanUninit").size(), 1u);
    EXPECT_EQ(app::Lan().scan, nullptr);
    EXPECT_EQ(frame.RowCount(), 0);
    // The selected entry was deleted with the rows, so the row number and the pointer both have to
    // be reset.
    EXPECT_EQ(frame.m_nSelectedRow, -1);
    EXPECT_EQ(frame.m_pSelectedEntry, nullptr);
    // The second call finds no rows and no scan; releasing a handle twice would show as a higher
    // count.
    frame.ReleaseConfigHandles();
    EXPECT_EQ(dev.count("LocalConfigUninit"), given.size()) << "once";
    EXPECT_EQ(dev.count("LocalDeviceScanUninit"), 1u) << "once";
}

// Stands in for the subnet test. The members are static because m_checkSubnet takes a plain
// function and there is no object to carry state. answer is the return value, result what is
// written through the pointer.
struct SubnetDouble {
    static inline int32_t answer = 0, result = 0;
    static inline std::vector<std::string> asked;
    static int32_t Check(const char* a, const char* b, const char* ma, const char* mb, int32_t* out) {
        // The value is noted before it is overwritten, which shows that the frame presets it to 0
        // and does not pass on what an earlier call left there.
        asked.push_back(std::string(a) + " " + b + " " + ma + " " + mb + " preset " + std::to_string(*out));
        *out = result;
        return answer;
    }
};

// With one address there is nothing to decide and the subnet test is not called. With two, result
// 1 takes the wired address, 2 the wireless one and 0 clears it, and open video stays on even
// then. If the test itself fails, or there is no address, the old one is kept and open video goes
// off.
TEST_F(LocalFrameTest, SelectingARowChoosesTheCameraAddress) {
    const struct {
        const char* what;
        std::string wired, wireless;
        int32_t answer, result;
        std::string address;
        bool openVideo, subnetAsked;
    } cases[] = {
        {"wired only", "192.168.1.5", "", 0, 0, "192.168.1.5", true, false},
        {"wireless only", "", "10.1.1.5", 0, 0, "10.1.1.5", true, false},
        {"both, wired reachable", "192.168.1.5", "10.1.1.5", 0, 1, "192.168.1.5", true, true},
        {"both, wireless reachable", "192.168.1.5", "10.1.1.5", 0, 2, "10.1.1.5", true, true},
        {"both, neither reachable", "192.168.1.5", "10.1.1.5", 0, 0, "", true, true},
        {"both, the test failed", "192.168.1.5", "10.1.1.5", -1, 0, "kept", false, true},
        {"neither", "", "", 0, 0, "kept", false, false},
    };
    Show();
    frame.m_checkSubnet = &SubnetDouble::Check;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Record record = Camera("SN", "cam", c.wired, "m");
        record[SCAN_ITEM_WIFIIP] = c.wireless;
        record[SCAN_ITEM_WIFIMASK] = "255.255.0.0";
        dev.scanRecords = {record};
        Search();
        ASSERT_EQ(frame.RowCount(), 1);
        // The marker tells an address that was left alone ("kept") from one that was set to empty.
        VQ_ENTRY_TEXT(*frame.EntryAt(0), address, "kept");
        SubnetDouble::asked.clear();
        SubnetDouble::answer = c.answer;
        SubnetDouble::result = c.result;
        // The row is set directly because Select would enable the frame controls afterwards and
        // hide what UpdateSelection decided about open video.
        frame.m_nSelectedRow = 0;
        EXPECT_EQ(frame.UpdateSelection(), 1);
        EXPECT_EQ(frame.m_pSelectedEntry, frame.EntryAt(0));
        EXPECT_STREQ(frame.EntryAt(0)->address, c.address.c_str());
        EXPECT_EQ(Enabled("BtnOpenVideo"), c.openVideo);
        EXPECT_TRUE(Enabled("BtnAdminPwd"));
        if (c.subnetAsked)
            EXPECT_EQ(SubnetDouble::asked,
                      std::vector<std::string>{c.wired + " " + c.wireless + " 255.255.255.0 255.255.0.0 preset 0"});
        else
            EXPECT_TRUE(SubnetDouble::asked.empty());
        // A click enables the frame controls after the choice: open video whatever it decided.
        Select(0);
        EXPECT_TRUE(Enabled("BtnOpenVideo"));
    }
    // Nothing selected: the four buttons off. While a child counts: nothing at all.
    frame.m_nSelectedRow = -1;
    // With nothing selected the call still answers 1, meaning it did its work; 0 is kept for a
    // call refused because a child window counts.
    EXPECT_EQ(frame.UpdateSelection(), 1);
    EXPECT_EQ(DeviceButtons(), kAllOff);
    frame.RaiseBoxCount();
    EXPECT_EQ(frame.UpdateSelection(), 0);
    frame.LowerBoxCount();
}

TEST_F(LocalFrameTest, TheRealSubnetTestPicksTheAddressInAnAdapterSubnet) {
    udp.adapters = {{"10.1.7.1", "255.255.0.0", "aa", "10.1.0.254", "bb"}};
    Record record = Camera("SN", "cam", "192.168.1.5", "m");
    record[SCAN_ITEM_WIFIIP] = "10.1.1.5";
    record[SCAN_ITEM_WIFIMASK] = "255.255.0.0";
    dev.scanRecords = {record};
    Show();
    Search();
    Select(0);
    EXPECT_STREQ(frame.EntryAt(0)->address, "10.1.1.5");
}

// The scan has records 0 to 2, so rows 3 and 4 have no record behind them. Seeking by their index
// could only fail or hit another camera, so the frame must leave the typed address alone. The same
// address added twice makes two rows.
TEST_F(LocalFrameTest, ACameraAddedByAddressKeepsItsTypedAddressAndIsNeverSubnetTested) {
    dev.scanRecords = {Camera("SN-1", "one", "10.0.0.2", "m1"), Camera("SN-2", "two", "10.0.0.3", "m2"),
                       Camera("SN-3", "three", "10.0.0.4", "m3")};
    Show();
    Search();
    frame.AddDeviceEntry("172.16.0.9", 8080);
    frame.AddDeviceEntry("172.16.0.9", 8080);
    ASSERT_EQ(frame.RowCount(), 5);
    for (int row : {3, 4}) {
        const DeviceEntry* entry = frame.EntryAt(row);
        EXPECT_EQ(entry->index, row) << "rows before it";
        EXPECT_EQ(entry->manual, 1);
        EXPECT_EQ(entry->port, 8080);
        EXPECT_STREQ(entry->address, "172.16.0.9");
        EXPECT_STREQ(entry->lanAddress, "172.16.0.9");
        EXPECT_STREQ(entry->serial, " ");
        // Neither 0 nor 1, since no scan has reported a state for this camera.
        EXPECT_EQ(entry->online, 2);
    }
    const size_t seeks = dev.count("LocalDeviceScanSeekToItem");
    frame.m_checkSubnet = &SubnetDouble::Check;
    SubnetDouble::asked.clear();
    frame.m_nSelectedRow = 3;
    frame.EnableFrameControls();
    // Switched off first, so that finding it on below is the work of UpdateSelection and not of
    // EnableFrameControls.
    frame.Control("BtnOpenVideo")->SetEnabled(false);
    EXPECT_EQ(frame.UpdateSelection(), 1);
    EXPECT_STREQ(frame.EntryAt(3)->address, "172.16.0.9") << "not another camera's record";
    EXPECT_EQ(dev.count("LocalDeviceScanSeekToItem"), seeks);
    EXPECT_TRUE(SubnetDouble::asked.empty());
    for (const char* name : {"BtnSetProperty", "BtnVideoEncrption", "BtnOpenVideo"})
        EXPECT_TRUE(Enabled(name)) << name;
}

TEST_F(LocalFrameTest, AddAndProgramSettingsOpenThroughTheirOpeners) {
    Show();
    app::Lan().firmwareUpdateRunning = true;
    Click("BtnAdd");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"text 324 /  - prompt"});
    CloseBoxes();
    app::Lan().firmwareUpdateRunning = false;
    Click("BtnAdd");
    Click("BtnAdd");
    // Three clicks, one opening: the first met the firmware refusal, and the third found
    // addDeviceOpen still set by the second.
    EXPECT_EQ(openers.heard, std::vector<std::string>{"add device"}) << "one at a time";
    EXPECT_TRUE(app::Lan().addDeviceOpen);
    EXPECT_EQ(frame.OpenChildCount(), 0) << "not counted";
    frame.AddDeviceClosed();
    EXPECT_FALSE(app::Lan().addDeviceOpen);
    // The dialogs that disable the whole window.
    frame.RaiseDisabledWindowCount();
    // Raised twice, the window stays disabled until the second lowering. The third lowering must
    // not take the count below 0, or the next dialog would raise it only to 0 and leave the window
    // usable.
    frame.RaiseDisabledWindowCount();
    EXPECT_FALSE(frame.IsWindowEnabled());
    frame.LowerDisabledWindowCount();
    EXPECT_FALSE(frame.IsWindowEnabled());
    frame.LowerDisabledWindowCount();
    frame.LowerDisabledWindowCount();
    EXPECT_EQ(frame.DisabledWindowCount(), 0);
    EXPECT_TRUE(frame.IsWindowEnabled());
    // Program settings: counted; a second click only disables the frame controls again.
    openers.heard.clear();
    Click("BtnSetProgram");
    EXPECT_EQ(openers.heard, std::vector<std::string>{"program settings"});
    EXPECT_EQ(frame.OpenChildCount(), 1);
    EXPECT_FALSE(Enabled("BtnSearch"));
    EXPECT_TRUE(app::Lan().programSettingOpen);
    // Close and Search do nothing while it is open.
    frame.SendMessage(WM_CLOSE);
    // No quit message, and the socket library is still running: the close was ignored and not
    // merely postponed.
    EXPECT_FALSE(Pump());
    EXPECT_TRUE(frame.IsWindowVisible());
    EXPECT_EQ(udp.count("DeinitUdpSocketIntf"), 0u);
    Search();
    EXPECT_EQ(dev.count("LocalDeviceScanInit"), 0u);
    frame.ProgramSettingClosed();
    // The second call has nothing left to lower; the count must stay at 0 and not fall to -1.
    frame.ProgramSettingClosed();
    EXPECT_EQ(frame.OpenChildCount(), 0);
    EXPECT_TRUE(Enabled("BtnSearch"));
}

// Buttons, the double click and posted messages all end in the two runners. A code alone does not
// show which camera is meant, so the entry is checked as well, with the second row selected and a
// message for the first.
TEST_F(LocalFrameTest, DeviceActionsReachTheirRunners) {
    dev.scanRecords = {Camera("SN-1", "one", "10.0.0.2", "m1"), Camera("SN-2", "two", "10.0.0.3", "m2")};
    Show();
    Search();
    Select(1);
    DeviceEntry* second = frame.EntryAt(1);
    for (const char* name : {"BtnOpenVideo", "BtnAdminPwd", "BtnVideoEncrption", "BtnSetProperty"})
        Click(name);
    EXPECT_EQ(actions.heard, (std::vector<std::string>{"user 1", "admin 3", "admin 5", "admin 2"}));
    // The double click: IDOK, the selection's decision, then live video.
    actions.heard.clear();
    DuiLib::TNotifyUI activate;
    activate.sType = "itemactivate";
    activate.pSender = frame.List()->GetRowAt(1);
    frame.GetSkinWindow()->Notify(activate);
    Pump();
    // These messages carry the entry's address and are handled later, when the row may be gone.
    // The frame has to look the pointer up among its rows before using it, which the value 0x1234
    // below puts to the test.
    frame.PostMessage(WM_OPEN_DEVICE_PROPERTY, reinterpret_cast<WPARAM>(frame.EntryAt(0)), 0);
    frame.PostMessage(WM_OPEN_SD_MEDIA, reinterpret_cast<WPARAM>(second), 0);
    frame.PostMessage(WM_OPEN_SD_MEDIA, 0x1234, 0); // no live entry: nothing
    frame.PostMessage(WM_COMMAND, 4711, 0);         // other commands: ignored
    Pump();
    EXPECT_EQ(actions.heard, (std::vector<std::string>{"user 1", "admin 2", "user 6"}));
    EXPECT_EQ(actions.entries.back(), second);
    // While a box counts, the buttons only disable the frame controls again.
    actions.heard.clear();
    frame.RaiseBoxCount();
    frame.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(actions.heard.empty()) << "the selection answers 0";
    frame.LowerBoxCount();
    // The name page's rename.
    ASSERT_TRUE(OwnedTexts::Post(frame.GetSafeHwnd(), WM_DEVICE_NAME_CHANGED, "porch", 1));
    // Row 7 does not exist, so no name changes, but the text that travels with the message must be
    // freed all the same.
    ASSERT_TRUE(OwnedTexts::Post(frame.GetSafeHwnd(), WM_DEVICE_NAME_CHANGED, "nowhere", 7));
    Pump();
    EXPECT_STREQ(second->name, "porch");
    EXPECT_EQ(OwnedTexts::Pending(), 0u) << "every text freed";
}

// The refused closes come first and must leave the list as it was. Only then does the accepted one
// clear the rows, release the scan, stop the socket library and post the quit message, while the
// window itself lives on until DestroyWindow.
TEST_F(LocalFrameTest, CloseLeavesLanModeAndQuits) {
    dev.scanRecords = {Camera("SN-1", "one", "10.0.0.2", "m1")};
    Show();
    Search();
    // Kept aside so that the window property can be looked up after LAN mode has been left.
    const HWND hwnd = frame.GetSafeHwnd();
    // Refused while a firmware upload runs or the session is busy.
    app::Lan().firmwareUpdateRunning = true;
    frame.SendMessage(WM_CLOSE);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"text 324 /  - prompt"});
    CloseBoxes();
    app::Lan().firmwareUpdateRunning = false;
    idle.busy = true;
    frame.SendMessage(WM_CLOSE);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"text 323 /  - prompt"});
    CloseBoxes();
    idle.busy = false;
    EXPECT_EQ(frame.RowCount(), 1);
    // The system menu's Close comes as WM_CLOSE.
    frame.GetSkinWindow()->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(Pump()) << "the quit message";
    EXPECT_EQ(frame.RowCount(), 0);
    EXPECT_EQ(app::Lan().scan, nullptr);
    EXPECT_EQ(udp.count("DeinitUdpSocketIntf"), 1u);
    EXPECT_EQ(::GetPropA(hwnd, "CamPilot_Local"), nullptr);
    EXPECT_EQ(std::count(ended.begin(), ended.end(), INT_PTR(IDCANCEL)), 0) << "no return to a login window";
    EXPECT_EQ(idle.holders, 0);
    frame.DestroyWindow();
    Pump();
    EXPECT_EQ(udp.count("InitUdpSocketIntf"), 1u);
    // Destroying the window runs the clean-up again, and it must see that the socket library was
    // already stopped by the close.
    EXPECT_EQ(udp.count("DeinitUdpSocketIntf"), 1u) << "stopped once";
}

// Return leaves LAN mode and ends the window's session with Cancel: the session's chain shows the
// new login window from there.
TEST_F(LocalFrameTest, ReturnLeavesLanModeAndEndsTheSessionWithCancel) {
    dev.scanRecords = {Camera("SN-1", "one", "10.0.0.2", "m1")};
    Show();
    Search();
    // False here means that no quit message came: unlike Close, Return keeps the program running.
    EXPECT_FALSE(Click("BtnReturn"));
    EXPECT_EQ(ended, std::vector<INT_PTR>{IDCANCEL});
    EXPECT_EQ(frame.RowCount(), 0);
    EXPECT_EQ(udp.count("DeinitUdpSocketIntf"), 1u);
}

} // namespace
