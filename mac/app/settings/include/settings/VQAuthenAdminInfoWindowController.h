#pragma once
// The camera administrator login: before an action that talks to a camera on the local network,
// the main window asks this window to authenticate. It first tries, hidden, the entry remembered
// for the camera; when there is none or the camera refuses it, it shows itself and asks. An
// accepted pair becomes the camera object's LAN credentials, and the action goes back to the
// delegate, which runs it.
//
// Made with std::make_shared (the reply and the prompt keep it alive while they run); the camera
// and the delegate are not retained.
#include <memory>
#include <optional>
#include <string>

#include "lanconfig/LocalSetting.h"
#include "lanconfig/LocalSettingDelegate.h"
#include "session/Dict.h"
#include "session/TermDevice.h"
#include "settings/AdminEntry.h"
#include "ui/appkit/WindowController.h"
#include "ui/controls/Controls.h"

namespace vq::app {

inline constexpr const char* kAuthenAdminInfoNib = "VQAuthenAdminInfoWindowController";
// The shortest and longest administrator name and password the login takes, in characters.
inline constexpr size_t kAdminFieldMinLength = 4;
inline constexpr size_t kAdminFieldMaxLength = 15;

class VQAuthenAdminInfoWindowController;

// The window's owner (the main window). Every call is optional.
class VQAuthenAdminInfoWindowDelegate {
public:
    virtual ~VQAuthenAdminInfoWindowDelegate() = default;
    // The camera took the credentials: run the action.
    virtual void onAuthenAdminInfoSuccess(VQAuthenAdminInfoWindowController&,
                                          const std::shared_ptr<sdk::Dict>& /*nextAction*/) {}
    virtual void onAuthenAdminInfoWindowCancel(VQAuthenAdminInfoWindowController&) {}
    virtual void onAuthenAdminInfoWindowClose(VQAuthenAdminInfoWindowController&) {}
};

class VQAuthenAdminInfoWindowController : public ui::appkit::WindowController, public lan::LocalSettingDelegate {
public:
    VQAuthenAdminInfoWindowController();
    ~VQAuthenAdminInfoWindowController() override;
    const char* className() const override { return "VQAuthenAdminInfoWindowController"; }

    void setDelegate(const std::shared_ptr<VQAuthenAdminInfoWindowDelegate>& d) { delegate_ = d; }
    void setTermDevice(const sdk::TermDeviceRef& device) { termDevice_ = device; }
    sdk::TermDeviceRef getTermDevice() const { return termDevice_.lock(); }
    // What the main window does after the login; opaque here.
    void setNextActionDict(std::shared_ptr<sdk::Dict> d) { nextActionDict_ = std::move(d); }
    const std::shared_ptr<sdk::Dict>& nextActionDict() const { return nextActionDict_; }

    void windowDidLoad() override;
    void windowWillClose(ui::Window& w) override;

    // The silent attempt with the remembered entry; the window shows itself otherwise.
    void authentication();
    // OK (and Return in the password field).
    void done(ui::View* sender);
    void cancel(ui::View* sender);

    void onAuthAdminInfoFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) override;

    // YES when text holds one of & " > < $ ' (NO for the empty text).
    static bool judgeWhetherHaProhibitCharacter(const std::string& text);
    // A request that could not start: "kIPCAMErrorInvalidParam", whatever the code.
    void handleLocalSettingError(sdk::SdkError error);

    // The pending check uses the remembered entry.
    bool isUserDefaults() const { return isUserDefaults_; }
    lan::LocalSetting& localSetting() { return *localSetting_; }

    // --- outlets ---
    ui::TextField* adminName = nullptr;
    ui::TextField* adminPassword = nullptr; // secure
    ui::Button* isRememberButton = nullptr;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    void show(const std::string& key);
    void showLoginWindow();
    void silentAnswer(const lan::LocalSettingResult* result);
    void shownAnswer(const lan::LocalSettingResult* result);
    void succeed();

    std::weak_ptr<VQAuthenAdminInfoWindowDelegate> delegate_;
    std::weak_ptr<sdk::TermDevice> termDevice_;
    std::shared_ptr<sdk::Dict> nextActionDict_;
    std::shared_ptr<lan::LocalSetting> localSetting_;
    bool isUserDefaults_ = false;
    // The pair a shown-window check sent: the one the camera's answer is about.
    std::optional<AdminPair> sent_;
    // This object as the client's delegate: it holds it weakly, and it expires with the window.
    std::shared_ptr<int> replyToken_ = std::make_shared<int>(0);
};

} // namespace vq::app
