#pragma once
// The LAN camera settings window: one camera's settings in tabs, each tab reading and writing the
// camera through a LAN configuration client of its own, so every reply is routed to its tab by the
// client that sent it. Its outcomes are shown as prompt messages; it tells its delegate when it
// closes or a tab is cancelled, and the delegate then drops it.
//
// Made with std::make_shared (the replies and the prompt keep it alive while they run); the
// camera and the delegate are not retained.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lanconfig/LocalSetting.h"
#include "lanconfig/LocalSettingDelegate.h"
#include "session/TermDevice.h"
#include "settings/SettingsClasses.h"
#include "ui/appkit/WindowController.h"
#include "ui/controls/Controls.h"
#include "ui/controls/ItemList.h"
// The IP address, Wi-Fi and equipment tabs.
#include "ui/appkit/Timers.h"
#include "ui/controls/Collections.h"

namespace vq::app {

// The interface file.
inline constexpr const char* kLocalProtertySettingNib = "VQLocalProtertySettingWindow";
// Every LAN request of the window waits this long for its reply.
inline constexpr double kLocalSettingTimeoutSec = 5.0;
// The platform with the 1280-pixel picture and the image flip.
inline constexpr const char* kPlatformZep6930 = "ZEP6930";
// The longest camera name the name tab sends, in characters.
inline constexpr size_t kDeviceNameMaxLength = 50;
// The longest Wi-Fi key the Wi-Fi tab sends, in characters.
inline constexpr size_t kWifiKeyMaxLength = 64;
// The restart and firmware countdowns, in seconds (one tick a second).
inline constexpr long kEquipmentCountdownSec = 180;

class VQLocalProtertySettingWindowController;

// The window's owner (the main window). Both calls are optional.
class VQLocalProtertySettingWindowDelegate {
public:
    virtual ~VQLocalProtertySettingWindowDelegate() = default;
    // The window closed or was ordered out for good.
    virtual void onLocalProtertySettingWindowClose(VQLocalProtertySettingWindowController&) {}
    // A tab's Cancel.
    virtual void onLocalProtertySettingWindowCancel(VQLocalProtertySettingWindowController&) {}
};

// A LAN reply judged by its "result": no reply (or no "result") is a time-out; a text that is no
// whole number counts as an unknown value.
struct LocalReply {
    enum class Kind { Timeout, Success, Failure, WrongAdmin, Other };
    Kind kind = Kind::Timeout;
    static LocalReply of(const lan::LocalSettingResult* result);
};

class VQLocalProtertySettingWindowController : public ui::appkit::WindowController, public lan::LocalSettingDelegate {
public:
    using LocalSettingFactory = std::function<std::shared_ptr<lan::LocalSetting>()>;
    // Where the fifteen clients come from (tests point them at a simulated camera); null restores
    // LocalSetting::create. Main thread only.
    static void setLocalSettingFactory(LocalSettingFactory factory);

    // initWithWindowNibName: with the window's file: the fifteen clients with this window as their
    // delegate, the caches and the network list.
    VQLocalProtertySettingWindowController();
    ~VQLocalProtertySettingWindowController() override;
    const char* className() const override { return "VQLocalProtertySettingWindowController"; }

    void setDelegate(const std::shared_ptr<VQLocalProtertySettingWindowDelegate>& d) { delegate_ = d; }
    void setTermDevice(const sdk::TermDeviceRef& device) { termDevice_ = device; }
    sdk::TermDeviceRef getTermDevice() const { return termDevice_.lock(); }

    void windowDidLoad() override;
    // The close box.
    void windowWillClose(ui::Window& w) override;

    // --- the frame ---
    void showNameAndStatusView(ui::View* sender);
    void showTimeSettingView(ui::View* sender);
    void showVideoSettingView(ui::View* sender);
    void showAudioSettingView(ui::View* sender);
    void showipAddrSettingView(ui::View* sender);
    void showWIFISettingView(ui::View* sender);
    void showAlarmSettingView(ui::View* sender);
    void showEquipmentSettingView(ui::View* sender);
    void nameViewCancel(ui::View* sender);
    void timeViewCancel(ui::View* sender);
    void videoViewCancel(ui::View* sender);
    void audioViewCancel(ui::View* sender);
    void ipAddrViewCancel(ui::View* sender);
    void wifiViewCancel(ui::View* sender);
    void alarmViewCancel(ui::View* sender);

    // YES when text holds one of & " > < $ ' (NO for the empty text).
    static bool judgeWhetherHaProhibitCharacter(const std::string& text);
    // YES when every character is one of the digits 0 to 9, so also for the empty text.
    static bool judgeWhetherIsNotDigitString(const std::string& text);
    // A read or write of general configuration keys on client with the camera's administrator name
    // and password. False when it cannot start; handleLocalSettingError has then told the user.
    bool startConfigRead(lan::LocalSetting& client, const std::vector<std::string>& keys);
    bool startConfigWrite(lan::LocalSetting& client, const lan::LanDict& config);
    // A request that could not start: "kIPCAMErrorInvalidParam", whatever the code.
    void handleLocalSettingError(sdk::SdkError error);

    // --- the name and status tab ---
    void nameViewRefresh(ui::View* sender);
    void nameViewDone(ui::View* sender);
    void nameViewApply(ui::View* sender);
    void nameViewRefreshSuccess();

    // --- the audio tab ---
    void audioViewRefresh(ui::View* sender);
    void audioViewDone(ui::View* sender);
    void audioViewApply(ui::View* sender);
    void audioViewRefreshSuccess();

    // --- replies (main thread) ---
    void onGetNameAndStatusFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) override;
    void onSetNameFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) override;
    void onGetGeneralConfigFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) override;
    void onSetGeneralConfigFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) override;

    // --- outlets: the frame ---
    ui::Button *nameButton = nullptr, *timeButton = nullptr, *videoButton = nullptr, *audioButton = nullptr,
               *ipAddrButton = nullptr, *WIFIButton = nullptr, *alarmButton = nullptr, *equipmentButton = nullptr;
    ui::View* targetView = nullptr;
    ui::View *nameAndStatusView = nullptr, *timeSettingView = nullptr, *videoSettingView = nullptr,
             *audioSettingView = nullptr, *ipAddrSettingView = nullptr, *WIFISettingView = nullptr,
             *alarmSettingView = nullptr, *equipmentSettingView = nullptr;
    // What the window's load sets on the other tabs.
    ui::View* updatingView = nullptr;
    ui::Label* updateTimeLabel = nullptr;
    ui::View* showTimeView = nullptr;
    ui::Label* restartTimeLabel = nullptr;
    ui::View* videoViewAdvanceSettingView = nullptr;
    ui::PopUpButton* videoViewResolutionPopUpButton = nullptr;
    ui::PopUpButton* videoViewConvertCameraPopUpButton = nullptr;
    ui::PopUpButton* captureSizePopUpButton = nullptr;

    // --- outlets: the name and status tab ---
    ui::Label* nameViewEquipNO = nullptr;
    ui::TextField* nameViewDeviceName = nullptr;
    ui::Label *nameViewIPAddr = nullptr, *nameViewWIFIIPAddr = nullptr, *nameViewMacAddr = nullptr,
              *nameViewDeviceStatus = nullptr, *nameViewProductModel = nullptr, *nameViewHardwareVersion = nullptr,
              *nameViewCurrentHardwareVersion = nullptr, *nameViewFactoryVersion = nullptr,
              *nameViewFactoryInformation = nullptr;

    // --- outlets: the audio tab ---
    ui::Button *audioViewEnableAudioInput = nullptr, *audioViewEnableAllAccessAudioInput = nullptr,
               *audioViewEnableAudioOutput = nullptr, *audioViewEnableAllAccessAudioOutput = nullptr;
    ui::Slider *audioViewAudioInputSlider = nullptr, *audioViewAudioOutputSlider = nullptr;

    // --- the IP address tab ---
    void ipAddrViewRefresh(ui::View* sender);
    void ipAddrViewDone(ui::View* sender);
    void ipAddrViewApply(ui::View* sender);
    // The matrices' actions: the enabling rules of the address block.
    void ipAddrViewIPType(ui::View* sender);
    void ipAddrViewDNSType(ui::View* sender);
    void ipAddrViewRefreshSuccess();
    ui::RadioGroup *ipAddrViewChooseIpAddr = nullptr, *ipAddrViewChooseDNSServer = nullptr;
    ui::TextField *ipAddrViewIpaddr = nullptr, *ipAddrViewNetworkMask = nullptr, *ipAddrDefaultGateway = nullptr,
                  *ipAddrViewFirstServerAddr = nullptr, *ipAddrViewSecondServerAddr = nullptr;

    // --- the Wi-Fi tab ---
    void wifiViewRefresh(ui::View* sender);
    void wifiViewDone(ui::View* sender);
    void wifiViewApply(ui::View* sender);
    void wifiViewSearchAgain(ui::View* sender);
    void wifiViewChooseIPType(ui::View* sender);
    void wifiViewChooseDNSType(ui::View* sender);
    void wifiViewRefreshSuccess();
    void onSearchWifiFinished(lan::LocalSetting& sender, const std::vector<lan::LocalSettingResult>* result) override;
    // The survey table's source and delegate.
    int numberOfRowsInTableView(ui::TableView& table);
    std::shared_ptr<ui::View> tableViewViewForTableColumn(ui::TableView& table, const std::string& column, int row);
    void tableViewSelectionDidChange(ui::TableView& table);
    ui::Button* wifiViewEnableWIFI = nullptr;
    ui::TextField *wifiViewESSIDName = nullptr, *wifiViewWIFIPassword = nullptr;
    ui::PopUpButton* wifiViewWIFIAuthenTypePopUpButton = nullptr;
    ui::RadioGroup *wifiViewChooseGetIpType = nullptr, *wifiViewChooseDNSServer = nullptr;
    ui::TextField *wifiViewIpAddr = nullptr, *wifiViewNetWorkMask = nullptr, *wifiViewDefaultGateway = nullptr,
                  *wifiViewFirstServerIpAddr = nullptr, *wifiViewSecondServerIpAddr = nullptr;
    ui::Button* wifiViewSearchWIFI = nullptr;
    ui::TableView* wifiViewTableView = nullptr;

    // --- the equipment tab ---
    // Each asks for confirmation first.
    void equipmentViewFormat(ui::View* sender);
    void equipmentViewRestart(ui::View* sender);
    void equipmentViewApplyFactorySetting(ui::View* sender);
    void equipmenViewBrowseFile(ui::View* sender);
    void equipmentViewUpdate(ui::View* sender);
    void updateViewUpdateTime(ui::appkit::ScheduledTimer& timer); // firmware countdown tick
    void refreshShowTimer(ui::appkit::ScheduledTimer& timer);     // restart countdown tick
    void onFormatMemoryCardFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) override;
    void onRestartSystemFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) override;
    void onRestoreFirmwareFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) override;
    void onUpdateFirmwareFinished(lan::LocalSetting& sender, bool successOrFail, sdk::SdkError error) override;
    ui::TextField* equipmentUpdateFile = nullptr;
    ui::appkit::ScheduledTimer showTimeTimer, showUpdateTimer; // on the main loop, stopped on release

    // --- the fifteen clients, one per tab or sub-window ---
    std::shared_ptr<lan::LocalSetting> nameViewLocalSetting, timeViewLocalSetting, timeViewTimeZoneLocalSetting,
        videoViewLocalSetting, audioViewLocalSetting, ipAddrLocalSetting, wifiAddrLocalSetting, searchWifiLocalSetting,
        alarmLocalSetting, secondAlarmLocalSetting, ftpLocalSetting, smtpLocalSetting, recordLocalSetting,
        captureLocalSetting, equipmentLocalSetting;
    // All fifteen, in the order above.
    std::vector<lan::LocalSetting*> localSettings() const;

    // --- per-tab caches: the camera's key names to value texts ---
    using Cache = std::map<std::string, std::string>;
    Cache nameAndStatusDict, timeDict, videoDict, audioDict, ipAddrDict, wifiDict, alarmDict, ftpDict, smtpDict,
        recordDict, captureDict;
    // The name tab's two entries.
    static constexpr const char* kReportedName = "device name";
    static constexpr const char* kAppliedName = "applied device name";

    // Done flags: YES after a tab's Done sent its request, NO after its Apply did.
    bool isNameViewDone = false, isTimeViewDone = false, isVideoViewDone = false, isAudioViewDone = false,
         isIpAddrViewDone = false, isWifiViewDone = false, isAlarmViewDone = false;

    std::vector<sdk::Dict> wifiArray; // the networks of the last survey
    long showTime = 0;                // restart countdown, seconds
    long showUpdateTime = 0;          // firmware countdown, seconds

    // --- the alarm tab ---
    void alarmViewRefresh(ui::View* sender);
    void alarmViewDone(ui::View* sender);
    void alarmViewApply(ui::View* sender);
    void alarmViewRefreshSuccess();
    // The three check boxes' actions: each enables or disables the controls that hang on it.
    void alarmViewButtonEableAlarm(ui::View* sender);
    void alarmViewButtonAlarmByDIDO(ui::View* sender);
    void alarmViewButtonAlarmByMotion(ui::View* sender);
    ui::Button *alarmViewAllowAlarm = nullptr, *alarmViewExternalAlarm = nullptr, *alarmViewAllowMoveDetector = nullptr,
               *alarmViewMoveAlarm = nullptr, *alarmViewAllowRecord = nullptr, *alarmViewAllowCapture = nullptr,
               *alarmViewAllowFTP = nullptr, *alarmViewAllowEmail = nullptr;
    ui::PopUpButton* alarmViewSensorTypePopUpButton = nullptr;
    ui::TextField* alarmViewSensitivity = nullptr;
    ui::RadioGroup* alarmViewStoreType = nullptr;       // one column: row 0 stops when full, row 1 overwrites
    ui::RadioGroup* alarmViewChooseAlarmTime = nullptr; // one row: column 0 all day, column 1 the fields
    ui::TextField *alarmViewStartHour = nullptr, *alarmViewStartMunite = nullptr, *alarmViewEndHour = nullptr,
                  *alarmViewEndMunite = nullptr;
    ui::Button *alarmViewRecordSettingButton = nullptr, *alarmViewCaptureSettingButton = nullptr,
               *alarmViewFtpSettingButton = nullptr, *alarmViewEmailSettingButton = nullptr;
    // What a fill or a switched-off source disables, in the tab's order.
    std::vector<ui::View*> alarmViewReactionControls() const;

    // --- the alarm tab's record and capture sub-windows (read when opened, no cache) ---
    void alarmViewRecordSetting(ui::View* sender);
    void alarmViewRecordDone(ui::View* sender);
    void alarmViewRecordCancel(ui::View* sender);
    void alarmViewCaptureSetting(ui::View* sender);
    void alarmViewCaptureDone(ui::View* sender);
    void alarmViewCaptureCancel(ui::View* sender);
    ui::Window* RecordSettingWindow = nullptr;
    ui::PopUpButton *RecordBeforeTimePopUpButton = nullptr, *RecordAfterTimePopUpButton = nullptr,
                    *RecordMaxStoragePopUpButton = nullptr;
    ui::Window* CaptureSettingWindow = nullptr;
    ui::PopUpButton *captureQualityPopUpButton = nullptr, *captureBeforeNumber = nullptr, *captureAfterNumber = nullptr,
                    *captureMaxStoragePopUpButton = nullptr; // the size pop-up is with the frame's outlets
    ui::Button* captureShowTimeLabel = nullptr;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

    // --- the date and time tab ---
    void timeViewRefresh(ui::View* sender);
    void timeViewDone(ui::View* sender);
    void timeViewApply(ui::View* sender);
    void timeViewRefreshSuccess();
    void onGetTimeFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) override;
    void onSetTimeFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) override;
    ui::TextField *timeViewYear = nullptr, *timeViewMonth = nullptr, *timeViewDay = nullptr, *timeViewHour = nullptr,
                  *timeViewMinute = nullptr, *timeViewSecond = nullptr;
    ui::PopUpButton* timeViewTimezonePopUpButton = nullptr; // item tags: the zone's offset in hours
    // The cache's two entries: the clock (seconds since 1970) and the zone (hours from UTC).
    static constexpr const char* kTimeKey = "time";
    static constexpr const char* kTimeZoneKey = "CONFIG_DATETIME_TIMEZONE";
    // The clock the six fields give, in the zone of the pop-up, as seconds since 1970; or the
    // field that refuses it and its key (the check table first, then the calendar).
    struct TimeFields {
        std::optional<long> seconds;
        ui::TextField* refusedField = nullptr;
        const char* refusedKey = nullptr;
    };
    TimeFields checkTimeFields() const;

    // --- the video tab ---
    void videoViewRefresh(ui::View* sender);
    void videoViewDone(ui::View* sender);
    void videoViewApply(ui::View* sender);
    void videoViewShowAdvanceSettingView(ui::View* sender);
    void videoViewRefreshSuccess();
    // The keys the read asks for, in order, by the camera's platform.
    static std::vector<std::string> videoReadKeys(const std::string& platform);
    ui::PopUpButton *videoViewCompressPopUpButton = nullptr, *videoViewBandPopUpButton = nullptr,
                    *videoViewQualityPopUpButton = nullptr, *videoViewPowerFrequencyPopUpButton = nullptr;
    ui::TextField* videoViewMaxFps = nullptr;
    ui::RadioGroup* videoViewCodeStreamIsVariable = nullptr;
    ui::Button *videoViewShowTimeLabel = nullptr, *videoViewInitAUheader = nullptr, *videoViewInitDelayEffect = nullptr;

    // --- the alarm tab's FTP and SMTP sub-windows (read when opened or refreshed, no cache) ---
    void alarmViewFtpSetting(ui::View* sender);
    void alarmViewFtpRefresh(ui::View* sender);
    void alarmViewFtpDone(ui::View* sender);
    void alarmViewFtpCancel(ui::View* sender);
    void alarmViewSmtpSetting(ui::View* sender);
    void alarmViewSmtpRefresh(ui::View* sender);
    void alarmViewSmtpDone(ui::View* sender);
    void alarmViewStmpCancel(ui::View* sender);
    ui::Window* FTPSettingWindow = nullptr;
    ui::TextField *ftpServerIpAddr = nullptr, *ftpServerPort = nullptr, *ftpUsername = nullptr, *ftpPassword = nullptr,
                  *ftpWorkPlace = nullptr;
    ui::Window* SMTPSettingWindow = nullptr;
    ui::TextField *smtpServerIPAddr = nullptr, *smtpServerPort = nullptr, *smtpRecieveEmail = nullptr,
                  *smtpEmailName = nullptr, *smtpSendEmail = nullptr, *smtpServerUsename = nullptr,
                  *smtpServerPassword = nullptr;
    ui::Button* smtpServerNeedAuthen = nullptr;

private:
    // Shows a localisation key in the prompt window for 2 s.
    void show(const std::string& key);
    // Orders the window out and tells the delegate.
    void closeWindow();
    void tellClosed();
    void tellCancel();
    // The tab switch: the button on, the others off, the view placed in the content area.
    void switchTo(ui::Button* button, ui::View* view);
    void sendName(bool done);
    void sendAudio(bool done);
    void audioReadReply(const lan::LocalSettingResult* result);
    void audioWriteReply(const lan::LocalSettingResult* result);
    std::shared_ptr<lan::LocalSetting> makeLocalSetting();
    // The alarm tab and its sub-windows.
    void sendAlarm(bool done);
    void alarmReadReply(bool second, const lan::LocalSettingResult* result);
    void alarmWriteReply(const lan::LocalSettingResult* result);
    void subWindowReadReply(bool record, const lan::LocalSettingResult* result);
    void subWindowWriteReply(bool record, const lan::LocalSettingResult* result);
    void subWindowOpen(bool record);
    void subWindowDone(bool record);

    // The IP address, Wi-Fi and equipment tabs.
    void sendIpAddr(bool done);
    void ipAddrReadReply(const lan::LocalSettingResult* result);
    void ipAddrWriteReply(const lan::LocalSettingResult* result);
    void sendWifi(bool done);
    void wifiReadReply(const lan::LocalSettingResult* result);
    void wifiWriteReply(const lan::LocalSettingResult* result);
    void networkTabsDidLoad();
    // Asks with the message of key, then runs send when the default button is chosen.
    void confirmThen(const std::string& key, std::function<void()> send);
    void startRestartCountdown();
    void stopCountdowns();
    std::unique_ptr<ui::TableDataSource> wifiTableSource_;
    // The date and time tab.
    void sendTime(bool done);
    void sendTimeZone();
    void timeZoneFollowsClock();
    void timeZoneReadReply(const lan::LocalSettingResult* result);
    void timeZoneWriteReply(const lan::LocalSettingResult* result);
    // The video tab.
    void sendVideo(bool done);
    void videoReadReply(const lan::LocalSettingResult* result);
    void videoWriteReply(const lan::LocalSettingResult* result);
    void videoCacheAfterApply();
    // The FTP and SMTP sub-windows.
    void mailFtpRead(bool ftp);
    void mailFtpReadReply(bool ftp, const lan::LocalSettingResult* result);
    void mailFtpWriteReply(bool ftp, const lan::LocalSettingResult* result);

    std::weak_ptr<VQLocalProtertySettingWindowDelegate> delegate_;
    std::weak_ptr<sdk::TermDevice> termDevice_;
    // This object as the clients' delegate: they hold it weakly, and it expires with the window.
    std::shared_ptr<int> replyToken_ = std::make_shared<int>(0);
};

} // namespace vq::app
