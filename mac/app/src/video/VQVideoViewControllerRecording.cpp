// The live view's snapshots and recordings: the camera's folder, the snapshot file, the movie
// files cut every recordLimitTime seconds, the running-time label and the free-space stop.
#include <cstdio>
#include <vector>

#include "app/image/ImageFile.h"
#include "app/video/VQVideoViewController.h"
#include "foundation/Clock.h"
#include "ui/appkit/Application.h"

namespace vq::app {

using ui::appkit::ScheduledTimer;

namespace {
constexpr double kRecordTickSec = 1.0;
} // namespace

// The path is built afresh on each call, so a storage folder changed in the defaults counts from
// the next file on. An empty result means that no folder can be named: capture() then gives up,
// and openRecordFile() goes on with an empty movie path.
std::string VQVideoViewController::cameraFolder() const {
    if (!termDevice_) return {};
    const auto& services = ui::appkit::AppKitApplication::shared().services();
    std::optional<std::string> store;
    if (services.defaults) store = services.defaults->text(kStoreFilePathKey);
    const std::string home = services.folders ? services.folders->home() : std::string();
    return cameraFolderOf(store, home, termDevice_->deviceNumber.value_or(""));
}

namespace {
// An empty wallClock falls back to secondsSince1970(), so a set one decides the time that goes
// into the file names.
std::time_t nowOf(const std::function<int64_t()>& wallClock) {
    return static_cast<std::time_t>(wallClock ? wallClock() : vq::secondsSince1970());
}
} // namespace

void VQVideoViewController::capture() {
    if (!isCanCaptureNow() || !playVideoImage_.valid()) return;
    const std::string folder = cameraFolder();
    // cameraFolder() is also empty without a termDevice_, so this return guards the dereference
    // below.
    if (folder.empty()) return;
    ensureFolder(folder);
    captureImagePath_ = folder + "/" + fileStemOf(termDevice_->deviceNumber.value_or(""), nowOf(wallClock_)) + ".jpg";
    const std::vector<uint8_t> jpeg = jpegDataOf(playVideoImage_, kSnapshotFactor);
    // Two snapshots in one second keep both: the second is named "-2".
    const std::string written = jpeg.empty() ? std::string() : writeFileKeeping(captureImagePath_, jpeg);
    if (written.empty()) return;
    // The written name may have gained a number, so the stored path is corrected before the
    // delegate hears of it.
    captureImagePath_ = written;
    tell("captureSuccess:", [&written](auto& d) { d.captureSuccess(written); });
}

void VQVideoViewController::showRecordIndicators(bool shown) {
    for (ui::View* v : std::initializer_list<ui::View*>{videoRecordImage, videoRecordFlagImage,
                                                        videoRecordShowTimeImage, videoRecordTimeString})
        if (v) v->setHidden(!shown);
}

// Serves the first file and each later cut. The sink's open() finishes the current movie before it
// starts the next, so no close() is needed here. The picture size and hardDiskFreeSpace_ are
// handed over now, so they must be set before this call.
void VQVideoViewController::openRecordFile() {
    const std::string folder = cameraFolder();
    if (!folder.empty()) {
        ensureFolder(folder);
        moviePath_ = folder + "/" + fileStemOf(termDevice_->deviceNumber.value_or(""), nowOf(wallClock_)) + ".mov";
    } else {
        moviePath_.clear();
    }
    // Made for an empty path nothing is recorded, as for any movie that cannot be made.
    recording_->open(moviePath_, folder, videoWidth_, videoHeight_, hardDiskFreeSpace_);
}

void VQVideoViewController::record() {
    if (!isPlaying_ || !isCanRecordNow()) return;
    // A second start would drop the movie being written unfinished.
    if (isVideoRecordInRuning_) return;
    showRecordIndicators(true);
    recordStartTime_ = 0;
    const auto& defaults = ui::appkit::AppKitApplication::shared().services().defaults;
    recordLimitTime_ = recordLimitSecOf(defaults ? defaults->text(kRecordLimitTimeKey) : std::nullopt);
    hardDiskFreeSpace_ = hardDiskFreeSpaceOf(defaults ? defaults->text(kHardDiskFreeSpaceKey) : std::nullopt);
    isVideoRecordInRuning_ = true; // the first tick below must not change the file yet
    recordTimer_.invalidate();
    // The counter goes from 0 to 1 here, so the label reads 00:00:01 at once and the timer's first
    // tick makes it 00:00:02.
    showVideoRecordTimeLabel();
    // The timer gets a weak reference, so a running recording does not keep the controller alive.
    std::weak_ptr<VQVideoViewController> self = weak_from_this();
    recordTimer_ = ui::appkit::scheduleTimer(kRecordTickSec, true, std::make_shared<char>(0), [self](ScheduledTimer&) {
        if (auto v = self.lock()) v->showVideoRecordTimeLabel();
    });
    openRecordFile();
}

// A count of 3725 gives 3725 / 3600 = 1 hour, 62 - 60 = 2 minutes and 3725 % 60 = 5 seconds, shown
// as 01:02:05.
void VQVideoViewController::showVideoRecordTimeLabel() {
    ++recordStartTime_;
    const int32_t count = recordStartTime_;
    const int32_t hours = count / 3600;
    const int32_t minutes = count / 60 - hours * 60;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, count % 60);
    if (videoRecordTimeString) videoRecordTimeString->setValue(text);
    // With a limit of 300 the file changes at counts 300, 600 and so on, while the label runs on.
    // A limit of 0 would divide by zero; recordLimitSecOf() keeps it out.
    if (count % recordLimitTime_ == 0 && isVideoRecordInRuning_) openRecordFile();
}

void VQVideoViewController::stopRecord() {
    isVideoRecordInRuning_ = false;
    recording_->close();
    recordTimer_.invalidate();
    showRecordIndicators(false);
}

void VQVideoViewController::stopRecordWhenRunning() {
    if (isVideoRecordInRuning_) stopRecord();
}

// The generation rises with each open(), so a report about a movie that has since been cut or
// restarted no longer matches and is dropped.
void VQVideoViewController::noFreeSpaceFor(uint64_t generation) {
    if (isVideoRecordInRuning_ && generation == recording_->generation()) handleNoFreeSpace();
}

// Takes the same steps as stopRecord() and then tells the delegate, which stopRecord() does not.
// The call comes last, so the delegate finds the sink closed and the timer stopped.
void VQVideoViewController::handleNoFreeSpace() {
    isVideoRecordInRuning_ = false;
    recording_->close();
    recordTimer_.invalidate();
    showRecordIndicators(false);
    tell("onStopRecord:", [this](auto& d) { d.onStopRecord(this); });
}

} // namespace vq::app
