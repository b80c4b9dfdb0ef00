#pragma once
// The cloud camera's property window.
// Its outward side: its window's face is still empty.
#include <cstdint>
#include <map>
#include <string>

#include "session/Dict.h"
#include "session/TermDevice.h"
#include "ui/appkit/Selectors.h"
#include "ui/appkit/WindowController.h"

namespace vq::sdk {
class CamConnection;
}

namespace vq::app {

inline constexpr const char* kInternetProtertySettingWindowControllerNib = "VQInternetProtertySettingWindow";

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

    // Not retained.
    void setDelegate(VQInternetProtertySettingWindowControllerDelegate* d) { delegate_.reset(d); }
    VQInternetProtertySettingWindowControllerDelegate* delegate() const { return delegate_.get(); }
    // Not owning.
    void setCamconnection(sdk::CamConnection* c) { camConnection_ = c; }
    sdk::CamConnection* camConnection() const { return camConnection_; }
    void setTermDevice(const sdk::TermDeviceRef& d) { termDevice_ = d; }
    const sdk::TermDeviceRef& getTermDevice() const { return termDevice_; }

    // The close tells the delegate.
    void windowWillClose(ui::Window& w) override;

    // ---- the answers to the video and audio pages' reads and writes, which go through the camera
    // while it plays in a live view and come back here through the main window (the pages take
    // them once they are built)
    virtual void videoViewRefreshSuccess(const sdk::Dict&) {}
    virtual void videoViewRefreshFail(int64_t) {}
    virtual void audioViewRefreshSuccess(const sdk::Dict&) {}
    virtual void audioViewRefreshFail(int64_t) {}
    virtual void videoViewApplySuccess() {}
    virtual void videoViewApplyFail(int64_t) {}
    virtual void audioViewApplySuccess() {}
    virtual void audioViewApplyFail(int64_t) {}

    // ---- the results of the window's cloud device-info query and change, handed on by the main
    // window (the connection's delegate)
    virtual void userProtertyViewRefreshSuccess(const std::map<std::string, std::string>&) {}
    virtual void userProtertyViewRefreshFail(int64_t) {}
    virtual void userProtertyViewApplySuccess() {}
    virtual void userProtertyViewApplyFail(int64_t) {}

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    ui::appkit::Weak<VQInternetProtertySettingWindowControllerDelegate> delegate_;
    sdk::CamConnection* camConnection_ = nullptr;
    sdk::TermDeviceRef termDevice_;
};

} // namespace vq::app
