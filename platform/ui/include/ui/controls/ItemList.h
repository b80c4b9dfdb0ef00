#pragma once
// The one item list of pop-up buttons and combo boxes: items with a title, a tag, enabled and
// hidden. A hidden item keeps its index (the indexes code uses never shift), only code can choose
// it, and a person never sees it; the arrow keys and the menu skip hidden and disabled items.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/Controls.h"
#include "ui/controls/Menu.h"

namespace vq::ui {

struct ListItem {
    std::string title;
    int tag = 0;
    bool enabled = true;
    bool hidden = false;
    bool operator==(const ListItem&) const = default;
};

class ItemList {
public:
    int add(std::string title, int tag = 0); // its index
    void insert(int index, ListItem item);   // clamped to the ends; the selection stays on its item
    void remove(int index);                  // the selected item gone: nothing is selected
    void clear();
    int count() const { return int(items_.size()); }
    const ListItem& item(int index) const;
    const std::vector<ListItem>& items() const { return items_; }
    void setHidden(int index, bool h);
    void setEnabled(int index, bool e);
    void setTitle(int index, std::string t);
    int indexOfTag(int tag) const; // the first item with it, hidden or not; -1 when none
    int indexOfTitle(const std::string& title) const;

    int selectedIndex() const { return selected_; } // -1: none
    int selectedTag() const { return selected_ < 0 ? -1 : items_[size_t(selected_)].tag; }
    // By code: any item, hidden ones too; -1 clears. False when out of range or not found.
    bool selectIndex(int index);
    bool selectTag(int tag) {
        const int i = indexOfTag(tag);
        return i >= 0 && selectIndex(i);
    }
    // As a person can: only shown, enabled items.
    bool userCanChoose(int index) const;
    // The next (step 1) or previous (-1) item a person can choose from the selection, or -1.
    int nextChoosable(int step) const;

    // Runs after every change of the selection (by code or person) with the list's owner's flag.
    void setChangeHook(std::function<void()> fn) { hook_ = std::move(fn); }
    // Runs after every change of the items themselves (added, removed, hidden, enabled, retitled).
    void setItemsHook(std::function<void()> fn) { itemsHook_ = std::move(fn); }

private:
    std::vector<ListItem> items_;
    int selected_ = -1;
    std::function<void()> hook_, itemsHook_;
    void itemsChanged() {
        if (itemsHook_) itemsHook_();
    }
};

// A pop-up button: shows the selected item's title; a click opens a menu of the shown items at the
// button, Up and Down step through the choosable ones; the action runs when a person chooses.
class PopUpButton : public View {
public:
    explicit PopUpButton(std::string name = {}, Rect frame = {});
    const char* className() const override { return "PopUpButton"; }
    ItemList& list() { return list_; }
    const ItemList& list() const { return list_; }
    void setAction(std::function<void(PopUpButton&)> fn) { action_ = std::move(fn); }
    PopUpMenu* menu() const { return menu_.get(); } // while open
    bool acceptsFirstResponder() const override { return true; }
    // As a person choosing index from the menu or the keys: false when not choosable.
    bool userSelect(int index);
    void describe(State& s) const override;

protected:
    void draw(Canvas& c) override;
    bool handle(const Event& e) override;
    void openMenu();

    ItemList list_;
    std::function<void(PopUpButton&)> action_;
    std::unique_ptr<PopUpMenu> menu_;
};

// A combo box: a text field with the item list beside it. Choosing an item puts its title in the
// text; typing leaves the selection on the item whose title matches the text, else none.
class ComboBox : public PopUpButton {
public:
    explicit ComboBox(std::string name = {}, Rect frame = {});
    const char* className() const override { return "ComboBox"; }
    TextField& field() { return *field_; }
    const std::string& text() const { return field_->value(); }
    void describe(State& s) const override;

protected:
    bool handle(const Event& e) override;

private:
    std::shared_ptr<TextField> field_;
};

} // namespace vq::ui
