#pragma once
// The cloud camera's property window: the device tab (serial number, name and firmware version in
// the cloud account, read and renamed over the cloud connection) and the video and audio tabs (the
// camera's encoder and sound settings as general configuration entries over the camera's command
// channel). The window only starts requests; the main window routes the answers back through the
// result entry points. Every outcome is one prompt message.
//
// Made with std::make_shared; the camera, the connection and the delegate are not retained.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session/Dict.h"
#include "session/TermDevice.h"
#include "ui/appkit/Selectors.h"
#include "ui/appkit/WindowController.h"
#include "ui/controls/Controls.h"
#include "ui/controls/ItemList.h"

namespace vq::sdk {
class CamConnection;
}

namespace vq::app {

inline constexpr const char* kInternetProtertySettingWindowControllerNib = "VQInternetProtertySettingWindow";
// Every request of the window waits this long for its answer.
inline constexpr double kInternetProtertyTimeoutSec = 15.0;
// The tags of the camera answers that belong to this window.
inline constexpr const char* kInternetVideoProtertyTag = "configureVideoProterty";
inline constexpr const char* kInternetAudioProtertyTag = "configureAudioProterty";
// The platform with the 1280-pixel picture and the "6930." firmware prefix.
inline constexpr const char* kInternetProtertyZepPlatform = "ZEP6930";

class VQInternetProtertySettingWindowController;

class VQInternetProtertySettingWindowControllerDelegate : public ui::appkit::Answering {
public:
    virtual void onCanConnectionMSGSendWindow(VQInternetProtertySettingWindowController*) {}
    virtual void onInternetProtertyWindowDone(VQInternetProtertySettingWindowController*) {}
    virtual void onInternetProtertyWindowCancel(VQInternetProtertySettingWindowController*) {}
    virtual void onInternetProtertyWindowClose(VQInternetProtertySettingWindowController*) {}
};

// The selectors of the messages, in the protocol's order.
inline constexpr const char* kInternetProtertySettingWindowControllerSelectors[] = {
    "onCanConnectionMSGSendWindow:",
    "onInternetProtertyWindowDone:",
    "onInternetProtertyWindowCancel:",
    "onInternetProtertyWindowClose:",
};

class VQInternetProtertySettingWindowController : public ui::appkit::WindowController {
public:
    VQInternetProtertySettingWindowController();
    const char* className() const override { return "VQInternetProtertySettingWindowController"; }

    // Set by the main window in this order before the window shows. Not retained.
    void setCamconnection(sdk::CamConnection* c) { camConnection_ = c; }
    sdk::CamConnection* camConnection() const { return camConnection_; }
    void setDelegate(VQInternetProtertySettingWindowControllerDelegate* d) { delegate_.reset(d); }
    VQInternetProtertySettingWindowControllerDelegate* delegate() const { return delegate_.get(); }
    void setTermDevice(const sdk::TermDeviceRef& d) { termDevice_ = d; }
    sdk::TermDeviceRef getTermDevice() const { return termDevice_.lock(); }

    void windowDidLoad() override;
    // The close tells the delegate.
    void windowWillClose(ui::Window& w) override;

    // ---- the tab selectors: a tab brought to the front is read again
    void showUserView(ui::View* sender);
    void showVideoView(ui::View* sender);
    void showAudioView(ui::View* sender);

    // ---- the device tab
    void userProtertyViewRefresh(ui::View* sender);
    void userProtertyViewDone(ui::View* sender);
    void userProtertyViewCancel(ui::View* sender);
    void userProtertyViewApply(ui::View* sender);

    // ---- the video tab
    void videoViewRefresh(ui::View* sender);
    void videoViewDone(ui::View* sender);
    void videoViewCancel(ui::View* sender);
    void videoViewApply(ui::View* sender);
    void videoViewShowAdancedView(ui::View* sender);

    // ---- the audio tab
    void audioViewRefresh(ui::View* sender);
    void audioViewDone(ui::View* sender);
    void audioViewCancel(ui::View* sender);
    void audioViewApply(ui::View* sender);

    // ---- the answers to the video and audio tabs' reads and writes, which come back through the
    // main window (from the live view while the camera plays, else as the idle camera's delegate)
    virtual void videoViewRefreshSuccess(const sdk::Dict& attributes);
    virtual void videoViewRefreshFail(int64_t error);
    virtual void audioViewRefreshSuccess(const sdk::Dict& attributes);
    virtual void audioViewRefreshFail(int64_t error);
    virtual void videoViewApplySuccess();
    virtual void videoViewApplyFail(int64_t error);
    virtual void audioViewApplySuccess();
    virtual void audioViewApplyFail(int64_t error);

    // ---- the results of the device tab's cloud query and rename, handed on by the main window
    // (the connection's delegate) to the window that last sent onCanConnectionMSGSendWindow:
    virtual void userProtertyViewRefreshSuccess(const std::map<std::string, std::string>& record);
    virtual void userProtertyViewRefreshFail(int64_t error);
    virtual void userProtertyViewApplySuccess();
    virtual void userProtertyViewApplyFail(int64_t error);

    // A cloud code by the account panel's table; nothing for a code without a row.
    void handleCamConnectionError(int64_t error);
    // -2, -43 and -44 of the camera object; nothing for any other code.
    void handleTermDeviceError(int64_t error);

    // ---- outlets
    ui::Button *nameAndStatusButton = nullptr, *videoSettingButton = nullptr, *audioSettingButton = nullptr;
    ui::View* protertyTargetView = nullptr;
    ui::View *userProtertyView = nullptr, *videoProtertyView = nullptr, *audioProtertyView = nullptr;
    ui::TextField *equipNO = nullptr, *equipName = nullptr, *currentVersion = nullptr;
    ui::PopUpButton *videoViewCompressPupUpButton = nullptr, *videoViewResolutionPopUpButton = nullptr,
                    *videoViewBandwidthPopUpButton = nullptr, *videoViewQualityPopUpButton = nullptr,
                    *videoViewPowerFrequencyPopUpButton = nullptr;
    ui::TextField* videoViewMaxFrameRate = nullptr;
    ui::RadioGroup* videoViewVariableCodeStream = nullptr;
    ui::Button *showTimeLabel = nullptr, *startAccessUnit = nullptr, *startVideoDelayedEffect = nullptr;
    ui::View* videoViewAdancedSettingView = nullptr;
    ui::Button *enableAudioInput = nullptr, *enableAllAccessAudioInput = nullptr, *enableAudioOutput = nullptr,
               *enableAllAccessAudioOutput = nullptr;
    ui::Slider *audioInputSlider = nullptr, *audioOutputSlider = nullptr;

    // ---- the previous values: the last values known to be on the camera
    using Values = std::map<std::string, std::string>;
    Values userProtertyDict, videoProtertyDict, audioProtertyDict;

    // The entries the tabs read, in the order asked for.
    static std::vector<std::string> videoEntries();
    static std::vector<std::string> audioEntries();
    // What Done and Apply of the tabs would send now; nothing for the video tab when its frame
    // rate is refused (the message shown and the field focused).
    std::optional<sdk::Dict> videoEntriesToSend();
    sdk::Dict audioEntriesToSend() const;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    bool isZep() const;
    void showTab(ui::Button* button, ui::View* view);
    void show(const std::string& key) const;
    template <class M> void tell(const char* selector, M message) {
        ui::appkit::sendIfAnswers(delegate_, ui::appkit::sel(selector), message);
    }
    bool startDeviceRename();
    bool startConfigRead(const std::vector<std::string>& names, const char* tag);
    bool startConfigWrite(const sdk::Dict& config, const char* tag);
    void setVideoControls(const Values& values);
    void setAudioControls(const Values& values, bool integerGains);

    ui::appkit::Weak<VQInternetProtertySettingWindowControllerDelegate> delegate_;
    sdk::CamConnection* camConnection_ = nullptr;
    std::weak_ptr<sdk::TermDevice> termDevice_;
};

} // namespace vq::app
