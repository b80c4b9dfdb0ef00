/*
 * Shows one captured picture, or a default one, with a share and an open button that appear while
 * the mouse is over the track view. The view is loaded on the first call of view(), and showImage
 * fills it from imageURL_. The buttons' enabled state follows imageURL_ and their hidden state
 * follows the mouse, independently of each other. Sharing hands the location to the delegate,
 * while opening and revealing go through the system shell with the path made from it.
 */
#include "app/share/VQShareTwitterViewController.h"

#include <sys/stat.h>

#include "app/social/SharePosting.h"
#include "ui/appkit/Application.h"
#include "ui/services/Shell.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;

VQShareTwitterViewController::VQShareTwitterViewController() = default;

// The track view holds this controller weakly: nothing to undo, and the view may be gone first.
VQShareTwitterViewController::~VQShareTwitterViewController() = default;

const ClassTable& VQShareTwitterViewController::table() {
    using C = VQShareTwitterViewController;
    static const ClassTable t = ClassTableOf<C>("VQShareTwitterViewController")
                                    .outlet("imageView", &C::imageView)
                                    .outlet("trackView", &C::trackView)
                                    .outlet("shareTwitterButton", &C::shareTwitterButton)
                                    .outlet("openFileButton", &C::openFileButton)
                                    .action("shareImage:", &C::shareImage)
                                    .action("openImageFolder:", &C::openImageFolder)
                                    .action("openImage:", &C::openImage);
    return t;
}

ui::View* VQShareTwitterViewController::view() {
    // Loads at most once with success. When resources are missing, the error kept in loadResult_
    // makes later calls return null without another try.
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

void VQShareTwitterViewController::awakeFromNib() {
    // The mouse notices that reveal the buttons come through this delegate; without a track view
    // both buttons stay hidden.
    if (trackView) trackView->setDelegate(this);
    if (shareTwitterButton) shareTwitterButton->setHidden(true);
    if (openFileButton) openFileButton->setHidden(true);
}

std::string VQShareTwitterViewController::path() const {
    // Empty when no image is set, which the callers test before they use the path.
    return imageURL_ ? pathOfImageLocation(*imageURL_) : std::string{};
}

void VQShareTwitterViewController::showImage() {
    // Asking for the view loads it if needed, so the outlets are filled before imageView is used.
    if (!view()) return;
    const bool set = imageURL_.has_value();
    if (set) {
        const std::string file = path();
        struct stat st {};
        // Only an existing regular file is shown; a folder at that path clears the picture just as
        // a missing file does.
        if (!file.empty() && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            imageView->setImageFile(file);
        else
            imageView->clear(); // the file is gone: an empty picture, still shareable by its name
    } else {
        imageView->setImageNamed(kDefaultCaptureImage);
    }
    // Follows whether a location is set, not whether its file was found.
    if (shareTwitterButton) shareTwitterButton->setEnabled(set);
    if (openFileButton) openFileButton->setEnabled(set);
}

void VQShareTwitterViewController::onMouseEnteredTrackView(VQTrackView*) {
    // Only the visibility changes, so with no image set the buttons appear but stay disabled.
    if (shareTwitterButton) shareTwitterButton->setHidden(false);
    if (openFileButton) openFileButton->setHidden(false);
}

void VQShareTwitterViewController::onMouseExitedTrackView(VQTrackView*) {
    if (shareTwitterButton) shareTwitterButton->setHidden(true);
    if (openFileButton) openFileButton->setHidden(true);
}

void VQShareTwitterViewController::shareImage(ui::View*) {
    if (!imageURL_) return;
    // A copy, so the string handed over stays intact even if the delegate's call leads to a new
    // imageURL_.
    const std::string location = *imageURL_;
    ui::appkit::sendIfAnswers(
        delegate_, ui::appkit::sel("onShareTwitterWithImagePath:"),
        [&](VQShareTwitterViewControllerDelegate& d) { d.onShareTwitterWithImagePath(location); });
}

void VQShareTwitterViewController::openImageFolder(ui::View*) {
    const std::string file = path();
    const auto& shell = ui::appkit::AppKitApplication::shared().services().shell;
    // With no image or no shell service the click does nothing.
    if (file.empty() || !shell) return;
    shell->reveal(file);
}

void VQShareTwitterViewController::openImage(ui::View*) {
    const std::string file = path();
    const auto& shell = ui::appkit::AppKitApplication::shared().services().shell;
    if (file.empty() || !shell) return;
    // The shell takes a URI here, whereas reveal above takes the plain path.
    shell->open(ui::FileUri(file));
}

} // namespace vq::app
