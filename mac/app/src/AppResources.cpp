#include "app/AppResources.h"

#include <cstdlib>
#include <memory>

#include "app/prompt/VQPromptMessageWindowController.h"
#include "app/track/VQTrackView.h"
#include "app/video/VQVideoViewController.h"

namespace vq::app {

std::string resourceFolder() {
    if (const char* dir = std::getenv("VQ_MAC_APP_RESOURCES"); dir && *dir) return dir;
    return MAC_APP_RESOURCES;
}

void registerClasses(ui::appkit::ClassRegistry& r) {
    r.registerOwner("VQPromptMessageWindowController",
                    [] { return std::make_shared<VQPromptMessageWindowController>(); });
    r.registerOwner("VQVideoViewController", [] { return std::make_shared<VQVideoViewController>(); });
    r.registerView("VQTrackView", [] { return std::make_shared<VQTrackView>(); });
}

const std::vector<InterfaceFileUse>& interfaceFilesUsed() {
    static const std::vector<InterfaceFileUse> files = {
        {kPromptMessageNib, "VQPromptMessageWindowController"},
        {kVideoViewNib, "VQVideoViewController"},
    };
    return files;
}

const std::vector<std::string>& stringKeysUsed() {
    static const std::vector<std::string> keys = {
        "kIpcamOpenTermDeviceFail",
        "kIPCAMErrorInvalidParam",
        "kIPCAMErrorNotOnline",
        "limitRelayTimeout3Minutes",
    };
    return keys;
}

const std::vector<std::string>& imageNamesUsed() {
    static const std::vector<std::string> images = {kVideoPlaceholderImage, kAdvertisementImages[0],
                                                    kAdvertisementImages[1]};
    return images;
}

} // namespace vq::app
