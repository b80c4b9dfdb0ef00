#pragma once
// The settings windows against the camera simulator (tests/peers/camsim/lanconf.py serve) on
// loopback: the application's rig on a virtual clock, the simulator as a child process whose
// JSON event lines are collected, every LAN client the windows make pointed at it, and a
// delegate that records what the windows tell it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/AppResources.h"
#include "foundation/RunLoop.h"
#include "settings/VQLocalProtertySettingWindowController.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "ui/Application.h"
#include "ui/appkit/Application.h"

namespace vq::app::test {

using Controller = VQLocalProtertySettingWindowController;

// The application's windows on the process's main run loop, which the LAN clients answer on,
// with a virtual clock: the service doubles with the application's resources and English
// strings, one 1440 x 900 screen, the AppKit-style application over it all.
struct MainLoopRig {
    MainLoopRig() : dir("macsettings") {
        runLoop.bindToCurrentThread();
        runLoop.setClock(clock);
        loop = ui::Loop::onRunLoop(runLoop);
        model = std::make_unique<ui::Application>(*loop);
        services = ui::Services::Doubles(dir.path(), [this](const std::string& what) { unscripted.push_back(what); });
        services.resources = std::make_shared<ui::FolderResources>(resourceFolder());
        services.strings = std::make_shared<ui::TableStrings>(resourceFolder(), dir.path(), "en");
        auto screens = std::make_shared<ui::FixedScreens>();
        screens->list = {ui::Screen{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 1}};
        services.screens = screens;
        model->setScreens(screens->list);
        registerClasses();
        registerSettingsClasses();
        app = std::make_unique<ui::appkit::AppKitApplication>(*model, services);
    }
    ~MainLoopRig() {
        app.reset();
        model.reset();
        loop.reset();
        runLoop.runUntilIdle();
        runLoop.setClock(SystemClock::instance());
    }

    VirtualClock clock;
    RunLoop& runLoop = RunLoop::main();
    std::unique_ptr<ui::Loop> loop;
    std::unique_ptr<ui::Application> model;
    vq::test::TempDir dir;
    ui::Services services;
    std::vector<std::string> unscripted;
    std::unique_ptr<ui::appkit::AppKitApplication> app;
};

inline bool has(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// One simulated camera, "SN1" at 127.0.0.1, credentials admin / pw unless the description says
// otherwise (JSON members appended to the camera's description).
class CamSim {
public:
    explicit CamSim(const std::string& extraJson = "") {
        std::string camera =
            R"({"bind": "127.0.0.1", "sn": "SN1", "name": "Garden", "user": "admin", "password": "pw")";
        if (!extraJson.empty()) camera += ", " + extraJson;
        camera += "}";
        vq::test::ChildProcess::Options o;
        o.output = vq::test::ChildProcess::Output::Lines;
        process_.start({"python3", vq::test::sourcePath("tests/peers/camsim/lanconf.py"), "serve",
                        R"({"port": 0, "cameras": [)" + camera + "]}"},
                       o);
        auto ready = process_.waitLine([](const std::string& l) { return has(l, "\"event\": \"ready\""); }, 10000);
        if (ready) {
            const auto at = ready->find("\"port\": ");
            if (at != std::string::npos) port_ = static_cast<uint16_t>(std::atoi(ready->c_str() + at + 8));
        }
    }
    uint16_t port() const { return port_; }
    // The request lines of one command ("get" and "config", ...), in arrival order.
    std::vector<std::string> requests(const std::string& cmd, const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& l : process_.lines())
            if (has(l, "\"event\": \"request\"") && has(l, "\"cmd\": \"" + cmd + "\"") &&
                has(l, "\"name\": \"" + name + "\""))
                out.push_back(l);
        return out;
    }
    // The request lines of a command without a name ("wlan scan").
    std::vector<std::string> requests(const std::string& cmd) const {
        std::vector<std::string> out;
        for (const auto& l : process_.lines())
            if (has(l, "\"event\": \"request\"") && has(l, "\"cmd\": \"" + cmd + "\"")) out.push_back(l);
        return out;
    }
    bool waitRequests(const std::string& cmd, const std::string& name, size_t n) {
        return process_.waitLineCount(
            [&](const std::string& l) {
                return has(l, "\"event\": \"request\"") && has(l, "\"cmd\": \"" + cmd + "\"") &&
                       has(l, "\"name\": \"" + name + "\"");
            },
            n, 5000);
    }

    // The request lines of one command whatever their name (also none: "auth admin").
    std::vector<std::string> requestsOf(const std::string& cmd) const {
        std::vector<std::string> out;
        for (const auto& l : process_.lines())
            if (has(l, "\"event\": \"request\"") && has(l, "\"cmd\": \"" + cmd + "\"")) out.push_back(l);
        return out;
    }
    bool waitRequestsOf(const std::string& cmd, size_t n) {
        return process_.waitLineCount(
            [&](const std::string& l) {
                return has(l, "\"event\": \"request\"") && has(l, "\"cmd\": \"" + cmd + "\"");
            },
            n, 5000);
    }

private:
    vq::test::ChildProcess process_;
    uint16_t port_ = 0;
};

struct RecordingWindowDelegate : VQLocalProtertySettingWindowDelegate {
    std::vector<std::string> calls;
    void onLocalProtertySettingWindowClose(Controller&) override { calls.push_back("close"); }
    void onLocalProtertySettingWindowCancel(Controller&) override { calls.push_back("cancel"); }
};

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Controller::setLocalSettingFactory([this] {
            auto s = lan::LocalSetting::create();
            s->setInterfaceSource([this] {
                return interfacesUp ? lan::InterfaceTable{{"0a:1b:2c:3d:4e:01", "127.0.0.1"}} : lan::InterfaceTable{};
            });
            s->setCameraPort(port_);
            s->setTargetAddr("127.0.0.1"); // the survey's broadcast, kept on loopback
            lan::LocalSettingTimings t;
            t.exchangeWaitSec = 0.05;
            t.searchWaitSec = 0.05;
            t.surveyWaitSec = 0.05;
            s->setTimings(t);
            made_.push_back(s);
            return s;
        });
    }
    void TearDown() override {
        windows_.clear();
        // Every worker ends before the loop and its clock go.
        rig.clock.advanceSec(600);
        for (auto& s : made_)
            rig.runLoop.runUntil([&] { return s->stats().workersEnded == s->stats().workersStarted; }, 15.0);
        rig.runLoop.runUntilIdle();
        Controller::setLocalSettingFactory(nullptr);
    }

    void startSim(const std::string& extraJson = "") {
        sim = std::make_unique<CamSim>(extraJson);
        ASSERT_NE(sim->port(), 0);
        port_ = sim->port();
    }

    // The camera object as the LAN search and the administrator login left it.
    static sdk::TermDeviceRef camera(const std::string& platform = "P1") {
        auto d = sdk::TermDevice::create();
        d->isLocalDevice = true;
        d->deviceNumber = std::string("SN1");
        d->platform = platform;
        d->localIp = std::string("127.0.0.1");
        d->localUsername = std::string("admin");
        d->localPassword = std::string("pw");
        d->localDeviceIsOnline = true;
        d->localAttribute["sn"] = "SN1";
        d->localAttribute["searchsourceip"] = "127.0.0.1";
        d->localAttribute["wifiip"] = "192.168.2.20";
        d->localAttribute["mac"] = "0a:1b:2c:3d:4e:5f";
        d->localAttribute["model"] = "M1";
        d->localAttribute["hardversion"] = "H1.0";
        d->localAttribute["currentversion"] = "2.1.0";
        d->localAttribute["factoryversion"] = "2.0.0";
        d->localAttribute["manufacturer"] = "Maker";
        return d;
    }

    // As the main window does it: make, set the delegate and the camera, ask for the window. The
    // window does not keep the camera: the fixture does, as the device list would.
    std::shared_ptr<Controller> open(const sdk::TermDeviceRef& device) {
        devices_.push_back(device);
        auto c = std::make_shared<Controller>();
        c->setDelegate(delegate);
        c->setTermDevice(device);
        ui::Window* w = c->window();
        EXPECT_NE(w, nullptr) << c->loadResult().failure;
        if (w) w->makeKeyAndOrderFront();
        windows_.push_back(c);
        return c;
    }

    // The main window's list lets go of it.
    void drop(const std::shared_ptr<Controller>& c) { std::erase(windows_, c); }

    // Runs the loop until every request of s has been answered or has given up, and its
    // outcome has been handled.
    void settle(lan::LocalSetting& s) {
        EXPECT_TRUE(rig.runLoop.runUntil([&] { return s.stats().workersEnded == s.stats().workersStarted; }, 10.0));
        rig.runLoop.runUntilIdle();
    }
    // The time-out of the requests under way.
    void timeOut() { rig.loop->runForSec(kLocalSettingTimeoutSec); }

    // The messages shown in prompt windows, oldest first.
    std::vector<std::string> prompts() {
        std::vector<std::string> out;
        for (ui::Window* w : rig.model->orderedWindows())
            if (auto* m = dynamic_cast<ui::Label*>(w->findView("message")); m && w->isVisible())
                out.insert(out.begin(), m->text());
        return out;
    }
    std::string text(const std::string& key) { return rig.services.strings->text(key); }

    MainLoopRig rig;
    bool interfacesUp = true; // false: this computer has no interface with an address
    std::unique_ptr<CamSim> sim;
    std::shared_ptr<RecordingWindowDelegate> delegate = std::make_shared<RecordingWindowDelegate>();

private:
    uint16_t port_ = 0;
    std::vector<std::shared_ptr<lan::LocalSetting>> made_;
    std::vector<std::shared_ptr<Controller>> windows_;
    std::vector<sdk::TermDeviceRef> devices_;
};

} // namespace vq::app::test
