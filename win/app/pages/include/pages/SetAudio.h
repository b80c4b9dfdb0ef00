// The audio page of a camera's property sheet: the microphone's and the loudspeaker's switches
// and gains. The output settings exist only where the audio output gate lets the model and
// firmware through; elsewhere the page shows them off and refuses changes with a message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pages/PageGates.h"
#include "pages/SkinnedPage.h"

namespace pages {

inline constexpr UINT kAudioPageTemplate = 153;

// The audio values of a device as last read from or written to it: six 16-byte texts at the
// start of its record.
enum AudioSlot : int {
    kAudioInputEnable,
    kAudioInputAllAvailable,
    kAudioInputGain,
    kAudioOutputEnable,
    kAudioOutputAllAvailable,
    kAudioOutputGain,
    kAudioSlotCount
};
struct AudioRecord {
    char slots[kAudioSlotCount][kValueTextSize];
};
AudioRecord& StoredAudio(DeviceEntry& entry);

struct AudioEntryKeys {
    const char* name;
    uint32_t lan;
    uint32_t cloud;
};
const AudioEntryKeys& AudioKeys(AudioSlot slot);

// Texts of the page.
inline constexpr uint32_t kTextInputGainRange = 196;
inline constexpr uint32_t kTextOutputGainRange = 197;
inline constexpr uint32_t kTextAudioOutputNotSettable = 321;

class CSetAudio : public CSkinnedPage {
public:
    explicit CSetAudio(const PageContext& context);
    ~CSetAudio() override;

    struct Values {
        bool inputEnable = false, inputAll = false, outputEnable = false, outputAll = false;
        std::string inputGain, outputGain;
    };
    // The loaded copies: the switches and the two gains as numbers.
    struct LoadedValues {
        bool inputEnable = false, inputAll = false, outputEnable = false, outputAll = false;
        int inputGain = 0, outputGain = 0;
    };
    const Values& Current() const { return current_; }
    const LoadedValues& Loaded() const { return loaded_; }
    bool Ready() const { return ready_; }
    bool OutputSupported() const;

    // The sheet's apply (OnApply): an offline cloud camera gets its message and -1; else the
    // checks, the send of what changed and the stored values shown again.
    BOOL Apply();

    void OnPageSkinNotify(DuiLib::TNotifyUI& msg) override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnApply() override { return Apply(); }
    bool CreatePageSkin() override;
    bool ReadDevice() override;
    bool SendChanges(const ChangeList& changes) override;
    void ShowStored() override;
    void ControlsToValues() override;
    bool ValidateValues() override;
    void BuildChanges(ChangeList& changes) override;

private:
    std::vector<ValueSlot> readSlots();
    bool readLan();
    void inform(uint32_t textId);

    Values current_;
    LoadedValues loaded_;
    AudioRecord pending_{};
    bool ready_ = false;
};

} // namespace pages
