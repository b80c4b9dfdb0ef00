/*
 * Keeps a list of titled items with at most one selected index, and builds two controls on it.
 * ItemList reports content changes and selection changes separately; PopUpButton turns both into
 * property changes and redraws, and shows the items in a PopUpMenu. User choices go through
 * userSelect(), which also fires the action, while selectIndex() from code only runs the change
 * hook. ComboBox adds a text field and keeps its text and the selection in step.
 */
#include "ui/controls/ItemList.h"

#include <algorithm>

#include "ui/Application.h"
#include "ui/Window.h"

namespace vq::ui {

int ItemList::add(std::string title, int tag) {
    items_.push_back({std::move(title), tag, true, false});
    itemsChanged();
    return count() - 1;
}

// The index is clamped, so a large one appends. A selection at or after it moves up to stay on the
// same item: with 2 selected, inserting at 1 makes it 3, and the change hook is not run.
void ItemList::insert(int index, ListItem item) {
    index = std::clamp(index, 0, count());
    items_.insert(items_.begin() + index, std::move(item));
    if (selected_ >= index) ++selected_;
    itemsChanged();
}

// Removing the selected item clears the selection and runs the hook. Removing an earlier one just
// shifts the index, 3 to 2 for example, as the same item is still chosen.
void ItemList::remove(int index) {
    if (index < 0 || index >= count()) return;
    items_.erase(items_.begin() + index);
    itemsChanged();
    if (selected_ == index) {
        selected_ = -1;
        if (hook_) hook_();
    } else if (selected_ > index) {
        --selected_;
    }
}

void ItemList::clear() {
    const bool had = !items_.empty();
    items_.clear();
    if (had) itemsChanged();
    if (selected_ >= 0) {
        selected_ = -1;
        if (hook_) hook_();
    }
}

// An index out of range gives a shared default item. Otherwise the reference points into items_,
// so don't hold it across a change to the list.
const ListItem& ItemList::item(int index) const {
    static const ListItem none;
    return index < 0 || index >= count() ? none : items_[size_t(index)];
}

// Setting the value it already has is a no-op without notification. Hiding an item leaves the
// selection alone, even if that item is selected.
void ItemList::setHidden(int index, bool h) {
    if (index < 0 || index >= count() || items_[size_t(index)].hidden == h) return;
    items_[size_t(index)].hidden = h;
    itemsChanged();
}

void ItemList::setEnabled(int index, bool e) {
    if (index < 0 || index >= count() || items_[size_t(index)].enabled == e) return;
    items_[size_t(index)].enabled = e;
    itemsChanged();
}

void ItemList::setTitle(int index, std::string t) {
    if (index < 0 || index >= count() || items_[size_t(index)].title == t) return;
    items_[size_t(index)].title = std::move(t);
    itemsChanged();
}

int ItemList::indexOfTag(int tag) const {
    for (int i = 0; i < count(); ++i)
        if (items_[size_t(i)].tag == tag) return i;
    return -1;
}

int ItemList::indexOfTitle(const std::string& title) const {
    for (int i = 0; i < count(); ++i)
        if (items_[size_t(i)].title == title) return i;
    return -1;
}

// Takes -1 to clear the selection, and accepts hidden or disabled items, which only
// userCanChoose() rules out. True means the index was valid, not that anything changed; the hook
// runs only on a real change.
bool ItemList::selectIndex(int index) {
    if (index < -1 || index >= count()) return false;
    if (index != selected_) {
        selected_ = index;
        if (hook_) hook_();
    }
    return true;
}

bool ItemList::userCanChoose(int index) const {
    return index >= 0 && index < count() && !items_[size_t(index)].hidden && items_[size_t(index)].enabled;
}

// The step must not be 0. With nothing selected, a step of 1 starts at item 0, while -1 starts at
// -2 and finds nothing.
int ItemList::nextChoosable(int step) const {
    for (int i = selected_ + step; i >= 0 && i < count(); i += step)
        if (userCanChoose(i)) return i;
    return -1;
}

PopUpButton::PopUpButton(std::string name, Rect frame) : View(std::move(name), frame) {
    list_.setItemsHook([this] {
        changed(Property::Text);
        if (Application::current()) setNeedsDisplay(); // lists are also filled before the application runs
    });
    list_.setChangeHook([this] {
        changed(Property::Value);
        setNeedsDisplay();
    });
}

bool PopUpButton::userSelect(int index) {
    if (!list_.userCanChoose(index)) return false;
    list_.selectIndex(index);
    // Fires even when the chosen item was already selected, unlike the change hook.
    if (action_) action_(*this);
    return true;
}

void PopUpButton::openMenu() {
    std::vector<MenuItem> items;
    // Hidden items are passed on too, so that a menu index is also a list index when the
    // completion calls userSelect().
    for (int i = 0; i < list_.count(); ++i) {
        const ListItem& it = list_.item(i);
        MenuItem m;
        m.name = "item" + std::to_string(i);
        m.title = it.title;
        m.tag = it.tag;
        m.enabled = it.enabled;
        m.hidden = it.hidden;
        items.push_back(std::move(m));
    }
    menu_ = std::make_unique<PopUpMenu>(std::move(items), name() + ".menu");
    Window* w = window();
    const Rect f = frameInWindow();
    const Point at = w ? w->convertToScreen({f.x, f.bottom()}) : Point{};
    menu_->popUp(at, [this](int index) {
        if (index >= 0) userSelect(index);
        Window* w = window();
        // The menu's window took key status when it opened, so it is handed back here, also after
        // a dismissal.
        if (w) w->makeKeyAndOrderFront();
    });
}

void PopUpButton::describe(State& s) const {
    s.emplace_back("selected", std::to_string(list_.selectedIndex()));
    if (list_.selectedIndex() >= 0) s.emplace_back("title", list_.item(list_.selectedIndex()).title);
}

void PopUpButton::draw(Canvas& c) {
    c.fill(bounds(), Colour{0.95, 0.95, 0.95, 1}, 4);
    if (list_.selectedIndex() >= 0) c.text(list_.item(list_.selectedIndex()).title, bounds(), Colour{0, 0, 0, 1});
}

bool PopUpButton::handle(const Event& e) {
    if (e.type == EventType::MouseDown) return true;
    if (e.type == EventType::MouseUp) {
        if (bounds().contains(convertFromWindow(e.location))) openMenu();
        return true;
    }
    if (e.type == EventType::KeyDown && (e.key == Key::Up || e.key == Key::Down)) {
        const int next = list_.nextChoosable(e.key == Key::Down ? 1 : -1);
        if (next >= 0) userSelect(next);
        return true;
    }
    return false;
}

ComboBox::ComboBox(std::string name, Rect frame) : PopUpButton(name, frame) {
    // The field leaves 20 units at the right for the button: a width of 120 gives a 100 wide
    // field, and a width under 20 gives 0.
    field_ =
        std::make_shared<TextField>(this->name() + ".text", Rect{0, 0, std::max(0.0, frame.width - 20), frame.height});
    field_->setAutoresizing(FlexibleWidth);
    addSubview(field_);
    field_->setTextChangedAction([this](TextField& f) {
        const int i = list_.indexOfTitle(f.value());
        // Text that matches no title, or whose first match is hidden, clears the selection; the
        // typed text itself stays in the field.
        list_.selectIndex(i >= 0 && !list_.item(i).hidden ? i : -1);
    });
    list_.setChangeHook([this] {
        changed(Property::Value);
        const int i = list_.selectedIndex();
        // The comparison keeps typing from rewriting the field: typing a full title selects its
        // item, and the text already equals that title.
        if (i >= 0 && field_->value() != list_.item(i).title) field_->setValue(list_.item(i).title);
    });
}

void ComboBox::describe(State& s) const {
    PopUpButton::describe(s);
    s.emplace_back("text", field_->value());
}

bool ComboBox::handle(const Event& e) {
    return PopUpButton::handle(e);
}

} // namespace vq::ui
