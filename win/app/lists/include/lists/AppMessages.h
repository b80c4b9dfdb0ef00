// The private window messages between the windows of the application: one table of numbers and
// parameters that senders and receivers share. All are posted unless noted.
//
// Three messages move a text: the sender hands it to OwnedTexts, which keeps it by target window
// and puts a token into wParam; the receiver takes it over with Take. A message whose target is
// gone never leaves its text behind: the post fails and the text goes at once, or the window is
// destroyed with the message still queued and W32Compat's window-gone hook frees what it never took.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "w32/windows.h"

inline constexpr UINT kAppMessageBase = WM_USER + 200;

// wParam: a text token (OwnedTexts) of the confirmed key, or 0; lParam: 1 confirmed, 0 cancelled.
inline constexpr UINT WM_VIDEO_KEY_ENTERED = WM_USER + 200;
// wParam: a text token of the new name; lParam: the list row.
inline constexpr UINT WM_DEVICE_NAME_CHANGED = WM_USER + 201;
// Both 0: a camera was added to the account.
inline constexpr UINT WM_DEVICE_ADDED = WM_USER + 202;
// wParam: the DeviceEntry; lParam: the row of a cloud camera, 0 for a LAN camera (not used).
inline constexpr UINT WM_OPEN_DEVICE_PROPERTY = WM_USER + 203;
// Both 0; answers 1.
inline constexpr UINT WM_DELETE_DEVICE_CONFIRMED = WM_USER + 204;
inline constexpr UINT WM_VIDEO_DEFERRED_ACTION = WM_USER + 205;
inline constexpr UINT WM_VIDEO_ENCRYPTED = WM_USER + 206;
// As WM_OPEN_DEVICE_PROPERTY.
inline constexpr UINT WM_OPEN_SD_MEDIA = WM_USER + 207;
// Sent: wParam the DeviceEntry; lParam 1 close the live video, 2 stop the SD-card playback.
inline constexpr UINT WM_STOP_OTHER_PLAYER = WM_USER + 208;
// Sent: wParam the DeviceEntry; lParam 1 reopen the live video, 2 play the SD-card file again.
inline constexpr UINT WM_RESUME_OTHER_PLAYER = WM_USER + 209;
inline constexpr UINT WM_PLAY_MEDIA_FILE = WM_USER + 210;
// wParam 1, lParam 0: the account password changed; log out.
inline constexpr UINT WM_PROGRAM_SETTING_CLOSED = WM_USER + 300;
// wParam: a text token of the chosen path (posted from the file dialog's thread); lParam 0.
inline constexpr UINT WM_FIRMWARE_FILE_CHOSEN = WM_USER + 400;
inline constexpr UINT WM_SHEET_REFRESH = WM_USER + 600;

inline constexpr UINT kStopLiveVideo = 1;
inline constexpr UINT kStopMediaPlayback = 2;
inline constexpr UINT kResumeLiveVideo = 1;
inline constexpr UINT kResumeMediaPlayback = 2;

namespace OwnedTexts {
// Posts message to target with the text's token as wParam; false (the text freed) when the post fails.
bool Post(HWND target, UINT message, std::string text, LPARAM lParam);
// The text of token for window self, taken out of the table; none when it is not (or no longer) there.
std::optional<std::string> Take(HWND self, WPARAM token);
// Texts in flight (tests).
size_t Pending();
} // namespace OwnedTexts

// ---- The name change, as the device windows handle it ----------------------------------------------------
namespace DuiLib {
class CListUI;
}
enum class NameChange { Renamed, SameName, NoRow, NoText };
// Takes the text of WM_DEVICE_NAME_CHANGED over; when row lParam exists and the name differs, the
// entry's name takes it (cut to 127) and the list is redrawn.
NameChange HandleNameChanged(HWND self, DuiLib::CListUI* list, WPARAM wParam, LPARAM lParam);
