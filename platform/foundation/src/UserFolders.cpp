/*
 * Works out where a user's data and configuration belong, finds the directory of the running
 * executable, and creates directory chains. An absolute path in the XDG variable wins; otherwise
 * the XDG default is appended to the home directory, and the suite's folder name goes on last. An
 * empty string stands for "no location found" and is handed through each step unchanged, so
 * MakeFolders can refuse it.
 */
#include "foundation/UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vq::foundation {
namespace {

// XDG's ~: HOME when set, else the user database.
std::string TildeHome() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    return UserDatabaseHome();
}

std::string XdgBase(const char* variable, const char* fallbackBelowHome) {
    const char* xdg = std::getenv(variable);
    if (xdg && *xdg == '/') return xdg;
    std::string home = TildeHome();
    return home.empty() ? std::string() : home + fallbackBelowHome;
}

std::string WithSuiteFolder(const std::string& base) {
    return base.empty() ? std::string() : base + "/" + kSuiteFolderName;
}

} // namespace

std::string UserDatabaseHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit. The buffer doubles until it does or has reached 1 MiB,
    // so 16384 bytes grow at most six times.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_dir) return {};
    // pw_dir points into buffer, so it is copied into the result before buffer is freed.
    return found->pw_dir;
}

std::string UserDataBase() {
    return XdgBase("XDG_DATA_HOME", "/.local/share");
}
std::string UserDataFolder() {
    return WithSuiteFolder(UserDataBase());
}
std::string UserConfigBase() {
    return XdgBase("XDG_CONFIG_HOME", "/.config");
}
std::string UserConfigFolder() {
    return WithSuiteFolder(UserConfigBase());
}

std::string ProgramFolder() {
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink truncates without an error, so a result that fills the buffer counts as a failure.
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
    std::string path(buffer.data(), static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

bool MakeFolders(const std::string& dir) {
    if (dir.empty()) return false;
    std::string current;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            // Runs at each slash and at the end: "/a/b" makes "/a", then "/a/b". EEXIST is also
            // reported for a plain file, which is why the final stat checks for a directory.
            if (!current.empty() && mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        if (i < dir.size()) current.push_back(dir[i]);
    }
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace vq::foundation
