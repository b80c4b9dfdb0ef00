// The two ways into single-window mode: starting in it with one empty window, and splitting the
// running grid, where every playing live view moves (its stream untouched) into a window of its
// own opened where its cell was on the screen.
#include "app/main/VQMultiVideoWindowController.h"
#include "ui/Application.h"
#include "ui/appkit/Application.h"
#include "ui/appkit/Coordinates.h"

namespace vq::app {

namespace {

constexpr const char* kIsSingleTypeDefault = "qorv_ipcam_isSingleType";

} // namespace

VQMultiVideoWindowController::SingleWindowRef VQMultiVideoWindowController::makeSplitWindow() {
    SingleWindowRef w = makeSingleWindow_ ? makeSingleWindow_() : std::make_shared<VQSingleVideoWindowController>();
    if (!w) return nullptr;
    w->setDelegate(this);
    w->setCamConnection(camConnection_);
    w->setLoggedInCheck([account = account_] { return account && account->isLoggedIn(); });
    w->setIdleCameraDelegate(idleCameraDelegate_);
    w->setThumbnailFolder(thumbnailFolder_);
    return w;
}

void VQMultiVideoWindowController::startWithSingleType() {
    SingleWindowRef w = makeSplitWindow();
    if (!w) return;
    addWindowObserver(w.get());
    // A new live view starts in single-window mode, the window its delegate.
    w->setVideoViewController(makeVideoView_());
    videoViewWindowArray_.push_back(w);
    syncSingleWindowViews();
    w->showWindow();
    isInSingleVideoType_ = true;
    if (localDeviceList_.empty())
        refreshLocalDevice();
    else
        w->prepareForSingleViewWindow(localDeviceList_);
}

void VQMultiVideoWindowController::separateMultiWindow(ui::View*) {
    // Where each cell stands on the screen, read while the grid is still in the window.
    std::vector<ui::Point> cellOrigins;
    for (auto& v : videoViewControllerArray_) {
        ui::Point at{0, 0};
        if (ui::View* pane = v->view(); pane && pane->window())
            at = ui::appkit::convertPointToScreen(*pane->window(), ui::appkit::convertPointToWindow(*pane, {0, 0}));
        cellOrigins.push_back(at);
    }

    // 1. The grid page leaves the window, which hides.
    if (TargetView) TargetView->removeFromSuperview();
    if (isWindowLoaded())
        if (ui::Window* main = window()) main->orderOut();

    // 2. Playing views move into windows of their own; idle ones only leave the screen.
    const ui::Rect visible = ui::appkit::visibleFrameOf(ui::Application::shared().mainScreen());
    std::vector<ViewRef> views;
    views.swap(videoViewControllerArray_);
    for (size_t i = 0; i < views.size(); ++i) {
        const ViewRef& view = views[i];
        if (!view->isPlaying()) {
            if (ui::View* pane = view->view()) pane->removeFromSuperview();
            continue;
        }
        SingleWindowRef w = makeSplitWindow();
        if (!w) continue;
        w->setVideoViewController(view); // its delegate and single-window mode
        addWindowObserver(w.get());
        videoViewWindowArray_.push_back(w);
        if (ui::Window* win = w->window()) {
            bool placed = false;
            if (videoLayoutType_ == 4) {
                // The place its window had when it last went back to the grid (the frame's top left
                // as the model measures it), else the two-by-two tiling when two windows fit side
                // by side.
                const ui::Point remembered = view->videoViewWindowPoint();
                if (remembered.x != 0 || remembered.y != 0) {
                    win->setFrameOrigin(remembered);
                    placed = true;
                } else {
                    const ui::Rect f = ui::appkit::frameOf(*win);
                    ui::Point origin{};
                    if (ui::appkit::tiledOriginForCell(int(i), {f.width, f.height}, visible, origin)) {
                        ui::appkit::setFrameOrigin(*win, origin);
                        placed = true;
                    }
                }
            }
            if (!placed) ui::appkit::setFrameOrigin(*win, cellOrigins[i]);
        }
        w->showWindow();
        w->prepareForSingleViewWindow(localDeviceList_);
    }
    // 3. The grid is empty. No selection is kept: a view that moved lives only as long as its
    // window, and the way back selects again.
    seletedVideoViewController_ = nullptr;
    syncSingleWindowViews();

    // 4. Nothing played: one empty window.
    if (videoViewWindowArray_.empty()) startWithSingleType();

    // 5. Single-window mode, also at the next start.
    isInSingleVideoType_ = true;
    auto& services = ui::appkit::AppKitApplication::shared().services();
    if (services.defaults) services.defaults->setText(kIsSingleTypeDefault, "YES");
}

} // namespace vq::app
