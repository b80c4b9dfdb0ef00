/*
 * Runs one camera's live picture in one pane. playVideo and stopVideo ask the device, and its
 * answers come back through the delegate methods; a successful open starts the frame thread and
 * the timers. That thread works from a VideoFrameStream it shares with the view and posts each
 * picture to the main thread, where it is dropped once the stream has ended or been replaced. If
 * no frame arrives in time, the stream is closed and opened again through the relay. The stream
 * password, the pane's layout and the thumbnail hang on the same state.
 */
#include "app/video/VQVideoViewController.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/codec/Codec.h"
#include "app/image/ImageFile.h"
#include "app/prompt/VQPromptMessageWindowController.h"
#include "ui/appkit/Application.h"
#include "ui/appkit/Coordinates.h"
#include "ui/services/CredentialStore.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;
using ui::appkit::ScheduledTimer;

namespace {

constexpr double kOpenTimeoutSec = 15.0;
constexpr double kNoDataSec = 15.0;
constexpr double kSignalSec = 5.0;
constexpr double kRelayLimitSec = 180.0;
constexpr float kRelayNoticeSec = 10.0f;
constexpr double kThumbnailFactor = 0.9;
constexpr double kAdvertisementSec = 10.0;
constexpr int kIdleWaitUs = 2000; // the receiver has no blocking read: a short nap between looks

std::optional<std::string> textOf(const sdk::Dict& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end()) return std::nullopt;
    return sdk::valueText(it->second);
}

// A missing key and a text without leading digits both give 0. Larger values are clamped, not
// wrapped: "5000000000" gives INT32_MAX.
int32_t integerOf(const sdk::Dict& d, const char* key) {
    const auto t = textOf(d, key);
    if (!t) return 0;
    const long long v = std::strtoll(t->c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Refuses the 0 that integerOf gives for a missing side, and caps both sides before the frame
// thread multiplies them into a buffer size.
bool sizeIsUsable(int32_t w, int32_t h) {
    return w > 0 && h > 0 && w <= kMaxVideoSide && h <= kMaxVideoSide;
}

} // namespace

VQVideoViewController::VQVideoViewController() = default;

VQVideoViewController::~VQVideoViewController() {
    receiveVideoDataTimer_.invalidate();
    refreshSignalTimer_.invalidate();
    relayTimer_.invalidate();
    adTimer_.invalidate();
    // Before the recording is closed, because the frame thread appends its pictures to it.
    endFrameThread();
    recordTimer_.invalidate();
    recording_->close();
    endAudioThreadAndOutput();
    stopAudioRecordingSession();
    // Only when the device still reports here: another view may have taken it over, and that
    // delegate must stay.
    if (termDevice_ && termDevice_->delegate().get() == this) termDevice_->setDelegate(nullptr);
    // The track view holds this view weakly: it reports nothing once this view is gone, whoever
    // frees the pane first (its outlet may already dangle here).
    ui::ClearSecret(videoPassword_);
}

const ClassTable& VQVideoViewController::table() {
    static const ClassTable t =
        ClassTableOf<VQVideoViewController>("VQVideoViewController")
            .outlet("videoPlayImageView", &VQVideoViewController::videoPlayImageView)
            .outlet("videoImageTargetView", &VQVideoViewController::videoImageTargetView)
            .outlet("logoTargetImageView", &VQVideoViewController::logoTargetImageView)
            .outlet("openVideoProgressIndicator", &VQVideoViewController::openVideoProgressIndicator)
            .outlet("videoPasswordView", &VQVideoViewController::videoPasswordView)
            .outlet("videoPasswordString", &VQVideoViewController::videoPasswordString)
            .outlet("errorPasswordLabel", &VQVideoViewController::errorPasswordLabel)
            .outlet("mouseDownSignBox", &VQVideoViewController::mouseDownSignBox)
            .outlet("mouseDownTrackView", &VQVideoViewController::mouseDownTrackView)
            .outlet("videoRecordImage", &VQVideoViewController::videoRecordImage)
            .outlet("videoSpeakFlagImage", &VQVideoViewController::videoSpeakFlagImage)
            .outlet("videoListenFlagImage", &VQVideoViewController::videoListenFlagImage)
            .outlet("videoRecordFlagImage", &VQVideoViewController::videoRecordFlagImage)
            .outlet("videoRecordShowTimeImage", &VQVideoViewController::videoRecordShowTimeImage)
            .outlet("videoRecordTimeString", &VQVideoViewController::videoRecordTimeString)
            .action("videoPasswordDone:", &VQVideoViewController::videoPasswordDone)
            .action("videoPasswordCancel:", &VQVideoViewController::videoPasswordCancel);
    return t;
}

// Loads the nib on first use and keeps the view. awakeFromNib clears initialize_, after which the
// nib is not loaded again. A null result means there is no view, with the outcome of loading kept
// in loadResult_.
ui::View* VQVideoViewController::view() {
    if (!view_ && initialize_) {
        const auto& resources = ui::appkit::AppKitApplication::shared().services().resources;
        if (!resources) {
            loadResult_ = {ui::appkit::NibError::NoResources, std::string(kVideoViewNib) + ": no resources"};
            return nullptr;
        }
        view_ = ui::appkit::loadViewNib(*resources, kVideoViewNib, *this, &loadResult_);
    }
    return view_.get();
}

void VQVideoViewController::awakeFromNib() {
    // A second wake would set up the outlets again and start the advertisement anew.
    if (!initialize_) return;
    initialize_ = false;
    // The outlets used here without a test have to be connected in the nib; only
    // mouseDownTrackView may be missing.
    videoPlayImageView->setImageNamed(kVideoPlaceholderImage);
    videoImageTargetView->setHidden(true);
    openVideoProgressIndicator->setHidesWhenStopped(true);
    hideSpinner();
    if (mouseDownTrackView) mouseDownTrackView->setDelegate(this);
    for (ui::View* v : std::initializer_list<ui::View*>{videoPasswordView, videoRecordImage, videoSpeakFlagImage,
                                                        videoListenFlagImage, videoRecordFlagImage,
                                                        videoRecordShowTimeImage, videoRecordTimeString})
        v->setHidden(true);
    // Return in the password field hands it in; the field's target is held weakly, as the
    // interface file's targets are.
    std::weak_ptr<VQVideoViewController> owner = weak_from_this();
    videoPasswordString->setReturnAction([owner](ui::TextField& field) {
        if (auto v = owner.lock()) v->videoPasswordDone(&field);
    });
    layoutImageView();
    logoTargetImageView->setImageNamed(kAdvertisementImages[0]);
    isTheFirstAdvertisement_ = true;
    // The timer holds only a token: a view kept alive by its own endless timer would never go.
    std::weak_ptr<VQVideoViewController> self = weak_from_this();
    adTimer_ = ui::appkit::scheduleTimer(kAdvertisementSec, true, std::make_shared<char>(0), [self](ScheduledTimer& t) {
        if (auto v = self.lock()) v->refreshAdvertisement(t);
    });
}

void VQVideoViewController::refreshAdvertisement(ScheduledTimer&) {
    // The flag says that image 0 is showing, so the next one is 1, and the other way round;
    // awakeFromNib sets both to match.
    if (logoTargetImageView) logoTargetImageView->setImageNamed(kAdvertisementImages[isTheFirstAdvertisement_ ? 1 : 0]);
    isTheFirstAdvertisement_ = !isTheFirstAdvertisement_;
}

// In single-pane mode this and videoViewIsNotSelected use the same colour, so a selection shows
// only in the grid.
void VQVideoViewController::videoViewIsSelected() {
    if (mouseDownSignBox)
        mouseDownSignBox->setBorderColour(isInSingleType_ ? kSingleWindowFrameColour : kGridSelectedFrameColour);
}

void VQVideoViewController::videoViewIsNotSelected() {
    if (mouseDownSignBox)
        mouseDownSignBox->setBorderColour(isInSingleType_ ? kSingleWindowFrameColour : kSystemGreyColour);
}

void VQVideoViewController::setFullScreen() {
    // A device that names no platform passes this test, since an empty optional does not equal one
    // holding a name.
    if (!isPlaying_ || !termDevice_ || termDevice_->platform == std::optional<std::string>(kNoFullPanePlatform)) return;
    isFullScreenFlag_ = !isFullScreenFlag_;
    layoutImageView();
}

void VQVideoViewController::zoomOut() {
    if (!isPlaying_ || imageAmplifyType_ != 0 || !videoPlayImageView) return;
    imageAmplifyType_ = 1;
    const ui::Rect f = videoPlayImageView->frame();
    // Doubles the picture about its centre: a frame of 400 by 300 at the origin becomes 800 by 600
    // at -200, -150, and its centre stays at 200, 150.
    videoPlayImageView->setFrame({-f.width / 2, -f.height / 2, 2 * f.width, 2 * f.height});
}

void VQVideoViewController::zoomIn() {
    if (!isPlaying_ || imageAmplifyType_ != 1 || !videoPlayImageView || !videoImageTargetView) return;
    imageAmplifyType_ = 0;
    // Taken from the target view instead of halving the frame, so the picture fits even if the
    // pane was resized while enlarged.
    videoPlayImageView->setFrame(videoImageTargetView->bounds());
}

void VQVideoViewController::onMouseDownTrackView(VQTrackView*) {
    tell("onMouseDownOnVideoView:", [this](auto& d) { d.onMouseDownOnVideoView(this); });
}

void VQVideoViewController::setTermDevice(const sdk::TermDeviceRef& device) {
    // Setting the same camera again must not reset the values read from it.
    if (termDevice_ == device) return;
    // The camera given up no longer reports here.
    if (termDevice_ && termDevice_->delegate().get() == this) termDevice_->setDelegate(nullptr);
    termDevice_ = device;
    // A new camera's mirror/flip value is read anew.
    VideoMflip_ = 0;
    YuntaiActionTime_ = 0;
    if (termDevice_) termDevice_->setDelegate(shared_from_this());
}

// ---- the stream

void VQVideoViewController::playVideo() {
    if (!termDevice_) return;
    // The password accepted for an earlier stream must not outlive it into this one.
    ui::ClearSecret(videoPassword_);
    videoPassword_.clear();
    sdk::SdkError error = 0;
    // True means only that opening has begun; the outcome comes later through
    // onOpenTermDeviceSuccess or onOpenTermDeviceFail. isPlaying_ therefore already holds while
    // the stream is still opening.
    if (termDevice_->open(kOpenTimeoutSec, &error)) {
        if (openVideoProgressIndicator) {
            openVideoProgressIndicator->setHidden(false);
            openVideoProgressIndicator->startAnimation();
        }
        isPlaying_ = true;
        return;
    }
    isPlaying_ = false;
    handleTermDeviceError(error);
    tell("openTermDeviceFail:", [this](auto& d) { d.openTermDeviceFail(this); });
}

void VQVideoViewController::onOpenTermDeviceSuccess(const sdk::TermDeviceRef&,
                                                    const std::shared_ptr<sdk::TransmissionOp>& receiver,
                                                    const sdk::Dict& attributes) {
    // The order below matters: size, Forward-Flags and receiver are set before startFrameThread,
    // which copies them into the stream and does not look at the view again for them.
    isCanAudioRecord_ = true;
    isCanAudioPlay_ = true;

    std::map<std::string, std::string> dict;
    for (const char* key : {"width", "height", "quality", "bitrate"})
        if (auto t = textOf(attributes, key)) dict.emplace(key, *t);
    // Given a value even when the device sends none; startFrameThread takes the stream as relayed
    // only if this is exactly "True".
    dict.emplace("Forward-Flags", textOf(attributes, "Forward-Flags").value_or("False"));
    if (auto t = textOf(attributes, "audioenable")) dict.emplace("audioenable", *t);
    dict.emplace("configureHolderSpeed", std::string("2"));
    configureDict_ = std::move(dict);

    if (termDevice_ && termDevice_->platform == std::optional<std::string>(sdk::kWidescreenPlatform)) {
        // For this platform the size is fixed, whatever width and height the attributes give.
        videoWidth_ = 1280;
        videoHeight_ = 720;
    } else {
        // A missing side becomes 0, with which the frame thread still takes frames but makes no
        // decoder.
        videoWidth_ = integerOf(attributes, "width");
        videoHeight_ = integerOf(attributes, "height");
    }

    transmissionOperation_ = receiver;

    // Asked only while the panel is hidden, so that a password being typed is not overwritten. The
    // remembered one is just filled in; it counts once the user confirms it.
    if (receiver && receiver->streamIsEncrypted() && videoPasswordView && videoPasswordView->isHidden()) {
        std::string remembered;
        if (const auto& store = ui::appkit::AppKitApplication::shared().services().credentials) {
            ui::Secret secret;
            if (store->load(passwordEntryName(), secret) == ui::CredentialError::Ok)
                if (auto* text = std::get_if<std::string>(&secret)) remembered = *text;
            ui::ClearSecret(secret);
        }
        videoPasswordInputTime_ = 0;
        showPasswordView(remembered);
        ui::ClearSecret(remembered);
    }

    layoutImageView();

    if (receiver) {
        receiver->startReceiveVideo();
        startFrameThread();
    }

    receiveVideoDataTimer_.invalidate();
    // Runs once unless the frame thread's first frame stops it; its firing starts the switch to
    // the relay.
    receiveVideoDataTimer_ = ui::appkit::scheduleTimer(kNoDataSec, false, shared_from_this(),
                                                       &VQVideoViewController::recieveVideoDateTimeout);
    refreshSignalTimer_.invalidate();
    refreshSignalTimer_ =
        ui::appkit::scheduleTimer(kSignalSec, true, shared_from_this(), &VQVideoViewController::refreshSignal);

    tell("openTermDeviceSuccess:", [this](auto& d) { d.openTermDeviceSuccess(this); });
}

void VQVideoViewController::onOpenTermDeviceFail(const sdk::TermDeviceRef&, int64_t) {
    isPlaying_ = false;
    receiveVideoDataTimer_.invalidate();
    hideSpinner();
    hidePasswordView();
    tell("openTermDeviceFail:", [this](auto& d) { d.openTermDeviceFail(this); });
}

void VQVideoViewController::stopVideo() {
    if (!termDevice_) return;
    // Done first, while the stream still runs: endFrameThread, further down, clears canCapture.
    if (isCanCaptureNow()) writeThumbnail();
    stopListeningTalkingAndRecording();
    relayTimer_.invalidate();
    // A stream stopped before its first frame must not leave the guard to mark a later stream.
    receiveVideoDataTimer_.invalidate();
    // The recording, the talk and the timers above are stopped even when nothing plays; only the
    // closing of the device depends on it.
    if (!isPlaying_) return;
    sdk::SdkError error = 0;
    // As with opening, true means only that closing has begun, and the close handlers bring the
    // result. The frame thread is ended below in both cases.
    if (!termDevice_->close(kOpenTimeoutSec, &error)) {
        handleTermDeviceError(error);
        tell("openTermDeviceFail:", [this](auto& d) { d.openTermDeviceFail(this); });
    }
    terminateVideoRecieveThread();
}

void VQVideoViewController::terminateVideoRecieveThread() {
    isPlaying_ = false;
    if (transmissionOperation_) transmissionOperation_->endReceiveVideo();
    endFrameThread();
    // During a switch to the relay the spinner stays, because the stream is about to be opened
    // again.
    if (!isInForceRelayType_) {
        hideSpinner();
        hidePasswordView();
    }
}

void VQVideoViewController::onCloseTermDeviceSuccess(const sdk::TermDeviceRef&) {
    refreshSignalTimer_.invalidate();
    stopListeningTalkingAndRecording();
    receiveVideoDataTimer_.invalidate();
    relayTimer_.invalidate();
    // Here the close was only the first half of the switch to the relay: the stream is reopened
    // and the delegate is not told of a close.
    if (isInForceRelayType_) {
        forceRelayOpenVideo();
        return;
    }
    isFullScreenFlag_ = false;
    layoutImageView();
    isPlaying_ = false;
    hideSpinner();
    hidePasswordView();
    tell("closeTermDeviceSuccess:", [this](auto& d) { d.closeTermDeviceSuccess(this); });
}

void VQVideoViewController::onCloseTermDeviceFail(const sdk::TermDeviceRef&, int64_t) {
    refreshSignalTimer_.invalidate();
    stopListeningTalkingAndRecording();
    receiveVideoDataTimer_.invalidate();
    hideSpinner();
    hidePasswordView();
    relayTimer_.invalidate();
    if (isInForceRelayType_) {
        // The switch is given up. The user gets a prompt about opening, and the delegate hears no
        // closeTermDeviceFail, since it was the time-out that asked for this close.
        isInForceRelayType_ = false;
        showPromptMessage("kIpcamOpenTermDeviceFail");
    } else {
        isFullScreenFlag_ = false;
        layoutImageView();
        tell("closeTermDeviceFail:", [this](auto& d) { d.closeTermDeviceFail(this); });
    }
    if (stream_) {
        stream_->canCapture = false;
        stream_->canRecord = false;
    }
    isCanAudioPlay_ = false;
    isCanAudioRecord_ = false;
    isPlaying_ = false;
}

void VQVideoViewController::onTermDeviceClosed(const sdk::TermDeviceRef&) {
    // Before terminateVideoRecieveThread, for the same reason as in stopVideo: ending the thread
    // clears canCapture.
    if (isCanCaptureNow()) writeThumbnail();
    stopListeningTalkingAndRecording();
    relayTimer_.invalidate();
    receiveVideoDataTimer_.invalidate();
    refreshSignalTimer_.invalidate();
    terminateVideoRecieveThread();
    isFullScreenFlag_ = false;
    layoutImageView();
    hideSpinner();
    hidePasswordView();
    // The device closed without being asked, yet the delegate gets the same message as after a
    // close it requested.
    tell("closeTermDeviceSuccess:", [this](auto& d) { d.closeTermDeviceSuccess(this); });
    if (stream_) {
        stream_->canCapture = false;
        stream_->canRecord = false;
    }
    isCanAudioPlay_ = false;
    isCanAudioRecord_ = false;
    isPlaying_ = false;
}

void VQVideoViewController::handleTermDeviceError(int64_t code) {
    // Only these two codes have a prompt; any other leaves the user without one here, though
    // playVideo still reports the failure to its delegate.
    if (code == sdk::kSdkErrInvalidArgument)
        showPromptMessage("kIPCAMErrorInvalidParam");
    else if (code == sdk::kSdkErrUnreachable)
        showPromptMessage("kIPCAMErrorNotOnline");
}

void VQVideoViewController::handleLocalSettingError(int64_t) {
    showPromptMessage("kIPCAMErrorInvalidParam");
}

// ---- timers and the relay

void VQVideoViewController::recieveVideoDateTimeout(ScheduledTimer&) {
    receiveVideoDataTimer_ = {};
    // Set before stopVideo, because terminateVideoRecieveThread keeps the spinner and
    // onCloseTermDeviceSuccess reopens through the relay on seeing it.
    isInForceRelayType_ = true;
    stopVideo();
}

void VQVideoViewController::refreshSignal(ScheduledTimer&) {
    if (!transmissionOperation_) return;
    const uint32_t received = transmissionOperation_->receiveFrameCount();
    const uint32_t lost = transmissionOperation_->lostFrameCount();
    // Lost frames are measured against received ones: 5 lost with 100 received gives 0.05. With
    // none received the rate is 0, which avoids the division.
    lostRate_ = received == 0 ? 0.0f : static_cast<float>(lost) / static_cast<float>(received);
    // The counters start again, so each rate covers only the time since the last look, about 5
    // seconds.
    transmissionOperation_->resetQualityStatistics();
}

void VQVideoViewController::forceRelayOpenVideo() {
    // Cleared first, so that the next close is an ordinary one and does not open the relay again.
    isInForceRelayType_ = false;
    if (!termDevice_) return;
    sdk::SdkError error = 0;
    if (termDevice_->openForceRelay(kOpenTimeoutSec, &error)) {
        isPlaying_ = true;
        return;
    }
    handleTermDeviceError(error);
    isPlaying_ = false;
    hideSpinner();
    tell("openTermDeviceFail:", [this](auto& d) { d.openTermDeviceFail(this); });
}

void VQVideoViewController::handleOverAboutRelay() {
    // A limit already running is dropped, so the 180 seconds count anew from this call.
    relayTimer_.invalidate();
    relayTimer_ =
        ui::appkit::scheduleTimer(kRelayLimitSec, false, shared_from_this(), &VQVideoViewController::relayTimeOut);
    showPromptMessage("limitRelayTimeout3Minutes", kRelayNoticeSec);
}

void VQVideoViewController::relayTimeOut(ScheduledTimer&) {
    relayTimer_ = {};
    stopVideo();
}

// ---- the thumbnail

bool VQVideoViewController::writeThumbnail() {
    // False means that no new thumbnail was written, for whatever reason. stopVideo and
    // onTermDeviceClosed go on regardless, so a lost thumbnail does not hold up closing.
    if (!termDevice_ || !playVideoImage_.valid()) return false;
    const auto& folders = ui::appkit::AppKitApplication::shared().services().folders;
    if (!folders) return false;
    const std::string folder = folders->thumbnails();
    const std::string path = streamThumbnailPath(folder, termDevice_->deviceNumber.value_or(""));
    if (path.empty() || !ensureFolder(folder)) {
        std::fprintf(stderr, "live view: no thumbnail folder for this camera\n");
        return false;
    }
    const std::vector<uint8_t> jpeg = jpegDataOf(playVideoImage_, kThumbnailFactor);
    // An empty result stands for a failed encoding and must not replace the thumbnail of an
    // earlier stream.
    if (jpeg.empty() || !writeFileReplacing(path, jpeg)) {
        std::fprintf(stderr, "live view: the thumbnail %s was not written\n", path.c_str());
        return false;
    }
    return true;
}

// ---- the stream password

std::string VQVideoViewController::passwordEntryName() const {
    // The entry is named by device number, so each numbered camera has its own password.
    // termDevice_ is read untested: a camera must be set before this is called.
    return termDevice_->deviceNumber.value_or("") + kVideoPasswordEntrySuffix;
}

void VQVideoViewController::showPasswordView(const std::string& prefill) {
    if (!videoPasswordView) return;
    // The message from an earlier wrong try is hidden before the panel shows again.
    errorPasswordLabel->setHidden(true);
    videoPasswordString->setValue(prefill);
    videoPasswordView->setHidden(false);
    if (ui::Window* w = videoPasswordString->window()) w->makeFirstResponder(videoPasswordString);
}

void VQVideoViewController::hidePasswordView() {
    if (videoPasswordView && !videoPasswordView->isHidden()) videoPasswordView->setHidden(true);
}

void VQVideoViewController::videoPasswordDone(ui::View*) {
    std::string text = videoPasswordString->value();
    // An empty field is ignored and does not count as a wrong try.
    if (text.empty()) return;
    if (transmissionOperation_ && transmissionOperation_->authenPassword(text.c_str())) {
        ui::ClearSecret(videoPassword_);
        // Kept and stored only after the receiver has accepted it, so a mistyped password does not
        // replace the remembered one.
        videoPassword_ = text;
        videoPasswordInputTime_ = 0;
        videoPasswordView->setHidden(true);
        if (const auto& store = ui::appkit::AppKitApplication::shared().services().credentials) {
            const ui::CredentialError e = store->store(passwordEntryName(), ui::Secret{text});
            if (e != ui::CredentialError::Ok)
                std::fprintf(stderr, "live view: the stream password was not remembered (%s)\n", ui::ErrorName(e));
        }
    } else if (videoPasswordInputTime_++ == 2) {
        // The third wrong try: the counter stood at 0 and 1 for the first two, which only emptied
        // the field and showed the message, and at 2 now. It goes back to 0 and the stream is
        // given up.
        videoPasswordView->setHidden(true);
        videoPasswordInputTime_ = 0;
        stopVideo();
    } else {
        videoPasswordString->setValue("");
        errorPasswordLabel->setHidden(false);
    }
    // The only clearing the local copy needs, as the early return above leaves with an empty text.
    ui::ClearSecret(text);
}

void VQVideoViewController::videoPasswordCancel(ui::View*) {
    videoPasswordInputTime_ = 0;
    videoPasswordView->setHidden(true);
    // Without a password the encrypted stream is of no use, so cancelling stops it.
    stopVideo();
}

void VQVideoViewController::onVideoPasswordChanged() {
    if (!transmissionOperation_) return;
    if (transmissionOperation_->streamIsEncrypted()) {
        if (videoPasswordView && videoPasswordView->isHidden()) {
            videoPasswordInputTime_ = 0;
            // Left empty, unlike at opening, because the remembered password dates from before the
            // change.
            showPasswordView("");
        }
        return;
    }
    // The stream is plain now, so decryption must be off, and a panel still asking for the old
    // password goes away.
    transmissionOperation_->disableDecryption();
    hidePasswordView();
}

// ---- presentation

void VQVideoViewController::hideSpinner() {
    if (!openVideoProgressIndicator) return;
    openVideoProgressIndicator->stopAnimation();
    openVideoProgressIndicator->setHidden(true);
}

void VQVideoViewController::refreshVideoImage(const ui::SharedPixels& picture) {
    // Kept as well as shown, because writeThumbnail encodes this copy when the stream stops.
    playVideoImage_ = picture;
    if (videoPlayImageView) videoPlayImageView->setPixels(picture);
}

void VQVideoViewController::layoutImageView() {
    // The logo outlet is needed for both shapes, so without these three views nothing is moved at
    // all.
    if (!mouseDownSignBox || !logoTargetImageView || !videoImageTargetView) return;
    using ui::appkit::frameInSuperview;
    using ui::appkit::setFrameInSuperview;
    ui::Rect box = frameInSuperview(*mouseDownSignBox);
    const double W = box.width, H = box.height;
    // A 4:3 area with 2 points left above and below: a pane 304 high gives 300 by 400 wide.
    const double logoH = H - 4, logoW = 4 * (H - 4) / 3;
    // Multiplied crosswise, so that no rounding comes in: 1280 * 9 and 720 * 16 are both 11520,
    // while 640 * 9 is 5760 against 480 * 16, which is 7680. The 64-bit type rules out overflow.
    const bool wide = static_cast<int64_t>(videoWidth_) * 9 == static_cast<int64_t>(videoHeight_) * 16;
    // A 16:9 or full-pane picture fills the whole box while playing; any other is confined to the
    // 4:3 area that the logo uses.
    if (isPlaying_ && (wide || isFullScreenFlag_)) {
        if (isInSingleType_) {
            mouseDownSignBox->setBorderWidth(0);
            setFrameInSuperview(*logoTargetImageView, {(W - logoW) / 2, 2, logoW, logoH});
        } else {
            mouseDownSignBox->setBorderWidth(kPaneFrameWidth);
            setFrameInSuperview(*logoTargetImageView, {(W - 4 - logoW) / 2, box.y, logoW, logoH});
        }
        setFrameInSuperview(*videoImageTargetView, box);
    } else {
        mouseDownSignBox->setBorderWidth(kPaneFrameWidth);
        box.x = box.y = 0;
        setFrameInSuperview(*mouseDownSignBox, box);
        const ui::Rect logo{(W - 4 - logoW) / 2, 0, logoW, logoH};
        setFrameInSuperview(*logoTargetImageView, logo);
        setFrameInSuperview(*videoImageTargetView, logo);
    }
    // After the target has its new frame, since the picture fills the target's bounds.
    if (videoPlayImageView) videoPlayImageView->setFrame(videoImageTargetView->bounds());
    if (videoPasswordView && mouseDownTrackView) {
        const ui::Rect track = mouseDownTrackView->frame();
        ui::Rect p = frameInSuperview(*videoPasswordView);
        // Centred on the track view: a panel 240 wide on a track of 400 starts at 80.
        p.x = (track.width - p.width) / 2;
        p.y = (track.height - p.height) / 2;
        setFrameInSuperview(*videoPasswordView, p);
    }
}

// ---- the frame thread

void VQVideoViewController::startFrameThread() {
    endFrameThread(); // a stream opened again without a close: its thread goes first
    auto s = std::make_shared<VideoFrameStream>();
    s->id = ++streams_;
    // Everything the thread needs is copied or shared into the stream here, so that it does not
    // read the view's members while the main thread changes them.
    s->receiver = transmissionOperation_;
    s->width = videoWidth_;
    s->height = videoHeight_;
    s->relayed = configureDict_["Forward-Flags"] == "True";
    s->view = weak_from_this();
    s->frameTaken = frameTakenHook_;
    s->recording = recording_;
    // Both flags before the thread exists, so a stop right after the start still ends it.
    s->shouldReceive = true;
    s->threadIsRunning = true;
    // Published before the thread starts, because the work it posts runs only while stream_ is
    // this very stream.
    stream_ = s;
    videoFrameRecieveThread_ = std::thread(&VQVideoViewController::videoFrameRecieveThreadFunc, std::move(s));
}

void VQVideoViewController::endFrameThread() {
    // A second call for the same stream does nothing, so the several closing paths may each call
    // this.
    if (!stream_ || stream_->ended) return;
    // From here on nothing the thread posted touches the view, whenever it runs.
    stream_->ended = true;
    // Polled and not joined outright, so that a thread held up in the receiver or decoder blocks
    // the main thread only for about kFrameThreadStopSteps * kFrameThreadStopStepMs milliseconds.
    if (stream_->shouldReceive.exchange(false)) {
        for (int i = 0; i < kFrameThreadStopSteps && stream_->threadIsRunning.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(kFrameThreadStopStepMs));
    }
    // Joined or detached, but not left as it is: assigning to or destroying a std::thread that is
    // still joinable ends the program. The join is short, as threadIsRunning falls in the thread's
    // last statement.
    if (videoFrameRecieveThread_.joinable()) {
        if (stream_->threadIsRunning.load()) {
            // It keeps its buffer and decoder and ends on its own.
            videoFrameRecieveThread_.detach();
            std::fprintf(stderr, "live view: the frame thread of stream %llu did not stop within %d ms; left to end\n",
                         static_cast<unsigned long long>(stream_->id), kFrameThreadStopStepMs * kFrameThreadStopSteps);
        } else {
            videoFrameRecieveThread_.join();
        }
    }
    stream_->canCapture = false;
    stream_->canRecord = false;
    // What the thread leaves on screen at its end.
    if (videoPlayImageView) videoPlayImageView->setImageNamed(kVideoPlaceholderImage);
    if (videoImageTargetView) videoImageTargetView->setHidden(true);
}

// Takes frames until shouldReceive falls. Each goes through the key-frame gate, the decoder and
// the rescaler, and one that fails on the way is dropped without ending the loop. The thread owns
// its decoder and buffer and reaches the view only through onMain.
void VQVideoViewController::videoFrameRecieveThreadFunc(std::shared_ptr<VideoFrameStream> s) {
    // Main-thread work of this stream: dropped once the view is gone or the stream has ended (the
    // flag is the main thread's own, so the test and the work cannot race).
    auto onMain = [s](std::function<void(VQVideoViewController&)> fn) {
        // A stopped stream posts nothing: the view, and the model, may be gone already.
        if (!s->shouldReceive.load()) return;
        ui::appkit::performOnMainThread(s->view, [s, fn = std::move(fn)] {
            auto v = s->view.lock();
            // A view that plays a newer stream has another stream_, so late pictures of the old
            // one cannot appear in it.
            if (v && v->stream_ == s && !s->ended) fn(*v);
        });
    };

    const bool usable = sizeIsUsable(s->width, s->height);
    const size_t pixels = usable ? static_cast<size_t>(s->width) * static_cast<size_t>(s->height) : 0;
    // Allocated at four bytes a pixel although the picture copied out below takes three: 3,686,400
    // against 2,764,800 for 1280 by 720. Empty when the size is unusable, in which case no decoder
    // is made to write into it.
    std::vector<uint8_t> buffer(pixels * 4);
    s->videoThreadIsRunning = true;
    s->canRecord = true;
    codec::VDecodeRecord* decoder = nullptr;
    // Starts at -1 so that the first frame's type counts as a change and makes the first decoder.
    int codeType = -1;
    KeyFrameGate gate;
    bool relayTested = false;
    bool delivered = false;

    while (s->shouldReceive.load()) {
        std::shared_ptr<sdk::VideoFrame> frame = s->receiver->getVideoFrame();
        if (!frame) {
            std::this_thread::sleep_for(std::chrono::microseconds(kIdleWaitUs));
            continue;
        }
        s->framesTaken.fetch_add(1);
        if (s->frameTaken) s->frameTaken();
        if (!delivered) {
            delivered = true;
            // The first frame stops the no-data guard whether or not it can be decoded; otherwise
            // the guard would send a working stream to the relay.
            onMain([](VQVideoViewController& v) { v.receiveVideoDataTimer_.invalidate(); });
        }
        // The type may change within a stream, so the old decoder is freed and one for the new
        // type made. If that fails, frames are dropped until the type changes again.
        if (frame->getCodeType() != codeType) {
            if (decoder) codec::UnInitVDecode(decoder);
            decoder = nullptr;
            codeType = frame->getCodeType();
            if (usable) {
                decoder = codec::InitVDecode(codeType, s->width, s->height, 0);
                if (decoder) s->decodersMade.fetch_add(1);
            }
        }
        // Comes after the decoder change, so that a refused frame still brings the decoder up to
        // date.
        if (!gate.admit(frame->isKeyFrame(), frame->isShouldForceDecode())) continue;
        const uint8_t* data = nullptr;
        int length = 0;
        frame->getFrameData(&data, &length);
        uint8_t* picture = nullptr;
        // The decoder is tested first, because it is null for an unusable size or after a failed
        // start.
        if (!decoder || codec::DecodeVideoFrame(decoder, data, length, &picture, nullptr) != 0) continue;
        s->framesDecoded.fetch_add(1);
        // True for the first decoded frame of a relayed stream only, so the notice and the time
        // limit come once per stream.
        const bool testRelay = !relayTested && s->relayed;
        relayTested = true;
        // Posted for each decoded frame; the tests on what is hidden turn the repeats into no
        // work.
        onMain([testRelay](VQVideoViewController& v) {
            if (testRelay) v.handleOverAboutRelay();
            if (v.openVideoProgressIndicator && !v.openVideoProgressIndicator->isHidden()) v.hideSpinner();
            if (v.videoImageTargetView && v.videoImageTargetView->isHidden()) {
                v.videoPlayImageView->setImageNamed(kVideoPlaceholderImage);
                v.videoImageTargetView->setHidden(false);
            }
        });
        if (codec::RescaleVideoFrame(picture, s->width, s->height, 0, buffer.data(), s->width, s->height, 1) != 0)
            continue;
        // The recording's hook, before the picture is handed on.
        if (const uint64_t full = s->recording ? s->recording->appendPicture(buffer.data(), s->width, s->height) : 0)
            onMain([full](VQVideoViewController& v) { v.noFreeSpaceFor(full); });
        // The picture owns a copy: the buffer is overwritten by the next frame.
        ui::SharedPixels image;
        // Three bytes a pixel, matching the stride and RGB24 set below; the rest of the buffer is
        // not part of the picture.
        image.bytes = std::make_shared<const std::vector<uint8_t>>(buffer.begin(), buffer.begin() + pixels * 3);
        image.width = s->width;
        image.height = s->height;
        image.stride = s->width * 3;
        image.format = ui::PixelFormat::RGB24;
        onMain([image = std::move(image)](VQVideoViewController& v) { v.refreshVideoImage(image); });
        s->picturesPosted.fetch_add(1);
        // Set only once a picture has been posted. The main thread may not have run that post yet,
        // which is why writeThumbnail also checks that its picture is valid.
        s->canCapture = true;
    }

    if (decoder) codec::UnInitVDecode(decoder);
    std::vector<uint8_t>().swap(buffer);
    s->videoThreadIsRunning = false;
    s->canCapture = false;
    s->canRecord = false;
    // Must stay last: endFrameThread waits for this flag and then joins, counting on there being
    // nothing left to do.
    s->threadIsRunning = false;
}

} // namespace vq::app
