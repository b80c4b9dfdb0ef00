#pragma once
// The mac application's model for its benchmarks: the UI model with the service doubles in a
// folder of the run's own, the shipped resources and strings, the classes registered and the
// AppKit application over it all.
#include <memory>
#include <string>

#include "UiBenchModel.h"
#include "app/AppResources.h"
#include "testsupport/TempDir.h"
#include "ui/appkit/Application.h"

namespace vqbench {

struct MacAppModel : UiModel {
    explicit MacAppModel(const char* folder) : dir(folder) {
        services = vq::ui::Services::Doubles(dir.path(), [](const std::string&) {});
        services.resources = std::make_shared<vq::ui::FolderResources>(vq::app::resourceFolder());
        services.strings = std::make_shared<vq::ui::TableStrings>(vq::app::resourceFolder(), dir.path(), "en");
        vq::app::registerClasses();
        appkit = std::make_unique<vq::ui::appkit::AppKitApplication>(app, services);
    }
    vq::test::TempDir dir;
    vq::ui::Services services;
    std::unique_ptr<vq::ui::appkit::AppKitApplication> appkit;
};

} // namespace vqbench
