// The LAN camera settings window's frame, name and status tab and audio tab, against the camera
// simulator on loopback and on a virtual clock: the replies are the simulator's, the time-outs
// fire when the test moves the clock.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "SettingsRig.h"
#include "ui/appkit/Controls.h"

namespace vq::app::test {
namespace {

using ui::ButtonState;

// Checks the controller's behaviour from the outside: an action is called as a button would call
// it, the client's request goes to the simulator, and the reply comes back through the delegate
// methods, which fill controls, show a prompt or ask the window's delegate to close. The tests
// look at the four ends of that path, namely the control values, the prompts shown, the calls the
// delegate recorded and the request lines the simulator logged. Opening a window already sends a
// name read, so a test settles that client before it starts its own request, and counts that read
// in its expectations. The two tests that come first need no window and check the static text and
// reply rules.
TEST(LocalProtertyChecks, ProhibitedCharactersAndDigitStrings) {
    struct Case {
        const char* text;
        bool prohibited;
        bool digits;
    };
    // The marks refused here are & " > < $ and the apostrophe, while a hyphen, a space or an
    // accented letter passes. Digits means the ASCII ones: "007" counts, the full-width "１２" and
    // the " 12" with its leading space do not.
    const Case cases[] = {
        {"", false, true},     {"front-door", false, false}, {"Tom & Jerry", true, false}, {"say \"hi\"", true, false},
        {"a>b", true, false},  {"a<b", true, false},         {"$5", true, false},          {"it's", true, false},
        {"007", false, true},  {"12a", false, false},        {"１２", false, false},       {"Café", false, false},
        {" 12", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Controller::judgeWhetherHaProhibitCharacter(c.text), c.prohibited);
        // Despite its name the method returns true when the text does consist of digits, so
        // callers must not negate it by its wording.
        EXPECT_EQ(Controller::judgeWhetherIsNotDigitString(c.text), c.digits);
    }
}

// The kind hangs on the text stored under "result". A missing reply and a reply without any keys
// both count as a time-out, not as a failure reported by the camera.
TEST(LocalProtertyChecks, AReplyIsJudgedByItsResult) {
    using K = LocalReply::Kind;
    EXPECT_EQ(LocalReply::of(nullptr).kind, K::Timeout);
    EXPECT_EQ(LocalReply::of(std::make_unique<lan::LocalSettingResult>().get()).kind, K::Timeout);
    // The code is compared as a whole text and not parsed: "0x" and " 0" would both give 0 in a
    // lenient number conversion, but here they are Other and not Success.
    const std::pair<const char*, K> cases[] = {{"0", K::Success}, {"1", K::Failure}, {"2", K::WrongAdmin},
                                               {"3", K::Other},   {"-1", K::Other},  {"", K::Other},
                                               {"abc", K::Other}, {"0x", K::Other},  {" 0", K::Other}};
    for (const auto& [text, kind] : cases) {
        SCOPED_TRACE(text);
        lan::LocalSettingResult r;
        r.set("result", text);
        EXPECT_EQ(LocalReply::of(&r).kind, kind);
    }
}

class LocalProtertyWindow : public SettingsFixture {};

// Guards two things a new tab can break: its client must be in the list the controller returns,
// and that client must have the controller as its delegate and lose it again on release.
TEST_F(LocalProtertyWindow, FifteenClientsEachWithTheWindowAsDelegateAndNothingLoadedYet) {
    startSim();
    // Made directly and not through the fixture's helper, because the window must still be
    // unloaded for the next checks.
    auto c = std::make_shared<Controller>();
    EXPECT_EQ(c->windowNibName(), "VQLocalProtertySettingWindow");
    EXPECT_FALSE(c->isWindowLoaded());
    const auto all = c->localSettings();
    ASSERT_EQ(all.size(), 15u);
    // The set drops duplicates, so a client listed twice in place of another would make it smaller
    // than 15.
    EXPECT_EQ(std::set<lan::LocalSetting*>(all.begin(), all.end()).size(), 15u);
    for (lan::LocalSetting* s : all) {
        ASSERT_NE(s, nullptr);
        // The cast turns the controller pointer into a pointer to its delegate base, so that both
        // sides of the comparison have the same type and point at the same subobject.
        EXPECT_EQ(s->delegate().get(), static_cast<lan::LocalSettingDelegate*>(c.get()));
    }
    EXPECT_TRUE(c->audioDict.empty());
    EXPECT_TRUE(c->wifiArray.empty());
    EXPECT_EQ(c->showUpdateTime, 0);
    // Released: every client's delegate is cleared first.
    std::vector<std::weak_ptr<lan::LocalSetting>> clients{c->nameViewLocalSetting, c->equipmentLocalSetting};
    // The controller's last owner goes here. The vector holds weak pointers, so the test itself
    // does not keep the clients alive.
    c.reset();
    for (auto& w : clients) {
        auto s = w.lock(); // the fixture keeps them
        ASSERT_NE(s, nullptr);
        // A client that outlives the window must not lead back to it, since a late reply would
        // otherwise call a destroyed object.
        EXPECT_EQ(s->delegate(), nullptr);
    }
}

TEST_F(LocalProtertyWindow, TitleAndPlatformRulesWhenTheWindowLoads) {
    startSim();
    // The title and the platform are varied together: the first two rows are about the fallback to
    // the serial number, the last two about the exact spelling of the platform.
    struct Case {
        const char* name; // null: no name
        const char* platform;
        const char* titleStart;
        bool zep;
    };
    const Case cases[] = {{nullptr, "P1", "SN1", false},
                          {"", "P1", "SN1", false},
                          {"Porch", "ZEP6930", "Porch", true},
                          {"Porch", "zep6930", "Porch", false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.platform);
        auto device = camera(k.platform);
        // A null name leaves the camera object's own value untouched, which makes the unset name a
        // different case from one that was set.
        if (k.name) device->deviceName = std::string(k.name);
        auto c = open(device);
        ui::Window* w = c->window();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->title(), k.titleStart + text("kIpcamLocalProtertyWindowTitle"));
        EXPECT_EQ(w->contentView().colour(), (ui::Colour{230.0 / 255, 230.0 / 255, 230.0 / 255, 1.0}));
        EXPECT_TRUE(c->updatingView->isHidden());
        EXPECT_TRUE(c->showTimeView->isHidden());
        EXPECT_TRUE(c->videoViewAdvanceSettingView->isHidden());
        // The first item of both size pop-ups is offered for "ZEP6930" alone. The comparison is
        // case-sensitive: "zep6930" is treated like a P1. The item is hidden and not removed, so
        // the indexes of the items after it stay the same on each platform.
        EXPECT_EQ(c->videoViewResolutionPopUpButton->list().item(0).hidden, !k.zep);
        EXPECT_EQ(c->captureSizePopUpButton->list().item(0).hidden, !k.zep);
        EXPECT_FALSE(c->videoViewResolutionPopUpButton->list().item(1).hidden);
        EXPECT_EQ(c->videoViewConvertCameraPopUpButton->isEnabled(), k.zep);
        // It opens on the name tab, whose read went out.
        EXPECT_EQ(c->nameButton->state(), ButtonState::On);
        ASSERT_EQ(c->targetView->subviews().size(), 1u);
        EXPECT_EQ(c->targetView->subviews()[0].get(), c->nameAndStatusView);
        settle(*c->nameViewLocalSetting);
    }
    // Four windows were loaded, and each sent one name read.
    EXPECT_TRUE(sim->waitRequests("get", "name status", 4));
}

// The tabs share one content area, so a visit has to take out the view before it and put in its
// own. A visit also reads anew each time and does not reuse what an earlier one brought.
TEST_F(LocalProtertyWindow, EachTabVisitPlacesItsViewAndReadsAgain) {
    startSim(R"("config": {"CONFIG_AUDIO_ENABLE": "yes"})");
    auto c = open(camera());
    settle(*c->nameViewLocalSetting);
    struct Visit {
        std::function<void()> show;
        ui::Button* button;
        ui::View* view;
    };
    // The audio tab comes first and again last, after other tabs. The second visit shows that a
    // return to a tab sends its read once more.
    const std::vector<Visit> visits = {
        {[&] { c->showAudioSettingView(nullptr); }, c->audioButton, c->audioSettingView},
        {[&] { c->showTimeSettingView(nullptr); }, c->timeButton, c->timeSettingView},
        {[&] { c->showVideoSettingView(nullptr); }, c->videoButton, c->videoSettingView},
        {[&] { c->showipAddrSettingView(nullptr); }, c->ipAddrButton, c->ipAddrSettingView},
        {[&] { c->showWIFISettingView(nullptr); }, c->WIFIButton, c->WIFISettingView},
        {[&] { c->showAlarmSettingView(nullptr); }, c->alarmButton, c->alarmSettingView},
        {[&] { c->showEquipmentSettingView(nullptr); }, c->equipmentButton, c->equipmentSettingView},
        {[&] { c->showNameAndStatusView(nullptr); }, c->nameButton, c->nameAndStatusView},
        {[&] { c->showAudioSettingView(nullptr); }, c->audioButton, c->audioSettingView},
    };
    const std::vector<ui::Button*> buttons = {c->nameButton,   c->timeButton, c->videoButton, c->audioButton,
                                              c->ipAddrButton, c->WIFIButton, c->alarmButton, c->equipmentButton};
    // The visits follow each other without waiting for replies, so several reads are under way at
    // once, each on its own tab's client.
    for (const auto& v : visits) {
        SCOPED_TRACE(v.view->name());
        v.show();
        for (ui::Button* b : buttons)
            EXPECT_EQ(b->state(), b == v.button ? ButtonState::On : ButtonState::Off) << b->name();
        // Exactly one subview: a view that was not taken out would lie under the new one, and both
        // would be counted.
        ASSERT_EQ(c->targetView->subviews().size(), 1u);
        EXPECT_EQ(c->targetView->subviews()[0].get(), v.view);
        // The view is fitted to the content area, whatever size it had before.
        EXPECT_EQ(v.view->frame(), c->targetView->bounds());
    }
    // Two visits of the audio tab, two of the name tab (the load's and one): a read each; one
    // read each for the IP address and Wi-Fi tabs; the alarm tab's visit: its two reads; the date
    // and time tab reads the clock and then the zone, the video tab its keys.
    settle(*c->alarmLocalSetting); // which starts the second
    settle(*c->secondAlarmLocalSetting);
    // The eight add up as audio 2, video 1, IP address 1, Wi-Fi 1, alarm 2 and time zone 1. The
    // camera's clock is not among them, as it is asked for with a request of its own kind.
    EXPECT_TRUE(sim->waitRequests("get", "config", 8));
    EXPECT_TRUE(sim->waitRequests("get", "name status", 2));
    settle(*c->audioViewLocalSetting);
    settle(*c->nameViewLocalSetting);
    settle(*c->ipAddrLocalSetting);
    settle(*c->wifiAddrLocalSetting);
    settle(*c->videoViewLocalSetting);
    settle(*c->timeViewLocalSetting);
    settle(*c->timeViewTimeZoneLocalSetting);
    // Counted again now that the clients are settled: the wait above is for the eighth request,
    // and only this exact count shows that no ninth followed.
    EXPECT_EQ(sim->requests("get", "config").size(), 8u);
    auto readsStartingWith = [&](const std::string& key) {
        size_t n = 0;
        for (const auto& l : sim->requests("get", "config"))
            n += has(l, "[\"entry\", {\"ID\": \"1\"}, \"" + key + "\"]");
        return n;
    };
    EXPECT_EQ(readsStartingWith("CONFIG_AUDIO_ENABLE"), 2u);
    EXPECT_EQ(readsStartingWith("CONFIG_ALARM_ENABLE"), 1u);
    // The alarm tab's second read starts with this key, and its first with the one on the line
    // before.
    EXPECT_EQ(readsStartingWith("CONFIG_DIDO_OUTPUTENABLE"), 1u);
    EXPECT_EQ(sim->requests("get", "time").size(), 1u);
    EXPECT_EQ(sim->requests("get", "name status").size(), 2u);
    // The audio reply was also used to fill the tab, not just received.
    EXPECT_EQ(c->audioViewEnableAudioInput->state(), ButtonState::On);
}

// Replies are sorted by the client that delivers them and not by the tab on show. The first half
// lets a late reply arrive on another tab; the second hands well-formed replies over with the
// wrong client.
TEST_F(LocalProtertyWindow, ARepliesOfATabLeftEarlierStillFillThatTabAndNoOther) {
    // The name read answers late, the audio read at once.
    startSim(R"("config": {"CONFIG_AUDIO_ENABLE": "yes", "CONFIG_AUDIO_INPUTGAIN": "12"},
                "script": {"get/name status": [{"delay": 0.4}]})");
    auto c = open(camera());
    c->showAudioSettingView(nullptr);
    // The audio client is settled first, while the name reply is still held back for 0.4 seconds.
    // In the other order the check of the unfilled name field would come too late.
    settle(*c->audioViewLocalSetting);
    EXPECT_EQ(c->audioViewAudioInputSlider->value(), 12);
    EXPECT_EQ(c->nameViewDeviceName->value(), ""); // not yet
    settle(*c->nameViewLocalSetting);
    EXPECT_EQ(c->nameViewDeviceName->value(), "Garden");
    EXPECT_EQ(c->targetView->subviews()[0].get(), c->audioSettingView); // still on the audio tab
    EXPECT_EQ(c->audioViewAudioInputSlider->value(), 12);

    // A reply handed over by another tab's client changes nothing of these tabs.
    lan::LocalSettingResult audio;
    audio.set("result", "0");
    audio.set("CONFIG_AUDIO_INPUTGAIN", "99");
    audio.set("CONFIG_AUDIO_ENABLE", "no");
    for (lan::LocalSetting* other : {c->nameViewLocalSetting.get(), c->videoViewLocalSetting.get(),
                                     c->alarmLocalSetting.get(), c->captureLocalSetting.get()}) {
        // The delegate methods are called directly, which gives a combination of client and reply
        // that the simulator would not produce.
        c->onGetGeneralConfigFinished(*other, &audio);
        c->onSetGeneralConfigFinished(*other, &audio);
    }
    lan::LocalSettingResult name;
    name.set("result", "0");
    name.set("device name", "Intruder");
    c->onGetNameAndStatusFinished(*c->audioViewLocalSetting, &name);
    c->onSetNameFinished(*c->audioViewLocalSetting, &name);
    EXPECT_EQ(c->audioViewAudioInputSlider->value(), 12);
    EXPECT_EQ(c->audioViewEnableAudioInput->state(), ButtonState::On);
    EXPECT_EQ(c->nameViewDeviceName->value(), "Garden");
    // A foreign reply must also be silent. A successful write can close the window, so the
    // delegate's calls are checked along with the prompts.
    EXPECT_TRUE(prompts().empty());
    EXPECT_TRUE(delegate->calls.empty());
}

// The common result table, on both tabs: what the camera answers (a script action for the n-th
// request of the key; "drop" is no answer, so the time-out), and what the window does.
TEST_F(LocalProtertyWindow, TheResultTable) {
    // The order matters: the three name operations come first, because the loop takes every value
    // up to NameApply as one of the name tab.
    enum Op { NameRefresh, NameDone, NameApply, AudioRefresh, AudioDone, AudioApply };
    struct Row {
        const char* what;
        Op op;
        const char* action; // the script action of the request
        const char* prompt; // key shown, or null
        bool closed;
        // The check is optional and left empty in rows where prompt and closing say everything.
        std::function<void(Controller&)> check = {};
    };
    // The tabs differ on purpose in these expectations, so a change to one must not be copied to
    // the other. On code 1 the name tab's refresh shows no prompt, but the audio tab's does. After
    // Done with code 1 the name tab prompts and closes, while the audio tab prompts and stays
    // open. Code 2 closes the window on both tabs, and an unlisted code such as 7 does nothing
    // visible.
    const std::vector<Row> rows = {
        {"name refresh, no answer", NameRefresh, R"({"drop": true})", "kIpcamLocalSettingTimeout", false,
         [](Controller& c) { EXPECT_EQ(c.nameViewDeviceName->value(), "Garden"); }},
        {"name refresh, 0", NameRefresh, R"({"name": "Renamed"})", nullptr, false,
         [](Controller& c) { EXPECT_EQ(c.nameViewDeviceName->value(), "Garden"); }},
        {"name refresh, 1", NameRefresh, R"({"result": "1"})", nullptr, false,
         [](Controller& c) { EXPECT_EQ(c.nameViewDeviceName->value(), ""); }},
        {"name refresh, 2", NameRefresh, R"({"result": "2"})", "kIpcamLocalProtertyAdminPasswordIsWrong", true},
        {"name refresh, 7", NameRefresh, R"({"result": "7"})", nullptr, false},
        {"name done, no answer", NameDone, R"({"drop": true})", "kIpcamLocalSettingTimeout", false},
        {"name done, 0", NameDone, R"({})", nullptr, true},
        {"name done, 1", NameDone, R"({"result": "1"})", "kIpcamLocalProtertySettingFail", true},
        {"name done, 2", NameDone, R"({"result": "2"})", "kIpcamLocalProtertyAdminPasswordIsWrong", true},
        {"name done, 7", NameDone, R"({"result": "7"})", nullptr, false},
        {"name apply, 0", NameApply, R"({})", nullptr, false,
         [](Controller& c) { EXPECT_EQ(c.nameAndStatusDict.at(Controller::kAppliedName), "Shed"); }},
        {"name apply, 1", NameApply, R"({"result": "1"})", "kIpcamLocalProtertySettingFail", false,
         [](Controller& c) { EXPECT_EQ(c.nameViewDeviceName->value(), ""); }},
        {"audio refresh, no answer", AudioRefresh, R"({"drop": true})", "kIpcamLocalSettingTimeout", false},
        {"audio refresh, 0", AudioRefresh, R"({})", nullptr, false,
         [](Controller& c) {
             // The slider was moved to 5 before the refresh, so 30 can only have come from the
             // camera's reply.
             EXPECT_EQ(c.audioDict.at("CONFIG_AUDIO_OUTPUTGAIN"), "30");
             EXPECT_EQ(c.audioViewAudioOutputSlider->value(), 30);
         }},
        {"audio refresh, 1", AudioRefresh, R"({"result": "1"})", "kIpcamLocalAudioViewRefreshFail", false,
         [](Controller& c) { EXPECT_TRUE(c.audioDict.empty()); }},
        {"audio refresh, 2", AudioRefresh, R"({"result": "2"})", "kIpcamLocalProtertyAdminPasswordIsWrong", true},
        {"audio refresh, 7", AudioRefresh, R"({"result": "7"})", nullptr, false},
        {"audio done, 0", AudioDone, R"({})", nullptr, true},
        {"audio done, 1", AudioDone, R"({"result": "1"})", "kIpcamLocalAudioViewRefreshFail", false},
        {"audio done, 2", AudioDone, R"({"result": "2"})", "kIpcamLocalProtertyAdminPasswordIsWrong", true},
        {"audio done, no answer", AudioDone, R"({"drop": true})", "kIpcamLocalSettingTimeout", false},
        {"audio apply, 0", AudioApply, R"({"params": false})", nullptr, false,
         [](Controller& c) { EXPECT_EQ(c.audioViewAudioOutputSlider->value(), 30); }},
        {"audio apply, 1", AudioApply, R"({"result": "1"})", "kIpcamLocalAudioViewRefreshFail", false,
         [](Controller& c) { EXPECT_TRUE(c.audioDict.empty()); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Relies on the order of the enumerators above.
        const bool name = row.op <= NameApply;
        // The window's own reads (the load's name read, the audio tab's first read) are answered as
        // usual; the row's request is the next one of its key.
        const std::string key = row.op == NameRefresh    ? "get/name status#2"
                                : row.op == AudioRefresh ? "get/config#2"
                                : name                   ? "set/name#1"
                                                         : "set/config#1";
        // The pieces join to a script with a single entry. For a name refresh that is "get/name
        // status#2" with the row's action, so the load's own read, request 1, is answered normally
        // and the refresh gets the scripted reply.
        startSim(R"("config": {"CONFIG_AUDIO_OUTPUTGAIN": "30"}, "script": {")" + key + R"(": [)" + row.action + "]}");
        // The recorded calls belong to the fixture and outlast a window, so a "close" from the row
        // before must be cleared.
        delegate->calls.clear();
        auto c = open(camera());
        settle(*c->nameViewLocalSetting);
        // Only the audio rows visit the audio tab. That visit is the first config read, which is
        // why the audio refresh is scripted as the second.
        if (!name) {
            c->showAudioSettingView(nullptr);
            settle(*c->audioViewLocalSetting);
            c->audioViewAudioOutputSlider->setValue(5); // a fill shows again what the camera holds
        }
        // Differs from the "Garden" the camera reports, so that a fill, a rename and a restored
        // name can be told apart afterwards. It is also what the two rename operations send.
        c->nameViewDeviceName->setValue("Shed");
        switch (row.op) {
        case NameRefresh:
            c->nameViewRefresh(nullptr);
            break;
        case NameDone:
            c->nameViewDone(nullptr);
            break;
        case NameApply:
            c->nameViewApply(nullptr);
            break;
        case AudioRefresh:
            c->audioViewRefresh(nullptr);
            break;
        case AudioDone:
            c->audioViewDone(nullptr);
            break;
        case AudioApply:
            c->audioViewApply(nullptr);
            break;
        }
        // The client whose reply ends the row: each tab uses one and the same client for its reads
        // and its writes.
        lan::LocalSetting& client = name ? *c->nameViewLocalSetting : *c->audioViewLocalSetting;
        if (has(row.action, "drop")) {
            // No answer alone shows nothing. The prompt appears only after the clock has been
            // moved past the time-out.
            EXPECT_TRUE(prompts().empty());
            timeOut();
        }
        settle(client);
        EXPECT_EQ(prompts(), row.prompt ? std::vector<std::string>{text(row.prompt)} : std::vector<std::string>{});
        EXPECT_EQ(delegate->calls, row.closed ? std::vector<std::string>{"close"} : std::vector<std::string>{});
        // Checked next to the delegate's call, so that the window must really be off the screen in
        // the rows that close and still on it in the others.
        EXPECT_EQ(c->window()->isVisible(), !row.closed);
        // An empty std::function must not be called; calling one throws.
        if (row.check) row.check(*c);
        drop(c);
        c.reset();
        // Prompts stay for a while on the virtual clock. They have to be gone before the next row
        // compares the whole list of prompts.
        rig.loop->runForSec(3); // the prompts go
    }
}

// Some requests are turned down by the client before anything is sent, with different codes for
// different reasons. The window shows one and the same prompt for them, and nothing reaches the
// camera.
TEST_F(LocalProtertyWindow, ARequestRefusedAtCallTimeShowsInvalidParamWhateverTheCode) {
    startSim();
    struct Case {
        const char* what;
        // Breaks the camera object, or the fixture's interface switch, after the window has
        // loaded.
        std::function<void(sdk::TermDevice&)> spoil;
        std::function<void(Controller&)> call;
    };
    // Declared outside the loop because the last case below uses it again. Assigning a new window
    // to it releases the one before.
    std::shared_ptr<Controller> c;
    const Case cases[] = {
        // -2: the name tab's requests take the camera object's credentials
        {"no administrator password, rename", [](sdk::TermDevice& d) { d.localPassword.reset(); },
         [](Controller& w) { w.nameViewDone(nullptr); }},
        {"no administrator password, name read", [](sdk::TermDevice& d) { d.localPassword.reset(); },
         [](Controller& w) { w.nameViewRefresh(nullptr); }},
        // -2: not a LAN camera
        {"not a LAN camera, audio write", [](sdk::TermDevice& d) { d.isLocalDevice = false; },
         [](Controller& w) { w.audioViewApply(nullptr); }},
        {"not a LAN camera, audio read", [](sdk::TermDevice& d) { d.isLocalDevice = false; },
         [](Controller& w) { w.audioViewRefresh(nullptr); }},
        // -45: no interface of this computer is up
        {"no local interface, audio write", [this](sdk::TermDevice&) { interfacesUp = false; },
         [](Controller& w) { w.audioViewDone(nullptr); }},
        {"no local interface, rename", [this](sdk::TermDevice&) { interfacesUp = false; },
         [](Controller& w) { w.nameViewApply(nullptr); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The last two rows switch the interfaces off, so each round starts by switching them on
        // again; otherwise the next load's own read would be refused as well.
        interfacesUp = true;
        auto device = camera();
        c = open(device);
        settle(*c->nameViewLocalSetting);
        rig.loop->runForSec(3);
        // Comes only after the load's name read has been answered. The controller works on this
        // same camera object, so the change takes effect at its next request.
        k.spoil(*device);
        // Both flags are set beforehand. An Apply that went out would clear its flag, so a flag
        // that is still set shows that the refused call left it alone.
        c->isAudioViewDone = true;
        c->isNameViewDone = true;
        k.call(*c);
        // There is no wait before this check: the refusal is known when the call returns, and the
        // prompt is shown within that same call.
        EXPECT_EQ(prompts(), std::vector<std::string>{text("kIPCAMErrorInvalidParam")});
        // The flags move only when the request went out.
        EXPECT_TRUE(c->isAudioViewDone);
        EXPECT_TRUE(c->isNameViewDone);
        drop(c);
        rig.loop->runForSec(3);
    }
    // The three empty lists show that the refusal came before the network, not from the camera.
    EXPECT_TRUE(sim->requests("get", "config").empty());
    EXPECT_TRUE(sim->requests("set", "config").empty());
    EXPECT_TRUE(sim->requests("set", "name").empty());
    // Six cases open six windows, and each load sends one name read. A refused refresh would make
    // the count higher if it had gone out after all.
    EXPECT_EQ(sim->requests("get", "name status").size(), std::size(cases)); // the loads' reads only
    // A camera object that is gone: also refused.
    c = std::make_shared<Controller>();
    {
        auto device = camera();
        // The pointer is local to this block and its end releases it. The controller does not keep
        // the camera object alive, which is what the refusal below depends on.
        c->setTermDevice(device);
    }
    c->nameViewRefresh(nullptr);
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIPCAMErrorInvalidParam")});
}

TEST_F(LocalProtertyWindow, CancelAndTheCloseBoxTellTheDelegate) {
    startSim();
    auto c = open(camera());
    settle(*c->nameViewLocalSetting);
    // Remembers the number of writes of both kinds, to show at the end that cancelling and closing
    // saved nothing.
    const size_t before = sim->requests("set", "name").size() + sim->requests("set", "config").size();
    // Calls the handlers through member pointers, one for each of seven tabs. The null sender
    // shows that a handler does not need to know which control called it.
    for (auto cancel : {&Controller::nameViewCancel, &Controller::timeViewCancel, &Controller::videoViewCancel,
                        &Controller::audioViewCancel, &Controller::ipAddrViewCancel, &Controller::wifiViewCancel,
                        &Controller::alarmViewCancel})
        ((*c).*cancel)(nullptr);
    // Seven handlers, seven calls. The delegate hears "cancel" here, which it can tell from the
    // "close" of the close box further down.
    EXPECT_EQ(delegate->calls, std::vector<std::string>(7, "cancel"));
    delegate->calls.clear();
    // The Cancel button in the window goes through its action.
    auto* button = dynamic_cast<ui::Button*>(c->nameAndStatusView->findDescendant("nameViewCancel"));
    // Found by name among the view's descendants, so the check also fails if the button is renamed
    // or is of another class.
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->performClick());
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"cancel"});
    delegate->calls.clear();
    // The close box takes a different path from the Cancel buttons: it goes through the window,
    // and the delegate hears "close".
    EXPECT_TRUE(c->window()->performClose());
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"close"});
    EXPECT_EQ(sim->requests("set", "name").size() + sim->requests("set", "config").size(), before);
}

TEST_F(LocalProtertyWindow, AReplyAfterTheReleaseReachesNobody) {
    // Both replies are held back for 0.3 seconds, which leaves time to release the controller in
    // between. The name reply carries code 2, the one that would prompt and close if it still
    // found a window.
    startSim(R"("script": {"get/name status#2": [{"delay": 0.3, "result": "2"}], "get/config": [{"delay": 0.3}]})");
    auto c = open(camera());
    settle(*c->nameViewLocalSetting);
    c->nameViewRefresh(nullptr);
    c->showAudioSettingView(nullptr);
    // Plain pointers are enough after the release, because the fixture keeps the clients. They are
    // taken now, as the controller can no longer be asked for them later.
    lan::LocalSetting* nameClient = c->nameViewLocalSetting.get();
    lan::LocalSetting* audioClient = c->audioViewLocalSetting.get();
    drop(c);
    std::weak_ptr<Controller> weak = c;
    c.reset();
    // Two requests are still under way here. Neither they nor the clients may own the controller,
    // or it would stay alive until the replies came.
    EXPECT_TRUE(weak.expired());
    settle(*nameClient);
    settle(*audioClient);
    EXPECT_TRUE(prompts().empty());
    EXPECT_TRUE(delegate->calls.empty());
    // Confirms that the audio read had really reached the camera, so the silence checked above is
    // not due to a request that was never sent.
    EXPECT_TRUE(sim->waitRequests("get", "config", 1));
}

// A wrong password concerns the whole window and not one tab, so it closes the window even when
// the tab that asked is no longer on show. This is the exception to the rule that a late reply
// touches its own tab only.
TEST_F(LocalProtertyWindow, AWrongPasswordFromABackgroundTabClosesTheWindow) {
    startSim(R"("script": {"get/name status#2": [{"delay": 0.3, "result": "2"}]})");
    auto c = open(camera());
    settle(*c->nameViewLocalSetting);
    c->nameViewRefresh(nullptr);
    c->showAudioSettingView(nullptr);
    // The audio reply comes at once while the name reply is still held back, so at this point
    // nothing has closed the window yet.
    settle(*c->audioViewLocalSetting);
    EXPECT_TRUE(delegate->calls.empty());
    settle(*c->nameViewLocalSetting);
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamLocalProtertyAdminPasswordIsWrong")});
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"close"});
    EXPECT_FALSE(c->window()->isVisible());
}

// --- the name and status tab ---

TEST_F(LocalProtertyWindow, TheNameIsCheckedBeforeItIsSent) {
    startSim();
    struct Case {
        std::string name;
        const char* refusedKey; // null: sent
    };
    // The name of 59 letters and a dollar sign breaks both rules, being 60 characters long with a
    // forbidden one at its end. The length prompt is expected, which fixes the order of the two
    // checks.
    const std::vector<Case> cases = {
        {std::string(50, 'a'), nullptr},
        {std::string(51, 'a'), "kIpcamNameViewDeviceNameLength50"},
        {"Shed $1", "kIpcamNameViewDeviceNameWrongFormat"},
        {"Tom's", "kIpcamNameViewDeviceNameWrongFormat"},
        {std::string(59, 'b') + "$", "kIpcamNameViewDeviceNameLength50"},
        {"", nullptr},
    };
    // Counts the names that went out over all rounds, since the simulator's log also runs on from
    // one window to the next.
    size_t sent = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = open(camera());
        settle(*c->nameViewLocalSetting);
        c->nameViewDeviceName->setValue(k.name);
        // Takes the focus away first. The field can then have it after the refusal only because
        // the controller gave it back for correction.
        c->window()->makeFirstResponder(nullptr);
        c->nameViewApply(nullptr);
        if (k.refusedKey) {
            EXPECT_EQ(prompts(), std::vector<std::string>{text(k.refusedKey)});
            EXPECT_EQ(c->window()->firstResponder(), c->nameViewDeviceName);
        } else {
            ++sent;
            // The request is waited for by its running number, so that the last line of the log
            // belongs to this round and not to an earlier one.
            ASSERT_TRUE(sim->waitRequests("set", "name", sent));
            settle(*c->nameViewLocalSetting);
            EXPECT_TRUE(has(sim->requests("set", "name").back(), "[\"name\", {}, \"" + k.name + "\"]"));
            EXPECT_TRUE(prompts().empty());
        }
        drop(c);
        rig.loop->runForSec(3);
    }
    // The refused names would make the log longer than the count, so this is the proof that none
    // of them was sent late.
    EXPECT_EQ(sim->requests("set", "name").size(), sent);
}

// In UTF-8 "é" takes two bytes, so 50 of them are 100 bytes. A check on the byte length would
// refuse the name already at 26 characters.
TEST_F(LocalProtertyWindow, FiftyCharactersAreCountedAsCharactersNotBytes) {
    startSim();
    std::string fifty;
    for (int i = 0; i < 50; ++i)
        fifty += "é";
    auto c = open(camera());
    settle(*c->nameViewLocalSetting);
    c->nameViewDeviceName->setValue(fifty);
    c->nameViewApply(nullptr);
    // The arrival of the request shows that the limit itself was accepted.
    ASSERT_TRUE(sim->waitRequests("set", "name", 1));
    settle(*c->nameViewLocalSetting);
    // One character more makes 51, or 102 bytes, and is refused.
    c->nameViewDeviceName->setValue(fifty + "é");
    c->nameViewApply(nullptr);
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamNameViewDeviceNameLength50")});
}

// The reply to the name read triggers the fill, but only the name is taken from it. The other
// fields come from the attributes the search left on the camera object.
TEST_F(LocalProtertyWindow, TheFieldsComeFromTheCameraObjectAndTheNameFromTheCamera) {
    startSim();
    struct Case {
        const char* platform;
        const char* current;
        const char* factory;
    };
    // The version is put together by platform: the same attribute shows as "6930.2.1.0" for the
    // ZEP6930 and as "2.1.0" for the P1.
    const Case cases[] = {{"ZEP6930", "6930.2.1.0", "6930.2.0.0"}, {"P1", "2.1.0", "2.0.0"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.platform);
        auto c = open(camera(k.platform));
        settle(*c->nameViewLocalSetting);
        EXPECT_EQ(c->nameViewEquipNO->text(), "SN1");
        EXPECT_EQ(c->nameViewDeviceName->value(), "Garden");
        EXPECT_EQ(c->nameViewIPAddr->text(), "127.0.0.1");
        EXPECT_EQ(c->nameViewWIFIIPAddr->text(), "192.168.2.20");
        EXPECT_EQ(c->nameViewMacAddr->text(), "0a:1b:2c:3d:4e:5f");
        EXPECT_EQ(c->nameViewProductModel->text(), "M1");
        EXPECT_EQ(c->nameViewHardwareVersion->text(), "H1.0");
        EXPECT_EQ(c->nameViewFactoryInformation->text(), "Maker");
        EXPECT_EQ(c->nameViewCurrentHardwareVersion->text(), k.current);
        EXPECT_EQ(c->nameViewFactoryVersion->text(), k.factory);
        EXPECT_FALSE(c->nameViewDeviceStatus->isHidden());
        // The reported name is kept apart from the name last applied. The two can differ, as the
        // rename test below shows.
        EXPECT_EQ(c->nameAndStatusDict.at(Controller::kReportedName), "Garden");
        drop(c);
    }
    // Missing search attributes show empty; the status only while the camera is online on the LAN.
    auto device = camera("ZEP6930");
    device->localAttribute.erase("wifiip");
    device->localAttribute.erase("currentversion");
    // The status is tied to this flag on the camera object, not to the fact that the read has just
    // been answered.
    device->localDeviceIsOnline = false;
    auto c = open(device);
    settle(*c->nameViewLocalSetting);
    EXPECT_EQ(c->nameViewWIFIIPAddr->text(), "");
    // The ZEP6930 puts a prefix before its version, but a missing version shows nothing at all,
    // not the prefix alone.
    EXPECT_EQ(c->nameViewCurrentHardwareVersion->text(), "");
    EXPECT_TRUE(c->nameViewDeviceStatus->isHidden());
    // A name from the camera is shown as plain text.
    lan::LocalSettingResult r;
    r.set("result", "0");
    r.set("device name", "<b>Shed</b> & co");
    // Handed over with the name tab's own client, as a reply from another client would be ignored.
    c->onGetNameAndStatusFinished(*c->nameViewLocalSetting, &r);
    EXPECT_EQ(c->nameViewDeviceName->value(), "<b>Shed</b> & co");
}

// After a refusal the field goes back to the name the camera last accepted from this window. The
// test keeps three names apart: the typed one, the reported one and the applied one.
TEST_F(LocalProtertyWindow, ARefusedRenameAfterApplyRestoresTheLastAppliedName) {
    // The first rename is left unscripted and succeeds; the second and third are refused.
    startSim(R"("script": {"set/name#2": [{"result": "1"}], "set/name#3": [{"result": "1"}]})");
    auto c = open(camera());
    settle(*c->nameViewLocalSetting);
    c->nameViewDeviceName->setValue("First");
    c->nameViewApply(nullptr);
    settle(*c->nameViewLocalSetting);
    // The applied name is recorded when the success reply arrives, and it is this entry that the
    // refusals below fall back on.
    EXPECT_EQ(c->nameAndStatusDict.at(Controller::kAppliedName), "First");
    c->nameViewDeviceName->setValue("Second");
    c->nameViewApply(nullptr);
    settle(*c->nameViewLocalSetting);
    EXPECT_EQ(c->nameViewDeviceName->value(), "First"); // not the reported "Garden"
    // A read brings another reported name (the simulator stored the refused one); a refused
    // rename still restores the applied name, not the reported one.
    c->nameViewRefresh(nullptr);
    settle(*c->nameViewLocalSetting);
    EXPECT_EQ(c->nameViewDeviceName->value(), "Second");
    // By now the reported name is "Second" and the applied one is still "First", so the next
    // refusal shows which of the two is restored.
    c->nameViewDeviceName->setValue("Third");
    c->nameViewApply(nullptr);
    settle(*c->nameViewLocalSetting);
    EXPECT_EQ(c->nameViewDeviceName->value(), "First");
    // A refused Apply keeps the window open. The table above expects a refused Done on this tab to
    // close it.
    EXPECT_TRUE(delegate->calls.empty());
}

// --- the audio tab ---

TEST_F(LocalProtertyWindow, TheAudioReadAsksTheSixKeysInOrderWithTheCamerasCredentials) {
    // The input gain is left out on purpose, to see how a key the camera does not have is handled.
    startSim(R"("config": {"CONFIG_AUDIO_ENABLE": "no", "CONFIG_AUDIO_ALLAVAILABLE": "yes",
                "CONFIG_AUDIO_OUTPUT_ENABLE": "yes", "CONFIG_AUDIO_OUTPUT_ALLAVAILABLE": "no",
                "CONFIG_AUDIO_OUTPUTGAIN": "17"})");
    auto c = open(camera());
    settle(*c->nameViewLocalSetting);
    // These two are set to something the camera will not report: the input switch must be
    // overwritten by the reply, and the gain, which the reply lacks, must stay.
    c->audioViewAudioInputSlider->setValue(42);
    c->audioViewEnableAudioInput->setState(ButtonState::On);
    c->showAudioSettingView(nullptr);
    settle(*c->audioViewLocalSetting);
    const auto reads = sim->requests("get", "config");
    ASSERT_EQ(reads.size(), 1u);
    // The simulator logs its own verdict with the request, so this shows that it accepted the
    // read.
    EXPECT_TRUE(has(reads[0], "\"ok\": true")) << reads[0];
    const char* keys[] = {"CONFIG_AUDIO_ENABLE",        "CONFIG_AUDIO_ALLAVAILABLE",        "CONFIG_AUDIO_INPUTGAIN",
                          "CONFIG_AUDIO_OUTPUT_ENABLE", "CONFIG_AUDIO_OUTPUT_ALLAVAILABLE", "CONFIG_AUDIO_OUTPUTGAIN"};
    size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        const std::string entry = "[\"entry\", {\"ID\": \"" + std::to_string(i + 1) + "\"}, \"" + keys[i] + "\"]";
        // The search starts where the last entry was found, so the keys must stand in this order
        // and not just be present. Two entries cannot match at one place, since their IDs differ.
        const size_t found = reads[0].find(entry, at);
        ASSERT_NE(found, std::string::npos) << entry;
        at = found;
    }
    // The simulator answers only its administrator: the camera object's credentials were taken.
    EXPECT_TRUE(prompts().empty());
    EXPECT_EQ(c->audioViewEnableAudioInput->state(), ButtonState::Off);
    EXPECT_EQ(c->audioViewEnableAllAccessAudioInput->state(), ButtonState::On);
    EXPECT_EQ(c->audioViewAudioInputSlider->value(), 42); // the camera has no input gain
    EXPECT_EQ(c->audioViewEnableAudioOutput->state(), ButtonState::On);
    EXPECT_EQ(c->audioViewEnableAllAccessAudioOutput->state(), ButtonState::Off);
    EXPECT_EQ(c->audioViewAudioOutputSlider->value(), 17);
    // A missing key is left out of the stored values too, and is not entered with an empty or zero
    // value.
    EXPECT_FALSE(c->audioDict.count("CONFIG_AUDIO_INPUTGAIN"));
}

// The write is built from the six controls as they stand, not from the values read earlier. The
// result is judged by reading it back, so the test does not depend on the layout of the written
// line.
TEST_F(LocalProtertyWindow, TheAudioWriteTruncatesGainsAndSendsAMixedBoxAsNo) {
    startSim(R"("config": {"CONFIG_AUDIO_ENABLE": "yes"})");
    auto c = open(camera());
    settle(*c->nameViewLocalSetting);
    c->showAudioSettingView(nullptr);
    settle(*c->audioViewLocalSetting);
    ASSERT_EQ(c->audioViewEnableAudioInput->state(), ButtonState::On);
    // Mixed is neither on nor off; the write has only yes and no, and on alone counts as yes.
    c->audioViewEnableAudioInput->setState(ButtonState::Mixed);
    c->audioViewEnableAllAccessAudioInput->setState(ButtonState::On);
    // The fraction is cut off: 7.9 becomes "7" and, further down, 99.99 becomes "99". Rounding
    // would have sent 8 and 100.
    c->audioViewAudioInputSlider->setValue(7.9);
    c->audioViewEnableAudioOutput->setState(ButtonState::Off);
    c->audioViewEnableAllAccessAudioOutput->setState(ButtonState::On);
    c->audioViewAudioOutputSlider->setValue(99.99);
    c->audioViewApply(nullptr);
    settle(*c->audioViewLocalSetting);
    // Apply clears the flag that Done sets. The reply looks the same for both, so this flag
    // decides whether a success closes the window.
    EXPECT_FALSE(c->isAudioViewDone);
    const auto writes = sim->requests("set", "config");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(has(writes[0], "\"ok\": true")) << writes[0];
    // One ID per pair, counting from 1: six entries and six values.
    for (int i = 1; i <= 6; ++i) {
        EXPECT_TRUE(has(writes[0], "[\"entry\", {\"ID\": \"" + std::to_string(i) + "\"}")) << i;
        EXPECT_TRUE(has(writes[0], "[\"value\", {\"ID\": \"" + std::to_string(i) + "\"}")) << i;
    }
    // IDs number the pairs, so an entry and its value share one. A count over entries and values
    // together would have reached 12.
    EXPECT_FALSE(has(writes[0], "\"ID\": \"7\""));
    // What the camera stored comes back through a read into other control values.
    c->audioViewEnableAudioInput->setState(ButtonState::On);
    // Moves the controls away from what was written, so the values checked below must have come
    // back from the camera.
    c->audioViewAudioInputSlider->setValue(50);
    c->audioViewAudioOutputSlider->setValue(50);
    c->audioViewRefresh(nullptr);
    settle(*c->audioViewLocalSetting);
    EXPECT_EQ(c->audioDict.at("CONFIG_AUDIO_ENABLE"), "no");
    EXPECT_EQ(c->audioDict.at("CONFIG_AUDIO_ALLAVAILABLE"), "yes");
    EXPECT_EQ(c->audioDict.at("CONFIG_AUDIO_INPUTGAIN"), "7");
    EXPECT_EQ(c->audioDict.at("CONFIG_AUDIO_OUTPUT_ENABLE"), "no");
    EXPECT_EQ(c->audioDict.at("CONFIG_AUDIO_OUTPUT_ALLAVAILABLE"), "yes");
    EXPECT_EQ(c->audioDict.at("CONFIG_AUDIO_OUTPUTGAIN"), "99");
    EXPECT_EQ(c->audioViewEnableAudioInput->state(), ButtonState::Off);
    EXPECT_EQ(c->audioViewAudioInputSlider->value(), 7);
    EXPECT_EQ(c->audioViewAudioOutputSlider->value(), 99);
}

TEST_F(LocalProtertyWindow, AFillTakesOnlyYesOrNoForABoxAndANumberForASlider) {
    // Boxes and sliders treat odd text differently. A box keeps its state when the text is not one
    // of the two words, as with "maybe". A slider takes the number at the start of the text, so
    // "12abc" gives 12.
    startSim(R"("config": {"CONFIG_AUDIO_ENABLE": "YES", "CONFIG_AUDIO_ALLAVAILABLE": "maybe",
                "CONFIG_AUDIO_INPUTGAIN": "nan", "CONFIG_AUDIO_OUTPUTGAIN": "12abc"})");
    auto c = open(camera());
    settle(*c->nameViewLocalSetting);
    c->audioViewEnableAudioInput->setState(ButtonState::On);
    c->audioViewEnableAllAccessAudioInput->setState(ButtonState::Off);
    c->audioViewAudioInputSlider->setValue(40);
    c->showAudioSettingView(nullptr);
    settle(*c->audioViewLocalSetting);
    EXPECT_EQ(c->audioViewEnableAudioInput->state(), ButtonState::On);
    EXPECT_EQ(c->audioViewEnableAllAccessAudioInput->state(), ButtonState::Off);
    // The 40 set before is not kept: a text that gives no usable number sets the slider to 0,
    // where a box would have stayed as it was.
    EXPECT_EQ(c->audioViewAudioInputSlider->value(), 0);
    EXPECT_EQ(c->audioViewAudioOutputSlider->value(), 12);
}

TEST_F(LocalProtertyWindow, AWrongPasswordOnTheCameraObjectClosesTheWindowFromTheSimulator) {
    startSim();
    auto device = camera();
    // Set before the window opens, so that the load's own read is already the one with the wrong
    // password.
    device->localPassword = std::string("not-it");
    auto c = open(device);
    settle(*c->nameViewLocalSetting); // the load's name read, answered 2 by the simulator
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamLocalProtertyAdminPasswordIsWrong")});
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"close"});
    EXPECT_FALSE(c->window()->isVisible());
    // The serial number stands on the camera object and could be shown without an answer, but the
    // fields are filled only after a successful reply.
    EXPECT_EQ(c->nameViewEquipNO->text(), ""); // nothing filled
    // An empty password is a wrong one too, also for the audio tab's requests.
    delegate->calls.clear();
    rig.loop->runForSec(3);
    // An empty password is still a password that is present, so the request goes out and the
    // camera refuses it. A password that is not set at all is refused at call time with the other
    // prompt.
    device->localPassword = std::string();
    // The window has been closed, but the controller still exists and its actions still send
    // requests, so a second refusal reaches the delegate as a second "close".
    c->showAudioSettingView(nullptr);
    settle(*c->audioViewLocalSetting);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"close"});
}

} // namespace
} // namespace vq::app::test
