#pragma once
// The transient window in which every window of the application reports a result, a refused
// input or an error: one text for a number of seconds, then a fade and the close. It asks
// nothing and has no queue: each message is its own window on its own clock.
//
// The caller makes it, sets the texts and the time, asks for its window and orders it front,
// then drops its reference; the pending timer keeps the controller alive until the window has
// closed (showPromptMessage does all of that for a localisation key).
#include <string>

#include "ui/appkit/Timers.h"
#include "ui/appkit/WindowController.h"
#include "ui/controls/Controls.h"

namespace vq::app {

// The interface file, named as the class.
inline constexpr const char* kPromptMessageNib = "VQPromptMessageWindowController";
// The time the close follows the start of the fade.
inline constexpr double kPromptReleaseSec = 0.25;
// The time most messages stay.
inline constexpr float kPromptDefaultShowSec = 2.0f;

class VQPromptMessageWindowController : public ui::appkit::WindowController {
public:
    VQPromptMessageWindowController();
    const char* className() const override { return "VQPromptMessageWindowController"; }

    // The texts are copied into the labels once, when the window loads: set them before.
    void setShowTime(float sec) { showTime_ = sec; }
    void setTitleStr(const std::string& t) { titleLabel_ = t; }
    void setMessageStr(const std::string& m) { messageLabel_ = m; }
    float showTime() const { return showTime_; }
    const std::string& titleStr() const { return titleLabel_; }
    const std::string& messageStr() const { return messageLabel_; }

    void windowDidLoad() override;
    // The display timer's target: the fade starts and the release timer with it.
    void hide(ui::appkit::ScheduledTimer& timer);
    // The release timer's target.
    void windowClose(ui::appkit::ScheduledTimer& timer);
    void windowWillClose(ui::Window& w) override;

    ui::Label* title = nullptr;
    ui::Label* message = nullptr;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    std::string titleLabel_;
    std::string messageLabel_;
    ui::appkit::ScheduledTimer timer_;
    ui::appkit::ScheduledTimer releaseTimer_;
    float showTime_ = 0;
};

// Shows the text of localisation key key for sec seconds on the running application (the key
// itself when the strings lack it). Main thread only.
void showPromptMessage(const std::string& key, float sec = kPromptDefaultShowSec);

} // namespace vq::app
