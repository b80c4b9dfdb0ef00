/*
 * Shows a pop-up menu as a borderless window with one Button per visible item, and supplies the
 * application's own About and Quit entries. A menu opened by popUp() ends through finish(),
 * reached from choose() for a pick or from dismiss() for Escape or lost key status. finish() hides
 * the window at once but posts the callbacks to the event loop. ApplicationMenu's items carry
 * tags, which perform() acts on.
 */
#include "ui/controls/Menu.h"

#include <algorithm>
#include <utility>

#include "ui/Application.h"
#include "ui/controls/Controls.h"

namespace vq::ui {

PopUpMenu::PopUpMenu(std::vector<MenuItem> items, std::string name)
    : items_(std::move(items)), name_(std::move(name)) {}

PopUpMenu::~PopUpMenu() {
    *alive_ = false;
    if (window_) {
        // The delegate goes first, so hiding the window can't come back through
        // windowDidResignKey() and finish a menu that is being destroyed.
        window_->setDelegate(nullptr);
        window_->orderOut();
    }
}

void PopUpMenu::popUp(Point screen, std::function<void(int)> completion) {
    Object::checkUiThread("PopUpMenu::popUp");
    completion_ = std::move(completion);
    double width = 60, height = 0;
    for (const auto& it : items_) {
        if (it.hidden) continue;
        width = std::max(width, metrics::textWidth(it.title) + 24);
        height += it.separator ? kSeparatorHeight : kRowHeight;
    }
    Application& app = Application::shared();
    const Screen* on = &app.mainScreen();
    for (const auto& s : app.screens())
        if (s.frame.contains(screen)) on = &s;
    const Rect area = on->visibleFrame;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. On an area from 0 to 1000, a 200 wide menu asked for at 900 moves to 800; one
    // wider than the area sits at its left edge.
    screen.x = std::clamp(screen.x, area.x, std::max(area.x, area.right() - width));
    screen.y = std::clamp(screen.y, area.y, std::max(area.y, area.bottom() - height));
    window_ = std::make_unique<Window>(name_, Rect{screen.x, screen.y, width, height}, Borderless);
    window_->setLevel(WindowLevel::PopUpMenu);
    window_->setDelegate(this);
    double y = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        const MenuItem& it = items_[i];
        if (it.hidden) continue;
        const double h = it.separator ? kSeparatorHeight : kRowHeight;
        auto row =
            std::make_shared<Button>(it.name.empty() ? "item" + std::to_string(i) : it.name, Rect{0, y, width, h});
        row->setTag(it.tag);
        if (!it.separator) row->setTitle(it.title);
        row->setEnabled(it.enabled && !it.separator);
        // This is the position in items_, not the row on screen: if item 0 is hidden, the first
        // row still reports 1.
        const int index = int(i);
        row->setAction([this, index](Button&) { choose(index); });
        window_->contentView().addSubview(row);
        y += h;
    }
    window_->setEventHandler([this](const Event& e) {
        if (e.type == EventType::KeyDown && e.key == Key::Escape) {
            dismiss();
            return true;
        }
        return false;
    });
    window_->makeKeyAndOrderFront();
}

bool PopUpMenu::choose(int index) {
    if (!isOpen() || index < 0 || index >= int(items_.size())) return false;
    const MenuItem& it = items_[size_t(index)];
    if (it.hidden || it.separator || !it.enabled) return false;
    finish(index);
    return true;
}

void PopUpMenu::dismiss() {
    if (isOpen()) finish(kDismissed);
}

void PopUpMenu::windowDidResignKey(Window&) {
    dismiss();
}

void PopUpMenu::finish(int index) {
    // Cleared before orderOut(), as losing key status would otherwise call dismiss() and enter
    // finish() a second time.
    window_->setDelegate(nullptr);
    window_->orderOut();
    // Moved out so that one popUp() gets at most one completion.
    auto done = std::exchange(completion_, {});
    std::function<void()> action = index >= 0 ? items_[size_t(index)].action : std::function<void()>{};
    std::weak_ptr<bool> alive = alive_;
    // A pick arrives from inside a row's button action. Posting lets that call return before the
    // callbacks run, since they may replace or destroy the menu. The item's action runs before the
    // completion.
    Application::shared().loop().post([alive, index, done = std::move(done), action = std::move(action)] {
        if (alive.expired()) return; // the menu went with its owner: nobody to tell
        if (action) action();
        if (done) done(index);
    });
}

ApplicationMenu::ApplicationMenu(Application& app, std::string appName, std::function<void()> about)
    : app_(app), name_(std::move(appName)), about_(std::move(about)) {}

std::vector<MenuItem> ApplicationMenu::items() const {
    MenuItem about, quit;
    about.name = "about";
    about.title = "About " + name_;
    about.tag = About;
    quit.name = "quit";
    quit.title = "Quit " + name_;
    quit.tag = Quit;
    return {about, MenuItem::separatorItem(), quit};
}

// About counts as handled even with no callback set; false means the tag is not one of this
// menu's.
bool ApplicationMenu::perform(int tag) {
    if (tag == About) {
        if (about_) about_();
        return true;
    }
    if (tag == Quit) {
        app_.terminate();
        return true;
    }
    return false;
}

} // namespace vq::ui
