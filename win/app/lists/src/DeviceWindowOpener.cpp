// The one installed opener of the camera windows.
#include "lists/DeviceWindowOpener.h"

namespace {
DeviceWindowOpener* installedOpener = nullptr;
}

void SetDeviceWindowOpener(DeviceWindowOpener* opener) {
    installedOpener = opener;
}
DeviceWindowOpener* GetDeviceWindowOpener() {
    return installedOpener;
}
