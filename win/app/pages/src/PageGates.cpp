/*
 * Decides from a device's model, firmware version and capability word which features the pages
 * offer. Capability gates apply to two models and leave the control alone for others, while
 * firmware gates look the model up in a small table. An entry without a platform name counts as a
 * ZEP6710 in both.
 */
#include "pages/PageGates.h"

#include "shell/DeviceGates.h"
#include "shell/Splitters.h"

namespace pages {

// Takes one flag at a time: a combined value such as 3 gives false.
bool CapabilityFlags::Has(uint32_t bitValue) const {
    switch (bitValue) {
    case 1:
        return flags[0] != 0;
    case 2:
        return flags[1] != 0;
    case 4:
        return flags[2] != 0;
    case 8:
        return flags[3] != 0;
    default:
        return false;
    }
}

CapabilityFlags ReadCapabilities(const DeviceEntry& entry, const CapabilityFlags& presets, int32_t* parsed) {
    CapabilityFlags out = presets;
    const int32_t r = ParseFlagWord(entry.hwCaps, out.flags); // a failure leaves the presets
    if (parsed) *parsed = r;
    return out;
}

namespace {
bool GatedModel(const DeviceEntry& entry) {
    const std::string model = EntryModel(entry);
    return IsModel(model.c_str(), "ZEP6720") || IsModel(model.c_str(), "ZEP6930");
}
} // namespace

// The preset is on, so an unreadable capability word leaves the tab enabled.
GateAnswer WifiTabGate(const DeviceEntry& entry) {
    if (!GatedModel(entry)) return GateAnswer::Keep;
    return ReadCapabilities(entry, {{1, 0, 0, 0}}).Has(kCapabilityWifi) ? GateAnswer::Enable : GateAnswer::Disable;
}

// Disables just when the word was parsed and the flag is clear. An unreadable word changes
// nothing.
GateAnswer StorageCardGate(const DeviceEntry& entry) {
    if (!GatedModel(entry)) return GateAnswer::Keep;
    int32_t parsed = -1;
    const CapabilityFlags flags = ReadCapabilities(entry, {{0, 0, 0, 0}}, &parsed);
    return parsed == 0 && !flags.Has(kCapabilityStorageCard) ? GateAnswer::Disable : GateAnswer::Keep;
}

std::string EntryModel(const DeviceEntry& entry) {
    return entry.platform[0] ? std::string(entry.platform) : std::string("ZEP6710");
}

// The first matching row decides, and a null version there admits every firmware. A model without
// a row gets otherModels.
bool GateOpen(const FirmwareGate& gate, const DeviceEntry& entry) {
    const std::string model = EntryModel(entry);
    for (const GateModel& m : gate.models)
        if (IsModel(model.c_str(), m.model))
            return !m.fromVersion || VersionAtLeast(entry.firmwareVersion, m.fromVersion);
    return gate.otherModels;
}

const FirmwareGate& AudioOutputGate() {
    static const FirmwareGate gate{{{"ZEP6710", "1.3.0"}, {"ZEP6720", nullptr}, {"ZEP6930", nullptr}}, false};
    return gate;
}

} // namespace pages
