#pragma once
// One live-video pane. A window hands it a camera object and asks it to play: the view opens the
// camera's stream, asks for the stream password when the stream is protected, and runs a frame
// thread that takes the receiver's assembled frames, decodes them, converts them to RGB and hands
// each picture to the main thread. Every outcome goes to the window through
// VQVideoViewControllerDelegate; the view itself is the camera's delegate while it holds it.
//
// Made with std::make_shared (the camera and the timers hold it weakly or by reference count);
// its view loads from the interface file of its name when first asked for. Main thread only,
// except where a member says otherwise.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app/track/VQTrackView.h"
#include "app/video/VQVideoViewControllerDelegate.h"
#include "app/video/VideoAudio.h"
#include "app/video/VideoRecording.h"
#include "session/TermDevice.h"
#include "session/TransmissionOp.h"
#include "ui/appkit/Nib.h"
#include "ui/appkit/Timers.h"
#include "ui/controls/Controls.h"

namespace vq::app {

inline constexpr const char* kVideoViewNib = "VQVideoViewController";
// Shown while no picture is there (the sign is U+00D7).
inline constexpr const char* kVideoPlaceholderImage = "Transparent640\u00D7480";
// Shown in turn behind an idle pane, each for 10 s.
inline constexpr const char* kAdvertisementImages[2] = {"advertisement1", "advertisement2"};
// The platform whose pictures are 16:9 and fill the pane already.
inline constexpr const char* kNoFullPanePlatform = "ZEP6930";
// The colours of the pane's frame: a single-camera window's grey, selected or not; the grid's
// selected blue, and the system grey of a grid pane not selected.
inline constexpr ui::Colour kSingleWindowFrameColour{230 / 255.0, 230 / 255.0, 230 / 255.0, 1};
inline constexpr ui::Colour kGridSelectedFrameColour{0, 186 / 255.0, 238 / 255.0, 1};
inline constexpr ui::Colour kSystemGreyColour{0.5, 0.5, 0.5, 1};
// The frame's width: none around a single-camera window's wide picture, else this.
inline constexpr double kPaneFrameWidth = 2;
// The entry of a camera's remembered stream password: its serial number followed by this.
inline constexpr const char* kVideoPasswordEntrySuffix = "videopasswordString";
// The picture sizes a stream may have; outside them no picture is made and nothing allocated.
inline constexpr int32_t kMaxVideoSide = 4096;
// How long a stop waits for the frame thread, in steps of the handshake.
inline constexpr int kFrameThreadStopStepMs = 50;
inline constexpr int kFrameThreadStopSteps = 40;

// The decoder's key-frame gate: a damaged frame is dropped together with every later frame until
// an undamaged key frame comes.
class KeyFrameGate {
public:
    // True when the frame goes on to the decoder.
    bool admit(bool keyFrame, bool damaged) {
        if (!waiting_) {
            waiting_ = true;
            if (damaged) return false;
        } else if (!keyFrame || damaged) {
            return false;
        }
        waiting_ = false;
        return true;
    }
    bool waiting() const { return waiting_; }

private:
    bool waiting_ = false;
};

// What one stream shares with its frame thread. The thread holds it too, so a thread that did not
// stop in time writes only here, never into the view.
struct VideoFrameStream {
    uint64_t id = 0;
    std::shared_ptr<sdk::TransmissionOp> receiver;
    int32_t width = 0, height = 0;
    bool relayed = false; // "Forward-Flags" was "True" at the open
    std::weak_ptr<class VQVideoViewController> view;

    std::atomic<bool> shouldReceive{false};   // the run flag
    std::atomic<bool> threadIsRunning{false}; // cleared by the thread as its last act
    std::atomic<bool> videoThreadIsRunning{false};
    std::atomic<bool> canCapture{false};
    std::atomic<bool> canRecord{false};
    bool ended = false;               // main thread only: the stop began, nothing posted counts from now on
    std::function<void()> frameTaken; // set before the thread starts; empty but in tests
    std::atomic<uint64_t> framesTaken{0};
    std::atomic<uint64_t> framesDecoded{0};
    std::atomic<uint64_t> picturesPosted{0};
    std::atomic<uint64_t> decodersMade{0};
    // The view's recording, which the thread appends its pictures to.
    std::shared_ptr<RecordingSink> recording;
};

// ---- pan/tilt and stream settings (VQVideoViewControllerControl.cpp)
enum class PtzDirection { Left, Right, Up, Down };
// The camera's pan/tilt action codes besides the four directions.
inline constexpr int32_t kPtzVerticalCruise = 4;
inline constexpr int32_t kPtzHorizontalCruise = 5;
inline constexpr int32_t kPtzCruiseStop = 6;
inline constexpr int32_t kPtzCentre = 7;
inline constexpr int32_t kPtzSetPreset = 9;
inline constexpr int32_t kPtzGotoPreset = 10;
// A preset request's tag is its number in decimal followed by one of these.
inline constexpr const char* kSetPresetTagSuffix = "configureSetReservedPosition";
inline constexpr const char* kGotoPresetTagSuffix = "configureGotoReservedPositon";
inline constexpr const char* kMflipTag = "configureGetVideoMflip";
inline constexpr const char* kStandardDefinitionTag = "configureStandardDefinition";
inline constexpr const char* kFluencyTag = "configureFluency";
// The cloud property window's requests, whose answers the view hands on to its window.
inline constexpr const char* kVideoPropertyTag = "configureVideoProterty";
inline constexpr const char* kAudioPropertyTag = "configureAudioProterty";
inline constexpr double kPresetThumbnailFactor = 0.9;
// The action code of a direction for the camera's mirror/flip value (bit 0 mirrors left to
// right, bit 1 turns upside down).
int32_t directionCode(PtzDirection direction, int64_t mflip);
// The preset of a tag: 1 to 4 when the tag is one to four decimal digits followed by exactly the
// suffix and the number is 1 to 4, else 0.
int64_t presetOfTag(const std::string& tag, const std::string& suffix);
// A preset's thumbnail: <thumbnail folder>/<serial's name>-<n>.png (JPEG data); empty when the
// folder or the serial is empty.
std::string presetThumbnailPath(const std::string& thumbnailFolder, const std::string& serial, int64_t n);

class VQVideoViewController : public ui::appkit::NibObject,
                              public sdk::TermDeviceDelegate,
                              public VQTrackViewDelegate,
                              public std::enable_shared_from_this<VQVideoViewController> {
public:
    // initWithNibName:bundle: with the class's interface file.
    VQVideoViewController();
    ~VQVideoViewController() override;
    const char* className() const { return "VQVideoViewController"; }

    // The pane: loads the interface file on the first call; null when the load failed.
    ui::View* view();
    const ui::appkit::NibLoadResult& loadResult() const { return loadResult_; }
    void awakeFromNib() override;

    void setDelegate(VQVideoViewControllerDelegate* d) { delegate_.reset(d); }
    void setTermDevice(const sdk::TermDeviceRef& device);
    const sdk::TermDeviceRef& getTerDevice() const { return termDevice_; }

    void playVideo();
    void stopVideo();

    bool isPlaying() const { return isPlaying_.load(); }
    void setIsPlaying(bool p) { isPlaying_ = p; }
    bool isInSingleType() const { return isInSingleType_; }
    void setIsInSingleType(bool s) { isInSingleType_ = s; }
    bool isFullScreenFlag() const { return isFullScreenFlag_; }
    void setIsFullScreenFlag(bool f) { isFullScreenFlag_ = f; }
    const std::map<std::string, std::string>& configureDict() const { return configureDict_; }
    const std::shared_ptr<sdk::TransmissionOp>& transmissionOperation() const { return transmissionOperation_; }
    bool isCanCaptureNow() const { return stream_ && stream_->canCapture.load(); }
    bool isCanRecordNow() const { return stream_ && stream_->canRecord.load(); }
    bool isCanAudioPlay() const { return isCanAudioPlay_.load(); }
    bool isCanAudioRecord() const { return isCanAudioRecord_.load(); }
    bool isInForceRelayType() const { return isInForceRelayType_; }
    float getLostRate() const { return lostRate_; }
    int32_t videoWidth() const { return videoWidth_; }
    int32_t videoHeight() const { return videoHeight_; }
    const std::string& videoPassword() const { return videoPassword_; }
    int64_t videoPasswordInputTime() const { return videoPasswordInputTime_; }
    const ui::SharedPixels& playVideoImage() const { return playVideoImage_; }
    // The current (or last) stream's shared record; null before the first open.
    const std::shared_ptr<VideoFrameStream>& frameStream() const { return stream_; }
    bool frameThreadIsRunning() const { return stream_ && stream_->threadIsRunning.load(); }
    // Runs on the frame thread after each frame it takes, for the streams opened from now on
    // (tests hold the thread with it).
    void setFrameTakenHook(std::function<void()> hook) { frameTakenHook_ = std::move(hook); }

    // Full-pane mode for a 4:3 picture, while playing (not for the 16:9-only platform).
    void setFullScreen();
    // Twice the size, showing the middle of the picture; and back.
    void zoomOut();
    void zoomIn();
    int64_t imageAmplifyType() const { return imageAmplifyType_; }
    ui::Point videoViewWindowPoint() const { return videoViewWindowPoint_; }
    void setVideoViewWindowPoint(ui::Point p) { videoViewWindowPoint_ = p; }
    void refreshAdvertisement(ui::appkit::ScheduledTimer& timer);
    // The colour of the pane's frame as the window selects the pane or another.
    void videoViewIsSelected();
    void videoViewIsNotSelected();
    bool adTimerArmed() const { return adTimer_.isValid(); }

    // VQTrackViewDelegate: a press selects the pane.
    bool respondsToSelector(ui::appkit::Selector s) const override {
        return s == TrackViewSel::Down || s == TrackViewSel::Up || s == TrackViewSel::Entered ||
               s == TrackViewSel::Exited;
    }
    void onMouseDownTrackView(VQTrackView* view) override;

    void handleLocalSettingError(int64_t code);
    void handleTermDeviceError(int64_t code);
    void layoutImageView();

    // Interface actions.
    void videoPasswordDone(ui::View* sender);
    void videoPasswordCancel(ui::View* sender);

    // TermDeviceDelegate: what the view takes.
    void onOpenTermDeviceSuccess(const sdk::TermDeviceRef& device, const std::shared_ptr<sdk::TransmissionOp>& receiver,
                                 const sdk::Dict& attributes) override;
    void onOpenTermDeviceFail(const sdk::TermDeviceRef& device, int64_t error) override;
    void onCloseTermDeviceSuccess(const sdk::TermDeviceRef& device) override;
    void onCloseTermDeviceFail(const sdk::TermDeviceRef& device, int64_t error) override;
    void onTermDeviceClosed(const sdk::TermDeviceRef& device) override;
    void onVideoPasswordChanged() override;
    void onMessageNotified(const sdk::Dict&) override {}
    void onGetTermVisualEffectSuccess(const sdk::TermDeviceRef&, const sdk::Dict&, const sdk::Value&) override {}
    void onGetTermVisualEffectFail(const sdk::TermDeviceRef&, const sdk::Value&, int64_t) override {}

    // Timers' and the frame thread's work on the main thread.
    void recieveVideoDateTimeout(ui::appkit::ScheduledTimer& timer);
    void refreshSignal(ui::appkit::ScheduledTimer& timer);
    void relayTimeOut(ui::appkit::ScheduledTimer& timer);
    void handleOverAboutRelay();
    void refreshVideoImage(const ui::SharedPixels& picture);
    void forceRelayOpenVideo();
    void terminateVideoRecieveThread();
    // Writes the last picture as this camera's thumbnail; false when there is none or the folder
    // cannot take it.
    bool writeThumbnail();

    bool receiveVideoDataTimerArmed() const { return receiveVideoDataTimer_.isValid(); }
    bool refreshSignalTimerArmed() const { return refreshSignalTimer_.isValid(); }
    bool relayTimerArmed() const { return relayTimer_.isValid(); }

    // Outlets.
    ui::ImageView* videoPlayImageView = nullptr;
    ui::View* videoImageTargetView = nullptr;
    ui::ImageView* logoTargetImageView = nullptr;
    ui::Spinner* openVideoProgressIndicator = nullptr;
    ui::View* videoPasswordView = nullptr;
    ui::TextField* videoPasswordString = nullptr;
    ui::Label* errorPasswordLabel = nullptr;
    ui::Box* mouseDownSignBox = nullptr;
    VQTrackView* mouseDownTrackView = nullptr;
    ui::ImageView* videoRecordImage = nullptr;
    ui::ImageView* videoSpeakFlagImage = nullptr;
    ui::ImageView* videoListenFlagImage = nullptr;
    ui::ImageView* videoRecordFlagImage = nullptr;
    ui::ImageView* videoRecordShowTimeImage = nullptr;
    ui::TextField* videoRecordTimeString = nullptr;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

    // ---- snapshots and recording (VQVideoViewControllerRecording.cpp)
    // A JPEG of the picture on screen into the camera's folder; captureSuccess: with its path.
    void capture();
    // Starts a recording of the stream into movies of recordLimitTime seconds each.
    void record();
    void stopRecord();
    // The 1 s tick: the running time, and the file change every recordLimitTime seconds.
    void showVideoRecordTimeLabel();
    // The free-space guard's stop, on the main thread; onStopRecord: to the window.
    void handleNoFreeSpace();
    bool isVideoRecordInRuning() const { return isVideoRecordInRuning_; }
    bool isVideoRecordReady() const { return recording_->isVideoRecordReady(); }
    const std::string& captureImagePath() const { return captureImagePath_; }
    const std::string& moviePath() const { return moviePath_; }
    int32_t recordStartTime() const { return recordStartTime_; }
    int64_t recordLimitTime() const { return recordLimitTime_; }
    int64_t hardDiskFreeSpace() const { return hardDiskFreeSpace_; }
    bool recordTimerArmed() const { return recordTimer_.isValid(); }
    RecordingSink& recording() { return *recording_; }
    // The wall clock the file names are stamped with (seconds since 1970).
    void setWallClock(std::function<int64_t()> clock) { wallClock_ = std::move(clock); }
    // The camera's folder for snapshots and movies; empty when there is none.
    std::string cameraFolder() const;

    // ---- listening and talking (VQVideoViewControllerAudio.cpp)
    // Plays the camera's sound; false when it already listens or the camera cannot be asked.
    bool listen();
    // Stops it and tells the camera; false when the camera cannot be told.
    bool stopListen();
    // The output side alone (the stream's end).
    void stopAudioOutput();
    void speak();
    void stopSpeak();
    // Talking while the talk button is held, listening muted meanwhile.
    void speakInWalkieTalkieFormat();
    void stopSpeakInWalkieTalkieFormat();
    bool isAudioPlayInRuning() const { return isAudioPlayInRuning_; }
    bool isAudioRecordInRuning() const { return isAudioRecordInRuning_; }
    AudioPath& audioPath() { return *audio_; }
    sound::AudioOutputQueue* playQueue() const { return playQueue_.get(); }
    sound::AudioInputQueue* recordQueue() const { return recordQueue_.get(); }
    bool audioThreadIsPlay() const { return audio_->audioThreadIsPlay.load(); }
    // The camera's answers to the audio requests.
    void onSetTermGeneralConfigSuccess(const sdk::TermDeviceRef& device, const sdk::Value& tag) override;
    void onSetTermGeneralConfigFail(const sdk::TermDeviceRef& device, const sdk::Value& tag, int64_t error) override;

    // ---- pan/tilt and stream settings (VQVideoViewControllerControl.cpp)
    // Each needs a camera and a stream; the step is configureDict's "configureHolderSpeed" + 1.
    void moveVideoLeft();
    void moveVideoRight();
    void moveVideoUp();
    void moveVideoDown();
    void moveToCenter();
    // Starts the cruise, or stops it while one runs.
    void horizontalCruise();
    void verticalCruise();
    // Stores preset n (only for the 16:9 platform, and only with a picture on screen); moves there.
    void setReservedPosition(int64_t n);
    void gotoReservedPosition(int64_t n);
    // Writes the picture on screen as preset n's thumbnail; false when there is none or the folder
    // cannot take it.
    bool captureForPreset(int64_t n);
    void setHolderSpeed(int64_t n);
    void setHighDefinition();
    void setStandardDefinition();
    void setFluency();
    // True when the request started; the value reaches configureDict when the camera confirms it.
    bool setFrameSize(int32_t index);
    bool setVideoQuality(int32_t q);
    bool setvideoBitRate(int32_t kbits);
    int32_t ptzOpType() const { return ptzOpType_; }
    int64_t videoMflip() const { return VideoMflip_; }
    int64_t yuntaiActionTime() const { return YuntaiActionTime_; }
    bool isHScanIsRuning() const { return isHScanIsRuning_; }
    bool isVScanIsRuning() const { return isVScanIsRuning_; }
    const std::map<std::string, std::string>& configureBackDict() const { return configureBackDict_; }
    void onOperateTermPTZSuccess(const sdk::TermDeviceRef& device, const sdk::Value& tag) override;
    void onOperateTermPTZFail(const sdk::TermDeviceRef& device, const sdk::Value& tag, int64_t error) override;
    void onSetTermFramesizeSuccess(const sdk::TermDeviceRef& device, const sdk::Value& tag) override;
    void onSetTermFramesizeFail(const sdk::TermDeviceRef& device, const sdk::Value& tag, int64_t error) override;
    void onSetTermFramerateFail(const sdk::TermDeviceRef& device, const sdk::Value& tag, int64_t error) override;
    void onSetTermImageQualitySuccess(const sdk::TermDeviceRef& device, const sdk::Value& tag) override;
    void onSetTermImageQualityFail(const sdk::TermDeviceRef& device, const sdk::Value& tag, int64_t error) override;
    void onSetTermBitrateSuccess(const sdk::TermDeviceRef& device, const sdk::Value& tag) override;
    void onSetTermBitrateFail(const sdk::TermDeviceRef& device, const sdk::Value& tag, int64_t error) override;
    void onSetTermVisualEffectSuccess(const sdk::TermDeviceRef& device, const sdk::Value& tag) override;
    void onSetTermVisualEffectFail(const sdk::TermDeviceRef& device, const sdk::Value& tag, int64_t error) override;
    void onGetTermGeneralConfigSuccess(const sdk::TermDeviceRef& device, const sdk::Dict& attributes,
                                       const sdk::Value& tag) override;
    void onGetTermGeneralConfigFail(const sdk::TermDeviceRef& device, const sdk::Value& tag, int64_t error) override;

private:
    int32_t holderStep() const;
    bool sendPTZ(int32_t action, int32_t step, const std::string& tag);
    void getVideoOverturnConfigure();
    void moveVideo(PtzDirection direction, const char* tag);
    bool requestFrameSize(int32_t index, const std::string& width);
    void setVisualEffect(int32_t resolution, int32_t quality, int32_t bitrate, const char* tag);
    void copyPending(const char* key);
    // The property window's writes: messages 51 to 54.
    void relayGeneralConfigSet(const sdk::TermDeviceRef& device, const std::string& tag, bool ok, int64_t error);
    int32_t ptzOpType_ = 0;
    int64_t VideoMflip_ = 0;
    int64_t YuntaiActionTime_ = 0;
    bool isHScanIsRuning_ = false;
    bool isVScanIsRuning_ = false;

private:
    void initAudio();
    void startAudioSession();
    void stopAudioSession();
    // The thread's stop and the output queue's end, touching no interface element (the view's
    // release runs it after its elements are gone).
    void endAudioThreadAndOutput();
    void startAudioRecordingSession();
    void stopAudioRecordingSession();
    // Listening output, talking and recording, each when it runs (a stream's end).
    void stopListeningTalkingAndRecording();
    std::shared_ptr<AudioPath> audio_ = std::make_shared<AudioPath>();
    std::shared_ptr<std::shared_ptr<sdk::TransmissionOp>> paraIn_ =
        std::make_shared<std::shared_ptr<sdk::TransmissionOp>>();
    std::unique_ptr<sound::AudioOutputQueue> playQueue_;
    std::unique_ptr<sound::AudioInputQueue> recordQueue_;
    std::thread audioReceiveThread_;
    bool isAudioPlayInRuning_ = false;
    bool isAudioRecordInRuning_ = false;

    void stopRecordWhenRunning();
    // The frame thread's free-space stop of the recording of that generation (a file change or a
    // stop since then leaves the current one alone).
    void noFreeSpaceFor(uint64_t generation);
    void showRecordIndicators(bool shown);
    void openRecordFile();
    std::shared_ptr<RecordingSink> recording_ = std::make_shared<RecordingSink>();
    ui::appkit::ScheduledTimer recordTimer_;
    int32_t recordStartTime_ = 0;
    int64_t recordLimitTime_ = kDefaultRecordLimitSec;
    int64_t hardDiskFreeSpace_ = kDefaultHardDiskFreeSpace;
    bool isVideoRecordInRuning_ = false;
    std::string captureImagePath_;
    std::string moviePath_;
    std::function<int64_t()> wallClock_;

private:
    template <class F> void tell(const char* selector, F&& message) {
        ui::appkit::sendIfAnswers(delegate_, ui::appkit::sel(selector), message);
    }
    void hideSpinner();
    void hidePasswordView();
    void showPasswordView(const std::string& prefill);
    void startFrameThread();
    // Ends the frame thread: the run flag, then the bounded handshake; a thread that does not stop
    // in time is left to end on its own.
    void endFrameThread();
    static void videoFrameRecieveThreadFunc(std::shared_ptr<VideoFrameStream> s);
    std::string passwordEntryName() const;

    ui::appkit::Weak<VQVideoViewControllerDelegate> delegate_;
    sdk::TermDeviceRef termDevice_;
    std::shared_ptr<sdk::TransmissionOp> transmissionOperation_;
    std::atomic<bool> isPlaying_{false};
    bool isInSingleType_ = true;
    bool isFullScreenFlag_ = false;
    int32_t videoWidth_ = 0, videoHeight_ = 0;
    std::map<std::string, std::string> configureDict_;
    std::map<std::string, std::string> configureBackDict_;
    std::atomic<bool> isCanAudioPlay_{false};
    std::atomic<bool> isCanAudioRecord_{false};
    bool isInForceRelayType_ = false;
    ui::appkit::ScheduledTimer receiveVideoDataTimer_;
    ui::appkit::ScheduledTimer refreshSignalTimer_;
    ui::appkit::ScheduledTimer relayTimer_;
    float lostRate_ = 0;
    std::string videoPassword_;
    int64_t videoPasswordInputTime_ = 0;
    ui::SharedPixels playVideoImage_;
    std::shared_ptr<VideoFrameStream> stream_;
    std::thread videoFrameRecieveThread_;
    uint64_t streams_ = 0;
    std::function<void()> frameTakenHook_;
    bool initialize_ = true;
    int64_t imageAmplifyType_ = 0;
    ui::appkit::ScheduledTimer adTimer_;
    bool isTheFirstAdvertisement_ = false;
    ui::Point videoViewWindowPoint_;

    std::shared_ptr<ui::View> view_;
    ui::appkit::NibLoadResult loadResult_;
};

} // namespace vq::app
