// The live video window headless on the shipped skin archive over the fake control: the gates,
// the readers of the skin's user data and the INVITE answer, the cloud and LAN preparation as call
// scripts, the open steps and their busy status, the stream key, closing the video and the window,
// the busy poll, and the layout of the three size modes and the right panel.
#include <algorithm>

#include "ShowVideoRig.h"

namespace videotest {
namespace {

using Calls = std::vector<std::string>;

// ---- Tables -------------------------------------------------------------------------------------------------
TEST(LiveVideoGates, OneRowPerGateAndModelWithVersionsInTextOrder) {
    // The version steps can be read off neighbouring rows of one model: for ZEP6930, hd720 starts
    // at 0.5.0, presets and ptzEx at 1.0.0, rtp at 1.1.0 and sd at 1.2.0. "1.10.0" sorts after
    // "1.1.0", because '0' follows '.', but before "1.2.0", so that row has rtp without sd. In
    // each row the warning is the opposite of buffering.
    const struct {
        const char *model, *firmware;
        bool buffering, hd720, presets, rtp, ptzCaps, sd, ptzEx, warning;
    } rows[] = {
        {"ZEP6710", "1.3.9", false, false, false, false, false, false, false, true},
        {"ZEP6710", "1.4.0", true, false, false, false, false, false, false, false},
        {"ZEP6710", "1.10.0", false, false, false, false, false, false, false, true}, // below "1.4.0" as text
        {"ZEP6720", "2.0.9", false, false, false, false, true, false, false, true},
        {"ZEP6720", "2.1.0", true, false, false, false, true, false, false, false},
        {"ZEP6720", "2.4.0", true, false, false, true, true, false, false, false},
        {"ZEP6930", "0.4.9", true, false, false, false, true, false, false, false},
        {"ZEP6930", "0.5.0", true, true, false, false, true, false, false, false},
        {"ZEP6930", "1.0.0", true, true, true, false, true, false, true, false},
        {"ZEP6930", "1.1.0", true, true, true, true, true, false, true, false},
        {"ZEP6930", "1.2.0", true, true, true, true, true, true, true, false},
        {"ZEP6930", "1.10.0", true, true, true, true, true, false, true, false}, // below "1.2.0" as text
        {"ZEP6930X", "9.9.9", true, false, false, false, false, false, false, false},
        {"", "", true, false, false, false, false, false, false, false},
    };
    // Models are matched whole, not by prefix: ZEP6930X at 9.9.9 gets the same flags as an empty
    // model, which are buffering on and the rest off.
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.model) + " " + r.firmware);
        const app::LiveVideoGates g = app::LiveVideoGatesFor(r.model, r.firmware);
        EXPECT_EQ(g.buffering, r.buffering);
        EXPECT_EQ(g.hd720, r.hd720);
        EXPECT_EQ(g.presets, r.presets);
        EXPECT_EQ(g.rtpModes, r.rtp);
        EXPECT_EQ(g.ptzFromCapability, r.ptzCaps);
        EXPECT_EQ(g.sdMedia, r.sd);
        EXPECT_EQ(g.ptzEx, r.ptzEx);
        EXPECT_EQ(g.recordingWarning, r.warning);
    }
}

TEST(LiveVideoReaders, OverlayPlaceFromTheVideoPanelsUserData) {
    // A comma marks a position and a bar does not. With the comma, 1 and 99 pass while 0 and 100
    // are refused; with the bar, 2 and 0 pass and 3 is refused. A refused text loses both numbers:
    // "5,100" gives {false, 1, 1}, not x = 5. Signs, letters and missing numbers are refused too.
    const struct {
        const char* text;
        app::OverlayPlace place;
    } rows[] = {{"50,90", {true, 50, 90}}, {"2|0", {false, 2, 0}},  {"0,50", {false, 1, 1}},  {"3|1", {false, 1, 1}},
                {"", {false, 1, 1}},       {"1,99", {true, 1, 99}}, {"5,100", {false, 1, 1}}, {"a|1", {false, 1, 1}},
                {",", {false, 1, 1}},      {"1|", {false, 1, 1}},   {"+5,5", {false, 1, 1}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const app::OverlayPlace p = app::ParseOverlayPlace(r.text);
        EXPECT_EQ(p.position, r.place.position);
        EXPECT_EQ(p.x, r.place.x);
        EXPECT_EQ(p.y, r.place.y);
    }
}

TEST(LiveVideoReaders, TheAnswerIsReadByPosition) {
    // Reading stops at the first piece that is not a pair, so "s=1&junk&q=5" yields one value and
    // q is lost. At most six pairs count; a seventh is ignored. The fifth pair is counted in read
    // but has no column here, and the sixth is audio. Values not reached stay 0.
    const struct {
        const char* text;
        int32_t read, encrypted, frameSize, quality, bitrate, audio;
    } rows[] = {{"s=1&f=0&q=5&b=512&v=1&a=1", 6, 1, 0, 5, 512, 1},
                {"s=0&f=1", 2, 0, 1, 0, 0, 0},
                {"a=0&s=2&q=4", 3, 0, 2, 4, 0, 0}, // by position, not by key
                {"s=1&junk&q=5", 1, 1, 0, 0, 0, 0},
                {"no pairs", 0, 0, 0, 0, 0, 0},
                {"", 0, 0, 0, 0, 0, 0},
                {"s=0&f=1&q=3&b=256&v=1&a=1&x=9", 6, 0, 1, 3, 256, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const app::InviteAnswer a = app::ParseInviteAnswer(r.text);
        EXPECT_EQ(a.read, r.read);
        EXPECT_EQ(a.encrypted, r.encrypted);
        EXPECT_EQ(a.frameSize, r.frameSize);
        EXPECT_EQ(a.quality, r.quality);
        EXPECT_EQ(a.bitrate, r.bitrate);
        EXPECT_EQ(a.audio, r.audio);
    }
}

TEST(LiveVideoReaders, AreasPanelWidthAndTitle) {
    // The first argument picks the wide table and the second is the frame size index, where 0 is
    // the largest picture. The layout tests below use the same areas.
    EXPECT_EQ(app::VideoAreaSize(false, 1).cx, 646);
    EXPECT_EQ(app::VideoAreaSize(true, 1).cx, 856);
    EXPECT_EQ(app::VideoAreaSize(true, 3).cx, 216);
    EXPECT_EQ(app::VideoAreaSize(false, 0).cy, 724);
    // An empty, zero, non-numeric or negative width falls back to 214, so the panel cannot end up
    // with no width or a negative one.
    for (const char* missing : {"", "0", "x", "-5"})
        EXPECT_EQ(app::RightPanelWidthOf(missing), 214) << missing;
    EXPECT_EQ(app::RightPanelWidthOf("180"), 180);
    // Name and serial are trimmed before they are joined. The address stands in only when both are
    // blank and the third argument is false; with true the title stays empty.
    EXPECT_EQ(app::LiveVideoTitle(" Hall ", "SN1", true, ""), "Hall(SN1)");
    EXPECT_EQ(app::LiveVideoTitle("Hall", "", true, ""), "Hall");
    EXPECT_EQ(app::LiveVideoTitle("", " SN1", true, ""), "(SN1)");
    EXPECT_EQ(app::LiveVideoTitle("", "", true, "10.0.0.9"), "");
    EXPECT_EQ(app::LiveVideoTitle(" ", "", false, "10.0.0.9"), "10.0.0.9");
}

// ---- Preparation ----------------------------------------------------------------------------------------------
TEST_F(VideoTest, CloudPreparationInOrder) {
    // The options are stored before Open so that the window already finds them while it prepares
    // the control.
    app::VideoOptions options;
    options.disableCheckLostPackets = false;
    options.enableIntelligentCorrect = false;
    app::WriteVideoOptions(app::ConfigIniPath(), options);
    CShowVideo& w = Open(CloudCamera(), true);
    const std::string bg = w.m_strBackground;
    // "video_bg.bmp" is 12 characters long, so only the end of the path is compared and the skin
    // folder may lie anywhere. A path shorter than 12 would make substr throw.
    EXPECT_EQ(bg.substr(bg.size() - 12), "video_bg.bmp");
    const std::string size = std::to_string(w.m_nVideoWidth) + ", " + std::to_string(w.m_nVideoHeight);
    // The picture is the standard area plus 2 each way: 646 + 2 = 648 and 484 + 2 = 486. The
    // expected Init call below is built from the same two fields, so they are pinned here first.
    EXPECT_EQ(w.m_nVideoWidth, 648);
    EXPECT_EQ(w.m_nVideoHeight, 486);
    // The whole list is compared, so an extra, missing or moved call fails. The server data has to
    // come before Init, and Register before Invite. The buffering and RTP group appears twice:
    // once at the end of the preparation and again in the open steps, right before Invite.
    EXPECT_EQ(TakeCalls(),
              (Calls{"SetDefaultConfigInfo(0, \"127.0.0.3\", 5070, \"svc.example\", \"sip.example\", \"127.0.0.4\", "
                     "3479, \"client42\", \"typed-secret\", \"\")",
                     "AddDeviceServiceInfo(1, \"cam0001\", \"SN0001\", \"127.0.0.1\", 5060, \"dev.example\", "
                     "\"sip.example\", \"127.0.0.2\", 3478, \"oem7\")",
                     "SetBackgroundImage(\"" + bg + "\")",
                     "SetRtpAssembleMode(0, 0)",
                     "Init(" + size + ", 0)",
                     Overlay(325),
                     "Register(\"cam0001\", 60, 15)",
                     Overlay(326),
                     "SetVideoBufferingMode(0, 0)",
                     "SetAudioBufferingMode(0, 0)",
                     "SetRtpIntelliECMode(0)",
                     "SetRtpFixMode(8)",
                     Overlay(330),
                     "SetVideoBufferingMode(0, 0)",
                     "SetAudioBufferingMode(0, 0)",
                     "SetRtpIntelliECMode(0)",
                     "SetRtpFixMode(8)",
                     "SetRtpAssembleMode(0, 0)",
                     "Invite(\"cam0001\", 60, 15)",
                     "GetRtpStyle(\"cam0001\")",
                     "GetRealTimeFrameSize(\"cam0001\", 0)"}));
    EXPECT_TRUE(w.IsConnected());
    // The window and the camera's entry hold the same net mode. Closing the video puts both back
    // to -1, so a change must keep the two together.
    EXPECT_EQ(w.m_nNetMode, 2);
    EXPECT_EQ(entry->netMode, 2);
    EXPECT_EQ(w.Control("CtlNetMode")->GetBkImage(), "P2P.png");
    // The caption is the title with one space in front.
    EXPECT_EQ(w.Control("TextCaption")->GetText(), " Hall(SN0001)");
    EXPECT_NE(w.m_pLostPacketPop, nullptr);
    EXPECT_NE(w.m_pRelayNotePop, nullptr);
    // The auto-bye switch stops the card player of this camera first.
    ASSERT_EQ(frame->heard.size(), 1u);
    EXPECT_EQ(frame->heard[0].second, LPARAM(kStopMediaPlayback));
    // The 720P item is shown for this camera; the gate decided the card button.
    EXPECT_EQ(dynamic_cast<DuiLib::CComboUI*>(w.Control("ComboFrameSize"))->GetShownItems(),
              (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(VideoTest, IncompleteCloudDataMakesNoCallThenPlayReportsTheFailure) {
    // Each case spoils one value that the preparation needs. 70000 is above 65535, the highest
    // port number. The lambdas capture nothing, which lets them convert to the plain function
    // pointer.
    const struct {
        const char* what;
        void (*spoil)(DeviceEntry&);
    } cases[] = {{"no STUN address", [](DeviceEntry& e) { VQ_ENTRY_TEXT(e, stunServer, ""); }},
                 {"port 0", [](DeviceEntry& e) { VQ_ENTRY_TEXT(e, sipServerPort, "0"); }},
                 {"port 70000", [](DeviceEntry& e) { VQ_ENTRY_TEXT(e, stunPort, "70000"); }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The camera is spoiled while the test still owns it; Open then takes it over, and later
        // checks reach it through entry.
        Entry camera = CloudCamera();
        c.spoil(*camera);
        CShowVideo& w = Open(std::move(camera), true);
        // The data is checked before the first call, so bad data leaves no half-configured control
        // behind: not even SetDefaultConfigInfo is sent.
        EXPECT_EQ(TakeCalls(), Calls{}) << "no control call";
        EXPECT_EQ(w.Control("TextCaption")->GetText(), "");
        EXPECT_EQ(w.m_pLostPacketPop, nullptr);
        EXPECT_TRUE(BoxTexts().empty());
        // The control was given no server data, so the fake answers Register the way a control in
        // that state would. Play must stop there with overlay 327 and box t328.
        Fake().willReturn(Dispid("Register"), {app::kCtlNoServerData});
        Click("BtnPlay");
        const Calls calls = TakeCalls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), Overlay(327)), calls.end());
        // rfind with position 0 can only match at the start of the text, so this counts the calls
        // whose name begins with Invite.
        EXPECT_EQ(
            std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("Invite", 0) == 0; }),
            0);
        EXPECT_EQ(BoxTexts(), Calls{"t328"});
        // A failed open must release the busy status and let combo notifications through again, or
        // the window would stay blocked after the box.
        EXPECT_EQ(gate.holders, 0);
        EXPECT_FALSE(w.m_bIgnoreComboNotify);
        // Each case closes its window before the next one opens. Pump delivers what the close
        // posted, and the fixture's pointer is cleared because that window is gone.
        w.SendMessage(WM_CLOSE);
        Pump();
        EXPECT_EQ(entry->videoWindow, nullptr);
        window = nullptr;
    }
}

TEST_F(VideoTest, LanPreparationBackToBackWithTheCredentialsOfTheLoginLevel) {
    // Level 2 logs in with the admin pair and level 1 with the viewer pair. The last case has
    // neither serial nor name, so the address becomes both the device id and the title.
    const struct {
        int32_t level;
        const char *serial, *name, *user, *password, *id, *title;
    } cases[] = {{2, "SN0002", "Yard", "admin", "admin-pw", "SN0002", " Yard(SN0002)"},
                 {1, "SN0002", "Yard", "viewer", "viewer-pw", "SN0002", " Yard(SN0002)"},
                 {2, "", "", "admin", "admin-pw", "127.0.0.9", " 127.0.0.9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        CShowVideo& w = Open(LanCamera(c.level, c.serial, c.name), false);
        // id is what AddDeviceServiceInfo must receive. Invite and GetRealTimeFrameSize still get
        // the bare serial, which is empty in the last case, so the two must not be mixed up.
        const std::string bg = w.m_strBackground, id = c.id;
        // Compared with the cloud list there is no Register and no GetRtpStyle, and 330 is the
        // only overlay. The password travels in SetB2BUserAuth alone; SetDefaultConfigInfo gets
        // the user with an empty password.
        const Calls calls = TakeCalls();
        // ZEP6710 at 1.10.0 sorts below "1.4.0": no buffering calls.
        EXPECT_EQ(
            calls,
            (Calls{"SetBack2BackMode(1)", "SetB2BUserAuth(\"" + std::string(c.user) + "\", \"" + c.password + "\")",
                   "SetDefaultConfigInfo(0, \"127.0.0.9\", 4060, \"127.0.0.9\", \"sip\", \"\", 0, \"" +
                       std::string(c.user) + "\", \"\", \"\")",
                   "AddDeviceServiceInfo(1, \"" + id + "\", \"" + id +
                       "\", \"127.0.0.9\", 4060, \"127.0.0.9\", \"sip\", \"\", 0, \"\")",
                   "SetBackgroundImage(\"" + bg + "\")", "SetRtpAssembleMode(1, 0)", "Init(648, 486, 0)",
                   "SetRtpIntelliECMode(0)", "SetRtpFixMode(0)", Overlay(330), "SetRtpIntelliECMode(0)",
                   "SetRtpFixMode(0)", "SetRtpAssembleMode(1, 0)", "Invite(\"" + std::string(c.serial) + "\", 60, 15)",
                   "GetRealTimeFrameSize(\"" + std::string(c.serial) + "\", 0)"}));
        EXPECT_EQ(w.Control("TextCaption")->GetText(), c.title);
        EXPECT_TRUE(w.IsConnected());
        EXPECT_EQ(frame->heard.size(), 0u) << "a LAN window stops no card player";
        // A failed EXPECT does not end the test, so the list is emptied to keep messages of this
        // case out of the next one's count.
        frame->heard.clear();
        w.SendMessage(WM_CLOSE);
        Pump();
        window = nullptr;
    }
}

TEST_F(VideoTest, AFailedLanInitIsNeverRetried) {
    // The hook sets up the fake control before the window uses it, which is the only way to
    // influence calls made during Open.
    host.prepare = [](vq::apptest::FakeControl& c) {
        c.willReturn(Dispid("Init"), {-1});
        c.setDefaultText(Dispid("Invite"), app::kCtlNullText);
    };
    CShowVideo& w = Open(LanCamera(2), false);
    Calls calls = TakeCalls();
    // A failed Init ends the opening at once: no RTP settings, no overlay and no Invite follow it.
    EXPECT_EQ(calls.back(), "Init(648, 486, 0)");
    Click("BtnPlay");
    calls = TakeCalls();
    // Play goes straight on to Invite although Init had failed. A cloud window differs: there Play
    // runs Init again, as the test of the ways out shows.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("Init", 0) == 0; }),
              0);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Invite(\"SN0002\", 60, 15)"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), Overlay(331)), calls.end());
    EXPECT_FALSE(w.IsConnected());
}

// ---- The open steps ----------------------------------------------------------------------------------------
TEST_F(VideoTest, AnswersSetThePictureValuesTheKeyPromptAndListening) {
    CShowVideo& w = Open(LanCamera(2), false);
    // An answer with at least one value sets all three picture values, and unread ones become 0,
    // as in "s=0&f=1". An answer with none, or the null text, leaves 2, 3 and 128. Those come from
    // the opening itself, since closing a video leaves 3, 1 and 128.
    const struct {
        const char* answer;
        bool connected, prompt, listening;
        int32_t frameSize, quality, bitrate;
    } cases[] = {{"s=1&f=0&q=5&b=512&v=1&a=1", true, true, true, 0, 5, 512},
                 {"s=0&f=1", true, false, false, 1, 0, 0},
                 {"nothing to read", true, false, false, 2, 3, 128},
                 {app::kCtlNullText, false, false, false, 2, 3, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The video is ended first so that Play starts a full open. In the first round this ends
        // the one that Open started.
        Click("BtnStop");
        Fake().willReturnText(Dispid("Invite"), {c.answer});
        // This drops the calls made by Stop. Its own Overlay(331) would otherwise be counted as a
        // failed open below.
        TakeCalls();
        Click("BtnPlay");
        const Calls calls = TakeCalls();
        EXPECT_EQ(w.IsConnected(), c.connected);
        EXPECT_EQ(w.m_nFrameSize, c.frameSize);
        EXPECT_EQ(w.m_nQuality, c.quality);
        EXPECT_EQ(w.m_nBitrate, c.bitrate);
        EXPECT_EQ(w.m_bListening, c.listening);
        EXPECT_EQ(w.Control("BtnListenOn")->IsVisible(), c.listening);
        EXPECT_EQ(w.Control("BtnListen")->IsVisible(), !c.listening);
        // The prompt depends on the first value of the answer, not on the connection: only "s=1"
        // asks for a key, while the call already counts as connected.
        EXPECT_EQ(w.m_bKeyDialogOpen, c.prompt);
        EXPECT_EQ(CAuthVideoEncrypt::Alive(), c.prompt ? 1 : 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), Overlay(331)), c.connected ? 0 : 1);
        EXPECT_EQ(gate.holders, 0);
        EXPECT_FALSE(w.m_bIgnoreComboNotify);
        // Answering closes the prompt, so that the next case starts without one.
        if (c.prompt) TypeKey("right key");
        EXPECT_EQ(Prompts().size(), 0u);
    }
}

TEST_F(VideoTest, EveryWayOutOfTheOpenStepsGivesTheBusyStatusBack) {
    CShowVideo& w = Open(CloudCamera(), true);
    // All rows run on one window, so a step that failed in one row is repeated by the next Play.
    // The last row proves that the window still connects after the failures. std::function is
    // needed because the lambdas capture the window and the fixture.
    const struct {
        const char* way;
        std::function<void()> arrange;
        const char* box;
        bool connected;
    } ways[] = {
        {"busy elsewhere", [&] { gate.busy = true; }, "t323", false},
        {"Init fails again",
         [&] {
             // The stored result makes Play take the step as not done and call Init again; the
             // queued -1 then makes that second try fail as well.
             w.m_nInitResult = -1;
             Fake().willReturn(Dispid("Init"), {-1});
         },
         "t328", false},
        {"Register fails again",
         [&] {
             // The same for Register: the stored -1 causes the retry and the fake answers it with
             // -4.
             w.m_nRegisterResult = -1;
             Fake().willReturn(Dispid("Register"), {-4});
         },
         "t328", false},
        {"the INVITE fails", [&] { Fake().willReturnText(Dispid("Invite"), {app::kCtlNullText}); }, nullptr, false},
        {"connected", [] {}, nullptr, true},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        Click("BtnStop");
        // Boxes left from the previous row are dropped, so the check below sees only what this
        // Play showed.
        TakeBoxes();
        way.arrange();
        Click("BtnPlay");
        // The simulated busy state is lifted before the checks, so it cannot leak into the next
        // row's Stop, which would be refused.
        gate.busy = false;
        EXPECT_EQ(gate.holders, 0);
        EXPECT_FALSE(w.m_bIgnoreComboNotify);
        EXPECT_EQ(BoxTexts(), way.box ? Calls{way.box} : Calls{});
        EXPECT_EQ(w.IsConnected(), way.connected);
    }
}

// ---- The key ---------------------------------------------------------------------------------------------------
TEST_F(VideoTest, ThreeWrongKeysEndTheVideoARightOneResetsTheCountCancelEndsIt) {
    // The answer begins with "s=1", so each successful Invite in this test leads to the key
    // prompt.
    host.prepare = [](vq::apptest::FakeControl& c) { c.setDefaultText(Dispid("Invite"), "s=1&f=1&q=3&b=256&v=1&a=0"); };
    CShowVideo& w = Open(LanCamera(2), false);
    Pump();
    ASSERT_TRUE(w.m_bKeyDialogOpen);
    const DISPID key = Dispid("SetVideoEncryptionInfo");
    auto answer = [&](const char* text, LPARAM) { TypeKey(text); };
    // The count runs over the whole test, since the recorded calls are not taken in between. The
    // checks therefore expect 0, then 1 and finally 2.
    auto byes = [&] { return Fake().count(Dispid("Bye")); };
    // Two wrong keys, then the right one: the count starts again.
    Fake().willReturn(key, {-1, -1, 0});
    answer("wrong1", 1);
    EXPECT_EQ(w.m_nWrongKeys, 1);
    EXPECT_TRUE(w.m_bKeyDialogOpen) << "asked again";
    // The first prompt is gone before the second appears, so there is one dialog at a time. The
    // repeated prompt carries its own message, t704.
    ASSERT_EQ(Prompts().size(), 1u);
    EXPECT_EQ(Prompts()[0]->m_strMessage, "t704");
    answer("wrong2", 1);
    answer("right", 1);
    EXPECT_EQ(w.m_nWrongKeys, 0);
    EXPECT_TRUE(w.m_bKeyAccepted);
    EXPECT_FALSE(w.m_bKeyDialogOpen);
    EXPECT_EQ(byes(), 0u);
    // The last call is the one that passed the key, and its second argument must be the typed text
    // unchanged.
    EXPECT_EQ(Fake().calls.back().args[1].text, "right");
    // Three wrong keys in a row end the video.
    Fake().willReturn(key, {-1, -1, -1});
    // The message asks for a key again while the video is running, without a new Invite.
    w.SendMessage(WM_VIDEO_ENCRYPTED);
    answer("a", 1);
    answer("b", 1);
    EXPECT_EQ(w.m_nWrongKeys, 2);
    answer("c", 1);
    // The third refusal ends the video and also clears the count, so that a new open has three
    // tries again.
    EXPECT_EQ(w.m_nWrongKeys, 0);
    EXPECT_EQ(byes(), 1u);
    EXPECT_FALSE(w.IsConnected());
    EXPECT_EQ(w.m_nNetMode, -1);
    EXPECT_EQ(entry->netMode, -1);
    // The overlay comes after Bye, so the end of the video is the last thing the control hears.
    EXPECT_EQ(Describe(Fake().calls.back()), Overlay(331));
    EXPECT_FALSE(w.m_bKeyDialogOpen);
    EXPECT_EQ(CAuthVideoEncrypt::Alive(), 0);
    // Cancel ends it too.
    Click("BtnPlay");
    Pump();
    ASSERT_TRUE(w.m_bKeyDialogOpen);
    ASSERT_EQ(Prompts().size(), 1u);
    ::PostMessageA(Prompts()[0]->GetSafeHwnd(), WM_CLOSE, 0, 0);
    // The close was only posted, so the prompt handles it here. Closing the prompt without a key
    // counts as cancel and ends the call with the second Bye.
    Pump();
    EXPECT_EQ(byes(), 2u);
    EXPECT_FALSE(w.IsConnected());
    EXPECT_FALSE(w.m_bKeyDialogOpen);
    EXPECT_EQ(w.m_nWrongKeys, 0);
}

// ---- Closing ----------------------------------------------------------------------------------------------------
TEST_F(VideoTest, ClosingTheVideoEndsEverySubStateAndTheCall) {
    CShowVideo& w = Open(CloudCamera(), true);
    // The flags are set by hand instead of through the buttons, which makes closing responsible
    // for ending each of them.
    w.m_bRecording = w.m_bTalking = w.m_bHMirror = w.m_bZoom = true;
    TakeCalls();
    gate.busy = true;
    Click("BtnStop");
    // While the busy status is held elsewhere, Stop only shows a box; the call and the flags stay
    // as they are.
    EXPECT_EQ(BoxTexts(), Calls{"t323"});
    EXPECT_TRUE(w.IsConnected());
    gate.busy = false;
    EXPECT_TRUE(IsLiveVideoConnected(&w));
    CloseLiveVideo(&w); // the opener's member, as the cloud window's stop message runs it
    Pump();
    // The mirror, the recording and the talk end while the call still exists, and Bye follows
    // them. Zoom adds no call to the list; only its flag is cleared.
    EXPECT_EQ(TakeCalls(), (Calls{"SetVideoRotate(\"cam0001\", 0, 0)", "RecordStop()", "TalkStop()",
                                  "Bye(\"cam0001\", 0)", Overlay(331)}));
    EXPECT_FALSE(w.m_bRecording || w.m_bTalking || w.m_bHMirror || w.m_bZoom);
    EXPECT_FALSE(w.IsConnected());
    EXPECT_EQ(entry->netMode, -1);
    // These are the values of a closed video. The buttons and pictures below go back too, so
    // nothing on the window still shows the old call.
    EXPECT_EQ(w.m_nFrameSize, 3);
    EXPECT_EQ(w.m_nQuality, 1);
    EXPECT_EQ(w.m_nBitrate, 128);
    EXPECT_EQ(w.Control("CtlNetMode")->GetBkImage(), "");
    EXPECT_EQ(w.Control("CtlSignal")->GetBkImage(), "video-signal-0.png");
    EXPECT_TRUE(w.Control("BtnRec")->IsVisible());
    EXPECT_FALSE(w.Control("BtnRecOn")->IsVisible());
    EXPECT_FALSE(IsLiveVideoConnected(&w));
    // The opener's open member reloads the settings and opens with the busy check.
    OpenLiveVideo(&w);
    Pump();
    EXPECT_TRUE(IsLiveVideoConnected(&w));
    EXPECT_EQ(gate.holders, 0);
    EXPECT_FALSE(IsLiveVideoConnected(frame.get())) << "another window is no live window";
}

TEST_F(VideoTest, ClosingTheWindowBusyIgnoredControlBusyKeptOtherwiseGoneOnce) {
    CShowVideo& w = Open(CloudCamera(), true);
    // A property window of the camera is open: the close closes it.
    CWnd property;
    // A real window is created, so the test can see by its handle whether WM_CLOSE reached it.
    ASSERT_TRUE(property.CreateEx(0, nullptr, "property", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    entry->propertyWindow = &property;
    entry->propertyOpen = 1;
    gate.busy = true;
    w.SendMessage(WM_CLOSE);
    Pump();
    EXPECT_EQ(entry->videoWindow, &w) << "busy: the close is ignored";
    EXPECT_EQ(Fake().count(Dispid("UnInit")), 0u);
    gate.busy = false;
    // The control refuses to be released this once. The queued answer is used up by one UnInit,
    // and the next close succeeds.
    Fake().willReturn(Dispid("UnInit"), {app::kCtlBusy});
    TakeCalls();
    w.SendMessage(WM_CLOSE);
    Pump();
    EXPECT_EQ(entry->videoWindow, &w);
    // A refused release keeps the window and its entry, but the steps before it have already taken
    // effect: the property window is closed and the net mode is -1. A second close has to cope
    // with that state.
    EXPECT_EQ(TakeCalls(), (Calls{"UnInit(0)", Overlay(323)}));
    EXPECT_EQ(entry->propertyOpen, 0);
    EXPECT_FALSE(::IsWindow(property.GetSafeHwnd())) << "the property window was sent WM_CLOSE";
    EXPECT_EQ(entry->netMode, -1);
    // Now it goes: its pop-ups first, the entry cleared once.
    const HWND lost = w.m_pLostPacketPop->GetSafeHwnd(), self = w.GetSafeHwnd();
    // There is no Pump after this close: the pop-ups, the window and the entry must all be
    // finished when SendMessage returns.
    w.SendMessage(WM_CLOSE);
    EXPECT_FALSE(::IsWindow(lost));
    EXPECT_FALSE(::IsWindow(self));
    EXPECT_EQ(entry->videoWindow, nullptr);
    EXPECT_EQ(entry->videoOpen, 0);
    window = nullptr;
    DWORD delay = 0;
    // No timer may stay behind, since a tick arriving later would be meant for a window that no
    // longer exists.
    EXPECT_FALSE(W32GetNextTimerDelay(&delay)) << "its timers went with it";
}

// ---- The busy poll ---------------------------------------------------------------------------------------------
TEST_F(VideoTest, TheBusyPollFollowsTheProcesssBusyStatus) {
    CShowVideo& w = Open(CloudCamera(), true);
    // The helper checks ordinary buttons, combos and the Close item of the system menu together.
    // withPtz = false leaves the pan and preset buttons out, for the moment before the first tick
    // has settled them.
    auto allEnabled = [&](bool on, bool withPtz = true) {
        for (const char* name :
             {"BtnPlay", "BtnStop", "BtnSnap", "BtnRec", "ComboBitrate", "ComboPanStep", "BtnSDMediaFile"})
            EXPECT_EQ(w.Control(name)->IsEnabled(), on) << name;
        for (const char* name : {"BtnPanUp", "BtnVscan", "BtnPreset1", "BtnPresetInit"})
            EXPECT_TRUE(!withPtz || w.Control(name)->IsEnabled() == on) << name;
        // The Close item is greyed while busy, so the window cannot be closed from the system menu
        // either.
        const UINT state = ::GetMenuState(::GetSystemMenu(w.m_hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND);
        EXPECT_EQ((state & MF_GRAYED) != 0, !on);
    };
    allEnabled(false, false); // until the first tick (the PTZ gate came after)
    // The test clock is moved by hand and Pump then delivers the timer that has become due, so no
    // real time passes.
    clock.advanceMs(500);
    Pump();
    allEnabled(true);
    gate.busy = true;
    clock.advanceMs(500);
    Pump();
    allEnabled(false);
    gate.busy = false;
    // A pending PTZ reset blocks the controls just like the busy status, even though nobody holds
    // that status now.
    w.m_bPtzResetPending = true;
    clock.advanceMs(500);
    Pump();
    allEnabled(false);
    w.m_bPtzResetPending = false;
    clock.advanceMs(500);
    Pump();
    allEnabled(true);
    // A camera without PTZ keeps its pan buttons off; the card button needs its gate.
    w.SendMessage(WM_CLOSE);
    Pump();
    // By the gate table, ZEP6720 at 2.4.0 takes PTZ from the capability text and has no card
    // media. With all capability bits cleared, both the pan buttons and the card button must stay
    // off when the rest is enabled.
    Entry plain = CloudCamera("ZEP6720", "2.4.0");
    VQ_ENTRY_TEXT(*plain, hwCaps, "0x00000000");
    CShowVideo& v = Open(std::move(plain), true);
    clock.advanceMs(500);
    Pump();
    EXPECT_TRUE(v.Control("BtnPlay")->IsEnabled());
    EXPECT_FALSE(v.Control("BtnPanUp")->IsEnabled());
    EXPECT_FALSE(v.Control("BtnPreset1")->IsEnabled());
    EXPECT_FALSE(v.Control("BtnSDMediaFile")->IsEnabled());
}

// ---- Layout -----------------------------------------------------------------------------------------------------
TEST_F(VideoTest, TheSizeModesOverBothTables) {
    // The centring checks below calculate with this screen size, so it has to be fixed before a
    // window opens.
    W32SetScreenSize(1920, 1080);
    // Native follows the frame size of the stream: 0, 2 and 3 give three different areas. Standard
    // shows the larger 484-high area, and Small the 244-high one even for frame size 1. The bars
    // and the right panel are hidden with the areas of 244 rows or fewer.
    const struct {
        const char* what;
        const char* model;
        int32_t mode, frameSize;
        SIZE area;
        bool bars, right;
    } rows[] = {
        {"standard", "ZEP6710", CShowVideo::Standard, 1, {646, 484}, true, true},
        {"standard 720P", "ZEP6930", CShowVideo::Standard, 1, {856, 484}, true, true},
        {"native QVGA", "ZEP6710", CShowVideo::Native, 2, {324, 244}, false, false},
        {"native QVGA 720P", "ZEP6930", CShowVideo::Native, 2, {436, 244}, false, false},
        {"native 720P row", "ZEP6930", CShowVideo::Native, 0, {1284, 724}, true, true},
        {"native QQVGA", "ZEP6710", CShowVideo::Native, 3, {164, 124}, false, false},
        {"small", "ZEP6710", CShowVideo::Small, 1, {324, 244}, false, false},
        {"small 720P", "ZEP6930", CShowVideo::Small, 1, {436, 244}, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The INVITE answer carries the row's frame size as its second value, which is how Native
        // learns which area to use.
        host.prepare = [&](vq::apptest::FakeControl& c) {
            c.setDefaultText(Dispid("Invite"), "s=0&f=" + std::to_string(r.frameSize) + "&q=3&b=256&v=1&a=0");
        };
        CShowVideo& w = Open(CloudCamera(r.model, "1.2.0"), true);
        // The calls of the opening are dropped, so the background count below covers the size
        // change alone.
        TakeCalls();
        Click(r.mode == CShowVideo::Standard ? "BtnEnlarge"
              : r.mode == CShowVideo::Native ? "BtnOriginal"
                                             : "BtnReduce");
        EXPECT_EQ(w.m_nSizeMode, r.mode);
        const RECT video = w.Control("PanelVideo")->GetPos();
        // The panel is 2 larger than the area each way, for the edge around the picture.
        EXPECT_EQ(video.right - video.left, r.area.cx + 2);
        EXPECT_EQ(video.bottom - video.top, r.area.cy + 2);
        EXPECT_EQ(w.Control("PanelInfoBar")->IsVisible(), r.bars);
        EXPECT_EQ(w.Control("PanelVideoControl")->IsVisible(), r.bars);
        EXPECT_EQ(w.Control("PanelRightControl")->IsVisible(), r.right);
        EXPECT_TRUE(w.m_bRightPanelOpen) << "Small keeps the mark";
        RECT client{}, placed{}, control{};
        ::GetClientRect(w.m_hWnd, &client);
        ::GetWindowRect(w.m_hWnd, &placed);
        // Standard on ZEP6710 gives 646 + 2 + 214 = 862 wide and 30 + 24 + 40 + 484 + 2 = 580
        // high: title strip, the two bars, then the picture. Hidden parts take up no space.
        const int expectedWidth = r.area.cx + 2 + (r.right ? 214 : 0);
        const int expectedHeight = 30 + (r.bars ? 24 + 40 : 0) + r.area.cy + 2;
        EXPECT_EQ(client.right, expectedWidth);
        EXPECT_EQ(client.bottom, expectedHeight);
        // 862 x 580 is the size the window opens with, so it is not moved then. For the native
        // 720P row the window is 1500 x 820, which puts it at left (1920 - 1500) / 2 = 210 and top
        // (1080 - 20 - 820) / 2 = 120.
        if (client.right != 862 || client.bottom != 580) { // moved: centred, 20 rows kept free
            EXPECT_EQ(placed.left, (1920 - expectedWidth) / 2);
            EXPECT_EQ(placed.top, (1080 - 20 - expectedHeight) / 2);
        }
        // The control lies on the video panel.
        ::GetWindowRect(w.m_ctl.GetSafeHwnd(), &control);
        // Panel positions are relative to the client area and the control's are on the screen.
        // They can be compared directly because the client area starts at the window's corner.
        EXPECT_EQ(control.left - placed.left, video.left);
        EXPECT_EQ(control.top - placed.top, video.top);
        EXPECT_EQ(control.right - control.left, r.area.cx + 2);
        const bool wide = std::string(r.model) == "ZEP6930";
        const Calls calls = TakeCalls();
        const std::string bg720 = "SetBackgroundImage(\"" + w.m_strBackground720 + "\")";
        // The wide model gets its own background exactly once per size change; the other model
        // must not get it at all.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), bg720), wide ? 1 : 0);
        w.SendMessage(WM_CLOSE);
        Pump();
        window = nullptr;
    }
}

TEST_F(VideoTest, TheDeferredActionFollowsTheStoredShowStyle) {
    W32SetScreenSize(1920, 1080);
    // Style 1 follows the measured frame size: 1 keeps 862 x 580, while 2 gives 324 + 2 = 326 by
    // 30 + 244 + 2 = 276. Styles 0 and 2 ignore it: style 0 with measured size 3 is still 856 + 2
    // + 214 = 1072 wide.
    const struct {
        DWORD style;
        int32_t measured;
        const char* model;
        SIZE client;
    } rows[] = {{1, 1, "ZEP6710", {862, 580}}, // kept: nothing moves
                {1, 2, "ZEP6710", {326, 276}},
                {1, 1, "ZEP6930", {1072, 580}},
                {2, 1, "ZEP6710", {326, 276}},
                {0, 3, "ZEP6930", {1072, 580}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.style) + " " + r.model + " " + std::to_string(r.measured));
        HKEY key = MakeKey();
        // The style is written before Open, because the window reads it from the registry for its
        // deferred action.
        RegSetValueExA(key, "VideoShowStyle", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&r.style), 4);
        RegCloseKey(key);
        // A default answer is used instead of a queued one, so the measured size is the same
        // however often the window asks.
        host.prepare = [&](vq::apptest::FakeControl& c) { c.setDefault(Dispid("GetRealTimeFrameSize"), r.measured); };
        CShowVideo& w = Open(CloudCamera(r.model, "1.2.0"), true);
        // The position is taken between Open and Pump, while the action is still waiting, so a
        // wrong move would show.
        RECT before{};
        ::GetWindowRect(w.m_hWnd, &before);
        Pump(); // the posted action
        EXPECT_EQ(w.m_nSizeMode, int32_t(r.style));
        RECT client{}, after{};
        ::GetClientRect(w.m_hWnd, &client);
        ::GetWindowRect(w.m_hWnd, &after);
        EXPECT_EQ(client.right, r.client.cx);
        EXPECT_EQ(client.bottom, r.client.cy);
        if (r.client.cx == 862) {
            EXPECT_EQ(after.left, before.left);
        }
        w.SendMessage(WM_CLOSE);
        Pump();
        window = nullptr;
    }
}

TEST_F(VideoTest, TheRightPanelToggledTwiceRestoresTheWidth) {
    CShowVideo& w = Open(CloudCamera("ZEP6710", "1.4.0"), true);
    EXPECT_EQ(w.m_nRightPanelWidth, 214);
    EXPECT_FALSE(w.Control("BtnExtendWnd")->IsVisible());
    EXPECT_TRUE(w.Control("BtnShrinkWnd")->IsVisible());
    ::ShowWindow(w.m_pLostPacketPop->GetSafeHwnd(), SW_SHOWNA);
    RECT start{};
    ::GetWindowRect(w.m_hWnd, &start);
    // The panel is added to or taken from the window's width; the picture must keep its own size
    // throughout.
    const RECT video = w.Control("PanelVideo")->GetPos();
    Click("BtnShrinkWnd");
    RECT r{};
    ::GetWindowRect(w.m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, start.right - start.left - 214);
    EXPECT_FALSE(w.m_bRightPanelOpen);
    EXPECT_FALSE(w.Control("PanelRightControl")->IsVisible());
    EXPECT_TRUE(w.Control("BtnExtendWnd")->IsVisible());
    EXPECT_FALSE(::IsWindowVisible(w.m_pLostPacketPop->GetSafeHwnd())) << "closing hides the packet-loss pop-up";
    const RECT same = w.Control("PanelVideo")->GetPos();
    EXPECT_EQ(same.right - same.left, video.right - video.left);
    Click("BtnExtendWnd");
    ::GetWindowRect(w.m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, start.right - start.left);
    // The left edge stays in place, so opening and closing the panel does not make the window
    // wander.
    EXPECT_EQ(r.left, start.left);
    EXPECT_TRUE(w.m_bRightPanelOpen);
    EXPECT_TRUE(w.Control("PanelRightControl")->IsVisible());
    // Standard with the panel closed leaves it out of the width.
    Click("BtnShrinkWnd");
    Click("BtnEnlarge");
    RECT client{};
    ::GetClientRect(w.m_hWnd, &client);
    // 646 + 2 = 648. With the panel open the same button gives 862.
    EXPECT_EQ(client.right, 648);
}

TEST_F(VideoTest, KeysAndCaptionDoNothing) {
    CShowVideo& w = Open(CloudCamera(), true);
    RECT before{};
    ::GetWindowRect(w.m_hWnd, &before);
    for (WPARAM key : {WPARAM(VK_RETURN), WPARAM(VK_ESCAPE)}) {
        MSG msg{w.m_hWnd, WM_KEYDOWN, key, 0, 0, {}};
        // True means the key was consumed. Otherwise the dialog's default handling of Return and
        // Escape could end the window.
        EXPECT_TRUE(AfxGetApp()->PreTranslateMessage(&msg));
    }
    w.GetSkinWindow()->SendMessage(WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    // Command 1 is IDOK. Together with IDCANCEL it is what a dialog receives for its default
    // buttons, and neither may close this window.
    w.SendMessage(WM_COMMAND, 1, 0);
    w.SendMessage(WM_COMMAND, IDCANCEL, 0);
    Pump();
    EXPECT_TRUE(::IsWindow(w.m_hWnd));
    RECT after{};
    ::GetWindowRect(w.m_hWnd, &after);
    // Only the size is compared: the double click on the caption must not maximise the window.
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    // The caption drags; its buttons and the combos do not.
    POINT caption{before.left + 200, before.top + 10};
    // HTCAPTION makes Windows drag the window from this point, which lies inside the 30-high title
    // strip.
    EXPECT_EQ(w.GetSkinWindow()->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y)), HTCAPTION);
    const RECT close = w.Control("BtnClose")->GetPos();
    // The point lies 3 inside the button's corner. HTCLIENT leaves the click to the skin, so the
    // button can be pressed instead of starting a drag.
    EXPECT_EQ(w.GetSkinWindow()->SendMessage(WM_NCHITTEST, 0,
                                             MAKELPARAM(before.left + close.left + 3, before.top + close.top + 3)),
              HTCLIENT);
}

} // namespace
} // namespace videotest
