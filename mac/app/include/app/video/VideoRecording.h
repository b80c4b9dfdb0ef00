#pragma once
// The live view's snapshots and recordings as files: the camera's folder under the storage
// folder, the names stamped with the local time, the client settings a recording reads, and what
// a recording shares with the media threads (the recorder behind its lock, the ready flag and the
// free-space guard).
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/recorder/VideoRecorder.h"

namespace vq::app {

// The client settings a recording reads at its start.
inline constexpr const char* kStoreFilePathKey = "qorv_ipcam_storeFilePath";
inline constexpr const char* kRecordLimitTimeKey = "qorv_ipcam_recordLimitTime";
inline constexpr const char* kHardDiskFreeSpaceKey = "qorv_ipcam_HardDiskFreeSpace";
inline constexpr int64_t kDefaultRecordLimitSec = 600;
inline constexpr int64_t kDefaultHardDiskFreeSpace = 512000;
inline constexpr double kSnapshotFactor = 0.9;

// The camera's folder: <store>/Ipcam/<serial> when the storage folder is set and not empty, else
// <home>/Pictures/Ipcam/<serial>; the serial as a file name. Empty when the base is not an
// absolute folder or the serial is empty, so that nothing is written anywhere else.
std::string cameraFolderOf(const std::optional<std::string>& storeFilePath, const std::string& home,
                           const std::string& serial);
// "<serial>-yyyy-MM-dd-HH-mm-ss" in local time.
std::string fileStemOf(const std::string& serial, std::time_t when);
// Seconds per file: minutes read as an integer, times 60; the default when absent or 0.
int64_t recordLimitSecOf(const std::optional<std::string>& text);
// The free-space threshold in bytes: the integer times 1,024; the default when absent.
int64_t hardDiskFreeSpaceOf(const std::optional<std::string>& text);
// The free bytes of the volume holding the folder, as the file system reports them to the user;
// 0 when it cannot be read.
int64_t freeSpaceOfVolume(const std::string& folder);
// Writes the bytes under a temporary name and links it to path, never replacing a file: a taken
// name gets "-2", "-3", ... before its extension. The name written, or empty.
std::string writeFileKeeping(const std::string& path, const std::vector<uint8_t>& bytes);

// What one live view's recording shares with its frame and audio threads.
class RecordingSink {
public:
    using FreeSpaceProbe = std::function<int64_t(const std::string& folder)>;

    // Main thread: the file of a recording. Finishes and releases the current recorder, then makes
    // one for the path (none for an empty path) and raises the ready flag. Returns the recorder's
    // generation, which a free-space stop names.
    uint64_t open(const std::string& moviePath, const std::string& folder, int32_t width, int32_t height,
                  int64_t threshold);
    // Main thread: the ready flag down, the recorder finished and released.
    void close();
    // Tests give the free space; the volume's by default.
    void setFreeSpaceProbe(FreeSpaceProbe probe);

    // The frame thread's hook, for each converted picture: appended while recording is ready and
    // the free space is above the threshold. At or below it the ready flag goes down and the
    // generation of the recording to stop is returned; 0 otherwise.
    uint64_t appendPicture(const uint8_t* rgb, int32_t width, int32_t height);
    // The audio thread's hook: one received packet while recording is ready.
    void appendAudio(const uint8_t* block, int32_t length, int32_t sequence);
    // Listening started or stopped during a recording: the recorder's silence filling.
    void setSilenceFilling(bool on);

    bool isVideoRecordReady() const { return ready_.load(); }
    uint64_t generation() const { return generation_.load(); }
    bool hasRecorder();
    std::string recorderPath();
    bool silenceFillingArmed();
    // The current recorder's picture input (null without one), for a source pacing itself to it.
    const vq::media::AssetWriterInput* recorderVideoInput();
    // A recorder that has its file (one that could not make it writes nothing).
    bool recorderWrites();
    std::atomic<uint64_t> picturesHooked{0}; // handed to a recorder
    std::atomic<uint64_t> audioHooked{0};    // packets handed to a recorder
    std::atomic<uint64_t> noSpaceStops{0};   // free-space guard trips

private:
    void finishLocked();

    std::mutex recorderLock_; // guards everything below while it is used or replaced
    std::unique_ptr<VideoRecorder> recorder_;
    std::string folder_;
    int32_t width_ = 0, height_ = 0;
    int64_t threshold_ = kDefaultHardDiskFreeSpace;
    FreeSpaceProbe probe_;
    std::atomic<bool> ready_{false};
    std::atomic<uint64_t> generation_{0};
};

} // namespace vq::app
