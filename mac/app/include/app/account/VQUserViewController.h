#pragma once
// The account panel of a video window: the cloud account's forms (log in, register, recover the
// password, reset the account; once logged in the welcome line, log-out and the change form) and
// the device outline. It shows one face at a time. The panel checks what was typed and starts the
// operation on the application's one cloud connection; the outcome goes to the window controller
// (the connection's delegate), which calls the result methods below.
//
// Main thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "session/TermDevice.h"
#include "ui/appkit/Coordinates.h"
#include "ui/appkit/Nib.h"
#include "ui/appkit/Selectors.h"
#include "ui/controls/Controls.h"

namespace vq::sdk {
class CamConnection;
}

namespace vq::app {

class VQOutlineView;

inline constexpr const char* kUserViewNib = "VQUserViewController";

// The settings the panel shares with the window controller. The password lives in the credential
// store under its key, the others in the user defaults.
inline constexpr const char* kRememberFlagDefault = "qorv_ipcam_isRememberFlag";
inline constexpr const char* kAutoLoginFlagDefault = "qorv_ipcam_isAutoLoginFlag";
inline constexpr const char* kUsernameDefault = "qorv_ipcam_username";
inline constexpr const char* kPasswordCredential = "qorv_ipcam_password";

// The operations' time-outs.
inline constexpr double kUserOpTimeoutSec = 5.0;
inline constexpr double kResetAccountTimeoutSec = 15.0;
// The time each message of the panel stays.
inline constexpr float kUserMessageSec = 2.0f;

// The section header images.
inline constexpr const char* kHeaderOpenImage = "UserViewTransparentButton_2.png";
inline constexpr const char* kHeaderClosedImage = "UserViewTransparentButton_1.png";
inline constexpr const char* kLastHeaderClosedImage = "UserViewTransparentNolineButton_1.png";

// What the panel asks of its window (the outline's requests arrive here as they are built).
// Optional: the panel sends only what the delegate answers.
class VQUserViewControllerDelegate : public ui::appkit::Answering {
public:
    virtual void userLogout() {}
    // The device outline's requests, each about the row's camera where there is one.
    virtual void OpenDevice(const sdk::TermDeviceRef&) {}
    virtual void termDeviceHasOpen(const sdk::TermDeviceRef&) {}
    virtual void addInternetDevice() {}
    virtual void willDeleteInternetDevice(const sdk::TermDeviceRef&) {}
    virtual void openInternetDeviceFolder(const sdk::TermDeviceRef&) {}
    virtual void setInternetDeviceProterty(const sdk::TermDeviceRef&) {}
    virtual void refreshLocalDevice() {}
    virtual void openLocalDevice(const sdk::TermDeviceRef&) {}
    virtual void localTermDeviceHasOpen(const sdk::TermDeviceRef&) {}
    virtual void addLocalDevice() {}
    // Never sent: the panel reveals a LAN camera's folder itself.
    virtual void openLocalDeviceFolder(const sdk::TermDeviceRef&) {}
    virtual void showLocalDeviceProtertyView(const sdk::TermDeviceRef&) {}
    virtual void showLocalUserProtertyView(const sdk::TermDeviceRef&) {}
    virtual void showLocalPasswordView(const sdk::TermDeviceRef&) {}
    virtual void changeLocalTermDeviceName(const sdk::TermDeviceRef&, const std::string&) {}
};

// The accordion's container: flipped, so the sections stack from the top; not opaque.
class VQUserView : public ui::appkit::FlippableView {
public:
    const char* className() const override { return "VQUserView"; }
    bool isFlipped() const override { return true; }
    bool isOpaque() const { return false; }
};

// The message key of a cloud connection code, or null when the code shows nothing.
const char* comConnectionErrorKey(long code);

class VQUserViewController : public ui::appkit::NibObject {
public:
    VQUserViewController();
    ~VQUserViewController() override;
    const char* className() const { return "VQUserViewController"; }

    // The panel: loads the interface file on the first call; null when the load failed.
    ui::View* view();
    const ui::appkit::NibLoadResult& loadResult() const { return loadResult_; }

    // Not retained.
    virtual void setDelegate(VQUserViewControllerDelegate* d) { delegate_.reset(d); }
    VQUserViewControllerDelegate* delegate() const { return delegate_.get(); }
    virtual void setCamConnection(sdk::CamConnection* c) { camConnection_ = c; }
    sdk::CamConnection* camConnection() const { return camConnection_; }

    // Runs once: the interface file of the outline's cells names the panel as owner too.
    void awakeFromNib() override;
    bool initializing() const { return initialize_; }
    // The log-in form from the settings.
    void setUserViewAttr();

    // The section headers.
    void userLoginViewLogin(ui::View* sender);
    void userLoginViewRegister(ui::View* sender);
    void userLoginViewGetPwd(ui::View* sender);
    void userLoginViewReset(ui::View* sender);
    // The forms.
    void loginViewDone(ui::View* sender);
    void loginViewCancel(ui::View* sender);
    void registerViewDone(ui::View* sender);
    void registerViewCancel(ui::View* sender);
    void getPwdViewDone(ui::View* sender);
    void getPwdViewCancel(ui::View* sender);
    void resetViewDone(ui::View* sender);
    void resetViewCancel(ui::View* sender);
    void modifyViewModifyUser(ui::View* sender);
    void modifyUserInfoViewDone(ui::View* sender);
    void modifyUserInfoViewCancel(ui::View* sender);
    void logoutViewLogout(ui::View* sender);

    // YES when the text holds one of & " > < $ '.
    static bool judgeWhetherHaProhibitCharacter(const std::string& text);

    // The results, called by the window controller after its success message.
    virtual void loginSuccess();
    virtual void logoutSuccess();
    virtual void registerSuccess();
    virtual void resetSuccess();
    virtual void getPwdSuccess();
    virtual void modifyUserInfoSuccess();
    virtual void registerFail() {}
    virtual void resetFail() {}
    virtual void getPwdFail() {}
    virtual void modifyUserInfoFail() {}
    // The LAN group's cameras, as the last search listed them.
    const std::vector<sdk::TermDeviceRef>& localDevices() const { return childrenOf(localTopTerm); }
    // The cloud group's cameras, as the last log-in or refresh listed them.
    const std::vector<sdk::TermDeviceRef>& internetDevices() const { return childrenOf(internetTopTerm); }

    // The faces.
    virtual bool isUserViewShow() const;
    virtual bool isDeviceViewShow() const;
    virtual void willShowUserView();
    virtual void willShowDeviceView();

    // ---- the device outline (src/outline/DeviceOutline.cpp): its groups' cameras, rows and actions
    // The group items; the LAN group shows first.
    const std::string localTopTerm = "localDevices";
    const std::string internetTopTerm = "internetDevices";
    const std::vector<const std::string*> topTermArray = {&localTopTerm, &internetTopTerm};
    // Group -> its cameras; a group without an entry has none.
    std::map<const std::string*, std::vector<sdk::TermDeviceRef>> childrenTermDict;
    const std::vector<sdk::TermDeviceRef>& childrenOf(const std::string& group) const;
    VQOutlineView* outline() const;
    void reloadDeviceOutline();

    // The window's results.
    virtual void setInternetTermArray(const std::vector<sdk::TermDeviceRef>* devices);
    virtual void refreshSuccess();
    virtual void refreshFail();
    virtual void onLocalSearchIpcamSuccess(const std::vector<sdk::TermDeviceRef>& devices);
    virtual void onLocalSearchIpcamFail();
    virtual void addDeviceSuccess();
    virtual void addDeviceFail() {}
    virtual void deleteDeviceSuccess();
    virtual void deleteDeviceFail() {}
    // A camera opened or closed in a live view: the rows show its new state.
    virtual void openDeviceSuccess();
    virtual void openDeviceFail();
    virtual void closeDeviceSuccess();
    virtual void onOpenLocalDeviceSuccess();
    virtual void onOpenLocalDeviceFail();
    virtual void onCloseLocalDeviceSuccess() {}
    virtual void onCloseLocalDeviceFail() {}

    // The rows' and groups' actions; each takes the control that sent it.
    void playInternetTermDevice(ui::View* sender);
    void playLocalTermDevice(ui::View* sender);
    void OutlineViewDoubleClick();
    void openImageFolder(ui::View* sender);
    void setDeviceProperty(ui::View* sender);
    void deleteDevice(ui::View* sender);
    void changeInternetDeviceName(ui::View* sender);
    void openLocalDeviceImageFolder(ui::View* sender);
    void openLocalSettingView(ui::View* sender);
    void modifyLocalUserInformation(ui::View* sender);
    void modifyLocalUserPassword(ui::View* sender);
    void changeLocalDeviceName(ui::View* sender);
    void expandOutlineView(ui::View* sender);
    void refreshDevice(ui::View* sender);
    void addDevice(ui::View* sender);

    // A delegate the panel keeps alive (a link to a window's operations); set as the delegate too.
    void setOwnedDelegate(std::shared_ptr<VQUserViewControllerDelegate> d) {
        ownedDelegate_ = std::move(d);
        setDelegate(ownedDelegate_.get());
    }

    // Shows the message of a code that kept an operation from starting (nothing for some codes).
    void handleComConnectionError(long code);

    // --- outlets ---
    ui::View* userLoginView = nullptr;
    ui::View* userLogonView = nullptr;
    ui::View* deviceView = nullptr;
    ui::View* deviceViewOutlineView = nullptr;
    VQUserView* userViewTargetView = nullptr;
    ui::Button* userLoginViewLoginButton = nullptr;
    ui::Button* userLoginViewRegisterButton = nullptr;
    ui::Button* userLoginViewGetPwdButton = nullptr;
    ui::Button* userLoginViewResetButton = nullptr;
    ui::View* loginView = nullptr;
    ui::View* registerView = nullptr;
    ui::View* GetPwdView = nullptr;
    ui::View* resetAccountView = nullptr;
    ui::TextField* loginViewUsername = nullptr;
    ui::TextField* loginViewPassword = nullptr; // secure
    ui::View* loginViewUserImage = nullptr;
    ui::View* loginViewPwdImage = nullptr;
    ui::Button* isRememberInfo = nullptr;
    ui::Button* isAutoLogin = nullptr;
    ui::Button* loginViewDoneButton = nullptr;
    ui::Button* loginViewCancelButton = nullptr;
    ui::TextField* registerViewDeviceNO = nullptr;
    ui::TextField* registerViewVerifyCode = nullptr;
    ui::TextField* registerViewUsername = nullptr;
    ui::TextField* registerViewPwd = nullptr;
    ui::TextField* registerViewVerifyPwd = nullptr;
    ui::TextField* registerViewEmail = nullptr;
    ui::Button* registerViewDoneButton = nullptr;
    ui::Button* registerViewCancelButton = nullptr;
    ui::View* GetPwdViewImage = nullptr;
    ui::TextField* GetPwdViewUsername = nullptr;
    ui::Button* GetPwdViewDoneButton = nullptr;
    ui::Button* GetPwdViewCancelButton = nullptr;
    ui::TextField* resetAccountViewDeviceNO = nullptr;
    ui::TextField* resetAccountViewVerifyCode = nullptr;
    ui::TextField* resetAccountViewPwd = nullptr;        // secure
    ui::TextField* resetAccountViewConfirmPwd = nullptr; // secure
    ui::TextField* resetAccountViewEmail = nullptr;
    ui::Label* userLogoutViewWelcomeLabel = nullptr;
    ui::Label* userLogoutViewUserName = nullptr;
    ui::Button* userLogoutViewLogoutButton = nullptr;
    ui::Button* userLogoutViewModifyUserInfoButton = nullptr; // toggle
    ui::View* modifyUserInfoView = nullptr;
    ui::TextField* modifyUserOldPwd = nullptr;    // secure
    ui::TextField* modifyUserNewPwd = nullptr;    // secure
    ui::TextField* modifyUserVerifyPwd = nullptr; // secure
    ui::TextField* modifyUserEmail = nullptr;
    ui::Button* modifyViewDoneButton = nullptr;
    ui::Button* modifyViewCancelButton = nullptr;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }
    // The outline's actions, the base of the panel's table.
    static const ui::appkit::ClassTable& outlineTable();

private:
    enum Section { LoginSection, RegisterSection, GetPwdSection, ResetSection, kSections };
    void pressHeader(Section s);
    void restack();
    ui::Button* header(Section s) const;
    ui::View* form(Section s) const;
    bool isOpen(Section s) const;
    void refuse(const char* key, ui::TextField* focus);
    void showFace(ui::View* face);
    ui::View* root() const;
    bool loggedIn() const;
    void saveLoginSettings(const std::string& name, const std::string& password);

    bool initialize_ = true;
    ui::appkit::Weak<VQUserViewControllerDelegate> delegate_;
    sdk::CamConnection* camConnection_ = nullptr;
    // The device outline's side.
    class OutlineSource;
    void setUpDeviceOutline();
    std::shared_ptr<ui::View> makeCell(const char* name);
    sdk::TermDeviceRef cameraOfRowOf(ui::View* sender, const std::string** group = nullptr) const;
    bool answers(const char* selector) const;
    void startRefresh(double timeoutSec);
    void setLocalTermArray(const std::vector<sdk::TermDeviceRef>* devices);
    std::shared_ptr<OutlineSource> outlineSource_;
    std::map<std::string, ui::InterfaceNode> cellFiles_;
    std::shared_ptr<VQUserViewControllerDelegate> ownedDelegate_;
    // The faces and forms stay alive while out of the view tree.
    std::vector<std::shared_ptr<ui::View>> kept_;
    std::shared_ptr<ui::View> view_;
    ui::appkit::NibLoadResult loadResult_;
};

} // namespace vq::app
