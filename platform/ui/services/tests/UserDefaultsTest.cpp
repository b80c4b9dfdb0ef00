/*
 * Checks a store of text settings kept in one file per application: what is set and flushed can be
 * read by a later store, and a damaged file is moved aside. The format is a header line followed
 * by one line per value, key and value parted by a tab, with backslash escapes for characters that
 * would break a line. Parser and formatter are tested directly as inverses of each other. One test
 * forks two writers on the same file while the parent reads it, to show that a flush replaces the
 * file as a whole.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "ui/services/UserDefaults.h"

namespace vq::ui {
namespace {

TEST(UserDefaultsTest, ValuesSurviveARestartAndTheFileIsPrivate) {
    test::TempDir dir("vq-defaults");
    // Neither of the two folder levels is made here, so the store has to create them.
    const std::string folder = dir.file("config/Vistelo");
    {
        FileUserDefaults defaults(folder, "app");
        // A file that does not exist yet is a normal empty start, not damage.
        EXPECT_EQ(defaults.loadResult(), DefaultsError::Ok);
        defaults.setText("qorv_ipcam_username", "user@example.com");
        defaults.setText("qorv_ipcam_isRememberFlag", "yes");
        // Tab, newline, backslash and carriage return must be escaped to survive a format built on
        // tabs and lines.
        defaults.setText("multi", "a\tb\nc\\d\re");
        defaults.setText("gone", "x");
        defaults.remove("gone");
        ASSERT_EQ(defaults.flush(), DefaultsError::Ok);
    }
    // The first store is gone by now, so these values can only come from the file.
    FileUserDefaults again(folder, "app");
    EXPECT_EQ(again.text("qorv_ipcam_username"), "user@example.com");
    EXPECT_EQ(again.text("multi"), "a\tb\nc\\d\re");
    EXPECT_EQ(again.text("gone"), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(again.path().c_str(), &st), 0);
    // The mask drops the file type bits; what is left is read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    again.removeAll();
    ASSERT_EQ(again.flush(), DefaultsError::Ok);
    EXPECT_EQ(FileUserDefaults(folder, "app").text("qorv_ipcam_username"), std::nullopt);
    // Another application's file is its own.
    EXPECT_EQ(FileUserDefaults(folder, "other").text("qorv_ipcam_isRememberFlag"), std::nullopt);
}

// The final newline is required, which is how a file cut short in its last value is noticed. Each
// accepted text must also come out of FormatDefaults unchanged.
TEST(UserDefaultsTest, ReaderTable) {
    const struct {
        std::string text;
        DefaultsError result;
        size_t count;
    } cases[] = {
        {"Vistelo defaults 1\n", DefaultsError::Ok, 0},
        {"Vistelo defaults 1\nk\tv\n", DefaultsError::Ok, 1},
        {"Vistelo defaults 1\nk\t\n", DefaultsError::Ok, 1},
        {"Vistelo defaults 1\na\\tb\tc\\nd\n", DefaultsError::Ok, 1},
        {"", DefaultsError::Damaged, 0},
        {"Vistelo defaults 2\n", DefaultsError::Damaged, 0},
        {"Vistelo defaults 1\nk\tv", DefaultsError::Damaged, 0}, // cut short
        {"Vistelo defaults 1\nnotab\n", DefaultsError::Damaged, 0},
        {"Vistelo defaults 1\n\tv\n", DefaultsError::Damaged, 0},        // empty key
        {"Vistelo defaults 1\nk\tv\tw\n", DefaultsError::Damaged, 0},    // raw tab in value
        {"Vistelo defaults 1\nk\tv\\q\n", DefaultsError::Damaged, 0},    // unknown escape
        {"Vistelo defaults 1\nk\tv\\\n", DefaultsError::Damaged, 0},     // escape at the end
        {"Vistelo defaults 1\nk\t1\nk\t2\n", DefaultsError::Damaged, 0}, // a key twice
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> values;
        EXPECT_EQ(ParseDefaults(c.text, values), c.result) << c.text;
        // Damage leaves the map empty even when earlier lines were good, as with the key given
        // twice.
        EXPECT_EQ(values.size(), c.result == DefaultsError::Ok ? c.count : 0u) << c.text;
        if (c.result == DefaultsError::Ok) {
            EXPECT_EQ(FormatDefaults(values), c.text);
        }
    }
}

// The damaged bytes are kept unchanged under a second name, so the next flush can write a new file
// without destroying them.
TEST(UserDefaultsTest, ADamagedFileIsSetAsideAndTheStoreStartsEmpty) {
    test::TempDir dir("vq-defaults");
    ASSERT_TRUE(test::writeFile(dir.file("app.defaults"), "Vistelo defaults 1\nbroken line\n"));
    FileUserDefaults defaults(dir.path(), "app");
    EXPECT_EQ(defaults.loadResult(), DefaultsError::Damaged);
    EXPECT_EQ(test::readFile(dir.file("app.defaults.damaged")), "Vistelo defaults 1\nbroken line\n");
    defaults.setText("k", "v");
    ASSERT_EQ(defaults.flush(), DefaultsError::Ok);
    EXPECT_EQ(test::readFile(dir.file("app.defaults")), "Vistelo defaults 1\nk\tv\n");
}

// Two processes flush different contents in turn while this one reads: every read is one
// whole file of one of them, never a mix or a cut.
TEST(UserDefaultsTest, TwoProcessesFlushingAtOnceNeverTearTheFile) {
    test::TempDir dir("vq-defaults");
    constexpr int kRounds = 150;
    // A payload this large makes a mix of two writers or a partly written file likely to show.
    std::string big(20000, 'x');
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        // The child leaves through _exit, so it neither returns into the test runner nor flushes
        // output buffers inherited from the parent.
        if (children[c] == 0) {
            FileUserDefaults defaults(dir.path(), "shared");
            for (int i = 0; i < kRounds; ++i) {
                defaults.setText("writer", std::to_string(c));
                defaults.setText("round", std::to_string(i));
                // Writer 0 fills the payload with 'a' and writer 1 with 'b', so the reader can
                // tell from the writer value which letter must fill all of it.
                defaults.setText("payload", std::string(big.size(), static_cast<char>('a' + c)));
                if (defaults.flush() != DefaultsError::Ok) ::_exit(1);
            }
            ::_exit(0);
        }
    }
    int reads = 0, torn = 0;
    int64_t end = test::nowMs() + 30000;
    int status[2] = {-1, -1};
    bool ended[2] = {false, false};
    while (!(ended[0] && ended[1]) && test::nowMs() < end) {
        std::string text = test::readFile(dir.file("shared.defaults"));
        // Before the first flush there is no file and the text is empty; that counts neither as a
        // read nor as torn.
        if (!text.empty()) {
            ++reads;
            std::map<std::string, std::string> values;
            if (ParseDefaults(text, values) != DefaultsError::Ok || values.size() != 3 ||
                values["payload"] != std::string(big.size(), values["writer"] == "0" ? 'a' : 'b'))
                ++torn;
        }
        // WNOHANG keeps the parent reading while the children work. The ended flag stops a second
        // wait for a child already reaped.
        for (int c = 0; c < 2; ++c)
            if (!ended[c] && ::waitpid(children[c], &status[c], WNOHANG) == children[c]) ended[c] = true;
    }
    // Past the deadline a child still running is killed and reaped; its status then says
    // signalled, so the check below fails.
    for (int c = 0; c < 2; ++c) {
        if (!ended[c]) {
            ::kill(children[c], SIGKILL);
            ::waitpid(children[c], &status[c], 0);
        }
        EXPECT_TRUE(WIFEXITED(status[c]) && WEXITSTATUS(status[c]) == 0) << "writer " << c;
    }
    // Without at least one read, a torn count of 0 would mean nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0);
    // No temporary file is left behind.
    std::string leftover;
    EXPECT_EQ(test::ChildProcess::run({"sh", "-c", "ls -a '" + dir.path() + "'"}, 5000, &leftover), 0);
    // Listing with -a shows hidden names too, so any helper file left by a flush would appear
    // here.
    EXPECT_EQ(leftover, ".\n..\nshared.defaults\n");
}

TEST(UserDefaultsTest, MemoryDoubleCountsFlushes) {
    MemoryUserDefaults defaults;
    defaults.setText("a", "1");
    EXPECT_EQ(defaults.text("a"), "1");
    defaults.flush();
    defaults.removeAll();
    EXPECT_EQ(defaults.text("a"), std::nullopt);
    // Only flush counts: the removeAll after it leaves the counter at 1.
    EXPECT_EQ(defaults.flushes, 1);
}

} // namespace
} // namespace vq::ui
