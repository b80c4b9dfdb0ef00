// The live view's pan/tilt head (directions corrected for a mirrored or flipped picture, centre,
// both cruises, presets with their thumbnails) and its stream settings, with the camera's answers
// to them turned into messages to the window and into configureDict; also the relays of the
// cloud property window's reads and writes, which reach the view as the playing camera's delegate.
#include <cstdio>
#include <cstdlib>

#include "app/image/ImageFile.h"
#include "app/prompt/VQPromptMessageWindowController.h"
#include "app/video/VQVideoViewController.h"
#include "ui/appkit/Application.h"

namespace vq::app {

namespace {
// Turns the view's controls into camera requests, and the camera's later answers into delegate
// messages. Requests carry a text tag, which many of the answer handlers use to tell what was
// asked; preset tags also hold the preset's number. A single changed setting waits in
// configureBackDict_ and is copied to configureDict_ when the camera confirms it, while the
// combined picture settings are written there directly from their tag. Head moves are corrected
// with VideoMflip_, which is read again from the camera after a few moves.
constexpr double kControlTimeoutSec = 15.0;
constexpr double kOtherPlatformNoticeSec = 2.0;
constexpr const char* kMflipKey = "CONFIG_VIDEO_MFLIP";

// A tag without text becomes an empty string, so the handlers can compare it without a separate
// check.
std::string tagText(const sdk::Value& tag) {
    return sdk::valueText(tag).value_or("");
}

// The tail of the configuration tags' relays.
bool isVideoPropertyTag(const std::string& t) {
    return t == kVideoPropertyTag;
}
bool isAudioPropertyTag(const std::string& t) {
    return t == kAudioPropertyTag;
}
} // namespace

// Returns 0 for no match, which callers use as false. With a suffix that does not begin with a
// digit, "3" plus the suffix gives 3 and "7" plus the suffix gives 0.
int64_t presetOfTag(const std::string& tag, const std::string& suffix) {
    // One to four decimal digits, then exactly the suffix; only presets 1 to 4 count.
    size_t digits = 0;
    while (digits < tag.size() && tag[digits] >= '0' && tag[digits] <= '9')
        ++digits;
    // The comparison runs to the end of the tag, so extra text after the suffix is refused. The
    // limit of four digits keeps the number far from overflow.
    if (digits == 0 || digits > 4 || tag.compare(digits, std::string::npos, suffix) != 0) return 0;
    const int64_t n = std::strtol(tag.substr(0, digits).c_str(), nullptr, 10);
    return n >= 1 && n <= 4 ? n : 0;
}

// Uncorrected codes are 0 left, 1 right, 2 up and 3 down. An mflip of 1 swaps left and right, 2
// swaps up and down, and 3 swaps both: Up with 3 gives 3, while Left with 2 stays 0.
int32_t directionCode(PtzDirection d, int64_t mflip) {
    const bool mirrored = mflip == 1 || mflip == 3;
    const bool flipped = mflip == 2 || mflip == 3;
    switch (d) {
    case PtzDirection::Left:
        return mirrored ? 1 : 0;
    case PtzDirection::Right:
        return mirrored ? 0 : 1;
    case PtzDirection::Up:
        return flipped ? 3 : 2;
    case PtzDirection::Down:
        return flipped ? 2 : 3;
    }
    return 0;
}

// An empty result means that there is no usable path. Folder "/t", file name "cam" and preset 2
// give "/t/cam-2.png".
std::string presetThumbnailPath(const std::string& thumbnailFolder, const std::string& serial, int64_t n) {
    const std::string name = fileNameOfSerial(serial);
    // Without this check, cameras with an empty file name would all share one thumbnail per
    // preset.
    if (thumbnailFolder.empty() || name.empty()) return {};
    return thumbnailFolder + "/" + name + "-" + std::to_string(n) + ".png";
}

// ---- pan/tilt

int32_t VQVideoViewController::holderStep() const {
    // The stored speed counts from 0 and the step from 1: "4" gives 5, and a missing or
    // non-numeric value gives 1.
    const auto it = configureDict_.find("configureHolderSpeed");
    return (it == configureDict_.end() ? 0 : std::atoi(it->second.c_str())) + 1;
}

// The caller must have checked termDevice_. True means only that the request was accepted; the
// outcome arrives in the PTZ answer handlers.
bool VQVideoViewController::sendPTZ(int32_t action, int32_t step, const std::string& tag) {
    sdk::SdkError error = 0;
    if (termDevice_->operatePTZ(action, step, 0, kControlTimeoutSec, sdk::Value(tag), &error)) return true;
    handleTermDeviceError(error);
    return false;
}

void VQVideoViewController::getVideoOverturnConfigure() {
    // Reset before the playing check, so the count starts again even when no request goes out. The
    // answer sets VideoMflip_ in onGetTermGeneralConfigSuccess.
    YuntaiActionTime_ = 0;
    if (!isPlaying_) return;
    const std::vector<std::string> names{kMflipKey};
    sdk::SdkError error = 0;
    if (!termDevice_->getGeneralConfig(&names, kControlTimeoutSec, sdk::Value(std::string(kMflipTag)), &error))
        handleTermDeviceError(error);
}

void VQVideoViewController::moveVideo(PtzDirection direction, const char* tag) {
    if (!termDevice_ || !isPlaying_) return;
    // A value the camera should not have (outside 0 to 3) is taken as no correction: sending the
    // previous move again could turn the head the other way.
    const int64_t mflip = VideoMflip_ >= 0 && VideoMflip_ <= 3 ? VideoMflip_ : 0;
    ptzOpType_ = directionCode(direction, mflip);
    // From a count of 0, three accepted moves bring it to 3; the fourth asks for the flip setting,
    // resets the count and then counts itself as 1. This move's code is already worked out, so a
    // new value serves later moves only.
    if (YuntaiActionTime_ == 3) getVideoOverturnConfigure();
    // A refused move is not counted.
    if (sendPTZ(ptzOpType_, holderStep(), tag)) ++YuntaiActionTime_;
}

void VQVideoViewController::moveVideoLeft() {
    moveVideo(PtzDirection::Left, "configureMoveVideoLeft");
}
void VQVideoViewController::moveVideoRight() {
    moveVideo(PtzDirection::Right, "configureMoveVideoRight");
}
void VQVideoViewController::moveVideoUp() {
    moveVideo(PtzDirection::Up, "configureMoveVideoUp");
}
void VQVideoViewController::moveVideoDown() {
    moveVideo(PtzDirection::Down, "configureMoveVideoDown");
}

// The centre is the same in a mirrored picture, so no correction is applied, and the move does not
// count towards reading the flip setting again.
void VQVideoViewController::moveToCenter() {
    if (!termDevice_ || !isPlaying_) return;
    sendPTZ(kPtzCentre, holderStep(), "configureMoveVideoMiddle");
}

void VQVideoViewController::horizontalCruise() {
    if (!termDevice_ || !isPlaying_) return;
    // The same call starts and stops the cruise. The flag changes only when the request is
    // accepted, so after a refused stop the next call tries to stop again.
    const int32_t action = isHScanIsRuning_ ? kPtzCruiseStop : kPtzHorizontalCruise;
    if (sendPTZ(action, holderStep(), "configureHorizontalCruise")) isHScanIsRuning_ = action != kPtzCruiseStop;
}

void VQVideoViewController::verticalCruise() {
    if (!termDevice_ || !isPlaying_) return;
    // Uses its own flag, but the stop action is the one the horizontal cruise sends too.
    const int32_t action = isVScanIsRuning_ ? kPtzCruiseStop : kPtzVerticalCruise;
    if (sendPTZ(action, holderStep(), "configureVerticalCruise")) isVScanIsRuning_ = action != kPtzCruiseStop;
}

void VQVideoViewController::setReservedPosition(int64_t n) {
    // A picture must be available because the preset's thumbnail is taken from it when the camera
    // confirms.
    if (!termDevice_ || !isPlaying_ || !isCanCaptureNow()) return;
    // A camera that reports no platform also compares as different and gets the notice.
    if (termDevice_->platform != std::optional<std::string>(kNoFullPanePlatform)) {
        showPromptMessage("kIpcamVersionBeforeZEP6930", kOtherPlatformNoticeSec);
        return;
    }
    // The number travels in the tag: preset 2 sends "2" plus the suffix, and presetOfTag gets the
    // 2 back from the answer.
    sendPTZ(kPtzSetPreset, static_cast<int32_t>(n), std::to_string(n) + kSetPresetTagSuffix);
}

// Needs neither a picture nor a certain platform, since nothing is captured on the way to a
// preset.
void VQVideoViewController::gotoReservedPosition(int64_t n) {
    if (!termDevice_ || !isPlaying_) return;
    sendPTZ(kPtzGotoPreset, static_cast<int32_t>(n), std::to_string(n) + kGotoPresetTagSuffix);
}

// Saves the current frame as the preset's thumbnail; false means that no new one was written.
bool VQVideoViewController::captureForPreset(int64_t n) {
    // Checked again because the camera's answer comes some time after the request, and playback
    // may have ended in between.
    if (!termDevice_ || !isCanCaptureNow() || !playVideoImage_.valid()) return false;
    const auto& folders = ui::appkit::AppKitApplication::shared().services().folders;
    if (!folders) return false;
    const std::string folder = folders->thumbnails();
    const std::string path = presetThumbnailPath(folder, termDevice_->deviceNumber.value_or(""), n);
    if (path.empty() || !ensureFolder(folder)) {
        std::fprintf(stderr, "live view: no thumbnail folder for this camera's preset\n");
        return false;
    }
    const std::vector<uint8_t> jpeg = jpegDataOf(playVideoImage_, kPresetThumbnailFactor);
    // An empty encoding is caught before the write, so an earlier thumbnail is left as it was.
    if (jpeg.empty() || !writeFileReplacing(path, jpeg)) {
        std::fprintf(stderr, "live view: the preset thumbnail %s was not written\n", path.c_str());
        return false;
    }
    return true;
}

// Sends nothing to the camera; the next head request picks the value up through holderStep, so 4
// here becomes step 5.
void VQVideoViewController::setHolderSpeed(int64_t n) {
    configureDict_["configureHolderSpeed"] = std::to_string(n);
}

// ---- stream settings

bool VQVideoViewController::requestFrameSize(int32_t index, const std::string& width) {
    sdk::SdkError error = 0;
    if (!termDevice_->setFrameSize(index, kControlTimeoutSec, sdk::Value(std::string("configureFrameSize")), &error)) {
        handleTermDeviceError(error);
        return false;
    }
    // Noted only after the request was accepted; it becomes the current width when
    // onSetTermFramesizeSuccess copies it.
    configureBackDict_["width"] = width;
    return true;
}

void VQVideoViewController::setHighDefinition() {
    if (!termDevice_ || !isPlaying_) return;
    if (termDevice_->platform != std::optional<std::string>(kNoFullPanePlatform)) {
        showPromptMessage("kIpcamVersionBeforeZEP6930", kOtherPlatformNoticeSec);
        return;
    }
    // Index 0 and "1280" are the same pair as the first entry of the table in setFrameSize, so the
    // two must agree.
    requestFrameSize(0, "1280");
}

// Keeps no pending values: the tag alone tells onSetTermVisualEffectSuccess which set was asked
// for.
void VQVideoViewController::setVisualEffect(int32_t resolution, int32_t quality, int32_t bitrate, const char* tag) {
    if (!termDevice_) return;
    sdk::SdkError error = 0;
    if (!termDevice_->setVisualEffect(resolution, quality, bitrate, kControlTimeoutSec, sdk::Value(std::string(tag)),
                                      &error))
        handleTermDeviceError(error);
}

void VQVideoViewController::setStandardDefinition() {
    // The success handler stores width 640, quality 3 and bitrate 256 for this tag, so a change to
    // these numbers has to be made there as well.
    setVisualEffect(1, 3, 256, kStandardDefinitionTag);
}

void VQVideoViewController::setFluency() {
    // Matches the 320, 5 and 128 that the success handler stores for this tag.
    setVisualEffect(2, 5, 128, kFluencyTag);
}

bool VQVideoViewController::setFrameSize(int32_t index) {
    if (!termDevice_) return false;
    static const char* const kWidths[] = {"1280", "640", "320", "160"};
    // The camera object refuses an index it does not know; no width is pending then.
    return requestFrameSize(index, index >= 0 && index <= 3 ? kWidths[index] : "");
}

bool VQVideoViewController::setVideoQuality(int32_t q) {
    if (!termDevice_) return false;
    sdk::SdkError error = 0;
    // The caller's quality counts from 0 and the camera's from 1, so a q of 2 is sent as 3; the
    // pending entry holds the 3.
    if (!termDevice_->setImageQuality(1, q + 1, kControlTimeoutSec, sdk::Value(std::string("configureVideoQuality")),
                                      &error)) {
        handleTermDeviceError(error);
        return false;
    }
    configureBackDict_["quality"] = std::to_string(q + 1);
    return true;
}

bool VQVideoViewController::setvideoBitRate(int32_t kbits) {
    if (!termDevice_) return false;
    sdk::SdkError error = 0;
    if (!termDevice_->setBitrate(kbits, kControlTimeoutSec, sdk::Value(std::string("configurevideoBitRate")), &error)) {
        handleTermDeviceError(error);
        return false;
    }
    // The pending bitrate is the value as sent, with no conversion.
    configureBackDict_["bitrate"] = std::to_string(kbits);
    return true;
}

// With nothing pending, configureDict_ keeps its value. The pending entry is not removed after the
// copy.
void VQVideoViewController::copyPending(const char* key) {
    const auto it = configureBackDict_.find(key);
    if (it != configureBackDict_.end()) configureDict_[key] = it->second;
}

// ---- the camera's answers

void VQVideoViewController::onOperateTermPTZSuccess(const sdk::TermDeviceRef&, const sdk::Value& tag) {
    const std::string t = tagText(tag);
    // A tag that names no preset gives 0 in both tests, so answers to plain moves, centring and
    // cruises pass without a message.
    if (const int64_t n = presetOfTag(t, kSetPresetTagSuffix)) {
        // Taken before the delegate is told, so a window that loads the thumbnail on this message
        // finds the new one. The result is ignored because the camera has stored the preset either
        // way.
        captureForPreset(n);
        tell("onSetReservedPositionSuccess:sender:", [&](auto& d) { d.onSetReservedPositionSuccess(n, this); });
    } else if (const int64_t g = presetOfTag(t, kGotoPresetTagSuffix)) {
        tell("onGotoReservedPositionSuccess:sender:", [&](auto& d) { d.onGotoReservedPositionSuccess(g, this); });
    }
}

// No capture here, so a thumbnail from an earlier success stays in place.
void VQVideoViewController::onOperateTermPTZFail(const sdk::TermDeviceRef&, const sdk::Value& tag, int64_t) {
    const std::string t = tagText(tag);
    if (const int64_t n = presetOfTag(t, kSetPresetTagSuffix))
        tell("onSetReservedPositionFail:sender:", [&](auto& d) { d.onSetReservedPositionFail(n, this); });
    else if (const int64_t g = presetOfTag(t, kGotoPresetTagSuffix))
        tell("onGotoReservedPositionFail:sender:", [&](auto& d) { d.onGotoReservedPositionFail(g, this); });
}

void VQVideoViewController::onSetTermFramesizeSuccess(const sdk::TermDeviceRef&, const sdk::Value& tag) {
    // Answers with other tags neither confirm the pending width nor reach the delegate.
    if (tagText(tag) != "configureFrameSize") return;
    copyPending("width");
    tell("setFrameSizeSuccess", [](auto& d) { d.setFrameSizeSuccess(); });
}

// configureDict_ is not touched, so it still holds the last confirmed width.
void VQVideoViewController::onSetTermFramesizeFail(const sdk::TermDeviceRef&, const sdk::Value&, int64_t) {
    tell("setFrameSizeFail", [](auto& d) { d.setFrameSizeFail(); });
}

void VQVideoViewController::onSetTermFramerateFail(const sdk::TermDeviceRef&, const sdk::Value&, int64_t) {
    // The camera object reports a frame-size time-out here.
    tell("setFrameSizeFail", [](auto& d) { d.setFrameSizeFail(); });
}

// The tag is not looked at, so an image quality success from any request confirms the pending
// value.
void VQVideoViewController::onSetTermImageQualitySuccess(const sdk::TermDeviceRef&, const sdk::Value&) {
    copyPending("quality");
    tell("setVideoQualitySuccess", [](auto& d) { d.setVideoQualitySuccess(); });
}

void VQVideoViewController::onSetTermImageQualityFail(const sdk::TermDeviceRef&, const sdk::Value&, int64_t) {
    tell("setVideoQualityFail", [](auto& d) { d.setVideoQualityFail(); });
}

void VQVideoViewController::onSetTermBitrateSuccess(const sdk::TermDeviceRef&, const sdk::Value&) {
    copyPending("bitrate");
    tell("setVideoBitRateSuccess", [](auto& d) { d.setVideoBitRateSuccess(); });
}

void VQVideoViewController::onSetTermBitrateFail(const sdk::TermDeviceRef&, const sdk::Value&, int64_t) {
    tell("setVideoBitRateFail", [](auto& d) { d.setVideoBitRateFail(); });
}

// Each value is stored just before its own message, so a delegate that reads configureDict_ then
// finds it. At the first message only the width is new.
void VQVideoViewController::onSetTermVisualEffectSuccess(const sdk::TermDeviceRef&, const sdk::Value& tag) {
    const std::string t = tagText(tag);
    const bool standard = t == kStandardDefinitionTag;
    if (!standard && t != kFluencyTag) return;
    configureDict_["width"] = std::string(standard ? "640" : "320");
    tell("setFrameSizeSuccess", [](auto& d) { d.setFrameSizeSuccess(); });
    configureDict_["quality"] = std::string(standard ? "3" : "5");
    tell("setVideoQualitySuccess", [](auto& d) { d.setVideoQualitySuccess(); });
    configureDict_["bitrate"] = std::string(standard ? "256" : "128");
    tell("setVideoBitRateSuccess", [](auto& d) { d.setVideoBitRateSuccess(); });
}

// One request covered three settings, so its failure is reported as three.
void VQVideoViewController::onSetTermVisualEffectFail(const sdk::TermDeviceRef&, const sdk::Value&, int64_t) {
    tell("setFrameSizeFail", [](auto& d) { d.setFrameSizeFail(); });
    tell("setVideoQualityFail", [](auto& d) { d.setVideoQualityFail(); });
    tell("setVideoBitRateFail", [](auto& d) { d.setVideoBitRateFail(); });
}

void VQVideoViewController::onGetTermGeneralConfigSuccess(const sdk::TermDeviceRef& device, const sdk::Dict& attributes,
                                                          const sdk::Value& tag) {
    const std::string t = tagText(tag);
    if (isVideoPropertyTag(t)) {
        tell("onGetTermGeneralConfigureVideoSuccess:attributes:",
             [&](auto& d) { d.onGetTermGeneralConfigureVideoSuccess(device, attributes); });
    } else if (isAudioPropertyTag(t)) {
        tell("onGetTermGeneralConfigureAudioSuccess:attributes:",
             [&](auto& d) { d.onGetTermGeneralConfigureAudioSuccess(device, attributes); });
    } else if (t == kMflipTag) {
        const auto it = attributes.find(kMflipKey);
        // An answer without the key leaves VideoMflip_ as it was, while a value that cannot be
        // used resets it to 0.
        if (it == attributes.end()) return;
        const std::string v = sdk::valueText(it->second).value_or("");
        char* end = nullptr;
        // end shows where the number stopped: "2" is taken as 2, while "2x", "7" and an empty text
        // all give 0.
        const long value = std::strtol(v.c_str(), &end, 10);
        // Anything but a whole number 0 to 3 means no correction.
        VideoMflip_ = !v.empty() && end && *end == '\0' && value >= 0 && value <= 3 ? value : 0;
    }
}

// A failed read of the flip setting sends no message, and VideoMflip_ keeps its last value for the
// following moves.
void VQVideoViewController::onGetTermGeneralConfigFail(const sdk::TermDeviceRef& device, const sdk::Value& tag,
                                                       int64_t error) {
    const std::string t = tagText(tag);
    if (isVideoPropertyTag(t))
        tell("onGetTermGeneralConfigureVideoFail:error:",
             [&](auto& d) { d.onGetTermGeneralConfigureVideoFail(device, error); });
    else if (isAudioPropertyTag(t))
        tell("onGetTermGeneralConfigureAudioFail:error:",
             [&](auto& d) { d.onGetTermGeneralConfigureAudioFail(device, error); });
}

// Called by the general configuration answer handlers in the audio part of the class; error is
// used only when ok is false, and they pass 0 with a success.
void VQVideoViewController::relayGeneralConfigSet(const sdk::TermDeviceRef& device, const std::string& tag, bool ok,
                                                  int64_t error) {
    if (isVideoPropertyTag(tag)) {
        if (ok)
            tell("onSetTermGeneralConfigureVideoSuccess:",
                 [&](auto& d) { d.onSetTermGeneralConfigureVideoSuccess(device); });
        else
            tell("onSetTermGeneralConfigureVideoFail:error:",
                 [&](auto& d) { d.onSetTermGeneralConfigureVideoFail(device, error); });
    } else if (isAudioPropertyTag(tag)) {
        if (ok)
            tell("onSetTermGeneralConfigureAudioSuccess:",
                 [&](auto& d) { d.onSetTermGeneralConfigureAudioSuccess(device); });
        else
            tell("onSetTermGeneralConfigureAudioFail:error:",
                 [&](auto& d) { d.onSetTermGeneralConfigureAudioFail(device, error); });
    }
}

} // namespace vq::app
