// The live video window's control events, signal indicator and warning pop-ups, headless on the
// shipped skin archive over the fake control: the events fired into the window's sink, the timers
// on the virtual clock, the tables of the bars, the text filling and the pop-ups' placement.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ShowVideoRig.h"
#include "shell/TimeText.h"
#include "testsupport/TempDir.h"
#include "video/ShowVideoEvents.h"
#include "video/WarningPop.h"

namespace videotest {
namespace {

using Calls = std::vector<std::string>;
using settingstest::T;

// ---- Tables -------------------------------------------------------------------------------------------------
TEST(LiveVideoSignal, BarsByLossRate) {
    // Rows stand on both sides of each step: 0 gives five bars, 1 to 2 four, 3 to 5 three, 6 to 30
    // two, 31 and up one. A negative rate also gives one bar, so a failed reading cannot pass for
    // a perfect line.
    const struct {
        int32_t rate;
        int bars;
    } rows[] = {{0, 5}, {1, 4}, {2, 4}, {3, 3}, {5, 3}, {6, 2}, {30, 2}, {31, 1}, {100, 1}, {-5, 1}, {-1, 1}};
    for (const auto& r : rows)
        EXPECT_EQ(app::SignalImageFor(r.rate), "video-signal-" + std::to_string(r.bars) + ".png") << r.rate;
}

TEST(LiveVideoTexts, FieldsAreDataNeverFormats) {
    // Each "%s" takes the next field in order, left to right.
    EXPECT_EQ(app::FillTextFields("a %s b %s", {"1", "2"}), "a 1 b 2");
    // Inserted text is not scanned again: the first field is itself "%s" and stays in the result,
    // and the second field still lands in the second place.
    EXPECT_EQ(app::FillTextFields("%s|%s|%s", {"%s", "%d%n", "x"}), "%s|%d%n|x");
    // A place with no field left becomes empty instead of reading past the list.
    EXPECT_EQ(app::FillTextFields("%s-%s", {"only"}), "only-");
    // Only "%s" counts as a place. Other percent signs, even a lone one at the end, are copied as
    // they are, and a surplus field is dropped.
    EXPECT_EQ(app::FillTextFields("100% %d %", {"unused"}), "100% %d %");
}

// The rule is x = left + (anchor width - pop width) / 2 and y = top - pop height. The third row
// gives 10 + (100 - 301) / 2 = 10 - 100 = -90 and 200 - 40 = 160. Rounding down instead of toward
// zero would give -91.
TEST(WarningPopPlacement, CentredWithTruncationAndBottomOnTheTopEdge) {
    const struct {
        RECT anchor;
        SIZE pop;
        POINT at;
    } rows[] = {
        {{10, 200, 210, 228}, {100, 50}, {60, 150}},  // even difference
        {{10, 200, 211, 228}, {100, 50}, {60, 150}},  // odd: 101 / 2 = 50
        {{10, 200, 110, 228}, {301, 40}, {-90, 160}}, // wider: -201 / 2 = -100 toward zero
        {{0, 30, 214, 58}, {300, 110}, {-43, -80}},   // -86 / 2
        {{5, 5, 5, 5}, {3, 3}, {4, 2}},               // -3 / 2 = -1
    };
    for (const auto& r : rows) {
        const POINT at = app::WarningPopOrigin(r.anchor, r.pop);
        EXPECT_EQ(at.x, r.at.x) << r.anchor.left << "," << r.anchor.right << " pop " << r.pop.cx;
        EXPECT_EQ(at.y, r.at.y);
    }
}

// ---- The window ---------------------------------------------------------------------------------------------------
class EventsTest : public VideoTest {
protected:
    void SetUp() override {
        VideoTest::SetUp();
        // The notification texts with their fields, the rest "t<id>".
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        // Predictable texts let a test name the expected message by its id alone. The range has to
        // cover the ids the tests look for, from 119 up to 697.
        for (uint32_t id = 100; id < 800; ++id)
            strings->table.byId[id] = T(id);
        // This runs after the plain fill because it replaces some of those entries. The labels in
        // the text show which value landed in which place, so swapped fields make a test fail.
        for (uint32_t id : {app::kTextMotionAlarm, app::kTextInputAlarm, app::kTextServiceConfigChanged})
            strings->table.byId[id] = T(id) + " time=%s sn=%s name=%s account=%s";
        strings->table.byId[app::kTextAdvert] = T(app::kTextAdvert) + " time=%s vendor=%s message=%s";
        SetResourceStrings(strings);
    }
    // Calls and boxes left over from opening are dropped, so a test counts only what its own event
    // causes. The connection check is an EXPECT because an ASSERT cannot be used in a function
    // that returns a value.
    CShowVideo& OpenCloud() {
        CShowVideo& w = Open(CloudCamera(), true);
        Pump();
        EXPECT_TRUE(w.IsConnected());
        Fake().calls.clear();
        CloseBoxes();
        return w;
    }
    void Alarm(const std::string& id, const std::string& reason, const std::string& name = "Hall",
               const std::string& utc = "0", const std::string& zone = "8") {
        // The twelve texts are positional, in the order the sink reads them. The time is in
        // seconds since 1970 and the zone is a separate text in hours.
        Fake().FireTexts(202, {id, reason, "SN0001", name, "cam0001", "oem7", utc, zone, "1", "GB2312", "1", ""});
        Pump();
    }
    void Status(const std::string& id, const std::string& reason, const std::string& utc = "0") {
        // The order differs from the alarm event: the time comes fourth, and there is no zone.
        // That is why the status tests expect local time.
        Fake().FireTexts(203, {id, reason, "1", utc, "SN0001", "Hall", "cam0001", "oem7", "GB2312", "1", ""});
        Pump();
    }
    void Advert(const std::string& id, const std::string& utc, const std::string& message) {
        Fake().FireTexts(204, {id, utc, "oem7", "Vendor", "GB2312", "1", message});
        Pump();
    }
    std::vector<settingstest::BoxSeen> Seen() { return TakeBoxes(); }
    // Yes in the one open box.
    void PressYes() {
        // An ASSERT that fails here leaves only this helper, not the calling test, which then goes
        // on and fails at its own checks.
        const auto open = settingstest::Boxes();
        ASSERT_EQ(open.size(), 1u);
        DuiLib::TNotifyUI msg;
        msg.sType = "click";
        msg.pSender = open[0]->Control("BtnOKYes");
        ASSERT_NE(msg.pSender, nullptr);
        // The click goes straight to the skin window's notification handler, so neither mouse
        // input nor focus is needed.
        open[0]->GetSkinWindow()->Notify(msg);
        Pump();
    }
    void Tick(int64_t ms) {
        // Advancing the clock only makes timers due; the pump that follows lets their handlers
        // run. A check made between the two would see the old state.
        clock.advanceMs(ms);
        Pump();
    }
    // A null pop-up counts as not visible, so this can be asked before a pop-up exists.
    static bool Visible(CWnd* pop) { return pop && ::IsWindowVisible(pop->GetSafeHwnd()); }
    std::string ImageOf(const char* name) { return window->Control(name)->GetBkImage(); }
    std::string TextOf(const char* name) { return window->Control(name)->GetText(); }
    // Where a pop-up must stand: over HorUI3, in screen coordinates.
    POINT Expected(CWnd* pop) {
        // The placement is worked out in the window's client coordinates and moved to the screen
        // afterwards, which makes it comparable with Origin, which reads a screen rectangle.
        POINT at = app::WarningPopOrigin(window->Control("HorUI3")->GetPos(), static_cast<CWarningPop*>(pop)->Size());
        ::ClientToScreen(window->m_hWnd, &at);
        return at;
    }
    static POINT Origin(CWnd* pop) {
        RECT r{};
        ::GetWindowRect(pop->GetSafeHwnd(), &r);
        return {r.left, r.top};
    }
};

TEST_F(EventsTest, ExceptionTable) {
    // One window serves all the rows. -1 closes with a Bye and -2 without one. -5 keeps the video
    // and shows text 338 only in assemble mode 1. -4 with status 2 and the unlisted command 7
    // change nothing.
    CShowVideo& w = OpenCloud();
    const DISPID bye = Dispid("Bye"), assemble = Dispid("GetRtpAssembleMode");
    const struct {
        int32_t command, status, assembleMode;
        bool bye, connectedAfter;
        std::vector<std::string> boxes;
    } rows[] = {
        {-1, 0, 0, true, false, {}}, {-2, 0, 0, false, false, {}}, {-5, 0, 1, false, true, {T(338)}},
        {-5, 0, 0, false, true, {}}, {-4, 2, 0, false, true, {}},  {7, 0, 0, false, true, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.command);
        // The first two rows end the connection, so the row after each of them has to open the
        // video again.
        if (!w.IsConnected()) w.OpenVideo(false);
        ASSERT_TRUE(w.IsConnected());
        // The pop-up is forced on by hand, with no wait for loss ticks, so each row can tell
        // whether its event hides it.
        w.m_bLossPopShown = true;
        ::ShowWindow(w.m_pLostPacketPop->GetSafeHwnd(), SW_SHOWNOACTIVATE);
        // Clearing comes after a possible reopening, so the calls made by OpenVideo are not
        // counted as the event's.
        Fake().calls.clear();
        Fake().setDefault(assemble, r.assembleMode);
        EXPECT_EQ(Fake().FireException(r.command, r.status), S_OK);
        Pump();
        EXPECT_EQ(Fake().count(bye), r.bye ? 1u : 0u);
        EXPECT_EQ(w.IsConnected(), r.connectedAfter);
        EXPECT_EQ(BoxTexts(), r.boxes);
        EXPECT_TRUE(settingstest::Boxes().empty());
        EXPECT_TRUE(Prompts().empty());
        if (!r.connectedAfter) {
            // The calls are turned into text in place, not taken out of the fake.
            const Calls calls = [&] {
                Calls out;
                for (const auto& c : Fake().calls)
                    out.push_back(Describe(c));
                return out;
            }();
            EXPECT_NE(std::find(calls.begin(), calls.end(), Overlay(app::kTextVideoClosed)), calls.end());
            // Closing resets the mode to -1 both in the window and in the camera's entry; checking
            // one alone would miss the two drifting apart.
            EXPECT_EQ(w.m_nNetMode, -1);
            EXPECT_EQ(entry->netMode, -1);
            EXPECT_EQ(ImageOf("CtlNetMode"), "");
            // Image 0 marks a closed video. The loss-rate table starts at one bar, so this picture
            // is set on closing and not by a reading.
            EXPECT_EQ(ImageOf("CtlSignal"), "video-signal-0.png");
            EXPECT_FALSE(Visible(w.m_pLostPacketPop));
            EXPECT_FALSE(w.IsLossPopupShown());
        } else {
            EXPECT_TRUE(Visible(w.m_pLostPacketPop)); // the other events leave the pop-up alone
        }
    }
    // The two -1 forms: the Bye comes with the account and no wait.
    w.OpenVideo(false);
    Fake().calls.clear();
    Fake().FireException(-1, 0);
    Pump();
    const Calls calls = TakeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Bye(\"cam0001\", 0)"), calls.end());
}

TEST_F(EventsTest, NoVideoInTimeAsksTheCloudCameraToRepair) {
    CShowVideo& w = OpenCloud();
    const DISPID update = Dispid("RemoteUpdateConfigInfo");
    // The first value is what the fake returns for the repair call, the second the text that
    // reports it: 0 leads to 348, and -2 to 349.
    for (const auto& [result, text] : {std::pair{0, 348u}, std::pair{-2, 349u}}) {
        SCOPED_TRACE(result);
        // The first round ends disconnected, so the second has to reopen before it can fire the
        // event.
        if (!w.IsConnected()) w.OpenVideo(false);
        Fake().calls.clear();
        Fake().setDefault(update, result);
        Fake().FireException(-3, 0);
        Pump();
        EXPECT_EQ(Fake().count(Dispid("Bye")), 1u);
        EXPECT_FALSE(w.IsConnected());
        const auto open = settingstest::Boxes();
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0]->Text(), T(336));
        EXPECT_EQ(open[0]->Caption(), T(119));
        EXPECT_EQ(open[0]->Style(), static_cast<UINT>(MB_YESNO));
        EXPECT_EQ(open[0]->m_nOwnerKind, kBoxPlayer);
        EXPECT_EQ(open[0]->m_nAction, kActionRepairNetwork);
        // The question alone must not touch the camera. The repair call is made only after Yes.
        EXPECT_EQ(Fake().count(update), 0u);
        // The Bye is cleared away here, so the exact comparison below sees only what the answer
        // caused.
        Fake().calls.clear();
        PressYes();
        EXPECT_EQ(TakeCalls(), (Calls{"RemoteUpdateConfigInfo(\"cam0001\", 1, 1)"}));
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{T(text)}));
    }
}

TEST_F(EventsTest, NoVideoInTimeOnALanCameraOnlyTellsIt) {
    // The same command as for the cloud camera, but here the box has no Yes/No style and no action
    // attached, so closing it cannot start a repair.
    CShowVideo& w = Open(LanCamera(2), false);
    Pump();
    ASSERT_TRUE(w.IsConnected());
    CloseBoxes();
    Fake().calls.clear();
    Fake().FireException(-3, 0);
    Pump();
    EXPECT_FALSE(w.IsConnected());
    const auto open = settingstest::Boxes();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]->Text(), T(697));
    EXPECT_EQ(open[0]->Style(), 0u);
    EXPECT_EQ(open[0]->m_nAction, 0);
    CloseBoxes();
    EXPECT_EQ(Fake().count(Dispid("RemoteUpdateConfigInfo")), 0u);
}

TEST_F(EventsTest, AnEncryptedStreamOpensTheKeyPromptOnce) {
    CShowVideo& w = OpenCloud();
    // Starting from an accepted key proves that the event itself withdraws the acceptance.
    w.m_bKeyAccepted = true;
    Fake().FireException(-4, 1);
    Pump();
    EXPECT_EQ(Prompts().size(), 1u);
    EXPECT_FALSE(w.m_bKeyAccepted);
    // The prompt from the first event is still open, and a repeated event must not stack a second
    // one on it.
    Fake().FireException(-4, 1);
    Pump();
    EXPECT_EQ(Prompts().size(), 1u);
    TypeKey("right-key");
    EXPECT_TRUE(w.m_bKeyAccepted);
    Fake().FireException(-4, 2); // another encryption type asks nothing
    Pump();
    EXPECT_TRUE(Prompts().empty());
    EXPECT_TRUE(w.m_bKeyAccepted);
}

TEST_F(EventsTest, AlarmsByIdAndReasonWithTheZoneTime) {
    OpenCloud();
    Alarm("m1", "VMD");
    // A repeated message id is swallowed, so the two events leave one box.
    Alarm("m1", "VMD");
    std::vector<settingstest::BoxSeen> seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    // Second 0 in zone 8 reads 08:00:00, whatever the zone of the machine running the test.
    EXPECT_EQ(seen[0].text, T(340) + " time=1970-01-01 08:00:00 sn=SN0001 name=Hall account=cam0001");
    EXPECT_EQ(seen[0].caption, T(119));
    EXPECT_EQ(seen[0].style, 0u);
    Alarm("", "DIDO", "Hall", "0", "14"); // held to +12
    // An empty id cannot mark a repeat, so both alarms are shown.
    Alarm("", "DIDO", "Hall", "0", "14");
    seen = Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, T(341) + " time=1970-01-01 12:00:00 sn=SN0001 name=Hall account=cam0001");
    // Another reason shows nothing and keeps the id unseen.
    Alarm("m2", "X");
    EXPECT_TRUE(Seen().empty());
    // The id is accepted because the ignored reason did not use it up. The percent signs in the
    // name must come out unchanged, as in the text-filling test.
    Alarm("m2", "VMD", "50%s off %n", "3600", "");
    seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, T(340) + " time= sn=SN0001 name=50%s off %n account=cam0001"); // no zone: no time
    // Without a time the alarm is still shown; only its time field stays empty.
    Alarm("m3", "VMD", "Hall", "", "8");
    seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, T(340) + " time= sn=SN0001 name=Hall account=cam0001");
}

TEST_F(EventsTest, StatusChangesAndAdverts) {
    OpenCloud();
    // An ignored status must not record its id: "s1" is used again below and has to produce a box.
    Status("s1", "Online");
    EXPECT_TRUE(Seen().empty());
    char local[32]{};
    // Local time depends on the machine, so the expected text is computed here and not written
    // out. One day after the epoch stays positive even in zones behind UTC.
    ASSERT_EQ(FormatLocalTime("86400", local, sizeof local), 0);
    Status("s1", "ServiceConfig", "86400");
    Status("s1", "ServiceConfig", "86400");
    std::vector<settingstest::BoxSeen> seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, T(344) + " time=" + local + " sn=SN0001 name=Hall account=cam0001");
    Status("", "ServiceConfig", "86400");
    Status("", "ServiceConfig", "86400");
    EXPECT_EQ(Seen().size(), 2u);
    // The repeat of "a1" is dropped and "a2" comes through without a time, which leaves two boxes
    // out of three events. The "%s" in the message is data.
    Advert("a1", "86400", "New %s firmware");
    Advert("a1", "86400", "New %s firmware");
    Advert("a2", "", "No time");
    seen = Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, T(345) + " time=" + local + " vendor=Vendor message=New %s firmware");
    EXPECT_EQ(seen[1].text, T(345) + " time= vendor=Vendor message=No time");
}

TEST_F(EventsTest, TheSignalIndicatorEveryThreeSecondsWhileConnected) {
    CShowVideo& w = OpenCloud();
    // The packet-loss check stays out of the count (it waits for a key).
    w.m_nEncrypted = 1;
    w.m_bKeyAccepted = false;
    int corrections = 0;
    // The hook replaces the bitrate correction with a counter, so the test can check that it runs
    // once per tick.
    w.m_fnLimitRelayBitrate = [&] { ++corrections; };
    const DISPID lost = Dispid("GetRtpPacketLostRate"), style = Dispid("GetRtpStyle");
    const struct {
        int32_t rate, netMode;
        const char* image;
    } rows[] = {{0, 2, "video-signal-5.png"},  {2, 1, "video-signal-4.png"}, {3, 2, "video-signal-3.png"},
                {5, 0, "video-signal-3.png"},  {6, 1, "video-signal-2.png"}, {30, 2, "video-signal-2.png"},
                {31, 1, "video-signal-1.png"}, {-5, 2, "video-signal-1.png"}};
    int ticks = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.rate);
        Fake().setDefault(lost, r.rate);
        Fake().setDefault(style, r.netMode);
        // The counts of 1 below hold for a single tick only because the calls are cleared right
        // before the clock moves.
        Fake().calls.clear();
        Tick(3000);
        ++ticks;
        EXPECT_EQ(Fake().count(lost), 1u);
        EXPECT_EQ(Fake().count(style), 1u);
        EXPECT_EQ(ImageOf("CtlSignal"), r.image);
        // The number is shown as read: -5 appears as "-5" beside one bar, not as zero.
        EXPECT_EQ(TextOf("TxtSignalNum"), std::to_string(r.rate));
        EXPECT_EQ(TextOf("CtlLostPercent"), std::to_string(r.rate));
        // Mode 1 shows the relay picture and mode 2 the P2P one. Any other mode clears the
        // picture, so the row with mode 0 also proves that the previous one does not linger.
        EXPECT_EQ(ImageOf("CtlNetMode"), r.netMode == 1 ? "relay.png" : r.netMode == 2 ? "P2P.png" : "");
        EXPECT_EQ(entry->netMode, r.netMode);
        // The correction runs on each tick in every mode of the table, not just on a relayed
        // connection.
        EXPECT_EQ(corrections, ticks);
    }
    // Not connected: no reading at all.
    w.OnCloseVideo();
    Fake().calls.clear();
    Tick(3000);
    EXPECT_EQ(Fake().count(lost), 0u);
    EXPECT_EQ(corrections, ticks);
}

TEST_F(EventsTest, TheLossPopupSkipsTheFirstTickAndHidesAfterFiveSeconds) {
    CShowVideo& w = OpenCloud();
    w.m_settings.options.enableShowWarningPop = true;
    Fake().setDefault(Dispid("GetRtpPacketLostRate"), 80);
    // Timeline from here: the tick at 10 s is skipped, the one at 20 s shows the pop-up, it is
    // still there at 24 s and gone at 25 s.
    Tick(10000); // the first tick after the stream started
    EXPECT_FALSE(Visible(w.m_pLostPacketPop));
    Tick(10000);
    EXPECT_TRUE(Visible(w.m_pLostPacketPop));
    EXPECT_TRUE(w.IsLossPopupShown());
    EXPECT_EQ(Origin(w.m_pLostPacketPop).x, Expected(w.m_pLostPacketPop).x);
    EXPECT_EQ(Origin(w.m_pLostPacketPop).y, Expected(w.m_pLostPacketPop).y);
    Tick(4000);
    EXPECT_TRUE(Visible(w.m_pLostPacketPop));
    Tick(1000);
    EXPECT_FALSE(Visible(w.m_pLostPacketPop));
    EXPECT_FALSE(w.IsLossPopupShown());
    // 50 is not above the line; 51 is.
    Fake().setDefault(Dispid("GetRtpPacketLostRate"), 50);
    // These 5 s bring the clock from 25 s to 30 s, the next ten-second check, which reads 50 and
    // shows nothing. The check at 40 s reads 51 and shows it.
    Tick(5000);
    EXPECT_FALSE(Visible(w.m_pLostPacketPop));
    Fake().setDefault(Dispid("GetRtpPacketLostRate"), 51);
    Tick(10000);
    EXPECT_TRUE(Visible(w.m_pLostPacketPop));
    // Small mode hides it, and its ticks keep it hidden at any rate.
    w.PressSizeMode(CShowVideo::Small);
    Pump();
    EXPECT_FALSE(Visible(w.m_pLostPacketPop));
    // A direct call still shows the pop-up in small mode, which gives the next check something to
    // hide.
    w.ShowLossPopup(true);
    ASSERT_TRUE(Visible(w.m_pLostPacketPop));
    Tick(10000);
    EXPECT_FALSE(Visible(w.m_pLostPacketPop));
}

TEST_F(EventsTest, AnEncryptedStreamWithoutAKeyIsNotChecked) {
    CShowVideo& w = OpenCloud();
    w.m_settings.options.enableShowWarningPop = true;
    w.m_nEncrypted = 1;
    w.m_bKeyAccepted = false;
    Fake().setDefault(Dispid("GetRtpPacketLostRate"), 90);
    Tick(10000);
    Tick(10000);
    // The tick counter stands still while the key is missing. Once the key is accepted, the first
    // tick is therefore still the skipped one, and the pop-up appears on the second.
    EXPECT_EQ(w.m_nLostTicks, 0);
    EXPECT_FALSE(Visible(w.m_pLostPacketPop));
    w.m_bKeyAccepted = true;
    Tick(10000);
    EXPECT_FALSE(Visible(w.m_pLostPacketPop));
    Tick(10000);
    EXPECT_TRUE(Visible(w.m_pLostPacketPop));
}

TEST_F(EventsTest, WithoutTheSwitchTheLossPopupNeverShowsTheRelayNoteStillDoes) {
    CShowVideo& w = OpenCloud();
    w.m_settings.options.enableShowWarningPop = false;
    Fake().setDefault(Dispid("GetRtpPacketLostRate"), 95);
    for (int i = 0; i < 4; ++i) {
        Tick(10000);
        EXPECT_FALSE(Visible(w.m_pLostPacketPop));
    }
    // The switch is tested in the show method too, so a direct call cannot get round it.
    w.ShowLossPopup(true);
    EXPECT_FALSE(Visible(w.m_pLostPacketPop));
    w.ShowRelayNote(true);
    EXPECT_TRUE(Visible(w.m_pRelayNotePop));
    EXPECT_EQ(static_cast<CWarningPop*>(w.m_pRelayNotePop)->Control("EditMsg")->GetText(), T(app::kTextRelayNote));
    EXPECT_EQ(Origin(w.m_pRelayNotePop).x, Expected(w.m_pRelayNotePop).x);
    EXPECT_EQ(Origin(w.m_pRelayNotePop).y, Expected(w.m_pRelayNotePop).y);
    // 4999 ms and then 1 ms more pin the hiding to exactly 5000 ms.
    Tick(4999);
    EXPECT_TRUE(Visible(w.m_pRelayNotePop));
    Tick(1);
    EXPECT_FALSE(Visible(w.m_pRelayNotePop));
    EXPECT_FALSE(w.IsRelayNoteShown());
    // Kept: no timer hides it.
    w.ShowRelayNote(true, true);
    Tick(10000);
    EXPECT_TRUE(Visible(w.m_pRelayNotePop));
    // The size-mode buttons hide it.
    w.PressSizeMode(CShowVideo::Standard);
    EXPECT_FALSE(Visible(w.m_pRelayNotePop));
}

TEST_F(EventsTest, ThePanelOpensForThePopupAndClosingItHidesBoth) {
    CShowVideo& w = OpenCloud();
    w.m_settings.options.enableShowWarningPop = true;
    // The panel is open after OpenCloud, so one toggle closes it and sets up the case where the
    // pop-up has to open it.
    w.ToggleRightPanel();
    ASSERT_FALSE(w.m_bRightPanelOpen);
    w.ShowLossPopup(true);
    EXPECT_TRUE(w.m_bRightPanelOpen);
    EXPECT_TRUE(Visible(w.m_pLostPacketPop));
    EXPECT_EQ(Origin(w.m_pLostPacketPop).x, Expected(w.m_pLostPacketPop).x);
    w.ShowRelayNote(true);
    EXPECT_TRUE(Visible(w.m_pRelayNotePop));
    w.ToggleRightPanel();
    EXPECT_FALSE(Visible(w.m_pLostPacketPop));
    EXPECT_FALSE(Visible(w.m_pRelayNotePop));
    // The flags must fall together with the windows; otherwise a hidden pop-up would still be
    // reported as shown.
    EXPECT_FALSE(w.IsLossPopupShown());
    EXPECT_FALSE(w.IsRelayNoteShown());
}

TEST_F(EventsTest, MovingTheWindowTakesTheShownPopupsAlong) {
    CShowVideo& w = OpenCloud();
    w.m_settings.options.enableShowWarningPop = true;
    w.ShowLossPopup(true);
    w.ShowRelayNote(true);
    RECT r{};
    ::GetWindowRect(w.m_hWnd, &r);
    ::SetWindowPos(w.m_hWnd, nullptr, r.left + 37, r.top + 11, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // SetWindowPos does not enter the drag loop that sends WM_MOVING, so the message is sent by
    // hand after the move. The handler then reads the window's new place.
    w.SendMessage(WM_MOVING, 0, 0);
    for (CWnd* pop : {w.m_pLostPacketPop, w.m_pRelayNotePop}) {
        // Expected is worked out again from the moved window, so a pop-up left at its old place
        // would be off by 37 and 11.
        EXPECT_EQ(Origin(pop).x, Expected(pop).x);
        EXPECT_EQ(Origin(pop).y, Expected(pop).y);
    }
    // The relay note keeps its first timer: it still goes 5000 ms after it was shown.
    Tick(5000);
    EXPECT_FALSE(Visible(w.m_pRelayNotePop));
    // A closed video leaves hidden pop-ups where they were.
    w.ShowRelayNote(true, true);
    // Taken while the note is still shown. The later move is purely horizontal, so comparing x is
    // enough.
    const POINT before = Origin(w.m_pRelayNotePop);
    w.OnCloseVideo();
    ::GetWindowRect(w.m_hWnd, &r);
    ::SetWindowPos(w.m_hWnd, nullptr, r.left - 20, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    w.SendMessage(WM_MOVING, 0, 0);
    EXPECT_EQ(Origin(w.m_pRelayNotePop).x, before.x);
}

TEST_F(EventsTest, ThePopupsCloseButtonHidesItAndTheWindowsEndDestroysBoth) {
    CShowVideo& w = OpenCloud();
    EXPECT_EQ(CWarningPop::Alive(), 2);
    // The note is shown without its timer, so only the button can be what hides it.
    w.ShowRelayNote(true, true);
    auto* note = static_cast<CWarningPop*>(w.m_pRelayNotePop);
    EXPECT_EQ(note->GetSkinWindow()->ClassName(), std::string("UIWarningPop"));
    EXPECT_EQ(note->GetSkinWindow()->ClassStyle(), static_cast<UINT>(CS_DBLCLKS));
    DuiLib::TNotifyUI msg;
    msg.sType = "click";
    msg.pSender = note->Control("BtnClose");
    ASSERT_NE(msg.pSender, nullptr);
    note->GetSkinWindow()->Notify(msg);
    Pump();
    EXPECT_FALSE(Visible(note));
    // The button hides the pop-up but does not destroy it: the video window still holds the
    // pointer and may show it again.
    EXPECT_TRUE(::IsWindow(note->GetSafeHwnd()));
    w.SendMessage(WM_CLOSE);
    Pump();
    // The close has destroyed the window, so the fixture's pointer is dropped before anything can
    // use it; the reference w must not be used from here on either.
    window = nullptr;
    EXPECT_EQ(CWarningPop::Alive(), 0);
}

TEST_F(EventsTest, ASkinWithoutTheAnchorShowsNeitherPopup) {
    // The skin is changed in a temporary copy, so the shared source folder stays as it is for the
    // other tests.
    vq::test::TempDir copy;
    for (const auto& file : std::filesystem::directory_iterator(APP_SKIN_SOURCE_DIR))
        std::filesystem::copy(file.path(), copy.file(file.path().filename().string()));
    std::ifstream in(copy.file("QV-VIDEOPLAY.xml"));
    std::stringstream text;
    text << in.rdbuf();
    std::string skin = text.str();
    const std::string from = "name=\"HorUI3\"";
    // Without this check a renamed anchor in the skin would make the replace below throw, and the
    // cause would be hard to see.
    ASSERT_NE(skin.find(from), std::string::npos);
    skin.replace(skin.find(from), from.size(), "name=\"HorUI4\"");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a window loads it.
    std::ofstream(copy.file("QV-VIDEOPLAY.xml"), std::ios::trunc) << skin;
    // The resource location must change before OpenCloud, since the window builds its controls
    // from the skin while it opens.
    DuiLib::CPaintManagerUI::SetResourcePath(copy.path());
    DuiLib::CPaintManagerUI::SetResourceZip("");
    CShowVideo& w = OpenCloud();
    ASSERT_EQ(w.Control("HorUI3"), nullptr);
    // The pop-ups themselves exist, so their staying hidden below comes from the missing anchor
    // and not from a null pointer.
    ASSERT_NE(w.m_pLostPacketPop, nullptr);
    w.m_settings.options.enableShowWarningPop = true;
    w.ShowLossPopup(true);
    w.ShowRelayNote(true);
    EXPECT_FALSE(Visible(w.m_pLostPacketPop));
    EXPECT_FALSE(Visible(w.m_pRelayNotePop));
    EXPECT_FALSE(w.IsLossPopupShown());
    EXPECT_FALSE(w.IsRelayNoteShown());
    w.SendMessage(WM_CLOSE);
    Pump();
    window = nullptr;
    // The resource location is static and shared by the whole process. It goes back to the archive
    // after the window is gone, or later tests would look in the deleted copy.
    UseSkinArchive(APP_PROGRAM_DIR);
}

// A pop-up whose skin window cannot be made.
class FailingPop : public CWarningPop {
public:
    FailingPop() : CWarningPop(nullptr, "note") {}

protected:
    CSkinWnd* CreateSkinWindow() override { return nullptr; }
    // The object lives on the test's stack, so a PostNcDestroy that deleted it would free memory
    // that did not come from the heap.
    void PostNcDestroy() override {} // the test owns it
};

TEST_F(EventsTest, APopupWithoutItsSkinEndsTheProgramWithMinusOne) {
    // The answer is queued before Create, because the alert comes up during that call and the test
    // has no chance to respond in between.
    alerts->answerAlert(0, "t414");
    FailingPop pop;
    pop.Create(pop.Spec().templateId);
    // The exit is recorded in a list instead of ending the process, so the test can go on and
    // check the code and the alert.
    EXPECT_EQ(exits, std::vector<int>{-1});
    ASSERT_EQ(alerts->alertsShown.size(), 1u);
    EXPECT_EQ(alerts->alertsShown[0].title, "t415");
    // Create may leave a window behind even though the skin failed. It has to go before the stack
    // object does.
    if (pop.GetSafeHwnd()) pop.DestroyWindow();
}

} // namespace
} // namespace videotest
