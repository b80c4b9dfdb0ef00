#include "app/guide/VQNewGuideWindowController.h"

#include "ui/appkit/Animator.h"
#include "ui/appkit/Application.h"
#include "ui/appkit/Timers.h"

namespace vq::app {

namespace appkit = ui::appkit;

VQNewGuideWindowController::VQNewGuideWindowController() : WindowController(kNewGuideWindowControllerNib) {}

// The arrows hold it weakly: nothing to clear (its outlets may be gone first, as when a check
// loads its file into contents of its own).
VQNewGuideWindowController::~VQNewGuideWindowController() = default;

const appkit::ClassTable& VQNewGuideWindowController::table() {
    static const appkit::ClassTable t =
        appkit::ClassTableOf<VQNewGuideWindowController>("VQNewGuideWindowController", &WindowController::table())
            .outlet("image", &VQNewGuideWindowController::image)
            .outlet("newImageView", &VQNewGuideWindowController::newImageView)
            .outlet("pictureView", &VQNewGuideWindowController::pictureView)
            .outlet("mouseLeftDirectionView", &VQNewGuideWindowController::mouseLeftDirectionView)
            .outlet("mouseRightDirectionView", &VQNewGuideWindowController::mouseRightDirectionView);
    return t;
}

std::string VQNewGuideWindowController::pictureName(int n) {
    return "newGuidePicture-" + std::to_string(n) + ".png";
}

bool VQNewGuideWindowController::respondsToSelector(appkit::Selector s) const {
    using namespace GuideArrowSel;
    return among(s, {LeftEntered, LeftExited, LeftDown, LeftUp, RightEntered, RightExited, RightDown, RightUp});
}

void VQNewGuideWindowController::windowDidLoad() {
    ui::Window* w = window();
    if (!w) return;
    const auto* app = appkit::AppKitApplication::current();
    const auto& strings = app ? app->services().strings : nullptr;
    w->setTitle(strings ? strings->text(kTitleKey) : kTitleKey);
    // The content view would be layer-backed here; the model animates every view alike.
    if (pictureView && image) {
        image->setFrame(pictureView->bounds());
        pictureView->addSubview(image->shared_from_this());
    }
    if (mouseLeftDirectionView) mouseLeftDirectionView->setDelegate(this);
    if (mouseRightDirectionView) mouseRightDirectionView->setDelegate(this);
    if (image) image->setImageNamed(pictureName(1));
    imageNum_ = 0;
}

ui::ImageView* VQNewGuideWindowController::shownImageView() const {
    if (!pictureView) return nullptr;
    // During a turn both are there; the one that came in last is the one shown.
    const auto& subs = pictureView->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (it->get() == image || it->get() == newImageView) return static_cast<ui::ImageView*>(it->get());
    return nullptr;
}

void VQNewGuideWindowController::turnPage(ui::Edge from, int picture) {
    if (!pictureView || !image || !newImageView) return;
    // 1. The hidden view: the one not shown (it may still be sliding out of a turn that runs).
    ui::ImageView* hidden = shownImageView() == image ? newImageView : image;
    std::shared_ptr<ui::View> incoming = hidden->shared_from_this();
    hidden->removeFromSuperview();
    // 2. Its picture.
    hidden->setImageNamed(pictureName(picture));
    // 3. The push from that side, 1 s, for the holder's subviews.
    appkit::setAnimation(*pictureView, "subviews",
                         appkit::Transition{appkit::TransitionType::Push, from, kPageTurnSec});
    // 4. Through the animator, in place of the shown one, at the holder's bounds.
    hidden->setFrame(pictureView->bounds());
    appkit::animator(*pictureView).replaceSubviews(std::move(incoming));
}

void VQNewGuideWindowController::onMouseDownRightDirectionView(VQMouseRightDirectionView*) {
    if (imageNum_ < kPictureCount - 1) {
        turnPage(ui::Edge::Right, static_cast<int>(imageNum_) + 2);
        ++imageNum_;
    } else if (imageNum_ == kPictureCount - 1) {
        reportPlayOver();
        ++imageNum_;
    }
    // Past the last page nothing is left to do: the guide has ended.
}

void VQNewGuideWindowController::onMouseDownLeftDirectionView(VQMouseLeftDirectionView*) {
    if (imageNum_ == 0) return;
    // After the end (imageNum 8) the last picture still shows; going back starts from it.
    if (imageNum_ > kPictureCount - 1) imageNum_ = kPictureCount - 1;
    if (imageNum_ == 0) return;
    turnPage(ui::Edge::Left, static_cast<int>(imageNum_));
    --imageNum_;
}

void VQNewGuideWindowController::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    reportPlayOver();
}

void VQNewGuideWindowController::reportPlayOver() {
    // Once: the last page's arrow and a later close would otherwise start the application twice.
    if (playOverReported_) return;
    playOverReported_ = true;
    // The opener releases this controller in its answer; it, and the window it holds, stay until
    // this run of the loop is over.
    if (auto self = weak_from_this().lock()) appkit::performAfterDelay(self, 0, [] {});
    appkit::sendIfAnswers(delegate_, appkit::sel("newGuideWindowPlayOver"),
                          [](VQNewGuideWindowControllerDelegate& d) { d.newGuideWindowPlayOver(); });
}

} // namespace vq::app
