/*
 * Turns logind's PrepareForSleep signal into willSleep and didWake notices. LogindPower::watch
 * opens a bus connection, subscribes on a private main context and only then starts a thread that
 * runs that context's loop; signals arrive on this thread and go out through options.post, or
 * directly when it is empty. Impl::stop takes this down in reverse, thread first, since the
 * context may be iterated elsewhere only once the loop has ended. ManualPower keeps the same watch
 * and unwatch contract without a bus and fires its notices on the caller's thread.
 */
#include "ui/services/Power.h"

#include <gio/gio.h>

#include <thread>

namespace vq::ui {

struct LogindPower::Impl {
    Options options;
    PowerNotices notices;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    guint subscription = 0;
    std::thread thread;

    void deliver(bool sleeping) {
        // The function is copied, so a posted notice carries its own callable and does not point
        // back into this struct.
        std::function<void()> notice = sleeping ? notices.willSleep : notices.didWake;
        if (!notice) return;
        if (options.post)
            options.post(std::move(notice));
        else
            notice();
    }

    static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                         gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        // g_variant_get needs a value of exactly this type, so a signal of another shape is
        // dropped first.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
        gboolean sleeping = FALSE;
        g_variant_get(parameters, "(b)", &sleeping);
        // logind sends true before the machine sleeps and false after it has woken.
        impl->deliver(sleeping != FALSE);
    }

    // May run twice, as with unwatch and then the destructor: each handle is tested before use and
    // reset after it. The caller must be on another thread than the loop's, because join waits for
    // that one.
    void stop() {
        if (thread.joinable()) {
            // Quit from inside the loop: a quit before the thread entered it would be lost.
            GSource* quit = g_idle_source_new();
            g_source_set_callback(
                quit,
                [](gpointer l) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(l));
                    return G_SOURCE_REMOVE;
                },
                loop, nullptr);
            g_source_attach(quit, context);
            // The context took its own reference on attach, so only ours is given up here.
            g_source_unref(quit);
            thread.join();
        }
        if (subscription) g_dbus_connection_signal_unsubscribe(connection, subscription);
        subscription = 0;
        if (context) {
            // Let what GDBus queued for this context go before the context does.
            g_main_context_push_thread_default(context);
            // At most 100 turns, none of them blocking, so a source that keeps firing cannot hold
            // up the shutdown.
            for (int i = 0; i < 100 && g_main_context_iteration(context, FALSE); ++i) {
            }
            g_main_context_pop_thread_default(context);
        }
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
            connection = nullptr;
        }
        if (loop) g_main_loop_unref(loop);
        loop = nullptr;
        if (context) g_main_context_unref(context);
        context = nullptr;
    }
};

LogindPower::LogindPower() : LogindPower(Options{}) {}
LogindPower::LogindPower(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}
LogindPower::~LogindPower() {
    impl_->stop();
}

PowerError LogindPower::watch(PowerNotices notices) {
    // The connection doubles as the watching flag: stop sets it back to null, after which watch
    // may be called again.
    if (impl_->connection) return PowerError::Subscribed;
    GError* error = nullptr;
    std::string address = impl_->options.busAddress;
    if (address.empty()) {
        gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        // Cleared even though unused, because GLib expects a null error on entry to the next call.
        g_clear_error(&error);
        if (!system) return PowerError::NoBus;
        address = system;
        g_free(system);
    }
    // A connection of our own: the shared system-bus connection would end the process when the
    // bus goes away.
    impl_->connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    if (!impl_->connection) return PowerError::NoBus;
    impl_->notices = std::move(notices);
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    // Signal callbacks run on the context that is the thread's default at subscription.
    g_main_context_push_thread_default(impl_->context);
    // With a well-known sender name the bus itself delivers only the signals of that name's
    // owner (on the system bus, only logind may own it).
    const std::string& sender = impl_->options.senderName;
    // An empty senderName becomes null, which matches signals from any sender.
    impl_->subscription = g_dbus_connection_signal_subscribe(
        impl_->connection, sender.empty() ? nullptr : sender.c_str(), "org.freedesktop.login1.Manager",
        "PrepareForSleep", "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::OnSignal, impl_.get(),
        nullptr);
    // A round trip, so that the bus holds the match rule before watch returns.
    GVariant* ping = g_dbus_connection_call_sync(impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_main_context_pop_thread_default(impl_->context);
    g_clear_error(&error);
    if (ping) g_variant_unref(ping);
    // The thread gets a plain pointer to Impl. That holds because the destructor calls stop, which
    // joins the thread, before impl_ is released.
    Impl* impl = impl_.get();
    impl_->thread = std::thread([impl] {
        g_main_context_push_thread_default(impl->context);
        g_main_loop_run(impl->loop);
        g_main_context_pop_thread_default(impl->context);
    });
    return PowerError::Ok;
}

void LogindPower::unwatch() {
    impl_->stop();
}

PowerError ManualPower::watch(PowerNotices notices) {
    // A second watch is refused and the notices of the first stay in place.
    if (watching_) return PowerError::Subscribed;
    notices_ = std::move(notices);
    watching_ = true;
    return PowerError::Ok;
}

void ManualPower::unwatch() {
    watching_ = false;
    notices_ = {};
}

// Does nothing before watch, after unwatch or when the notice is empty.
void ManualPower::fireSleep() {
    if (watching_ && notices_.willSleep) notices_.willSleep();
}

void ManualPower::fireWake() {
    if (watching_ && notices_.didWake) notices_.didWake();
}

} // namespace vq::ui
