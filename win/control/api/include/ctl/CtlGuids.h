// The camera control's fixed identifiers and registered names. The five GUIDs were chosen once
// and never change: hosts and registrations out there carry them.
#pragma once

#include "com/ComTypes.h"

// The control class (coclass CtlQORVIpcam).
inline constexpr CLSID CLSID_CtlQORVIpcam = {
    0x48E9B31B, 0x87A3, 0x438A, {0x89, 0xEA, 0x79, 0x4D, 0xC6, 0x56, 0x3E, 0x7F}};
// The type library CTLQORVIPCAMLib.
inline constexpr GUID LIBID_CTLQORVIPCAMLib = {
    0x373A1AFA, 0x8FC4, 0x4A0F, {0xA7, 0x12, 0x6D, 0xDD, 0x20, 0x91, 0xF7, 0x31}};
// The dispatch interface _DCtlQORVIpcam.
inline constexpr IID DIID__DCtlQORVIpcam = {
    0x27AF7AA9, 0x72C5, 0x44F3, {0xBF, 0xED, 0xC8, 0xC9, 0xE2, 0x7F, 0x7F, 0x36}};
// The event interface _DCtlQORVIpcamEvents.
inline constexpr IID DIID__DCtlQORVIpcamEvents = {
    0x03633F50, 0x206D, 0x4432, {0xB6, 0x64, 0x49, 0x1E, 0xAA, 0x42, 0x3D, 0xAC}};
// The property page class.
inline constexpr CLSID CLSID_CtlQORVIpcamPropPage = {
    0x4B9D3F64, 0x36BC, 0x489E, {0xA0, 0x1F, 0x67, 0x66, 0x2F, 0xC5, 0xA0, 0x66}};

namespace ctl {

inline constexpr const char* kControlProgId = "CTLQORVIPCAM.CtlQORVIpcamCtrl2.1";
inline constexpr const char* kPageProgId = "CTLQORVIPCAM.CtlQORVIpcamPropPage.1";
inline constexpr WORD kTypeLibMajor = 1;
inline constexpr WORD kTypeLibMinor = 0;
inline constexpr LCID kTypeLibLocale = 0x409;

// OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
// OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE
inline constexpr DWORD kMiscStatus = 0x20000 | 0x100 | 0x80 | 0x10 | 0x1;
static_assert(kMiscStatus == 0x20191);

inline constexpr const char* kSafeForScriptingText = "Controls safely scriptable!";
inline constexpr const char* kSafeForInitializingText = "Controls safely initializable from persistent data!";

} // namespace ctl
