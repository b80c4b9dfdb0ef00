// The tables and rules behind the live video window's commands: the capture folders' device tag
// and file names, the folder maker, the split period, the pan directions under mirroring, the
// display transform of the mirror buttons and the relay's bit-rate limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "w32/windows.h"

// Creates every folder of path from the left ("/" appended when missing); existing folders are
// fine. 0 when the whole path is a folder afterwards, else -1.
int CreateDirectoryPath(const char* path);

namespace app {

// Text ids of the commands.
inline constexpr uint32_t kTextSnapSaved = 332;
inline constexpr uint32_t kTextSnapFailed = 333;
inline constexpr uint32_t kTextRecordFailed = 334;
inline constexpr uint32_t kTextRecordSaved = 335;
inline constexpr uint32_t kTextTalkFailed = 339;
inline constexpr uint32_t kTextVerticalCruise = 700;
inline constexpr uint32_t kTextHorizontalCruise = 701;
inline constexpr uint32_t kTextStopCruise = 702;
inline constexpr uint32_t kTextOld6710Firmware = 710;
inline constexpr uint32_t kTextOld6720Firmware = 711;

// The commands' timers: the centre's one shot and the recording split.
inline constexpr UINT kPtzResetTimer = 1, kPtzResetMs = 3000;
inline constexpr UINT kRecordSplitTimer = 4;

// Remote configuration items.
inline constexpr int32_t kConfigVideoWidth = static_cast<int32_t>(0xfd00000d);
inline constexpr int32_t kConfigVideoBandwidth = static_cast<int32_t>(0xfd000015);
inline constexpr int32_t kConfigVideoMflip = static_cast<int32_t>(0xfd000035);
inline constexpr uint32_t kLanConfigVideoMflip = 0x0c0000e6;
inline constexpr int32_t kLanFurtherType = 12;

// The device tag of the capture folders: "name[serial]" of the trimmed texts when either is set,
// else the LAN address (LAN) or nothing (cloud). Separators, "..", and control characters become
// "_", and a tag of "." is "_": the folder always stays below the capture folder.
std::string CaptureDeviceTag(const std::string& name, const std::string& serial, bool cloud,
                             const std::string& lanAddress);
// "rec-YYYYMMDDhhmmss.avi" or "pic-YYYYMMDDhhmmss.jpg".
std::string CaptureFileName(bool record, const std::tm& local);
// The folder: base (a "/" added when missing), "Capture/" and the tag.
std::string CaptureFolder(const std::string& base, const std::string& tag);

// The capture file's path below base for the tag at the local time, its folder chain made first.
// Both player windows name their files so.
std::string CapturePath(bool record, const std::string& base, const std::string& tag, const std::tm& local);
// The local time now.
std::tm LocalTimeNow();

// The split period of a recording length in minutes, clamped to 1 .. 35791 minutes (the longest
// a 32-bit millisecond timer runs).
UINT RecordSplitMs(int32_t minutes);

// The pan action of a button ("BtnPanUp" ...) under the effective swaps; null for another name.
const char* PanAction(const std::string& button, bool swapH, bool swapV);

// The camera's mirror answer: "0" to "3" as a number, anything else 0.
int32_t MirrorAnswerValue(const std::string& answer);

// SetVideoRotate's style and degrees for the target state of both flags.
struct RotateStyle {
    int32_t style, degrees;
};
RotateStyle MirrorRotateStyle(bool horizontal, bool vertical);

// The highest bit rate a relayed connection carries at a frame size (256, 128, then 0).
int32_t RelayBitrateLimit(int32_t frameSize);
// The bit-rate combo's item's rate (the tenth item 0); -1 outside the list.
int32_t BitrateOfItem(int32_t item);

} // namespace app
