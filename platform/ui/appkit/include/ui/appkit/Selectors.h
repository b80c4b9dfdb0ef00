#pragma once
// Optional protocol methods and weak references, AppKit style. Each optional method has a
// selector id (a hash of its selector text, "onMouseDownTrackView:"); a class declares those it
// answers and a sender asks before each message. Delegates are never retained: a Weak reference
// reads null once its object is gone, so a gone delegate receives nothing.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace vq::ui::appkit {

using Selector = uint32_t;

// FNV-1a of the selector text: the same text gives the same id in every translation unit.
constexpr Selector sel(std::string_view text) {
    uint32_t h = 2166136261u;
    for (char c : text) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

// Anything a Weak reference can point at. A copy is a new object with its own liveness.
class Weakable {
public:
    Weakable() : alive_(std::make_shared<char>(0)) {}
    Weakable(const Weakable&) : Weakable() {}
    Weakable& operator=(const Weakable&) { return *this; }
    virtual ~Weakable() = default;
    std::weak_ptr<void> liveness() const { return alive_; }

private:
    std::shared_ptr<char> alive_;
};

// An object that says which optional methods it answers.
class Answering : public Weakable {
public:
    virtual bool respondsToSelector(Selector) const { return false; }

protected:
    static bool among(Selector s, std::initializer_list<Selector> answered) {
        for (Selector a : answered)
            if (a == s) return true;
        return false;
    }
};

template <class T> class Weak {
public:
    Weak() = default;
    Weak(T* object) { reset(object); } // NOLINT: a delegate is set from a plain pointer
    void reset(T* object) {
        object_ = object;
        alive_ = object ? static_cast<const Weakable*>(object)->liveness() : std::weak_ptr<void>{};
    }
    T* get() const { return alive_.expired() ? nullptr : object_; }
    explicit operator bool() const { return get() != nullptr; }

private:
    T* object_ = nullptr;
    std::weak_ptr<void> alive_;
};

// Sends message to the delegate when it is there and answers s; true when sent.
template <class T, class F> bool sendIfAnswers(const Weak<T>& delegate, Selector s, F&& message) {
    T* d = delegate.get();
    if (!d || !d->respondsToSelector(s)) return false;
    message(*d);
    return true;
}

} // namespace vq::ui::appkit
