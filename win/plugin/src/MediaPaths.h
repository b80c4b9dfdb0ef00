// Where the page's file paths may lead: below the plug-in's media folder, a local setting that no
// script reaches. Any page that embeds the element drives the control, so the five methods that
// name files (RecordStart, SnapPicture, SetBackgroundImage, CheckDirectoryWritable and the dump
// file of SetExceptionFilter) reach only that folder.
#pragma once

#include <cstdint>
#include <string>

namespace np {

// The setting: an absolute folder; by default npCtlQORVIpcam2 in the suite's per-user data folder
// (~/.local/share/Vistelo/npCtlQORVIpcam2 unless XDG_DATA_HOME says otherwise).
inline constexpr const char* kMediaFolderSetting = "VQ_PLUGIN_MEDIA_FOLDER";
inline constexpr const char* kMediaFolderName = "npCtlQORVIpcam2";

// The folder as the setting gives it, without trailing separators; empty when there is none
// usable (not set and no home, or not absolute).
std::string MediaFolder();

// The control's answer to a path the page may not use (its bad-arguments code).
inline constexpr int32_t kPathRefused = -10;

// The path the control gets for the page's text: a relative one below the folder, an absolute one
// only when it lies below it (or is the folder itself, for a folder argument). False, with nothing
// touched, for a ".." or empty component, a control character, an absolute path elsewhere, no
// usable folder, or a symbolic link on the way below the folder. An empty text stays empty (the
// control's own rule answers it).
bool ConfineMediaPath(const std::string& folder, const char* text, bool isFolder, std::string* path);

} // namespace np
