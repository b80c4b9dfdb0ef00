#pragma once
// The application's wiring of the settings windows into the windows of mac_app: the grid window's
// camera dialogs made from the real windows (the administrator login, the LAN settings, the
// administrator account and video password windows, the cloud property window and the two
// add-camera windows), and the account panel's cloud error table for the client windows.
#include <memory>

#include "app/main/MultiVideoDialogs.h"
#include "ui/appkit/WindowController.h"

namespace vq::app {

// One real dialog for the request; null when the kind has no window.
std::shared_ptr<CameraDialog> makeMainWindowDialog(const CameraDialogRequest& request);

// The client settings window, reporting to the given main window.
std::shared_ptr<ui::appkit::WindowController>
makeSoftwareSettingWindowFor(const std::weak_ptr<SoftwareSettingReports>& owner);

// All three, for every window made afterwards; the program calls it once at start.
void installSettingsWindows();

} // namespace vq::app
