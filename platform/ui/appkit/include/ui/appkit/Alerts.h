#pragma once
// Alerts and open panels, AppKit style, over the alerts service. Both are modal as a completion:
// what followed a runModal in AppKit runs in the completion. As a sheet they belong to a window
// (and go when it closes, the alert with no button, the panel cancelled).
#include <functional>
#include <string>
#include <vector>

#include "ui/Window.h"
#include "ui/services/Alerts.h"

namespace vq::ui::appkit {

// The button returns: the first button added answers 1000, the second 1001, ...
namespace AlertReturn {
constexpr int FirstButton = 1000;
constexpr int SecondButton = 1001;
constexpr int ThirdButton = 1002;
constexpr int Dismissed = -1; // its window closed before an answer
} // namespace AlertReturn

class Alert {
public:
    std::string messageText;
    std::string informativeText;
    AlertStyle alertStyle = AlertStyle::Warning;
    void addButtonWithTitle(std::string title) { buttons_.push_back(std::move(title)); }
    const std::vector<std::string>& buttons() const { return buttons_; }

    void beginSheetModalForWindow(Window& window, std::function<void(int response)> completion) const;
    void runModal(std::function<void(int response)> completion) const;

private:
    void show(const Window* owner, bool sheet, std::function<void(int)> completion) const;
    std::vector<std::string> buttons_;
};

// An open panel: the response is ModalResult::OK with the chosen paths, or ModalResult::Cancel.
class OpenPanel {
public:
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    std::string message;
    std::string directory; // empty: the home folder
    std::vector<FileFilter> filters;

    using Completion = std::function<void(int response, const std::vector<std::string>& paths)>;
    void beginSheetModalForWindow(Window& window, Completion completion) const;
    void runModal(Completion completion) const;

private:
    void show(const Window* owner, bool sheet, Completion completion) const;
};

} // namespace vq::ui::appkit
