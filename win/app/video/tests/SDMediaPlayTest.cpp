// The SD-card window's playback headless on the shipped skin archive over the fake control, its
// timers on the virtual clock: the control's preparation as call scripts, playing and stopping a
// file, the end-of-stream watch, the signal display, recording, snapshots, the exception event, the
// stream key, closing, and the live video window of the same camera stopped and restarted through a
// device window that answers both windows' messages through the opener interface.
#include <algorithm>

#include "SDMediaRig.h"
#include "lists/AuthVideoEncrypt.h"
#include "video/LiveVideoCommands.h"
#include "video/ShowVideoEvents.h"

namespace videotest {
namespace {

using videorig::KeyPrompts;

// The path is handed to SetMFileAttr unchanged, so the expected scripts are built from this
// constant. The tests that play a second file use another hour under the same folder.
const char* const kFile = "/MotionFiredEvents/2013-9-16/10H.5M.3S.avi";

// The program's opener over the real windows, as the program binds it.
class ProgramOpener : public DeviceWindowOpener {
public:
    // Installing happens in the constructor and the null reset in the destructor, so the global
    // pointer never outlives the object. The fixture holds one as a member, which makes it
    // available before SetUp runs and keeps it until TearDown has closed the windows.
    ProgramOpener() { SetDeviceWindowOpener(this); }
    ~ProgramOpener() override { SetDeviceWindowOpener(nullptr); }
    CWnd* CreateLiveVideo(CWnd* parent, const LiveVideoSetup& setup) override {
        return OpenLiveVideoWindow(parent, setup);
    }
    bool IsVideoConnected(CWnd* video) override { return IsLiveVideoConnected(video); }
    void CloseVideo(CWnd* video) override { CloseLiveVideo(video); }
    void OpenVideo(CWnd* video) override { OpenLiveVideo(video); }
    CWnd* CreateMedia(CWnd* parent, const MediaSetup& setup) override { return OpenSDMediaWindow(parent, setup); }
    bool IsMediaPlaying(CWnd* media) override { return IsSDMediaPlaying(media); }
    void StopPlay(CWnd* media) override { StopSDMediaPlay(media); }
    void Replay(CWnd* media) override { ReplaySDMedia(media); }
    // The property sheet, the add-camera dialog and the program settings play no part in these
    // tests, so the remaining overrides answer null or do nothing.
    CWnd* CreateProperty(CWnd*, DeviceEntry*, bool) override { return nullptr; }
    void ActivatePropertySheet(CWnd*) override {}
    std::unique_ptr<CSkinDialog> MakeAddCamera(CWnd*) override { return nullptr; }
    std::unique_ptr<CSkinDialog> MakeProgramSetting(CWnd*, bool) override { return nullptr; }
};

// The device window's stand-in that answers the players' messages as the cloud device window does:
// through the installed opener, for the entry's live windows.
class RoutingFrame : public CSkinDialog {
public:
    // The frame borrows the skin spec of CBulletin just to have a real window; what the tests use
    // is its message handling.
    RoutingFrame() : CSkinDialog(*FindSkinDialog("CBulletin")) { m_bModeless = true; }
    // The stop and resume messages in order of arrival, each with its lParam. The entry in wParam
    // is not kept, so tests compare pairs such as {WM_STOP_OTHER_PLAYER, 1}.
    std::vector<std::pair<UINT, LPARAM>> heard;

protected:
    // Everything but the two player messages goes to the base class. Those two carry the camera's
    // DeviceEntry in wParam, and the window to act on is read from that entry at the moment the
    // message arrives.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_STOP_OTHER_PLAYER && message != WM_RESUME_OTHER_PLAYER)
            return CSkinDialog::WindowProc(message, wParam, lParam);
        // Recorded ahead of the checks below, so a test sees that a message was sent even when
        // there is nothing to stop or restart.
        heard.emplace_back(message, lParam);
        auto* e = reinterpret_cast<DeviceEntry*>(wParam);
        DeviceWindowOpener* opener = GetDeviceWindowOpener();
        if (!e || !opener) return 0;
        // A window pointer counts only when it is non-null and its handle still names an existing
        // window, which covers a camera with just one of its two players open.
        auto live = [](CWnd* w) { return w && ::IsWindow(w->GetSafeHwnd()); };
        // Each branch asks for the player's state first, so a stop reaches only a connected or
        // playing window and a resume only a disconnected one. Without that, a repeated message
        // would add a second Bye or Invite to the counted calls.
        if (message == WM_STOP_OTHER_PLAYER && lParam == kStopLiveVideo && live(e->videoWindow) &&
            opener->IsVideoConnected(e->videoWindow))
            opener->CloseVideo(e->videoWindow);
        else if (message == WM_STOP_OTHER_PLAYER && lParam == kStopMediaPlayback && live(e->mediaWindow) &&
                 opener->IsMediaPlaying(e->mediaWindow))
            opener->StopPlay(e->mediaWindow);
        else if (message == WM_RESUME_OTHER_PLAYER && live(e->videoWindow) && !opener->IsVideoConnected(e->videoWindow))
            opener->OpenVideo(e->videoWindow);
        return 0;
    }
};

// Fixture for a playback window under a routing frame. Its helpers work on the base fixture's
// entry, fake control, busy gate and virtual clock, so a test usually starts a window, clears the
// recorded calls, acts, and compares what was recorded since.
class PlayTest : public MediaTest {
protected:
    // The login is in place before a window opens, because a cloud window registers while it is
    // being opened. The routing frame comes next, as it is the parent handed to the windows.
    void SetUp() override {
        MediaTest::SetUp();
        UseTestLogin();
        routing = std::make_unique<RoutingFrame>();
        ASSERT_TRUE(routing->Create(routing->Spec().templateId, nullptr));
        routing->ShowWindow(SW_SHOW);
        char folder[MAX_PATH]{};
        GetModuleDirectory(folder, sizeof folder);
        // Joined without a separator, so the module folder is expected to end in one. The result
        // must equal the path that the window passes to SetBackgroundImage.
        background = std::string(folder) + "video_bg_720p.bmp";
    }
    // Windows go from the inside out: key prompts and message boxes, then the live and playback
    // windows, then their parent frame, and the session last. A test that stopped halfway through
    // an assertion is cleaned up the same way.
    void TearDown() override {
        for (CAuthVideoEncrypt* p : KeyPrompts())
            ::PostMessageA(p->GetSafeHwnd(), WM_CLOSE, 0, 0);
        CloseBoxes();
        // A busy gate makes the playback window refuse WM_CLOSE, so it is released before the
        // closes below; a test may have ended with it still set.
        gate.busy = false;
        if (entry && entry->videoWindow) {
            if (auto* c = host.fakes.Control(app::kShowVideoControlId)) c->setDefault(Dispid("UnInit"), 0);
            entry->videoWindow->SendMessage(WM_CLOSE);
        }
        if (entry && entry->mediaWindow) entry->mediaWindow->SendMessage(WM_CLOSE);
        // Lets the closed windows finish their pending messages while the frame they report to
        // still exists.
        Pump();
        routing.reset();
        Pump();
        MediaTest::TearDown();
        app::EndCloudSession();
        app::Session() = app::CloudSession{};
    }
    // Opens the window as the device windows do, over the routing frame; the start's calls kept.
    CSDMediaWnd& Start(Entry camera, bool cloud = true) { return OpenOver(routing.get(), std::move(camera), cloud); }
    // Clears the calls made while opening, so that what is recorded afterwards starts with the
    // play itself. The pump then runs what the play left pending, such as the key prompt, before
    // the caller looks.
    CSDMediaWnd& Play(Entry camera, bool cloud = true) {
        CSDMediaWnd& w = Start(std::move(camera), cloud);
        Fake().calls.clear();
        EXPECT_EQ(w.PlayMediaFile(kFile, "09/16/13 10:05:03"), 0);
        Pump();
        return w;
    }
    // Works on the fixture's entry, which must therefore be set beforehand. The window is stored
    // in entry->videoWindow because that is where the routing frame looks for it.
    CShowVideo& OpenLive(bool cloud) {
        auto* live = static_cast<CShowVideo*>(videorig::OpenLiveVideoOf(routing.get(), *entry, cloud));
        EXPECT_NE(live, nullptr);
        entry->videoWindow = live;
        Pump();
        return *live;
    }
    // Valid only once a live window has created its control. It is a different control from the
    // one Fake() returns, so each player's calls are counted apart.
    vq::apptest::FakeControl& LiveFake() { return *host.fakes.Control(app::kShowVideoControlId); }
    // The calls among those made so far whose names are listed (the others dropped); all cleared.
    Calls Sent(const std::vector<std::string>& names) {
        // The filter keeps the order in which the calls were made, not the order of the names
        // given. Listing a name that is missing from the expected calls therefore checks that the
        // call was not made.
        Calls out;
        for (const auto& c : Fake().calls)
            if (std::find(names.begin(), names.end(), c.name) != names.end()) out.push_back(Describe(c));
        Fake().calls.clear();
        return out;
    }
    // Timers run on the virtual clock, so nothing waits in real time: the clock moves first and
    // the pump then handles what came due.
    void Tick(int64_t ms) {
        clock.advanceMs(ms);
        Pump();
    }
    // The expected on-screen message for a string id. Texts read as \"t\" plus the id here, so
    // Text(331) stands for DisplayMessage(1, 1, \"t331\").
    static std::string Text(uint32_t id) { return "DisplayMessage(1, 1, \"t" + std::to_string(id) + "\")"; }
    // Sends the click straight to the window's Notify with the named control as sender, so no
    // mouse position is involved. The assertion on the sender catches a control name missing from
    // the skin.
    void Click(CSDMediaWnd& w, const char* name) {
        DuiLib::TNotifyUI msg;
        msg.sType = "click";
        msg.pSender = w.Control(name);
        ASSERT_NE(msg.pSender, nullptr) << name;
        w.GetSkinWindow()->Notify(msg);
        Pump();
    }
    // Exactly one prompt must be open. The answer is judged by the next queued result of
    // SetVideoEncryptionInfo, and the pump lets a follow-up prompt appear before the caller counts
    // them.
    static void TypeKey(const std::string& key) {
        const auto open = KeyPrompts();
        ASSERT_EQ(open.size(), 1u);
        open[0]->Control("EdtVideoRTPKey")->SetText(key);
        open[0]->SendMessage(WM_COMMAND, IDOK, 0);
        Pump();
    }
    // Replaces the window's time source by a fixed date plus the whole seconds of the virtual
    // clock, so file names can be predicted. gmtime_r keeps the time zone of the machine out of
    // them. The lambda captures the fixture, so it may be called only while the fixture lives.
    void FixTime(CSDMediaWnd& w) {
        w.m_localTime = [this] {
            const std::time_t at = 1767312000 + static_cast<std::time_t>(clock.nowUs() / 1000000); // 2026-01-02 UTC
            std::tm t{};
            gmtime_r(&at, &t);
            return t;
        };
    }
    // The recording's file name of the virtual clock's time and seconds more.
    std::string NameAt(int64_t seconds) {
        const std::time_t at = 1767312000 + static_cast<std::time_t>(clock.nowUs() / 1000000) + seconds;
        std::tm t{};
        gmtime_r(&at, &t);
        return app::CaptureFileName(true, t);
    }
    // The registry key is created first and its handle closed at once, before the settings are
    // written. The length counts minutes and a hint of 1 turns on the boxes that name the saved
    // file, so Folders(10, 1) splits a recording every ten minutes.
    void Folders(int32_t length, int32_t hint) {
        RegCloseKey(MakeKey());
        ASSERT_TRUE(app::WriteFolderSettings(media + "/", length, hint));
    }
    // Starts from a default VideoOptions and sets one field, so the other options are written with
    // their defaults. Call it before opening the windows whose behaviour depends on it.
    void AutoBye(bool on) {
        app::VideoOptions o;
        o.enableAutoByeVideo = on;
        app::WriteVideoOptions(app::ConfigIniPath(), o);
    }

    std::unique_ptr<RoutingFrame> routing;
    ProgramOpener opener;
    std::string background;
    std::string media = folder.path() + "/media";
};

// ---- Preparation --------------------------------------------------------------------------------------------
TEST_F(PlayTest, PreparationScripts) {
    // The part that a successful and a failed registration have in common. It ends with message
    // 325, which is shown before Register is tried.
    const Calls cloudConfig = {
        "SetDefaultConfigInfo(0, \"127.0.0.3\", 5070, \"svc.example\", \"sip.example\", \"127.0.0.4\", 3479, "
        "\"client42\", \"typed-secret\", \"\")",
        "AddDeviceServiceInfo(1, \"cam0001\", \"SN0001\", \"127.0.0.1\", 5060, \"dev.example\", \"sip.example\", "
        "\"127.0.0.2\", 3478, \"oem7\")",
        "SetRtpAssembleMode(0, 0)", Text(325)};
    // A LAN camera is reached with its own address and the user's name and password, so its script
    // has no Register and no on-screen message.
    const Calls lanAdmin = {
        "SetBack2BackMode(1)", "SetB2BUserAuth(\"admin\", \"admin-pw\")",
        "SetDefaultConfigInfo(0, \"127.0.0.9\", 4060, \"127.0.0.9\", \"sip\", \"\", 0, \"admin\", \"\", \"\")",
        "AddDeviceServiceInfo(1, \"SN0002\", \"SN0002\", \"127.0.0.9\", 4060, \"127.0.0.9\", \"sip\", \"\", 0, \"\")",
        "SetRtpAssembleMode(0, 0)",
        // A ZEP6710 at 1.10.0 is below 1.4.0: no buffering; no error concealment.
        "SetRtpIntelliECMode(0)", "SetRtpFixMode(0)"};
    // Without a serial number the address takes its place in AddDeviceServiceInfo. Level 1 also
    // logs on as the viewer, where level 2 uses the administrator.
    const Calls lanUserNoSerial = {
        "SetBack2BackMode(1)",
        "SetB2BUserAuth(\"viewer\", \"viewer-pw\")",
        "SetDefaultConfigInfo(0, \"127.0.0.9\", 4060, \"127.0.0.9\", \"sip\", \"\", 0, \"viewer\", \"\", \"\")",
        "AddDeviceServiceInfo(1, \"127.0.0.9\", \"127.0.0.9\", \"127.0.0.9\", 4060, \"127.0.0.9\", \"sip\", \"\", 0, "
        "\"\")",
        "SetRtpAssembleMode(0, 0)",
        "SetRtpIntelliECMode(0)",
        "SetRtpFixMode(0)"};
    struct Row {
        const char* what;
        // A function rather than an entry, because each row needs a new entry that is then moved
        // into the window.
        std::function<Entry()> camera;
        bool cloud;
        bool incompleteLogin;
        int32_t registerResult;
        Calls after; // the calls after Init and the background
        std::vector<std::string> boxes;
    };
    Calls cloudOk = cloudConfig;
    // The list holds plain C strings while Text returns a std::string, so DISPLAY326 marks the
    // place where message 326 is put in between Register and the buffering calls.
    for (const char* c : {"Register(\"cam0001\", 60, 15)", "DISPLAY326", "SetVideoBufferingMode(0, 0)",
                          "SetAudioBufferingMode(0, 0)", "SetRtpIntelliECMode(1)", "SetRtpFixMode(8)"})
        cloudOk.push_back(std::string(c) == "DISPLAY326" ? Text(326) : c);
    Calls cloudFailed = cloudConfig;
    cloudFailed.push_back("Register(\"cam0001\", 60, 15)");
    cloudFailed.push_back(Text(327));
    const Row rows[] = {
        {"cloud, complete", [] { return CloudCamera(); }, true, false, 0, cloudOk, {}},
        {"cloud, registration failed", [] { return CloudCamera(); }, true, false, -1, cloudFailed, {"t328"}},
        {"cloud, no password", [] { return CloudCamera(); }, true, true, 0, {}, {}},
        {"cloud, no STUN port",
         [] {
             Entry e = CloudCamera();
             // 70000 is above 65535, the highest port number, so the setup counts as incomplete.
             // As with an empty password, Init and the background still run and nothing follows
             // them.
             VQ_ENTRY_TEXT(*e, stunPort, "70000");
             return e;
         },
         true,
         false,
         0,
         {},
         {}},
        {"LAN, administrator", [] { return LanCamera(2); }, false, false, 0, lanAdmin, {}},
        {"LAN, user, no serial", [] { return LanCamera(1, ""); }, false, false, 0, lanUserNoSerial, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        app::Session().typedPassword = r.incompleteLogin ? "" : "typed-secret";
        // Set before the window opens because registration happens during opening; an answer given
        // afterwards would come too late. It captures the row by reference, so it serves this
        // row's window only.
        host.prepare = [&](vq::apptest::FakeControl& c) {
            c.setDefaultText(Dispid("ListMediaStorage"), "<NULL>");
            c.setDefault(Dispid("Register"), r.registerResult);
        };
        CSDMediaWnd& w = Start(r.camera(), r.cloud);
        Calls want = {"Init(856, 484, 0)", "SetBackgroundImage(\"" + background + "\")"};
        want.insert(want.end(), r.after.begin(), r.after.end());
        EXPECT_EQ(TakeCalls(), want);
        EXPECT_EQ(BoxTexts(), r.boxes);
        EXPECT_EQ(w.m_nInitResult, 0);
        // The result stays at -1 when Register was never called, which covers both LAN rows and
        // the cloud rows with incomplete data. Only a cloud row that reached Register shows the
        // control's answer.
        EXPECT_EQ(w.m_nRegisterResult, r.cloud && !r.after.empty() ? r.registerResult : -1);
        EXPECT_EQ(w.Account(), r.cloud ? "cam0001" : "127.0.0.9");
        // Centred, the bottom 20 rows of the screen kept free.
        RECT at{};
        ::GetWindowRect(w.m_hWnd, &at);
        const int width = at.right - at.left, height = at.bottom - at.top;
        EXPECT_EQ(at.left, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2);
        // For example, a screen 1080 high and a window 600 high give (1080 - 20 - 600) / 2 = 230
        // rows above the window and 250 below.
        EXPECT_EQ(at.top, (::GetSystemMetrics(SM_CYSCREEN) - 20 - height) / 2);
        EXPECT_TRUE(::IsWindowVisible(w.m_hWnd));
        w.SendMessage(WM_CLOSE);
        Pump();
        // Closing clears the pointer in the entry. An assertion, since the next row opens another
        // window and must not start with this one still around.
        ASSERT_EQ(entry->mediaWindow, nullptr);
    }
}

// ---- Playing -------------------------------------------------------------------------------------------------
TEST_F(PlayTest, PlayingAFileInvitesItWithTheButtonsOffAndWatchesNothingWithoutAPlayTime) {
    Entry camera = CloudCamera();
    CSDMediaWnd& w = Start(std::move(camera));
    Fake().calls.clear();
    // The buttons are off while the control invites.
    std::vector<bool> enabled;
    // The hook runs inside the Invite call, the only moment at which the buttons can be seen
    // switched off; by the time PlayMediaFile returns they are on again.
    Fake().during(Dispid("Invite"), {[&](vq::apptest::FakeControl&) {
                      for (const char* b : {"BtnPlay", "BtnStop", "BtnSnap", "BtnRec", "BtnRecOn"})
                          enabled.push_back(w.Control(b)->IsEnabled());
                  }});
    // An empty path is refused before the control is called at all.
    EXPECT_EQ(w.PlayMediaFile("", "x"), -1);
    EXPECT_EQ(TakeCalls(), Calls{});
    EXPECT_EQ(w.PlayMediaFile(kFile, "09/16/13 10:05:03"), 0);
    Pump();
    // The order matters here: buffering, error handling and the file name are set before Invite,
    // while the play time and the connection style are asked after it.
    EXPECT_EQ(TakeCalls(),
              (Calls{Text(330), "SetVideoBufferingMode(0, 0)", "SetAudioBufferingMode(0, 0)",
                     // The players' stored default: no lost-packet check.
                     "SetRtpIntelliECMode(1)", "SetRtpFixMode(8)", "SetRtpAssembleMode(1, 0)",
                     std::string("SetMFileAttr(\"cam0001\", \"") + kFile + "\")", "Invite(\"cam0001\", 60, 15)",
                     "QueryPTimeAttr(\"cam0001\")", "GetRtpStyle(\"cam0001\")"}));
    // Five false values also show that Invite ran just once, since a second run would have added
    // five more.
    EXPECT_EQ(enabled, std::vector<bool>(5, false));
    for (const char* b : {"BtnPlay", "BtnStop", "BtnSnap", "BtnRec"})
        EXPECT_TRUE(w.Control(b)->IsEnabled()) << b;
    EXPECT_TRUE(w.IsPlaying());
    // The style is kept in the window and in the entry and chooses the picture: 2 shows P2P.png
    // here, and the later answer of 1 shows relay.png.
    EXPECT_EQ(w.m_nNetStyle, 2);
    EXPECT_EQ(entry->netMode, 2);
    EXPECT_EQ(w.Control("CtlNetMode")->GetBkImage(), "P2P.png");
    EXPECT_EQ(w.Control("TxtCaption")->GetText(), " Hall[SN0001] 09/16/13 10:05:03");
    EXPECT_EQ(routing->heard, (std::vector<std::pair<UINT, LPARAM>>{{WM_STOP_OTHER_PLAYER, 1}}));
    EXPECT_TRUE(KeyPrompts().empty()) << "security 0 asks for no key";
    // A play time of 0: no watch, the file plays on.
    Tick(60000);
    EXPECT_EQ(Sent({"QueryVideoRtpTraffic", "Bye"}), Calls{});
    // The signal display every 3 s while it plays.
    Fake().willReturn(Dispid("GetRtpPacketLostRate"), {4});
    Fake().willReturn(Dispid("GetRtpStyle"), {1});
    Tick(3000);
    // A lost-packet rate of 4 gives the signal picture 3. The same timer asks for the connection
    // style again, so a change during the play becomes visible.
    EXPECT_EQ(w.Control("CtlSignal")->GetBkImage(), "video-signal-3.png");
    EXPECT_EQ(w.Control("CtlNetMode")->GetBkImage(), "relay.png");
    EXPECT_EQ(w.m_nNetStyle, 1);
    // BtnStop: 331.
    Fake().calls.clear();
    Click(w, "BtnStop");
    // A stop by the user shows message 331, whereas the end of the stream found by the watch shows
    // 715.
    EXPECT_EQ(TakeCalls(), (Calls{"Bye(\"cam0001\", 0)", Text(331)}));
    EXPECT_FALSE(w.IsPlaying());
    EXPECT_EQ(w.m_nNetStyle, -1);
    EXPECT_EQ(entry->netMode, -1);
    EXPECT_EQ(w.Control("CtlNetMode")->GetBkImage(), "");
    EXPECT_EQ(w.Control("CtlSignal")->GetBkImage(), "video-signal-0.png");
    // The time given to PlayMediaFile leaves the caption with the play; the camera's name and
    // serial number stay.
    EXPECT_EQ(w.Control("TxtCaption")->GetText(), " Hall[SN0001]");
    // No more readings once stopped.
    Tick(3000);
    EXPECT_EQ(Sent({"GetRtpPacketLostRate"}), Calls{});
}

TEST_F(PlayTest, BusyNullAnswerAndASecondFile) {
    CSDMediaWnd& w = Start(CloudCamera());
    Fake().calls.clear();
    // Busy: -1, nothing asked, nothing shown.
    gate.busy = true;
    EXPECT_EQ(w.PlayMediaFile(kFile, "a"), -1);
    EXPECT_EQ(TakeCalls(), Calls{});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
    EXPECT_TRUE(routing->heard.empty());
    gate.busy = false;
    // "<NULL>": 331, not playing, no watch.
    Fake().willReturnText(Dispid("Invite"), {"<NULL>"});
    // A play time of 5 seconds would start the watch if the file played, so the ten quiet seconds
    // below prove that the \"<NULL>\" answer left no timer behind.
    Fake().setDefault(Dispid("QueryPTimeAttr"), 5);
    EXPECT_EQ(w.PlayMediaFile(kFile, "a"), 0);
    EXPECT_EQ(Sent({"Invite", "QueryPTimeAttr", "DisplayMessage"}),
              (Calls{Text(330), "Invite(\"cam0001\", 60, 15)", Text(331)}));
    EXPECT_FALSE(w.IsPlaying());
    Tick(10000);
    EXPECT_EQ(Sent({"QueryVideoRtpTraffic"}), Calls{});
    // A second file stops the first before it is invited.
    EXPECT_EQ(w.PlayMediaFile(kFile, "a"), 0);
    EXPECT_TRUE(w.IsPlaying());
    Fake().calls.clear();
    EXPECT_EQ(w.PlayMediaFile("/MotionFiredEvents/2013-9-16/11H.0M.0S.avi", "b"), 0);
    // Bye and 331 belong to the first file, 330 and the new path to the second. The stop is
    // complete before the control learns the new name.
    EXPECT_EQ(Sent({"Bye", "DisplayMessage", "SetMFileAttr"}),
              (Calls{"Bye(\"cam0001\", 0)", Text(331), Text(330),
                     "SetMFileAttr(\"cam0001\", \"/MotionFiredEvents/2013-9-16/11H.0M.0S.avi\")"}));
    EXPECT_TRUE(w.IsPlaying());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{}) << "the first file stops without a busy box";
}

TEST_F(PlayTest, TheWatchEndsThePlayWhenTheTrafficStops) {
    // The play time is asked for right after Invite, so the default of 5 has to be there before
    // the helper opens the window and plays.
    host.prepare = [](vq::apptest::FakeControl& c) {
        c.setDefaultText(Dispid("ListMediaStorage"), "<NULL>");
        c.setDefault(Dispid("QueryPTimeAttr"), 5);
    };
    CSDMediaWnd& w = Play(CloudCamera());
    ASSERT_TRUE(w.IsPlaying());
    Fake().calls.clear();
    // Two readings with traffic; a further one falls back to the default of none. The watch thus
    // reads at 5 s and 6 s and ends the play at 7 s.
    Fake().willReturn(Dispid("QueryVideoRtpTraffic"), {812, 640});
    Tick(4999);
    EXPECT_EQ(Sent({"QueryVideoRtpTraffic"}), Calls{});
    Tick(1);
    EXPECT_EQ(Sent({"QueryVideoRtpTraffic"}), Calls{"QueryVideoRtpTraffic(\"cam0001\", 0)"});
    // Every second from then on.
    Tick(1000);
    EXPECT_EQ(Sent({"QueryVideoRtpTraffic", "Bye"}), Calls{"QueryVideoRtpTraffic(\"cam0001\", 0)"});
    Tick(1000); // none: the end
    EXPECT_EQ(TakeCalls(), (Calls{"QueryVideoRtpTraffic(\"cam0001\", 0)", "Bye(\"cam0001\", 0)", Text(715)}));
    EXPECT_FALSE(w.IsPlaying());
    Tick(5000);
    // The watch timer ended with the play, so another five seconds bring no reading.
    EXPECT_EQ(Sent({"QueryVideoRtpTraffic"}), Calls{});
    // No traffic at the first reading ends it there; while another window is busy it is tried again
    // a second later.
    EXPECT_EQ(w.PlayMediaFile(kFile, "a"), 0);
    Fake().calls.clear();
    // The gate becomes busy during the reading itself, so the reading is made but the stop it
    // leads to is refused. The hook serves one call, which leaves the reading a second later free
    // to end the play.
    Fake().during(Dispid("QueryVideoRtpTraffic"), {[&](vq::apptest::FakeControl&) { gate.busy = true; }});
    Tick(5000);
    EXPECT_TRUE(w.IsPlaying());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
    gate.busy = false;
    Tick(1000);
    EXPECT_EQ(Sent({"QueryVideoRtpTraffic", "Bye", "DisplayMessage"}),
              (Calls{"QueryVideoRtpTraffic(\"cam0001\", 0)", "QueryVideoRtpTraffic(\"cam0001\", 0)",
                     "Bye(\"cam0001\", 0)", Text(715)}));
    EXPECT_FALSE(w.IsPlaying());
}

TEST_F(PlayTest, InitAndRegistrationAreTriedAgainWhenPlaying) {
    host.prepare = [](vq::apptest::FakeControl& c) {
        c.setDefaultText(Dispid("ListMediaStorage"), "<NULL>");
        // Queued for one call, so only the Init made while opening fails; the attempts below queue
        // their own failures.
        c.willReturn(Dispid("Init"), {-1});
    };
    CSDMediaWnd& w = Start(CloudCamera());
    EXPECT_EQ(w.m_nInitResult, -1);
    EXPECT_EQ(Sent({"Register"}), Calls{}) << "no registration without Init";
    Fake().willReturn(Dispid("Init"), {-1});
    // Playing first repeats what failed while opening. Init fails again here, so Register is not
    // reached and box 328 appears.
    EXPECT_EQ(w.PlayMediaFile(kFile, "a"), -1);
    EXPECT_EQ(TakeCalls(), Calls{"Init(856, 484, 0)"});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t328"});
    Fake().willReturn(Dispid("Register"), {-1});
    EXPECT_EQ(w.PlayMediaFile(kFile, "a"), -1);
    // Init now succeeds and is followed by the registration, which fails. Message 327 goes to the
    // video area and the 328 box opens as before.
    EXPECT_EQ(TakeCalls(), (Calls{"Init(856, 484, 0)", Text(325), "Register(\"cam0001\", 60, 15)", Text(327)}));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t328"});
    EXPECT_EQ(w.PlayMediaFile(kFile, "a"), 0);
    // Init is listed but absent from the result: its success is remembered, so only the
    // registration is repeated before the invitation.
    EXPECT_EQ(Sent({"Init", "Register", "Invite"}),
              (Calls{"Register(\"cam0001\", 60, 15)", "Invite(\"cam0001\", 60, 15)"}));
    EXPECT_TRUE(w.IsPlaying());
    // The refused attempts and the successful one all gave the gate back; one left held would
    // block the other windows.
    EXPECT_EQ(gate.holders, 0);
}

TEST_F(PlayTest, ALanFileNamesTheAddressAndSendsNoMessage) {
    CSDMediaWnd& w = Play(LanCamera(2), false);
    EXPECT_TRUE(w.IsPlaying());
    // Init, Register and GetRtpStyle are listed so that their absence is checked: a LAN play uses
    // the address as account, does not register and shows no connection style.
    const Calls sent = Sent({"Init", "Register", "SetMFileAttr", "Invite", "GetRtpStyle"});
    EXPECT_EQ(sent,
              (Calls{std::string("SetMFileAttr(\"127.0.0.9\", \"") + kFile + "\")", "Invite(\"127.0.0.9\", 60, 15)"}));
    EXPECT_TRUE(routing->heard.empty());
    EXPECT_EQ(w.Control("CtlNetMode")->GetBkImage(), "");
}

// ---- The stream key ---------------------------------------------------------------------------------------
TEST_F(PlayTest, TheKeyHasThreeTriesARightOneResetsTheCountCancelEndsIt) {
    host.prepare = [](vq::apptest::FakeControl& c) {
        c.setDefaultText(Dispid("ListMediaStorage"), "<NULL>");
        // The answer to Invite is a list of name=value pairs; the s value ends up in m_nSecurity,
        // and anything but 0 there opens the key prompt.
        c.setDefaultText(Dispid("Invite"), "s=2&f=1&q=3&b=256&v=1&a=0");
    };
    CSDMediaWnd& w = Play(CloudCamera());
    EXPECT_EQ(w.m_nSecurity, 2);
    ASSERT_EQ(KeyPrompts().size(), 1u) << "a non-zero security value asks for the key";
    EXPECT_TRUE(w.m_bKeyDialogOpen);
    const DISPID key = Dispid("SetVideoEncryptionInfo");
    // Two refusals and one acceptance, taken in turn by the three keys typed below. The count goes
    // 1, 2 and back to 0.
    Fake().willReturn(key, {-1, -1, 0});
    TypeKey("wrong1");
    EXPECT_EQ(w.m_nWrongKeys, 1);
    ASSERT_EQ(KeyPrompts().size(), 1u);
    EXPECT_EQ(KeyPrompts()[0]->m_strMessage, "t704");
    TypeKey("wrong2");
    TypeKey("right");
    EXPECT_EQ(w.m_nWrongKeys, 0);
    EXPECT_FALSE(w.m_bKeyDialogOpen);
    EXPECT_TRUE(KeyPrompts().empty());
    EXPECT_EQ(Sent({"Bye"}), Calls{});
    EXPECT_TRUE(w.IsPlaying());
    // Three wrong ones end the playback with 331.
    Fake().willReturn(key, {-1, -1, -1});
    // The event with status 1 opens the prompt in the middle of a play. The count starts again
    // from 0, so three more wrong keys are needed to end it.
    Fake().FireException(app::kStreamEncrypted, 1);
    Pump();
    ASSERT_EQ(KeyPrompts().size(), 1u);
    TypeKey("a");
    TypeKey("b");
    EXPECT_EQ(w.m_nWrongKeys, 2);
    Fake().calls.clear();
    TypeKey("c");
    // The third wrong key still reaches the control before the play is stopped, and the count is
    // cleared so that a later play gets its full three tries.
    EXPECT_EQ(Sent({"SetVideoEncryptionInfo", "Bye", "DisplayMessage"}),
              (Calls{"SetVideoEncryptionInfo(1, \"c\")", "Bye(\"cam0001\", 0)", Text(331)}));
    EXPECT_EQ(w.m_nWrongKeys, 0);
    EXPECT_FALSE(w.IsPlaying());
    EXPECT_EQ(entry->netMode, -1);
    EXPECT_TRUE(KeyPrompts().empty());
    // Cancel ends it too; status 2 opens nothing.
    EXPECT_EQ(w.PlayMediaFile(kFile, "a"), 0);
    Pump();
    ASSERT_EQ(KeyPrompts().size(), 1u);
    Fake().calls.clear();
    ::PostMessageA(KeyPrompts()[0]->GetSafeHwnd(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_EQ(Sent({"Bye"}), Calls{"Bye(\"cam0001\", 0)"});
    EXPECT_FALSE(w.IsPlaying());
    EXPECT_FALSE(w.m_bKeyDialogOpen);
    Fake().FireException(app::kStreamEncrypted, 2);
    Pump();
    EXPECT_TRUE(KeyPrompts().empty());
}

// ---- The exception event ----------------------------------------------------------------------------------------
TEST_F(PlayTest, ExceptionsByCode) {
    struct Row {
        const char* what;
        bool cloud;
        // assembleMode is what the control answers to GetRtpAssembleMode; only the two -5 rows ask
        // for it, and only an answer of 1 leads to a box.
        int32_t code, status, assembleMode;
        Calls calls;
        std::vector<std::string> boxes;
        bool playing;
    };
    // The codes differ in how they end a play: -1 and -3 send Bye, -2 only shows 331 without one,
    // and the last four rows leave the file playing.
    const Row rows[] = {
        {"-1 cloud", true, -1, 0, 0, {"Bye(\"cam0001\", 0)", Text(331)}, {}, false},
        {"-2 cloud", true, -2, 0, 0, {Text(331)}, {}, false},
        {"-3 LAN", false, -3, 0, 0, {"Bye(\"127.0.0.9\", 0)", Text(331)}, {"t697"}, false},
        {"-4 status 2", true, -4, 2, 0, {}, {}, true},
        {"-5 assemble mode 0", true, -5, 0, 0, {"GetRtpAssembleMode(0)"}, {}, true},
        {"-5 assemble mode 1", true, -5, 0, 1, {"GetRtpAssembleMode(0)"}, {"t338"}, true},
        {"another code", true, -9, 0, 0, {}, {}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new window for each row, since some rows end the play and a stopped window would make
        // the next row meaningless.
        CSDMediaWnd& w = Play(r.cloud ? CloudCamera() : LanCamera(2), r.cloud);
        ASSERT_TRUE(w.IsPlaying());
        Fake().calls.clear();
        Fake().setDefault(Dispid("GetRtpAssembleMode"), r.assembleMode);
        Fake().FireException(r.code, r.status);
        Pump();
        EXPECT_EQ(TakeCalls(), r.calls);
        EXPECT_EQ(BoxTexts(), r.boxes);
        EXPECT_EQ(w.IsPlaying(), r.playing);
        EXPECT_TRUE(KeyPrompts().empty());
        if (!r.playing) {
            EXPECT_EQ(w.m_nNetStyle, -1);
            EXPECT_EQ(w.Control("CtlNetMode")->GetBkImage(), "");
        }
        w.SendMessage(WM_CLOSE);
        Pump();
        ASSERT_EQ(entry->mediaWindow, nullptr);
    }
}

TEST_F(PlayTest, NoVideoOnACloudCameraAsksToRepairThroughThisWindowsControl) {
    // The remote update either succeeds with 0 or fails with -1; both follow the same path up to
    // the final box, 348 or 349.
    for (int32_t result : {0, -1}) {
        SCOPED_TRACE(result);
        CSDMediaWnd& w = Play(CloudCamera());
        Fake().calls.clear();
        Fake().FireException(app::kNoVideoInTime, 0);
        Pump();
        EXPECT_EQ(TakeCalls(), (Calls{"Bye(\"cam0001\", 0)", Text(331)}));
        // The question has to stay open so that its button can be pressed, so the boxes are
        // fetched here instead of reading their texts with BoxTexts.
        const auto open = settingstest::Boxes();
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0]->Text(), "t336");
        EXPECT_EQ(open[0]->Style(), UINT(MB_YESNO));
        // Queued before the click, because pressing yes is what sends the update.
        Fake().willReturn(Dispid("RemoteUpdateConfigInfo"), {result});
        DuiLib::TNotifyUI yes;
        yes.sType = "click";
        yes.pSender = open[0]->Control("BtnOKYes");
        ASSERT_NE(yes.pSender, nullptr);
        open[0]->GetSkinWindow()->Notify(yes);
        Pump();
        EXPECT_EQ(TakeCalls(), Calls{"RemoteUpdateConfigInfo(\"cam0001\", 1, 1)"});
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{result == 0 ? "t348" : "t349"});
        w.SendMessage(WM_CLOSE);
        Pump();
        ASSERT_EQ(entry->mediaWindow, nullptr);
    }
}

// ---- Recording and snapshots ------------------------------------------------------------------------------------
TEST_F(PlayTest, RecordingSplitsEveryLengthAndTheHintNamesTheFirstFile) {
    Folders(10, 1);
    CSDMediaWnd& w = Play(CloudCamera());
    FixTime(w);
    Fake().calls.clear();
    Click(w, "BtnRec");
    EXPECT_TRUE(w.m_bRecording);
    EXPECT_FALSE(w.Control("BtnRec")->IsVisible());
    EXPECT_TRUE(w.Control("BtnRecOn")->IsVisible());
    const std::string folder = media + "/Capture/Hall[SN0001]/";
    const std::string first = w.m_strRecordFile;
    // The virtual clock has not moved since the click, so offset 0 gives exactly the name the
    // window built.
    EXPECT_EQ(first, folder + NameAt(0));
    for (int minute = 0; minute < 25; ++minute)
        Tick(60000);
    const Calls records = Sent({"RecordStart", "RecordStop"});
    // In 25 minutes the splits fall at minutes 10 and 20. Seen from minute 25 those are 15 and 5
    // minutes back, and each split stops the old file before starting the new one.
    EXPECT_EQ(records, (Calls{"RecordStart(\"" + first + "\")", "RecordStop()",
                              "RecordStart(\"" + folder + NameAt(-15 * 60) + "\")", "RecordStop()",
                              "RecordStart(\"" + folder + NameAt(-5 * 60) + "\")"}));
    // The splits leave this field alone, because the box shown at the end names the first file.
    EXPECT_EQ(w.m_strRecordFile, first);
    // Busy: 323 for the start, the split and the stop; the recording goes on.
    gate.busy = true;
    // Reaches minute 30, when the next split is due. The busy gate refuses it with a box and the
    // current file goes on.
    Tick(5 * 60000);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t323"});
    Click(w, "BtnRecOn");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t323"});
    EXPECT_TRUE(w.m_bRecording);
    gate.busy = false;
    Fake().calls.clear();
    Click(w, "BtnRecOn");
    EXPECT_EQ(Sent({"RecordStop"}), Calls{"RecordStop()"});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t335" + first});
    EXPECT_FALSE(w.m_bRecording);
    EXPECT_TRUE(w.Control("BtnRec")->IsVisible());
    // Two more split lengths without a start show that the split timer stopped with the recording.
    Tick(20 * 60000);
    EXPECT_EQ(Sent({"RecordStart"}), Calls{});
    // A failed start: RecordStop and 334.
    Fake().willReturn(Dispid("RecordStart"), {-1});
    Click(w, "BtnRec");
    // RecordStop comes last even though the start failed, and the window does not count as
    // recording afterwards.
    EXPECT_EQ(Sent({"RecordStart", "RecordStop"}).back(), "RecordStop()");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t334"});
    EXPECT_FALSE(w.m_bRecording);
    // Stopping the play stops a recording.
    Click(w, "BtnRec");
    ASSERT_TRUE(w.m_bRecording);
    Fake().calls.clear();
    Click(w, "BtnStop");
    // The recording is ended before Bye, while the stream is still up.
    EXPECT_EQ(Sent({"RecordStop", "Bye"}), (Calls{"RecordStop()", "Bye(\"cam0001\", 0)"}));
    EXPECT_FALSE(w.m_bRecording);
    EXPECT_TRUE(w.Control("BtnRec")->IsVisible());
    EXPECT_FALSE(w.Control("BtnRecOn")->IsVisible());
}

TEST_F(PlayTest, AnOldFirmwareWarnsAndRecordsSnapshotsAndBusyStops) {
    Folders(10, 1);
    Entry camera = CloudCamera("ZEP6710", "1.10.0");
    CSDMediaWnd& w = Play(std::move(camera));
    FixTime(w);
    Click(w, "BtnRec");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t710"});
    EXPECT_TRUE(w.m_bRecording);
    Click(w, "BtnRecOn");
    // Empties the boxes left by stopping the recording, so that the checks below see only those of
    // the snapshots.
    BoxTexts();
    // Snapshots: the saved name with the hint, 333 on failure, 323 while busy.
    Fake().calls.clear();
    // Built before the click from the window's own replaced clock, which stands still until the
    // next tick, so both sides arrive at the same name.
    const std::string pic = media + "/Capture/Hall[SN0001]/" + app::CaptureFileName(false, w.m_localTime());
    Click(w, "BtnSnap");
    EXPECT_EQ(Sent({"SnapPicture"}), Calls{"SnapPicture(\"" + pic + "\")"});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t332" + pic});
    Fake().willReturn(Dispid("SnapPicture"), {-1});
    Click(w, "BtnSnap");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"t333"});
    Fake().calls.clear();
    gate.busy = true;
    Click(w, "BtnSnap");
    Click(w, "BtnStop");
    // One box for the snapshot and one for the stop. Neither reached the control, and the file
    // goes on playing.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"t323", "t323"}));
    EXPECT_EQ(Sent({"SnapPicture", "Bye"}), Calls{});
    EXPECT_TRUE(w.IsPlaying());
    gate.busy = false;
}

// ---- Closing ---------------------------------------------------------------------------------------------------
TEST_F(PlayTest, ABusyCloseIsRefusedSilentlyALaterOneClosesOnce) {
    CSDMediaWnd& w = Play(CloudCamera());
    routing->heard.clear();
    Fake().calls.clear();
    gate.busy = true;
    w.SendMessage(WM_CLOSE);
    Pump();
    EXPECT_TRUE(::IsWindow(w.m_hWnd));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
    // The signal display no longer changes.
    Fake().willReturn(Dispid("GetRtpPacketLostRate"), {0});
    Tick(3000);
    EXPECT_EQ(Sent({"GetRtpPacketLostRate", "UnInit"}), Calls{});
    // Picture 5 is what the queued rate of 0 would bring, so its absence shows that the refused
    // close had already ended the signal readings.
    EXPECT_NE(w.Control("CtlSignal")->GetBkImage(), "video-signal-5.png");
    gate.busy = false;
    // Taken while the window still exists, so that UnInit can be counted after the close.
    vq::apptest::FakeControl& fake = Fake();
    w.SendMessage(WM_CLOSE);
    Pump();
    EXPECT_EQ(entry->mediaWindow, nullptr);
    EXPECT_EQ(entry->mediaOpen, 0);
    // Once in total: the refused close must not have released the control already.
    EXPECT_EQ(fake.count(Dispid("UnInit")), 1u);
    // The resume message is sent although this camera has no live window open; the routing frame
    // records it and finds nothing to restart.
    EXPECT_EQ(routing->heard, (std::vector<std::pair<UINT, LPARAM>>{{WM_RESUME_OTHER_PLAYER, 1}}));
}

// ---- The live video of the same camera --------------------------------------------------------------------------
TEST_F(PlayTest, PlayingStopsTheCamerasLiveVideoAndClosingRestartsIt) {
    // The live window opens on the fixture's entry, and the same entry is then moved into the
    // playback window. Both windows must share it, since the routing frame finds each player
    // through it.
    entry = CloudCamera();
    CShowVideo& live = OpenLive(true);
    ASSERT_TRUE(live.IsConnected());
    CSDMediaWnd& w = Start(std::move(entry));
    LiveFake().calls.clear();
    Fake().calls.clear();
    EXPECT_EQ(w.PlayMediaFile(kFile, "a"), 0);
    Pump();
    // The stop message travels through the routing frame and the opener back to the live window,
    // all before the file is invited.
    EXPECT_FALSE(live.IsConnected());
    EXPECT_EQ(LiveFake().count(Dispid("Bye")), 1u);
    EXPECT_TRUE(w.IsPlaying());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{}) << "neither window was refused as busy";
    // The live window's own play stops the file.
    live.OnOpenVideo();
    Pump();
    EXPECT_TRUE(live.IsConnected());
    EXPECT_FALSE(w.IsPlaying());
    // The same route in the other direction: the live window's message reaches the playback
    // window, which says Bye.
    EXPECT_EQ(Sent({"Bye"}), Calls{"Bye(\"cam0001\", 0)"});
    // Playing again, then closing: the live video is invited again.
    EXPECT_EQ(w.PlayMediaFile(kFile, "a"), 0);
    EXPECT_FALSE(live.IsConnected());
    // Counted before the close, as the live window has already been invited more than once; only
    // the increase by one matters.
    const size_t invites = LiveFake().count(Dispid("Invite"));
    w.SendMessage(WM_CLOSE);
    Pump();
    EXPECT_EQ(entry->mediaWindow, nullptr);
    EXPECT_TRUE(live.IsConnected());
    EXPECT_EQ(LiveFake().count(Dispid("Invite")), invites + 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
}

TEST_F(PlayTest, WithoutAutoByeAndOnLanTheLiveVideoIsLeftAlone) {
    for (bool cloud : {true, false}) {
        SCOPED_TRACE(cloud ? "cloud, the option off" : "LAN");
        // The option is off for the cloud camera and on for the LAN camera, so each pass has a
        // single reason for leaving the live video alone.
        AutoBye(!cloud);
        entry = cloud ? CloudCamera() : LanCamera(2);
        CShowVideo& live = OpenLive(cloud);
        ASSERT_TRUE(live.IsConnected());
        CSDMediaWnd& w = Start(std::move(entry), cloud);
        routing->heard.clear();
        const size_t byes = LiveFake().count(Dispid("Bye")), invites = LiveFake().count(Dispid("Invite"));
        EXPECT_EQ(w.PlayMediaFile(kFile, "a"), 0);
        EXPECT_TRUE(live.IsConnected());
        EXPECT_TRUE(w.IsPlaying());
        // The live video is ended by hand, so a resume message on closing the playback would show
        // up as one more Invite. The counts below allow one more Bye and no new Invite.
        live.OnCloseVideo();
        w.SendMessage(WM_CLOSE);
        Pump();
        EXPECT_FALSE(live.IsConnected());
        EXPECT_EQ(LiveFake().count(Dispid("Bye")), byes + 1);
        EXPECT_EQ(LiveFake().count(Dispid("Invite")), invites);
        EXPECT_TRUE(routing->heard.empty());
        LiveFake().setDefault(Dispid("UnInit"), 0);
        live.SendMessage(WM_CLOSE);
        Pump();
        // The next pass opens a live window on a new entry, so this one has to be gone first.
        ASSERT_EQ(entry->videoWindow, nullptr);
    }
}

} // namespace
} // namespace videotest
