// The grid window's share strip: the bottom toolbar's row of snapshot thumbnails of the selected
// camera, collapsed to one or spread over the toolbar, newest picture first; and the share windows
// it opens, one per picture.
#include "app/main/ToolbarRules.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "ui/appkit/Application.h"

namespace vq::app {

using toolbar::kArrowDelaySec;
using toolbar::kStripMoveSec;

// ---- expanding and collapsing

// The arrows come back once the strip is on its way; a window closed meanwhile is not kept for it,
// and a strip moved the other way meanwhile keeps the arrows of its new state (else a quick
// collapse and expand would show the expand arrow on the expanded strip).
void VQMultiVideoWindowController::afterArrowDelay(void (VQMultiVideoWindowController::*show)()) {
    std::weak_ptr<VQMultiVideoWindowController> self =
        std::static_pointer_cast<VQMultiVideoWindowController>(shared_from_this());
    const bool expanded = isShareTargetViewExpand_;
    ui::appkit::performAfterDelay(std::make_shared<char>(0), kArrowDelaySec, [self, show, expanded] {
        auto c = self.lock();
        if (c && c->isShareTargetViewExpand_ == expanded) ((*c).*show)();
    });
}

void VQMultiVideoWindowController::expandShareTwitterView(ui::View*) {
    isShareTargetViewExpand_ = true;
    layoutShareImage();
    if (shareTwitterExpandButton) shareTwitterExpandButton->setHidden(true);
    if (shareTwitterView && shareTwitterExpandView) {
        shareTwitterView->animateFrame(shareTwitterExpandView->frame(), kStripMoveSec);
        shareTwitterView->setAutoresizing(ui::FlexibleWidth);
    }
    afterArrowDelay(&VQMultiVideoWindowController::showShareTwitterRightButton);
}

void VQMultiVideoWindowController::collapseShareTwitterView(ui::View*) {
    isShareTargetViewExpand_ = false;
    if (shareTwitterCollapseButton) shareTwitterCollapseButton->setHidden(true);
    if (downBoxSeperateButton) downBoxSeperateButton->setHidden(false);
    if (shareTwitterView && shareTwitterCollapseView) {
        shareTwitterView->animateFrame(shareTwitterCollapseView->frame(), kStripMoveSec);
        shareTwitterView->setAutoresizing(ui::FlexibleRightMargin);
    }
    afterArrowDelay(&VQMultiVideoWindowController::showShareTwitterLeftButton);
}

void VQMultiVideoWindowController::showShareTwitterLeftButton() {
    if (shareTwitterExpandButton) shareTwitterExpandButton->setHidden(false);
    layoutShareImage();
}

void VQMultiVideoWindowController::showShareTwitterRightButton() {
    if (shareTwitterCollapseButton) shareTwitterCollapseButton->setHidden(false);
    if (downBoxSeperateButton) downBoxSeperateButton->setHidden(true);
}

// ---- layout

void VQMultiVideoWindowController::layoutShareImage() {
    auto make = [this] {
        auto t = std::make_shared<VQShareTwitterViewController>();
        t->setDelegate(this);
        return t;
    };
    const double expandedWidth = shareTwitterExpandView ? shareTwitterExpandView->frame().width : 0;
    if (toolbar::layoutStrip(shareTwitterViewArray_, shareTwitterView, isShareTargetViewExpand_, expandedWidth, make))
        updateShareImage();
}

// ---- the pictures

void VQMultiVideoWindowController::updateShareImage() {
    GridVideoView* v = playingSelection();
    toolbar::fillStrip(shareTwitterViewArray_, v ? v->getTerDevice() : nullptr);
}

// ---- share windows

void VQMultiVideoWindowController::onShareTwitterWithImagePath(const std::string& path) {
    if (path.empty()) return;
    for (auto& w : shareTwitterWindowArray_) {
        if (w->getImagePath() == path) {
            w->showWindow();
            return;
        }
    }
    auto w = std::make_shared<VQShareTwitterWindowController>();
    w->setDelegate(this);
    w->setImagePath(path);
    shareTwitterWindowArray_.push_back(w);
    w->showWindow();
}

void VQMultiVideoWindowController::onShareTwitterWindowClose(VQShareTwitterWindowController& w) {
    for (size_t i = shareTwitterWindowArray_.size(); i-- > 0;) {
        if (shareTwitterWindowArray_[i].get() != &w) continue;
        // The window is telling this from inside its own call: it lives until that returns.
        std::shared_ptr<VQShareTwitterWindowController> keep = shareTwitterWindowArray_[i];
        shareTwitterWindowArray_.erase(shareTwitterWindowArray_.begin() + long(i));
        ui::appkit::performAfterDelay(keep, 0, [] {});
        return;
    }
}

void VQMultiVideoWindowController::onShareTwitterWindowDone(VQShareTwitterWindowController& w) {
    if (ui::Window* win = w.window()) win->orderOut();
    onShareTwitterWindowClose(w);
}

} // namespace vq::app
