// The video tab: the main stream's settings as general configuration keys, both ways, with the
// camera's administrator credentials. One table maps each key to its control and value texts,
// for writing and for filling alike; the frame rate is the one typed value, checked by the mains
// frequency before anything is sent.
#include <algorithm>
#include <string>
#include <vector>

#include "app/video/MainsFrameRate.h"
#include "app/video/VideoSettingTable.h"
#include "settings/VQLocalProtertySettingWindowController.h"

namespace vq::app {

using C = VQLocalProtertySettingWindowController;
using Kind = LocalReply::Kind;

namespace {

constexpr const char* kFpsKey = "CONFIG_VIDEO_FPS";
constexpr const char* kWidthKey = "CONFIG_VIDEO_WIDTH";

using VideoKey = VideoSettingRow<C>;

// In the order of filling and of the cache update after Apply.
const std::vector<VideoKey>& videoKeys() {
    static const std::vector<VideoKey> keys = {
        {"CONFIG_VIDEO_FORMAT", &C::videoViewCompressPopUpButton, nullptr, nullptr, {"H264", "MPEG4"}},
        {kWidthKey, &C::videoViewResolutionPopUpButton, nullptr, nullptr, {"1280", "640", "320", "160"}},
        {kFpsKey, nullptr, nullptr, nullptr, {}, true},
        {"CONFIG_VIDEO_BANDWIDTH",
         &C::videoViewBandPopUpButton,
         nullptr,
         nullptr,
         {"128", "192", "256", "384", "512", "768", "1024", "1536", "2048", "0"}},
        {"CONFIG_VIDEO_QUALITY", &C::videoViewQualityPopUpButton, nullptr, nullptr, {"1", "2", "3", "4", "5"}},
        {"CONFIG_VIDEO_FREQ", &C::videoViewPowerFrequencyPopUpButton, nullptr, nullptr, {"50", "60"}},
        {"CONFIG_VIDEO_MFLIP", &C::videoViewConvertCameraPopUpButton, nullptr, nullptr, {"0", "1", "2", "3"}},
        {"CONFIG_VIDEO_RATECONTROL", nullptr, &C::videoViewCodeStreamIsVariable, nullptr, {"bitrate", "quality"}},
        {"CONFIG_VIDEO_INPUTOSDENABLE", nullptr, nullptr, &C::videoViewShowTimeLabel, {"no", "yes"}},
        {"CONFIG_VIDEO_ENABLE_RTPAUHEADER", nullptr, nullptr, &C::videoViewInitAUheader, {"no", "yes"}},
        {"CONFIG_VIDEO_ENABLE_DELAYOPT", nullptr, nullptr, &C::videoViewInitDelayEffect, {"no", "yes"}},
    };
    return keys;
}

} // namespace

std::vector<std::string> C::videoReadKeys(const std::string& platform) {
    const bool zep = platform == kPlatformZep6930;
    std::vector<std::string> keys = {"CONFIG_VIDEO_FORMAT",
                                     kWidthKey,
                                     zep ? kFpsKey : "CONFIG_VIDEO_MAXFPS",
                                     "CONFIG_VIDEO_QUALITY",
                                     "CONFIG_VIDEO_BANDWIDTH",
                                     "CONFIG_VIDEO_RATECONTROL",
                                     "CONFIG_VIDEO_FREQ",
                                     "CONFIG_VIDEO_INPUTOSDENABLE",
                                     "CONFIG_VIDEO_ENABLE_RTPAUHEADER",
                                     "CONFIG_VIDEO_ENABLE_DELAYOPT"};
    if (zep) keys.emplace_back("CONFIG_VIDEO_MFLIP");
    return keys;
}

void C::videoViewRefresh(ui::View*) {
    const sdk::TermDeviceRef device = getTermDevice();
    startConfigRead(*videoViewLocalSetting,
                    videoReadKeys(device ? device->platform.value_or(std::string()) : std::string()));
}

void C::videoViewDone(ui::View*) {
    sendVideo(true);
}

void C::videoViewApply(ui::View*) {
    sendVideo(false);
}

void C::videoViewShowAdvanceSettingView(ui::View*) {
    videoViewAdvanceSettingView->setHidden(!videoViewAdvanceSettingView->isHidden());
}

void C::sendVideo(bool done) {
    const sdk::TermDeviceRef device = getTermDevice();
    const bool zep = device && device->platform == kPlatformZep6930;
    lan::LanDict config;
    for (const VideoKey& k : videoKeys()) {
        if (k.field) {
            const std::string fps = videoViewMaxFps->value();
            const int frequency = videoViewPowerFrequencyPopUpButton->list().selectedTag();
            const std::optional<long> highest = highestFrameRateAtMains(frequency);
            if (fps.empty() || !highest) continue;
            if (!frameRateWithin(fps, *highest)) {
                show(frameRateRefusedKey(frequency));
                window_->makeFirstResponder(videoViewMaxFps);
                return;
            }
            config[k.key] = fps;
            continue;
        }
        // The 1280 width only where the camera has it.
        if (k.key == std::string(kWidthKey) && videoViewResolutionPopUpButton->list().selectedTag() == 0 && !zep)
            continue;
        if (auto text = videoControlText(*this, k)) config[k.key] = *text;
    }
    if (startConfigWrite(*videoViewLocalSetting, config)) isVideoViewDone = done;
}

void C::videoReadReply(const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Success:
        for (const VideoKey& k : videoKeys())
            if (auto v = result->get(k.key)) videoDict[k.key] = *v;
        videoViewRefreshSuccess();
        break;
    case Kind::Failure:
        show("kIpcamLocalVideoViewRefreshFail");
        for (const VideoKey& k : videoKeys())
            videoDict.erase(k.key);
        videoViewRefreshSuccess();
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    }
}

void C::videoWriteReply(const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout"); // the window stays, also after Done
        break;
    case Kind::Success:
        if (isVideoViewDone)
            closeWindow();
        else
            videoCacheAfterApply();
        break;
    case Kind::Failure:
        show("kIpcamLocalVideoViewSettingFail");
        if (isVideoViewDone) closeWindow();
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    }
}

// What was applied, from the controls as they stand now, under the keys the write used; so a
// read that does not bring a key back still shows the value last applied.
void C::videoCacheAfterApply() {
    for (const VideoKey& k : videoKeys()) {
        if (k.field) {
            const std::string fps = videoViewMaxFps->value();
            if (fps.empty()) continue;
            if (!judgeWhetherIsNotDigitString(fps)) {
                show("kIpcamLocalVideoViewMaxFpsIsWrong");
                return; // the rest of the order is not stored
            }
            videoDict[k.key] = fps;
            continue;
        }
        if (auto text = videoControlText(*this, k)) videoDict[k.key] = *text;
    }
}

void C::videoViewRefreshSuccess() {
    for (const VideoKey& k : videoKeys()) {
        const auto it = videoDict.find(k.key);
        if (k.field) {
            // Always set: empty when the cache has no frame rate.
            videoViewMaxFps->setValue(it == videoDict.end() ? std::string() : it->second);
            continue;
        }
        if (it == videoDict.end()) continue;
        showVideoControlText(*this, k, it->second);
    }
}

} // namespace vq::app
