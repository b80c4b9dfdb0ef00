// The program itself, headless: from its main file it shows the start window while the start-up
// search runs (refused here: no interface may be used, so the 3 s fallback ends it), then the
// grid; a quit signal ends it through the delegate's quit, with nothing left running.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"

namespace {

using vq::test::ChildProcess;

TEST(VisteloMac, StartsWithTheStartWindowThenTheGridAndQuitsCleanlyOnSignal) {
    vq::test::TempDir dir("vistelomac");
    ChildProcess p;
    ChildProcess::Options o;
    o.output = ChildProcess::Output::Lines;
    o.environment = {"VQ_UI=headless", "VQ_TRACE_WINDOWS=1",
                     "VQ_LAN_INTERFACES=", "XDG_CONFIG_HOME=" + dir.file("config"),
                     "XDG_DATA_HOME=" + dir.file("data")};
    // Not the first start: the guide is not shown; "NO" opens the grid.
    ::mkdir(dir.file("config").c_str(), 0700);
    ::mkdir(dir.file("config/Vistelo").c_str(), 0700);
    {
        std::ofstream f(dir.file("config/Vistelo/Vistelo.defaults"));
        f << "Vistelo defaults 1\nqorv_ipcam_isSingleType\tNO\nqorv_ipcam_isTheFirstInstall\tno\n";
    }
    ASSERT_TRUE(p.start({VISTELO_MAC}, o));
    auto has = [](const char* what) {
        return [what](const std::string& l) { return l.find(what) != std::string::npos; };
    };
    const auto startShown = p.waitLine(has("windows: window"), 20000);
    ASSERT_TRUE(startShown) << p.text();
    const int64_t shownAt = vq::test::nowMs();
    const auto gridShown = p.waitLine(has("mainWindow"), 20000);
    ASSERT_TRUE(gridShown) << p.text();
    EXPECT_GE(vq::test::nowMs() - shownAt, 2500); // the fallback's 3 s
    // The thumbnail folder is made in the per-user data folder.
    struct stat st {};
    EXPECT_EQ(::stat(dir.file("data/Vistelo/thumbnail").c_str(), &st), 0) << p.text();
    ::kill(p.pid(), SIGTERM);
    EXPECT_EQ(p.wait(20000), 0) << p.text();
    EXPECT_TRUE(p.waitLine(has("ended 0"), 1000)) << p.text();
}

TEST(VisteloMac, ABadLanSettingStopsTheStartNamingIt) {
    for (const char* bad : {"VQ_LAN_SEARCH_ADDRESS=10.0.0", "VQ_LAN_PORT=0", "VQ_LAN_PORT=65536"}) {
        SCOPED_TRACE(bad);
        vq::test::TempDir dir("vistelomac");
        std::string out;
        ChildProcess p;
        ChildProcess::Options o;
        o.output = ChildProcess::Output::Lines;
        o.keepStderr = false;
        o.environment = {"VQ_UI=headless", "VQ_TRACE_WINDOWS=1", "XDG_CONFIG_HOME=" + dir.file("config"),
                         "XDG_DATA_HOME=" + dir.file("data"), bad};
        ASSERT_TRUE(p.start({VISTELO_MAC}, o));
        EXPECT_EQ(p.wait(20000), 2);
        const std::string name = std::string(bad).substr(0, std::string(bad).find('='));
        EXPECT_NE(p.text().find("VisteloMac: " + name + ":"), std::string::npos) << p.text();
        EXPECT_EQ(p.text().find("windows:"), std::string::npos) << p.text(); // nothing was shown
    }
}

} // namespace
