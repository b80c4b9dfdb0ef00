/*
 * Writes one line about a fatal signal to a report file and ends the process. InstallCrashFilter
 * prepares the folders and the path in advance, so that crashFilter only formats into a stack
 * buffer and uses open, write, close and _exit, which skips destructors and exit handlers.
 */
#include "shell/CrashFilter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "w32/windows.h"

namespace app {

namespace {

// Kept from the install on: the handler must not allocate or read the environment.
char g_reportPath[1024];

// Appends text to buffer at *at, within size.
void put(char* buffer, size_t size, size_t* at, const char* text) {
    // One byte of the buffer stays free; text that does not fit is cut.
    while (*text && *at + 1 < size)
        buffer[(*at)++] = *text++;
}

void putNumber(char* buffer, size_t size, size_t* at, unsigned long long value, unsigned base) {
    // A 64-bit value has at most 20 decimal digits, so 24 places are enough for base 10 and 16.
    char digits[24];
    int n = 0;
    // Digits come out lowest first, 139 as 9, 3, 1, and are copied back to front; the do loop
    // gives 0 its one digit.
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value && n < 24);
    if (base == 16) put(buffer, size, at, "0x");
    while (n > 0 && *at + 1 < size)
        buffer[(*at)++] = digits[--n];
}

LONG crashFilter(PEXCEPTION_POINTERS info) {
    char line[256];
    size_t at = 0;
    put(line, sizeof line, &at, "Vistelo ended on signal ");
    putNumber(line, sizeof line, &at, info && info->ContextRecord ? info->ContextRecord->Signal : 0, 10);
    put(line, sizeof line, &at, " at ");
    putNumber(line, sizeof line, &at,
              info && info->ExceptionRecord ? reinterpret_cast<uintptr_t>(info->ExceptionRecord->ExceptionAddress) : 0,
              16);
    put(line, sizeof line, &at, " in thread ");
    putNumber(line, sizeof line, &at, info && info->ContextRecord ? info->ContextRecord->ThreadId : 0, 10);
    put(line, sizeof line, &at, "\n");
    const int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ssize_t written = ::write(fd, line, at);
        (void)written; // nothing more can be done about a failed write here
        ::close(fd);
    }
    ::_exit(-1);
}

} // namespace

std::string CrashReportPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string folder;
    if (data && *data) {
        folder = data;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home ? home : "") + "/.local/share";
    }
    return folder + "/Vistelo/crash-report.txt";
}

bool InstallCrashFilter(const std::string& path) {
    // The path and its terminator must fit, so 1023 characters is the longest; a refusal changes
    // nothing.
    if (path.empty() || path.size() >= sizeof g_reportPath) return false;
    const size_t slash = path.rfind('/');
    // For /a/b/c.txt this makes /a and /a/b. mkdir fails for a folder that exists, and that result
    // is ignored.
    if (slash != std::string::npos && slash > 0) {
        // Each missing folder on the way, as the per-user data folder may not exist yet.
        for (size_t at = path.find('/', 1); at != std::string::npos && at <= slash; at = path.find('/', at + 1))
            ::mkdir(path.substr(0, at).c_str(), 0700);
    }
    std::memcpy(g_reportPath, path.c_str(), path.size() + 1);
    // Set after the copy, so a first install cannot run the handler without a path.
    SetUnhandledExceptionFilter(crashFilter);
    return true;
}

void RemoveCrashFilter() {
    SetUnhandledExceptionFilter(nullptr);
}

} // namespace app
