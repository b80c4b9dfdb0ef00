#pragma once
// Menus: a pop-up menu is a borderless window at the pop-up level with one row per shown item,
// named by the item's name. It closes on a choice, on Escape and when it stops being the key
// window; the choice is posted to the loop, so the completion runs after the click's pass.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Window.h"

namespace vq::ui {

struct MenuItem {
    std::string name; // the row's view name, for drivers and scripts
    std::string title;
    int tag = 0;
    bool enabled = true;
    bool hidden = false;
    bool separator = false;
    std::function<void()> action; // runs with the posted choice, before the completion
    static MenuItem titled(std::string name, std::string title, int tag) {
        MenuItem m;
        m.name = std::move(name);
        m.title = std::move(title);
        m.tag = tag;
        return m;
    }
    static MenuItem separatorItem() {
        MenuItem m;
        m.separator = true;
        m.enabled = false;
        return m;
    }
};

class Application;

class PopUpMenu : public WindowDelegate {
public:
    static constexpr double kRowHeight = 20;
    static constexpr double kSeparatorHeight = 7;
    // What the completion hears: the chosen item's index in items, or kDismissed.
    static constexpr int kDismissed = -1;

    explicit PopUpMenu(std::vector<MenuItem> items, std::string name = "menu");
    ~PopUpMenu() override;
    PopUpMenu(const PopUpMenu&) = delete;
    PopUpMenu& operator=(const PopUpMenu&) = delete;

    const std::vector<MenuItem>& items() const { return items_; }
    // Opens at a point of the screens (the facade has placed it: its top left), moved inside the
    // visible area of that screen.
    void popUp(Point screen, std::function<void(int)> completion);
    bool isOpen() const { return window_ && window_->isVisible(); }
    Window* window() const { return window_.get(); }
    // As a click on the row of items[index]: false when that item is not a shown, enabled row.
    bool choose(int index);
    void dismiss();

    void windowDidResignKey(Window&) override;

private:
    void finish(int index);
    std::vector<MenuItem> items_;
    std::string name_;
    std::unique_ptr<Window> window_;
    std::function<void(int)> completion_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The application menu: "About <name>" and "Quit <name>". Quit ends the application; About runs
// the hook the program gives.
class ApplicationMenu {
public:
    enum Tag { About = 1, Quit = 2 };
    ApplicationMenu(Application& app, std::string appName, std::function<void()> about);
    std::vector<MenuItem> items() const;
    bool perform(int tag); // as the item with that tag was chosen; false for an unknown tag

private:
    Application& app_;
    std::string name_;
    std::function<void()> about_;
};

} // namespace vq::ui
