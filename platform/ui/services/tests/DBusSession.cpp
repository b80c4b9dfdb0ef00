/*
 * Runs a throwaway dbus-daemon as a child process and asks it who owns a bus name. start() writes
 * the config into the temporary folder, launches the daemon and waits for the address it prints;
 * that address is what address() hands out and what waitName() connects to. So start() has to
 * succeed before waitName() can reach the bus, and stop() clears the address again.
 */
#include "DBusSession.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>

#include "testsupport/TestData.h"

namespace vq::test {

// Walks the PATH list piece by piece and asks access() for execute permission. With
// "/usr/bin:/bin" the first colon is at 8, so "/usr/bin/NAME" is tried and start becomes 9; the
// last piece ends at 13, start becomes 14 and the loop ends.
bool HaveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string candidate = list.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

DBusSession::DBusSession() = default;
DBusSession::~DBusSession() {
    stop();
}

bool DBusSession::start() {
    if (dir_.path().empty() || !HaveProgram("dbus-daemon")) return false;
    std::string config = dir_.file("bus.conf");
    writeFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig>\n"
                      "  <type>session</type>\n"
                      "  <listen>unix:path=" +
                          dir_.file("bus") +
                          "</listen>\n"
                          "  <auth>EXTERNAL</auth>\n"
                          "  <policy context=\"default\">\n"
                          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                          "    <allow eavesdrop=\"true\"/>\n"
                          "    <allow own=\"*\"/>\n"
                          "  </policy>\n"
                          "</busconfig>\n");
    ChildProcess::Options options;
    options.output = ChildProcess::Output::Lines;
    options.keepStderr = true;
    // --nofork keeps the daemon as our own child, so that daemon_.stop() ends the bus itself;
    // --print-address=1 writes the address to standard output, where waitLine() picks it up.
    if (!daemon_.start({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"}, options))
        return false;
    auto line = daemon_.waitLine([](const std::string& l) { return l.rfind("unix:", 0) == 0; }, 10000);
    if (!line) {
        daemon_.stop();
        return false;
    }
    address_ = *line;
    return true;
}

void DBusSession::stop() {
    daemon_.stop();
    address_.clear();
}

bool DBusSession::waitName(const std::string& name, bool owned, int timeoutMs) {
    GError* error = nullptr;
    // A connection of its own, not GLib's shared session one, which would stay tied to the first
    // bus a process used.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    if (!connection) return false;
    bool reached = false;
    int64_t end = nowMs() + timeoutMs;
    // The limit is checked between calls only, and a single call may take up to 2000 ms, so the
    // wait can outlast timeoutMs by about that much.
    while (!reached && nowMs() < end) {
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        // GLib wants the error pointer null on entry, so it is reset before the next pass.
        g_clear_error(&error);
        gboolean has = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &has);
            g_variant_unref(reply);
        }
        reached = (has != FALSE) == owned;
        if (!reached) ::usleep(20000);
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return reached;
}

} // namespace vq::test
