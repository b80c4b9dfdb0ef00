/*
 * Finds the media folder from the environment setting or the per-user data folder, then decides
 * whether a page's text names something below it. The text is checked first as a string, then
 * component by component, and last against the file system for links. The caller's path is cleared
 * at the start and filled only on acceptance.
 */
#include "MediaPaths.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>

#include "foundation/UserFolders.h"

namespace np {

namespace {

std::string withoutTrailingSeparators(std::string folder) {
    // The size test keeps the root: "/a//" becomes "/a", but "/" stays "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool plainComponents(const std::string& path, size_t from) {
    size_t at = from;
    // The bound includes path.size() so that an empty last component is seen too: "a/" is refused
    // because of what follows its slash.
    while (at <= path.size()) {
        size_t next = path.find('/', at);
        if (next == std::string::npos) next = path.size();
        const std::string component = path.substr(at, next - at);
        if (component.empty() || component == "..") return false;
        at = next + 1;
    }
    return true;
}

} // namespace

std::string MediaFolder() {
    std::string folder;
    if (const char* setting = std::getenv(kMediaFolderSetting); setting && *setting) {
        folder = setting;
    } else if (const std::string data = vq::foundation::UserDataFolder(); !data.empty()) {
        folder = data + "/" + kMediaFolderName;
    }
    if (folder.empty() || folder[0] != '/') return std::string();
    return withoutTrailingSeparators(folder);
}

bool ConfineMediaPath(const std::string& folder, const char* text, bool isFolder, std::string* path) {
    path->clear();
    if (!text || !*text) return true;
    if (folder.empty() || folder[0] != '/') return false;
    const std::string given = text;
    for (unsigned char c : given)
        if (c < 0x20 || c == 0x7F) return false;
    // The root becomes an empty base, so joining gives "/x" and not "//x", whose empty component
    // would be refused.
    const std::string base = folder == "/" ? std::string() : folder;
    size_t below; // where the part below the folder starts
    std::string whole;
    if (given[0] == '/') {
        if (given.compare(0, base.size(), base) != 0) return false;
        if (given.size() == base.size()) {
            // The folder itself: only as a folder argument.
            if (!isFolder) return false;
            *path = folder;
            return true;
        }
        // A shared prefix is not enough: with folder "/media", the path "/media2/x" passes the
        // comparison above and fails here.
        if (given[base.size()] != '/') return false;
        whole = given;
        below = base.size() + 1;
    } else {
        whole = base + "/" + given;
        below = base.size() + 1;
    }
    if (!plainComponents(whole, below)) return false;
    // A link on the way (the last component included) could lead out of the folder.
    size_t at = below;
    while (at <= whole.size()) {
        size_t next = whole.find('/', at);
        if (next == std::string::npos) next = whole.size();
        struct stat info {};
        // lstat reports on the link itself, where stat would follow it and hide it.
        if (lstat(whole.substr(0, next).c_str(), &info) != 0) break; // nothing further exists
        if (S_ISLNK(info.st_mode)) return false;
        at = next + 1;
    }
    *path = whole;
    return true;
}

} // namespace np
