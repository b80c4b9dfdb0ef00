#pragma once
// The window that adds a camera to the cloud account.
// Its outward side: its window's face is still empty.
#include <map>
#include <string>

#include "session/TermDevice.h"
#include "ui/appkit/Selectors.h"
#include "ui/appkit/WindowController.h"

namespace vq::sdk {
class CamConnection;
}

namespace vq::app {

inline constexpr const char* kAddDeviceWindowControllerNib = "VQAddDeviceWindowController";

class VQAddDeviceWindowController;

class VQAddDeviceWindowControllerDelegate : public ui::appkit::Answering {
public:
    virtual void onAddDeviceWindowCancel() {}
    virtual void onAddDeviceWindowClose() {}
};

// The selectors of the messages, in the protocol's order.
inline constexpr const char* kAddDeviceWindowControllerSelectors[] = {
    "onAddDeviceWindowCancel",
    "onAddDeviceWindowClose",
};

class VQAddDeviceWindowController : public ui::appkit::WindowController {
public:
    VQAddDeviceWindowController();
    const char* className() const override { return "VQAddDeviceWindowController"; }

    // Not retained.
    void setDelegate(VQAddDeviceWindowControllerDelegate* d) { delegate_.reset(d); }
    VQAddDeviceWindowControllerDelegate* delegate() const { return delegate_.get(); }
    // Not owning.
    void setCamConnection(sdk::CamConnection* c) { camConnection_ = c; }
    sdk::CamConnection* camConnection() const { return camConnection_; }

    // The close tells the delegate.
    void windowWillClose(ui::Window& w) override;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    ui::appkit::Weak<VQAddDeviceWindowControllerDelegate> delegate_;
    sdk::CamConnection* camConnection_ = nullptr;
};

} // namespace vq::app
