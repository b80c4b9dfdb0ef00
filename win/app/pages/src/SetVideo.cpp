/*
 * Reads a camera's video settings over the LAN or the cloud, shows them on the skin and sends back
 * changed ones. Values travel as texts in the stored VideoRecord, one per slot; ShowStored
 * translates them into list indexes and flags in current_ and keeps a copy in loaded_.
 * ControlsToValues refreshes current_ from the controls, and BuildChanges sends the differences
 * from loaded_ and mirrors them in pending_, which replaces the stored record through SendChanges.
 * The value lists tie both directions together: a position in a list is the index in current_.
 */
#include "pages/SetVideo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "pages/PageSheet.h"
#include "pages/PageTexts.h"
#include "shell/InputChecks.h"
#include "shell/Texts.h"
#include "w32/winwndext.h"

namespace pages {

namespace {

// By slot.
const VideoEntryKeys kKeys[kVideoSlotCount] = {
    {"CONFIG_VIDEO_ENABLE", 0x0c000067, 0xfd00000b},
    {"CONFIG_VIDEO_FORMAT", 0x0c000068, 0xfd00000c},
    {"CONFIG_VIDEO_WIDTH", 0x0c000069, 0xfd00000d},
    {"CONFIG_VIDEO_FPS", 0x0c00006b, 0xfd00000f},
    {"CONFIG_VIDEO_QUALITY", 0x0c00006c, 0xfd000010},
    {"CONFIG_VIDEO_BRIGHTNESS", 0x0c00006d, 0xfd000011},
    {"CONFIG_VIDEO_CONTRAST", 0x0c00006e, 0xfd000012},
    {"CONFIG_VIDEO_SATURATION", 0x0c00006f, 0xfd000013},
    {"CONFIG_VIDEO_NIGHTVIEWING", 0x0c000070, 0xfd000014},
    {"CONFIG_VIDEO_BANDWIDTH", 0x0c000071, 0xfd000015},
    {"CONFIG_VIDEO_RATECONTROL", 0x0c000072, 0xfd000016},
    {"CONFIG_VIDEO_INPUTOSDENABLE", 0x0c000073, 0xfd000017},
    {"CONFIG_VIDEO_ENABLE_RTPAUHEADER", 0x0c000074, 0xfd000018},
    {"CONFIG_VIDEO_ENABLE_DELAYOPT", 0x0c000075, 0xfd000019},
    {"CONFIG_VIDEO_FREQ", 0x0c000066, 0xfd00000a},
    {"CONFIG_VIDEO_MFLIP", 0x0c0000e6, 0xfd000035},
};

// Hidden when the skin's window starts, and switched together by the button for the advanced
// settings.
const char* const kAdvancedOptions[] = {"OptQuality", "OptRate", "OptShowTime", "OptAUHeader", "OptDelay"};

// The camera's numbers: 0 for an empty or non-numeric text.
int decimal(const char* text) {
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

// Gives -1 for a value not in the list; ShowStored then keeps the index it had.
int indexOf(const std::vector<std::string>& values, const std::string& value) {
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] == value) return static_cast<int>(i);
    return -1;
}

const char* yesNo(bool on) {
    return on ? "yes" : "no";
}

// An index outside the list gives an empty text, so an unset index such as -1 is no access outside
// the vector.
std::string at(const std::vector<std::string>& values, int index) {
    return index >= 0 && index < static_cast<int>(values.size()) ? values[static_cast<size_t>(index)] : std::string();
}

const std::vector<std::string>& qualityValues() {
    static const std::vector<std::string> values{"1", "2", "3", "4", "5"};
    return values;
}
// Index 0 is 50 and index 1 is 60; ValidateValues picks the frame rate limit by this index.
const std::vector<std::string>& freqValues() {
    static const std::vector<std::string> values{"50", "60"};
    return values;
}
const std::vector<std::string>& mflipValues() {
    static const std::vector<std::string> values{"0", "1", "2", "3"};
    return values;
}
// Index 0 belongs to OptRate and index 1 to OptQuality; ShowStored and ControlsToValues rely on
// this order.
const std::vector<std::string>& rateValues() {
    static const std::vector<std::string> values{"bitrate", "quality"};
    return values;
}

} // namespace

VideoRecord& StoredVideo(DeviceEntry& entry) {
    static_assert(sizeof(VideoRecord) <= kPageValuesSize);
    return *reinterpret_cast<VideoRecord*>(entry.blocks[kRecordVideo].values);
}

const VideoEntryKeys& VideoKeys(VideoSlot slot) {
    return kKeys[slot];
}

// The order is that of the combo's items. Index 0, the 1280 width, is hidden unless
// FrameSize1280Gate is open, and the relay check in ValidateValues counts on these positions too.
const std::vector<std::string>& FrameSizeValues() {
    static const std::vector<std::string> values{"1280", "640", "320", "160"};
    return values;
}

// In the order of the combo's items, with "0" last at index 9. The relay check reads the chosen
// text back as a number, so the entries have to stay plain decimals.
const std::vector<std::string>& BandwidthValues() {
    static const std::vector<std::string> values{"128", "192", "256", "384", "512", "768", "1024", "1536", "2048", "0"};
    return values;
}

const FirmwareGate& FrameSize1280Gate() {
    static const FirmwareGate gate{{{"ZEP6930", "0.5.0"}}, false};
    return gate;
}

// Decides two things that must agree: whether readSlots asks for the mirror setting and whether
// ShowStored makes its label and combo visible.
const FirmwareGate& MirrorFlipGate() {
    static const FirmwareGate gate{{{"ZEP6930", "1.0.0"}}, false};
    return gate;
}

CSetVideo::CSetVideo(const PageContext& context) : CSkinnedPage(kVideoPageTemplate, context) {}

CSetVideo::~CSetVideo() {
    DetachSkin();
}

BOOL CSetVideo::OnInitDialog() {
    if (!Context().entry) return FALSE;
    return CSettingsPage::OnInitDialog();
}

bool CSetVideo::CreatePageSkin() {
    if (!AttachSkin(*FindSkinDialog("CSetVideo"))) return false;
    if (auto* fps = dynamic_cast<DuiLib::CEditUI*>(Control("EditMaxFps"))) fps->SetMaxChar(2);
    // The 1280 item and the mirror controls start hidden; ShowStored opens them once the gates
    // have been asked for this camera.
    if (auto* sizes = dynamic_cast<DuiLib::CComboUI*>(Control("ComboFrameSize"))) sizes->SetItemVisible(0, false);
    SetControlVisible(Control("LabelUI16"), false);
    SetControlVisible(Control("ComboMflip"), false);
    return true;
}

// Pairs each item key with its place in the stored record, so a read writes straight into it. The
// key comes from the LAN or the cloud column of kKeys. A camera behind a closed mirror gate is not
// asked for that slot.
std::vector<ValueSlot> CSetVideo::readSlots() {
    VideoRecord& record = StoredVideo(*Context().entry);
    const bool mflip = GateOpen(MirrorFlipGate(), *Context().entry);
    std::vector<ValueSlot> slots;
    for (int i = 0; i < kVideoSlotCount; ++i) {
        if (i == kVideoMflip && !mflip) continue;
        slots.push_back({Context().lan ? kKeys[i].lan : kKeys[i].cloud, record.slots[i], kValueTextSize});
    }
    return slots;
}

bool CSetVideo::ReadDevice() {
    const bool lan = Context().lan;
    // The cloud request turns the buttons and the cursor off and on itself.
    if (lan) {
        W32BeginWaitCursor();
        if (Context().sheet) Context().sheet->DisableButtons();
    }
    // The cloud way passes no handle; the LAN way uses the one kept in the block.
    const bool ok = GetValues(readSlots(), lan ? Block().handle : nullptr);
    if (lan) {
        if (Context().sheet) Context().sheet->EnableButtons();
        W32EndWaitCursor();
    }
    return ok;
}

// The stored record is replaced in the callback handed to SendValues, not here, so that pending_
// becomes the stored state as part of the sending.
bool CSetVideo::SendChanges(const ChangeList& changes) {
    return SendValues(changes, Context().lan ? Block().handle : nullptr,
                      [this] { StoredVideo(*Context().entry) = pending_; });
}

// Translates the stored texts, then fills the controls. Where a text has to match a list or a
// range and does not, current_ keeps its earlier value rather than getting an invalid index.
void CSetVideo::ShowStored() {
    const VideoRecord& r = StoredVideo(*Context().entry);
    Values& v = current_;
    auto slot = [&r](int i) { return std::string(r.slots[i]); };
    v.enable = slot(kVideoEnable) == "yes";
    if (strcasecmp(r.slots[kVideoFormat], "MPEG4") == 0) v.format = 0;
    if (strcasecmp(r.slots[kVideoFormat], "H264") == 0) v.format = 1;
    if (const int i = indexOf(FrameSizeValues(), slot(kVideoWidth)); i >= 0) v.frameSize = i;
    v.fps = slot(kVideoFps);
    // The camera counts from 1 and the combo from 0: "3" selects index 2. An empty text reads as 0
    // and is left out by the range check.
    if (const int q = decimal(r.slots[kVideoQuality]); q >= 1 && q <= 5) v.quality = q - 1;
    v.brightness = slot(kVideoBrightness);
    v.contrast = slot(kVideoContrast);
    v.saturation = slot(kVideoSaturation);
    v.night = decimal(r.slots[kVideoNightViewing]);
    // Going through a number evens out the spelling before the lookup: "0512" becomes "512", index
    // 4. An empty text becomes "0", which is the last entry.
    if (const int i = indexOf(BandwidthValues(), std::to_string(decimal(r.slots[kVideoBandwidth]))); i >= 0) v.band = i;
    if (const int i = indexOf(rateValues(), slot(kVideoRateControl)); i >= 0) v.rate = i;
    v.showTime = slot(kVideoInputOsd) == "yes";
    v.auHeader = slot(kVideoRtpAuHeader) == "yes";
    v.delay = slot(kVideoDelayOpt) == "yes";
    if (const int i = indexOf(freqValues(), std::to_string(decimal(r.slots[kVideoFreq]))); i >= 0) v.freq = i;
    if (const int m = decimal(r.slots[kVideoMflip]); m >= 0 && m <= 3) v.mflip = m;
    // Taken before the controls are filled, so the later comparison is with what was read and not
    // with what a control made of it.
    loaded_ = v;

    const DeviceEntry& entry = *Context().entry;
    if (auto* sizes = dynamic_cast<DuiLib::CComboUI*>(Control("ComboFrameSize")))
        sizes->SetItemVisible(0, GateOpen(FrameSize1280Gate(), entry));
    const bool mflip = GateOpen(MirrorFlipGate(), entry);
    SetControlVisible(Control("LabelUI16"), mflip);
    SetControlVisible(Control("ComboMflip"), mflip);

    ready_ = false; // the notifications of the page's own filling are no edits
    SelectComboIndex(Control("ComboFrameSize"), v.frameSize);
    SelectComboIndex(Control("ComboQuality"), v.quality);
    SelectComboIndex(Control("ComboBand"), v.band);
    SelectComboIndex(Control("ComboFreq"), v.freq);
    SelectComboIndex(Control("ComboMflip"), v.mflip);
    SelectComboIndex(Control("ComboFormat"), v.format);
    SelectComboIndex(Control("ComboNightVision"), v.night);
    // A rate control the camera did not report chooses neither option: reading one back would
    // send a setting the user never made.
    SelectOption(Control("OptQuality"), v.rate == 1);
    SelectOption(Control("OptRate"), v.rate == 0);
    SelectOption(Control("OptShowTime"), v.showTime);
    SelectOption(Control("OptAUHeader"), v.auHeader);
    SelectOption(Control("OptDelay"), v.delay);
    SetControlText(Control("EditMaxFps"), v.fps);
    SetControlText(Control("EditBrightness"), v.brightness);
    SetControlText(Control("EditContrast"), v.contrast);
    SetControlText(Control("EditSaturation"), v.saturation);
    ready_ = true;
}

void CSetVideo::ControlsToValues() {
    if (!Skin()) return;
    Values& v = current_;
    v.frameSize = ComboIndex(Control("ComboFrameSize"), v.frameSize);
    v.quality = ComboIndex(Control("ComboQuality"), v.quality);
    v.band = ComboIndex(Control("ComboBand"), v.band);
    v.freq = ComboIndex(Control("ComboFreq"), v.freq);
    v.mflip = ComboIndex(Control("ComboMflip"), v.mflip);
    v.format = ComboIndex(Control("ComboFormat"), v.format);
    v.night = ComboIndex(Control("ComboNightVision"), v.night);
    // With neither option chosen the rate stays as it was, so BuildChanges sees no difference and
    // sends nothing for it.
    if (OptionSelected(Control("OptRate")))
        v.rate = 0;
    else if (OptionSelected(Control("OptQuality")))
        v.rate = 1;
    v.showTime = OptionSelected(Control("OptShowTime"));
    v.auHeader = OptionSelected(Control("OptAUHeader"));
    v.delay = OptionSelected(Control("OptDelay"));
    v.fps = ControlText(Control("EditMaxFps"));
    v.brightness = ControlText(Control("EditBrightness"));
    v.contrast = ControlText(Control("EditContrast"));
    v.saturation = ControlText(Control("EditSaturation"));
}

void CSetVideo::refuse(uint32_t textId) {
    Messenger().Show(this, LoadResString(textId), PageCaption(kTitleVideo), kStyleRefused);
}

// Works on current_, so the controls have to be read first. Reports the first problem found and
// stops. The empty and digit checks come before the conversion, because decimal() would turn such
// texts into 0 or a leading number and the user would get the range message instead.
bool CSetVideo::ValidateValues() {
    const Values& v = current_;
    if (v.fps.empty()) {
        refuse(kTextFpsEmpty);
        return false;
    }
    if (CheckDigits(v.fps.c_str()) != 0) {
        refuse(kTextFpsNotNumber);
        return false;
    }
    const int fps = decimal(v.fps.c_str());
    // Index 0 is 50 and allows 1 to 25 frames; any other index allows 1 to 30. With "28" typed, 60
    // passes and 50 is refused.
    if (v.freq != 0) {
        if (fps < 1 || fps > 30) {
            refuse(kTextFpsRange60);
            return false;
        }
    } else if (fps < 1 || fps > 25) {
        refuse(kTextFpsRange50);
        return false;
    }
    // A relayed stream has to fit the relay's bandwidth for its frame size.
    if (Context().entry->netMode == 1 && v.frameSize >= 0 && v.frameSize <= 3) {
        const int kbits = decimal(at(BandwidthValues(), v.band).c_str());
        // Width 1280 may use up to 256, 640 up to 128, and the two smaller sizes need the entry
        // "0". So 640 with "192" is refused and 1280 with "192" passes. "0" passes for every size,
        // being below both limits.
        const bool fits = v.frameSize == 0 ? kbits <= 256 : v.frameSize == 1 ? kbits <= 128 : kbits == 0;
        if (!fits) {
            refuse(kTextRelayBandwidth);
            return false;
        }
    }
    return true;
}

// Compares the controls with loaded_ and adds an entry for each listed setting that differs; with
// no difference the list stays as it came.
void CSetVideo::BuildChanges(ChangeList& changes) {
    ControlsToValues();
    pending_ = StoredVideo(*Context().entry);
    const bool lan = Context().lan;
    // Writes each change twice, to the list under the key for the way in use and to pending_, so
    // that the record stored after sending matches what was sent. Moving quality from index 2 to 4
    // adds the text "5" and puts it in the slot.
    auto add = [&](VideoSlot slot, const std::string& value) {
        changes.Add(lan ? kKeys[slot].lan : kKeys[slot].cloud, value);
        std::snprintf(pending_.slots[slot], kValueTextSize, "%s", value.c_str());
    };
    const Values& v = current_;
    const Values& l = loaded_;
    if (v.frameSize != l.frameSize) add(kVideoWidth, at(FrameSizeValues(), v.frameSize));
    if (v.fps != l.fps) add(kVideoFps, v.fps);
    if (v.quality != l.quality) add(kVideoQuality, at(qualityValues(), v.quality));
    if (v.band != l.band) add(kVideoBandwidth, at(BandwidthValues(), v.band));
    if (v.rate != l.rate) add(kVideoRateControl, at(rateValues(), v.rate));
    if (v.showTime != l.showTime) add(kVideoInputOsd, yesNo(v.showTime));
    if (v.auHeader != l.auHeader) add(kVideoRtpAuHeader, yesNo(v.auHeader));
    if (v.delay != l.delay) add(kVideoDelayOpt, yesNo(v.delay));
    if (v.freq != l.freq) add(kVideoFreq, at(freqValues(), v.freq));
    if (v.mflip != l.mflip) add(kVideoMflip, at(mflipValues(), v.mflip));
}

BOOL CSetVideo::Apply() {
    return ApplyWhenOnline(kTextVideoOffline, kTitleVideo);
}

void CSetVideo::toggleAdvanced() {
    DuiLib::CControlUI* button = Control("BtnAdvancedSet");
    // The button is off while the options change their visibility and comes back on afterwards,
    // whichever way the switch went.
    if (button) button->SetEnabled(false);
    advancedShown_ = !advancedShown_;
    for (const char* name : kAdvancedOptions)
        SetControlVisible(Control(name), advancedShown_);
    if (button) button->SetEnabled(true);
}

void CSetVideo::OnPageSkinNotify(DuiLib::TNotifyUI& msg) {
    // Resets the flag along with the controls, so the first click on the button shows the options.
    if (msg.sType == "windowinit") {
        advancedShown_ = false;
        for (const char* name : kAdvancedOptions)
            SetControlVisible(Control(name), false);
        return;
    }
    if (msg.sType == "click") {
        if (msg.pSender && msg.pSender->GetName() == "BtnAdvancedSet") toggleAdvanced();
        return;
    }
    // ready_ is false while ShowStored fills the controls, which keeps those notifications from
    // marking the page as edited.
    if ((msg.sType == "itemselect" || msg.sType == "selectchanged" || msg.sType == "textchanged") && ready_)
        PageEdited();
}

} // namespace pages
