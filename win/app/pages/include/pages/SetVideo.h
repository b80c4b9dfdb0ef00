// The video page of a camera's property sheet: the main encoder's frame size, frame rate,
// quality, bandwidth, rate control, mains frequency, the time overlay and two stream options,
// and mirror/flip, with the picture values the camera reports shown beside them (never sent).
// Combos stand for camera values by item index, so the skin's item order is part of the mapping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pages/PageGates.h"
#include "pages/SkinnedPage.h"

namespace pages {

inline constexpr UINT kVideoPageTemplate = 150;

// The video values of a device as last read from or written to it: sixteen 16-byte texts at the
// start of its record.
enum VideoSlot : int {
    kVideoEnable,
    kVideoFormat,
    kVideoWidth,
    kVideoFps,
    kVideoQuality,
    kVideoBrightness,
    kVideoContrast,
    kVideoSaturation,
    kVideoNightViewing,
    kVideoBandwidth,
    kVideoRateControl,
    kVideoInputOsd,
    kVideoRtpAuHeader,
    kVideoDelayOpt,
    kVideoFreq,
    kVideoMflip,
    kVideoSlotCount
};
struct VideoRecord {
    char slots[kVideoSlotCount][kValueTextSize];
};
VideoRecord& StoredVideo(DeviceEntry& entry);

// A video entry with its LAN and remote configuration keys, by slot.
struct VideoEntryKeys {
    const char* name;
    uint32_t lan;
    uint32_t cloud;
};
const VideoEntryKeys& VideoKeys(VideoSlot slot);

// The combos' values by item index.
const std::vector<std::string>& FrameSizeValues(); // "1280", "640", "320", "160"
const std::vector<std::string>& BandwidthValues(); // "128" .. "2048", "0"
// The gates: the 1280 item from ZEP6930 0.5.0 on; mirror/flip read and shown from ZEP6930 1.0.0 on.
const FirmwareGate& FrameSize1280Gate();
const FirmwareGate& MirrorFlipGate();

// Texts of the page.
inline constexpr uint32_t kTextFpsEmpty = 174;
inline constexpr uint32_t kTextFpsNotNumber = 171;
inline constexpr uint32_t kTextFpsRange60 = 173;
inline constexpr uint32_t kTextFpsRange50 = 316;
inline constexpr uint32_t kTextRelayBandwidth = 712;

class CSetVideo : public CSkinnedPage {
public:
    explicit CSetVideo(const PageContext& context);
    ~CSetVideo() override;

    // The page's values: indices of the combos, the rate control (0 bitrate, 1 quality, -1
    // unknown), the switches and the texts.
    struct Values {
        int frameSize = 0, quality = 0, band = 0, freq = 0, mflip = 0, format = 0, night = 0;
        int rate = -1;
        bool enable = false, showTime = false, auHeader = false, delay = false;
        std::string fps, brightness, contrast, saturation;
    };
    const Values& Current() const { return current_; }
    const Values& Loaded() const { return loaded_; }
    bool Ready() const { return ready_; }
    bool AdvancedShown() const { return advancedShown_; }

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
    void toggleAdvanced();
    void refuse(uint32_t textId);

    Values current_, loaded_;
    VideoRecord pending_{};
    bool ready_ = false;
    bool advancedShown_ = false;
};

} // namespace pages
