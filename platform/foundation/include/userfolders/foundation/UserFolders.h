// Where the per-user files of the suite live. One rule for every library that keeps such files
// (the COM registry, the UI layer's defaults and thumbnails), so that they always agree.
#pragma once

#include <string>

namespace vq::foundation {

// The name of the suite's own folder inside the user's data and config folders.
inline constexpr const char* kSuiteFolderName = "Vistelo";

// The home directory of the user the process runs as, from the user database (HOME is not
// read). Empty when the user has no entry.
std::string UserDatabaseHome();

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share (~ being HOME, else the user
// database's home). Empty when neither is known.
std::string UserDataBase();
// UserDataBase() + "/Vistelo", or empty.
std::string UserDataFolder();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; UserConfigFolder() adds "/Vistelo".
std::string UserConfigBase();
std::string UserConfigFolder();

// The folder of the running program (from /proc/self/exe); empty when it cannot be read.
std::string ProgramFolder();

// Makes dir and its missing parents with mode 0700; true when dir is a folder afterwards.
bool MakeFolders(const std::string& dir);

} // namespace vq::foundation
