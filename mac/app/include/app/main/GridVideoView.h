#pragma once
// What the grid window asks of one live view: playing state, stop, selection, picture layout,
// loss rate, stream settings, the camera, the listen/talk/record states, full frame and the pad's
// moves. The window holds its views through this, so it can be driven by fake views, and so the
// states the live view does not report yet have a place of their own.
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

    // Opening: the camera the view is to play, then the start of its stream (its result comes
    // back as the view's open result). Views that cannot play ignore both.
    virtual void setTermDevice(const sdk::TermDeviceRef& /*device*/) {}
    virtual void playVideo() {}
};

// A real live view. The listen, talk and record states read off until the view reports them, and
// the pad's moves reach the camera only once the view has its pan and tilt.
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
    bool isAudioPlayInRuning() const override { return false; }
    bool isAudioRecordInRuning() const override { return false; }
    bool isVideoRecordInRuning() const override { return false; }
    bool isFullScreenFlag() const override { return view_->isFullScreenFlag(); }
    void setFullScreen() override { view_->setFullScreen(); }
    void setIsInSingleType(bool single) override { view_->setIsInSingleType(single); }
    void setDelegate(VQVideoViewControllerDelegate* d) override { view_->setDelegate(d); }
    void moveVideoUp() override {}
    void moveVideoRight() override {}
    void moveVideoDown() override {}
    void moveVideoLeft() override {}
    void resetTermDevice() override {}
    VQVideoViewController* controller() override { return view_.get(); }
    const std::shared_ptr<VQVideoViewController>& shared() const { return view_; }
    void setTermDevice(const sdk::TermDeviceRef& device) override { view_->setTermDevice(device); }
    void playVideo() override { view_->playVideo(); }

private:
    std::shared_ptr<VQVideoViewController> view_;
    bool layersFollow_ = false;
};

} // namespace vq::app
