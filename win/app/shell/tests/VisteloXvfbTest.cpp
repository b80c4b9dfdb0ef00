// The program itself on an X server of its own (Xvfb): the camera control registered by vq_regsvr
// in a per-user registry of the test's own, Vistelo started from its build folder shows the login
// window, a screenshot of the screen is kept, and a click on the window's close button ends the
// program with status 0 (the cloud module ended on the way out).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/Xvfb.h"

using vq::test::ChildProcess;
using vq::test::Xvfb;

namespace {

// The login window's size and its close button's centre, as the shipped skin lays them out.
constexpr int kLoginWidth = 420, kLoginHeight = 320, kCloseX = 401, kCloseY = 15;

std::string shotFolder() {
    const std::string dir = std::filesystem::current_path().string() + "/ui-shots/Vistelo";
    std::filesystem::create_directories(dir);
    return dir;
}

// The whole screen of the X server, grabbed through Qt's xcb platform.
QImage grabScreen(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "vistelo_xvfb_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage() : QImage();
}

TEST(Vistelo, ShowsTheLoginWindowAndItsCloseButtonEndsItWithStatusZero) {
    if (!vq::test::ProgramOnPath("Xvfb") || !vq::test::ProgramOnPath("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start(1280, 800, 24));
    vq::test::TempDir home("vq_vistelo");
    const std::vector<std::string> user = {"HOME=" + home.path(), "XDG_DATA_HOME=" + home.path() + "/data",
                                           "XDG_CONFIG_HOME=" + home.path() + "/config",
                                           "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home.path() + "/no-bus"};
    {
        ChildProcess regsvr;
        ChildProcess::Options o;
        o.environment = user;
        ASSERT_TRUE(regsvr.start({VQ_REGSVR, CTL_MODULE}, o));
        ASSERT_EQ(regsvr.wait(30000), 0) << "the control module registers";
    }
    ChildProcess program;
    ChildProcess::Options o;
    o.output = ChildProcess::Output::Lines;
    o.keepStderr = false;
    o.environment = x.environment();
    o.environment.insert(o.environment.end(), user.begin(), user.end());
    o.environment.push_back(std::string("LSAN_OPTIONS=suppressions=") + VQ_LSAN_SUPP + ":print_suppressions=0");
    ASSERT_TRUE(program.start({VISTELO}, o));
    ASSERT_TRUE(program.waitLine([](const std::string& l) { return l.rfind("ui: qt", 0) == 0; }, 20000).has_value())
        << program.text();
    // The login window is captioned with the program's title from the strings table.
    std::string found;
    ASSERT_EQ(x.xdotool({"search", "--sync", "--onlyvisible", "--name", "^Vistelo$"}, &found, 30000), 0)
        << program.text();
    std::istringstream ids(found);
    std::string window;
    ids >> window;
    ASSERT_FALSE(window.empty());
    std::string geometry;
    ASSERT_EQ(x.xdotool({"getwindowgeometry", window}, &geometry), 0);
    EXPECT_NE(geometry.find("Geometry: " + std::to_string(kLoginWidth) + "x" + std::to_string(kLoginHeight)),
              std::string::npos)
        << geometry;
    ASSERT_EQ(x.xdotool({"sleep", "0.5"}), 0); // the first paint settles
    const QImage shot = grabScreen(x.display());
    ASSERT_FALSE(shot.isNull());
    const std::string path = shotFolder() + "/login.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(path)));
    std::printf("screenshot %s\n", path.c_str());
    ASSERT_EQ(x.xdotool({"mousemove", "--sync", "--window", window, std::to_string(kCloseX), std::to_string(kCloseY),
                         "click", "1"}),
              0);
    EXPECT_EQ(program.wait(20000), 0) << program.text();
}

// Without the camera control registered, box 698 shows as a real dialog captioned 119 (the wait
// for its answer must let the dialog show), and its answer ends the program with status 0 and no
// login window.
TEST(Vistelo, WithoutTheControlItsBoxShowsAndItsAnswerEndsTheProgram) {
    if (!vq::test::ProgramOnPath("Xvfb") || !vq::test::ProgramOnPath("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start(1280, 800, 24));
    vq::test::TempDir home("vq_vistelo");
    ChildProcess program;
    ChildProcess::Options o;
    o.output = ChildProcess::Output::Lines;
    o.keepStderr = false;
    o.environment = x.environment();
    o.environment.insert(o.environment.end(), {"HOME=" + home.path(), "XDG_DATA_HOME=" + home.path() + "/data",
                                               "XDG_CONFIG_HOME=" + home.path() + "/config",
                                               "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home.path() + "/no-bus"});
    o.environment.push_back(std::string("LSAN_OPTIONS=suppressions=") + VQ_LSAN_SUPP + ":print_suppressions=0");
    ASSERT_TRUE(program.start({VISTELO}, o));
    std::string found;
    ASSERT_EQ(x.xdotool({"search", "--sync", "--onlyvisible", "--name", "^Prompt$"}, &found, 30000), 0)
        << program.text();
    std::istringstream ids(found);
    std::string box;
    ids >> box;
    ASSERT_FALSE(box.empty());
    std::string none;
    EXPECT_NE(x.xdotool({"search", "--onlyvisible", "--name", "^Vistelo$"}, &none), 0) << "no login window";
    ASSERT_EQ(x.xdotool({"windowfocus", "--sync", box, "key", "Return"}), 0);
    EXPECT_EQ(program.wait(20000), 0) << program.text();
}

} // namespace
