#pragma once
// The About window: the logo, the program's name and version. Its close tells the delegate (the
// application's delegate), which lets the controller go, so the next request makes a new one.
#include "ui/appkit/Selectors.h"
#include "ui/appkit/WindowController.h"
#include "ui/controls/Controls.h"

namespace vq::app {

inline constexpr const char* kAboutVisteloWindowNib = "VQAboutVisteloWindowController";

class VQAboutVisteloWindowController;

namespace AboutSel {
inline constexpr ui::appkit::Selector Close = ui::appkit::sel("onVQAboutVisteloWindowClose:");
} // namespace AboutSel

class VQAboutVisteloWindowControllerDelegate : public ui::appkit::Answering {
public:
    virtual void onVQAboutVisteloWindowClose(VQAboutVisteloWindowController*) {}
};

class VQAboutVisteloWindowController : public ui::appkit::WindowController {
public:
    VQAboutVisteloWindowController() : WindowController(kAboutVisteloWindowNib) {}
    const char* className() const override { return "VQAboutVisteloWindowController"; }

    // Not retained.
    void setDelegate(VQAboutVisteloWindowControllerDelegate* d) { delegate_.reset(d); }
    VQAboutVisteloWindowControllerDelegate* delegate() const { return delegate_.get(); }

    // Filled by the interface file.
    ui::ImageView* VersionImage = nullptr;

    void windowWillClose(ui::Window& w) override;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    ui::appkit::Weak<VQAboutVisteloWindowControllerDelegate> delegate_;
};

} // namespace vq::app
