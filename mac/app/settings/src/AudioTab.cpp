// The audio tab: six general configuration keys, both ways, with the camera's administrator
// credentials. Nothing is checked before sending.
#include "settings/VQLocalProtertySettingWindowController.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace vq::app {

using C = VQLocalProtertySettingWindowController;
using Kind = LocalReply::Kind;

namespace {

// The six keys in the order the read asks for them and the fill sets them, each with its outlet:
// a check box, or a slider for the gains.
struct AudioKey {
    const char* key;
    ui::Button* C::*box;
    ui::Slider* C::*slider;
};
constexpr AudioKey kAudioKeys[] = {
    {"CONFIG_AUDIO_ENABLE", &C::audioViewEnableAudioInput, nullptr},
    {"CONFIG_AUDIO_ALLAVAILABLE", &C::audioViewEnableAllAccessAudioInput, nullptr},
    {"CONFIG_AUDIO_INPUTGAIN", nullptr, &C::audioViewAudioInputSlider},
    {"CONFIG_AUDIO_OUTPUT_ENABLE", &C::audioViewEnableAudioOutput, nullptr},
    {"CONFIG_AUDIO_OUTPUT_ALLAVAILABLE", &C::audioViewEnableAllAccessAudioOutput, nullptr},
    {"CONFIG_AUDIO_OUTPUTGAIN", nullptr, &C::audioViewAudioOutputSlider},
};

// A check box is "yes" only when on: the mixed state is sent as "no".
std::string boolText(const ui::Button& b) {
    return b.state() == ui::ButtonState::On ? "yes" : "no";
}

} // namespace

void C::audioViewRefresh(ui::View*) {
    std::vector<std::string> keys;
    for (const auto& k : kAudioKeys)
        keys.emplace_back(k.key);
    startConfigRead(*audioViewLocalSetting, keys);
}

void C::audioViewDone(ui::View*) {
    sendAudio(true);
}

void C::audioViewApply(ui::View*) {
    sendAudio(false);
}

void C::sendAudio(bool done) {
    lan::LanDict config;
    for (const auto& k : kAudioKeys) {
        config[k.key] =
            k.box ? boolText(*(this->*k.box)) : std::to_string(static_cast<int>((this->*k.slider)->value()));
    }
    if (startConfigWrite(*audioViewLocalSetting, config)) isAudioViewDone = done;
}

void C::audioReadReply(const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Success:
        for (const auto& k : kAudioKeys)
            if (auto v = result->get(k.key)) audioDict[k.key] = *v;
        audioViewRefreshSuccess();
        break;
    case Kind::Failure:
        show("kIpcamLocalAudioViewRefreshFail");
        audioDict.clear();
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    }
}

void C::audioWriteReply(const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Success:
        if (isAudioViewDone) {
            closeWindow();
        } else {
            for (const auto& k : kAudioKeys)
                if (auto v = result->get(k.key)) audioDict[k.key] = *v;
            audioViewRefreshSuccess();
        }
        break;
    case Kind::Failure:
        show("kIpcamLocalAudioViewRefreshFail"); // the window stays open, also after Done
        audioDict.clear();
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    }
}

void C::audioViewRefreshSuccess() {
    for (const auto& k : kAudioKeys) {
        auto it = audioDict.find(k.key);
        if (it == audioDict.end()) continue;
        const std::string& text = it->second;
        auto box = [&](ui::Button* b) {
            if (text == "yes") b->setState(ui::ButtonState::On);
            if (text == "no") b->setState(ui::ButtonState::Off);
        };
        // The text's leading number, 0 when it has none (nor an infinity or NaN).
        auto gain = [&](ui::Slider* s) {
            const double v = std::strtod(text.c_str(), nullptr);
            s->setValue(std::isfinite(v) ? v : 0);
        };
        if (k.box)
            box(this->*k.box);
        else
            gain(this->*k.slider);
    }
}

} // namespace vq::app
