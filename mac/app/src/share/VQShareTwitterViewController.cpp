#include "app/share/VQShareTwitterViewController.h"

#include <sys/stat.h>

#include "ui/appkit/Application.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;

VQShareTwitterViewController::VQShareTwitterViewController() = default;
VQShareTwitterViewController::~VQShareTwitterViewController() = default;

const ClassTable& VQShareTwitterViewController::table() {
    static const ClassTable t = ClassTableOf<VQShareTwitterViewController>("VQShareTwitterViewController")
                                    .outlet("imageView", &VQShareTwitterViewController::imageView)
                                    .outlet("shareButton", &VQShareTwitterViewController::shareButton)
                                    .outlet("openButton", &VQShareTwitterViewController::openButton)
                                    .action("shareImage:", &VQShareTwitterViewController::shareImage);
    return t;
}

ui::View* VQShareTwitterViewController::view() {
    if (!view_ && loadResult_.ok()) {
        const auto& resources = ui::appkit::AppKitApplication::shared().services().resources;
        if (!resources) {
            loadResult_ = {ui::appkit::NibError::NoResources, std::string(kShareTwitterViewNib) + ": no resources"};
            return nullptr;
        }
        view_ = ui::appkit::loadViewNib(*resources, kShareTwitterViewNib, *this, &loadResult_);
    }
    return view_.get();
}

void VQShareTwitterViewController::showImage() {
    if (!view()) return;
    struct stat st {};
    const bool there = imageURL_ && !imageURL_->empty() && ::stat(imageURL_->c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (there)
        imageView->setImageFile(*imageURL_);
    else
        imageView->setImageNamed(kDefaultCaptureImage);
    shareButton->setEnabled(there);
    openButton->setEnabled(there);
}

void VQShareTwitterViewController::shareImage(ui::View*) {
    if (!imageURL_) return;
    const std::string path = *imageURL_;
    ui::appkit::sendIfAnswers(delegate_, ui::appkit::sel("onShareTwitterWithImagePath:"),
                              [&](VQShareTwitterViewControllerDelegate& d) { d.onShareTwitterWithImagePath(path); });
}

} // namespace vq::app
