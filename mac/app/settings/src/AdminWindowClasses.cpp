/*
 * Registers the administrator windows' controllers by class name, each with a function that makes
 * a new shared instance per call.
 */
#include "settings/AdminEntry.h"
#include "settings/VQAuthenAdminInfoWindowController.h"
#include "settings/VQSetAdminPasswordWindowController.h"
#include "settings/VQTermDeviceAdminInfoWindowController.h"

namespace vq::app {

void registerAdminWindowClasses(ui::appkit::ClassRegistry& r) {
    // The functions capture nothing, so they stay valid however long the registry holds them.
    r.registerOwner("VQAuthenAdminInfoWindowController",
                    [] { return std::make_shared<VQAuthenAdminInfoWindowController>(); });
    r.registerOwner("VQTermDeviceAdminInfoWindowController",
                    [] { return std::make_shared<VQTermDeviceAdminInfoWindowController>(); });
    r.registerOwner("VQSetAdminPasswordWindowController",
                    [] { return std::make_shared<VQSetAdminPasswordWindowController>(); });
}

} // namespace vq::app
