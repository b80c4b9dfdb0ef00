// What the live video window does with its camera control's events and its stream readings: the
// texts it shows, the signal bars of a loss rate and the timers of its two warning pop-ups.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/SkinWindows.h"

#ifndef WM_MOVING
#define WM_MOVING 0x0216u
#endif

namespace app {

// The events' texts.
inline constexpr uint32_t kTextRepairQuestion = 336;
inline constexpr uint32_t kTextHeavyLoss = 338;
inline constexpr uint32_t kTextMotionAlarm = 340;
inline constexpr uint32_t kTextInputAlarm = 341;
inline constexpr uint32_t kTextServiceConfigChanged = 344;
inline constexpr uint32_t kTextAdvert = 345;
inline constexpr uint32_t kTextRepairDone = 348;
inline constexpr uint32_t kTextRepairFailed = 349;
inline constexpr uint32_t kTextLanReceiveTimeout = 697;
inline constexpr uint32_t kTextHintCaption = 119;

// The exception event's commands.
inline constexpr int32_t kCallLost = -1, kCallEnded = -2, kNoVideoInTime = -3, kStreamEncrypted = -4,
                         kVideoUnusable = -5;

// The pop-ups' timers: the packet-loss pop-up's hiding and the relay note's.
inline constexpr UINT kLossPopupTimer = 5, kLossPopupMs = 5000;
inline constexpr UINT kRelayNoteTimer = 7, kRelayNoteMs = 5000;
// A loss rate above this shows the packet-loss pop-up.
inline constexpr int32_t kLossPopupRate = 50;

// The template with each "%s" replaced by the next field in turn (fields are data: nothing in
// them is read as a format); a "%s" without a field left becomes empty.
std::string FillTextFields(const std::string& format, const std::vector<std::string>& fields);
// CtlSignal's image for a loss rate in percent (a negative rate is a failed reading).
const char* SignalImageFor(int32_t lossRate);

} // namespace app
