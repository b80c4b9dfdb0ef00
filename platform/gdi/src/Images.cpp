// Bitmaps from BMP files and from modules' bitmap resources.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "Objects.h"
#include "gdi/Bmp.h"
#include "gdi/Resources.h"

namespace vq::gdi {
namespace {

// Turns BMP data into bitmap handles, from a file on disk or from bytes a module registered under
// its instance and a number. LoadImageA takes either route depending on its flags, LoadBitmapA
// only the registered one. Both routes end in fromBmp, which decodes the bytes and makes the
// bitmap object. Failed loads return null and leave the reason in SetLastError. Registered images
// sit in one table behind one mutex, and must be registered before they can be loaded.
constexpr long kMaxFileBytes = 256L << 20; // larger than any 16384 x 16384 picture file

struct Resource {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};
struct ResourceTable {
    std::mutex m;
    std::map<std::pair<HINSTANCE, UINT>, Resource> bitmaps;
};
// The table is never deleted, so a module that unregisters during static destruction still finds a
// live mutex and map.
ResourceTable& resources() {
    static ResourceTable* t = new ResourceTable;
    return *t;
}

HBITMAP fromBmp(const uint8_t* data, size_t size) {
    BmpImage image;
    if (ReadBmp(data, size, &image) != BmpError::None) {
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
    }
    HBITMAP b = BitmapFromPixels(image.width, image.height, image.bgr);
    if (!b) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return b;
}

// Only a regular file is read, and the open cannot wait (a FIFO without a writer would hold it).
HBITMAP fromFile(LPCSTR path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    struct stat info {};
    // The check is made on the open descriptor, so it holds for the very file that is read. Once
    // fdopen succeeds, fclose also closes fd; until then fd must be closed here.
    FILE* f = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (!f) {
        close(fd);
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    // Doubles as the status: -1 after a failed seek, an oversized file or a short read, so that
    // fclose runs on each of these paths before the error is reported.
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size >= 0 && size <= kMaxFileBytes && fseek(f, 0, SEEK_SET) == 0) {
        bytes.resize(static_cast<size_t>(size));
        if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) size = -1;
    } else {
        size = -1;
    }
    fclose(f);
    if (size < 0) {
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
    }
    return fromBmp(bytes.data(), bytes.size());
}

HBITMAP fromResource(HINSTANCE instance, LPCSTR name) {
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_INVALID_PARAMETER); // resources go by number here
        return nullptr;
    }
    const UINT id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
    // The image stays registered while it is read: a module takes it back only when unloading.
    std::lock_guard<std::mutex> lk(resources().m);
    auto it = resources().bitmaps.find({instance, id});
    if (it == resources().bitmaps.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return fromBmp(it->second.bytes, it->second.size);
}

} // namespace
} // namespace vq::gdi

using namespace vq::gdi;

GDI_API BOOL W32RegisterBitmapResource(HINSTANCE instance, UINT id, const void* bmpFile, size_t size) {
    if (!bmpFile || size == 0) return FALSE;
    std::lock_guard<std::mutex> lk(resources().m);
    // Keeps the pointer, not a copy: the bytes must stay valid until unregistered. Registering the
    // same instance and id again replaces the entry.
    resources().bitmaps[{instance, id}] = Resource{static_cast<const uint8_t*>(bmpFile), size};
    return TRUE;
}

GDI_API void W32UnregisterBitmapResources(HINSTANCE instance) {
    std::lock_guard<std::mutex> lk(resources().m);
    auto& all = resources().bitmaps;
    // erase returns the following element, so the iterator advances in just one of the two
    // branches.
    for (auto it = all.begin(); it != all.end();)
        it = it->first.first == instance ? all.erase(it) : std::next(it);
}

GDI_API HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags) {
    // Nothing is rescaled here, so a requested size other than 0 x 0 is refused.
    if (!name || type != IMAGE_BITMAP || width != 0 || height != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!(flags & LR_LOADFROMFILE)) return fromResource(instance, name);
    // A small integer in place of a pointer cannot be a path.
    if (IS_INTRESOURCE(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return fromFile(name);
}

GDI_API HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
    // Null would otherwise pass IS_INTRESOURCE and be looked up as number 0.
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return fromResource(instance, name);
}
