#pragma once
// The owner classes of the settings windows' interface files, for the application's class
// registry (kept apart from the windows' headers, which bring the camera SDK's).
#include "ui/appkit/Nib.h"

namespace vq::app {

void registerSettingsClasses(ui::appkit::ClassRegistry& registry = ui::appkit::ClassRegistry::shared());

} // namespace vq::app
