// The live video window's commands headless over the fake control: the capture names and
// folders, pan/tilt under mirroring with the camera's mirror query (cloud and LAN), centre and
// cruise, mirror, presets, talking, recording with its splits on the virtual clock, snapshots and
// the picture settings with the relay's limits.
#include <sys/stat.h>

#include <filesystem>

#include "ShowVideoRig.h"
#include "apptest/FakeDevSetup.h"
#include "lists/LocalFrame.h"
#include "video/LiveVideoCommands.h"
#include "video/PtzPresetMenu.h"

namespace videotest {
namespace {

using Calls = std::vector<std::string>;
namespace fs = std::filesystem;

// ---- Tables ---------------------------------------------------------------------------------------------------
TEST(CaptureNames, DeviceTagTable) {
    // Name and bracketed serial make the tag when either is given; with neither, a LAN camera
    // falls back to its address and a cloud camera gets an empty tag. Separators, line breaks and
    // ".." turn into "_": "../x" becomes "__x[]", and "..." keeps its last dot as "_.".
    const struct {
        const char *name, *serial;
        bool cloud;
        const char *address, *tag;
    } rows[] = {
        {"Garden", "123", true, "", "Garden[123]"},
        {" Garden ", "", true, "", "Garden[]"},
        {"", "SN9", true, "", "[SN9]"},
        {"", "", false, "192.168.1.20", "192.168.1.20"},
        {"", "", true, "192.168.1.20", ""},
        {"../x", "", true, "", "__x[]"},
        {"a/b", "c\\d", true, "", "a_b[c_d]"},
        {"line\nbreak", "1", true, "", "line_break[1]"},
        {"", "", false, "..", "_"},
        {"", "", false, ".", "_"},
        {"...", "..", true, "", "_.[_]"},
    };
    const fs::path base = "/srv/media/Capture";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.tag);
        const std::string tag = app::CaptureDeviceTag(r.name, r.serial, r.cloud, r.address);
        // The exact tag is compared first; the path check after it would still catch a wrong
        // expectation in the table itself.
        EXPECT_EQ(tag, r.tag);
        // No tag of the table leaves the capture folder.
        const fs::path folder = fs::path(app::CaptureFolder("/srv/media/", tag)).lexically_normal();
        // After normalising, a tag that climbed out would show as a leading ".." and one that
        // nested deeper as a slash. The empty tag lands on the base folder, which reads ".".
        const std::string rel = folder.lexically_relative(base).string();
        EXPECT_TRUE(rel == "." || (rel.rfind("..", 0) != 0 && rel.find('/') == std::string::npos)) << folder;
    }
    // A root without a trailing slash gets one, whereas the loop above passes a root that already
    // has it.
    EXPECT_EQ(app::CaptureFolder("/m", "T"), "/m/Capture/T");
}

TEST(CaptureNames, FileNamesFromTheLocalTime) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 must come out as "202601"; the
    // single-digit fields check the zero padding.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    EXPECT_EQ(app::CaptureFileName(true, t), "rec-20260102030405.avi");
    EXPECT_EQ(app::CaptureFileName(false, t), "pic-20260102030405.jpg");
}

TEST(CaptureNames, CreateDirectoryPathMakesEveryPrefix) {
    vq::test::TempDir dir{"vq_capture_dirs"};
    // Three levels are missing at once, so a single mkdir of the last one would fail.
    const std::string chain = dir.path() + "/a/b/c";
    EXPECT_EQ(CreateDirectoryPath(chain.c_str()), 0); // missing
    EXPECT_TRUE(fs::is_directory(chain));
    EXPECT_EQ(CreateDirectoryPath((chain + "/").c_str()), 0); // existing
    // A plain file stands where a directory is needed, which makes the failure independent of the
    // user's permissions.
    const std::string file = dir.path() + "/file";
    std::FILE* made = std::fopen(file.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    EXPECT_EQ(CreateDirectoryPath((file + "/x").c_str()), -1); // below a file: cannot be made
    EXPECT_EQ(CreateDirectoryPath(""), -1);
    EXPECT_EQ(CreateDirectoryPath(nullptr), -1);
}

TEST(LiveVideoTables, PanMirrorRelayAndSplit) {
    // The vertical flag swaps only top and bottom, the horizontal one only left and right;
    // "BtnPanLeft" with just the vertical flag therefore stays "left".
    const struct {
        const char* button;
        bool h, v;
        const char* action;
    } pans[] = {{"BtnPanUp", false, false, "top"},      {"BtnPanUp", true, true, "bottom"},
                {"BtnPanDown", false, false, "bottom"}, {"BtnPanDown", false, true, "top"},
                {"BtnPanLeft", false, true, "left"},    {"BtnPanLeft", true, false, "right"},
                {"BtnPanRight", false, false, "right"}, {"BtnPanRight", true, false, "left"}};
    for (const auto& p : pans)
        EXPECT_STREQ(app::PanAction(p.button, p.h, p.v), p.action) << p.button << p.h << p.v;
    // A button that does not pan gives null, not an empty string.
    EXPECT_EQ(app::PanAction("BtnSnap", false, false), nullptr);
    const struct {
        bool h, v;
        int32_t style, degrees;
    } rotates[] = {{false, false, 0, 0}, {true, false, 3, 0}, {false, true, 4, 0}, {true, true, 1, 180}};
    // Both mirrors together are a half turn, style 1 with 180 degrees; a single mirror has its own
    // style and no angle.
    for (const auto& r : rotates) {
        EXPECT_EQ(app::MirrorRotateStyle(r.h, r.v).style, r.style);
        EXPECT_EQ(app::MirrorRotateStyle(r.h, r.v).degrees, r.degrees);
    }
    // Only the exact texts "0" to "3" count. "13" gives 0, so neither its first nor its last digit
    // may be taken alone, and a missing or negative answer means no mirroring.
    for (const auto& [text, value] : std::vector<std::pair<std::string, int32_t>>{
             {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 0}, {"", 0}, {"13", 0}, {"<NULL>", 0}, {"-1", 0}})
        EXPECT_EQ(app::MirrorAnswerValue(text), value) << text;
    // The argument is the frame size index: 256 for size 0, 128 for size 1, and 0 for size 3,
    // meaning no limit.
    EXPECT_EQ(app::RelayBitrateLimit(0), 256);
    EXPECT_EQ(app::RelayBitrateLimit(1), 128);
    EXPECT_EQ(app::RelayBitrateLimit(3), 0);
    // Item 9 is a real choice whose value is 0, so an item past the end has to give -1 to be told
    // apart from it.
    EXPECT_EQ(app::BitrateOfItem(9), 0);
    EXPECT_EQ(app::BitrateOfItem(4), 512);
    EXPECT_EQ(app::BitrateOfItem(10), -1);
    // Minutes become milliseconds, and zero or less counts as one minute. 40000 minutes would be
    // 2,400,000,000 ms, above the signed 32-bit maximum of 2,147,483,647, so it is cut to 35791
    // whole minutes, 2,147,460,000 ms.
    EXPECT_EQ(app::RecordSplitMs(10), 600000u);
    EXPECT_EQ(app::RecordSplitMs(0), 60000u);
    EXPECT_EQ(app::RecordSplitMs(-5), 60000u);
    EXPECT_EQ(app::RecordSplitMs(40000), 35791u * 60000u);
}

// ---- The window ------------------------------------------------------------------------------------------------
class CommandTest : public VideoTest {
protected:
    CShowVideo& OpenCloud(const char* model = "ZEP6930", const char* firmware = "1.0.0") {
        CShowVideo& w = Open(CloudCamera(model, firmware), true);
        Fake().setDefault(Dispid("RemoteConfigInit"), 7); // the control's slots are above 0
        Pump();
        // Calls and boxes from opening the window are thrown away, so a test sees only what its
        // own clicks cause.
        TakeCalls();
        TakeBoxes();
        return w;
    }
    // Only the calls of the named members.
    std::vector<std::string> Sent(std::initializer_list<const char*> members) {
        // Taking the calls empties the whole log, so calls of members not named here are lost to
        // later checks too. Name every member of interest in one call.
        std::vector<std::string> out;
        for (const std::string& c : TakeCalls())
            for (const char* m : members)
                if (c.rfind(std::string(m) + "(", 0) == 0) out.push_back(c);
        return out;
    }
    void Select(const char* combo, int item) {
        auto* c = dynamic_cast<DuiLib::CComboUI*>(window->Control(combo));
        ASSERT_NE(c, nullptr) << combo;
        c->SelectItem(item, true);
        Pump();
    }
    int Shown(const char* combo) { return dynamic_cast<DuiLib::CComboUI*>(window->Control(combo))->GetCurSel(); }
    void FixTime(CShowVideo& w) {
        // File names follow the virtual clock in whole seconds, so two names differ only after the
        // clock has moved on by a second. The fixed epoch with gmtime_r keeps them independent of
        // the machine's time zone. The lambda reads the fixture's clock, so the window must not
        // ask for a time after the fixture is gone.
        w.m_localTime = [this] {
            const std::time_t at = 1767312000 + static_cast<std::time_t>(clock.nowUs() / 1000000); // 2026-01-02 UTC
            std::tm t{};
            gmtime_r(&at, &t);
            return t;
        };
    }
    void Folders(int32_t length, int32_t hint) {
        // MakeKey hands its handle to the caller; only the key itself is wanted here, so the
        // handle is closed at once.
        RegCloseKey(MakeKey());
        ASSERT_TRUE(app::WriteFolderSettings(media + "/", length, hint));
    }
    std::vector<std::string> Files(const std::string& tag) {
        std::vector<std::string> out;
        const fs::path dir = media + "/Capture/" + tag;
        if (fs::is_directory(dir))
            for (const auto& f : fs::directory_iterator(dir))
                out.push_back(f.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The initialiser reads the base class's temporary folder, which is already built by then. The
    // directory is only named here, not created.
    std::string media = folder.path() + "/media";
};

TEST_F(CommandTest, PanSwapsByWindowAndCameraMirrorAndAsksEveryThirdPan) {
    CShowVideo& w = OpenCloud();
    // The extended pan call with its extra argument is used only with this gate on; the expected
    // strings below depend on it.
    ASSERT_TRUE(w.m_gates.ptzEx);
    Click("BtnHmirror");
    EXPECT_EQ(Sent({"SetVideoRotate"}), Calls{"SetVideoRotate(\"cam0001\", 3, 0)"});
    // The window's horizontal mirror and the camera's MFLIP 1 cancel.
    Fake().willReturnText(Dispid("RemoteConfigExport"), {"1"});
    // Both sides mirror horizontally, so "left" stays "left". The query's slot is closed before
    // the pan is sent.
    Click("BtnPanLeft");
    const std::string item = std::to_string(app::kConfigVideoMflip);
    EXPECT_EQ(TakeCalls(), (Calls{"RemoteConfigInit(\"cam0001\", 1, 1)", "RemoteConfigAdd(7, " + item + ", \"\", 1)",
                                  "RemoteConfigQuery(7)", "RemoteConfigExport(7, " + item + ")",
                                  "RemoteConfigUninit(7)", "PanControlEx(\"cam0001\", \"left\", 3, 3)"}));
    // The 2nd and 3rd reuse the answer; the 4th asks again.
    Click("BtnPanRight");
    // The remembered answer 1 still cancels the window's mirror here, so "right" goes out
    // unchanged although nothing is asked.
    EXPECT_EQ(TakeCalls(), Calls{"PanControlEx(\"cam0001\", \"right\", 3, 3)"});
    Click("BtnPanUp");
    EXPECT_EQ(TakeCalls(), Calls{"PanControlEx(\"cam0001\", \"top\", 3, 3)"});
    // Answer 3 flips both axes. The horizontal flip again cancels against the window's, the
    // vertical one remains, so the up button sends "bottom".
    Fake().willReturnText(Dispid("RemoteConfigExport"), {"3"});
    Click("BtnPanUp");
    EXPECT_EQ(Sent({"RemoteConfigInit", "PanControlEx"}),
              (Calls{"RemoteConfigInit(\"cam0001\", 1, 1)", "PanControlEx(\"cam0001\", \"bottom\", 3, 3)"}));
    // A query whose add fails still closes its slot; no answer counts as no mirroring.
    for (int i = 0; i < 2; ++i)
        Click("BtnPanDown");
    // The two pans above use up the remembered answer, so the next click is one that asks again;
    // their calls are dropped here.
    TakeCalls();
    // With the add refused there is no query and no answer, so only the window's horizontal mirror
    // counts and "left" becomes "right".
    Fake().willReturn(Dispid("RemoteConfigAdd"), {-1});
    Click("BtnPanLeft");
    EXPECT_EQ(Sent({"RemoteConfigQuery", "RemoteConfigUninit", "PanControlEx"}),
              (Calls{"RemoteConfigUninit(7)", "PanControlEx(\"cam0001\", \"right\", 3, 3)"}));
    EXPECT_TRUE(w.Control("BtnPanLeft")->IsEnabled());
    // No slot: nothing to close.
    for (int i = 0; i < 2; ++i)
        Click("BtnPanDown");
    TakeCalls();
    // A slot of 0 means that none was given, so neither an add nor a close may follow, yet the pan
    // itself still goes out.
    Fake().willReturn(Dispid("RemoteConfigInit"), {0});
    Click("BtnPanLeft");
    EXPECT_EQ(Sent({"RemoteConfigAdd", "RemoteConfigUninit", "PanControlEx"}),
              (Calls{"PanControlEx(\"cam0001\", \"right\", 3, 3)"}));
    // Busy elsewhere: box 323, nothing sent.
    gate.busy = true;
    Click("BtnPanLeft");
    EXPECT_EQ(Sent({"PanControl", "PanControlEx"}), Calls{});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t323"});
}

TEST_F(CommandTest, OtherCamerasPanByTheWindowFlagsWithPanControl) {
    // This model and firmware take the plain pan call. No mirror query is made for them, so the
    // window's vertical flag alone turns up into "bottom" and leaves "left" as it is.
    CShowVideo& w = OpenCloud("ZEP6720", "2.4.0");
    Click("BtnVmirror");
    Click("BtnPanUp");
    Click("BtnPanLeft");
    EXPECT_EQ(Sent({"PanControl", "PanControlEx", "RemoteConfigInit"}),
              (Calls{"PanControl(\"cam0001\", \"bottom\", 3)", "PanControl(\"cam0001\", \"left\", 3)"}));
    EXPECT_TRUE(w.m_bVMirror);
}

TEST_F(CommandTest, LanMirrorQueryOnAShortFurtherHandle) {
    vq::apptest::FakeDevSetup devsetup;
    // The record at position 0 belongs to the entry whose index is set to 0 below; it supplies the
    // address and the serial number expected in the calls.
    devsetup.scanRecords = {{{SCAN_ITEM_ADAPTER_IP, "127.0.0.1"}, {SCAN_ITEM_SN, "SN0002"}}};
    devsetup.configAnswers = {{app::kLanConfigVideoMflip, "2"}};
    // Any non-null value marks the scan as present; the double never needs a real handle. This
    // state is shared by the whole process.
    app::Lan().scan = reinterpret_cast<LocalDeviceScanHandle>(0x51);
    Entry cam = LanCamera(2);
    VQ_ENTRY_TEXT(*cam, platform, "ZEP6930");
    VQ_ENTRY_TEXT(*cam, firmwareVersion, "1.0.0");
    cam->index = 0;
    Open(std::move(cam), false);
    Pump();
    TakeCalls();
    Click("BtnPanUp");
    // Answer 2 is a vertical flip and the window has no mirror of its own, so up is sent as
    // "bottom".
    EXPECT_EQ(Sent({"PanControlEx"}), Calls{"PanControlEx(\"SN0002\", \"bottom\", 3, 3)"});
    std::vector<std::string> names;
    // Only the configuration calls are kept, in their order, so that scan calls on the same double
    // do not disturb the comparison.
    for (const auto& c : devsetup.calls)
        if (c.name.rfind("LocalConfig", 0) == 0) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"LocalConfigInit", "LocalConfigAdd", "LocalConfigQueryExecute",
                                               "LocalConfigExport", "LocalConfigUninit"}));
    const auto init = devsetup.callsOf("LocalConfigInit");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].args[0], "5000");
    EXPECT_EQ(init[0].args[1], "12");
    EXPECT_EQ(init[0].args[2], "127.0.0.1");
    EXPECT_EQ(init[0].args[6], "SN0002");
    EXPECT_EQ(init[0].args[8], "admin");
    EXPECT_EQ(devsetup.callsOf("LocalConfigAdd")[0].args[1], "0x0C0000E6");
    // The made-up handle must not stay behind for the next test, which would take it for a running
    // scan.
    app::Lan().scan = nullptr;
}

TEST_F(CommandTest, CentreKeepsTheButtonsOffForThreeSeconds) {
    CShowVideo& w = OpenCloud();
    // The buttons must be on before the centre command, or finding them off later would prove
    // nothing.
    clock.advanceMs(500);
    Pump();
    ASSERT_TRUE(w.Control("BtnPanUp")->IsEnabled());
    Click("BtnPanReset");
    EXPECT_EQ(Sent({"PanControlEx"}), Calls{"PanControlEx(\"cam0001\", \"reset\", 3, 3)"});
    // Five steps of 500 ms reach 2500 ms, still inside the hold. The step after the loop completes
    // 3000 ms and releases the buttons.
    for (int i = 0; i < 5; ++i) { // the busy poll runs meanwhile
        clock.advanceMs(500);
        Pump();
        for (const char* b : {"BtnPanUp", "BtnPreset1", "BtnHmirror", "BtnVmirror", "BtnPanReset"})
            EXPECT_FALSE(w.Control(b)->IsEnabled()) << b << i;
    }
    clock.advanceMs(500);
    Pump();
    EXPECT_FALSE(w.m_bPtzResetPending);
    for (const char* b : {"BtnPanUp", "BtnPreset1", "BtnHmirror", "BtnVmirror"})
        EXPECT_TRUE(w.Control(b)->IsEnabled()) << b;
}

TEST_F(CommandTest, CruiseStopsTheOtherFirstAndARefusedStopLeavesBoth) {
    CShowVideo& w = OpenCloud();
    Click("BtnVscan");
    // Starting the first cruise sends no "stop", since none is running yet.
    EXPECT_EQ(Sent({"PanControl", "PanControlEx"}), Calls{"PanControlEx(\"cam0001\", \"vscan\", 3, 3)"});
    EXPECT_TRUE(w.m_bVScan);
    EXPECT_EQ(w.Control("BtnVscan")->GetToolTip(), "t702");
    // The running vertical cruise is stopped first, by the plain pan call, and only then does the
    // horizontal one start; flags and tooltips change over together.
    Click("BtnHscan");
    EXPECT_EQ(Sent({"PanControl", "PanControlEx"}),
              (Calls{"PanControl(\"cam0001\", \"stop\", 3)", "PanControlEx(\"cam0001\", \"hscan\", 3, 3)"}));
    EXPECT_TRUE(w.m_bHScan);
    EXPECT_FALSE(w.m_bVScan);
    EXPECT_EQ(w.Control("BtnVscan")->GetToolTip(), "t700");
    EXPECT_EQ(w.Control("BtnHscan")->GetToolTip(), "t702");
    // When the stop is refused the new cruise must not start, and the window goes on showing the
    // horizontal one as running.
    Fake().willReturn(Dispid("PanControl"), {-1});
    Click("BtnVscan");
    EXPECT_EQ(Sent({"PanControl", "PanControlEx"}), Calls{"PanControl(\"cam0001\", \"stop\", 3)"});
    EXPECT_TRUE(w.m_bHScan);
    EXPECT_FALSE(w.m_bVScan);
    // Clicking the running cruise's own button only stops it. The queued refusal was used up by
    // the click before, so this stop succeeds.
    Click("BtnHscan");
    EXPECT_EQ(Sent({"PanControl"}), Calls{"PanControl(\"cam0001\", \"stop\", 3)"});
    EXPECT_FALSE(w.m_bHScan);
    EXPECT_EQ(w.Control("BtnHscan")->GetToolTip(), "t701");
}

TEST_F(CommandTest, MirrorZoomAndListening) {
    CShowVideo& w = OpenCloud();
    Click("BtnHmirror");
    Click("BtnVmirror");
    // The two queued results go to the next two clicks in turn: the vertical mirror is switched
    // off, then switching the horizontal one off is refused.
    Fake().willReturn(Dispid("SetVideoRotate"), {0, -5});
    Click("BtnVmirror");
    Click("BtnHmirror"); // refused: nothing changes
    EXPECT_EQ(Sent({"SetVideoRotate"}),
              (Calls{"SetVideoRotate(\"cam0001\", 3, 0)", "SetVideoRotate(\"cam0001\", 1, 180)",
                     "SetVideoRotate(\"cam0001\", 3, 0)", "SetVideoRotate(\"cam0001\", 0, 0)"}));
    // The last request was for style 0, but its refusal keeps the horizontal flag set, matching
    // what the camera still shows.
    EXPECT_TRUE(w.m_bHMirror);
    EXPECT_FALSE(w.m_bVMirror);
    // Zooming in succeeds and zooming out is refused, so the window stays zoomed.
    Fake().willReturn(Dispid("ZoomOut"), {-1});
    Click("BtnZoomIn");
    Click("BtnZoomOut");
    EXPECT_TRUE(w.m_bZoom);
    // The starting state is read instead of assumed, and the button that flips it is chosen from
    // it.
    const bool listening = w.m_bListening;
    Click(listening ? "BtnListenOn" : "BtnListen");
    EXPECT_EQ(Sent({"ZoomIn", "ZoomOut", "SetAudioInput"}),
              (Calls{"ZoomIn(\"cam0001\")", "ZoomOut(\"cam0001\")",
                     "SetAudioInput(\"cam0001\", " + std::string(listening ? "0" : "1") + ")"}));
    EXPECT_EQ(w.m_bListening, !listening);
    EXPECT_EQ(w.Control("BtnListenOn")->IsVisible(), !listening);
}

TEST_F(CommandTest, PresetsByUserDataAndTheMenuOperations) {
    CShowVideo& w = OpenCloud();
    // Menu choices reach the window as notifications whose sender is the preset button, so they
    // can be raised here without opening a menu.
    auto notify = [&](const char* button, const char* type) {
        DuiLib::TNotifyUI msg;
        msg.sType = type;
        msg.pSender = w.Control(button);
        w.GetSkinWindow()->Notify(msg);
        Pump();
    };
    Click("BtnPresetInit");
    notify("BtnPresetInit", "menu_PresetSet");
    notify("BtnPresetInit", "menu_PresetClear");
    Click("BtnPreset2");
    notify("BtnPreset2", "menu_PresetSet");
    notify("BtnPreset2", "menu_PresetClear");
    notify("BtnPreset2", "menu_PresetGoTo");
    // For numbered presets the last argument is the number from the button's user data, 2. The
    // initial-position commands have no number and carry the pan step 3 there.
    EXPECT_EQ(
        Sent({"PanControlEx", "PanControl"}),
        (Calls{"PanControlEx(\"cam0001\", \"reset\", 3, 3)", "PanControlEx(\"cam0001\", \"SetAsInitPos\", 3, 3)",
               "PanControlEx(\"cam0001\", \"ClearInitPos\", 3, 3)", "PanControlEx(\"cam0001\", \"GoToPreset\", 3, 2)",
               "PanControlEx(\"cam0001\", \"SetAsPreset\", 3, 2)", "PanControlEx(\"cam0001\", \"ClearPreset\", 3, 2)",
               "PanControlEx(\"cam0001\", \"GoToPreset\", 3, 2)"}));
    // Empty user data does nothing.
    w.Control("BtnPreset3")->SetUserData("");
    Click("BtnPreset3");
    EXPECT_EQ(Sent({"PanControlEx"}), Calls{});
}

TEST_F(CommandTest, PresetMenuOpensOnARightClickStaysOnTheWorkAreaAndSendsItsItem) {
    CShowVideo& w = OpenCloud();
    // A right click on the button raises its menu.
    const RECT pos = w.Control("BtnPreset2")->GetPos();
    // The click goes to the middle of the button as a real mouse message, so the skin's own hit
    // testing has to find it.
    const HWND skin = w.GetSkinWindow()->GetHWND();
    ::SendMessageA(skin, WM_RBUTTONUP, 0, MAKELPARAM((pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2));
    Pump();
    HWND opened = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            char name[64]{};
            ::GetClassNameA(hwnd, name, sizeof name);
            // The menu is recognised by its window class, because this route gives the test no
            // pointer to it.
            if (std::string(name) == "PtzPresetMenuWnd" && ::IsWindowVisible(hwnd))
                *reinterpret_cast<HWND*>(out) = hwnd;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&opened));
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(::GetWindowLongA(opened, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    ::PostMessageA(opened, WM_CLOSE, 0, 0);
    Pump();
    // Kept inside the work area at the bottom and the right.
    const int cx = ::GetSystemMetrics(SM_CXSCREEN), cy = ::GetSystemMetrics(SM_CYSCREEN);
    // Five pixels from the screen's corner leave no room for the menu, so it has to be shifted
    // left and up.
    CSkinMenuWnd* menu = w.OpenPresetMenu("BtnPreset2", {cx - 5, cy - 5});
    ASSERT_NE(menu, nullptr);
    const HWND hwnd = menu->GetHWND();
    EXPECT_STREQ(menu->ClassName(), "PtzPresetMenuWnd");
    EXPECT_EQ(menu->SkinFile(), "ptzpreset_menu.xml");
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    // The whole screen stands in when the monitor cannot be queried; otherwise the work area,
    // which may be smaller, sets the limits.
    RECT work{0, 0, cx, cy};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (::GetMonitorInfoA(::MonitorFromPoint({cx - 5, cy - 5}, MONITOR_DEFAULTTONEAREST), &info)) work = info.rcWork;
    EXPECT_EQ(r.right, work.right);
    EXPECT_EQ(r.bottom, work.bottom);
    // An item reaches the button: "SetAsPreset" with its number.
    DuiLib::CControlUI* item = menu->GetManager().FindControl("menu_PresetSet");
    ASSERT_NE(item, nullptr);
    // The item click is given to the menu itself and must come out as a pan command for the button
    // it was opened for.
    DuiLib::TNotifyUI click;
    click.sType = "itemclick";
    click.pSender = item;
    menu->Notify(click);
    Pump();
    EXPECT_EQ(Sent({"PanControlEx"}), Calls{"PanControlEx(\"cam0001\", \"SetAsPreset\", 3, 2)"});
    // Choosing an item may already have closed the menu, so the handle is tested before closing
    // it.
    if (::IsWindow(hwnd)) ::PostMessageA(hwnd, WM_CLOSE, 0, 0);
    Pump();
    // Escape and focus loss close it; a button without a number opens none.
    CSkinMenuWnd* again = w.OpenPresetMenu("BtnPresetInit", {100, 100});
    ASSERT_NE(again, nullptr);
    // The handle is taken while the menu lives; afterwards only the handle is used, as the object
    // may be gone with its window.
    const HWND escaped = again->GetHWND();
    ASSERT_TRUE(W32InputKey(VK_ESCAPE, TRUE));
    Pump();
    EXPECT_FALSE(::IsWindow(escaped));
    CSkinMenuWnd* third = w.OpenPresetMenu("BtnPreset1", {100, 100});
    ASSERT_NE(third, nullptr);
    const HWND unfocused = third->GetHWND();
    ::SetFocus(w.m_hWnd);
    Pump();
    EXPECT_FALSE(::IsWindow(unfocused));
    w.Control("BtnPreset4")->SetUserData("");
    // Null covers both a preset button without user data and a button that is no preset at all.
    EXPECT_EQ(w.OpenPresetMenu("BtnPreset4", {100, 100}), nullptr);
    EXPECT_EQ(w.OpenPresetMenu("BtnSnap", {100, 100}), nullptr);
}

TEST_F(CommandTest, PanStepIsStoredOnlyOnAChange) {
    // The key exists but holds no step, which is the case that must fall back to 3.
    RegCloseKey(MakeKey());
    CShowVideo& w = OpenCloud();
    EXPECT_EQ(w.m_nPanStep, 3); // a missing value is taken as 3, never 0
    // Items count from 0 and steps from 1, so item 4 is step 5.
    Select("ComboPanStep", 4);
    EXPECT_EQ(w.m_nPanStep, 5);
    EXPECT_EQ(Value("PTZ_SPEED"), "5");
    Click("BtnPanUp");
    // Without a preset number, the step fills both the speed and the value argument.
    EXPECT_EQ(Sent({"PanControlEx"}), Calls{"PanControlEx(\"cam0001\", \"top\", 5, 5)"});
    // Restore: step 3 without writing it.
    Click("BtnRestore");
    EXPECT_EQ(w.m_nPanStep, 3);
    // The stored 5 survives the restore, which changes only the open window.
    EXPECT_EQ(Value("PTZ_SPEED"), "5");
}

TEST_F(CommandTest, TalkFailureStopsAndShows339WithoutTheBusyStatus) {
    CShowVideo& w = OpenCloud();
    gate.busy = true; // talking takes no busy status
    Fake().willReturn(Dispid("TalkStart"), {-1});
    Click("BtnSpeak");
    // A failed start is still followed by a stop, so nothing half-started stays open in the
    // control.
    EXPECT_EQ(TakeCalls(), (Calls{"TalkStart(\"\")", "TalkStop()"}));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t339"});
    EXPECT_FALSE(w.m_bTalking);
    // The queued failure is spent, so this start succeeds, even though the busy status is still
    // held elsewhere.
    Click("BtnSpeak");
    EXPECT_TRUE(w.m_bTalking);
    EXPECT_TRUE(w.Control("BtnSpeakOn")->IsVisible());
    Click("BtnSpeakOn");
    EXPECT_EQ(TakeCalls(), (Calls{"TalkStart(\"\")", "TalkStop()"}));
    EXPECT_FALSE(w.m_bTalking);
    EXPECT_TRUE(w.Control("BtnSpeak")->IsVisible());
}

TEST_F(CommandTest, ConfigAndCardButtonsPostTheEntryToTheFrame) {
    CShowVideo& w = OpenCloud("ZEP6930", "1.2.0");
    Click("BtnConfig");
    Click("BtnSDMediaFile");
    // Both messages carry the window's own entry pointer, in the order of the clicks.
    EXPECT_EQ(frame->opened,
              (std::vector<std::pair<UINT, WPARAM>>{{WM_OPEN_DEVICE_PROPERTY, reinterpret_cast<WPARAM>(w.m_pEntry)},
                                                    {WM_OPEN_SD_MEDIA, reinterpret_cast<WPARAM>(w.m_pEntry)}}));
    // These buttons only tell the frame; the camera control hears nothing.
    EXPECT_EQ(TakeCalls(), Calls{});
}

TEST_F(CommandTest, RecordingSplitsEveryLengthAndTheHintNamesTheFirstFile) {
    Folders(10, 1);
    CShowVideo& w = OpenCloud();
    FixTime(w);
    Click("BtnRec");
    EXPECT_TRUE(w.m_bRecording);
    EXPECT_FALSE(w.Control("BtnRec")->IsVisible());
    const std::string first = w.m_strLastRecordFile;
    EXPECT_EQ(first.rfind(media + "/Capture/Hall[SN0001]/rec-", 0), 0u) << first;
    // The clock moves a minute at a time with a pump after each, so every timer that falls due is
    // handled at its own virtual time.
    for (int minute = 0; minute < 25; ++minute) {
        clock.advanceMs(60000);
        Pump();
    }
    const Calls records = Sent({"RecordStart", "RecordStop"});
    // Over 25 minutes the splits fall at 10 and 20: one start, then two stop and start pairs, five
    // calls.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0], "RecordStart(\"" + first + "\")");
    EXPECT_EQ(records[1], "RecordStop()");
    EXPECT_NE(records[2], records[0]);
    EXPECT_EQ(records[3], "RecordStop()");
    EXPECT_NE(records[4], records[2]);
    // Splits use new file names but must not replace this one, since the closing hint names the
    // first file.
    EXPECT_EQ(w.m_strLastRecordFile, first);
    // A split while another window holds the busy status: 323, the recording goes on.
    gate.busy = true;
    // Five more minutes reach minute 30, when the third split is due.
    clock.advanceMs(5 * 60000);
    Pump();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t323"});
    EXPECT_EQ(Sent({"RecordStart", "RecordStop"}), Calls{});
    EXPECT_TRUE(w.m_bRecording);
    // The busy status is released before the button is used, so that the stop is not refused like
    // the split.
    gate.busy = false;
    Click("BtnRecOn");
    EXPECT_EQ(Sent({"RecordStop"}), Calls{"RecordStop()"});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t335" + first});
    EXPECT_FALSE(w.m_bRecording);
    EXPECT_TRUE(w.Control("BtnRec")->IsVisible());
    clock.advanceMs(20 * 60000); // the split timer is gone
    Pump();
    EXPECT_EQ(Sent({"RecordStart"}), Calls{});
}

TEST_F(CommandTest, RecordingFailureAndTheHintOff) {
    Folders(0, 0); // length 0 splits every minute
    CShowVideo& w = OpenCloud();
    FixTime(w);
    Fake().willReturn(Dispid("RecordStart"), {-1});
    Click("BtnRec");
    // The stop after a refused start is the last call; the recording flag stays off.
    EXPECT_EQ(Sent({"RecordStart", "RecordStop"}).back(), "RecordStop()");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t334"});
    EXPECT_FALSE(w.m_bRecording);
    Click("BtnRec");
    clock.advanceMs(60000);
    Pump();
    // One start from the click, then a stop and a start from the split after 60000 ms.
    EXPECT_EQ(Sent({"RecordStart", "RecordStop"}).size(), 3u);
    Click("BtnRecOn");
    // With the hint setting at 0, stopping a recording shows no box.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
}

TEST_F(CommandTest, OldFirmwareWarnsWithItsVersionAndRecords) {
    Folders(10, 0);
    // The usual texts are rebuilt because text 710 needs a placeholder for the version, which the
    // plain "t710" lacks.
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    for (uint32_t id = 100; id < 800; ++id)
        strings->table.byId[id] = settingstest::T(id);
    strings->table.byId[710] = "firmware %s is old";
    SetResourceStrings(strings);
    for (const char* fw : {"1.3.9", "1.10.0", "1.4.0"}) {
        SCOPED_TRACE(fw);
        CShowVideo& w = OpenCloud("ZEP6710", fw);
        Click("BtnRec");
        const bool warns = std::string(fw) != "1.4.0";
        // Whether or not the warning appears, the recording goes ahead, as the check below
        // requires.
        EXPECT_EQ(BoxTexts(), warns ? std::vector<std::string>{"firmware " + std::string(fw) + " is old"}
                                    : std::vector<std::string>{});
        EXPECT_TRUE(w.m_bRecording);
        Click("BtnRecOn");
        // Each turn opens its own window, so the busy status is cleared and the old window closed
        // before the next one.
        gate.busy = false;
        w.SendMessage(WM_CLOSE);
        Pump();
        // The closed window must not be reached through the fixture's pointer any more.
        window = nullptr;
    }
}

TEST_F(CommandTest, SnapshotsIntoTheCaptureFolder) {
    Folders(10, 1);
    CShowVideo& w = OpenCloud();
    FixTime(w);
    Click("BtnSnap");
    const Calls snaps = Sent({"SnapPicture"});
    ASSERT_EQ(snaps.size(), 1u);
    const std::string path = media + "/Capture/Hall[SN0001]/pic-20260102000001.jpg"; // the clock starts at 1 s
    EXPECT_EQ(snaps[0], "SnapPicture(\"" + path + "\")");
    // The folder did not exist before: the command creates it, even though the picture itself is
    // left to the control.
    EXPECT_TRUE(fs::is_directory(media + "/Capture/Hall[SN0001]"));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t332" + path});
    Fake().willReturn(Dispid("SnapPicture"), {-1});
    Click("BtnSnap");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t333"});
    // The name cut to the buffer; no buffer gives -1.
    char small[16];
    // Sixteen bytes hold 15 characters and the terminator. A cut name still counts as success, so
    // callers must bring a large enough buffer.
    EXPECT_EQ(w.MakeSnapshotFileName(small, sizeof small), 0);
    EXPECT_EQ(std::string(small), path.substr(0, 15));
    // A null buffer is refused whatever size is claimed for it.
    EXPECT_EQ(w.MakeRecordFileName(nullptr, 2048), -1);
    // A folder that cannot be made: the control's failure gives 333.
    fs::remove_all(media);
    // A plain file now takes the media folder's place, so no capture folder can be made below it.
    std::fclose(std::fopen(media.c_str(), "w"));
    Fake().willReturn(Dispid("SnapPicture"), {-1});
    Click("BtnSnap");
    EXPECT_FALSE(fs::is_directory(media + "/Capture"));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t333"});
}

TEST_F(CommandTest, RelayLimitsOnFrameSizeAndBitrate) {
    CShowVideo& w = OpenCloud();
    w.m_nNetMode = 1;
    w.m_nFrameSize = 1;
    w.m_nBitrate = 128;
    // The fields were set directly, so the combos have to be brought in line before a selection is
    // tried.
    w.RefreshPictureControls();
    TakeCalls();
    Select("ComboBitrate", 2); // 256 at VGA: refused
    EXPECT_EQ(Sent({"SetBitrate"}), Calls{});
    // The refused choice jumps back to item 0, the 128 still in force, and a note appears instead
    // of a message box.
    EXPECT_EQ(Shown("ComboBitrate"), 0);
    EXPECT_TRUE(::IsWindowVisible(w.m_pRelayNotePop->GetSafeHwnd()));
    // Value 0 is let through under relay, although 256 was refused.
    Select("ComboBitrate", 9); // other (0)
    EXPECT_EQ(Sent({"SetBitrate"}), Calls{"SetBitrate(\"cam0001\", 0)"});
    Select("ComboBitrate", 0);
    EXPECT_EQ(Sent({"SetBitrate"}), Calls{"SetBitrate(\"cam0001\", 128)"});
    // 512 then 720P: by remote configuration, width 1280 and bandwidth 256.
    w.m_nBitrate = 512;
    w.RefreshPictureControls();
    Select("ComboFrameSize", 0);
    // SetFrameSize is listed only to show that it is not called: under relay, size and bandwidth
    // travel in one commit. 512 exceeds the 256 allowed for size 0, so the bandwidth is lowered in
    // the same step.
    EXPECT_EQ(Sent({"RemoteConfigInit", "RemoteConfigAdd", "RemoteConfigCommit", "RemoteConfigUninit", "SetFrameSize"}),
              (Calls{"RemoteConfigInit(\"cam0001\", 1, 1)",
                     "RemoteConfigAdd(7, " + std::to_string(app::kConfigVideoWidth) + ", \"1280\", 1)",
                     "RemoteConfigAdd(7, " + std::to_string(app::kConfigVideoBandwidth) + ", \"256\", 1)",
                     "RemoteConfigCommit(7)", "RemoteConfigUninit(7)"}));
    EXPECT_EQ(w.m_nFrameSize, 0);
    EXPECT_EQ(Shown("ComboBitrate"), 2);
    // A refused commit returns both combos.
    w.m_nBitrate = 512;
    w.RefreshPictureControls();
    // The refusal comes after both entries were added, so size and bitrate must return together:
    // size 0, and item 4 for 512.
    Fake().willReturn(Dispid("RemoteConfigCommit"), {-1});
    Select("ComboFrameSize", 3);
    EXPECT_EQ(Shown("ComboFrameSize"), 0);
    EXPECT_EQ(Shown("ComboBitrate"), 4);
    EXPECT_EQ(w.m_nBitrate, 512);
    // The correction after each 3000 ms signal reading of a connected window lowers 512 to 128 at
    // VGA while the camera still answers relay.
    w.m_nFrameSize = 1;
    w.RefreshPictureControls();
    w.m_bConnected = true;
    // Answer 1 says that the connection is still relayed, which is what keeps the limit in force.
    Fake().willReturn(Dispid("GetRtpStyle"), {1});
    TakeCalls();
    clock.advanceMs(3000);
    Pump();
    // At size 1 the relay allows 128, so the correction sends exactly one bitrate call without any
    // user action.
    EXPECT_EQ(Sent({"SetBitrate"}), Calls{"SetBitrate(\"cam0001\", 128)"});
    EXPECT_EQ(w.m_nBitrate, 128);
    EXPECT_EQ(w.m_pEntry->netMode, 1);
}

TEST_F(CommandTest, PictureSetterFailureAndRestore) {
    CShowVideo& w = OpenCloud();
    // Outside relay mode 1 the settings go straight to their own setters, and no relay limit
    // applies.
    w.m_nNetMode = 2;
    w.m_nFrameSize = 1;
    w.m_nQuality = 3;
    w.m_nBitrate = 256;
    w.RefreshPictureControls();
    TakeCalls();
    Fake().willReturn(Dispid("SetImageQuality"), {-1});
    // Item 4 stands for quality 5. The refusal puts the combo back to item 2, quality 3, without a
    // box.
    Select("ComboImageQuality", 4);
    EXPECT_EQ(Sent({"SetImageQuality"}), Calls{"SetImageQuality(\"cam0001\", 5)"});
    EXPECT_EQ(Shown("ComboImageQuality"), 2);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
    Select("ComboFrameSize", 2);
    EXPECT_EQ(Sent({"SetFrameSize"}), Calls{"SetFrameSize(\"cam0001\", 2)"});
    Click("BtnRestore");
    // Size 2, quality 3 and bitrate 128 are restored by one call, not by three setters.
    EXPECT_EQ(Sent({"SetVisualEffect"}), Calls{"SetVisualEffect(\"cam0001\", 2, 3, 128)"});
    EXPECT_EQ(w.m_nBitrate, 128);
    Click("BtnRestore"); // already 2, 3, 128
    EXPECT_EQ(Sent({"SetVisualEffect"}), Calls{});
    w.m_nQuality = 1;
    // Quality 1 differs from the restored 3, so only the flag of a restore under way can hold this
    // click back.
    w.m_bRestoring = true;
    Click("BtnRestore");
    EXPECT_EQ(Sent({"SetVisualEffect"}), Calls{});
    w.m_bRestoring = false;
    w.m_nNetMode = 1;
    Click("BtnRestore");
    // Under relay the restored bitrate is 0 instead of 128; size and quality stay the same.
    EXPECT_EQ(Sent({"SetVisualEffect"}), Calls{"SetVisualEffect(\"cam0001\", 2, 3, 0)"});
    EXPECT_EQ(w.m_nBitrate, 0);
}

} // namespace
} // namespace videotest
