#include "app/account/VQUserViewController.h"

#include "ui/appkit/Application.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;

VQUserViewController::VQUserViewController() = default;
VQUserViewController::~VQUserViewController() = default;

const ClassTable& VQUserViewController::table() {
    static const ClassTable t = ClassTableOf<VQUserViewController>("VQUserViewController")
                                    .outlet("userView", &VQUserViewController::userView)
                                    .outlet("deviceView", &VQUserViewController::deviceView);
    return t;
}

ui::View* VQUserViewController::view() {
    if (!view_ && loadResult_.ok()) {
        const auto& resources = ui::appkit::AppKitApplication::shared().services().resources;
        if (!resources) {
            loadResult_ = {ui::appkit::NibError::NoResources, std::string(kUserViewNib) + ": no resources"};
            return nullptr;
        }
        view_ = ui::appkit::loadViewNib(*resources, kUserViewNib, *this, &loadResult_);
    }
    return view_.get();
}

} // namespace vq::app
