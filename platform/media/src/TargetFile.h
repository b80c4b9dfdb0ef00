// Files written at a path a caller named: a symlink there is not followed, anything but a regular
// file there (a FIFO, a device node, a folder) is refused, and no open can block (a FIFO without a
// reader would hold a writer's open until one came). New files get the user's usual mode.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vq::media {

constexpr mode_t kNewFileMode = 0666; // less the process's umask

// True when nothing is at the path or a regular file is (the path's own entry, not a link's target).
inline bool WritableTarget(const char* path) {
    struct stat st {};
    if (lstat(path, &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

// The path opened for writing and emptied, created when absent; -1 when it cannot be or is refused.
// The open itself does not block and does not follow a link; what it opened is checked again,
// for a path that changed since the look.
inline int OpenWriteTarget(const char* path) {
    if (!WritableTarget(path)) return -1;
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kNewFileMode);
    if (fd < 0) return -1;
    struct stat st {};
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0 || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace vq::media
