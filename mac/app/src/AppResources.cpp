#include "app/AppResources.h"

#include <cstdlib>
#include <memory>

#include "app/prompt/VQPromptMessageWindowController.h"

namespace vq::app {

std::string resourceFolder() {
    if (const char* dir = std::getenv("VQ_MAC_APP_RESOURCES"); dir && *dir) return dir;
    return MAC_APP_RESOURCES;
}

void registerClasses(ui::appkit::ClassRegistry& r) {
    r.registerOwner("VQPromptMessageWindowController",
                    [] { return std::make_shared<VQPromptMessageWindowController>(); });
}

const std::vector<InterfaceFileUse>& interfaceFilesUsed() {
    static const std::vector<InterfaceFileUse> files = {
        {kPromptMessageNib, "VQPromptMessageWindowController"},
        {"VQLocalProtertySettingWindow", "VQLocalProtertySettingWindowController"},
    };
    return files;
}

const std::vector<std::string>& stringKeysUsed() {
    static const std::vector<std::string> keys = {
        "kIpcamOpenTermDeviceFail",
        // The LAN camera settings window.
        "kIpcamLocalProtertyWindowTitle",
        "kIPCAMErrorInvalidParam",
        "kIpcamLocalSettingTimeout",
        "kIpcamLocalProtertyAdminPasswordIsWrong",
        "kIpcamLocalProtertySettingFail",
        "kIpcamNameViewDeviceNameLength50",
        "kIpcamNameViewDeviceNameWrongFormat",
        "kIpcamLocalAudioViewRefreshFail",
    };
    return keys;
}

const std::vector<std::string>& imageNamesUsed() {
    static const std::vector<std::string> images = {};
    return images;
}

} // namespace vq::app
