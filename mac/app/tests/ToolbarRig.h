/*
 * Lets a test call the main window's controller directly and read back what it asked of its
 * surroundings. ToolWindow builds the controller and gives it a maker, so the views in its grid
 * are ToolViews. A test sets a view's flags and configuration, runs an action and compares the log
 * of calls. The toggling requests also change the flags that the getters return, so a second
 * action sees what the first one did. RecordingPropertyWindow keeps a log of the same kind for
 * results that travel the other way, from the controller to a property window.
 */
#pragma once
// The main window on the virtual clock with fake live views that answer the toolbar's requests
// and record them, for the toolbar action and share strip tests.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AppRig.h"
#include "app/cloud/VQInternetProtertySettingWindowController.h"
#include "app/main/VQMultiVideoWindowController.h"

namespace vq::app::test {

// Requests go into calls as plain text with their argument after a colon, so a test can compare a
// whole sequence at once. Selection, layout and the delegate are kept out of that log.
class ToolView : public GridVideoView {
public:
    ToolView() : pane_(std::make_shared<ui::View>("toolPane", ui::Rect{0, 0, 100, 100})) {}
    ui::View* view() override { return pane_.get(); }
    bool isPlaying() const override { return playing; }
    // Leaves playing true, so a test that needs an idle view afterwards must clear the flag
    // itself.
    void stopVideo() override { log("stopVideo"); }
    // Counted and not logged, so that a selection made by the controller does not disturb the
    // comparison of calls.
    void videoViewIsSelected() override { ++selections; }
    void videoViewIsNotSelected() override {}
    void layoutImageView() override {}
    float getLostRate() const override { return 0; }
    const std::map<std::string, std::string>& configureDict() const override { return config; }
    sdk::TermDeviceRef getTerDevice() const override { return device; }
    bool isAudioPlayInRuning() const override { return listening; }
    bool isAudioRecordInRuning() const override { return talking; }
    bool isVideoRecordInRuning() const override { return recording; }
    bool isFullScreenFlag() const override { return false; }
    void setFullScreen() override { log("setFullScreen"); }
    void setIsInSingleType(bool) override {}
    void setDelegate(VQVideoViewControllerDelegate*) override {}
    void moveVideoUp() override { log("moveVideoUp"); }
    void moveVideoRight() override { log("moveVideoRight"); }
    void moveVideoDown() override { log("moveVideoDown"); }
    void moveVideoLeft() override { log("moveVideoLeft"); }
    // Logged under another name than the method's own, and the tests expect "moveToCenter".
    void resetTermDevice() override { log("moveToCenter"); }

    void zoomOut() override { log("zoomOut"); }
    void zoomIn() override { log("zoomIn"); }
    void horizontalCruise() override { log("horizontalCruise"); }
    void verticalCruise() override { log("verticalCruise"); }
    void setHighDefinition() override { log("setHighDefinition"); }
    void setStandardDefinition() override { log("setStandardDefinition"); }
    void setFluency() override { log("setFluency"); }
    void setHolderSpeed(int64_t n) override { log("setHolderSpeed:" + std::to_string(n)); }
    // The comma operator logs first and then returns accepts, so a refused request is in the log
    // as well. The next two setters work the same way.
    bool setFrameSize(int32_t i) override { return log("setFrameSize:" + std::to_string(i)), accepts; }
    bool setVideoQuality(int32_t q) override { return log("setVideoQuality:" + std::to_string(q)), accepts; }
    bool setvideoBitRate(int32_t k) override { return log("setvideoBitRate:" + std::to_string(k)), accepts; }
    void capture() override { log("capture"); }
    bool isCanRecordNow() const override { return canRecord; }
    void record() override { log("record"), recording = true; }
    void stopRecord() override { log("stopRecord"), recording = false; }
    bool isCanAudioPlay() const override { return canListen; }
    void listen() override { log("listen"), listening = true; }
    void stopListen() override { log("stopListen"), listening = false; }
    bool isCanAudioRecord() const override { return canTalk; }
    void speak() override { log("speak"), talking = true; }
    void stopSpeak() override { log("stopSpeak"), talking = false; }
    // Sets the same talking flag as speak, so isAudioRecordInRuning does not tell the two modes
    // apart. listening is not touched.
    void speakInWalkieTalkieFormat() override { log("speakInWalkieTalkieFormat"), talking = true; }
    void stopSpeakInWalkieTalkieFormat() override { log("stopSpeakInWalkieTalkieFormat"), talking = false; }
    void setReservedPosition(int64_t n) override { log("setReservedPosition:" + std::to_string(n)); }
    void gotoReservedPosition(int64_t n) override { log("gotoReservedPosition:" + std::to_string(n)); }
    void setTermDevice(const sdk::TermDeviceRef& d) override { device = d; }
    void playVideo() override { log("playVideo"), playing = true; }

    // Sets up playback without a log entry, unlike playVideo. Every call creates a new device
    // object, so two views with the same serial still differ by identity.
    void play(const std::string& serial, const std::string& platform = "ZEP6930") {
        playing = true;
        device = sdk::TermDevice::create();
        device->deviceNumber = serial;
        device->platform = platform;
    }
    void log(const std::string& call) { calls.push_back(call); }

    std::shared_ptr<ui::View> pane_;
    // A new view is idle but willing and able, so a test needs to state just the refusals it is
    // about.
    bool playing = false, accepts = true;
    bool canRecord = true, canListen = true, canTalk = true;
    bool listening = false, talking = false, recording = false;
    int selections = 0;
    std::map<std::string, std::string> config;
    sdk::TermDeviceRef device;
    std::vector<std::string> calls;
};

// A cloud property window that records the grid window's results on it (a result's values by
// their "brightness").
class RecordingPropertyWindow : public VQInternetProtertySettingWindowController {
public:
    void videoViewRefreshSuccess(const sdk::Dict& a) override { calls.push_back("videoViewRefreshSuccess:" + of(a)); }
    void videoViewRefreshFail(int64_t e) override { calls.push_back("videoViewRefreshFail:" + std::to_string(e)); }
    void audioViewRefreshSuccess(const sdk::Dict& a) override { calls.push_back("audioViewRefreshSuccess:" + of(a)); }
    void audioViewRefreshFail(int64_t e) override { calls.push_back("audioViewRefreshFail:" + std::to_string(e)); }
    void videoViewApplySuccess() override { calls.push_back("videoViewApplySuccess"); }
    void videoViewApplyFail(int64_t e) override { calls.push_back("videoViewApplyFail:" + std::to_string(e)); }
    void audioViewApplySuccess() override { calls.push_back("audioViewApplySuccess"); }
    void audioViewApplyFail(int64_t e) override { calls.push_back("audioViewApplyFail:" + std::to_string(e)); }
    // A result without "brightness" is logged as "?", which keeps it distinct from an empty value.
    static std::string of(const sdk::Dict& a) { return sdk::optTextFor(a, "brightness").value_or("?"); }
    std::vector<std::string> calls;
};

// Members are destroyed in reverse order, so the controller goes before the rig that supplies its
// loop and services. Keep rig first.
struct ToolWindow {
    AppRig rig;
    std::shared_ptr<VQMultiVideoWindowController> c = std::make_shared<VQMultiVideoWindowController>();
    std::vector<std::shared_ptr<ToolView>> made;

    ToolWindow() {
        // The maker, the search and the folder are set before window() is asked for, so that the
        // views are fakes from the start. The lambda holds this, so the fixture must not be
        // copied.
        c->setVideoViewMaker([this] {
            made.push_back(std::make_shared<ToolView>());
            return made.back();
        });
        c->setLocalSearch([] {});
        c->setThumbnailFolder(rig.dir.file("thumbnail"));
        EXPECT_NE(c->window(), nullptr) << c->loadResult().failure;
        rig.loop->runForSec(0.5); // the strip's first collapse
    }
    ~ToolWindow() {
        // Runs while the controller and the rig still exist, giving work left on the loop by the
        // release half a second to finish.
        c->releaseWindow();
        rig.loop->runForSec(0.5);
    }
    // The cast relies on the maker above producing nothing but ToolViews. at() throws on an index
    // past the grid's end.
    ToolView* view(size_t i) { return static_cast<ToolView*>(c->videoViewControllerArray().at(i).get()); }
    // The first view playing a camera, selected.
    ToolView* selectPlaying(const std::string& serial = "VQ-000123-ABCDE") {
        ToolView* v = view(0);
        // Playback starts before the selection, so the controller finds a playing view when it is
        // told. The log is cleared last, leaving it empty for the test's own actions.
        v->play(serial);
        c->videoViewHasSelected(v);
        v->calls.clear();
        return v;
    }
    std::vector<std::string> prompts() const {
        std::vector<std::string> out;
        // A prompt is a visible window with a label named "message". One that is hidden but still
        // in the model does not count.
        for (ui::Window* w : rig.model.windows())
            if (auto* m = dynamic_cast<ui::Label*>(w->findView("message")); m && w->isVisible())
                out.push_back(m->text());
        return out;
    }
};

} // namespace vq::app::test
