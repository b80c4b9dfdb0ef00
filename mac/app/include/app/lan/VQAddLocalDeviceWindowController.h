#pragma once
// The window that adds a LAN camera by its address and port.
// Its outward side: its window's face is still empty.
#include <map>
#include <string>

#include "session/TermDevice.h"
#include "ui/appkit/Selectors.h"
#include "ui/appkit/WindowController.h"

namespace vq::app {

inline constexpr const char* kAddLocalDeviceWindowControllerNib = "VQAddLocalDeviceWindowController";

class VQAddLocalDeviceWindowController;

class VQAddLocalDeviceWindowControllerDelegate : public ui::appkit::Answering {
public:
    virtual void onAddLocalDeviceWindowDone(const std::map<std::string, std::string>&) {}
    virtual void onAddLocalDeviceWindowCancel() {}
    virtual void onAddLocalDeviceWindowClose() {}
};

// The selectors of the messages, in the protocol's order.
inline constexpr const char* kAddLocalDeviceWindowControllerSelectors[] = {
    "onAddLocalDeviceWindowDone:",
    "onAddLocalDeviceWindowCancel",
    "onAddLocalDeviceWindowClose",
};

class VQAddLocalDeviceWindowController : public ui::appkit::WindowController {
public:
    VQAddLocalDeviceWindowController();
    const char* className() const override { return "VQAddLocalDeviceWindowController"; }

    // Not retained.
    void setDelegate(VQAddLocalDeviceWindowControllerDelegate* d) { delegate_.reset(d); }
    VQAddLocalDeviceWindowControllerDelegate* delegate() const { return delegate_.get(); }

    // The close tells the delegate.
    void windowWillClose(ui::Window& w) override;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    ui::appkit::Weak<VQAddLocalDeviceWindowControllerDelegate> delegate_;
};

} // namespace vq::app
