/*
 * Gives the folders the application works with, either from the foundation layer's lookups or
 * fixed below one root. An empty string stands for an unknown folder, and paths derived from it
 * stay empty too.
 */
#include "ui/services/Folders.h"

#include "foundation/UserFolders.h"

namespace vq::ui {

// Without the empty check an unknown home would give "/Pictures" at the file system's root.
std::string Folders::pictures() const {
    std::string h = home();
    return h.empty() ? std::string() : h + "/Pictures";
}

std::string Folders::thumbnails() const {
    std::string d = data();
    return d.empty() ? std::string() : d + "/thumbnail";
}

std::string SystemFolders::home() const {
    return foundation::UserDatabaseHome();
}
std::string SystemFolders::data() const {
    return foundation::UserDataFolder();
}
std::string SystemFolders::config() const {
    return foundation::UserConfigFolder();
}
std::string SystemFolders::program() const {
    return foundation::ProgramFolder();
}

std::string SystemFolders::resources() const {
    std::string p = program();
    return p.empty() ? std::string() : p + "/Resources";
}

FixedFolders::FixedFolders(const std::string& root)
    : home_(root + "/home"), data_(root + "/data/Vistelo"), config_(root + "/config/Vistelo"),
      program_(root + "/program"), resources_(root + "/program/Resources") {}

} // namespace vq::ui
