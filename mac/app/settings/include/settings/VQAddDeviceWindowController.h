#pragma once
// The two add-camera windows. The cloud one binds a camera to the logged-in account by its serial
// number and verification code through the cloud connection; the answer goes to the connection's
// delegate (the main window). The LAN one hands an address and a port to the main window, which
// makes the camera object.
//
// Made with std::make_shared; the delegates are not retained.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "session/CamConnection.h"
#include "session/SdkError.h"
#include "ui/appkit/WindowController.h"
#include "ui/controls/Controls.h"

namespace vq::app {

inline constexpr const char* kAddDeviceNib = "VQAddDeviceWindowController";
inline constexpr const char* kAddLocalDeviceNib = "VQAddLocalDeviceWindowController";
// The cloud request's time-out, in seconds.
inline constexpr double kAddDeviceTimeoutSec = 15.0;

// The cloud window's owner (the main window). Every call is optional.
class VQAddDeviceWindowDelegate {
public:
    virtual ~VQAddDeviceWindowDelegate() = default;
    virtual void onAddDeviceWindowCancel() {}
    virtual void onAddDeviceWindowClose() {}
};

// The localisation key of a cloud error code, or none when the code has no message. The account
// panel's table is plugged in by the application; without one no code has a message.
using CloudErrorKeys = std::function<std::optional<std::string>(sdk::SdkError)>;
void setCloudErrorKeys(CloudErrorKeys keys);
std::optional<std::string> cloudErrorKey(sdk::SdkError code);

class VQAddDeviceWindowController : public ui::appkit::WindowController {
public:
    VQAddDeviceWindowController();
    const char* className() const override { return "VQAddDeviceWindowController"; }

    void setCamConnection(const std::shared_ptr<sdk::CamConnection>& c) { camConnection_ = c; }
    const std::shared_ptr<sdk::CamConnection>& camConnection() const { return camConnection_; }
    void setDelegate(const std::shared_ptr<VQAddDeviceWindowDelegate>& d) { delegate_ = d; }

    void windowDidLoad() override;
    void windowWillClose(ui::Window& w) override;

    // OK, and Return in the verification code field.
    void addDeviceDone(ui::View* sender);
    void addDeviceCancel(ui::View* sender);
    // The cloud error message of code for 2 s; nothing for a code without one.
    void handleComConnectionError(sdk::SdkError code);

    ui::TextField* deviceNO = nullptr;
    ui::TextField* deviceVerifyCode = nullptr;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    void show(const std::string& key);
    std::shared_ptr<sdk::CamConnection> camConnection_;
    std::weak_ptr<VQAddDeviceWindowDelegate> delegate_;
};

// The LAN window's owner (the main window). Every call is optional.
class VQAddLocalDeviceWindowDelegate {
public:
    virtual ~VQAddLocalDeviceWindowDelegate() = default;
    // "ipAddr" and "ipPort", as typed.
    virtual void onAddLocalDeviceWindowDone(const std::map<std::string, std::string>& /*dict*/) {}
    virtual void onAddLocalDeviceWindowCancel() {}
    virtual void onAddLocalDeviceWindowClose() {}
};

class VQAddLocalDeviceWindowController : public ui::appkit::WindowController {
public:
    VQAddLocalDeviceWindowController();
    const char* className() const override { return "VQAddLocalDeviceWindowController"; }

    void setDelegate(const std::shared_ptr<VQAddLocalDeviceWindowDelegate>& d) { delegate_ = d; }

    void windowDidLoad() override;
    void windowWillClose(ui::Window& w) override;

    // OK, and Return in either field.
    void addLocalDeviceDone(ui::View* sender);
    void addLocalDeviceCancel(ui::View* sender);

    ui::TextField* ipAddr = nullptr;
    ui::TextField* ipPort = nullptr;
    std::map<std::string, std::string> dict; // what Done hands on

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    std::weak_ptr<VQAddLocalDeviceWindowDelegate> delegate_;
};

} // namespace vq::app
