// The cloud property window with the real camera object over the recording adapter, on the
// virtual clock: the load, the tab switch and its reads, the video tab's mapping and frame-rate
// checks, the audio tab, every result entry point, both error tables and the delegate messages;
// two windows for two cameras answered through the main window's routing by camera.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppServices.h"
#include "app/AppResources.h"
#include "app/account/VQUserViewController.h"
#include "app/cloud/VQInternetProtertySettingWindowController.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "devicetest/RecordingAdapter.h"
#include "foundation/RunLoop.h"
#include "testsupport/TempDir.h"
#include "ui/Application.h"
#include "ui/appkit/Application.h"

namespace vq::app {
namespace {

using C = VQInternetProtertySettingWindowController;
using ui::ButtonState;
using Strings = std::vector<std::string>;

// The recording adapter that also keeps what the camera object hands over.
class ValueAdapter : public vq::test::RecordingAdapter {
public:
    using Dict = sdk::Dict;
    using TermDeviceRef = sdk::TermDeviceRef;
    // The base class keeps just the last extra parameters, so the whole config is copied here for
    // tests to compare entry by entry.
    bool setGeneralConfig(const TermDeviceRef& d, const Dict& config, const std::optional<Dict>& p,
                          int64_t* e) override {
        // Recorded before the base class decides, so a write that the adapter then refuses is in
        // the list too. An empty list therefore means the window never reached the adapter.
        written.push_back(config);
        return RecordingAdapter::setGeneralConfig(d, config, p, e);
    }
    // Keeps the names in the order they were asked for, so a test can compare a complete read
    // request, and count the reads, with a plain equality.
    bool getGeneralConfig(const TermDeviceRef& d, const std::vector<std::string>& names, const std::optional<Dict>& p,
                          int64_t* e) override {
        asked.push_back(names);
        return RecordingAdapter::getGeneralConfig(d, names, p, e);
    }
    std::vector<Dict> written;
    std::vector<Strings> asked;
};

// Every delegate message as a line with the camera's serial.
class RecordingDelegate : public VQInternetProtertySettingWindowControllerDelegate {
public:
    // One flag answers for every selector. With it off, a message that still arrives in got shows
    // that the window sent it without asking first.
    bool respondsToSelector(ui::appkit::Selector) const override { return answers; }
    void onCanConnectionMSGSendWindow(C* w) override { got.push_back("send " + serial(w)); }
    void onInternetProtertyWindowDone(C* w) override { got.push_back("done " + serial(w)); }
    void onInternetProtertyWindowCancel(C* w) override { got.push_back("cancel " + serial(w)); }
    void onInternetProtertyWindowClose(C* w) override { got.push_back("close " + serial(w)); }
    // A window whose camera was taken away, or a null window, gives "none"; a camera without a
    // serial gives "?". The two stay apart in a failed comparison.
    static std::string serial(C* w) {
        auto d = w ? w->getTermDevice() : nullptr;
        return d ? d->deviceNumber.value_or("?") : "none";
    }
    bool answers = true;
    Strings got;
};

// The application on the process's main run loop (which the camera object's timers use) with a
// virtual clock.
struct Rig {
    // Members are built in the order they are declared, so the clock exists before the loop, and
    // the loop before the model. The adapter has a default initialiser and is therefore ready when
    // the body below captures it, although it is declared further down.
    Rig() : loop(bind(clock)), model(*loop), dir("cloudprop") {
        services = ui::Services::Doubles(dir.path(), [](const std::string&) {});
        test::useAppResources(services, model, dir.path());
        registerClasses();
        app = std::make_unique<ui::appkit::AppKitApplication>(model, services);
        // The lambda holds its own reference to the adapter, so cameras still find it until the
        // source is reset in the destructor.
        sdk::TermDevice::setAdapterSource([a = adapter] { return a; });
    }
    // The order matters: windows go first, as they point at the delegate and use the cameras, then
    // the cameras, then the application. The adapter source is process-wide and is reset so that
    // the next rig starts without it.
    ~Rig() {
        windows.clear();
        cameras.clear();
        app.reset();
        sdk::TermDevice::setAdapterSource(nullptr);
        // What the closed objects left queued runs here, while this rig's clock and loop still
        // exist.
        RunLoop::main().runUntilIdle();
        // The main run loop outlives the rig but holds on to the virtual clock, which is a member;
        // without this the loop would be left with a destroyed clock.
        RunLoop::main().setClock(SystemClock::instance());
    }
    // Static because it runs from the initialiser list, when the clock is the only member built.
    // The thread and the clock are set before the loop is wrapped, so no timer is ever set against
    // real time.
    static std::unique_ptr<ui::Loop> bind(VirtualClock& c) {
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().setClock(c);
        return ui::Loop::onRunLoop(RunLoop::main());
    }
    // Cameras start online because the camera object refuses reads and writes otherwise, with -44.
    // The rig keeps a reference, so a test can also reach them by index.
    sdk::TermDeviceRef camera(const std::string& serial, const std::string& platform = "A2000") {
        auto d = sdk::TermDevice::create();
        d->isOnline = true;
        d->deviceNumber = serial;
        d->platform = platform;
        cameras.push_back(d);
        return d;
    }
    // As the main window does it: connection, delegate, camera, then the window.
    std::shared_ptr<C> open(const sdk::TermDeviceRef& d) {
        // The delegate is passed as a bare pointer to a rig member, so the windows must not
        // outlive the rig. With a null connection the device tab's query cannot start, which
        // leaves the service out of these tests.
        auto w = std::make_shared<C>();
        w->setCamconnection(nullptr);
        w->setDelegate(&delegate);
        w->setTermDevice(d);
        // An EXPECT and not an ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value; the next line guards against the null window instead.
        EXPECT_NE(w->window(), nullptr) << w->loadResult().failure;
        if (w->window()) w->window()->makeKeyAndOrderFront();
        windows.push_back(w);
        return w;
    }
    // The prompt messages on screen, oldest first; they go after their 2 s.
    Strings prompts() {
        // A prompt is recognised by a label called "message" in a visible window. Inserting each
        // text at the front reverses the window order, which turns newest-first into oldest-first.
        Strings out;
        for (ui::Window* w : model.orderedWindows())
            if (auto* m = dynamic_cast<ui::Label*>(w->findView("message")); m && w->isVisible())
                out.insert(out.begin(), m->text());
        return out;
    }
    // The texts are copied first, then 3 s of virtual time pass, which is longer than a prompt's 2
    // s. The next check therefore starts with an empty screen, and timers due in those 3 s have
    // run as well.
    Strings takePrompts() {
        Strings p = prompts();
        loop->runForSec(3);
        return p;
    }
    std::string text(const std::string& key) { return services.strings->text(key); }

    // Declaration order is construction order here, and the reverse is the order of destruction.
    // Moving the clock, loop or model would break the initialiser list.
    VirtualClock clock;
    std::unique_ptr<ui::Loop> loop;
    ui::Application model;
    vq::test::TempDir dir;
    ui::Services services;
    std::unique_ptr<ui::appkit::AppKitApplication> app;
    std::shared_ptr<ValueAdapter> adapter = std::make_shared<ValueAdapter>();
    // Declared before the windows that hold its address, so it is destroyed after them.
    RecordingDelegate delegate;
    std::vector<sdk::TermDeviceRef> cameras;
    std::vector<std::shared_ptr<C>> windows;
};

// Builds the kind of dictionary the camera object hands over in an answer, with every value as
// text.
sdk::Dict dictOf(const std::map<std::string, std::string>& m) {
    sdk::Dict d;
    for (const auto& [k, v] : m)
        d[k] = sdk::Value(v);
    return d;
}
// A value that has no text form becomes "?" instead of being left out, so it makes a comparison
// fail visibly.
std::map<std::string, std::string> textsOf(const sdk::Dict& d) {
    std::map<std::string, std::string> m;
    for (const auto& [k, v] : d)
        m[k] = sdk::valueText(v).value_or("?");
    return m;
}

// The order counts: the tests compare the request's names as a whole vector, not as a set.
const Strings kVideoEntries = {
    "CONFIG_VIDEO_FORMAT",         "CONFIG_VIDEO_WIDTH",          "CONFIG_VIDEO_FPS",
    "CONFIG_VIDEO_BANDWIDTH",      "CONFIG_VIDEO_QUALITY",        "CONFIG_VIDEO_FREQ",
    "CONFIG_VIDEO_RATECONTROL",    "CONFIG_VIDEO_INPUTOSDENABLE", "CONFIG_VIDEO_ENABLE_RTPAUHEADER",
    "CONFIG_VIDEO_ENABLE_DELAYOPT"};
const Strings kAudioEntries = {
    "CONFIG_AUDIO_ENABLE",        "CONFIG_AUDIO_ALLAVAILABLE",        "CONFIG_AUDIO_INPUTGAIN",
    "CONFIG_AUDIO_OUTPUT_ENABLE", "CONFIG_AUDIO_OUTPUT_ALLAVAILABLE", "CONFIG_AUDIO_OUTPUTGAIN"};

// ---- load and tabs

TEST(CloudPropertyWindow, LoadTitlePlatformRulesAndTheDeviceTabFirst) {
    // One row per title and platform rule: an unset name and an empty one both fall back to the
    // serial, and wide says whether the resolution entry with tag 0 is offered.
    struct Case {
        const char* name; // null: none
        const char* platform;
        const char* titleStart;
        bool wide;
    };
    // The last two rows differ only in letter case, which shows that the platform is matched
    // exactly: "zep6930" does not get the wide entry.
    const Case cases[] = {{nullptr, "A2000", "VQ1", false},
                          {"", "A2000", "VQ1", false},
                          {"Porch", "ZEP6930", "Porch", true},
                          {"Porch", "zep6930", "Porch", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.platform);
        Rig r;
        auto d = r.camera("VQ1", k.platform);
        // A null name leaves the field unset, while "" sets it to an empty text, so the two ways
        // of having no name are tested apart.
        if (k.name) d->deviceName = std::string(k.name);
        auto w = r.open(d);
        EXPECT_EQ(w->window()->title(), k.titleStart + r.text("kIpcamProtertyWindowTitle"));
        EXPECT_EQ(w->window()->contentView().colour(), (ui::Colour{230.0 / 255, 230.0 / 255, 230.0 / 255, 1.0}));
        EXPECT_TRUE(w->videoViewAdancedSettingView->isHidden());
        auto& widths = w->videoViewResolutionPopUpButton->list();
        // Tag 0 is the 1280 width. It is hidden rather than removed, so the entry is still in the
        // list and code can select it; tag 1 is checked next to show that other entries are not
        // hidden with it.
        EXPECT_EQ(widths.item(widths.indexOfTag(0)).hidden, !k.wide);
        EXPECT_FALSE(widths.item(widths.indexOfTag(1)).hidden);
        EXPECT_EQ(w->nameAndStatusButton->state(), ButtonState::On);
        // The target view holds one tab's view at a time; a second subview would mean the previous
        // tab was not taken out.
        ASSERT_EQ(w->protertyTargetView->subviews().size(), 1u);
        EXPECT_EQ(w->protertyTargetView->subviews()[0].get(), w->userProtertyView);
        // No connection: the query cannot start, and there is no code to show.
        EXPECT_EQ(r.takePrompts(), Strings{});
        EXPECT_TRUE(w->userProtertyDict.empty() && w->videoProtertyDict.empty() && w->audioProtertyDict.empty());
        // The same action opens and closes the advanced part, so it is called twice to see both
        // directions.
        w->videoViewShowAdancedView(nullptr);
        EXPECT_FALSE(w->videoViewAdancedSettingView->isHidden());
        w->videoViewShowAdancedView(nullptr);
        EXPECT_TRUE(w->videoViewAdancedSettingView->isHidden());
    }
}

// Four calls give three reads: video, then nothing for the repeated video, then audio, then video
// again. The reads are counted at the adapter, and no answer ever arrives, so switching does not
// wait for one.
TEST(CloudPropertyWindow, ATabBroughtToTheFrontIsReadAgainAndAShownTabIsNot) {
    Rig r;
    auto w = r.open(r.camera("VQ1"));
    r.takePrompts();
    w->showVideoView(nullptr);
    w->showVideoView(nullptr); // already in front: nothing
    w->showAudioView(nullptr);
    w->showVideoView(nullptr);
    ASSERT_EQ(r.adapter->asked.size(), 3u);
    EXPECT_EQ(r.adapter->asked[0], kVideoEntries);
    EXPECT_EQ(r.adapter->asked[1], kAudioEntries);
    EXPECT_EQ(r.adapter->asked[2], kVideoEntries);
    // Each read carries an "optag" entry among its extra parameters. The empty dictionary stands
    // in when there were no parameters, which makes the check fail instead of reading an empty
    // optional.
    EXPECT_EQ(r.adapter->lastParam.value_or(sdk::Dict{}).count("optag"), 1u);
    EXPECT_EQ(w->videoSettingButton->state(), ButtonState::On);
    EXPECT_EQ(w->audioSettingButton->state(), ButtonState::Off);
    EXPECT_EQ(w->nameAndStatusButton->state(), ButtonState::Off);
    ASSERT_EQ(w->protertyTargetView->subviews().size(), 1u);
    EXPECT_EQ(w->protertyTargetView->subviews()[0].get(), w->videoProtertyView);
    EXPECT_TRUE(r.prompts().empty());
}

// ---- the video tab's writes

TEST(CloudPropertyWindow, VideoWritesByTheTableAndTheFrameRateChecks) {
    // refusal and sentFps together give three outcomes: a refusal means no write at all, a sentFps
    // means a write with that rate, and both null mean a write without a rate entry.
    struct Case {
        const char* name;
        const char* fps;
        int frequencyTag;
        const char* sentFps; // null: no rate entry
        const char* refusal; // the key shown, nothing sent
    };
    // The limit depends on the frequency pop-up: 25 for tag 0 (50 Hz) and 30 for tag 1 (60 Hz),
    // both inclusive, so 25 and 30 pass while 26 and 31 are refused. Signs, blanks, letters,
    // digits outside ASCII and numbers too long for an integer are refused with the same message.
    // An empty field is sent as "0" at any frequency.
    const Case cases[] = {
        {"empty sends 0", "", 0, "0", nullptr},
        {"empty at another frequency", "", 5, "0", nullptr},
        {"25 at 50 Hz", "25", 0, "25", nullptr},
        {"26 at 50 Hz", "26", 0, nullptr, "kIpcamLocalVideoViewMaxFps50HZ"},
        {"30 at 60 Hz", "30", 1, "30", nullptr},
        {"31 at 60 Hz", "31", 1, nullptr, "kIpcamLocalVideoViewMaxFps60HZ"},
        {"letter", "2a", 0, nullptr, "kIpcamLocalVideoViewMaxFps50HZ"},
        {"minus", "-5", 1, nullptr, "kIpcamLocalVideoViewMaxFps60HZ"},
        {"blank", "2 ", 0, nullptr, "kIpcamLocalVideoViewMaxFps50HZ"},
        {"Arabic-Indic digits", "\xd9\xa2\xd9\xa5", 0, nullptr, "kIpcamLocalVideoViewMaxFps50HZ"},
        {"fullwidth digits", "\xef\xbc\x92", 1, nullptr, "kIpcamLocalVideoViewMaxFps60HZ"},
        {"long digits", "99999999999999999999999", 1, nullptr, "kIpcamLocalVideoViewMaxFps60HZ"},
        {"another frequency, unchecked", "abc", 7, nullptr, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig r;
        auto w = r.open(r.camera("VQ1"));
        r.takePrompts();
        // Every control away from tag 0 and back where it matters.
        w->videoViewCompressPupUpButton->list().selectTag(1);
        w->videoViewResolutionPopUpButton->list().selectTag(2);
        w->videoViewBandwidthPopUpButton->list().selectTag(9);
        w->videoViewQualityPopUpButton->list().selectTag(4);
        // Rows with tag 5 or 7 need an entry of their own before selectTag can find it. For tags 0
        // and 1 this only adds a second entry with the same tag, and selectedTag gives the same
        // number for either.
        w->videoViewPowerFrequencyPopUpButton->list().add("other", k.frequencyTag);
        w->videoViewPowerFrequencyPopUpButton->list().selectTag(k.frequencyTag);
        w->videoViewVariableCodeStream->selectCell(1, 0);
        w->showTimeLabel->setState(ButtonState::On);
        // Mixed is neither on nor off. Only On is sent as "yes", so this box is expected as "no"
        // below.
        w->startAccessUnit->setState(ButtonState::Mixed);
        w->startVideoDelayedEffect->setState(ButtonState::Off);
        w->videoViewMaxFrameRate->setValue(k.fps);
        // The stored values are copied before Apply, because a refused rate must leave them as
        // they were.
        const C::Values before = w->videoProtertyDict;
        w->videoViewApply(nullptr);
        if (k.refusal) {
            EXPECT_TRUE(r.adapter->written.empty());
            EXPECT_EQ(r.takePrompts(), Strings{r.text(k.refusal)});
            // After a refusal the keyboard focus is in the rate field and the typed text is still
            // there, so the user can correct it; the other controls keep their choices too.
            EXPECT_EQ(w->window()->firstResponder(), w->videoViewMaxFrameRate);
            EXPECT_EQ(w->videoViewMaxFrameRate->value(), k.fps);
            EXPECT_EQ(w->videoViewResolutionPopUpButton->list().selectedTag(), 2);
            EXPECT_EQ(w->videoProtertyDict, before);
            continue;
        }
        ASSERT_EQ(r.adapter->written.size(), 1u);
        // Traced from the tags chosen above: format 1 is "H264", width 2 is "320", bandwidth 9 is
        // "0", quality 4 is "1" and row 1 of the group is "quality". The comparison covers the
        // whole map, so an extra entry fails as well.
        std::map<std::string, std::string> expected = {
            {"CONFIG_VIDEO_FORMAT", "H264"},           {"CONFIG_VIDEO_WIDTH", "320"},
            {"CONFIG_VIDEO_BANDWIDTH", "0"},           {"CONFIG_VIDEO_QUALITY", "1"},
            {"CONFIG_VIDEO_RATECONTROL", "quality"},   {"CONFIG_VIDEO_INPUTOSDENABLE", "yes"},
            {"CONFIG_VIDEO_ENABLE_RTPAUHEADER", "no"}, {"CONFIG_VIDEO_ENABLE_DELAYOPT", "no"}};
        // Only tags 0 and 1 have a frequency to send. Tag 5 with an empty rate therefore goes out
        // with rate "0" and no frequency, and tag 7 with "abc" goes out with neither.
        if (k.frequencyTag == 0 || k.frequencyTag == 1) expected["CONFIG_VIDEO_FREQ"] = k.frequencyTag ? "60" : "50";
        if (k.sentFps) expected["CONFIG_VIDEO_FPS"] = k.sentFps;
        EXPECT_EQ(textsOf(r.adapter->written[0]), expected);
        // The optag names the tab that wrote, so that the answer can be told from the audio tab's.
        EXPECT_EQ(sdk::optTextFor(r.adapter->lastParam.value_or(sdk::Dict{}), "optag"),
                  std::optional<std::string>(kInternetVideoProtertyTag));
        EXPECT_TRUE(r.prompts().empty());
        EXPECT_EQ(r.delegate.got, Strings{}); // Apply tells nobody
    }
}

TEST(CloudPropertyWindow, TheWidthByPlatformAndTagsOutsideTheTableGiveNoEntry) {
    for (const char* platform : {"A2000", "ZEP6930"}) {
        SCOPED_TRACE(platform);
        Rig r;
        auto w = r.open(r.camera("VQ1", platform));
        r.takePrompts();
        // Hiding the entry only keeps it from the user. The window has to check the platform again
        // on writing, so the same tag gives "1280" on ZEP6930 and no entry on A2000.
        w->videoViewResolutionPopUpButton->list().selectTag(0); // selectable by code all the same
        w->videoViewCompressPupUpButton->list().add("odd", 7);
        w->videoViewCompressPupUpButton->list().selectTag(7);
        // Index -1 and row -1 clear the selection, which has to be handled like an unknown tag:
        // the write still goes out, without the quality entry.
        w->videoViewQualityPopUpButton->list().selectIndex(-1);
        w->videoViewVariableCodeStream->selectCell(-1, 0);
        w->videoViewApply(nullptr);
        ASSERT_EQ(r.adapter->written.size(), 1u);
        const auto sent = textsOf(r.adapter->written[0]);
        EXPECT_EQ(sent.count("CONFIG_VIDEO_WIDTH"), std::string(platform) == "ZEP6930" ? 1u : 0u);
        // at() throws for a missing key, so the value is read only where the entry exists.
        if (sent.count("CONFIG_VIDEO_WIDTH")) {
            EXPECT_EQ(sent.at("CONFIG_VIDEO_WIDTH"), "1280");
        }
        EXPECT_EQ(sent.count("CONFIG_VIDEO_FORMAT"), 0u);
        EXPECT_EQ(sent.count("CONFIG_VIDEO_QUALITY"), 0u);
        // Neither the rate nor the bandwidth was touched: the empty rate field is sent as "0", and
        // the pop-up sends the value of its initial choice.
        EXPECT_EQ(sent.at("CONFIG_VIDEO_FPS"), "0");
        EXPECT_EQ(sent.at("CONFIG_VIDEO_BANDWIDTH"), "128");
    }
}

// ---- the video tab's answers

TEST(CloudPropertyWindow, VideoAnswersFillByTheTableAndFailuresResetOrRestore) {
    // ZEP6930 is needed further down, where selecting tag 0 must store "1280".
    Rig r;
    auto w = r.open(r.camera("VQ1", "ZEP6930"));
    r.takePrompts();
    // Width and group are moved to recognisable positions first, so that "left alone" can be told
    // from "reset to the first entry" after the answer.
    w->videoViewResolutionPopUpButton->list().selectTag(3);
    w->videoViewVariableCodeStream->selectCell(1, 0);
    w->videoViewRefreshSuccess(dictOf({{"CONFIG_VIDEO_FORMAT", "H264"},
                                       {"CONFIG_VIDEO_WIDTH", "704"},
                                       {"CONFIG_VIDEO_FPS", "12"},
                                       {"CONFIG_VIDEO_BANDWIDTH", "2048"},
                                       {"CONFIG_VIDEO_QUALITY", "5"},
                                       {"CONFIG_VIDEO_FREQ", "60"},
                                       {"CONFIG_VIDEO_INPUTOSDENABLE", "yes"},
                                       {"CONFIG_VIDEO_ENABLE_RTPAUHEADER", "maybe"},
                                       {"CONFIG_VIDEO_ENABLE_DELAYOPT", "yes"},
                                       {"method", "get"}}));
    EXPECT_EQ(w->videoViewCompressPupUpButton->list().selectedTag(), 1);
    EXPECT_EQ(w->videoViewResolutionPopUpButton->list().selectedTag(), 3); // 704 is not in the table
    EXPECT_EQ(w->videoViewMaxFrameRate->value(), "12");
    // The bandwidth table gives tag 8 for "2048". Quality runs the other way round: "5" is tag 0,
    // while the write test sends "1" for tag 4.
    EXPECT_EQ(w->videoViewBandwidthPopUpButton->list().selectedTag(), 8);
    EXPECT_EQ(w->videoViewQualityPopUpButton->list().selectedTag(), 0);
    EXPECT_EQ(w->videoViewPowerFrequencyPopUpButton->list().selectedTag(), 1);
    EXPECT_EQ(w->videoViewVariableCodeStream->selectedRow(), 1); // not in the answer
    EXPECT_EQ(w->showTimeLabel->state(), ButtonState::On);
    EXPECT_EQ(w->startAccessUnit->state(), ButtonState::Off);
    EXPECT_EQ(w->startVideoDelayedEffect->state(), ButtonState::On);
    EXPECT_EQ(w->videoProtertyDict.at("CONFIG_VIDEO_WIDTH"), "704");
    // Storing and showing are separate steps: a text that no control can show is still kept as it
    // came, so "704" and "maybe" are in the dictionary. Keys that are not video entries, such as
    // "method", are dropped, and entries missing from the answer get no key.
    EXPECT_EQ(w->videoProtertyDict.at("CONFIG_VIDEO_ENABLE_RTPAUHEADER"), "maybe");
    EXPECT_EQ(w->videoProtertyDict.count("method"), 0u);
    EXPECT_EQ(w->videoProtertyDict.count("CONFIG_VIDEO_RATECONTROL"), 0u);

    // A failed Apply puts the previous values back, with no message.
    w->videoViewCompressPupUpButton->list().selectTag(0);
    w->videoViewMaxFrameRate->setValue("3");
    w->showTimeLabel->setState(ButtonState::Off);
    w->videoViewResolutionPopUpButton->list().selectTag(1);
    // The restore goes through the same table as an answer, from the stored values and not from
    // what was last sent. A stored text outside the table leaves its control where the user put
    // it.
    w->videoViewApplyFail(-50);
    EXPECT_EQ(w->videoViewCompressPupUpButton->list().selectedTag(), 1);
    EXPECT_EQ(w->videoViewMaxFrameRate->value(), "12");
    EXPECT_EQ(w->showTimeLabel->state(), ButtonState::On);
    EXPECT_EQ(w->videoViewResolutionPopUpButton->list().selectedTag(), 1); // "704" sets nothing
    EXPECT_TRUE(r.prompts().empty());

    // A successful Apply stores the controls as they stand.
    w->videoViewResolutionPopUpButton->list().selectTag(0);
    w->videoViewMaxFrameRate->setValue("");
    w->videoViewQualityPopUpButton->list().add("odd", 9);
    w->videoViewQualityPopUpButton->list().selectTag(9);
    w->videoViewVariableCodeStream->selectCell(0, 0);
    // The dictionary is rebuilt from the controls, not from the request. An empty rate is thus
    // stored as "" although a write sends "0", the box that came as "maybe" is now "no", and the
    // group gains an entry it never had.
    w->videoViewApplySuccess();
    EXPECT_EQ(w->videoProtertyDict, (C::Values{{"CONFIG_VIDEO_FORMAT", "H264"},
                                               {"CONFIG_VIDEO_WIDTH", "1280"},
                                               {"CONFIG_VIDEO_FPS", ""},
                                               {"CONFIG_VIDEO_BANDWIDTH", "2048"},
                                               {"CONFIG_VIDEO_QUALITY", "5"}, // outside the table: the old value stays
                                               {"CONFIG_VIDEO_FREQ", "60"},
                                               {"CONFIG_VIDEO_RATECONTROL", "bitrate"},
                                               {"CONFIG_VIDEO_INPUTOSDENABLE", "yes"},
                                               {"CONFIG_VIDEO_ENABLE_RTPAUHEADER", "no"},
                                               {"CONFIG_VIDEO_ENABLE_DELAYOPT", "yes"}}));
    w->videoViewResolutionPopUpButton->list().add("odd", 6);
    w->videoViewResolutionPopUpButton->list().selectTag(6);
    // Unlike quality, where an unknown tag keeps the old value, an unknown width overwrites the
    // stored one with an empty text.
    w->videoViewApplySuccess();
    EXPECT_EQ(w->videoProtertyDict.at("CONFIG_VIDEO_WIDTH"), "");

    // A failed read: every pop-up to tag 0, the rate empty, the boxes off, the group kept.
    w->videoViewVariableCodeStream->selectCell(1, 0);
    // A failed read also forgets the stored values, so a later failed Apply has nothing older to
    // bring back.
    w->videoViewRefreshFail(-1);
    EXPECT_TRUE(w->videoProtertyDict.empty());
    for (ui::PopUpButton* p :
         {w->videoViewCompressPupUpButton, w->videoViewResolutionPopUpButton, w->videoViewBandwidthPopUpButton,
          w->videoViewQualityPopUpButton, w->videoViewPowerFrequencyPopUpButton})
        EXPECT_EQ(p->list().selectedTag(), 0);
    EXPECT_EQ(w->videoViewMaxFrameRate->value(), "");
    for (ui::Button* b : {w->showTimeLabel, w->startAccessUnit, w->startVideoDelayedEffect})
        EXPECT_EQ(b->state(), ButtonState::Off);
    EXPECT_EQ(w->videoViewVariableCodeStream->selectedRow(), 1);
    EXPECT_TRUE(r.prompts().empty());
}

// ---- the audio tab

TEST(CloudPropertyWindow, AudioWritesAllSixAndItsAnswers) {
    Rig r;
    auto w = r.open(r.camera("VQ1"));
    r.takePrompts();
    w->enableAudioInput->setState(ButtonState::On);
    w->enableAllAccessAudioInput->setState(ButtonState::Mixed);
    // Gains are cut down to whole numbers, not rounded: 37.9 is sent as "37" and 0.4 as "0".
    w->audioInputSlider->setValue(37.9);
    w->audioOutputSlider->setValue(0.4);
    w->audioViewApply(nullptr);
    ASSERT_EQ(r.adapter->written.size(), 1u);
    // All six entries go out every time, whichever controls changed; the two output boxes were
    // never touched and are sent as "no".
    EXPECT_EQ(textsOf(r.adapter->written[0]), (std::map<std::string, std::string>{
                                                  {"CONFIG_AUDIO_ENABLE", "yes"},
                                                  {"CONFIG_AUDIO_ALLAVAILABLE", "no"},
                                                  {"CONFIG_AUDIO_INPUTGAIN", "37"},
                                                  {"CONFIG_AUDIO_OUTPUT_ENABLE", "no"},
                                                  {"CONFIG_AUDIO_OUTPUT_ALLAVAILABLE", "no"},
                                                  {"CONFIG_AUDIO_OUTPUTGAIN", "0"},
                                              }));
    EXPECT_EQ(sdk::optTextFor(r.adapter->lastParam.value_or(sdk::Dict{}), "optag"),
              std::optional<std::string>(kInternetAudioProtertyTag));
    // As on the video tab, success stores the controls' values in the form they are sent in, so
    // the mixed box becomes "no" and the slider's 37.9 becomes "37".
    w->audioViewApplySuccess();
    EXPECT_EQ(w->audioProtertyDict.at("CONFIG_AUDIO_INPUTGAIN"), "37");
    EXPECT_EQ(w->audioProtertyDict.at("CONFIG_AUDIO_ALLAVAILABLE"), "no");

    // A gain is taken with its fraction, so 42.5 moves the slider to 42.5, while "nan" must not
    // reach the slider and gives 0. The raw texts are stored in both cases.
    w->audioViewRefreshSuccess(dictOf({{"CONFIG_AUDIO_ENABLE", "no"},
                                       {"CONFIG_AUDIO_OUTPUT_ENABLE", "yes"},
                                       {"CONFIG_AUDIO_OUTPUT_ALLAVAILABLE", "on"},
                                       {"CONFIG_AUDIO_INPUTGAIN", "42.5"},
                                       {"CONFIG_AUDIO_OUTPUTGAIN", "nan"}}));
    EXPECT_EQ(w->enableAudioInput->state(), ButtonState::Off);
    EXPECT_EQ(w->enableAudioOutput->state(), ButtonState::On);
    EXPECT_EQ(w->enableAllAccessAudioOutput->state(), ButtonState::Off); // "on" leaves it
    EXPECT_DOUBLE_EQ(w->audioInputSlider->value(), 42.5);
    EXPECT_DOUBLE_EQ(w->audioOutputSlider->value(), 0);
    EXPECT_EQ(w->audioProtertyDict.at("CONFIG_AUDIO_OUTPUT_ALLAVAILABLE"), "on");

    // A failed Apply: the stored texts, the gains as whole numbers; no message.
    w->enableAudioInput->setState(ButtonState::On);
    w->audioInputSlider->setValue(90);
    // The stored "42.5" comes back as 42: restoring reads the gain as a whole number, whereas the
    // answer itself was shown with its fraction.
    w->audioViewApplyFail(-1);
    EXPECT_EQ(w->enableAudioInput->state(), ButtonState::Off);
    EXPECT_DOUBLE_EQ(w->audioInputSlider->value(), 42);
    EXPECT_TRUE(r.prompts().empty());

    // A failed read: the boxes off, both sliders 0, the previous values gone.
    w->enableAudioOutput->setState(ButtonState::On);
    w->audioViewRefreshFail(-1);
    for (ui::Button* b :
         {w->enableAudioInput, w->enableAllAccessAudioInput, w->enableAudioOutput, w->enableAllAccessAudioOutput})
        EXPECT_EQ(b->state(), ButtonState::Off);
    EXPECT_DOUBLE_EQ(w->audioInputSlider->value(), 0);
    EXPECT_DOUBLE_EQ(w->audioOutputSlider->value(), 0);
    EXPECT_TRUE(w->audioProtertyDict.empty());
    EXPECT_TRUE(r.prompts().empty());
}

// ---- Done, Cancel, close and the camera's refusals

TEST(CloudPropertyWindow, DoneCancelCloseAndRefusedStarts) {
    Rig r;
    auto w = r.open(r.camera("VQ1"));
    r.takePrompts();
    // Done writes like Apply and tells the delegate as soon as the write was accepted; no answer
    // has arrived here, yet "done" is already recorded.
    w->videoViewDone(nullptr);
    w->audioViewDone(nullptr);
    EXPECT_EQ(r.adapter->written.size(), 2u);
    w->videoViewMaxFrameRate->setValue("99");
    // The list checked below has just two "done" lines, both from before this call, which shows
    // that the refused rate stopped the message as well.
    w->videoViewDone(nullptr); // refused: no write, no Done
    r.takePrompts();
    w->userProtertyViewCancel(nullptr);
    w->videoViewCancel(nullptr);
    w->audioViewCancel(nullptr);
    EXPECT_EQ(r.delegate.got, (Strings{"done VQ1", "done VQ1", "cancel VQ1", "cancel VQ1", "cancel VQ1"}));

    // The camera object refuses: its code shown, no Done.
    r.delegate.got.clear();
    // The adapter refuses first, to test an error without a message: the code is not in the table,
    // so nothing is shown, but Done must still not be reported.
    r.adapter->accept = false;
    r.adapter->refuseWith = 24; // -42 from the camera object: no row of the table
    w->audioViewDone(nullptr);
    EXPECT_EQ(r.takePrompts(), Strings{});
    EXPECT_EQ(r.delegate.got, Strings{});
    r.adapter->accept = true;
    // The adapter accepts again, so this refusal comes from the camera object's own online check,
    // and its code does have a message.
    r.cameras[0]->isOnline = false; // -44
    w->videoViewRefresh(nullptr);
    EXPECT_EQ(r.takePrompts(), Strings{r.text("kIPCAMErrorWrongState")});
    w->setTermDevice(nullptr); // the camera went: nothing to send, nothing to show
    w->audioViewApply(nullptr);
    w->audioViewDone(nullptr);
    EXPECT_EQ(r.takePrompts(), Strings{});
    EXPECT_EQ(r.delegate.got, Strings{});

    // A delegate that answers nothing hears nothing.
    r.delegate.answers = false;
    w->audioViewCancel(nullptr);
    // Closed while the delegate answers nothing, so no "close VQ1" may show up once the flag is on
    // again.
    w->window()->close();
    EXPECT_EQ(r.delegate.got, Strings{});
    r.delegate.answers = true;
    // A second window is needed to see the close message, since the first one is already closed.
    auto again = r.open(r.camera("VQ2"));
    r.takePrompts();
    again->window()->close();
    EXPECT_EQ(r.delegate.got, Strings{"close VQ2"});
}

TEST(CloudPropertyWindow, TheTwoErrorTables) {
    Rig r;
    auto w = r.open(r.camera("VQ1"));
    r.takePrompts();
    // A null key means that the code is passed over in silence; 0 is in the list to show that
    // success is not reported as an error.
    const std::pair<int64_t, const char*> device[] = {{-2, "kIPCAMErrorInvalidParam"},
                                                      {-43, "kIPCAMErrorNotOnline"},
                                                      {-44, "kIPCAMErrorWrongState"},
                                                      {-1, nullptr},
                                                      {-50, nullptr},
                                                      {0, nullptr},
                                                      {-42, nullptr}};
    for (const auto& [code, key] : device) {
        SCOPED_TRACE(code);
        w->handleTermDeviceError(code);
        EXPECT_EQ(r.takePrompts(), key ? Strings{r.text(key)} : Strings{});
    }
    // Runs over 56 codes, from -50 to 5, and compares with the shared key function, so it proves
    // that the window uses that table but not what the table says. The two literal codes after the
    // loop pin down actual entries.
    for (int64_t code = -50; code <= 5; ++code) {
        SCOPED_TRACE(code);
        w->handleCamConnectionError(code);
        const char* key = comConnectionErrorKey(static_cast<long>(code));
        // Uses prompts() rather than takePrompts(), because the clock must not move before the 1.9
        // s check: the message has to be there just short of 2 s and gone after the further 3 s.
        EXPECT_EQ(r.prompts(), key ? Strings{r.text(key)} : Strings{});
        if (key) {
            r.loop->runForSec(1.9);
            EXPECT_EQ(r.prompts().size(), 1u); // shown for 2 s
        }
        r.loop->runForSec(3);
    }
    w->handleCamConnectionError(-12);
    EXPECT_EQ(r.takePrompts(), Strings{r.text("kIPCAMErrorLoginAuth")});
    w->handleCamConnectionError(-36);
    EXPECT_EQ(r.takePrompts(), Strings{r.text("kIPCAMErrorConfigureDeviceInfoNotBind")});
}

// ---- the device tab's results

TEST(CloudPropertyWindow, DeviceTabResultsAndThePreviousValues) {
    for (const char* platform : {"A2000", "ZEP6930"}) {
        SCOPED_TRACE(platform);
        // On this platform the version is shown with "6930." in front. The prefix belongs to the
        // field; the value stored from an answer stays without it.
        const bool zep = std::string(platform) == "ZEP6930";
        Rig r;
        auto w = r.open(r.camera("VQ1", platform));
        r.takePrompts();
        // "Model" is given as well, to show that only the three known keys are stored.
        w->userProtertyViewRefreshSuccess(
            {{"EquipNO", "VQ1"}, {"Name", "<b>Hall</b> & 'x'"}, {"CurrentFirmwareVersion", "2.1.7"}, {"Model", "M"}});
        EXPECT_EQ(w->equipNO->value(), "VQ1");
        EXPECT_EQ(w->equipName->value(), "<b>Hall</b> & 'x'"); // plain text
        EXPECT_EQ(w->currentVersion->value(), zep ? "6930.2.1.7" : "2.1.7");
        EXPECT_EQ(w->userProtertyDict,
                  (C::Values{{"EquipNO", "VQ1"}, {"Name", "<b>Hall</b> & 'x'"}, {"CurrentFirmwareVersion", "2.1.7"}}));
        // A failed rename after the query: the bare stored version.
        w->equipName->setValue("Typed");
        // The fields are refilled from the stored texts without adding the prefix again, so on
        // ZEP6930 the version changes from "6930.2.1.7" to "2.1.7".
        w->userProtertyViewApplyFail(-37);
        EXPECT_EQ(r.takePrompts(), Strings{r.text("kIpcamGetProtertyFail")});
        EXPECT_EQ(w->equipName->value(), "<b>Hall</b> & 'x'");
        EXPECT_EQ(w->currentVersion->value(), "2.1.7");
        // After a successful rename the stored texts are the fields', prefix and all.
        w->userProtertyViewRefreshSuccess({{"EquipNO", "VQ1"}, {"Name", "Hall"}, {"CurrentFirmwareVersion", "2.1.7"}});
        w->equipName->setValue("Porch");
        // Success copies the fields' texts, so "6930.2.1.7" is now the stored version, and the
        // failure two lines on brings it back in that form.
        w->userProtertyViewApplySuccess();
        w->equipName->setValue("Typed");
        w->userProtertyViewApplyFail(-1);
        r.takePrompts();
        EXPECT_EQ(w->equipName->value(), "Porch");
        EXPECT_EQ(w->currentVersion->value(), zep ? "6930.2.1.7" : "2.1.7");

        // Missing keys give empty texts.
        w->userProtertyViewRefreshSuccess({{"Name", "Only"}});
        EXPECT_EQ(w->equipNO->value(), "");
        EXPECT_EQ(w->currentVersion->value(), "");
        EXPECT_EQ(w->userProtertyDict, (C::Values{{"EquipNO", ""}, {"Name", "Only"}, {"CurrentFirmwareVersion", ""}}));
        // A failed query empties all three.
        w->userProtertyViewRefreshFail(-33);
        EXPECT_EQ(r.takePrompts(), Strings{r.text("kIpcamGetProtertyFail")});
        for (ui::TextField* f : {w->equipNO, w->equipName, w->currentVersion})
            EXPECT_EQ(f->value(), "");
        EXPECT_EQ(w->userProtertyDict, (C::Values{{"EquipNO", ""}, {"Name", ""}, {"CurrentFirmwareVersion", ""}}));
    }
}

// ---- two windows, two cameras, through the main window's routing by camera

TEST(CloudPropertyWindow, TwoWindowsForTwoCamerasGetOnlyTheirOwnAnswers) {
    Rig r;
    // Both cameras share the one adapter, so only the routing by camera can keep their answers
    // apart.
    auto a = r.camera("VQA"), b = r.camera("VQB");
    auto wa = r.open(a), wb = r.open(b);
    r.takePrompts();
    wa->showVideoView(nullptr);
    wb->showVideoView(nullptr);
    wa->showAudioView(nullptr);
    ASSERT_EQ(r.adapter->asked.size(), 3u);

    // The least a dialog needs for the main window to route to it: its kind, its camera and its
    // window. The camera is asked from the window on each call, so it follows a later
    // setTermDevice.
    class Dialog : public CameraDialog {
    public:
        explicit Dialog(std::shared_ptr<C> w) : w_(std::move(w)) {}
        CameraDialogKind kind() const override { return CameraDialogKind::CloudProperty; }
        sdk::TermDeviceRef termDevice() const override { return w_->getTermDevice(); }
        void bringToFront() override {}
        C* cloudPropertyWindow() const override { return w_.get(); }

    private:
        std::shared_ptr<C> w_;
    };
    auto main = std::make_shared<VQMultiVideoWindowController>();
    // The window of camera a comes first, so an answer for b that went to the first entry, or to
    // all of them, would be noticed.
    main->internetProtertyWindowArray() = {std::make_shared<Dialog>(wa), std::make_shared<Dialog>(wb)};
    main->onGetTermGeneralConfigureVideoSuccess(b, dictOf({{"CONFIG_VIDEO_FPS", "7"}}));
    main->onGetTermGeneralConfigureAudioSuccess(a, dictOf({{"CONFIG_AUDIO_ENABLE", "yes"}}));
    // Sent last on purpose: a failed video read empties the tab it reaches, so if it went to the
    // wrong window, the "7" just stored for b would be gone.
    main->onGetTermGeneralConfigureVideoFail(a, -1);
    EXPECT_EQ(wb->videoViewMaxFrameRate->value(), "7");
    EXPECT_EQ(wb->videoProtertyDict, (C::Values{{"CONFIG_VIDEO_FPS", "7"}}));
    // Each answer is checked from both sides: the window it was meant for changed, and the same
    // control or dictionary in the other did not.
    EXPECT_EQ(wa->enableAudioInput->state(), ButtonState::On);
    EXPECT_EQ(wb->enableAudioInput->state(), ButtonState::Off);
    EXPECT_TRUE(wb->audioProtertyDict.empty());
    EXPECT_TRUE(wa->videoProtertyDict.empty());
    EXPECT_EQ(wa->videoViewMaxFrameRate->value(), "");
    // The dialogs share ownership of the windows; emptying the list lets go of them before the rig
    // is torn down.
    main->internetProtertyWindowArray().clear();
}

} // namespace
} // namespace vq::app
