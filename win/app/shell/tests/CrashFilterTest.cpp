// The program's crash filter: a crashing process writes its short report and ends with status
// 255, showing nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "shell/CrashFilter.h"
#include "testsupport/TempDir.h"

namespace {

// Crashes forked children on purpose and reads back the report the filter wrote for each, using
// this helper to load the whole file. A path that cannot be read gives an empty string. The second
// test checks how the report's path follows the environment and which paths are refused.
std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CrashFilter, ACrashingChildWritesItsReportAndEndsWith255) {
    GTEST_FLAG_SET(death_test_style, "fast"); // the child writes into this test's folder
    vq::test::TempDir dir("vq_crash_filter");
    const std::string report = dir.path() + "/data/Vistelo/crash-report.txt";
    for (int signal : {SIGSEGV, SIGABRT, SIGFPE}) {
        SCOPED_TRACE(signal);
        // Removes the previous signal's report, so the text read below can only come from this
        // child.
        std::remove(report.c_str());
        // Status 3 means the filter was not installed and 4 that the signal did not end the child,
        // so neither can pass for 255.
        EXPECT_EXIT(
            {
                if (!app::InstallCrashFilter(report)) std::_Exit(3);
                std::raise(signal);
                std::_Exit(4);
            },
            testing::ExitedWithCode(255), "");
        const std::string text = Read(report);
        // rfind from position 0 tests for a prefix.
        EXPECT_EQ(text.rfind("Vistelo ended on signal " + std::to_string(signal) + " at 0x", 0), 0u) << text;
        EXPECT_NE(text.find(" in thread "), std::string::npos) << text;
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST(CrashFilter, TheReportLivesInThePerUserDataFolder) {
    const char* home = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer getenv returned.
    const std::string savedHome = home ? home : "";
    setenv("XDG_DATA_HOME", "/tmp/vq-data", 1);
    EXPECT_EQ(app::CrashReportPath(), "/tmp/vq-data/Vistelo/crash-report.txt");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(app::CrashReportPath(), "/home/someone/.local/share/Vistelo/crash-report.txt");
    if (home)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_FALSE(app::InstallCrashFilter(std::string(2000, 'x')));
    EXPECT_FALSE(app::InstallCrashFilter(""));
}

} // namespace
