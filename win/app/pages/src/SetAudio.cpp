/*
 * Runs the audio settings page: enable, all-available and gain values for input and output, read
 * and sent over the LAN or the cloud. A read writes into the entry's audio record, and ShowStored
 * copies that to current_, loaded_ and the skin's controls. BuildChanges compares the controls
 * with loaded_, fills the change list and prepares pending_, which SendChanges hands on to become
 * the stored record. On a camera without settable output the three output values are held at "no",
 * "no" and "0". ready_ is false while the page fills its own controls, so their notifications are
 * not taken for edits.
 */
#include "pages/SetAudio.h"

#include <cstdio>
#include <cstdlib>

#include "pages/LanAccess.h"
#include "pages/PageSheet.h"
#include "pages/PageTexts.h"
#include "shell/AppExports.h"
#include "shell/InputChecks.h"
#include "shell/Texts.h"
#include "w32/winwndext.h"

namespace pages {

namespace {

// The rows must follow the order of AudioSlot, because one index picks both the key here and the
// slot in the record. The input rows have to come first, as readSlots may stop after them.
const AudioEntryKeys kKeys[kAudioSlotCount] = {
    {"CONFIG_AUDIO_ENABLE", 0x0c000085, 0xfd000029},
    {"CONFIG_AUDIO_ALLAVAILABLE", 0x0c000086, 0xfd00002a},
    {"CONFIG_AUDIO_INPUTGAIN", 0x0c000087, 0xfd00002b},
    {"CONFIG_AUDIO_OUTPUT_ENABLE", 0x0c0000d9, 0xfd00002c},
    {"CONFIG_AUDIO_OUTPUT_ALLAVAILABLE", 0x0c0000da, 0xfd00002d},
    {"CONFIG_AUDIO_OUTPUTGAIN", 0x0c0000db, 0xfd00002e},
};

constexpr int kInputSlots = 3;

// Text without a leading number, the empty text included, gives 0.
int decimal(const std::string& text) {
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

const char* yesNo(bool on) {
    return on ? "yes" : "no";
}

// A gain the camera takes: digits only, 0 to 100.
bool gainAccepted(const std::string& text) {
    // The digit check comes before the conversion, so a sign or a trailing letter is refused
    // rather than skipped. "100" passes; "101" and an empty text do not.
    return !text.empty() && CheckDigits(text.c_str()) == 0 && decimal(text) <= 100;
}

void store(char* slot, const char* value) {
    std::snprintf(slot, kValueTextSize, "%s", value);
}

} // namespace

// A view of the entry's raw block, not a copy: writing through the reference changes the stored
// values. The assertion keeps the record from growing past the block.
AudioRecord& StoredAudio(DeviceEntry& entry) {
    static_assert(sizeof(AudioRecord) <= kPageValuesSize);
    return *reinterpret_cast<AudioRecord*>(entry.blocks[kRecordAudio].values);
}

const AudioEntryKeys& AudioKeys(AudioSlot slot) {
    return kKeys[slot];
}

CSetAudio::CSetAudio(const PageContext& context) : CSkinnedPage(kAudioPageTemplate, context) {}

CSetAudio::~CSetAudio() {
    DetachSkin();
}

bool CSetAudio::OutputSupported() const {
    return GateOpen(AudioOutputGate(), *Context().entry);
}

BOOL CSetAudio::OnInitDialog() {
    // Without an entry the base class's set-up is left out, as the page's other methods need the
    // entry.
    if (!Context().entry) return FALSE;
    return CSettingsPage::OnInitDialog();
}

bool CSetAudio::CreatePageSkin() {
    if (!AttachSkin(*FindSkinDialog("CSetAudio"))) return false;
    // Three characters are enough for the highest gain, "100".
    for (const char* name : {"EditInputGain", "EditOutputGain"})
        if (auto* edit = dynamic_cast<DuiLib::CEditUI*>(Control(name))) edit->SetMaxChar(3);
    return true;
}

// The slots point straight into the stored record, so a read changes it in place. Without output
// support only the three input slots are asked for.
std::vector<ValueSlot> CSetAudio::readSlots() {
    AudioRecord& record = StoredAudio(*Context().entry);
    const int count = OutputSupported() ? kAudioSlotCount : kInputSlots;
    std::vector<ValueSlot> slots;
    for (int i = 0; i < count; ++i)
        slots.push_back({Context().lan ? kKeys[i].lan : kKeys[i].cloud, record.slots[i], kValueTextSize});
    return slots;
}

// The LAN get, whose exports stop at the first that fails: the output values are taken only
// when the three input values were.
bool CSetAudio::readLan() {
    const LocalConfigHandle handle = Block().handle;
    LanResult result;
    result.noHandle = handle == nullptr;
    if (handle) {
        AppExports& x = Exports();
        const std::vector<ValueSlot> slots = readSlots();
        bool sent = true;
        // Every item is registered before the single query, and the values are exported after it.
        // One item refused means the query is not run at all.
        for (const ValueSlot& slot : slots)
            if (x.LocalConfigAdd(handle, static_cast<LocalConfigItemId>(slot.key), nullptr, 1) != 0) {
                sent = false;
                break;
            }
        if (sent && x.LocalConfigQueryExecute(handle) == 0) {
            // Set once the query has succeeded, so the block counts as loaded even if an export
            // below stops early; slots not reached keep their earlier text.
            Block().loaded = 1;
            Block().changed = 0;
            for (size_t i = 0; i < slots.size(); ++i) {
                const ValueSlot& slot = slots[i];
                if (x.LocalConfigExport(handle, static_cast<LocalConfigItemId>(slot.key), slot.text,
                                        static_cast<int32_t>(slot.size)) != 0)
                    break;
            }
            return true;
        }
        result.error = x.LocalConfigQueryErrorCode(handle);
    }
    ReportLanFailure(Messenger(), this, kTitleAudio, LoadResString(kTextGet), result);
    return false;
}

bool CSetAudio::ReadDevice() {
    bool ok = false;
    if (Context().lan) {
        W32BeginWaitCursor();
        if (Context().sheet) Context().sheet->DisableButtons();
        ok = readLan();
        if (Context().sheet) Context().sheet->EnableButtons();
        W32EndWaitCursor();
    } else {
        ok = GetValues(readSlots(), nullptr);
    }
    // Applies to either way of reading. The output slots were not asked for, so they get fixed
    // values before the page shows them, and the user is told.
    if (ok && !OutputSupported()) {
        AudioRecord& record = StoredAudio(*Context().entry);
        store(record.slots[kAudioOutputEnable], "no");
        store(record.slots[kAudioOutputAllAvailable], "no");
        store(record.slots[kAudioOutputGain], "0");
        inform(kTextAudioOutputFirmware);
    }
    return ok;
}

// Relies on BuildChanges having filled pending_. The callback replaces the whole stored record
// with it.
bool CSetAudio::SendChanges(const ChangeList& changes) {
    return SendValues(changes, Context().lan ? Block().handle : nullptr,
                      [this] { StoredAudio(*Context().entry) = pending_; });
}

void CSetAudio::inform(uint32_t textId) {
    Messenger().Show(this, LoadResString(textId), PageCaption(kTitleAudio), kStyleInformation);
}

void CSetAudio::ShowStored() {
    const AudioRecord& r = StoredAudio(*Context().entry);
    // Only the exact text "yes" counts as on; an empty or different text is off.
    auto on = [&r](int i) { return std::string(r.slots[i]) == "yes"; };
    Values& v = current_;
    v.inputEnable = on(kAudioInputEnable);
    v.inputAll = on(kAudioInputAllAvailable);
    v.outputEnable = on(kAudioOutputEnable);
    v.outputAll = on(kAudioOutputAllAvailable);
    v.inputGain = r.slots[kAudioInputGain];
    v.outputGain = r.slots[kAudioOutputGain];
    // Gains are kept as numbers for the comparison, so "050" and "50" are the same gain.
    loaded_ = {v.inputEnable, v.inputAll, v.outputEnable, v.outputAll, decimal(v.inputGain), decimal(v.outputGain)};

    ready_ = false; // the notifications of the page's own filling are no edits
    SelectOption(Control("OptInputEnable"), v.inputEnable);
    SelectOption(Control("OptInputAllAvailable"), v.inputAll);
    SelectOption(Control("OptOutputEnable"), v.outputEnable);
    SelectOption(Control("OptOutputAllAvailable"), v.outputAll);
    SetControlText(Control("EditInputGain"), v.inputGain);
    SetControlText(Control("EditOutputGain"), v.outputGain);
    ready_ = true;
}

void CSetAudio::ControlsToValues() {
    // Without a skin there is nothing to read, and current_ keeps its values.
    if (!Skin()) return;
    Values& v = current_;
    v.inputEnable = OptionSelected(Control("OptInputEnable"));
    v.inputAll = OptionSelected(Control("OptInputAllAvailable"));
    v.outputEnable = OptionSelected(Control("OptOutputEnable"));
    v.outputAll = OptionSelected(Control("OptOutputAllAvailable"));
    v.inputGain = ControlText(Control("EditInputGain"));
    v.outputGain = ControlText(Control("EditOutputGain"));
}

// Checks current_ and stops at the first gain refused, the input before the output, so one message
// appears at a time.
bool CSetAudio::ValidateValues() {
    // The output gain is checked whatever the model: the page holds it either way.
    for (const auto& [text, textId] : {std::make_pair(&current_.inputGain, kTextInputGainRange),
                                       std::make_pair(&current_.outputGain, kTextOutputGainRange)})
        if (!gainAccepted(*text)) {
            Messenger().Show(this, LoadResString(textId), PageCaption(kTitleAudio), kStyleRefused);
            return false;
        }
    return true;
}

void CSetAudio::BuildChanges(ChangeList& changes) {
    ControlsToValues();
    // Starts as a full copy, so slots that were not edited survive when pending_ becomes the
    // stored record.
    pending_ = StoredAudio(*Context().entry);
    const bool lan = Context().lan;
    // List and working record are filled together so that they cannot drift apart.
    auto add = [&](AudioSlot slot, const std::string& value) {
        changes.Add(lan ? kKeys[slot].lan : kKeys[slot].cloud, value);
        store(pending_.slots[slot], value.c_str());
    };
    Values& v = current_;
    const LoadedValues& l = loaded_;
    if (v.inputEnable != l.inputEnable) add(kAudioInputEnable, yesNo(v.inputEnable));
    if (v.inputAll != l.inputAll) add(kAudioInputAllAvailable, yesNo(v.inputAll));
    if (decimal(v.inputGain) != l.inputGain) add(kAudioInputGain, v.inputGain);
    const bool outputsEdited =
        v.outputEnable != l.outputEnable || v.outputAll != l.outputAll || decimal(v.outputGain) != l.outputGain;
    if (OutputSupported()) {
        if (v.outputEnable != l.outputEnable) add(kAudioOutputEnable, yesNo(v.outputEnable));
        if (v.outputAll != l.outputAll) add(kAudioOutputAllAvailable, yesNo(v.outputAll));
        // An emptied field counts as 0: with 40 loaded, clearing it is a change and "0" is sent.
        if (decimal(v.outputGain) != l.outputGain) add(kAudioOutputGain, v.outputGain.empty() ? "0" : v.outputGain);
        return;
    }
    if (!outputsEdited) return;
    // From here on the camera cannot set the output but the user tried to: the edit is undone
    // instead of being added to the list.
    store(pending_.slots[kAudioOutputEnable], "no");
    store(pending_.slots[kAudioOutputAllAvailable], "no");
    store(pending_.slots[kAudioOutputGain], "0");
    // With no input change either, nothing is left to apply. Otherwise the page stays modified for
    // the input's sake.
    if (changes.Empty()) {
        Block().changed = 0;
        SetModified(FALSE);
    }
    inform(kTextAudioOutputNotSettable);
    // The page and its controls hold what the camera can do: off, off and "0".
    v.outputEnable = v.outputAll = false;
    v.outputGain = std::string("0");
    // The earlier state is put back rather than plain true, in case the page was already filling
    // its controls when this was called.
    const bool wasReady = ready_;
    ready_ = false;
    SelectOption(Control("OptOutputEnable"), false);
    SelectOption(Control("OptOutputAllAvailable"), false);
    SetControlText(Control("EditOutputGain"), "0");
    ready_ = wasReady;
}

BOOL CSetAudio::Apply() {
    return ApplyWhenOnline(kTextAudioOffline, kTitleAudio);
}

void CSetAudio::OnPageSkinNotify(DuiLib::TNotifyUI& msg) {
    // A notification that arrives while ready_ is false comes from the page's own filling and is
    // dropped.
    if ((msg.sType == "selectchanged" || msg.sType == "textchanged") && ready_) PageEdited();
}

} // namespace pages
