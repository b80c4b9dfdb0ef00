// The program itself on an X server of its own (Xvfb): the camera control registered by vq_regsvr
// in a per-user registry of the test's own, Vistelo started from its build folder shows the login
// window, a screenshot of the screen is kept, and a click on the window's close button ends the
// program with status 0 (the cloud module ended on the way out).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "CloudService.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/Xvfb.h"

using vq::test::ChildProcess;
using vq::test::Xvfb;

namespace {

// The login window's size and its close button's centre, as the shipped skin lays them out.
constexpr int kLoginWidth = 420, kLoginHeight = 320, kCloseX = 401, kCloseY = 15;
// The login window's fields and button, and the cloud device window's width and close button.
constexpr int kUserX = 268, kUserY = 59, kPasswordY = 97, kLoginButtonX = 210, kLoginButtonY = 170;
constexpr int kFrameWidth = 820, kCloseFromRight = 19;

std::string shotFolder() {
    const std::string dir = std::filesystem::current_path().string() + "/ui-shots/Vistelo";
    std::filesystem::create_directories(dir);
    return dir;
}

// One X server for the whole test program: the screen grab's Qt application stays on the first
// display it opened. Stopped at the program's end.
Xvfb* Server() {
    static Xvfb x;
    static const bool started = x.start(1280, 800, 24);
    return started ? &x : nullptr;
}

// A user of the program: a home of its own (no session bus), the program's options on the X
// server as that user, and the control module registered there as the installer does.
struct ProgramUser {
    vq::test::TempDir home{"vq_vistelo"};
    std::vector<std::string> environment() const {
        return {"HOME=" + home.path(), "XDG_DATA_HOME=" + home.path() + "/data",
                "XDG_CONFIG_HOME=" + home.path() + "/config",
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home.path() + "/no-bus"};
    }
    bool registerControl() const {
        ChildProcess regsvr;
        ChildProcess::Options o;
        o.environment = environment();
        return regsvr.start({VQ_REGSVR, CTL_MODULE}, o) && regsvr.wait(30000) == 0;
    }
    ChildProcess::Options programOptions(Xvfb& x, bool keepStderr) const {
        ChildProcess::Options o;
        o.output = ChildProcess::Output::Lines;
        o.keepStderr = keepStderr;
        o.environment = x.environment();
        const std::vector<std::string> user = environment();
        o.environment.insert(o.environment.end(), user.begin(), user.end());
        o.environment.push_back(std::string("LSAN_OPTIONS=suppressions=") + VQ_LSAN_SUPP + ":print_suppressions=0");
        return o;
    }
};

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
    Xvfb* server = Server();
    ASSERT_NE(server, nullptr);
    Xvfb& x = *server;
    ProgramUser user;
    ASSERT_TRUE(user.registerControl()) << "the control module registers";
    ChildProcess program;
    ChildProcess::Options o = user.programOptions(x, false);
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

std::string element(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

// A log-in typed into the real login window against the gSOAP cloud service: the cloud device
// window follows at the top right of the screen with the account's cameras (screenshot kept), and
// its close button logs out on the session and ends the program with 0.
TEST(Vistelo, ALogInShowsTheCloudDeviceWindowWithTheAccountsCameras) {
    if (!vq::test::ProgramOnPath("Xvfb") || !vq::test::ProgramOnPath("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    const std::string ns = "http://www.example.com/UserService/";
    vq::test::CloudService::Options so;
    so.ns = ns;
    vq::test::CloudService peer(so);
    ASSERT_TRUE(peer.running());
    std::string list = "<UserDeviceList>";
    const char* const names[] = {"Porch", "Garage", "Nursery"};
    for (int i = 0; i < 3; ++i)
        list += "<Item>" + element("EquipNo", "SN-10" + std::to_string(i)) + element("Name", names[i]) +
                element("Account", "acc-" + std::to_string(i)) + element("Online", i == 1 ? "0" : "1") +
                element("Platform", "ZEP6930") + element("CurrentFirmwareVersion", "1.2.0") + "</Item>";
    list += "</UserDeviceList>";
    peer.setAnswer("<WSResponse><ErrorInfo>" + element("Code", "0") + element("Description", "ok") + "</ErrorInfo>" +
                   element("SessionID", "session-31") + "<UserConfigInfo>" + element("Account", "owner-31") +
                   "</UserConfigInfo>" + list + "</WSResponse>");

    Xvfb* server = Server();
    ASSERT_NE(server, nullptr);
    Xvfb& x = *server;
    ProgramUser user;
    ASSERT_TRUE(user.registerControl()) << "the control module registers";
    ChildProcess program;
    ChildProcess::Options o = user.programOptions(x, true);
    const std::string base = "http://127.0.0.1:" + std::to_string(peer.port());
    o.environment.insert(o.environment.end(), {"VQ_CLOUD_NAMESPACE=" + ns, "VQ_CLOUD_SERVICE_BASE=" + base,
                                               "VQ_CLOUD_SERVICE_HOST=127.0.0.1:" + std::to_string(peer.port())});
    ASSERT_TRUE(program.start({VISTELO}, o));
    std::string found;
    ASSERT_EQ(x.xdotool({"search", "--sync", "--onlyvisible", "--name", "^Vistelo$"}, &found, 30000), 0)
        << program.text();
    std::istringstream ids(found);
    std::string login;
    ids >> login;
    ASSERT_FALSE(login.empty());
    // The two fields and the button, where the shipped skin lays them out; each click's focus
    // settles in Qt and in the model before the keys come.
    for (const auto& [px, py, text] : {std::tuple{kUserX, kUserY, "alice"}, std::tuple{kUserX, kPasswordY, "secret"}}) {
        ASSERT_EQ(x.xdotool({"mousemove", "--sync", "--window", login, std::to_string(px), std::to_string(py), "click",
                             "1", "sleep", "0.3"}),
                  0);
        ASSERT_EQ(x.xdotool({"type", "--delay", "60", text}), 0);
    }
    ASSERT_EQ(x.xdotool({"sleep", "0.3", "mousemove", "--sync", "--window", login, std::to_string(kLoginButtonX),
                         std::to_string(kLoginButtonY), "click", "1"}),
              0);
    // The cloud device window: the skin's width, at the top right of the screen.
    std::string frame;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (frame.empty() && std::chrono::steady_clock::now() < deadline) {
        std::string all;
        x.xdotool({"search", "--onlyvisible", "--name", "^Vistelo$"}, &all);
        std::istringstream windows(all);
        for (std::string w; windows >> w;) {
            std::string geometry;
            if (x.xdotool({"getwindowgeometry", w}, &geometry) == 0 &&
                geometry.find("Geometry: " + std::to_string(kFrameWidth) + "x") != std::string::npos)
                frame = w;
        }
        if (frame.empty()) x.xdotool({"sleep", "0.2"});
    }
    if (frame.empty()) grabScreen(x.display()).save(QString::fromStdString(shotFolder() + "/cloud-devices-failed.png"));
    ASSERT_FALSE(frame.empty()) << "no cloud device window after " << peer.requests().size() << " requests\n"
                                << program.text();
    std::string geometry;
    ASSERT_EQ(x.xdotool({"getwindowgeometry", frame}, &geometry), 0);
    EXPECT_NE(geometry.find("Position: " + std::to_string(1280 - kFrameWidth) + ",0"), std::string::npos) << geometry;
    const auto requests = peer.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().path, "/ipcam/soapservice");
    std::string visible;
    x.xdotool({"search", "--onlyvisible", "--name", "^Vistelo$"}, &visible);
    EXPECT_EQ(visible.find(login), std::string::npos) << "the login window went";
    ASSERT_EQ(x.xdotool({"sleep", "0.5"}), 0); // the first paint settles
    const QImage shot = grabScreen(x.display());
    ASSERT_FALSE(shot.isNull());
    const std::string path = shotFolder() + "/cloud-devices.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(path)));
    std::printf("screenshot %s\n", path.c_str());
    // Its close button: logged out on the session's endpoint, the program ends with 0.
    ASSERT_EQ(x.xdotool({"mousemove", "--sync", "--window", frame, std::to_string(kFrameWidth - kCloseFromRight),
                         std::to_string(kCloseY), "click", "1"}),
              0);
    EXPECT_EQ(program.wait(20000), 0) << program.text();
    const auto after = peer.requests();
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after.back().path, "/ipcam/ssservice") << "the log-out";
    EXPECT_EQ(after.back().field("SessionID").value_or(""), "session-31");
}

// Without the camera control registered, box 698 shows as a real dialog captioned 119 (the wait
// for its answer must let the dialog show), and its answer ends the program with status 0 and no
// login window.
TEST(Vistelo, WithoutTheControlItsBoxShowsAndItsAnswerEndsTheProgram) {
    if (!vq::test::ProgramOnPath("Xvfb") || !vq::test::ProgramOnPath("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    Xvfb* server = Server();
    ASSERT_NE(server, nullptr);
    Xvfb& x = *server;
    ProgramUser user; // the control module is not registered
    ChildProcess program;
    ChildProcess::Options o = user.programOptions(x, false);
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
