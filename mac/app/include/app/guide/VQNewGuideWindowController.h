#pragma once
// The picture guide shown at the first start; after its last page it tells its delegate.
// Its outward side: its window's face is still empty.
#include <map>
#include <string>

#include "session/TermDevice.h"
#include "ui/appkit/Selectors.h"
#include "ui/appkit/WindowController.h"

namespace vq::app {

inline constexpr const char* kNewGuideWindowControllerNib = "VQNewGuideWindowController";

class VQNewGuideWindowController;

class VQNewGuideWindowControllerDelegate : public ui::appkit::Answering {
public:
    virtual void newGuideWindowPlayOver() {}
};

// The selectors of the messages, in the protocol's order.
inline constexpr const char* kNewGuideWindowControllerSelectors[] = {
    "newGuideWindowPlayOver",
};

class VQNewGuideWindowController : public ui::appkit::WindowController {
public:
    VQNewGuideWindowController();
    const char* className() const override { return "VQNewGuideWindowController"; }

    // Not retained.
    void setDelegate(VQNewGuideWindowControllerDelegate* d) { delegate_.reset(d); }
    VQNewGuideWindowControllerDelegate* delegate() const { return delegate_.get(); }

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    ui::appkit::Weak<VQNewGuideWindowControllerDelegate> delegate_;
};

} // namespace vq::app
