/*
 * Delivers notifications to handlers in the order they were added, matched by name and by object
 * address. An entry holds a token for its removal and an expiring mark of its observer, so an
 * observer that ends without removing itself is no longer called. Each post first sweeps the
 * expired entries, then works from a list of matching tokens.
 */
#include "ui/appkit/NotificationCenter.h"

#include <algorithm>

namespace vq::ui::appkit {

uint64_t NotificationCenter::addObserver(const Weakable& observer, std::string name, const void* object,
                                         Handler handler) {
    const uint64_t token = next_++;
    entries_.push_back({token, observer.liveness(), &observer, std::move(name), object, std::move(handler)});
    return token;
}

void NotificationCenter::removeObserver(uint64_t token) {
    std::erase_if(entries_, [&](const Entry& e) { return e.token == token; });
}

void NotificationCenter::removeObserver(const Weakable& observer, const std::string& name) {
    std::erase_if(entries_, [&](const Entry& e) {
        // An empty name drops all live entries of this observer; expired ones stay until the next
        // post sweeps them.
        return e.observer == &observer && !e.alive.expired() && (name.empty() || e.name == name);
    });
}

void NotificationCenter::post(const Notification& n) {
    std::erase_if(entries_, [](const Entry& e) { return e.alive.expired(); });
    // Observers added or removed by a handler take effect from the next post; a removed one is
    // not called even in this one.
    std::vector<uint64_t> tokens;
    // An empty name or null object in an entry matches anything: an entry with no name and object
    // &w gets each notification posted about w.
    for (const Entry& e : entries_)
        if ((e.name.empty() || e.name == n.name) && (!e.object || e.object == n.object)) tokens.push_back(e.token);
    for (uint64_t t : tokens) {
        // Looked up again by token, since an earlier handler may have changed entries_ and made
        // iterators into it invalid.
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == t; });
        if (it == entries_.end() || it->alive.expired()) continue;
        Handler h = it->handler; // the handler may remove its own entry
        h(n);
    }
}

void NotificationCenter::post(std::string name, const void* object, std::map<std::string, std::any> userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

size_t NotificationCenter::observerCount() const {
    return static_cast<size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.alive.expired(); }));
}

} // namespace vq::ui::appkit
