#pragma once
// The window shown while the start-up LAN search runs: the application's name and a line that
// says cameras are being looked for. It shows as it loads.
#include "ui/appkit/WindowController.h"
#include "ui/controls/Controls.h"

namespace vq::app {

inline constexpr const char* kStartWindowControllerNib = "VQStartWindowController";

class VQStartWindowController : public ui::appkit::WindowController {
public:
    VQStartWindowController();
    const char* className() const override { return "VQStartWindowController"; }

    void windowDidLoad() override;

    ui::Label* messageLabel = nullptr;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }
};

} // namespace vq::app
