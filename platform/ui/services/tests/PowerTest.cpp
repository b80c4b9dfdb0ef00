#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "DBusSession.h"
#include "ui/services/Power.h"

namespace vq::ui {
namespace {

using test::ChildProcess;
using test::nowMs;

bool WaitFor(const std::atomic<int>& value, int expected, int timeoutMs) {
    int64_t end = nowMs() + timeoutMs;
    while (value.load() < expected && nowMs() < end)
        ::usleep(5000);
    return value.load() >= expected;
}

int EmitPrepareForSleep(const std::string& address, const char* value) {
    // As the session bus: with --address gdbus would not register on the bus, and a sender
    // without a name is no sender the watcher can check.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return ChildProcess::run({"gdbus", "emit", "--session", "--object-path", "/org/freedesktop/login1", "--signal",
                              "org.freedesktop.login1.Manager.PrepareForSleep", value},
                             10000);
}

GDBusConnection* Connect(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    return c;
}

TEST(PowerTest, PrepareForSleepFromGdbusReachesTheNotices) {
    test::DBusSession bus;
    if (!test::HaveProgram("gdbus") || !bus.start()) GTEST_SKIP() << "gdbus or dbus-daemon is not installed";
    std::atomic<int> sleeps{0}, wakes{0}, posted{0};
    LogindPower::Options options;
    options.busAddress = bus.address();
    // gdbus plays logind here; a gdbus connection cannot hold logind's name.
    options.senderName = "";
    options.post = [&](std::function<void()> notice) {
        ++posted;
        notice();
    };
    LogindPower power(options);
    ASSERT_EQ(power.watch({[&] { ++sleeps; }, [&] { ++wakes; }}), PowerError::Ok);
    EXPECT_EQ(power.watch({}), PowerError::Subscribed);

    ASSERT_EQ(EmitPrepareForSleep(bus.address(), "true"), 0);
    ASSERT_TRUE(WaitFor(sleeps, 1, 10000));
    EXPECT_EQ(wakes.load(), 0);
    // The wrong argument is no notice; the signal after it still counts.
    ASSERT_EQ(EmitPrepareForSleep(bus.address(), "'yes'"), 0);
    ASSERT_EQ(EmitPrepareForSleep(bus.address(), "false"), 0);
    ASSERT_TRUE(WaitFor(wakes, 1, 10000));
    EXPECT_EQ(sleeps.load(), 1);
    EXPECT_EQ(posted.load(), 2);
    power.unwatch();
}

// By default only the owner of org.freedesktop.login1 is heard: the signal gdbus sends first is
// dropped by the bus, the owner's that follows it arrives.
TEST(PowerTest, OnlyTheOwnerOfLogindsNameIsHeard) {
    test::DBusSession bus;
    if (!test::HaveProgram("gdbus") || !bus.start()) GTEST_SKIP() << "gdbus or dbus-daemon is not installed";
    GDBusConnection* logind = Connect(bus.address());
    ASSERT_NE(logind, nullptr);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        logind, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.login1", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);

    std::atomic<int> sleeps{0}, wakes{0};
    LogindPower::Options options;
    options.busAddress = bus.address();
    LogindPower power(options);
    ASSERT_EQ(power.watch({[&] { ++sleeps; }, [&] { ++wakes; }}), PowerError::Ok);
    ASSERT_EQ(EmitPrepareForSleep(bus.address(), "true"), 0);
    ASSERT_TRUE(g_dbus_connection_emit_signal(logind, nullptr, "/org/freedesktop/login1",
                                              "org.freedesktop.login1.Manager", "PrepareForSleep",
                                              g_variant_new("(b)", FALSE), &error));
    ASSERT_TRUE(g_dbus_connection_flush_sync(logind, nullptr, &error));
    ASSERT_TRUE(WaitFor(wakes, 1, 10000));
    EXPECT_EQ(sleeps.load(), 0);
    power.unwatch();
    g_dbus_connection_close_sync(logind, nullptr, nullptr);
    g_object_unref(logind);
}

// Unwatching at once after watching must not lose the loop's quit (the thread may not be in its
// loop yet).
TEST(PowerTest, WatchAndUnwatchAtOnce) {
    test::DBusSession bus;
    if (!bus.start()) GTEST_SKIP() << "dbus-daemon is not installed";
    LogindPower::Options options;
    options.busAddress = bus.address();
    for (int i = 0; i < 20; ++i) {
        LogindPower power(options);
        ASSERT_EQ(power.watch({}), PowerError::Ok);
        power.unwatch();
        EXPECT_EQ(power.watch({}), PowerError::Ok) << "a second watch after unwatch";
    }
}

TEST(PowerTest, NoBusIsReported) {
    test::TempDir dir("vq-power");
    LogindPower::Options options;
    options.busAddress = "unix:path=" + dir.file("none");
    LogindPower power(options);
    EXPECT_EQ(power.watch({}), PowerError::NoBus);
}

} // namespace
} // namespace vq::ui
