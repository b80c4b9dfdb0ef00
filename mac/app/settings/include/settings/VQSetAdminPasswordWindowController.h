#pragma once
// The stream password: the key with which a camera on the local network protects its media
// stream, sent with the camera object's LAN credentials. The window keeps nothing; the password a
// viewer enters later is remembered by the live view.
//
// Made with std::make_shared; the camera and the delegate are not retained.
#include <memory>
#include <string>

#include "lanconfig/LocalSetting.h"
#include "lanconfig/LocalSettingDelegate.h"
#include "session/TermDevice.h"
#include "settings/AdminEntry.h"
#include "ui/appkit/WindowController.h"
#include "ui/controls/Controls.h"

namespace vq::app {

inline constexpr const char* kSetAdminPasswordNib = "VQSetAdminPasswordWindowController";
// The longest stream password, in characters.
inline constexpr size_t kVideoPasswordMaxLength = 64;

class VQSetAdminPasswordWindowController;

// The window's owner (the main window). Every call is optional.
class VQSetAdminPasswordWindowDelegate {
public:
    virtual ~VQSetAdminPasswordWindowDelegate() = default;
    virtual void onSetAdminPasswordSuccess(VQSetAdminPasswordWindowController&) {}
    virtual void onSetAdminPasswordoWindowCancel(VQSetAdminPasswordWindowController&) {}
    virtual void onSetAdminPasswordWindowClose(VQSetAdminPasswordWindowController&) {}
};

class VQSetAdminPasswordWindowController : public ui::appkit::WindowController, public lan::LocalSettingDelegate {
public:
    VQSetAdminPasswordWindowController();
    ~VQSetAdminPasswordWindowController() override;
    const char* className() const override { return "VQSetAdminPasswordWindowController"; }

    void setDelegate(const std::shared_ptr<VQSetAdminPasswordWindowDelegate>& d) { delegate_ = d; }
    void setTermDevice(const sdk::TermDeviceRef& device) { termDevice_ = device; }
    sdk::TermDeviceRef getTermDevice() const { return termDevice_.lock(); }

    void windowDidLoad() override;
    void windowWillClose(ui::Window& w) override;

    // OK (and Return in the confirmation field).
    void done(ui::View* sender);
    void cancel(ui::View* sender);

    void onSetVideoRtpKeyFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) override;

    void handleLocalSettingError(sdk::SdkError error);

    lan::LocalSetting& localSetting() { return *localSetting_; }

    // --- outlets ---
    ui::TextField* newPassword = nullptr;    // secure
    ui::TextField* verifyPassword = nullptr; // secure

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    void show(const std::string& key);

    std::weak_ptr<VQSetAdminPasswordWindowDelegate> delegate_;
    std::weak_ptr<sdk::TermDevice> termDevice_;
    std::shared_ptr<lan::LocalSetting> localSetting_;
    std::shared_ptr<int> replyToken_ = std::make_shared<int>(0);
};

} // namespace vq::app
