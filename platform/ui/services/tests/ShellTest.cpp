/*
 * Checks that a target reaches the desktop's opener program as exactly one argument, that bad
 * targets are refused, and that revealing a file goes to a file manager on D-Bus or else opens the
 * folder. The opener is replaced by a small shell script that writes its arguments to a record
 * file, which the tests then poll and split. The file manager is played by an object on a private
 * bus, served by its own thread, so its recorded URIs are shared under a mutex. Tests are skipped
 * where xdg-open or dbus-daemon is not installed.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "DBusSession.h"
#include "testsupport/TestData.h"
#include "ui/services/Shell.h"

namespace vq::ui {
namespace {

using test::nowMs;

// A program that records its arguments, NUL-separated after their count, into a file.
std::string RecordingScript(const test::TempDir& dir, const std::string& record) {
    std::string script = dir.file("record-args");
    // The shell's printf repeats its format for each argument, so one argument u gives "1", NUL,
    // u, NUL. Writing to a .tmp name and renaming it means a polling reader sees either no record
    // or a whole one. The path stands inside single quotes, so it must not contain one itself.
    test::writeFile(script, "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" > '" + record + ".tmp'\nmv '" + record +
                                ".tmp' '" + record + "'\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

// Polls every 10 ms until the record has content, then cuts it at the NULs: "1\0/tmp\0" gives
// {"1", "/tmp"}. On timeout the result is an empty vector, which the callers' comparisons then
// report.
std::vector<std::string> WaitRecord(const std::string& record, int timeoutMs) {
    int64_t end = nowMs() + timeoutMs;
    std::string bytes;
    while ((bytes = test::readFile(record)).empty() && nowMs() < end)
        ::usleep(10000);
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') {
            fields.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    return fields;
}

TEST(ShellTest, XdgOpenHandsTheBrowserTheUrlAsOneArgument) {
    if (!test::HaveProgram("xdg-open")) GTEST_SKIP() << "xdg-open is not installed";
    test::TempDir dir("vq-shell");
    std::string record = dir.file("args");
    ::setenv("BROWSER", RecordingScript(dir, record).c_str(), 1);
    // xdg-open's generic path, the one that honours BROWSER.
    for (const char* v : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                          "DISPLAY", "WAYLAND_DISPLAY"})
        ::unsetenv(v);
    // Holds a space, both kinds of quote, a semicolon and two command substitutions. If any shell
    // on the way evaluated it, the text would be split or changed, or touch would create the file
    // looked for at the end.
    const std::string url = "http://127.0.0.1/a b?x=\"q\"&y='z';touch " + dir.file("pwned") + ";$(id)`id`";
    DesktopShell shell;
    ASSERT_EQ(shell.open(url), ShellError::Ok);
    EXPECT_TRUE(shell.waitOpeners(15000));
    std::vector<std::string> args = WaitRecord(record, 15000);
    // Two fields are the argument count and the one argument; a URL split at its space would give
    // more.
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "1");
    EXPECT_EQ(args[1], url);
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
    ::unsetenv("BROWSER");
}

TEST(ShellTest, RefusesTargetsThatAreNotOneCleanArgument) {
    // The opener does not exist, so a target that passes the checks ends in SpawnFailed while a
    // refused one gives BadTarget. That tells the two apart without starting anything.
    DesktopShell shell(DesktopShell::Options{"/nonexistent/opener", "", 1000});
    const struct {
        std::string target;
        ShellError open;
    } cases[] = {
        {"", ShellError::BadTarget},
        {"http://x/\nsecond", ShellError::BadTarget},
        {"http://x/\rsecond", ShellError::BadTarget},
        {std::string("http://x/\0y", 11), ShellError::BadTarget},
        {"--manual", ShellError::BadTarget},
        {"http://127.0.0.1/ok", ShellError::SpawnFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell.open(c.target), c.open) << c.target;
    EXPECT_EQ(shell.reveal("relative/file"), ShellError::BadTarget);
    // The recording double answers Ok and keeps the targets in two separate lists, one for open
    // and one for reveal.
    RecordingShell recording;
    EXPECT_EQ(recording.open("http://127.0.0.1/"), ShellError::Ok);
    EXPECT_EQ(recording.reveal("/tmp/a"), ShellError::Ok);
    EXPECT_EQ(recording.opened, std::vector<std::string>{"http://127.0.0.1/"});
    EXPECT_EQ(recording.revealed, std::vector<std::string>{"/tmp/a"});
}

TEST(ShellTest, FileUriEncodesEverythingButUnreservedAndSlash) {
    // A percent sign already in the name is encoded too, so "%x" becomes "%25x" and cannot be read
    // back as an escape.
    EXPECT_EQ(FileUri("/tmp/a b/%x#?.jpg"), "file:///tmp/a%20b/%25x%23%3F.jpg");
    // Encoding goes byte by byte: the two UTF-8 bytes C3 A9 of one letter become two escapes.
    EXPECT_EQ(FileUri("/h/\xc3\xa9t\xc3\xa9"), "file:///h/%C3%A9t%C3%A9");
}

// The file manager, played on the private bus by the test: records ShowItems' arguments.
class FakeFileManager {
public:
    // Registers the object before asking for the bus name, so whoever sees the name finds
    // ShowItems behind it. Without a connection it returns early and no thread is started, which
    // the destructor allows for.
    explicit FakeFileManager(const std::string& address) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_clear_error(&error);
        if (!connection_) return;
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' name='uris' direction='in'/><arg type='s' name='startupId' direction='in'/>"
            "</method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {&FakeFileManager::OnCall, nullptr, nullptr, {}};
        // GDBus delivers method calls to the context that is thread-default at registration.
        // Pushing context_ here makes OnCall run on thread_, so it can answer while the test
        // thread is blocked inside reveal.
        g_main_context_push_thread_default(context_);
        g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable,
                                          this, nullptr, &error);
        g_main_context_pop_thread_default(context_);
        g_clear_error(&error);
        // The registration holds its own reference to the interface description, so the parsed
        // node can go.
        g_dbus_node_info_unref(info);
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.FileManager1", 0u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        g_clear_error(&error);
        if (reply) g_variant_unref(reply);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
    }
    // Stops and joins the loop thread first, and only then closes the connection and frees the
    // loop and context that thread was using.
    ~FakeFileManager() {
        if (thread_.joinable()) {
            // The quit is posted as a source rather than called directly: a g_main_loop_quit that
            // came before g_main_loop_run had started would be lost, and the join would wait
            // forever.
            GSource* quit = g_idle_source_new();
            g_source_set_callback(
                quit,
                [](gpointer l) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(l));
                    return G_SOURCE_REMOVE;
                },
                loop_, nullptr);
            g_source_attach(quit, context_);
            g_source_unref(quit);
            thread_.join();
        }
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    // Returns a copy made under the lock, since OnCall appends from the loop thread.
    std::vector<std::string> uris() {
        std::lock_guard<std::mutex> lock(mutex_);
        return uris_;
    }

private:
    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       GDBusMethodInvocation* invocation, gpointer self) {
        auto* fm = static_cast<FakeFileManager*>(self);
        GVariantIter* iter = nullptr;
        const gchar* startup = nullptr;
        // The iterator is allocated here and must be freed; the "&s" strings are borrowed from
        // parameters, and push_back copies each into a std::string.
        g_variant_get(parameters, "(as&s)", &iter, &startup);
        const gchar* uri = nullptr;
        {
            std::lock_guard<std::mutex> lock(fm->mutex_);
            while (g_variant_iter_next(iter, "&s", &uri))
                fm->uris_.push_back(uri);
        }
        g_variant_iter_free(iter);
        // The reply goes out after the URIs are stored, so a caller that has its answer finds them
        // in uris().
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GMainContext* context_;
    GMainLoop* loop_;
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> uris_;
};

TEST(ShellTest, RevealAsksTheFileManagerElseOpensTheFolder) {
    test::DBusSession bus;
    if (!bus.start()) GTEST_SKIP() << "dbus-daemon is not installed";
    test::TempDir dir("vq-reveal");
    std::string record = dir.file("args");
    DesktopShell::Options options;
    options.opener = RecordingScript(dir, record);
    options.busAddress = bus.address();
    std::string picture = dir.file("snap shot.jpg");
    test::writeFile(picture, "x");

    {
        // Nobody offers ShowItems: the picture's folder is opened.
        DesktopShell shell(options);
        ASSERT_EQ(shell.reveal(picture), ShellError::Ok);
        EXPECT_FALSE(shell.lastRevealUsedFileManager());
        EXPECT_TRUE(shell.waitOpeners(10000));
        // The picture's folder, not the picture, is the single argument.
        EXPECT_EQ(WaitRecord(record, 10000), (std::vector<std::string>{"1", dir.path()}));
        // A folder is opened itself.
        ::unlink(record.c_str());
        // The old record was removed first, as WaitRecord would otherwise return it at once and
        // prove nothing about this call.
        ASSERT_EQ(shell.reveal(dir.path()), ShellError::Ok);
        EXPECT_TRUE(shell.waitOpeners(10000));
        EXPECT_EQ(WaitRecord(record, 10000), (std::vector<std::string>{"1", dir.path()}));
    }

    // Created only now, so that the block above ran with no owner for the name.
    FakeFileManager fileManager(bus.address());
    ASSERT_TRUE(bus.waitName("org.freedesktop.FileManager1", true, 5000));
    ::unlink(record.c_str());
    DesktopShell shell(options);
    ASSERT_EQ(shell.reveal(picture), ShellError::Ok);
    EXPECT_TRUE(shell.lastRevealUsedFileManager());
    // The space in "snap shot.jpg" makes this comparison cover the encoding as well.
    EXPECT_EQ(fileManager.uris(), std::vector<std::string>{FileUri(picture)});
    EXPECT_TRUE(test::readFile(record).empty()) << "the folder was opened as well";
}

} // namespace
} // namespace vq::ui
