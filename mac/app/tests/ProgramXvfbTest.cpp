// The program itself on an X server (Xvfb): its start window while the start-up search runs
// (refused here: no interface may be used, so the 3 s fallback ends it), then the grid, each
// taken as a screenshot of the screen for a person to look at (<build>/ui-shots/VisteloMac/);
// closing the grid as a window manager would (WM_DELETE_WINDOW) ends the process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/Xvfb.h"

// What a window manager sends for its close button (XClose.cpp: Xlib's macros stay there).
bool askToClose(const std::string& display, unsigned long window);

namespace {

using vq::test::ChildProcess;

constexpr int kWidth = 1280, kHeight = 800;

// The screen as PNG for a person and as RGB bytes for the checks here.
struct Screen {
    std::string png;
    std::vector<unsigned char> rgb;
    // Distinct colours, counted on a coarse grid (what an empty screen or a lone box lacks).
    size_t colours() const {
        std::set<unsigned> seen;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3 * 7)
            seen.insert(unsigned(rgb[i]) << 16 | unsigned(rgb[i + 1]) << 8 | rgb[i + 2]);
        return seen.size();
    }
    // The share of sampled pixels that differ from other's.
    double differsFrom(const Screen& other) const {
        if (rgb.size() != other.rgb.size() || rgb.empty()) return 1.0;
        size_t n = 0, differ = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3 * 11, ++n)
            differ += rgb[i] != other.rgb[i] || rgb[i + 1] != other.rgb[i + 1] || rgb[i + 2] != other.rgb[i + 2];
        return double(differ) / double(n);
    }
};

Screen grab(const std::string& display, const std::string& name) {
    const std::string folder = std::string(VQ_SHOT_DIR) + "/VisteloMac";
    ChildProcess::run({"mkdir", "-p", folder}, 5000, nullptr, false);
    Screen s;
    s.png = folder + "/" + name + ".png";
    const std::string raw = folder + "/" + name + ".rgb";
    std::string out;
    const int rc = ChildProcess::run(
        {"ffmpeg",   "-v",        "error",       "-y",
         "-f",       "x11grab",   "-video_size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
         "-i",       display,     "-frames:v",   "1",
         s.png,      "-frames:v", "1",           "-f",
         "rawvideo", "-pix_fmt",  "rgb24",       raw},
        20000, &out, false);
    EXPECT_EQ(rc, 0) << out;
    std::ifstream f(raw, std::ios::binary);
    s.rgb.assign(std::istreambuf_iterator<char>(f), {});
    std::remove(raw.c_str());
    return s;
}

TEST(VisteloMacOnX, ShowsTheStartWindowThenTheGridAndEndsWhenTheGridIsClosed) {
    if (!vq::test::ProgramOnPath("Xvfb") || !vq::test::ProgramOnPath("xdotool") || !vq::test::ProgramOnPath("ffmpeg"))
        GTEST_SKIP() << "Xvfb, xdotool or ffmpeg is not installed";
    vq::test::Xvfb x;
    ASSERT_TRUE(x.start(kWidth, kHeight, 24));
    const Screen empty = grab(x.display(), "empty");

    vq::test::TempDir dir("vistelomacx");
    ::mkdir(dir.file("config").c_str(), 0700);
    ::mkdir(dir.file("config/Vistelo").c_str(), 0700);
    {
        // Not the first start: no guide; "NO" opens the grid.
        std::ofstream f(dir.file("config/Vistelo/Vistelo.defaults"));
        f << "Vistelo defaults 1\nqorv_ipcam_isSingleType\tNO\nqorv_ipcam_isTheFirstInstall\tno\n";
    }
    ChildProcess p;
    ChildProcess::Options o;
    o.output = ChildProcess::Output::Lines;
    o.environment = x.environment();
    for (const std::string& e :
         std::vector<std::string>{"VQ_TRACE_WINDOWS=1", "VQ_LAN_INTERFACES=", "XDG_CONFIG_HOME=" + dir.file("config"),
                                  "XDG_DATA_HOME=" + dir.file("data"), "HOME=" + dir.path(),
                                  "LSAN_OPTIONS=suppressions=" + std::string(VQ_LSAN_SUPP) + ":print_suppressions=0"})
        o.environment.push_back(e);
    ASSERT_TRUE(p.start({VISTELO_MAC}, o));
    auto line = [](const std::string& what) { return [what](const std::string& l) { return l == what; }; };

    ASSERT_TRUE(p.waitLine(line("windows: window"), 20000)) << p.text();
    // Its paints go out before the shot.
    ASSERT_EQ(x.xdotool({"sleep", "0.5"}), 0);
    const Screen start = grab(x.display(), "start-window");
    EXPECT_GT(start.differsFrom(empty), 0.01);
    EXPECT_GT(start.colours(), 8u);

    ASSERT_TRUE(p.waitLine(line("windows: mainWindow"), 20000)) << p.text();
    std::string found;
    ASSERT_EQ(x.xdotool({"search", "--sync", "--onlyvisible", "--name", "^Vistelo$"}, &found), 0) << found;
    ASSERT_EQ(x.xdotool({"sleep", "0.5"}), 0);
    const Screen grid = grab(x.display(), "grid");
    EXPECT_GT(grid.differsFrom(empty), 0.2); // the grid window covers much of the screen
    EXPECT_GT(grid.differsFrom(start), 0.05);
    EXPECT_GT(grid.colours(), 8u);

    // The start window may still be mapped (faded out): the grid's window is the newer one.
    std::istringstream ids(found);
    unsigned long id = 0;
    for (unsigned long next = 0; ids >> next;)
        id = next;
    ASSERT_NE(id, 0u) << found;
    ASSERT_TRUE(askToClose(x.display(), id));
    EXPECT_EQ(p.wait(20000), 0) << p.text();
    EXPECT_TRUE(p.waitLine(line("ended 0"), 1000)) << p.text();
    EXPECT_FALSE(p.running());
}

} // namespace
