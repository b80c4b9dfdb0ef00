// The capability word and the model and firmware gates of the pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lists/DeviceEntry.h"

namespace pages {

// The capability word's four flags, for the bit values 1, 2, 4 and 8.
struct CapabilityFlags {
    int32_t flags[4];
    bool Has(uint32_t bitValue) const;
};
// Reads the entry's word over the gate's own presets: a word that does not begin with "0x" or
// "0X", or an empty one, leaves the presets. The parser's answer in *parsed when given (-1 for an
// empty word).
CapabilityFlags ReadCapabilities(const DeviceEntry& entry, const CapabilityFlags& presets, int32_t* parsed = nullptr);
inline constexpr uint32_t kCapabilityWifi = 2;
inline constexpr uint32_t kCapabilityStorageCard = 8;

// What a gate does to a control.
enum class GateAnswer { Keep, Enable, Disable };
// The Wi-Fi tab: on "ZEP6720" and "ZEP6930" the flag of value 2 (first flag preset on, the others
// off) enables or disables it; other models keep the skin's state.
GateAnswer WifiTabGate(const DeviceEntry& entry);
// The format button: on "ZEP6720" and "ZEP6930" a word read (flags preset off) without the flag of
// value 8 disables it; an empty word and other models leave it.
GateAnswer StorageCardGate(const DeviceEntry& entry);

// The entry's model; an empty platform reads as "ZEP6710".
std::string EntryModel(const DeviceEntry& entry);

// One model of a gate: from version (null: always).
struct GateModel {
    const char* model;
    const char* fromVersion;
};
struct FirmwareGate {
    std::vector<GateModel> models;
    bool otherModels; // what any model not listed gets
};
// Whether the gate lets the entry's model and firmware version through (versions in text order).
bool GateOpen(const FirmwareGate& gate, const DeviceEntry& entry);

// The audio output settings: "ZEP6710" from "1.3.0" on, "ZEP6720" and "ZEP6930" always.
const FirmwareGate& AudioOutputGate();

} // namespace pages
