#pragma once
// The client's own settings (storage folder, talk mode and the others).
// Its outward side: its window's face is still empty.
#include <map>
#include <string>

#include "session/TermDevice.h"
#include "ui/appkit/Selectors.h"
#include "ui/appkit/WindowController.h"

namespace vq::app {

inline constexpr const char* kSoftwareSettingWindowControllerNib = "VQSoftwareSettingWindowController";

class VQSoftwareSettingWindowController;

class VQSoftwareSettingWindowControllerDelegate : public ui::appkit::Answering {
public:
    virtual void onSoftwareSettingWindowDone() {}
    virtual void onSoftwareSettingWindowCancel() {}
    virtual void onSoftwareSettingWindowClose() {}
    virtual void onSoftwareSettingWindowDoneWithVoiceFormatChanged() {}
    virtual void onSoftwareSettingWindowApplyWithVoiceFormatChanged() {}
};

// The selectors of the messages, in the protocol's order.
inline constexpr const char* kSoftwareSettingWindowControllerSelectors[] = {
    "onSoftwareSettingWindowDone",
    "onSoftwareSettingWindowCancel",
    "onSoftwareSettingWindowClose",
    "onSoftwareSettingWindowDoneWithVoiceFormatChanged",
    "onSoftwareSettingWindowApplyWithVoiceFormatChanged",
};

class VQSoftwareSettingWindowController : public ui::appkit::WindowController {
public:
    VQSoftwareSettingWindowController();
    const char* className() const override { return "VQSoftwareSettingWindowController"; }

    // Not retained.
    void setDelegate(VQSoftwareSettingWindowControllerDelegate* d) { delegate_.reset(d); }
    VQSoftwareSettingWindowControllerDelegate* delegate() const { return delegate_.get(); }

    // The close tells the delegate.
    void windowWillClose(ui::Window& w) override;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    ui::appkit::Weak<VQSoftwareSettingWindowControllerDelegate> delegate_;
};

} // namespace vq::app
