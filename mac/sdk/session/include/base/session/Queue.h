#pragma once
// The two queue operations of the SIP request queue over a plain array of shared records.
#include <memory>
#include <vector>

namespace vq::sdk {

// Takes the first element out and returns it; null when the array is empty.
template <class T> std::shared_ptr<T> removeHead(std::vector<std::shared_ptr<T>>& a) {
    if (a.empty()) return nullptr;
    std::shared_ptr<T> head = std::move(a.front());
    a.erase(a.begin());
    return head;
}

// The first element, left in place; null when the array is empty.
template <class T> std::shared_ptr<T> getHead(const std::vector<std::shared_ptr<T>>& a) {
    return a.empty() ? nullptr : a.front();
}

} // namespace vq::sdk
