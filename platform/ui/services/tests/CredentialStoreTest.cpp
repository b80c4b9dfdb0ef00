/*
 * Tests SecretServiceStore against a real gnome-keyring on a private message bus, with HOME moved
 * to a folder of the test's own. The suite starts the bus once; each test then starts the keyring,
 * waits until its bus name appears and empties the items of both test applications. The tests
 * cover storing and loading across processes, keeping applications apart, and what happens when
 * the service is gone or silent. The last two stop the keyring themselves and wait for its name to
 * disappear before going on.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "DBusSession.h"
#include "testsupport/TestData.h"
#include "ui/services/CredentialStore.h"

namespace vq::ui {
namespace {

using test::ChildProcess;

// Every file below a folder, to see that nothing was written.
std::set<std::string> FilesBelow(const std::string& folder) {
    // Subfolders are listed along with files, since entries are not filtered by type. An error
    // ends the walk with what was found so far, and a missing folder gives an empty set.
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        out.insert(it->path().string());
    return out;
}

// One private session bus for the whole binary: the store uses the process's session-bus
// connection, as libsecret does, and that connection stays with the bus it first reached. Each
// test starts gnome-keyring on it and stops it.
class CredentialStoreTest : public ::testing::Test {
protected:
    // Without the two programs bus_ stays null and SetUp skips each test. If the bus fails to
    // start, bus_ is set but its address is empty, which SetUp reports as a failure instead.
    static void SetUpTestSuite() {
        if (!test::HaveProgram("dbus-daemon") || !test::HaveProgram("gnome-keyring-daemon")) return;
        bus_ = new test::DBusSession;
        if (!bus_->start()) return;
        // The variables set below must be in place before the store first connects, because the
        // process keeps the session bus it reaches first.
        home_ = bus_->folder().file("home");
        std::string runtime = bus_->folder().file("run");
        ::mkdir(home_.c_str(), 0700);
        ::mkdir(runtime.c_str(), 0700);
        // gnome-keyring keeps its keyrings under HOME; the test's HOME is its own folder.
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }

    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs.
    void SetUp() override {
        if (!bus_) GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
        ASSERT_FALSE(bus_->address().empty()) << "dbus-daemon did not start";
        // --unlock reads the login keyring's password from standard input and creates (or
        // opens) the keyring, unlocked, as the default collection.
        int fds[2];
        // The password goes into the pipe before the daemon exists. Nine bytes fit the pipe's
        // buffer, so the write does not block, and closing the write end afterwards gives the
        // daemon an end of input.
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], "test-pass", 9), 9);
        ::close(fds[1]);
        ChildProcess::Options options;
        options.stdinFd = fds[0];
        ASSERT_TRUE(
            keyring_.start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, options));
        ::close(fds[0]);
        // Starting the process is not enough: calls can reach the service only once it owns its
        // name on the bus.
        ASSERT_TRUE(bus_->waitName("org.freedesktop.secrets", true, 10000)) << "gnome-keyring did not take its name";
        // The home folder is shared by the whole suite, so items kept by one test's keyring would
        // be seen by the next.
        for (const char* app : {"vq-test-app", "vq-other-app"})
            ASSERT_EQ(SecretServiceStore(app).removeAll(), CredentialError::Ok);
    }
    void TearDown() override {
        // Waits until the name is free, or the next SetUp could take the old daemon's name for the
        // new one's. bus_ is null when the test was skipped for missing programs.
        keyring_.stop();
        if (bus_) bus_->waitName("org.freedesktop.secrets", false, 10000);
    }

    // Shared by the suite and owned through a plain pointer, which TearDownTestSuite deletes.
    static test::DBusSession* bus_;
    static std::string home_;
    ChildProcess keyring_;
};

test::DBusSession* CredentialStoreTest::bus_ = nullptr;
std::string CredentialStoreTest::home_;

TEST_F(CredentialStoreTest, StoresTextAndDictionaryLoadsThemInAnotherProcessAndRemoves) {
    SecretServiceStore store("vq-test-app");
    // The space, quote, semicolon and dollar sign would be changed if any step passed the text
    // through a shell or split it.
    const std::string password = "pa ss\"word;$x";
    ASSERT_EQ(store.store("userkey", password), CredentialError::Ok);
    SecretDictionary admin{{"localUsername", "admin"}, {"localPassword", "camera-pw"}};
    ASSERT_EQ(store.store("DEV0001", admin), CredentialError::Ok);

    std::string out;
    // Loading through a separate program shows that the item is in the service and not merely
    // remembered by this store object.
    EXPECT_EQ(ChildProcess::run({CREDENTIAL_TOOL, "vq-test-app", "load", "userkey"}, 15000, &out, false), 0);
    EXPECT_EQ(out, password + "\n");
    EXPECT_EQ(ChildProcess::run({CREDENTIAL_TOOL, "vq-test-app", "load", "DEV0001"}, 15000, &out, false), 0);
    // The tool prints the pairs in key order, so localPassword comes first although it was given
    // second.
    EXPECT_EQ(out, "localPassword=camera-pw\nlocalUsername=admin\n");

    // The keyring keeps them encrypted: no file under HOME holds a password in clear.
    for (const std::string& f : FilesBelow(home_)) {
        std::string content = test::readFile(f);
        EXPECT_EQ(content.find(password), std::string::npos) << f;
        EXPECT_EQ(content.find("camera-pw"), std::string::npos) << f;
    }

    Secret loaded;
    ASSERT_EQ(store.load("DEV0001", loaded), CredentialError::Ok);
    EXPECT_EQ(std::get<SecretDictionary>(loaded), admin);
    // A second store under the same name replaces the first.
    ASSERT_EQ(store.store("userkey", std::string("new")), CredentialError::Ok);
    ASSERT_EQ(store.load("userkey", loaded), CredentialError::Ok);
    EXPECT_EQ(std::get<std::string>(loaded), "new");

    EXPECT_EQ(store.remove("userkey"), CredentialError::Ok);
    EXPECT_EQ(store.load("userkey", loaded), CredentialError::NotFound);
    // Removing a name that is already gone counts as success, while loading it gives NotFound.
    EXPECT_EQ(store.remove("userkey"), CredentialError::Ok);
    // Removing one name leaves the application's other items in place.
    EXPECT_EQ(store.load("DEV0001", loaded), CredentialError::Ok);
    EXPECT_EQ(store.store("", std::string("x")), CredentialError::BadName);
}

// Both applications use the name "a", so the test fails if items are told apart by name alone or
// if removeAll ignores the application.
TEST_F(CredentialStoreTest, RemoveAllKeepsAnotherApplicationsItems) {
    SecretServiceStore mine("vq-test-app");
    SecretServiceStore other("vq-other-app");
    ASSERT_EQ(mine.store("a", std::string("1")), CredentialError::Ok);
    ASSERT_EQ(mine.store("b", SecretDictionary{{"token", "t"}}), CredentialError::Ok);
    ASSERT_EQ(other.store("a", std::string("2")), CredentialError::Ok);

    EXPECT_EQ(mine.removeAll(), CredentialError::Ok);
    Secret loaded;
    EXPECT_EQ(mine.load("a", loaded), CredentialError::NotFound);
    EXPECT_EQ(mine.load("b", loaded), CredentialError::NotFound);
    ASSERT_EQ(other.load("a", loaded), CredentialError::Ok);
    EXPECT_EQ(std::get<std::string>(loaded), "2");
}

TEST_F(CredentialStoreTest, WithTheServiceGoneStoreFailsAndWritesNothing) {
    SecretServiceStore store("vq-test-app");
    keyring_.stop();
    ASSERT_TRUE(bus_->waitName("org.freedesktop.secrets", false, 10000));
    // Taken after the keyring has stopped, so files it writes on its way out do not count as
    // written by the store.
    std::set<std::string> before = FilesBelow(home_);
    EXPECT_EQ(store.store("userkey", std::string("secret")), CredentialError::NoService);
    Secret loaded;
    EXPECT_EQ(store.load("userkey", loaded), CredentialError::NoService);
    // And with no bus at all, in a process of its own.
    test::DBusSession gone;
    // Started only to obtain a well-formed address and then stopped, so that nothing listens
    // there.
    ASSERT_TRUE(gone.start());
    std::string address = gone.address();
    gone.stop();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    std::string out;
    // A child process is needed because this one keeps its existing bus connection whatever the
    // variable says. The child inherits the changed address, and the variable is put back right
    // after the run.
    int code = ChildProcess::run({CREDENTIAL_TOOL, "vq-test-app", "store", "userkey", "secret"}, 15000, &out, false);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "NoService\n");
    // Compares the sets of paths, so a new file left by either failed store would show up here.
    EXPECT_EQ(FilesBelow(home_), before);
    for (const std::string& f : FilesBelow(home_))
        EXPECT_EQ(f.find("secret"), std::string::npos) << f;
}

// A service that takes the name and never answers: every call ends at the 5 s bound.
TEST_F(CredentialStoreTest, AServiceThatNeverAnswersTimesOut) {
    keyring_.stop();
    // The name must be free before it is requested below. With flags 0 the bus would queue the
    // request behind a current owner and still send a reply, and the test would go on against the
    // real keyring.
    ASSERT_TRUE(bus_->waitName("org.freedesktop.secrets", false, 10000));
    GError* error = nullptr;
    // A connection of its own, not the shared session one, so that the filter below does not touch
    // the store's traffic.
    GDBusConnection* silent = g_dbus_connection_new_for_address_sync(
        bus_->address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(silent, nullptr);
    // Method calls are dropped before GDBus could answer them.
    g_dbus_connection_add_filter(
        silent,
        [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
            // Only incoming calls are dropped. Replies must pass, or the answer to RequestName
            // below would never arrive. The filter owns the message it is handed, so it releases
            // it before returning null.
            if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
                g_object_unref(message);
                return nullptr;
            }
            return message;
        },
        nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        silent, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);

    SecretServiceStore store("vq-test-app");
    int64_t start = test::nowMs();
    CredentialError e = store.store("userkey", std::string("secret"));
    int64_t took = test::nowMs() - start;
    EXPECT_EQ(e, CredentialError::TimedOut);
    // With a bound of 5000 ms the accepted range is 4900 up to but not including 8000. The lower
    // end allows for clock rounding; the upper end is below 10000, so two timeouts in a row would
    // fail.
    EXPECT_GE(took, SecretServiceStore::kCallTimeoutMs - 100);
    EXPECT_LT(took, SecretServiceStore::kCallTimeoutMs + 3000);
    // The bus takes a name away when its owner disconnects, so closing the connection lets the
    // wait in TearDown succeed.
    g_dbus_connection_close_sync(silent, nullptr, nullptr);
    g_object_unref(silent);
}

} // namespace
} // namespace vq::ui
