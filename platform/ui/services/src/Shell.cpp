/*
 * Opens URLs and paths with an external opener program and shows files in the desktop's file
 * manager. DesktopShell::reveal first asks the file manager over D-Bus and, if that does not work,
 * falls back to open on the containing folder. open starts the opener without waiting and keeps
 * its pid in openers_; later calls and the destructor collect the finished processes from there.
 * RecordingShell only notes the accepted targets.
 */
#include "ui/services/Shell.h"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace vq::ui {
namespace {

// The monotonic clock does not jump when the system time is set, so deadlines built on it hold.
int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A directory is returned as it is, anything else gives its parent: "/a/b.txt" becomes "/a" and
// "/b.txt" becomes "/". A path that does not exist is treated like a file.
std::string FolderToOpen(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return path;
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Asks the file manager on the bus to show the item; false when none offers ShowItems or the
// call fails.
bool ShowItemsOnBus(const std::string& busAddress, int timeoutMs, const std::string& uri) {
    std::string address = busAddress;
    if (address.empty()) {
        const char* env = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!env || !*env) return false;
        address = env;
    }
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        g_clear_error(&error);
        return false;
    }
    bool shown = false;
    // Asking for the owner first avoids starting a file manager just to find out whether there is
    // one. If this call fails, hasOwner stays FALSE and the caller uses its fallback.
    GVariant* owned =
        g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.FileManager1"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
    gboolean hasOwner = FALSE;
    if (owned) {
        g_variant_get(owned, "(b)", &hasOwner);
        g_variant_unref(owned);
    }
    g_clear_error(&error);
    if (hasOwner) {
        // The ^as format reads this array up to its null entry.
        const gchar* uris[] = {uri.c_str(), nullptr};
        GVariant* reply =
            g_dbus_connection_call_sync(connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error);
        shown = reply != nullptr;
        if (reply) g_variant_unref(reply);
        g_clear_error(&error);
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return shown;
}

} // namespace

bool IsSafeShellTarget(const std::string& target) {
    // The explicit length 3 puts the NUL into the set; as a plain literal the string would end
    // before it. A NUL inside a target would cut the argument short.
    return !target.empty() && target.find_first_of(std::string("\0\r\n", 3)) == std::string::npos;
}

std::string FileUri(const std::string& absolutePath) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : absolutePath) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

DesktopShell::DesktopShell() : DesktopShell(Options{}) {}
DesktopShell::DesktopShell(Options options) : options_(std::move(options)) {}

DesktopShell::~DesktopShell() {
    // Gives running openers up to five seconds to end. Those still running after that are left
    // alone, not killed.
    waitOpeners(5000);
}

void DesktopShell::reapFinished() {
    openers_.erase(std::remove_if(openers_.begin(), openers_.end(),
                                  [](pid_t pid) {
                                      int status = 0;
                                      pid_t r = ::waitpid(pid, &status, WNOHANG);
                                      // waitpid returns 0 while the child runs, which keeps it in
                                      // the list. ECHILD means there is no such child left to wait
                                      // for, so its pid is dropped too.
                                      return r == pid || (r < 0 && errno == ECHILD);
                                  }),
                   openers_.end());
}

// Polls every 10 ms. The reaping comes before the deadline test, so a timeout of 0 still checks
// once.
bool DesktopShell::waitOpeners(int timeoutMs) {
    int64_t end = MonotonicMs() + timeoutMs;
    for (;;) {
        reapFinished();
        if (openers_.empty()) return true;
        if (MonotonicMs() >= end) return false;
        ::usleep(10000);
    }
}

ShellError DesktopShell::open(const std::string& urlOrPath) {
    // Collecting here keeps ended openers from piling up as zombies in a long session.
    reapFinished();
    if (!IsSafeShellTarget(urlOrPath)) return ShellError::BadTarget;
    // The target is one argument of the opener, started directly: nothing in it is read by a
    // shell. A target starting with "-" would read as an option, so it is refused too.
    if (urlOrPath[0] == '-') return ShellError::BadTarget;
    // argv needs writable char pointers, hence the local copies.
    std::string program = options_.opener;
    std::string target = urlOrPath;
    char* argv[] = {program.data(), target.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return ShellError::SpawnFailed;
    // Ok says only that the opener was started; its exit status is not looked at.
    openers_.push_back(pid);
    return ShellError::Ok;
}

ShellError DesktopShell::reveal(const std::string& path) {
    if (!IsSafeShellTarget(path) || path[0] != '/') return ShellError::BadTarget;
    lastRevealByFileManager_ = ShowItemsOnBus(options_.busAddress, options_.busTimeoutMs, FileUri(path));
    if (lastRevealByFileManager_) return ShellError::Ok;
    return open(FolderToOpen(path));
}

ShellError RecordingShell::open(const std::string& urlOrPath) {
    if (!IsSafeShellTarget(urlOrPath)) return ShellError::BadTarget;
    opened.push_back(urlOrPath);
    return ShellError::Ok;
}

// Applies the character check alone, so a relative path that DesktopShell::reveal turns down is
// recorded here.
ShellError RecordingShell::reveal(const std::string& path) {
    if (!IsSafeShellTarget(path)) return ShellError::BadTarget;
    revealed.push_back(path);
    return ShellError::Ok;
}

} // namespace vq::ui
