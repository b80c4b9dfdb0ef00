#pragma once
// The camera administrator account: a new administrator name and password for a camera on the
// local network, sent with the camera object's current LAN credentials (the login before this
// window set them). On success the new pair becomes the camera's remembered administrator entry,
// which the next login's silent attempt takes; the camera object keeps the credentials it has.
//
// Made with std::make_shared; the camera and the delegate are not retained.
#include <memory>
#include <optional>
#include <string>

#include "lanconfig/LocalSetting.h"
#include "lanconfig/LocalSettingDelegate.h"
#include "session/TermDevice.h"
#include "settings/AdminEntry.h"
#include "ui/appkit/WindowController.h"
#include "ui/controls/Controls.h"

namespace vq::app {

inline constexpr const char* kTermDeviceAdminInfoNib = "VQTermDeviceAdminInfoWindowController";

class VQTermDeviceAdminInfoWindowController;

// The window's owner (the main window). Both calls are optional.
class VQTermDeviceAdminInfoWindowDelegate {
public:
    virtual ~VQTermDeviceAdminInfoWindowDelegate() = default;
    // The camera took the new pair; the main window hides and drops the window.
    virtual void onTermDeviceAdminInfoWindowSuccess(VQTermDeviceAdminInfoWindowController&) {}
    virtual void onTermDeviceAdminInfoWindowClose(VQTermDeviceAdminInfoWindowController&) {}
};

class VQTermDeviceAdminInfoWindowController : public ui::appkit::WindowController, public lan::LocalSettingDelegate {
public:
    VQTermDeviceAdminInfoWindowController();
    ~VQTermDeviceAdminInfoWindowController() override;
    const char* className() const override { return "VQTermDeviceAdminInfoWindowController"; }

    void setDelegate(const std::shared_ptr<VQTermDeviceAdminInfoWindowDelegate>& d) { delegate_ = d; }
    void setTermDevice(const sdk::TermDeviceRef& device) { termDevice_ = device; }
    sdk::TermDeviceRef getTermDevice() const { return termDevice_.lock(); }

    void windowDidLoad() override;
    void windowWillClose(ui::Window& w) override;

    // OK (and Return in the confirmation field).
    void done(ui::View* sender);
    // Closes the window.
    void cancel(ui::View* sender);

    void onSetAdminInfoFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) override;

    static bool judgeWhetherHaProhibitCharacter(const std::string& text);
    void handleLocalSettingError(sdk::SdkError error);

    lan::LocalSetting& localSetting() { return *localSetting_; }

    // --- outlets ---
    ui::TextField* username = nullptr;
    ui::TextField* newPassword = nullptr;    // secure
    ui::TextField* VerifyPassword = nullptr; // secure

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    void show(const std::string& key);
    void closeWindow();

    std::weak_ptr<VQTermDeviceAdminInfoWindowDelegate> delegate_;
    std::weak_ptr<sdk::TermDevice> termDevice_;
    std::shared_ptr<lan::LocalSetting> localSetting_;
    // The pair the pending change sent: the one the camera's answer is about.
    std::optional<AdminPair> sent_;
    std::shared_ptr<int> replyToken_ = std::make_shared<int>(0);
};

} // namespace vq::app
