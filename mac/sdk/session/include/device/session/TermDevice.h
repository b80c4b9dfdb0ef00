#pragma once
// The camera object of the SDK: one per camera, shared by the cloud list, the LAN search, the
// windows and the signalling adapter. It holds the camera's identity, its LAN and cloud SIP data,
// the signalling fields the adapter reads and writes, and its media receiver; it opens and closes
// the live stream and sends the camera its commands through the adapter, and reports every
// outcome to its delegate on the main thread, exactly once per request: the answer, or the
// time-out's -1.
//
// Text fields are optional: an absent text (never set) is distinct from an empty one, because
// the LAN commands refuse a camera whose credentials are absent.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "session/Dict.h"
#include "session/SdkError.h"
#include "session/SipAdapterDelegate.h"
#include "session/TermDeviceAdapter.h"
#include "session/TermDeviceDelegate.h"
#include "session/TransmissionOp.h"

namespace vq::sdk {

// Live-stream states of a camera object (TermDevice::state()).
enum : int32_t { kTermClosed = 0, kTermOpening = 1, kTermOpen = 2, kTermClosing = 3 };

// RTP payload types of the camera's two video streams.
inline constexpr int32_t kPayloadTypeFirstStream = 97;
inline constexpr int32_t kPayloadTypeSecondStream = 98;

// "sn" and serial number of a camera added by its address: no camera reports this one.
inline constexpr const char* kManualWatchSerial = "%20";
// The platform whose answered height is made from its width (16:9).
inline constexpr const char* kWidescreenPlatform = "ZEP6930";

// One local IPv4 interface the SDK may use, with its netmask (dotted quads).
struct LocalInterfaceAddress {
    std::string ip;
    std::string mask;
};

// The interface address whose subnet holds cameraIp, else the first one; empty for no interface.
std::string chooseSearchSourceIp(const std::vector<LocalInterfaceAddress>& interfaces, const std::string& cameraIp);

class TermDevice : public SipAdapterDelegate, public std::enable_shared_from_this<TermDevice> {
public:
    using Text = std::optional<std::string>;
    // The camera's LAN search reply and what is learnt about it later.
    using Attributes = Dict;
    // Where camera objects find the signalling adapter (see TermDeviceAdapter.h).
    using AdapterSource = std::function<std::shared_ptr<TermDeviceAdapter>()>;

    // Cameras are shared objects; every one is made here.
    static std::shared_ptr<TermDevice> create();
    ~TermDevice() override;
    // Every live camera object, in order of creation. The list owns none of them.
    static std::vector<std::shared_ptr<TermDevice>> allObjects();
    // A new camera to be reached by its address (configForLocalWatch or setTargetIp next).
    static std::shared_ptr<TermDevice> deviceForManulWatch();

    // The adapter source is set by the adapter when its singleton is made; without one every
    // open and close is refused as a request nothing would queue.
    static void setAdapterSource(AdapterSource source);
    static std::shared_ptr<TermDeviceAdapter> adapter();

    // The delegate is held weakly: it usually owns the camera object.
    void setDelegate(const std::shared_ptr<TermDeviceDelegate>& delegate);
    std::shared_ptr<TermDeviceDelegate> delegate() const { return delegate_.lock(); }

    // Identity.
    Text deviceNumber;       // serial number: the camera's identity in every list
    Text platform;           // camera platform (model family)
    bool platformPC = true;  // YES: the first video stream (payload 97, video1ParamSet); NO: the second
    bool isOnline = false;   // the cloud list reports the camera online
    int32_t netCommType = 0; // kept for the application; not interpreted

    // LAN data.
    bool isLocalDevice = false;       // reached on the local network without the cloud
    bool localDeviceIsOnline = false; // answered the latest LAN search as registered
    Attributes localAttribute;        // the LAN search reply: "sn", "searchsourceip", "port", ...
    Text localIp;                     // the camera's address on the local network
    Text localUsername;               // the camera's own administrator credentials
    Text localPassword;
    Text localDeviceName; // name reported on the local network

    // Cloud SIP data.
    Text deviceName;    // name held in the cloud account
    Text sipServerName; // the camera's SIP server and account
    Text sipServerDomain;
    Text sipAccount;
    Text sipServerIp; // dotted quad
    uint64_t sipServerPort = 0;
    Text stunServerIp; // name or dotted quad
    uint64_t stunServerPort = 0;
    Text username; // the cloud account, also the SIP credentials
    Text password;

    // Live stream, this object's side.
    bool inConnect = false;   // an open is in progress
    bool isConnected = false; // the last open succeeded

    // Signalling fields, written by the signalling adapter.
    int32_t connectionState = 0; // 0 none, 1 registering, 2 registered, 4 inviting, 5 in call, 6 ending
    Text registerCallID;
    Text inviteCallID;
    // The camera's latest MESSAGE; during a configuration callback, the MESSAGE it answers.
    Text messageCallID;
    bool inInfo = false;
    bool inMessage = false;
    bool inReconnect = false;     // the open in progress is a forced relay
    bool shouldAbortOpen = false; // an open abandoned while its invite is being prepared
    bool stunFlag = false;        // the offered ports were mapped through STUN
    uint64_t audioNatType = 0;
    uint64_t videoNatType = 0;
    Text externAudioIp; // offered media addresses and ports
    uint64_t externAudioPort = 0;
    Text externVideoIp;
    uint64_t externVideoPort = 0;
    Text localAudioIp; // local media addresses and ports
    uint64_t localAudioPort = 0;
    Text localVideoIp;
    uint64_t localVideoPort = 0;
    int32_t payloadType = kPayloadTypeFirstStream; // RTP payload type asked for in the offer
    std::shared_ptr<TransmissionOp> receiver;      // the media receiver, made with the object

    // The time-outs of the pending open, close, INFO command and MESSAGE command (or none). Each
    // field holds the latest timer of its kind.
    vq::TimerRef openTimer;
    vq::TimerRef closeTimer;
    vq::TimerRef infoTimer;
    vq::TimerRef messageTimer;

    // The configuration names the general configuration commands may use, per video stream.
    static std::set<std::string> videoParamNames(bool firstStream);
    std::set<std::string> video1ParamSet = videoParamNames(true);
    std::set<std::string> video2ParamSet = videoParamNames(false);

    // Live-stream state: kTermClosed, kTermOpening, kTermOpen or kTermClosing.
    int32_t state() const { return state_; }

    // Open, forced relay and close of the live stream (main thread). YES when the request is under
    // way; its outcome is one delegate callback. NO with a code (when error is given) otherwise.
    bool open(double timeoutSec, SdkError* error);
    // The open used again after a stall: the invite goes through the SIP server as a relay.
    bool openForceRelay(double timeoutSec, SdkError* error);
    bool close(double timeoutSec, SdkError* error);
    // The handlers of openTimer and closeTimer.
    void openTimeout(vq::Timer& timer);
    void closeTimeout(vq::Timer& timer);

    // A camera added by its address: "%20" as serial number, the interface to reach it from, and
    // the address and port when given.
    void configForLocalWatch(const Text& address, const Text& andPort);
    // The interface, address and port step of configForLocalWatch alone.
    void setTargetIp(const Text& address, const Text& andPort);
    // The same camera: LAN cameras by their search reply, cloud cameras by their server data.
    bool hasTheSameConfigTo(const TermDeviceRef& other) const;
    // Always NO: camera objects are compared with hasTheSameConfigTo.
    bool isEqualTo(const TermDeviceRef& other) const;
    // The cloud list changed this camera's server data.
    void notifyConfigureChange();
    // The SDK code for an adapter error number.
    static SdkError adapterErrorToOutputError(int32_t adapterError);

    // An entry of localAttribute, or nothing.
    Text localAttributeValue(const std::string& key) const;

    // From the signalling adapter (main thread).
    void onOpenSuccess(const Dict& answer) override;
    void onOpenFail(int64_t error) override;
    void onCloseSuccess(const Dict* dict) override;
    void onCloseFail(int64_t error) override;
    void onReInviteSuccess(const Dict& answer) override;
    void onReInviteFail(int64_t error) override;
    void onNotify(const Dict& dict) override;
    void onCallClosed(const std::string& callId) override;

    // Camera commands (main thread, TermDeviceCommands.cpp). YES when the command is under way;
    // its outcome is one delegate callback carrying the caller's tag (none: Value()), the
    // camera's answer or -1 once the time-out has passed. NO with a code (when error is given)
    // otherwise. Pan/tilt and the stream settings go in INFO inside the call, one at a time; the
    // general configuration goes in MESSAGE, several at once, each with its own time-out.
    bool operatePTZ(int32_t action, int32_t step, int32_t speed, double timeoutSec, const Value& tag, SdkError* error);
    bool getPTZAbility(double timeoutSec, const Value& tag, SdkError* error);
    bool setFrameSize(int32_t framesize, double timeoutSec, const Value& tag, SdkError* error);
    bool getFramesize(double timeoutSec, const Value& tag, SdkError* error);
    // opType 0: a step of 1 or -1; 1: an absolute value.
    bool setFramerate(int32_t opType, int32_t step, double timeoutSec, const Value& tag, SdkError* error);
    bool getFramerate(double timeoutSec, const Value& tag, SdkError* error);
    bool setImageQuality(int32_t opType, int32_t value, double timeoutSec, const Value& tag, SdkError* error);
    bool getImageQuality(double timeoutSec, const Value& tag, SdkError* error);
    bool setBitrate(int32_t bitrate, double timeoutSec, const Value& tag, SdkError* error);
    bool getBitrate(double timeoutSec, const Value& tag, SdkError* error);
    bool setVisualEffect(int32_t resolution, int32_t quality, int32_t bitrate, double timeoutSec, const Value& tag,
                         SdkError* error);
    bool getVisualEffect(double timeoutSec, const Value& tag, SdkError* error);
    // config: name to value text; names: the names to read. Only names of the camera's parameter
    // set (video1ParamSet with platformPC, else video2ParamSet) are let through.
    bool setGeneralConfig(const Dict* config, double timeoutSec, const Value& tag, SdkError* error);
    bool getGeneralConfig(const std::vector<std::string>* names, double timeoutSec, const Value& tag, SdkError* error);
    // The commands' time-out handlers; a timer's user information is the command's tag. The
    // frame size and the frame rate share setFrameSizeTimeout.
    void operatePTZTimeout(vq::Timer& timer);
    void getPTZAbilityTimeout(vq::Timer& timer);
    void setFrameSizeTimeout(vq::Timer& timer);
    void getFramesizeTimeout(vq::Timer& timer);
    void getFramerateTimeout(vq::Timer& timer);
    void setImageQualityTimeout(vq::Timer& timer);
    void getImageQualityTimeout(vq::Timer& timer);
    void setBitrateTimeout(vq::Timer& timer);
    void getBitrateTimeout(vq::Timer& timer);
    void setVisualEffectTimeout(vq::Timer& timer);
    void getVisualEffectTimeout(vq::Timer& timer);
    void setGeneralConfigTimeout(vq::Timer& timer);
    void getGeneralConfigTimeout(vq::Timer& timer);
    // The adapter's answers to the commands.
    void onSetPtzSuccess(const Dict& dict) override;
    void onSetPtzFail(const Dict& userParam, int64_t error) override;
    void onGetPtzSuccess(const Dict& dict) override;
    void onGetPtzFail(const Dict& userParam, int64_t error) override;
    void onSetFramesizeSuccess(const Dict& dict) override;
    void onSetFramesizeFail(const Dict& userParam, int64_t error) override;
    void onGetFramesizeSuccess(const Dict& dict) override;
    void onGetFramesizeFail(const Dict& userParam, int64_t error) override;
    void onSetFramerateSuccess(const Dict& dict) override;
    void onSetFramerateFail(const Dict& userParam, int64_t error) override;
    void onGetFramerateSuccess(const Dict& dict) override;
    void onGetFramerateFail(const Dict& userParam, int64_t error) override;
    void onSetImageQualitySuccess(const Dict& dict) override;
    void onSetImageQualityFail(const Dict& userParam, int64_t error) override;
    void onGetImageQualitySuccess(const Dict& dict) override;
    void onGetImageQualityFail(const Dict& userParam, int64_t error) override;
    void onSetBitrateSuccess(const Dict& dict) override;
    void onSetBitrateFail(const Dict& userParam, int64_t error) override;
    void onGetBitrateSuccess(const Dict& dict) override;
    void onGetBitrateFail(const Dict& userParam, int64_t error) override;
    void onSetVisualEffectSuccess(const Dict& dict) override;
    void onSetVisualEffectFail(const Dict& userParam, int64_t error) override;
    void onGetVisualEffectSuccess(const Dict& dict) override;
    void onGetVisualEffectFail(const Dict& userParam, int64_t error) override;
    void onSetConfigSuccess(const Dict& dict) override;
    void onSetConfigFail(const Dict& userParam, int64_t error) override;
    void onGetConfigSuccess(const Dict& dict) override;
    void onGetConfigFail(const Dict& userParam, int64_t error) override;

protected:
    TermDevice();

private:
    bool startOpen(double timeoutSec, SdkError* error);
    void stopOpenTimer();
    void stopCloseTimer();
    vq::TimerRef scheduleTimeout(double timeoutSec, void (TermDevice::*handler)(vq::Timer&), std::any userInfo = {});

    // The commands' shared steps (TermDeviceCommands.cpp).
    friend struct TermDeviceCommands;
    // The time-out of each configuration command in flight, by the call-id of its MESSAGE.
    std::map<std::string, vq::TimerRef> configTimers_;

    int32_t state_ = kTermClosed;
    std::weak_ptr<TermDeviceDelegate> delegate_;
};

using TermDeviceRef = std::shared_ptr<TermDevice>;

} // namespace vq::sdk
