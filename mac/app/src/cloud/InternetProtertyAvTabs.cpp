// The cloud property window's video and audio tabs: the camera's settings as general
// configuration entries, read and written through the camera object with a tag each tab's answers
// are known by. One table per tab maps each entry to its control and value texts, for sending, for
// the previous values and for showing what the camera answered.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/cloud/VQInternetProtertySettingWindowController.h"
#include "app/video/MainsFrameRate.h"
#include "app/video/VideoSettingTable.h"
#include "session/SdkError.h"

namespace vq::app {

using C = VQInternetProtertySettingWindowController;

namespace {

constexpr const char* kFormatKey = "CONFIG_VIDEO_FORMAT";
constexpr const char* kWidthKey = "CONFIG_VIDEO_WIDTH";
constexpr const char* kFpsKey = "CONFIG_VIDEO_FPS";

using VideoEntry = VideoSettingRow<C>;

// In the order of the reads and of the writes.
const std::vector<VideoEntry>& videoTable() {
    static const std::vector<VideoEntry> table = {
        {kFormatKey, &C::videoViewCompressPupUpButton, nullptr, nullptr, {"MPEG4", "H264"}},
        {kWidthKey, &C::videoViewResolutionPopUpButton, nullptr, nullptr, {"1280", "640", "320", "160"}},
        {kFpsKey, nullptr, nullptr, nullptr, {}, true},
        {"CONFIG_VIDEO_BANDWIDTH",
         &C::videoViewBandwidthPopUpButton,
         nullptr,
         nullptr,
         {"128", "192", "256", "384", "512", "768", "1024", "1536", "2048", "0"}},
        {"CONFIG_VIDEO_QUALITY", &C::videoViewQualityPopUpButton, nullptr, nullptr, {"5", "4", "3", "2", "1"}},
        {"CONFIG_VIDEO_FREQ", &C::videoViewPowerFrequencyPopUpButton, nullptr, nullptr, {"50", "60"}},
        {"CONFIG_VIDEO_RATECONTROL", nullptr, &C::videoViewVariableCodeStream, nullptr, {"bitrate", "quality"}},
        {"CONFIG_VIDEO_INPUTOSDENABLE", nullptr, nullptr, &C::showTimeLabel, {"no", "yes"}},
        {"CONFIG_VIDEO_ENABLE_RTPAUHEADER", nullptr, nullptr, &C::startAccessUnit, {"no", "yes"}},
        {"CONFIG_VIDEO_ENABLE_DELAYOPT", nullptr, nullptr, &C::startVideoDelayedEffect, {"no", "yes"}},
    };
    return table;
}

// The audio entries, each with a check box or a gain slider.
struct AudioEntry {
    const char* key;
    ui::Button* C::*box;
    ui::Slider* C::*slider;
};
constexpr AudioEntry kAudioTable[] = {
    {"CONFIG_AUDIO_ENABLE", &C::enableAudioInput, nullptr},
    {"CONFIG_AUDIO_ALLAVAILABLE", &C::enableAllAccessAudioInput, nullptr},
    {"CONFIG_AUDIO_INPUTGAIN", nullptr, &C::audioInputSlider},
    {"CONFIG_AUDIO_OUTPUT_ENABLE", &C::enableAudioOutput, nullptr},
    {"CONFIG_AUDIO_OUTPUT_ALLAVAILABLE", &C::enableAllAccessAudioOutput, nullptr},
    {"CONFIG_AUDIO_OUTPUTGAIN", nullptr, &C::audioOutputSlider},
};

// The camera's value as the text it stands for; an answer's value that is no text, number or
// truth value counts as absent.
C::Values valuesOf(const sdk::Dict& attributes, const std::vector<std::string>& keys) {
    C::Values out;
    for (const std::string& k : keys) {
        const auto it = attributes.find(k);
        if (it == attributes.end()) continue;
        if (auto text = sdk::valueText(it->second)) out[k] = *text;
    }
    return out;
}

// A gain text's leading number as a slider takes it; 0 when there is none (nor for an infinity
// or NaN).
double gainValue(const std::string& text) {
    const double v = std::strtod(text.c_str(), nullptr);
    return std::isfinite(v) ? v : 0;
}
// Its leading whole number, kept within an int.
double gainIntegerValue(const std::string& text) {
    const long v = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<double>(std::clamp<long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

std::vector<std::string> C::videoEntries() {
    std::vector<std::string> keys;
    for (const VideoEntry& e : videoTable())
        keys.emplace_back(e.key);
    return keys;
}

std::vector<std::string> C::audioEntries() {
    std::vector<std::string> keys;
    for (const AudioEntry& e : kAudioTable)
        keys.emplace_back(e.key);
    return keys;
}

bool C::startConfigRead(const std::vector<std::string>& names, const char* tag) {
    const sdk::TermDeviceRef device = getTermDevice();
    if (!device) return false; // the camera went: nothing to ask, no code to show
    sdk::SdkError error = 0;
    if (device->getGeneralConfig(&names, kInternetProtertyTimeoutSec, sdk::Value(tag), &error)) return true;
    handleTermDeviceError(error);
    return false;
}

bool C::startConfigWrite(const sdk::Dict& config, const char* tag) {
    const sdk::TermDeviceRef device = getTermDevice();
    if (!device) return false;
    sdk::SdkError error = 0;
    if (device->setGeneralConfig(&config, kInternetProtertyTimeoutSec, sdk::Value(tag), &error)) return true;
    handleTermDeviceError(error);
    return false;
}

// ---- the video tab

void C::videoViewShowAdancedView(ui::View*) {
    videoViewAdancedSettingView->setHidden(!videoViewAdancedSettingView->isHidden());
}

void C::videoViewRefresh(ui::View*) {
    startConfigRead(videoEntries(), kInternetVideoProtertyTag);
}

std::optional<sdk::Dict> C::videoEntriesToSend() {
    sdk::Dict config;
    for (const VideoEntry& e : videoTable()) {
        if (e.field) {
            const std::string fps = videoViewMaxFrameRate->value();
            if (fps.empty()) {
                config[e.key] = std::string("0");
                continue;
            }
            const int frequency = videoViewPowerFrequencyPopUpButton->list().selectedTag();
            const std::optional<long> highest = highestFrameRateAtMains(frequency);
            if (!highest) continue; // no frequency of the table: no rate, unchecked
            if (!frameRateWithin(fps, *highest)) {
                show(frameRateRefusedKey(frequency));
                window_->makeFirstResponder(videoViewMaxFrameRate);
                return std::nullopt;
            }
            config[e.key] = fps;
            continue;
        }
        // The 1280 width only where the camera has it.
        if (e.key == std::string(kWidthKey) && videoViewResolutionPopUpButton->list().selectedTag() == 0 && !isZep())
            continue;
        if (auto text = videoControlText(*this, e)) config[e.key] = *text;
    }
    return config;
}

void C::videoViewDone(ui::View*) {
    const std::optional<sdk::Dict> config = videoEntriesToSend();
    // The window goes once the request is out: the camera's answer to a Done is not shown.
    if (config && startConfigWrite(*config, kInternetVideoProtertyTag))
        tell("onInternetProtertyWindowDone:", [this](auto& d) { d.onInternetProtertyWindowDone(this); });
}

void C::videoViewApply(ui::View*) {
    if (const std::optional<sdk::Dict> config = videoEntriesToSend())
        startConfigWrite(*config, kInternetVideoProtertyTag);
}

void C::setVideoControls(const Values& values) {
    for (const VideoEntry& e : videoTable()) {
        const auto it = values.find(e.key);
        if (it == values.end()) continue;
        if (e.field) {
            videoViewMaxFrameRate->setValue(it->second);
            continue;
        }
        showVideoControlText(*this, e, it->second);
    }
}

void C::videoViewRefreshSuccess(const sdk::Dict& attributes) {
    const Values values = valuesOf(attributes, videoEntries());
    for (const auto& [k, v] : values)
        videoProtertyDict[k] = v;
    setVideoControls(values);
}

void C::videoViewRefreshFail(int64_t) {
    videoProtertyDict = Values();
    for (ui::PopUpButton* p :
         {videoViewCompressPupUpButton, videoViewResolutionPopUpButton, videoViewBandwidthPopUpButton,
          videoViewQualityPopUpButton, videoViewPowerFrequencyPopUpButton})
        p->list().selectTag(0);
    videoViewMaxFrameRate->setValue(std::string());
    for (ui::Button* b : {showTimeLabel, startAccessUnit, startVideoDelayedEffect})
        b->setState(ui::ButtonState::Off);
    // The rate-control group keeps its row.
}

void C::videoViewApplySuccess() {
    for (const VideoEntry& e : videoTable()) {
        if (e.field) {
            videoProtertyDict[e.key] = videoViewMaxFrameRate->value();
            continue;
        }
        const std::optional<std::string> text = videoControlText(*this, e);
        if (text)
            videoProtertyDict[e.key] = *text; // here tag 0 is "1280" whatever the platform
        else if (e.key == std::string(kWidthKey))
            videoProtertyDict[e.key] = std::string();
    }
}

void C::videoViewApplyFail(int64_t) {
    setVideoControls(videoProtertyDict);
}

// ---- the audio tab

void C::audioViewRefresh(ui::View*) {
    startConfigRead(audioEntries(), kInternetAudioProtertyTag);
}

sdk::Dict C::audioEntriesToSend() const {
    sdk::Dict config;
    for (const AudioEntry& e : kAudioTable) {
        if (e.box)
            config[e.key] = std::string((this->*e.box)->state() == ui::ButtonState::On ? "yes" : "no");
        else
            config[e.key] = std::to_string(static_cast<long>((this->*e.slider)->value()));
    }
    return config;
}

void C::audioViewDone(ui::View*) {
    if (startConfigWrite(audioEntriesToSend(), kInternetAudioProtertyTag))
        tell("onInternetProtertyWindowDone:", [this](auto& d) { d.onInternetProtertyWindowDone(this); });
}

void C::audioViewApply(ui::View*) {
    startConfigWrite(audioEntriesToSend(), kInternetAudioProtertyTag);
}

void C::setAudioControls(const Values& values, bool integerGains) {
    for (const AudioEntry& e : kAudioTable) {
        const auto it = values.find(e.key);
        if (it == values.end()) continue;
        const std::string& text = it->second;
        if (e.box) {
            if (text == "yes") (this->*e.box)->setState(ui::ButtonState::On);
            if (text == "no") (this->*e.box)->setState(ui::ButtonState::Off);
        } else {
            (this->*e.slider)->setValue(integerGains ? gainIntegerValue(text) : gainValue(text));
        }
    }
}

void C::audioViewRefreshSuccess(const sdk::Dict& attributes) {
    const Values values = valuesOf(attributes, audioEntries());
    for (const auto& [k, v] : values)
        audioProtertyDict[k] = v;
    setAudioControls(values, false);
}

void C::audioViewRefreshFail(int64_t) {
    audioProtertyDict = Values();
    for (ui::Button* b : {enableAudioInput, enableAllAccessAudioInput, enableAudioOutput, enableAllAccessAudioOutput})
        b->setState(ui::ButtonState::Off);
    audioInputSlider->setValue(0);
    audioOutputSlider->setValue(0);
}

void C::audioViewApplySuccess() {
    for (const auto& [k, v] : audioEntriesToSend())
        if (const std::string* text = v.text()) audioProtertyDict[k] = *text;
}

void C::audioViewApplyFail(int64_t) {
    setAudioControls(audioProtertyDict, true);
}

} // namespace vq::app
