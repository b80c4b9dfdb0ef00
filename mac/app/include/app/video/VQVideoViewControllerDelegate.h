/*
 * Gives a live view its way of reporting results to a window: an interface of virtual methods, and
 * a table naming the same messages as selector texts. The view's tell() takes a text and a
 * callable, turns the text into a selector, and has sendIfAnswers run the callable if the delegate
 * answers that selector. The text therefore decides whether a message goes out, and the virtual
 * method decides what then happens. A window that takes a message needs both the override and a
 * respondsToSelector that admits its selector. The compile-time check at the end ties the table's
 * length to a fixed count.
 */
#pragma once
// What a live view tells the window that owns it. Every message is optional: the view sends one
// only when the delegate says it answers it (respondsToSelector with the message's selector),
// so a window implements and declares just those it needs. All are sent on the main thread.
#include <cstdint>
#include <string>

#include "session/Dict.h"
#include "session/TermDevice.h"
#include "ui/Geometry.h"
#include "ui/appkit/Selectors.h"

namespace vq::app {

// A declaration is enough, as only pointers to the view are used here; the view's own header
// includes this one, so including it back would be circular.
class VQVideoViewController;

// The view keeps its delegate in a Weak, so being the delegate does not keep a window alive. The
// bodies are empty instead of pure, which lets a window leave out the messages it does not take.
class VQVideoViewControllerDelegate : public ui::appkit::Answering {
public:
    using View = VQVideoViewController;
    using Camera = sdk::TermDeviceRef;

    // The view passes itself, so one window that is the delegate of several panes can tell which
    // was pressed.
    virtual void onMouseDownOnVideoView(View*) {}
    // Only the point is passed, not the pane it belongs to.
    virtual void onMouseDownOnVideoViewWithPosition(ui::Point) {}
    virtual void openTermDeviceSuccess(View*) {}
    virtual void openTermDeviceFail(View*) {}
    virtual void closeTermDeviceSuccess(View*) {}
    virtual void closeTermDeviceFail(View*) {}
    virtual void enableAudioSpeakSuccess(View*) {}
    virtual void enableAudioSpeakFail(View*) {}
    virtual void disableAudioSpeakSuccess(View*) {}
    virtual void disableAudioSpeakFail(View*) {}
    virtual void enableAudioListenSuccess(View*) {}
    virtual void enableAudioListenFail(View*) {}
    virtual void disableAudioListenSuccess(View*) {}
    // The capital A is in the selector text as well; the two spellings belong together.
    virtual void disAbleAudioListenFail(View*) {}
    virtual void enableRecordVideoSuccess(View*) {}
    virtual void enableRecordVideoFail(View*) {}
    virtual void disableRecordVideoSuccess(View*) {}
    virtual void disableRecordVideoFail(View*) {}
    // The path arrives by reference; copy it if it is needed after the call returns.
    virtual void captureSuccess(const std::string& /*snapshotPath*/) {}
    virtual void captureFail() {}
    // From here to verticalImageFail the messages carry no argument, so their selectors have no
    // colon, and neither the pane nor an error code comes with them.
    virtual void setHighDefinitionSuccess() {}
    virtual void setHighDefinitionFail() {}
    virtual void setStandardDefinitionSuccess() {}
    virtual void setStandardDefinitionFail() {}
    virtual void setFluencySuccess() {}
    virtual void setFluencyFail() {}
    virtual void setFrameSizeSuccess() {}
    virtual void setFrameSizeFail() {}
    virtual void setVideoQualitySuccess() {}
    virtual void setVideoQualityFail() {}
    virtual void setVideoBitRateSuccess() {}
    virtual void setVideoBitRateFail() {}
    virtual void setHolderSpeedSuccess() {}
    virtual void setHolderSpeedFail() {}
    virtual void horizontalCruiseSuccess() {}
    virtual void horizontalCruiseFail() {}
    virtual void verticalCruiseSuccess() {}
    virtual void verticalCruiseFail() {}
    virtual void horizontalImageSuccess() {}
    virtual void horizontalImageFail() {}
    virtual void verticalImageSuccess() {}
    virtual void verticalImageFail() {}
    // Two arguments give two colons, the second labelled: onSetReservedPositionSuccess:sender:.
    // Here n is the preset's number.
    virtual void onSetReservedPositionSuccess(int64_t /*n*/, View* /*sender*/) {}
    virtual void onSetReservedPositionFail(int64_t /*n*/, View* /*sender*/) {}
    virtual void onGotoReservedPositionSuccess(int64_t /*n*/, View* /*sender*/) {}
    virtual void onGotoReservedPositionFail(int64_t /*n*/, View* /*sender*/) {}
    // The property messages pass the camera instead of the view, so the receiver matches an answer
    // by device.
    virtual void onGetTermGeneralConfigureVideoSuccess(const Camera&, const sdk::Dict& /*attributes*/) {}
    virtual void onGetTermGeneralConfigureVideoFail(const Camera&, int64_t /*error*/) {}
    virtual void onGetTermGeneralConfigureAudioSuccess(const Camera&, const sdk::Dict& /*attributes*/) {}
    virtual void onGetTermGeneralConfigureAudioFail(const Camera&, int64_t /*error*/) {}
    // Success has nothing to add to the camera, so its selector ends after one colon; the failure
    // below adds error: for the code.
    virtual void onSetTermGeneralConfigureVideoSuccess(const Camera&) {}
    virtual void onSetTermGeneralConfigureVideoFail(const Camera&, int64_t /*error*/) {}
    virtual void onSetTermGeneralConfigureAudioSuccess(const Camera&) {}
    virtual void onSetTermGeneralConfigureAudioFail(const Camera&, int64_t /*error*/) {}
    // Tells the window of a stop it did not ask for, made by the free-space guard through
    // handleNoFreeSpace.
    virtual void onStopRecord(View*) {}
};

// The selectors of the messages, in the protocol's order (the texts are the selectors' own).
inline constexpr const char* kVideoViewDelegateSelectors[] = {
    "onMouseDownOnVideoView:",
    "onMouseDownOnVideoViewWithPosition:",
    "openTermDeviceSuccess:",
    "openTermDeviceFail:",
    "closeTermDeviceSuccess:",
    "closeTermDeviceFail:",
    "enableAudioSpeakSuccess:",
    "enableAudioSpeakFail:",
    "disableAudioSpeakSuccess:",
    "disableAudioSpeakFail:",
    "enableAudioListenSuccess:",
    "enableAudioListenFail:",
    "disableAudioListenSuccess:",
    "disAbleAudioListenFail:",
    "enableRecordVideoSuccess:",
    "enableRecordVideoFail:",
    "disableRecordVideoSuccess:",
    "disableRecordVideoFail:",
    "captureSuccess:",
    "captureFail",
    "setHighDefinitionSuccess",
    "setHighDefinitionFail",
    "setStandardDefinitionSuccess",
    "setStandardDefinitionFail",
    "setFluencySuccess",
    "setFluencyFail",
    "setFrameSizeSuccess",
    "setFrameSizeFail",
    "setVideoQualitySuccess",
    "setVideoQualityFail",
    "setVideoBitRateSuccess",
    "setVideoBitRateFail",
    "setHolderSpeedSuccess",
    "setHolderSpeedFail",
    "horizontalCruiseSuccess",
    "horizontalCruiseFail",
    "verticalCruiseSuccess",
    "verticalCruiseFail",
    "horizontalImageSuccess",
    "horizontalImageFail",
    "verticalImageSuccess",
    "verticalImageFail",
    "onSetReservedPositionSuccess:sender:",
    "onSetReservedPositionFail:sender:",
    "onGotoReservedPositionSuccess:sender:",
    "onGotoReservedPositionFail:sender:",
    "onGetTermGeneralConfigureVideoSuccess:attributes:",
    "onGetTermGeneralConfigureVideoFail:error:",
    "onGetTermGeneralConfigureAudioSuccess:attributes:",
    "onGetTermGeneralConfigureAudioFail:error:",
    "onSetTermGeneralConfigureVideoSuccess:",
    "onSetTermGeneralConfigureVideoFail:error:",
    "onSetTermGeneralConfigureAudioSuccess:",
    "onSetTermGeneralConfigureAudioFail:error:",
    "onStopRecord:",
};
// One for each virtual method above; a new message needs its method, its text and this number
// changed together.
inline constexpr int kVideoViewDelegateMessageCount = 55;
// The table holds pointers, so dividing its size by one element's gives the number of entries
// whatever their lengths: with 8-byte pointers, 440 / 8 = 55. It compares counts only, so spelling
// and order have to be kept by hand.
static_assert(sizeof(kVideoViewDelegateSelectors) / sizeof(kVideoViewDelegateSelectors[0]) ==
              kVideoViewDelegateMessageCount);

} // namespace vq::app
