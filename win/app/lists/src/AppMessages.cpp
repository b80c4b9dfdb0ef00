#include "lists/AppMessages.h"

#include <cstring>
#include <map>
#include <mutex>

#include "lists/DeviceEntry.h"
#include "skin/UIlib.h"

namespace {
struct InFlight {
    HWND target;
    std::string text;
};

// The firmware path is posted from a worker thread; everything else is on the UI thread.
std::mutex& tableLock() {
    static std::mutex lock;
    return lock;
}
std::map<WPARAM, InFlight>& table() {
    static std::map<WPARAM, InFlight> texts;
    return texts;
}
WPARAM nextToken = 0;

void windowGone(HWND hwnd) {
    std::lock_guard<std::mutex> hold(tableLock());
    for (auto it = table().begin(); it != table().end();)
        it = it->second.target == hwnd ? table().erase(it) : std::next(it);
}
} // namespace

namespace OwnedTexts {
bool Post(HWND target, UINT message, std::string text, LPARAM lParam) {
    static const bool hooked = (W32AddWindowGoneHook(windowGone), true);
    (void)hooked;
    WPARAM token;
    {
        std::lock_guard<std::mutex> hold(tableLock());
        token = ++nextToken;
        if (token == 0) token = ++nextToken; // 0 means no text
        table()[token] = InFlight{target, std::move(text)};
    }
    if (target && ::PostMessageA(target, message, token, lParam)) return true;
    std::lock_guard<std::mutex> hold(tableLock());
    table().erase(token);
    return false;
}

std::optional<std::string> Take(HWND self, WPARAM token) {
    std::lock_guard<std::mutex> hold(tableLock());
    auto it = table().find(token);
    if (it == table().end() || it->second.target != self) return std::nullopt;
    std::string text = std::move(it->second.text);
    table().erase(it);
    return text;
}

size_t Pending() {
    std::lock_guard<std::mutex> hold(tableLock());
    return table().size();
}
} // namespace OwnedTexts

NameChange HandleNameChanged(HWND self, DuiLib::CListUI* list, WPARAM wParam, LPARAM lParam) {
    std::optional<std::string> name = OwnedTexts::Take(self, wParam);
    if (!name) return NameChange::NoText;
    // Rows by their index among the rows: the header and scroll bar are the list's own items.
    if (!list || lParam < 0 || lParam >= list->GetRowCount()) return NameChange::NoRow;
    DuiLib::CControlUI* row = list->GetRowAt(int(lParam));
    auto* entry = row ? FindLiveEntry(list, row->GetTag()) : nullptr;
    if (!entry) return NameChange::NoRow;
    DeviceEntry probe{};
    VQ_ENTRY_TEXT(probe, name, name->c_str());
    if (std::strcmp(probe.name, entry->name) == 0) return NameChange::SameName;
    std::memcpy(entry->name, probe.name, sizeof entry->name);
    if (list->GetManager()) list->GetManager()->NeedUpdate(); // the row shows the new name at once
    return NameChange::Renamed;
}
