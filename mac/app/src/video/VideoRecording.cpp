/*
 * Turns stored settings into the folder, names, period and free-space limit of a camera's files,
 * writes snapshots, and feeds pictures and sound to one movie at a time. RecordingSink guards that
 * movie with recorderLock_: open() finishes the old one and starts the next, the append calls add
 * to it, and close() finishes it. The ready_ flag turns appends away while the movie is being
 * changed. When space runs low, appendPicture() stops the intake and returns the movie's
 * generation, but the movie itself stays unfinished until close() or the next open().
 */
#include "app/video/VideoRecording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/image/ImageFile.h"

namespace vq::app {

namespace {

// How many "-N" names a snapshot tries before it gives up.
constexpr int kMaxNameTries = 1000;

// The integer the text begins with (spaces, a sign, digits), 0 when there is none; clamped.
int64_t integerOfText(const std::string& text) {
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int64_t>(v);
}

// The limits are divided instead of multiplying v first, because signed overflow is undefined. The
// factor must be above 0; the callers pass 60 and 1024.
int64_t timesClamped(int64_t v, int64_t factor) {
    if (v > INT64_MAX / factor) return INT64_MAX;
    if (v < INT64_MIN / factor) return INT64_MIN;
    return v * factor;
}

} // namespace

std::string cameraFolderOf(const std::optional<std::string>& storeFilePath, const std::string& home,
                           const std::string& serial) {
    const std::string name = fileNameOfSerial(serial);
    // An empty storage folder would put the files at the root of the file system.
    const bool stored = storeFilePath && !storeFilePath->empty();
    const std::string base = stored ? *storeFilePath : (home.empty() ? std::string() : home + "/Pictures");
    // A stored folder that is not an absolute path gives an empty result; it is not replaced by
    // the Pictures folder.
    if (name.empty() || base.empty() || base[0] != '/') return {};
    return base + "/Ipcam/" + name;
}

std::string fileStemOf(const std::string& serial, std::time_t when) {
    tzset(); // the zone may have changed since the last name
    std::tm local{};
    localtime_r(&when, &local);
    // Six ints of up to 11 characters, five dashes and the closing zero need 72 bytes.
    char stamp[80]; // room for any int fields, so nothing is ever cut
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return fileNameOfSerial(serial) + "-" + stamp;
}

// The text counts units of 60 seconds: "5" gives 300. Text without a number gives 0 and so the
// default. A negative period is kept and cuts at the same counts as a positive one, since 120 %
// -120 is also 0.
int64_t recordLimitSecOf(const std::optional<std::string>& text) {
    if (!text) return kDefaultRecordLimitSec;
    const int64_t sec = timesClamped(integerOfText(*text), 60);
    // The file change divides by the period: 0 would have no rule.
    return sec == 0 ? kDefaultRecordLimitSec : sec;
}

// The text counts units of 1024 bytes: "2048" gives 2097152. Unlike the period, a 0 is kept, and
// then only a full volume stops the recording.
int64_t hardDiskFreeSpaceOf(const std::optional<std::string>& text) {
    if (!text) return kDefaultHardDiskFreeSpace;
    return timesClamped(integerOfText(*text), 1024);
}

int64_t freeSpaceOfVolume(const std::string& folder) {
    struct statvfs st {};
    // A volume that cannot be asked counts as full, so appendPicture() stops for a threshold of 0
    // or more.
    if (folder.empty() || ::statvfs(folder.c_str(), &st) != 0) return 0;
    // f_bavail leaves out the blocks reserved for the superuser and is counted in f_frsize units:
    // 1000 blocks of 4096 give 4096000 bytes.
    const unsigned long long bytes =
        static_cast<unsigned long long>(st.f_bavail) * static_cast<unsigned long long>(st.f_frsize);
    return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

std::string writeFileKeeping(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (path.empty()) return {};
    // The temporary file lies beside the final one because link() cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return {};
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // mkstemp() gives access to the owner alone; this lets others read the snapshot too.
    if (ok) ok = fchmod(fd, 0644) == 0;
    // A write error may show up only at close, so a failure here also rejects the file.
    if (::close(fd) != 0) ok = false;
    std::string written;
    if (ok) {
        const size_t slash = path.rfind('/');
        const size_t dot = path.rfind('.');
        // A dot in a folder name is no extension: "a.b/c" has none, while "a.b/c.jpg" is followed
        // by "a.b/c-2.jpg".
        const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        const std::string stem = hasExt ? path.substr(0, dot) : path;
        const std::string ext = hasExt ? path.substr(dot) : std::string();
        for (int i = 1; i <= kMaxNameTries; ++i) {
            const std::string name = i == 1 ? path : stem + "-" + std::to_string(i) + ext;
            // link() never replaces: a name another snapshot took stays that snapshot.
            if (::link(temp.c_str(), name.c_str()) == 0) {
                // Both names now lead to the same file, so removing the temporary one below leaves
                // the snapshot in place.
                written = name;
                break;
            }
            if (errno != EEXIST) break;
        }
    }
    ::unlink(temp.c_str());
    return written;
}

// ---- the sink

uint64_t RecordingSink::open(const std::string& moviePath, const std::string& folder, int32_t width, int32_t height,
                             int64_t threshold) {
    // Cleared before the lock is taken, so new appends return at once instead of queueing while
    // the old movie is finished.
    ready_ = false;
    std::lock_guard<std::mutex> g(recorderLock_);
    finishLocked();
    folder_ = folder;
    width_ = width;
    height_ = height;
    threshold_ = threshold;
    if (!moviePath.empty() && width > 0 && height > 0)
        recorder_ = std::make_unique<VideoRecorder>(moviePath, static_cast<uint64_t>(width),
                                                    static_cast<uint64_t>(height), VideoRecorder::kPixelFormat24RGB);
    const uint64_t gen = generation_.fetch_add(1) + 1;
    // Set even when no recorder was made: appendPicture() then still watches the free space but
    // writes nothing.
    ready_ = true;
    return gen;
}

void RecordingSink::close() {
    ready_ = false;
    std::lock_guard<std::mutex> g(recorderLock_);
    finishLocked();
}

// The caller must hold recorderLock_; taking it again here would deadlock.
void RecordingSink::finishLocked() {
    if (!recorder_) return;
    recorder_->finishRecording();
    recorder_.reset();
}

// The probe is called with recorderLock_ held, so it must not call the sink's locking methods.
void RecordingSink::setFreeSpaceProbe(FreeSpaceProbe probe) {
    std::lock_guard<std::mutex> g(recorderLock_);
    probe_ = std::move(probe);
}

bool RecordingSink::hasRecorder() {
    std::lock_guard<std::mutex> g(recorderLock_);
    return recorder_ != nullptr;
}

std::string RecordingSink::recorderPath() {
    std::lock_guard<std::mutex> g(recorderLock_);
    return recorder_ ? recorder_->path() : std::string();
}

bool RecordingSink::recorderWrites() {
    std::lock_guard<std::mutex> g(recorderLock_);
    return recorder_ && recorder_->hasWriter();
}

const vq::media::AssetWriterInput* RecordingSink::recorderVideoInput() {
    std::lock_guard<std::mutex> g(recorderLock_);
    return recorder_ ? recorder_->videoInput() : nullptr;
}

bool RecordingSink::silenceFillingArmed() {
    std::lock_guard<std::mutex> g(recorderLock_);
    return recorder_ && recorder_->silenceFillingArmed();
}

// Returns 0 when there is nothing to report, otherwise the generation of the movie that ran out of
// space.
uint64_t RecordingSink::appendPicture(const uint8_t* rgb, int32_t width, int32_t height) {
    if (!ready_.load()) return 0;
    std::lock_guard<std::mutex> g(recorderLock_);
    // Asked again because close() may have cleared the flag while this call waited for the lock.
    if (!ready_.load()) return 0;
    // The free space of the volume the movies go to, not of the root: another disk fills alone.
    const int64_t free = probe_ ? probe_(folder_) : freeSpaceOfVolume(folder_);
    if (free <= threshold_) {
        // With the flag down, later pictures return early, so low space is reported once per
        // open().
        ready_ = false;
        ++noSpaceStops;
        return generation_.load();
    }
    // A picture of another size than the movie's would be read past its end.
    if (recorder_ && width == width_ && height == height_) {
        recorder_->appendFrame(rgb);
        ++picturesHooked;
    }
    return 0;
}

// Sound does not check the free space itself; it stops once appendPicture() has cleared ready_.
void RecordingSink::appendAudio(const uint8_t* block, int32_t length, int32_t sequence) {
    if (!ready_.load()) return;
    std::lock_guard<std::mutex> g(recorderLock_);
    // The recorder reads a whole block whatever the length says.
    if (!ready_.load() || !recorder_ || !block || length < static_cast<int32_t>(VideoRecorder::kAudioBlockBytes))
        return;
    recorder_->appendAudioFrame(block, length, sequence);
    ++audioHooked;
}

void RecordingSink::setSilenceFilling(bool on) {
    std::lock_guard<std::mutex> g(recorderLock_);
    if (!recorder_) return;
    if (on)
        recorder_->setUpAudioForAddWhiteFrame();
    else
        recorder_->finishAudioForAddWhiteFrame();
}

} // namespace vq::app
