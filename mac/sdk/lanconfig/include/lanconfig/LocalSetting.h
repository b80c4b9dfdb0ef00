#pragma once
// The SDK's client of the LAN configuration protocol. Every command method runs on the main
// thread and returns at once: true when the command has started, false with -2 or -45 in *error.
// The outcome reaches the delegate later on the main thread, exactly once per command: the reply,
// an empty record (the exchange ended early), or null after the command's time-out.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "lanconfig/LanExchange.h"
#include "lanconfig/LanNet.h"
#include "lanconfig/LanRequest.h"
#include "lanconfig/LocalSettingDelegate.h"
#include "lanconfig/LocalSettingResult.h"
#include "lanconfig/UpdateFirmConnection.h"
#include "session/SdkError.h"
#include "session/TermDevice.h"

namespace vq::lan {

using sdk::SdkError;
using sdk::TermDeviceRef;
using Text = sdk::TermDevice::Text;

// Wait slices and limits of the exchanges.
struct LocalSettingTimings {
    double exchangeWaitSec = 2.0; // single-reply exchange: one wait, then a look at the time-out mark
    double searchWaitSec = 1.0;   // camera search: the same for each interface's worker
    double surveyIdleSec = 10.0;  // Wi-Fi survey: ends this long after its last datagram
    double surveyWaitSec = 1.0;   // Wi-Fi survey: how often it looks at the caller's time-out
};

// The request record: made by the command method, shared by the main thread, the worker and the
// exchange. Only `timeout` is written by more than one thread; it is atomic.
struct LocalSettingRequest {
    std::optional<std::string> localip;
    std::string data;
    TimerRef timer; // main thread only
    std::atomic<bool> timeout{false};
    std::string targetip;
    std::string tag;
    std::string cmdtype;
    std::shared_ptr<SearchShared> respondarray;

    // How the exchange is run; not part of the wire.
    uint16_t targetPort = kLanCameraPort;
    std::string cameraSn; // a reply that names another camera is not taken
    LocalSettingTimings timings;
    std::shared_ptr<LocalSettingStats> stats = std::make_shared<LocalSettingStats>();
    // Time on the main run loop's clock (us) after which the exchange ends even when no time-out
    // mark came, so a worker cannot outlive a main loop that stopped turning; 0: no such bound.
    int64_t giveUpAtUs = 0;
};
using LocalSettingRequestRef = std::shared_ptr<LocalSettingRequest>;

struct LanCommandRow; // one row of the command table of the single-reply commands

class LocalSetting : public std::enable_shared_from_this<LocalSetting> {
public:
    // Fills the interface table and sets the search destination to "255.255.255.255".
    static std::shared_ptr<LocalSetting> create();
    ~LocalSetting();
    LocalSetting(const LocalSetting&) = delete;
    LocalSetting& operator=(const LocalSetting&) = delete;

    std::shared_ptr<LocalSettingDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<LocalSettingDelegate>& d) { delegate_ = d; }
    const Text& tag() const { return tag_; }
    void setTag(Text t) { tag_ = std::move(t); }

    // --- command methods ---
    bool searchIPCam(const LanDict* filter, double timeToWait, SdkError* error);
    bool getNameStatus(const TermDeviceRef& device, double timeoutSec, SdkError* error);
    bool setName(const TermDeviceRef& device, const Text& name, double timeoutSec, SdkError* error);
    bool getVideoConfig(const TermDeviceRef& device, double timeoutSec, SdkError* error);
    bool setVideoConfig(const TermDeviceRef& device, const LanDict& config, double timeoutSec, SdkError* error);
    bool getAudioConfig(const TermDeviceRef& device, double timeoutSec, SdkError* error);
    bool setAudioConfig(const TermDeviceRef& device, const LanDict& config, double timeoutSec, SdkError* error);
    bool getEthernetConfig(const TermDeviceRef& device, double timeoutSec, SdkError* error);
    bool setEthernetConfig(const TermDeviceRef& device, const LanDict& config, double timeoutSec, SdkError* error);
    bool getWifiConfig(const TermDeviceRef& device, double timeoutSec, SdkError* error);
    bool setWifiConfig(const TermDeviceRef& device, const LanDict& config, double timeoutSec, SdkError* error);
    bool restoreConfig(const TermDeviceRef& device, double timeoutSec, SdkError* error);
    bool restartSystem(const TermDeviceRef& device, double timeoutSec, SdkError* error);
    bool formatMemoryCard(const TermDeviceRef& device, double timeoutSec, SdkError* error);
    bool searchWifi(const TermDeviceRef& device, double timeoutSec, SdkError* error);
    bool getVideoKey(const TermDeviceRef& device, double timeoutSec, SdkError* error);
    bool setVideoKey(const TermDeviceRef& device, const LanDict& config, double timeoutSec, SdkError* error);
    bool authenAdminInfo(const TermDeviceRef& device, const Text& username, const Text& password, double timeoutSec,
                         SdkError* error);
    bool setAdminInfo(const TermDeviceRef& device, const Text& username, const Text& passowrd, const LanDict& config,
                      double timeoutSec, SdkError* error);
    bool authUserInfo(const TermDeviceRef& device, const Text& username, const Text& password, double timeoutSec,
                      SdkError* error);
    bool setUserInfo(const TermDeviceRef& device, const Text& username, const Text& password, const LanDict& config,
                     double timeoutSec, SdkError* error);
    bool getGeneralConfig(const TermDeviceRef& device, const Text& username, const Text& password,
                          const std::vector<std::string>& config, double timeoutSec, SdkError* error);
    bool setGeneralConfig(const TermDeviceRef& device, const Text& username, const Text& password,
                          const LanDict& config, double timeoutSec, SdkError* error);
    bool restartHttp(const TermDeviceRef& device, double timeoutSec, SdkError* error);
    bool restartVideoService(const TermDeviceRef& device, double timeoutSec, SdkError* error);
    bool restartSnapshop(const TermDeviceRef& device, double timeoutSec, SdkError* error);
    bool getMode(const TermDeviceRef& device, double timeoutSec, SdkError* error);
    bool setMode(const TermDeviceRef& device, const Text& mode, double timeoutSec, SdkError* error);
    bool restoreFirmware(const TermDeviceRef& device, double timeoutSec, SdkError* error);
    bool getTime(const TermDeviceRef& device, double timeoutSec, SdkError* error);
    bool setTime(const TermDeviceRef& device, const Text& systemTime, double timeoutSec, SdkError* error);
    bool testFunction(const TermDeviceRef& device, const std::string& function, double timeoutSec, SdkError* error);

    // --- exchanges (run on a worker thread; they read the record only) ---
    // One request, one reply: the reply read by the reader of the record's kind, or an empty record.
    static LocalSettingResult sendSingleCmd(LocalSettingRequest& record);
    // The survey: the network records in arrival order, an empty list, or nothing.
    static std::optional<std::vector<LocalSettingResult>>
    sendSearchWifiCmd(const std::string& data, const std::string& tag, const std::string& toAddress,
                      const std::string& localIp, const LocalSettingRequest& record);

    // The local interface table: the interfaces of the LAN interface setting ("en0,en1") that are
    // up with IPv4, MAC text -> address text.
    static InterfaceTable getLocalIpAndMac();
    // The MAC address text of an interface, or nothing.
    static std::optional<std::string> macaddress(const std::string& interfaceName);

    // True when text is exactly "yes" or "no"; "yes" also stores true through value.
    static bool checkBooleanString(const std::string& text, bool* value);

    // --- firmware ---
    // The firmware information record of a file: "query firm result" (a boolean) and, when the
    // file checks out, "firm model", "firm version", "firm file name" and (new layout) "firm platform".
    static LanDict queryFirmInfoOld(const std::string& firmPath); // the old layout only
    static LanDict queryFirmInfo(const std::string& firmPath);    // the old layout, else the new one
    // Checks the file and starts its upload to the camera; false with -2 (camera), -47 (no file) or
    // -48 (not a firmware image) in *error. The outcome: onUpdateFirmwareFinished, once.
    bool updateFirm(const TermDeviceRef& device, const std::string& firmPath, SdkError* error);
    // The progress query, without and with the camera's credentials (the timer's user data is the
    // camera). Its answer also arrives as onUpdateFirmwareFinished.
    void queryUpdateState(const TermDeviceRef& device);
    void queryInTimer(Timer& timer);
    void performHTTPPost(const std::string& url, const HeaderList& head, std::string body, const std::string& andTag,
                         const TermDeviceRef& device);
    void performHTTPGet(const std::string& url, const HeaderList& head, const std::string& andTag,
                        const TermDeviceRef& device);
    // The answer bodies, one buffer per kind of request.
    const std::string& updateResponse() const { return updateResponse_; }
    const std::string& updateStateResponse() const { return updateStateResponse_; }

    // --- settings and seams ---
    // Where the table of local interfaces comes from (default getLocalIpAndMac).
    void setInterfaceSource(std::function<InterfaceTable()> source);
    const InterfaceTable& addrDict() const { return addrDict_; }
    const std::string& targetAddr() const { return targetAddr_; }
    // The broadcast destination of the search and the survey; a test points it at one address.
    void setTargetAddr(std::string addr) { targetAddr_ = std::move(addr); }
    // The camera's port (default 500); tests run the simulator on a free port.
    void setCameraPort(uint16_t port) { cameraPort_ = port; }
    void setTimings(const LocalSettingTimings& t) { timings_ = t; }
    const LocalSettingStats& stats() const { return *stats_; }

private:
    LocalSetting();

    // What a plain command method hands to the common steps.
    struct PlainArgs {
        TermDeviceRef device = {};
        std::optional<std::pair<Text, Text>> credentials = {}; // user name, password given; absent: the camera's
        bool furtherCheck = true;                              // the command's own check of its values
        std::optional<std::vector<LanParam>> params = {};      // absent: no `params` element
        std::optional<std::string> name = {};                  // replaces the row's `name`
        double timeoutSec = 0;
        SdkError* error = nullptr;
    };

    void refreshInterfaces();
    bool startPlain(const LanCommandRow& row, PlainArgs args);
    void runPlainWorker(const LocalSettingRequestRef& record, const LanCommandRow& row);
    void plainTimeout(Timer& timer, const LanCommandRow& row);
    void plainRespond(const LocalSettingRequestRef& record, const LanCommandRow& row, const LocalSettingResult& result);
    void sendCallback(LocalSettingCallback callback, const LocalSettingResult* result);
    LocalSettingRequestRef newRecord() const;
    // The local interface whose address is the camera's "searchsourceip": its MAC and address.
    std::optional<std::pair<std::string, std::string>> sourceInterface(const TermDeviceRef& device) const;

    // The search and the survey.
    void searchIPCamInThread(const LocalSettingRequestRef& record);
    void searchIPCamTimeout(Timer& timer);
    void respondSearchCameraInMainThread(const std::shared_ptr<SearchShared>& shared);
    void searchWifiInThread(const LocalSettingRequestRef& record);
    void onSearchWifiTimeout(Timer& timer);
    void respondSearchWifiInMainThread(const LocalSettingRequestRef& record,
                                       const std::optional<std::vector<LocalSettingResult>>& list);

    friend class UpdateFirmConnection;
    void startHttp(UrlRequest request, const std::string& tag, const TermDeviceRef& device);
    void firmAnswered(UpdateFirmConnection& c, const UrlResponse& response);
    void firmData(UpdateFirmConnection& c, std::string_view data);
    void firmEnded(UpdateFirmConnection& c, std::optional<UrlError> failure);
    std::string& bufferOf(const std::string& tag);

    std::weak_ptr<LocalSettingDelegate> delegate_;
    Text tag_;
    std::string updateResponse_, updateStateResponse_;
    std::vector<std::shared_ptr<UpdateFirmConnection>> firmConnections_; // main thread only
    std::string targetAddr_ = kLanBroadcastAddress;
    InterfaceTable addrDict_;
    std::function<InterfaceTable()> interfaceSource_;
    uint16_t cameraPort_ = kLanCameraPort;
    LocalSettingTimings timings_;
    std::shared_ptr<LocalSettingStats> stats_ = std::make_shared<LocalSettingStats>();
};

} // namespace vq::lan
