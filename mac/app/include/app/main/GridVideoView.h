#pragma once
// What the grid window asks of one live view: playing state, stop, selection, picture layout,
// loss rate, stream settings, the camera, the listen/talk/record states, full frame and the pad's
// moves. The window holds its views through this, so it can be driven by fake views, and so the
// states the live view does not report yet have a place of their own.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/video/VQVideoViewController.h"

namespace vq::app {

class GridVideoView {
public:
    virtual ~GridVideoView() = default;
    virtual ui::View* view() = 0;
    virtual bool isPlaying() const = 0;
    virtual void stopVideo() = 0;
    virtual void videoViewIsSelected() = 0;
    virtual void videoViewIsNotSelected() = 0;
    virtual void layoutImageView() = 0;
    virtual float getLostRate() const = 0;
    virtual const std::map<std::string, std::string>& configureDict() const = 0;
    virtual sdk::TermDeviceRef getTerDevice() const = 0;
    virtual bool isAudioPlayInRuning() const = 0;
    virtual bool isAudioRecordInRuning() const = 0;
    virtual bool isVideoRecordInRuning() const = 0;
    virtual bool isFullScreenFlag() const = 0;
    virtual void setFullScreen() = 0;
    virtual void setIsInSingleType(bool single) = 0;
    virtual void setDelegate(VQVideoViewControllerDelegate* d) = 0;
    virtual void moveVideoUp() = 0;
    virtual void moveVideoRight() = 0;
    virtual void moveVideoDown() = 0;
    virtual void moveVideoLeft() = 0;
    virtual void resetTermDevice() = 0;
    // The live view behind it, when it is a real one.
    virtual VQVideoViewController* controller() { return nullptr; }
    // Idle and never given a camera or a change since it was made: the grid may keep it in place
    // of a new view.
    virtual bool isUnused() const { return false; }

    // Opening: the camera the view is to play, then the start of its stream (its result comes
    // back as the view's open result). Views that cannot play ignore both.
    virtual void setTermDevice(const sdk::TermDeviceRef& /*device*/) {}
    virtual void playVideo() {}
    // ---- the toolbar's requests (the live view's own operations; a view that is not a live one
    // answers none of them)
    virtual void zoomOut() {}
    virtual void zoomIn() {}
    virtual void horizontalCruise() {}
    virtual void verticalCruise() {}
    virtual void setHighDefinition() {}
    virtual void setStandardDefinition() {}
    virtual void setFluency() {}
    virtual void setHolderSpeed(int64_t) {}
    // False when the camera refused the request at call time.
    virtual bool setFrameSize(int32_t) { return false; }
    virtual bool setVideoQuality(int32_t) { return false; }
    virtual bool setvideoBitRate(int32_t) { return false; }
    virtual void capture() {}
    virtual bool isCanRecordNow() const { return false; }
    virtual void record() {}
    virtual void stopRecord() {}
    virtual bool isCanAudioPlay() const { return false; }
    virtual void listen() {}
    virtual void stopListen() {}
    virtual bool isCanAudioRecord() const { return false; }
    virtual void speak() {}
    virtual void stopSpeak() {}
    virtual void speakInWalkieTalkieFormat() {}
    virtual void stopSpeakInWalkieTalkieFormat() {}
    // ---- moving between a single window and the grid: the single window's origin on the screen
    virtual void setVideoViewWindowPoint(ui::Point) {}
    // The pad's presets 1 to 4: stored at the camera's position, or gone to.
    virtual void setReservedPosition(int64_t) {}
    virtual void gotoReservedPosition(int64_t) {}
};

// A real live view.
class LiveGridVideoView : public GridVideoView {
public:
    LiveGridVideoView() : view_(std::make_shared<VQVideoViewController>()) {}
    // The pane's full-size layers (its frame box and its track view) follow the pane's size as a
    // grid cell gives it, as their autoresizing masks would in an interface file that had them;
    // the view lays its picture out from its box.
    ui::View* view() override {
        ui::View* pane = view_->view();
        if (pane && !layersFollow_) {
            layersFollow_ = true;
            for (ui::View* layer :
                 {static_cast<ui::View*>(view_->mouseDownSignBox), static_cast<ui::View*>(view_->mouseDownTrackView)})
                if (layer) layer->setAutoresizing(ui::FlexibleWidth | ui::FlexibleHeight);
        }
        return pane;
    }
    bool isPlaying() const override { return view_->isPlaying(); }
    void stopVideo() override { view_->stopVideo(); }
    void videoViewIsSelected() override { view_->videoViewIsSelected(); }
    void videoViewIsNotSelected() override { view_->videoViewIsNotSelected(); }
    void layoutImageView() override { view_->layoutImageView(); }
    float getLostRate() const override { return view_->getLostRate(); }
    const std::map<std::string, std::string>& configureDict() const override { return view_->configureDict(); }
    sdk::TermDeviceRef getTerDevice() const override { return view_->getTerDevice(); }
    bool isAudioPlayInRuning() const override { return view_->isAudioPlayInRuning(); }
    bool isAudioRecordInRuning() const override { return view_->isAudioRecordInRuning(); }
    bool isVideoRecordInRuning() const override { return view_->isVideoRecordInRuning(); }
    bool isFullScreenFlag() const override { return view_->isFullScreenFlag(); }
    void setFullScreen() override { view_->setFullScreen(); }
    void setIsInSingleType(bool single) override { view_->setIsInSingleType(single); }
    void setDelegate(VQVideoViewControllerDelegate* d) override { view_->setDelegate(d); }
    void moveVideoUp() override { view_->moveVideoUp(); }
    void moveVideoRight() override { view_->moveVideoRight(); }
    void moveVideoDown() override { view_->moveVideoDown(); }
    void moveVideoLeft() override { view_->moveVideoLeft(); }
    void resetTermDevice() override { view_->moveToCenter(); }
    VQVideoViewController* controller() override { return view_.get(); }
    bool isUnused() const override {
        return !view_->isPlaying() && !view_->getTerDevice() && view_->configureDict().empty() &&
               !view_->isFullScreenFlag() && !view_->isAudioPlayInRuning() && !view_->isAudioRecordInRuning() &&
               !view_->isVideoRecordInRuning();
    }

    // ---- the toolbar's requests
    void zoomOut() override { view_->zoomOut(); }
    void zoomIn() override { view_->zoomIn(); }
    void horizontalCruise() override { view_->horizontalCruise(); }
    void verticalCruise() override { view_->verticalCruise(); }
    void setHighDefinition() override { view_->setHighDefinition(); }
    void setStandardDefinition() override { view_->setStandardDefinition(); }
    void setFluency() override { view_->setFluency(); }
    void setHolderSpeed(int64_t n) override { view_->setHolderSpeed(n); }
    bool setFrameSize(int32_t index) override { return view_->setFrameSize(index); }
    bool setVideoQuality(int32_t q) override { return view_->setVideoQuality(q); }
    bool setvideoBitRate(int32_t kbits) override { return view_->setvideoBitRate(kbits); }
    void capture() override { view_->capture(); }
    bool isCanRecordNow() const override { return view_->isCanRecordNow(); }
    void record() override { view_->record(); }
    void stopRecord() override { view_->stopRecord(); }
    bool isCanAudioPlay() const override { return view_->isCanAudioPlay(); }
    void listen() override { view_->listen(); }
    void stopListen() override { view_->stopListen(); }
    bool isCanAudioRecord() const override { return view_->isCanAudioRecord(); }
    void speak() override { view_->speak(); }
    void stopSpeak() override { view_->stopSpeak(); }
    void speakInWalkieTalkieFormat() override { view_->speakInWalkieTalkieFormat(); }
    void stopSpeakInWalkieTalkieFormat() override { view_->stopSpeakInWalkieTalkieFormat(); }
    const std::shared_ptr<VQVideoViewController>& shared() const { return view_; }
    void setTermDevice(const sdk::TermDeviceRef& device) override { view_->setTermDevice(device); }
    void playVideo() override { view_->playVideo(); }
    void setVideoViewWindowPoint(ui::Point p) override { view_->setVideoViewWindowPoint(p); }
    void setReservedPosition(int64_t n) override { view_->setReservedPosition(n); }
    void gotoReservedPosition(int64_t n) override { view_->gotoReservedPosition(n); }

private:
    std::shared_ptr<VQVideoViewController> view_;
    bool layersFollow_ = false;
};

} // namespace vq::app
