#pragma once
// The service doubles' parts every application rig sets alike: the application's own resources
// and English strings, and one main screen of 1440 x 900 whose visible frame is 1440 x 875, also
// told to the window model.
#include <memory>
#include <string>

#include "app/AppResources.h"
#include "ui/Application.h"
#include "ui/appkit/Application.h"

namespace vq::app::test {

// dir is the rig's folder, where the strings keep what a user changed.
inline void useAppResources(ui::Services& services, ui::Application& model, const std::string& dir) {
    services.resources = std::make_shared<ui::FolderResources>(resourceFolder());
    services.strings = std::make_shared<ui::TableStrings>(resourceFolder(), dir, "en");
    auto screens = std::make_shared<ui::FixedScreens>();
    screens->list = {ui::Screen{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 1}};
    services.screens = screens;
    model.setScreens(screens->list);
}

} // namespace vq::app::test
