// Sleep and wake of the machine, as notices to the application.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/services/ServiceErrors.h"

namespace vq::ui {

struct PowerNotices {
    std::function<void()> willSleep;
    std::function<void()> didWake;
};

class Power {
public:
    virtual ~Power() = default;
    // The notices arrive through the poster the implementation was given.
    virtual PowerError watch(PowerNotices notices) = 0;
    virtual void unwatch() = 0;
};

// Runs a notice where the application wants it (the UI loop's post); default: at once, on the
// watcher's own thread.
using NoticePoster = std::function<void(std::function<void()>)>;

// logind's org.freedesktop.login1.Manager.PrepareForSleep signal (true: going to sleep, false:
// woke) through GDBus on its own thread. Only the signals of the owner of senderName count:
// anyone else on the bus could send one.
class LogindPower final : public Power {
public:
    struct Options {
        std::string busAddress; // empty: the system bus (DBUS_SYSTEM_BUS_ADDRESS when set)
        // Empty: any sender (a test that plays logind from a connection that cannot own the name).
        std::string senderName = "org.freedesktop.login1";
        NoticePoster post;
    };
    LogindPower();
    explicit LogindPower(Options options);
    ~LogindPower() override;

    PowerError watch(PowerNotices notices) override;
    void unwatch() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The double: the test fires the notices.
class ManualPower final : public Power {
public:
    PowerError watch(PowerNotices notices) override;
    void unwatch() override;
    void fireSleep();
    void fireWake();
    bool watching() const { return watching_; }

private:
    PowerNotices notices_;
    bool watching_ = false;
};

} // namespace vq::ui
