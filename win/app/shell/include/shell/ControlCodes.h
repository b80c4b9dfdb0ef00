// What the application knows of the camera control without linking it: its class and events
// interface identifiers, the answers its methods give, its events, and where the windows host it.
#pragma once

#include <cstdint>

#include "com/ComTypes.h"

namespace app {

// The control's class and its events interface; fixed, as every registration of it carries them.
inline constexpr CLSID kControlClassId = {0x48E9B31B, 0x87A3, 0x438A, {0x89, 0xEA, 0x79, 0x4D, 0xC6, 0x56, 0x3E, 0x7F}};
inline constexpr IID kControlEventsIid = {0x03633F50, 0x206D, 0x4432, {0xB6, 0x64, 0x49, 0x1E, 0xAA, 0x42, 0x3D, 0xAC}};

// The control's long answers.
enum ControlCode : int32_t {
    kCtlOk = 0,
    kCtlFailed = -1,
    kCtlNotInitialised = -2,
    kCtlRegistering = -3,
    kCtlNotRegistered = -4,
    kCtlBusy = -5,
    kCtlNoServerData = -7,
    kCtlTimeout = -8,
    kCtlNoCall = -9,
    kCtlBadArguments = -10,
    kCtlOutOfMemory = -11,
    kCtlBackToBack = -12,
};
// The control's text answer when it has nothing to give.
inline constexpr const char* kCtlNullText = "<NULL>";

// Its events (each hosting dialog's sink entries, by control id).
enum ControlEvent : int32_t {
    kEventException = 201,    // long code, long status, four texts
    kEventAlarm = 202,        // twelve texts
    kEventStatusChange = 203, // eleven texts
    kEventAd = 204,           // seven texts
};
// OnExceptionNotify's codes.
enum ControlException : int32_t {
    kExceptionCallLost = -1,
    kExceptionCameraBye = -2,
    kExceptionNoVideo = -3,
    kExceptionEncrypted = -4,
    kExceptionVideoUnusable = -5,
};

// The dispids of the busy bracket.
inline constexpr int32_t kDispidAcquireSessionIdleStatus = 98;
inline constexpr int32_t kDispidReleaseSessionIdleStatus = 99;

// Where the windows host it: template and control id.
inline constexpr UINT kShowVideoTemplate = 142, kShowVideoControlId = 517;
inline constexpr UINT kDevicePropertyTemplate = 182, kDevicePropertyControlId = 584;
inline constexpr UINT kSdMediaTemplate = 416, kSdMediaControlId = 632;

// The busy text and its caption.
inline constexpr uint32_t kTextBusy = 323;
inline constexpr uint32_t kTextBusyCaption = 119;

} // namespace app
