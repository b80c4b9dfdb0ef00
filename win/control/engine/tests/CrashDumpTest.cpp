#include "engine/CrashDump.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "testsupport/HostileFiles.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"

namespace {

// The fault comes through a volatile, so the compiler cannot see it coming.
volatile uintptr_t faultAddress = 0x10;
__attribute__((no_sanitize("address", "undefined"))) void crash() {
    *reinterpret_cast<volatile int*>(faultAddress) = 1;
}

class CrashDump : public testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "fast"); // the child shares the folder made here
        ASSERT_FALSE(dir.path().empty());
    }
    int entries() const {
        int n = 0;
        if (DIR* d = opendir(dir.path().c_str())) {
            while (dirent* e = readdir(d))
                n += e->d_name[0] != '.';
            closedir(d);
        }
        return n;
    }
    vq::test::TempDir dir{"crashdump"};
};

// The child writes the report to the dump file, made anew over what was there, and exits 255.
// Texts set later replace the earlier ones only when they are not empty.
TEST_F(CrashDump, ChildWritesTheReportAndExits255) {
    const std::string path = dir.file("crash.txt");
    ASSERT_TRUE(vq::test::writeFile(path, std::string(5000, 'o'))); // a longer file from before
    EXPECT_EXIT(
        {
            InstallCrashDumpFilter("first text", path.c_str());
            InstallCrashDumpFilter("", "");
            char text[64];
            snprintf(text, sizeof text, "crashed in %u", static_cast<unsigned>(GetCurrentThreadId()));
            InstallCrashDumpFilter(text, "");
            crash();
        },
        testing::ExitedWithCode(255), "");
    const std::string report = vq::test::readFile(path);
    unsigned inText = 0, inReport = 0;
    int signal = 0;
    ASSERT_EQ(sscanf(report.c_str(), "crashed in %u\nsignal %d\nthread %u\n", &inText, &signal, &inReport), 3)
        << report;
    EXPECT_EQ(signal, SIGSEGV);
    EXPECT_EQ(inReport, inText);
    EXPECT_EQ(report.back(), '\n');
    EXPECT_LT(report.size(), 100u);
}

TEST_F(CrashDump, EmptyPathWritesToStderrAndMakesNoFile) {
    EXPECT_EXIT(
        {
            if (chdir(dir.path().c_str()) != 0) _exit(3);
            InstallCrashDumpFilter("nothing on disk", "");
            abort();
        },
        testing::ExitedWithCode(255), "nothing on disk\nsignal 6\nthread [0-9]+");
    EXPECT_EQ(entries(), 0);
}

// A dump path naming a FIFO, a device node or a symlink: the report goes to stderr, nothing is
// written there, and the FIFO is not waited on (the alarm would end the child).
TEST_F(CrashDump, DumpPathThatIsNoRegularFileIsRefused) {
    vq::test::HostileFiles hostile(dir.path());
    ASSERT_TRUE(hostile.ok());
    for (const auto& target : hostile.targets()) {
        EXPECT_EXIT(
            {
                alarm(10);
                InstallCrashDumpFilter("refused target", target.path.c_str());
                abort();
            },
            testing::ExitedWithCode(255), "refused target\nsignal 6")
            << target.kind;
    }
    EXPECT_TRUE(hostile.unchanged());
}

TEST_F(CrashDump, RemovedFilterLetsTheSignalKill) {
    const std::string path = dir.file("never.txt");
    EXPECT_EXIT(
        {
            InstallCrashDumpFilter("text", path.c_str());
            RemoveCrashDumpFilter();
            abort();
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(entries(), 0);
}

} // namespace
