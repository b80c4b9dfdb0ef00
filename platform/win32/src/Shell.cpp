// Module and file names, ShellExecuteA and MessageBoxA over the services the UI layer installs,
// and ExitProcess through its hook.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Internal.h"

namespace {

struct Services {
    std::mutex m;
    W32ShellService shell{};
    W32AlertService alert{};
    W32ExitProcessHook exitHook = nullptr;
    void* exitContext = nullptr;
};
// Allocated once and not deleted, so a call made during static destruction still finds a live
// mutex.
Services& services() {
    static Services* s = new Services;
    return *s;
}

// A URL: a scheme of two or more letters, digits, '+', '-' or '.' before ':' (one letter is a drive).
bool isUrl(const std::string& target) {
    size_t colon = target.find(':');
    // "C:\x" has its colon at index 1 and counts as a path, while "mailto:x" has it at 6 and
    // passes. The loop then turns down "docs/a:b" because of the slash.
    if (colon == std::string::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = target[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    return true;
}

std::string currentFolder() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? cwd : "";
}

// The ANSI text as UTF-8 for the services (cut at nothing: the whole text).
std::string ansiToUtf8(const char* text) {
    if (!text || !*text) return {};
    int wide = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // If either conversion fails, the text goes out unconverted rather than being lost.
    if (wide <= 0) return text;
    std::vector<WCHAR> w(static_cast<size_t>(wide));
    MultiByteToWideChar(CP_ACP, 0, text, -1, w.data(), wide);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return text;
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), -1, out.data(), bytes, nullptr, nullptr);
    // A source length of -1 makes the count include the terminator, which std::string must not
    // hold as a character.
    out.resize(static_cast<size_t>(bytes - 1));
    return out;
}

} // namespace

namespace w32 {

// Returns the length without the terminator, or size itself when the text was cut. A five-byte
// path with size 5 gives four bytes, a terminator and the result 5, so a result equal to size
// means truncation. With size 6 it fits and the result is also 5.
DWORD copyPath(const std::string& path, LPSTR out, DWORD size) {
    if (!out || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= size) {
        memcpy(out, path.data(), size - 1);
        out[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    memcpy(out, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

} // namespace w32

W32_API DWORD GetFileAttributesA(LPCSTR path) {
    struct stat st;
    const std::string native = w32::resolvePath(path);
    if (native.empty() || stat(native.c_str(), &st) != 0) {
        SetLastError(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // A directory isn't marked read-only even when it can't be written to.
    if (access(native.c_str(), W_OK) != 0 && !S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL is valid only alone, so it stands in when no other bit was set, as for
    // a writable file.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// The struct is copied, but context is only a pointer, so what it points to must outlive the
// service and the calls still running on it. Null restores the empty service, with which
// ShellExecuteA answers SE_ERR_NOASSOC.
W32_API void W32SetShellService(const W32ShellService* service) {
    std::lock_guard<std::mutex> lk(services().m);
    services().shell = service ? *service : W32ShellService{};
}

W32_API HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR dir, INT showCommand) {
    auto result = [](int code) { return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(code)); };
    if (verb && *verb && strcasecmp(verb, "open") != 0 && strcasecmp(verb, "explore") != 0)
        return result(SE_ERR_NOASSOC);
    if (!file || !*file) return result(SE_ERR_FNF);
    std::string target = file;
    if (!isUrl(target)) {
        target = w32::resolvePath(file);
        if (target.front() != '/') {
            // A relative target is joined to dir, or to the current folder without one. If dir
            // maps to /data/docs, a.txt becomes /data/docs/a.txt.
            std::string base = dir && *dir ? w32::nativePath(dir) : currentFolder();
            if (!base.empty() && base.back() != '/') base += '/';
            target = base + target;
        }
        struct stat st;
        if (stat(target.c_str(), &st) != 0) return result(errno == ENOTDIR ? SE_ERR_PNF : SE_ERR_FNF);
        char real[PATH_MAX];
        // If realpath fails, the joined path is used as it is.
        if (realpath(target.c_str(), real)) target = real;
    }
    // The service is copied under the lock and called without it, so a callback may install
    // another service or call ShellExecuteA again without deadlock.
    W32ShellService shell;
    {
        std::lock_guard<std::mutex> lk(services().m);
        shell = services().shell;
    }
    if (!shell.open) return result(SE_ERR_NOASSOC);
    // The service's number goes back unchanged, so it must follow the Windows convention that
    // values above 32 mean success.
    return result(shell.open(shell.context, target.c_str(), showCommand));
}

W32_API void W32SetAlertService(const W32AlertService* service) {
    std::lock_guard<std::mutex> lk(services().m);
    services().alert = service ? *service : W32AlertService{};
}

W32_API int MessageBoxA(HWND hwnd, LPCSTR text, LPCSTR caption, UINT type) {
    W32AlertService alert;
    {
        std::lock_guard<std::mutex> lk(services().m);
        alert = services().alert;
    }
    const std::string message = ansiToUtf8(text);
    // Only a null caption becomes "Error"; an empty one stays empty.
    const std::string title = caption ? ansiToUtf8(caption) : std::string("Error");
    // With no service installed the answer is IDOK, whatever buttons type asks for.
    if (!alert.show) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
        return IDOK;
    }
    return alert.show(alert.context, hwnd, message.c_str(), title.c_str(), type);
}

W32_API void W32SetExitProcessHook(W32ExitProcessHook hook, void* context) {
    std::lock_guard<std::mutex> lk(services().m);
    services().exitHook = hook;
    services().exitContext = context;
}

W32_API void ExitProcess(UINT exitCode) {
    W32ExitProcessHook hook;
    void* context;
    {
        // The hook and its context are read under one lock, so a hook can't be paired with the
        // context of another.
        std::lock_guard<std::mutex> lk(services().m);
        hook = services().exitHook;
        context = services().exitContext;
    }
    if (hook) {
        hook(context, exitCode);
        // A hook that returns hands control back to the caller of ExitProcess, and the process
        // goes on.
        return;
    }
    std::fflush(nullptr);
    std::exit(static_cast<int>(exitCode));
}
