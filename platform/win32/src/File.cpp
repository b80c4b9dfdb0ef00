// Files and read-only mappings over open/fstat/mmap.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "Internal.h"

namespace {
using namespace w32;

// Gives file and mapping handles to callers while the descriptors live in reference-counted
// objects that close them on destruction. CreateFileA makes a FileObj, CreateFileMappingA derives
// a MappingObj from it, and MapViewOfFile maps pages from that. Each call looks its handle up by
// kind and holds a shared reference while it works, so a handle closed on another thread cannot
// close the descriptor in mid-call. Views are no handles: their addresses are kept in a separate
// locked table until UnmapViewOfFile.
struct FileObj : KObject {
    explicit FileObj(int f) : KObject(Kind::File), fd(f) {}
    ~FileObj() override { ::close(fd); }
    int fd;
};

struct MappingObj : KObject {
    MappingObj(int f, uint64_t s) : KObject(Kind::Mapping), fd(f), size(s) {}
    ~MappingObj() override { ::close(fd); }
    int fd; // own duplicate: the mapping outlives a closed file handle, as on Windows
    uint64_t size;
};

// Length of each live view by its start address. munmap needs the length, but UnmapViewOfFile is
// given only the address.
struct Views {
    std::mutex m;
    std::unordered_map<uintptr_t, size_t> length;
};
Views& views() {
    static Views* v = new Views;
    return *v;
}

// Must be given errno before another call can change it. Values not listed become
// ERROR_INVALID_PARAMETER.
DWORD errnoToWin(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}
} // namespace

W32_API HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD /*share*/, LPSECURITY_ATTRIBUTES, DWORD disposition,
                           DWORD /*flags*/, HANDLE /*templateFile*/) {
    if (!name || !*name) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    int oflags = O_CLOEXEC;
    bool rd = access & GENERIC_READ, wr = access & GENERIC_WRITE;
    // With neither read nor write asked for, the file is opened for reading.
    oflags |= (rd && wr) ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    case CREATE_NEW:
        // O_EXCL makes the existence check and the creation one atomic step.
        oflags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        oflags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        oflags |= O_CREAT;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The mode matters only when the file is created, and the umask still narrows it.
    int fd = ::open(resolvePath(name).c_str(), oflags, 0644);
    if (fd < 0) {
        SetLastError(errnoToWin(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // open accepts a directory for reading, so it has to be refused here.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return addHandle(std::make_shared<FileObj>(fd));
}

// The size comes back in two halves: 5 GiB, 0x140000000, gives high 1 and low 0x40000000.
W32_API DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    auto f = std::static_pointer_cast<FileObj>(lookupKind(file, Kind::File));
    struct stat st;
    if (!f || fstat(f->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    // A low half of 0xFFFFFFFF equals INVALID_FILE_SIZE, so a caller can tell such a size from
    // failure only by the cleared error.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

namespace {

// ReadFile and WriteFile: the count cleared, the handle and buffer checked, then io(fd) again
// while a signal interrupts it, and its count or error reported.
template <class Io> BOOL transfer(HANDLE file, bool bufferMissing, LPDWORD done, Io io) {
    auto f = std::static_pointer_cast<FileObj>(lookupKind(file, Kind::File));
    // Cleared before the checks, so the count is 0 on each failure path.
    if (done) *done = 0;
    if (!f || bufferMissing) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ssize_t n;
    do
        n = io(f->fd);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetLastError(errnoToWin(errno));
        return FALSE;
    }
    // May be less than was asked for, since one successful call ends the loop. A read at the end
    // of the file succeeds with 0.
    if (done) *done = static_cast<DWORD>(n);
    return TRUE;
}

} // namespace

W32_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPVOID) {
    // A null buffer is accepted when no bytes are asked for. The transfer runs at the descriptor's
    // current position, as the last parameter is ignored.
    return transfer(file, !buffer && toRead, read, [&](int fd) { return ::read(fd, buffer, toRead); });
}

W32_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPVOID) {
    return transfer(file, !buffer && toWrite, written, [&](int fd) { return ::write(fd, buffer, toWrite); });
}

W32_API HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                                  LPCSTR name) {
    auto f = std::static_pointer_cast<FileObj>(lookupKind(file, Kind::File));
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (protect != PAGE_READONLY || (name && *name)) {
        SetLastError(ERROR_NOT_SUPPORTED); // only what the libraries use: unnamed, read-only
        return nullptr;
    }
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    uint64_t want = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
    // Size 0 asks for the whole file as it is now; later growth does not enlarge the mapping.
    if (want == 0) want = fileSize;
    if (want == 0) {
        SetLastError(ERROR_FILE_INVALID); // an empty file cannot be mapped
        return nullptr;
    }
    if (want > fileSize) {
        SetLastError(ERROR_ACCESS_DENIED); // a read-only mapping cannot grow the file
        return nullptr;
    }
    int fd = fcntl(f->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(errnoToWin(errno));
        return nullptr;
    }
    return addHandle(std::make_shared<MappingObj>(fd, want));
}

// Maps part of the mapping for reading and records it. The view needs neither handle afterwards,
// because mapped pages outlast the descriptor.
W32_API LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
    auto m = std::static_pointer_cast<MappingObj>(lookupKind(mapping, Kind::Mapping));
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    long page = sysconf(_SC_PAGESIZE);
    // The offset is tested against the size before the subtraction, which would otherwise wrap
    // around.
    if (access != FILE_MAP_READ || offset % static_cast<uint64_t>(page) != 0 || offset >= m->size ||
        bytes > m->size - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Zero bytes means up to the end: size 10000 at offset 8192 gives 1808.
    size_t len = bytes ? bytes : static_cast<size_t>(m->size - offset);
    void* p = mmap(nullptr, len, PROT_READ, MAP_SHARED, m->fd, static_cast<off_t>(offset));
    if (p == MAP_FAILED) {
        SetLastError(errnoToWin(errno));
        return nullptr;
    }
    std::lock_guard<std::mutex> lk(views().m);
    views().length[reinterpret_cast<uintptr_t>(p)] = len;
    return p;
}

W32_API BOOL UnmapViewOfFile(LPCVOID view) {
    size_t len;
    {
        std::lock_guard<std::mutex> lk(views().m);
        auto it = views().length.find(reinterpret_cast<uintptr_t>(view));
        // Only the exact address from MapViewOfFile matches, so an address inside a view or a
        // second unmap fails.
        if (it == views().length.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        len = it->second;
        // Removed before munmap: once the pages are free, another thread may get the same address,
        // and a later erase would drop its entry.
        views().length.erase(it);
    }
    munmap(const_cast<void*>(view), len);
    return TRUE;
}
