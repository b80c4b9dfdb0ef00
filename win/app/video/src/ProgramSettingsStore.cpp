/*
 * Keeps a user's video preferences in two places: switches as "true" or "false" text in an ini
 * file, and folders, lengths and play options as values under one registry key of the current
 * user. LoadProgramSettings gathers both into one struct, filling whatever is absent with a
 * default that can depend on which reader asks. The write functions each store one group of values
 * under the same value names the loader reads, so a name has to change on both sides together. The
 * registry key is only opened here, and without it loading yields defaults and the registry
 * writers return false.
 */
#include "video/ProgramSettingsStore.h"

#include <cstring>
#include <vector>

#include "foundation/UserFolders.h"
#include "shell/RememberedLogin.h"
#include "w32/windows.h"

namespace {

// Copies text cut to size - 1 and terminated.
void copyCut(const std::string& text, char* buffer, size_t size) {
    // With a size of 0 the size - 1 below would wrap round to the largest size_t.
    if (!buffer || size == 0) return;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

bool readText(HKEY key, const char* name, std::string& out) {
    std::vector<char> value(app::kSettingsPathMax, '\0');
    // One byte is held back so the buffer still ends in a zero after a full read. A longer value
    // makes the query fail, and the caller falls back to its default.
    DWORD type = 0, size = static_cast<DWORD>(value.size() - 1);
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // Stops at the first zero or at the stored size, so text saved with or without a terminator
    // reads the same. WriteFolderSettings saves it without one.
    out.assign(value.data(), strnlen(value.data(), size));
    return true;
}

// A value of another type or size counts as missing. The casts here and in writeDword mirror each
// other: -1 is stored as 0xFFFFFFFF and comes back as -1.
int32_t readDword(HKEY key, const char* name, int32_t fallback) {
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return fallback;
    return static_cast<int32_t>(value);
}

bool writeDword(HKEY key, const char* name, int32_t value) {
    const DWORD v = static_cast<DWORD>(value);
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) == ERROR_SUCCESS;
}

// The existing key for writing, or null; never made here (the login window makes it).
HKEY openForWriting() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, app::kAppRegistryKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

} // namespace

int GetModuleDirectory(char* buffer, size_t size) {
    char module[MAX_PATH + 1]{};
    const DWORD n = GetModuleFileNameA(nullptr, module, MAX_PATH);
    // A result of MAX_PATH or more means the name was cut, so it is treated like a failure and
    // ends as "/" with -1.
    return app::ModuleDirectoryOf(n == 0 || n >= MAX_PATH ? nullptr : module, buffer, size);
}

bool FileExists(const char* path) {
    // A folder counts as existing too, since only the presence of attributes is tested.
    return path && *path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

namespace app {

int ModuleDirectoryOf(const char* moduleFileName, char* buffer, size_t size) {
    const std::string name = moduleFileName ? moduleFileName : "";
    const size_t cut = name.find_last_of("/\\");
    if (cut == std::string::npos) {
        copyCut("/", buffer, size);
        return -1;
    }
    // The separator stays at the end, so "/opt/app/run" gives "/opt/app/" and a file name can be
    // appended directly.
    copyCut(name.substr(0, cut + 1), buffer, size);
    return 0;
}

// Pairs each ini key with its struct member. Reading and writing both loop over this table, so a
// new switch needs one row and a larger array size.
const std::array<VideoOptionKey, 5>& VideoOptionKeys() {
    static const std::array<VideoOptionKey, 5> keys{{
        {"disableCheckLostPackets", &VideoOptions::disableCheckLostPackets},
        {"enableShowWarningPop", &VideoOptions::enableShowWarningPop},
        {"enableIntelligentCorrect", &VideoOptions::enableIntelligentCorrect},
        {"enableP2POptimization", &VideoOptions::enableP2POptimization},
        {"enableAutoByeVideo", &VideoOptions::enableAutoByeVideo},
    }};
    return keys;
}

VideoOptions VideoOptionDefaults(SettingsReader reader) {
    VideoOptions o; // the other four keys are on for every reader
    // The settings window shows the lost-packet check ticked only when the file says so; the
    // players run without it unless the file says otherwise.
    o.disableCheckLostPackets = reader != SettingsReader::ProgramSetting;
    return o;
}

VideoOptions ReadVideoOptions(const std::string& configPath, SettingsReader reader) {
    const VideoOptions defaults = VideoOptionDefaults(reader);
    VideoOptions out;
    for (const VideoOptionKey& k : VideoOptionKeys()) {
        char text[32]{};
        // The default goes in as text and passes through the same comparison as a stored value.
        // Only "true" and "TRUE" switch an option on; "True" or "1" reads as off even where the
        // default is on.
        GetPrivateProfileStringA(kVideoOptionSection, k.key, defaults.*k.member ? "true" : "false", text, sizeof text,
                                 configPath.c_str());
        out.*k.member = std::strcmp(text, "true") == 0 || std::strcmp(text, "TRUE") == 0;
    }
    return out;
}

void WriteVideoOptions(const std::string& configPath, const VideoOptions& options) {
    const size_t cut = configPath.find_last_of('/');
    // The folder has to exist before the ini file can be written into it. A slash at position 0
    // means the root, which needs no making.
    if (cut != std::string::npos && cut > 0) vq::foundation::MakeFolders(configPath.substr(0, cut));
    for (const VideoOptionKey& k : VideoOptionKeys())
        WritePrivateProfileStringA(kVideoOptionSection, k.key, options.*k.member ? "true" : "false",
                                   configPath.c_str());
}

std::string ConfigIniPath() {
    const std::string folder = vq::foundation::UserConfigFolder();
    return (folder.empty() ? std::string(".") : folder) + "/" + kConfigIniName;
}

std::string DefaultMediaFolder() {
    const std::string folder = vq::foundation::UserDataFolder();
    return folder.empty() ? std::string("/") : withSlash(folder);
}

ProgramSettings LoadProgramSettings(SettingsReader reader) {
    ProgramSettings s;
    s.configPath = ConfigIniPath();
    s.options = ReadVideoOptions(s.configPath, reader);
    const std::string media = DefaultMediaFolder();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kAppRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        // Without the key both folders get the default, the numbers keep the struct's initial
        // values, and keyOpened is left unset.
        s.snapPath = s.recPath = media;
        return s;
    }
    s.keyOpened = true;
    // An empty stored path counts as missing, so the caller gets a usable folder either way.
    if (!readText(key, "snapPath", s.snapPath) || s.snapPath.empty()) s.snapPath = media;
    if (!readText(key, "recPath", s.recPath) || s.recPath.empty()) s.recPath = media;
    s.recTimeLength = readDword(key, "recTimeLength", 10);
    s.hintCapture = readDword(key, "HintCaptureMsgEnable", 1);
    s.fluency = readDword(key, "VideoFluencyEnable", 1);
    s.showStyle = readDword(key, "VideoShowStyle", 0);
    if (reader == SettingsReader::ShowVideo) s.ptzSpeed = readDword(key, "PTZ_SPEED", 3);
    RegCloseKey(key);
    return s;
}

bool WriteFolderSettings(const std::string& folder, int32_t recTimeLength, int32_t hintCapture) {
    HKEY key = openForWriting();
    if (!key) return false;
    // The text without its terminator.
    const auto* bytes = reinterpret_cast<const BYTE*>(folder.data());
    const DWORD size = static_cast<DWORD>(folder.size());
    // One folder serves both snapshots and recordings, although the loader reads the two values
    // separately.
    RegSetValueExA(key, "snapPath", 0, REG_SZ, bytes, size);
    RegSetValueExA(key, "recPath", 0, REG_SZ, bytes, size);
    writeDword(key, "recTimeLength", recTimeLength);
    writeDword(key, "HintCaptureMsgEnable", hintCapture);
    RegCloseKey(key);
    return true;
}

bool WritePlaySettings(int32_t fluency, int32_t showStyle) {
    HKEY key = openForWriting();
    if (!key) return false;
    writeDword(key, "VideoFluencyEnable", fluency);
    writeDword(key, "VideoShowStyle", showStyle);
    RegCloseKey(key);
    return true;
}

bool WritePtzSpeed(int32_t held, int32_t speed) {
    // An unchanged speed is a success without touching the registry.
    if (held == speed) return true;
    HKEY key = openForWriting();
    if (!key) return false;
    writeDword(key, "PTZ_SPEED", speed);
    RegCloseKey(key);
    return true;
}

} // namespace app
