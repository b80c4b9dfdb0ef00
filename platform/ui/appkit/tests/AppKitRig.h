#pragma once
// The facade on a virtual clock: the model's loop and application, the service doubles with the
// fixture interface files as resources, one main screen of 1440 x 1050 whose visible frame is
// 1440 x 1000, and the AppKit-style application over it all.
#include <memory>
#include <string>
#include <vector>

#include "IdiomsWindowController.h"
#include "foundation/RunLoop.h"
#include "testsupport/TempDir.h"
#include "ui/Application.h"
#include "ui/appkit/Application.h"

namespace vq::ui::appkit::test {

struct AppKitRig {
    explicit AppKitRig(bool makeApplication = true) : runLoop(clock), loop(bind(runLoop)), model(*loop), dir("appkit") {
        services = Services::Doubles(dir.path(), [this](const std::string& what) { unscripted.push_back(what); });
        services.resources = std::make_shared<FolderResources>(APPKIT_FIXTURES);
        auto screens = std::make_shared<FixedScreens>();
        screens->list = {Screen{{0, 0, 1440, 1050}, {0, 25, 1440, 1000}, 1}};
        services.screens = screens;
        model.setScreens(screens->list);
        alerts = std::static_pointer_cast<ScriptedAlerts>(services.alerts);
        power = std::static_pointer_cast<ManualPower>(services.power);
        idioms::registerClasses();
        if (makeApplication) app = std::make_unique<AppKitApplication>(model, services);
    }
    static std::unique_ptr<Loop> bind(RunLoop& rl) {
        rl.bindToCurrentThread();
        return Loop::onRunLoop(rl);
    }
    // A mouse event at a point of a view (its model coordinates).
    Point onScreen(const View& v, Point local) const {
        const Point w = v.convertToWindow(local);
        return v.window()->convertToScreen(w);
    }
    void click(const View& v, Point local = {2, 2}) {
        const Point p = onScreen(v, local);
        model.mouse(EventType::MouseDown, p);
        model.mouse(EventType::MouseUp, p);
    }

    VirtualClock clock;
    RunLoop runLoop;
    std::unique_ptr<Loop> loop;
    Application model;
    vq::test::TempDir dir;
    Services services;
    std::shared_ptr<ScriptedAlerts> alerts;
    std::shared_ptr<ManualPower> power;
    std::vector<std::string> unscripted;
    std::unique_ptr<AppKitApplication> app;
};

} // namespace vq::ui::appkit::test
