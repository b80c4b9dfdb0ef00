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
#include "lanconfig/LanNet.h"
#include "lanconfig/LanRequest.h"
#include "lanconfig/LocalSettingDelegate.h"
#include "lanconfig/LocalSettingResult.h"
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

// What the exchanges saw; read by tests and logs.
struct LocalSettingStats {
    std::atomic<uint64_t> requestsSent{0};
    std::atomic<uint64_t> datagramsReceived{0};
    std::atomic<uint64_t> ignoredMalformed{0};   // not UTF-8 or not XML
    std::atomic<uint64_t> ignoredOtherTag{0};    // no tag, or another request's tag
    std::atomic<uint64_t> ignoredOtherSender{0}; // not from the camera the request went to
    std::atomic<uint64_t> ignoredOtherSn{0};     // carries another camera's serial number
    std::atomic<uint64_t> keptWaiting{0};        // result "3": not final
    std::atomic<uint64_t> duplicatesIgnored{0};  // search sender or serial number, survey ID already seen
    std::atomic<uint64_t> lateResultsDropped{0}; // a worker's result after the time-out
    std::atomic<uint64_t> timeouts{0};
    std::atomic<uint64_t> callbacks{0};          // delegate callbacks sent (or due, when no delegate)
    std::atomic<uint64_t> workersStarted{0};
    std::atomic<uint64_t> workersEnded{0};
};

// What the search's interface requests share: the list, the time-out and who stops last.
struct SearchShared {
    std::mutex mu;
    std::vector<TermDeviceRef> list;
    int workersLeft = 0;          // under mu
    std::atomic<bool> timeout{false};
    TimerRef timer;               // main thread only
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
    // Real time (steady clock, seconds) after which the exchange ends even when no time-out mark
    // came, so a worker cannot outlive a main loop that stopped turning; 0: no such bound.
    double giveUpAtSec = 0;
    bool pastGiveUp() const;
};
using LocalSettingRequestRef = std::shared_ptr<LocalSettingRequest>;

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
    bool getNameStatus(const TermDeviceRef& device, double timeout, SdkError* error);
    bool setName(const TermDeviceRef& device, const Text& name, double timeout, SdkError* error);
    bool getVideoConfig(const TermDeviceRef& device, double timeout, SdkError* error);
    bool setVideoConfig(const TermDeviceRef& device, const LanDict& config, double timeout, SdkError* error);
    bool getAudioConfig(const TermDeviceRef& device, double timeout, SdkError* error);
    bool setAudioConfig(const TermDeviceRef& device, const LanDict& config, double timeout, SdkError* error);
    bool getEthernetConfig(const TermDeviceRef& device, double timeout, SdkError* error);
    bool setEthernetConfig(const TermDeviceRef& device, const LanDict& config, double timeout, SdkError* error);
    bool getWifiConfig(const TermDeviceRef& device, double timeout, SdkError* error);
    bool setWifiConfig(const TermDeviceRef& device, const LanDict& config, double timeout, SdkError* error);
    bool restoreConfig(const TermDeviceRef& device, double timeout, SdkError* error);
    bool restartSystem(const TermDeviceRef& device, double timeout, SdkError* error);
    bool formatMemoryCard(const TermDeviceRef& device, double timeout, SdkError* error);
    bool searchWifi(const TermDeviceRef& device, double timeout, SdkError* error);
    bool getVideoKey(const TermDeviceRef& device, double timeout, SdkError* error);
    bool setVideoKey(const TermDeviceRef& device, const LanDict& config, double timeout, SdkError* error);
    bool authenAdminInfo(const TermDeviceRef& device, const Text& username, const Text& password, double timeout,
                         SdkError* error);
    bool setAdminInfo(const TermDeviceRef& device, const Text& username, const Text& passowrd, const LanDict& config,
                      double timeout, SdkError* error);
    bool authUserInfo(const TermDeviceRef& device, const Text& username, const Text& password, double timeout,
                      SdkError* error);
    bool setUserInfo(const TermDeviceRef& device, const Text& username, const Text& password, const LanDict& config,
                     double timeout, SdkError* error);
    bool getGeneralConfig(const TermDeviceRef& device, const Text& username, const Text& password,
                          const std::vector<std::string>& config, double timeout, SdkError* error);
    bool setGeneralConfig(const TermDeviceRef& device, const Text& username, const Text& password,
                          const LanDict& config, double timeout, SdkError* error);
    bool restartHttp(const TermDeviceRef& device, double timeout, SdkError* error);
    bool restartVideoService(const TermDeviceRef& device, double timeout, SdkError* error);
    bool restartSnapshop(const TermDeviceRef& device, double timeout, SdkError* error);
    bool getMode(const TermDeviceRef& device, double timeout, SdkError* error);
    bool setMode(const TermDeviceRef& device, const Text& mode, double timeout, SdkError* error);
    bool restoreFirmware(const TermDeviceRef& device, double timeout, SdkError* error);
    bool getTime(const TermDeviceRef& device, double timeout, SdkError* error);
    bool setTime(const TermDeviceRef& device, const Text& systemTime, double timeout, SdkError* error);
    bool testFunction(const TermDeviceRef& device, const std::string& function, double timeout, SdkError* error);

    // --- exchanges (run on a worker thread; they read the record only) ---
    // One request, one reply: the reply read by the reader of the record's kind, or an empty record.
    static LocalSettingResult sendSingleCmd(LocalSettingRequest& record);
    // The survey: the network records in arrival order, an empty list, or nothing.
    static std::optional<std::vector<LocalSettingResult>> sendSearchWifiCmd(const std::string& data,
                                                                            const std::string& tag,
                                                                            const std::string& toAddress,
                                                                            const std::string& localIp,
                                                                            const LocalSettingRequest& record);

    // The local interface table: the interfaces of the LAN interface setting ("en0,en1") that are
    // up with IPv4, MAC text -> address text.
    static InterfaceTable getLocalIpAndMac();
    // The MAC address text of an interface, or nothing.
    static std::optional<std::string> macaddress(const std::string& interfaceName);

    // True when text is exactly "yes" or "no"; "yes" also stores true through value.
    static bool checkBooleanString(const std::string& text, bool* value);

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

    enum class Plain {
#define LAN_PLAIN(id, worker, timeoutHandler, responder, callback, kind) id,
#include "lanconfig/PlainCommands.def"
#undef LAN_PLAIN
    };
    enum class Group { A, BAuth, BSetAdmin, BGeneral };
    struct Creds {
        Text user, password; // from the arguments; absent: from the camera
        bool fromArguments = false;
    };

    void refreshInterfaces();
    bool startPlain(Plain cmd, const TermDeviceRef& device, Group group, const Creds& creds, bool furtherCheck,
                    std::optional<std::vector<LanParam>> params, std::optional<std::string> nameOverride,
                    double timeout, SdkError* error);
    void runPlainWorker(const LocalSettingRequestRef& record, Plain cmd);
    void plainTimeout(Timer& timer, Plain cmd);
    void plainRespond(const LocalSettingRequestRef& record, Plain cmd, const LocalSettingResult& result);
    void sendCallback(LocalSettingCallback cb, const LocalSettingResult* result);
    LocalSettingRequestRef newRecord() const;

    // Per-row stages, named as the command table names them; each forwards to the generic stage.
#define LAN_PLAIN(id, worker, timeoutHandler, responder, callback, kind)                                      \
    void worker(const LocalSettingRequestRef& r) { runPlainWorker(r, Plain::id); }                          \
    void timeoutHandler(Timer& t) { plainTimeout(t, Plain::id); }                                             \
    void responder(const LocalSettingRequestRef& r, const LocalSettingResult& res) { plainRespond(r, Plain::id, res); }
#include "lanconfig/PlainCommands.def"
#undef LAN_PLAIN

    // The search and the survey.
    void searchIPCamInThread(const LocalSettingRequestRef& record);
    void searchIPCamTimeout(Timer& timer);
    void respondSearchCameraInMainThread(const std::shared_ptr<SearchShared>& shared);
    void searchWifiInThread(const LocalSettingRequestRef& record);
    void onSearchWifiTimeout(Timer& timer);
    void respondSearchWifiInMainThread(const LocalSettingRequestRef& record,
                                       const std::optional<std::vector<LocalSettingResult>>& list);

    std::weak_ptr<LocalSettingDelegate> delegate_;
    Text tag_;
    std::string targetAddr_ = kLanBroadcastAddress;
    InterfaceTable addrDict_;
    std::function<InterfaceTable()> interfaceSource_;
    uint16_t cameraPort_ = kLanCameraPort;
    LocalSettingTimings timings_;
    std::shared_ptr<LocalSettingStats> stats_ = std::make_shared<LocalSettingStats>();
};

} // namespace vq::lan
