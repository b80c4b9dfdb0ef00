#pragma once
// The application's resources: the folder of its interface files, string tables (strings/) and
// images, the classes its interface files name, and the manifest of what the code uses from
// them, which the resource check holds against the files.
#include <string>
#include <vector>

#include "ui/appkit/Nib.h"

namespace vq::app {

// VQ_MAC_APP_RESOURCES when set, else the folder the build was made from.
std::string resourceFolder();

// Registers every class the interface files name (owners, views, windows, objects).
void registerClasses(ui::appkit::ClassRegistry& registry = ui::appkit::ClassRegistry::shared());

struct InterfaceFileUse {
    std::string name;       // the file, without ".xml"
    std::string ownerClass; // its root's owner: every outlet of that class's table is bound by the file
};
// Every interface file the code loads.
const std::vector<InterfaceFileUse>& interfaceFilesUsed();
// Every localisation key the code shows.
const std::vector<std::string>& stringKeysUsed();
// Every image the code names.
const std::vector<std::string>& imageNamesUsed();

} // namespace vq::app
