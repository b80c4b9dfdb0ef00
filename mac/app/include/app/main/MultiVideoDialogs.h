#pragma once
// The dialogs the grid window opens for one camera (the administrator login, the LAN settings,
// administrator account and video password windows, the cloud property window and the two
// add-camera windows), as the window sees them. The windows themselves live in the settings
// windows' library, which supplies the maker; the window holds what it made until the dialog
// reports its end.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "session/Dict.h"
#include "session/TermDevice.h"

namespace vq::sdk {
class CamConnection;
}
namespace vq::ui::appkit {
class WindowController;
}

namespace vq::app {

class VQInternetProtertySettingWindowController;

// The next-action dictionary a login window carries and hands back once the camera took the
// credentials.
inline constexpr const char* kNextActionKey = "action";
inline constexpr const char* kNextActionDeviceNameKey = "deviceName";
inline constexpr const char* kNextActionIsOpenVideo = "nextActionIsOpenVideo";
inline constexpr const char* kNextActionIsProterty = "nextActionIsProterty";
inline constexpr const char* kNextActionIsUserInfo = "nextActionIsUserInfo";
inline constexpr const char* kNextActionIsPassword = "nextActionIsPassword";
inline constexpr const char* kNextActionIsDeviceName = "nextActionIsDeviceName";

// The interface file of each kind.
enum class CameraDialogKind {
    Login,
    LanSettings,
    AdminAccount,
    VideoPassword,
    CloudProperty,
    AddCloudCamera,
    AddLanCamera
};
const char* nibOfCameraDialog(CameraDialogKind kind);

class CameraDialog {
public:
    virtual ~CameraDialog() = default;
    virtual CameraDialogKind kind() const = 0;
    // The camera it is about (none for the add-camera windows, or when the camera went).
    virtual sdk::TermDeviceRef termDevice() const = 0;
    virtual void bringToFront() = 0;
    // Login windows: the silent attempt with the entry remembered for the camera's serial; the
    // window shows itself when there is none or the check cannot start.
    virtual void authentication() {}
    virtual std::shared_ptr<sdk::Dict> nextAction() const { return nullptr; }
    // Cloud property windows: the window the camera's property results are forwarded to.
    virtual VQInternetProtertySettingWindowController* cloudPropertyWindow() const { return nullptr; }
    // Hides its window (a logout or a finished add orders it out before letting it go).
    virtual void orderOut() {}
};

// How a dialog ended: its done (or success), cancel or close.
enum class CameraDialogEnd { Done, Cancel, Close };

// What a dialog tells the grid window.
class CameraDialogOwner {
public:
    virtual ~CameraDialogOwner() = default;
    // A login window's camera took the credentials: run its next action.
    virtual void cameraDialogLoggedIn(CameraDialog& dialog, const std::shared_ptr<sdk::Dict>& nextAction) = 0;
    // Done, cancelled or closed: the window lets it go.
    virtual void cameraDialogEnded(CameraDialog& dialog) = 0;

    // ---- the finer reports of the dialogs that tell them apart
    virtual void cameraDialogFinished(CameraDialog& dialog, CameraDialogEnd /*how*/) { cameraDialogEnded(dialog); }
    // A cloud property window asked the account for its camera's information.
    virtual void cameraDialogSentDeviceInfoRequest(CameraDialog& /*dialog*/) {}
    // The add-LAN-camera window's address ("ipAddr") and port ("ipPort").
    virtual void cameraDialogAddsLocalDevice(CameraDialog& /*dialog*/,
                                             const std::map<std::string, std::string>& /*address*/) {}
};

struct CameraDialogRequest {
    CameraDialogKind kind = CameraDialogKind::Login;
    sdk::TermDeviceRef device;
    std::shared_ptr<sdk::Dict> nextAction;    // login windows only
    sdk::CamConnection* connection = nullptr; // cloud windows; not owned, it outlives them
    std::weak_ptr<CameraDialogOwner> owner;
};

using CameraDialogMaker = std::function<std::shared_ptr<CameraDialog>(const CameraDialogRequest&)>;

// The maker new grid windows start with (none until the application sets one: then nothing opens).
void setDefaultCameraDialogMaker(CameraDialogMaker maker);
const CameraDialogMaker& defaultCameraDialogMaker();

// What the client settings window tells the window that made it.
class SoftwareSettingReports {
public:
    virtual ~SoftwareSettingReports() = default;
    virtual void onSoftwareSettingWindowDone() = 0;
    virtual void onSoftwareSettingWindowDoneWithVoiceFormatChanged() = 0;
    virtual void onSoftwareSettingWindowApplyWithVoiceFormatChanged() = 0;
    virtual void onSoftwareSettingWindowCancel() = 0;
    virtual void onSoftwareSettingWindowClose() = 0;
};

// What makes the client settings window of a main window, reporting to it (the settings library's
// window; none set: the class registry's, reporting nothing).
using SoftwareSettingMaker =
    std::function<std::shared_ptr<ui::appkit::WindowController>(const std::weak_ptr<SoftwareSettingReports>& owner)>;
void setDefaultSoftwareSettingMaker(SoftwareSettingMaker make);

} // namespace vq::app
