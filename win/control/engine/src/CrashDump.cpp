#include "engine/CrashDump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/EngineRecords.h"

namespace {

struct CrashSettings {
    char message[kCrashMessageSize];
    char path[kCrashPathSize];
};

// Two slots: a new snapshot is written into the one not published and then published, so the
// filter always reads a whole record without a lock.
CrashSettings slots[2];
std::atomic<int> published{-1}; // slot index, -1 for none
std::mutex settingsMutex;       // writers only

// Under settingsMutex.
void publish(const char* message, const char* path) {
    const int current = published.load();
    const int next = current == 0 ? 1 : 0;
    CopyText(slots[next].message, message);
    CopyText(slots[next].path, path);
    published.store(next);
}

// Async-signal-safe report building.
struct Report {
    char text[kCrashMessageSize + 64];
    size_t length = 0;
    void append(const char* s, size_t n) {
        if (n > sizeof text - length) n = sizeof text - length;
        memcpy(text + length, s, n);
        length += n;
    }
    void append(const char* s) { append(s, strlen(s)); }
    void appendNumber(unsigned long long v) {
        char digits[24];
        size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && n < sizeof digits);
        while (n > 0)
            append(&digits[--n], 1);
    }
};

void writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// The dump file at the path the caller set, opened with async-signal-safe calls only: a symlink
// there is not followed, anything but a regular file is refused (a device node is not written
// into), the open cannot wait on a FIFO, and a new file takes the user's usual mode. -1 when
// refused or not made.
int openDumpFile(const char* path) {
    struct stat st {};
    if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) return -1;
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0 || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

void InstallCrashDumpFilter(const char* messageText, const char* dumpFileName) {
    {
        std::lock_guard<std::mutex> lk(settingsMutex);
        const int current = published.load();
        const char* oldMessage = current >= 0 ? slots[current].message : "";
        const char* oldPath = current >= 0 ? slots[current].path : "";
        // Copies first: publish writes into the other slot, so the old texts stay readable meanwhile.
        publish(messageText && *messageText ? messageText : oldMessage,
                dumpFileName && *dumpFileName ? dumpFileName : oldPath);
    }
    SetUnhandledExceptionFilter(CrashDumpFilter);
}

void RemoveCrashDumpFilter(void) {
    SetUnhandledExceptionFilter(nullptr);
    std::lock_guard<std::mutex> lk(settingsMutex);
    publish("", "");
}

LONG CrashDumpFilter(PEXCEPTION_POINTERS info) {
    const int slot = published.load();
    const CrashSettings* s = slot >= 0 ? &slots[slot] : nullptr;
    Report report;
    if (s) report.append(s->message, strnlen(s->message, sizeof s->message));
    report.append("\nsignal ");
    report.appendNumber(info && info->ContextRecord ? static_cast<unsigned>(info->ContextRecord->Signal) : 0);
    report.append("\nthread ");
    report.appendNumber(info && info->ContextRecord ? info->ContextRecord->ThreadId : 0);
    report.append("\n");
    int fd = -1;
    if (s && s->path[0]) fd = openDumpFile(s->path);
    if (fd >= 0) {
        writeAll(fd, report.text, report.length);
        close(fd);
    } else {
        writeAll(2, report.text, report.length); // no dump file set, or it cannot be made
    }
    _exit(-1);
}
