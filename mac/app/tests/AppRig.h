#pragma once
// The application's windows on a virtual clock: the model's loop and application, the service
// doubles with the application's own resources and English strings, one main screen of
// 1440 x 900 whose visible frame is 1440 x 875, and the AppKit-style application over it all.
#include <memory>
#include <string>
#include <vector>

#include "AppServices.h"
#include "app/AppResources.h"
#include "foundation/RunLoop.h"
#include "settings/SettingsClasses.h"
#include "testsupport/TempDir.h"
#include "ui/Application.h"
#include "ui/appkit/Application.h"

namespace vq::app::test {

struct AppRig {
    AppRig() : runLoop(clock), loop(bind(runLoop)), model(*loop), dir("macapp") {
        services = ui::Services::Doubles(dir.path(), [this](const std::string& what) { unscripted.push_back(what); });
        useAppResources(services, model, dir.path());
        registerClasses();
        registerSettingsClasses();
        app = std::make_unique<ui::appkit::AppKitApplication>(model, services);
    }
    static std::unique_ptr<ui::Loop> bind(RunLoop& rl) {
        rl.bindToCurrentThread();
        return ui::Loop::onRunLoop(rl);
    }

    VirtualClock clock;
    RunLoop runLoop;
    std::unique_ptr<ui::Loop> loop;
    ui::Application model;
    vq::test::TempDir dir;
    ui::Services services;
    std::vector<std::string> unscripted;
    std::unique_ptr<ui::appkit::AppKitApplication> app;
};

} // namespace vq::app::test
