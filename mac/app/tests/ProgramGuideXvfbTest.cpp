// The program's first start on an X server (Xvfb) with empty settings, end to end on loopback: the
// guide comes first; paging it to its end (a script of a person's presses, VQ_UI_SCRIPT) stores
// the first start as done and starts the real LAN search at the camera simulator's LAN module
// behind the start window; then the first window of the default mode lists the simulator's camera
// in its LAN group. The simulator runs on a free port and is stopped by its pid.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "testsupport/Xvfb.h"

namespace {

using vq::test::ChildProcess;

bool has(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// The window the default mode (single windows) opens first.
constexpr const char* kFirstWindow = "singleWindow";

TEST(VisteloMacFirstStart, PagingTheGuideToItsEndSearchesTheLanBehindTheStartWindowThenListsTheCamera) {
    if (!vq::test::ProgramOnPath("Xvfb") || !vq::test::ProgramOnPath("python3"))
        GTEST_SKIP() << "Xvfb or python3 is not installed";
    vq::test::Xvfb x;
    ASSERT_TRUE(x.start(1280, 800, 24));

    ChildProcess sim;
    ChildProcess::Options so;
    so.output = ChildProcess::Output::Lines;
    ASSERT_TRUE(sim.start({"python3", vq::test::sourcePath("tests/peers/camsim/lanconf.py"), "serve",
                           R"({"port": 0, "cameras": [{"bind": "127.0.0.1", "sn": "SN1", "name": "Garden",)"
                           R"( "user": "admin", "password": "pw"}]})"},
                          so));
    const auto ready = sim.waitLine([](const std::string& l) { return has(l, "\"event\": \"ready\""); }, 10000);
    ASSERT_TRUE(ready) << sim.text();
    const std::string port = std::to_string(std::atoi(ready->c_str() + ready->find("\"port\": ") + 8));

    vq::test::TempDir dir("vistelomacguide");
    const std::string dump = dir.file("first-window.json");
    {
        std::ofstream f(dir.file("script"));
        // A person looks at the first page for a moment (and the window trace shows it).
        f << "waitfor guide/mouseRightDirectionView 30\nwait 2\n";
        for (int i = 0; i < 8; ++i)
            f << "click guide/mouseRightDirectionView\n";
        // The start window while the search runs, then the first window with its device face.
        f << "waitfor window/messageLabel 10\n"
          << "waitfor " << kFirstWindow << " 30\n"
          << "hover " << kFirstWindow << "/deviceButton\nwait 0.5\n"
          << "click " << kFirstWindow << "/deviceButton\nwait 0.5\n"
          << "dump " << dump << "\nquit\n";
    }
    ::mkdir(dir.file("config").c_str(), 0700); // empty: the first start
    ChildProcess p;
    ChildProcess::Options o;
    o.output = ChildProcess::Output::Lines;
    o.environment = x.environment();
    for (const std::string& e : std::vector<std::string>{
             "VQ_TRACE_WINDOWS=1", "VQ_LAN_INTERFACES=lo", "VQ_LAN_SEARCH_ADDRESS=127.0.0.1", "VQ_LAN_PORT=" + port,
             "VQ_UI_SCRIPT=" + dir.file("script"), "XDG_CONFIG_HOME=" + dir.file("config"),
             "XDG_DATA_HOME=" + dir.file("data"), "HOME=" + dir.path(),
             "LSAN_OPTIONS=suppressions=" + std::string(VQ_LSAN_SUPP) + ":print_suppressions=0"})
        o.environment.push_back(e);
    ASSERT_TRUE(p.start({VISTELO_MAC}, o));
    auto line = [](const std::string& what) { return [what](const std::string& l) { return l == what; }; };

    // The guide alone; nothing searched yet.
    ASSERT_TRUE(p.waitLine(line("windows: guide"), 30000)) << p.text();
    auto searches = [&] {
        return sim.countLines([](const std::string& l) { return has(l, "\"cmd\": \"search ipcam\""); });
    };
    EXPECT_EQ(searches(), 0u);
    // The start window, and behind it the search at the simulator, before any other window.
    ASSERT_TRUE(p.waitLine(line("windows: window"), 30000)) << p.text();
    ASSERT_TRUE(sim.waitLine([](const std::string& l) { return has(l, "\"cmd\": \"search ipcam\""); }, 5000))
        << sim.text();
    EXPECT_EQ(p.countLines([](const std::string& l) { return has(l, kFirstWindow); }), 0u) << p.text();

    EXPECT_EQ(p.wait(60000), 0) << p.text();
    EXPECT_TRUE(p.waitLine(line("ended 0"), 1000)) << p.text();
    EXPECT_EQ(searches(), 1u); // one start, one search
    // The guide's end was stored.
    std::ifstream defaults(dir.file("config/Vistelo/Vistelo.defaults"));
    const std::string stored{std::istreambuf_iterator<char>(defaults), {}};
    EXPECT_TRUE(has(stored, "qorv_ipcam_isTheFirstInstall\tno")) << stored;
    // The LAN group lists the simulator's camera.
    std::ifstream f(dump);
    const std::string model{std::istreambuf_iterator<char>(f), {}};
    ASSERT_FALSE(model.empty()) << p.text();
    EXPECT_TRUE(has(model, "LAN cameras  (1)")) << model.substr(0, 2000);
    EXPECT_TRUE(has(model, "\"SN1\""));
    EXPECT_TRUE(has(model, "\"Garden\""));
    sim.stop();
}

} // namespace
