/*
 * Encodes pictures as JPEG, writes files by replacement, and derives safe names and folders for
 * stored thumbnails. The functions share no state and report failure by an empty result or false.
 * streamThumbnailPath only composes a path, so the folder has to be made with ensureFolder before
 * a file is written there.
 */
#include "app/image/ImageFile.h"

#include <turbojpeg.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vq::app {

std::vector<uint8_t> jpegDataOf(const ui::SharedPixels& picture, double factor) {
    if (!picture.valid() || picture.format != ui::PixelFormat::RGB24 || !(factor > 0)) return {};
    // A factor of 0.75 gives quality 75; 0.001 rounds to 0 and is raised to 1, and 2.0 is cut to
    // 100.
    const int quality = std::max(1, std::min(100, static_cast<int>(std::lround(100 * factor))));
    tjhandle handle = tjInitCompress();
    if (!handle) return {};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> data;
    if (tjCompress2(handle, picture.bytes->data(), picture.width, picture.stride, picture.height, TJPF_RGB, &out, &size,
                    TJSAMP_420, quality, 0) == 0)
        data.assign(out, out + size);
    // The library allocated this buffer, so the bytes are copied out and its own free call
    // releases it; after a failed start it may still be null, which is accepted.
    tjFree(out);
    tjDestroy(handle);
    return data;
}

bool writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (path.empty()) return false;
    // The temporary file sits beside the target, because rename replaces a file in one step only
    // within the same file system.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal is no failure, and a short write just moves the position on, so the loop ends
        // with all bytes written or a real error.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // Readers (the outline, other users' tools) read the file like any picture.
    if (ok) ok = fchmod(fd, 0644) == 0;
    // Closing can report a late write error, so it comes before the rename: the old file is
    // replaced only by a complete one.
    if (::close(fd) != 0) ok = false;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// Keeps a serial from leaving its folder or naming a hidden file: "a/b..c" becomes "a_b__c" and
// ".x" becomes "_x". The length stays the same.
std::string fileNameOfSerial(const std::string& serial) {
    std::string out;
    out.reserve(serial.size());
    for (size_t i = 0; i < serial.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(serial[i]);
        if (c == '.' && i + 1 < serial.size() && serial[i + 1] == '.') {
            out += "__";
            ++i;
        } else if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) {
            out += '_';
        } else {
            out += static_cast<char>(c);
        }
    }
    if (!out.empty() && out[0] == '.') out[0] = '_';
    return out;
}

std::string streamThumbnailPath(const std::string& thumbnailFolder, const std::string& serial) {
    const std::string name = fileNameOfSerial(serial);
    if (thumbnailFolder.empty() || name.empty()) return {};
    return thumbnailFolder + "/" + name + ".png";
}

bool ensureFolder(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return false;
    // The data folder itself may not exist yet on a fresh account.
    for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
        // For "/a/b/c" the loop makes "/a" and "/a/b"; the last part follows after it.
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // An existing plain file also gives EEXIST, so the type is checked. lstat does not follow
    // links, so a symbolic link as the last part is refused.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace vq::app
