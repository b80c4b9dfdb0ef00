#pragma once
// The notification centre: posting is synchronous; observers are called in registration order,
// filtered by name and sending object (empty name or null object: any). Observers are held weakly:
// one that is gone receives nothing and its entries are dropped.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/appkit/Selectors.h"

namespace vq::ui::appkit {

// The names the application and the workspace post.
namespace NotificationName {
inline constexpr const char* ApplicationDidFinishLaunching = "NSApplicationDidFinishLaunchingNotification";
inline constexpr const char* ApplicationWillTerminate = "NSApplicationWillTerminateNotification";
inline constexpr const char* WindowWillClose = "NSWindowWillCloseNotification";
inline constexpr const char* WindowDidBecomeKey = "NSWindowDidBecomeKeyNotification";
inline constexpr const char* WorkspaceWillSleep = "NSWorkspaceWillSleepNotification";
inline constexpr const char* WorkspaceDidWake = "NSWorkspaceDidWakeNotification";
} // namespace NotificationName

struct Notification {
    std::string name;
    const void* object = nullptr;
    std::map<std::string, std::any> userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    // The application's centre (the one the application and its windows post on).
    static NotificationCenter& defaultCenter();

    uint64_t addObserver(const Weakable& observer, std::string name, const void* object, Handler handler);
    void removeObserver(uint64_t token);
    // Every entry of the observer (or only those of that name).
    void removeObserver(const Weakable& observer, const std::string& name = {});
    void post(const Notification& n);
    void post(std::string name, const void* object = nullptr, std::map<std::string, std::any> userInfo = {});
    size_t observerCount() const;

private:
    struct Entry {
        uint64_t token;
        std::weak_ptr<void> alive;
        const Weakable* observer;
        std::string name;
        const void* object;
        Handler handler;
    };
    std::vector<Entry> entries_;
    uint64_t next_ = 1;
};

} // namespace vq::ui::appkit
