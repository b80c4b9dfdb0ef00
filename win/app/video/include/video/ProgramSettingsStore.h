// The program's own settings: the values under software\campilot of the current user's registry
// and the VideoOption section of config.ini. There is no settings object in memory: each window
// reads them into members of its own when it needs them, so a saved change reaches an open window
// at that window's next read. Files the program writes live in the per-user folders, never in the
// program's folder, which holds only read resources.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The folder of the running program, ending in "/" (a program directly in the root gives "/").
// Returns 0; when the program's file name cannot be had, "/" (cut to size - 1) and -1.
int GetModuleDirectory(char* buffer, size_t size);
// True when the file system reports attributes for the path (an existing file or folder).
bool FileExists(const char* path);

namespace app {

// The folder part of a program file name, its last "/" kept (or "\", which the Windows libraries
// also write); -1 with "/" for a name without any separator or none at all.
int ModuleDirectoryOf(const char* moduleFileName, char* buffer, size_t size);

inline constexpr const char* kVideoOptionSection = "VideoOption";
inline constexpr const char* kConfigIniName = "config.ini";
// What the folder buffers take, with the terminator.
inline constexpr size_t kSettingsPathMax = 2048;

// Who reads: the defaults of config.ini's missing keys differ by reader.
enum class SettingsReader { ProgramSetting, SDMediaWnd, ShowVideo };

struct VideoOptions {
    bool disableCheckLostPackets = false;
    bool enableShowWarningPop = true;
    bool enableIntelligentCorrect = true;
    bool enableP2POptimization = true;
    bool enableAutoByeVideo = true;
    bool operator==(const VideoOptions& o) const {
        return disableCheckLostPackets == o.disableCheckLostPackets && enableShowWarningPop == o.enableShowWarningPop &&
               enableIntelligentCorrect == o.enableIntelligentCorrect &&
               enableP2POptimization == o.enableP2POptimization && enableAutoByeVideo == o.enableAutoByeVideo;
    }
    bool operator!=(const VideoOptions& o) const { return !(*this == o); }
};

// The five keys in the file's order, with their member.
struct VideoOptionKey {
    const char* key;
    bool VideoOptions::*member;
};
const std::array<VideoOptionKey, 5>& VideoOptionKeys();

// The options a reader takes for keys config.ini lacks.
VideoOptions VideoOptionDefaults(SettingsReader reader);

// The five keys: on exactly when the text (read into 32 bytes) is "true" or "TRUE".
VideoOptions ReadVideoOptions(const std::string& configPath, SettingsReader reader);
// All five keys together, each "true" or "false"; the file's folder is made first. A failed
// write is not detected.
void WriteVideoOptions(const std::string& configPath, const VideoOptions& options);

// config.ini in the per-user config folder.
std::string ConfigIniPath();
// The folder snapshots and recordings go below when none is set: the per-user data folder, ending
// in "/".
std::string DefaultMediaFolder();

struct ProgramSettings {
    std::string snapPath, recPath; // end in "/" as stored by the settings window
    int32_t recTimeLength = 10;    // minutes per recording file
    int32_t hintCapture = 1;
    int32_t fluency = 0;
    int32_t showStyle = 0; // 0 standard, 1 native, 2 small
    int32_t ptzSpeed = 0;
    VideoOptions options;
    bool keyOpened = false;
    std::string configPath;
};

// The one reading sequence of every window: the defaults, config.ini with the reader's defaults,
// then the key opened for reading only (never made). A key that cannot be opened gives the media
// folder, length 10, hint on and zeros; a value that cannot be read its own default (fluency 1,
// speed 3); an empty folder text counts as missing.
ProgramSettings LoadProgramSettings(SettingsReader reader);

// The writers open the existing key (false when it cannot be opened: nothing is made) and close it.
// The folder page: the folder as both snapPath and recPath, then recTimeLength and
// HintCaptureMsgEnable.
bool WriteFolderSettings(const std::string& folder, int32_t recTimeLength, int32_t hintCapture);
// The play page: VideoFluencyEnable and VideoShowStyle.
bool WritePlaySettings(int32_t fluency, int32_t showStyle);
// The live video window's pan/tilt speed, written only when it differs from the value held (true
// then without a write).
bool WritePtzSpeed(int32_t held, int32_t speed);

} // namespace app
