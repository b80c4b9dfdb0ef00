/*
 * Runs a window that shows several cameras in a square grid, with fading toolbars, a movement pad
 * and an account and device panel. Loading places the widgets, picks a grid size, lays out the
 * grid, selects the first view and starts a repeating quality timer. One shared pointer, the
 * selected view, ties the rest together: selecting a view copies its state into the buttons and
 * menus, and pad presses act on it. Closing stops the playing views first, and goes straight to
 * logout or quitting when none plays. Releasing then detaches the delegates and drops the views.
 */
#include "app/main/VQMultiVideoWindowController.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/image/ImageFile.h"
#include "app/lan/LanSettings.h"
#include "app/main/ToolbarRules.h"
#include "session/CamConnection.h"
#include "ui/appkit/Application.h"
#include "ui/appkit/Coordinates.h"

namespace vq::app {

using ui::ButtonState;
using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;
using ui::appkit::ScheduledTimer;

namespace {

using toolbar::kPadBackgroundImage;

// The cloud connection behind the window's account view; it goes with the connection.
class CamConnectionSession : public AccountSession {
public:
    explicit CamConnectionSession(sdk::CamConnection* c) : c_(c) {}
    bool isLoggedIn() const override { return c_ && c_->isLoggedIn(); }
    // Without a connection every method answers like a logged-out account, with false or an empty
    // list, and error is left unwritten because the call behind && never runs.
    bool logout(double timeoutSec, sdk::SdkError* error) override { return c_ && c_->logout(timeoutSec, error); }
    std::vector<sdk::TermDeviceRef> deviceArray() const override {
        return c_ ? c_->getDeviceArray() : std::vector<sdk::TermDeviceRef>{};
    }
    bool refreshNetworkDeviceList(double timeoutSec, sdk::SdkError* error) override {
        return c_ && c_->refreshNetworkDeviceList(timeoutSec, error);
    }

private:
    // Borrowed and never deleted here; it may be null, so each method tests it before use.
    sdk::CamConnection* c_;
};

// A missing key and a key with empty text give the same result, so callers cannot tell them apart;
// integerOf rejects both.
std::string valueOf(const std::map<std::string, std::string>& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? std::string{} : it->second;
}

// A whole decimal number, or nothing: a menu's selection stays when the camera's value is not one.
bool integerOf(const std::string& s, long& out) {
    // Nine characters at most, sign included, keep the value below 1,000,000,000, so the sum
    // cannot overflow even where long has 32 bits.
    if (s.empty() || s.size() > 9) return false;
    long v = 0;
    size_t i = s[0] == '-' ? 1 : 0;
    // A lone minus sign has no digits and is refused rather than read as 0.
    if (i == s.size()) return false;
    // "720" builds up as 7, 72, 720; "12x" fails at the x. Spaces and a leading plus sign fail in
    // the same way.
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    // The result is written only on success, so a failed parse leaves the caller's variable as it
    // was.
    out = s[0] == '-' ? -v : v;
    return true;
}

// Takes a null button, so callers can pass an outlet without checking that it is connected.
void setOn(ui::Button* b, bool on) {
    if (b) b->setState(on ? ButtonState::On : ButtonState::Off);
}

} // namespace

// Takes the loss as a fraction, and each bound belongs to the worse picture: 0.01f already gives
// Four, and 0.025 gives Three. From 0.04f upward the answer is One.
const char* qualityImageForLossRate(float r) {
    if (r < 0.01f) return "NetworkQuality-Five.png";
    if (r < 0.02f) return "NetworkQuality-Four.png";
    if (r < 0.03f) return "NetworkQuality-Three.png";
    if (r < 0.04f) return "NetworkQuality-Two.png";
    return "NetworkQuality-One.png";
}

// Keeps an idle cell free for the next camera until the largest size is reached. A full grid grows
// by one step, so 4 playing in a grid of 4 gives 9. A grid shrinks only when the smaller one would
// still have a free cell: 16 goes to 9 at 8 playing, not at 9. One call moves one step, so 16 with
// 2 playing gives 9, and another call gives 4.
int gridSizeFor(int layout, int playing) {
    // The largest grid stays at 25 however few views play; no later rule gets to shrink it.
    if (layout == 25) return 25;
    if (playing == layout && layout == 4) return 9;
    if (playing == layout && layout == 9) return 16;
    if (playing == layout && layout == 16) return 25;
    if (layout == 16 && playing <= 8) return 9;
    if (layout == 9 && playing <= 3) return 4;
    return layout;
}

VQMultiVideoWindowController::VQMultiVideoWindowController() : WindowController(kMultiVideoWindowNib) {
    // videoViewLayout makes its new cells through this function and so does not name the concrete
    // view type.
    makeVideoView_ = [] { return std::make_shared<LiveGridVideoView>(); };
    userViewController_ = std::make_shared<VQUserViewController>();
    userViewController_->setDelegate(this);
    localcamConnection_ = makeLocalSetting();
    results_ = makeResults(this);
    // Cameras playing nowhere report their property results here.
    idleCameraDelegate_ = makeIdleCameraResults(this);
    // This function and the search below capture the plain this pointer, so neither may be called
    // once the controller is gone.
    softwareSettingMaker_ = [this] { return makeSoftwareSettingWindow(); };
    if (localcamConnection_) localcamConnection_->setDelegate(localSettingResults());
    localSearch_ = [this] {
        // No filter; its result goes to the LAN client's delegate, and a refusal shows nothing.
        sdk::SdkError error{};
        localcamConnection_->searchIPCam(nullptr, kLocalSearchSec, &error);
    };
}

// The track views hold this window weakly; its outlets may already dangle here.
VQMultiVideoWindowController::~VQMultiVideoWindowController() = default;

// Ties names given as text to the members they stand for. The compiler checks only the member half
// of each pair, so the text has to be kept exactly as it is looked up, unusual spelling and
// capitals included.
const ClassTable& VQMultiVideoWindowController::table() {
    using C = VQMultiVideoWindowController;
    // Built once, on the first call, and chained to the base class's table so that the inherited
    // entries stay reachable.
    static const ClassTable t = ClassTableOf<C>("VQMultiVideoWindowController", &WindowController::table())
                                    .outlet("TargetView", &C::TargetView)
                                    .outlet("videoTargetView", &C::videoTargetView)
                                    .outlet("upBox", &C::upBox)
                                    .outlet("downBox", &C::downBox)
                                    .outlet("upTrackView", &C::upTrackView)
                                    .outlet("downTrackView", &C::downTrackView)
                                    .outlet("userViewTargetView", &C::userViewTargetView)
                                    .outlet("advanceSettingTargetView", &C::advanceSettingTargetView)
                                    .outlet("upBoxUserButton", &C::upBoxUserButton)
                                    .outlet("upBoxDeviceButton", &C::upBoxDeviceButton)
                                    .outlet("upBoxHighDefinitionButton", &C::upBoxHighDefinitionButton)
                                    .outlet("upBoxAdancedSettingButton", &C::upBoxAdancedSettingButton)
                                    .outlet("downBoxPlayButton", &C::downBoxPlayButton)
                                    .outlet("downBoxlistenButton", &C::downBoxlistenButton)
                                    .outlet("downBoxVideoRecordButton", &C::downBoxVideoRecordButton)
                                    .outlet("downBoxSpeakButton", &C::downBoxSpeakButton)
                                    .outlet("downBoxSeperateButton", &C::downBoxSeperateButton)
                                    .outlet("yuntaiTargetView", &C::yuntaiTargetView)
                                    .outlet("yunTaiView", &C::yunTaiView)
                                    .outlet("yunTaiImageView", &C::yunTaiImageView)
                                    .outlet("yunTaiUpTrackView", &C::yunTaiUpTrackView)
                                    .outlet("yunTaiRightTrackView", &C::yunTaiRightTrackView)
                                    .outlet("yunTaiDownTrackView", &C::yunTaiDownTrackView)
                                    .outlet("yunTaiLeftTrackView", &C::yunTaiLeftTrackView)
                                    .outlet("yunTaiMiddleTrackView", &C::yunTaiMiddleTrackView)
                                    .outlet("yunTaiOnePositionButton", &C::yunTaiOnePositionButton)
                                    .outlet("yunTaiTwoPositionButton", &C::yunTaiTwoPositionButton)
                                    .outlet("yunTaiThreePositionButton", &C::yunTaiThreePositionButton)
                                    .outlet("yunTaiFourPositionButton", &C::yunTaiFourPositionButton)
                                    .outlet("yunTaiAddOnePositionButton", &C::yunTaiAddOnePositionButton)
                                    .outlet("yunTaiAddTwoPositionButton", &C::yunTaiAddTwoPositionButton)
                                    .outlet("yunTaiAddThreePositionButton", &C::yunTaiAddThreePositionButton)
                                    .outlet("yunTaiAddFourPositionButton", &C::yunTaiAddFourPositionButton)
                                    .outlet("yunTaiMAXButton", &C::yunTaiMAXButton)
                                    .outlet("frameSizePupUpButton", &C::frameSizePupUpButton)
                                    .outlet("videoQualityPopUpButton", &C::videoQualityPopUpButton)
                                    .outlet("videoBitRatePopUpButton", &C::videoBitRatePopUpButton)
                                    .outlet("yunTaiSpeedPopUpButton", &C::yunTaiSpeedPopUpButton)
                                    .outlet("networkQualityImageView", &C::networkQualityImageView)
                                    .outlet("p2pImageView", &C::p2pImageView)
                                    .outlet("shareTwitterView", &C::shareTwitterView)
                                    .outlet("shareTwitterExpandView", &C::shareTwitterExpandView)
                                    .outlet("shareTwitterCollapseView", &C::shareTwitterCollapseView)
                                    .outlet("shareTwitterExpandButton", &C::shareTwitterExpandButton)
                                    .outlet("shareTwitterCollapseButton", &C::shareTwitterCollapseButton)
                                    .action("showUserView:", &C::showUserView)
                                    .action("showDeviceView:", &C::showDeviceView)
                                    .action("showAdvancedSettingView:", &C::showAdvancedSettingView)
                                    .action("setFullFrame:", &C::setFullFrame)
                                    .action("moveVideoUp:", &C::moveVideoUp)
                                    .action("moveVideoRight:", &C::moveVideoRight)
                                    .action("moveVideoDown:", &C::moveVideoDown)
                                    .action("moveVideoLeft:", &C::moveVideoLeft)
                                    .action("resetTermDevice:", &C::resetTermDevice)
                                    // The toolbar's actions on the selected view and the share strip.
                                    .action("zoomOut:", &C::zoomOut)
                                    .action("zoomIn:", &C::zoomIn)
                                    .action("HScan:", &C::HScan)
                                    .action("VScan:", &C::VScan)
                                    .action("setHighDefinition:", &C::setHighDefinition)
                                    .action("setStandardDefinition:", &C::setStandardDefinition)
                                    .action("setfluency:", &C::setfluency)
                                    .action("setCloudDeckSpeed:", &C::setCloudDeckSpeed)
                                    .action("setFrameSize:", &C::setFrameSize)
                                    .action("setVideoQuality:", &C::setVideoQuality)
                                    .action("setVideoRate:", &C::setVideoRate)
                                    .action("capture:", &C::capture)
                                    .action("record:", &C::record)
                                    .action("listen:", &C::listen)
                                    .action("speak:", &C::speak)
                                    .action("playVideo:", &C::playVideo)
                                    .action("showSoftSettingView:", &C::showSoftSettingView)
                                    .action("showHelpView:", &C::showHelpView)
                                    .action("upBoxGoHomePage:", &C::upBoxGoHomePage)
                                    .action("showVideoTypeChooseView:", &C::showVideoTypeChooseView)
                                    .action("expandShareTwitterView:", &C::expandShareTwitterView)
                                    .action("collapseShareTwitterView:", &C::collapseShareTwitterView)
                                    // The pad's preset buttons.
                                    .action("yunTaiAddOnePosition:", &C::yunTaiAddOnePosition)
                                    .action("yunTaiAddTwoPosition:", &C::yunTaiAddTwoPosition)
                                    .action("yunTaiAddThreePosition:", &C::yunTaiAddThreePosition)
                                    .action("yunTaiAddFourPosition:", &C::yunTaiAddFourPosition)
                                    .action("yunTaiGotoOnePosition:", &C::yunTaiGotoOnePosition)
                                    .action("yunTaiGotoTwoPosition:", &C::yunTaiGotoTwoPosition)
                                    .action("yunTaiGotoThreePosition:", &C::yunTaiGotoThreePosition)
                                    .action("yunTaiGotoFourPosition:", &C::yunTaiGotoFourPosition);
    return t;
}

void VQMultiVideoWindowController::setUserViewController(std::shared_ptr<VQUserViewController> panel) {
    userViewController_ = std::move(panel);
    // The new panel has seen neither the delegate nor the connection, since the constructor and
    // setCamConnection gave them to the panel held at that time. A null panel is accepted and
    // simply leaves the window without one.
    if (userViewController_) {
        userViewController_->setDelegate(this);
        userViewController_->setCamConnection(camConnection_);
    }
}

void VQMultiVideoWindowController::setCamConnection(sdk::CamConnection* connection) {
    camConnection_ = connection;
    // The session is made even for a null connection; account_ is then set but reports that it is
    // not logged in, which is why callers test both.
    account_ = std::make_shared<CamConnectionSession>(connection);
    if (userViewController_) userViewController_->setCamConnection(connection);
}

// Presets count from 1, so 3 returns the third button, at index 2. A number outside 1 to 4 gives
// null, and so does an outlet that is not connected.
ui::Button* VQMultiVideoWindowController::goToButton(int n) const {
    ui::Button* b[4] = {yunTaiOnePositionButton, yunTaiTwoPositionButton, yunTaiThreePositionButton,
                        yunTaiFourPositionButton};
    return n >= 1 && n <= 4 ? b[n - 1] : nullptr;
}

// Uses the same numbering as goToButton, which lets refreshPresetImage pair the two buttons of one
// preset by index.
ui::Button* VQMultiVideoWindowController::storeButton(int n) const {
    ui::Button* b[4] = {yunTaiAddOnePositionButton, yunTaiAddTwoPositionButton, yunTaiAddThreePositionButton,
                        yunTaiAddFourPositionButton};
    return n >= 1 && n <= 4 ? b[n - 1] : nullptr;
}

// ---- load

void VQMultiVideoWindowController::windowDidLoad() {
    WindowController::windowDidLoad();
    auto& services = ui::appkit::AppKitApplication::shared().services();
    // A thumbnail folder set before loading wins; the service's folder is only the fallback.
    if (thumbnailFolder_.empty() && services.folders) thumbnailFolder_ = services.folders->thumbnails();

    // 1. The quality and link images at the top right of the title bar, the link image in the
    // corner: over the grid's top right cell they would be hidden behind its live view.
    ui::View& frameView = window_->titleBarView();
    const double frameWidth = frameView.frame().width;
    for (ui::ImageView* image : {p2pImageView, networkQualityImageView}) {
        if (!image) continue;
        if (image->superview() != &frameView) {
            // The outlet is a plain pointer and keeps nothing alive. This shared reference holds
            // the image between leaving its old parent and joining the title bar, as removal may
            // drop the last owner.
            auto owned = image->shared_from_this();
            image->removeFromSuperview();
            frameView.addSubview(std::static_pointer_cast<ui::View>(owned));
        }
    }
    if (p2pImageView) {
        const auto f = p2pImageView->frame();
        // In a title bar 1000 wide with images 30 wide, the link image starts at 970 and the
        // quality image at 940. Each offset uses the image's own width, so the two meet edge to
        // edge when their widths are equal.
        p2pImageView->setFrame({frameWidth - f.width, 0, f.width, f.height});
    }
    if (networkQualityImageView) {
        const auto f = networkQualityImageView->frame();
        networkQualityImageView->setFrame({frameWidth - 2 * f.width, 0, f.width, f.height});
    }
    clearQualityImages();

    // 2. The share strip in the bottom toolbar, collapsed.
    if (shareTwitterView && downBox && shareTwitterView->superview() != downBox) {
        // Held for the same reason as the images above: the strip must outlive the moment when it
        // has no parent.
        auto owned = shareTwitterView->shared_from_this();
        shareTwitterView->removeFromSuperview();
        downBox->addSubview(std::static_pointer_cast<ui::View>(owned));
    }
    // The flag and the two hidden states describe one condition and have to change together.
    isShareTargetViewExpand_ = false;
    if (shareTwitterExpandView) shareTwitterExpandView->setHidden(true);
    if (shareTwitterCollapseView) shareTwitterCollapseView->setHidden(false);
    loadToolbarAndShareStrip();

    // 3. The grid size from the views already there.
    const size_t n = videoViewControllerArray_.size();
    // Picks the smallest grid that holds the views: none to 4 give 4, 7 give 9, 17 give 25. Above
    // 25 the current size is kept.
    videoLayoutType_ = n <= 4 ? 4 : n <= 9 ? 9 : n <= 16 ? 16 : n <= 25 ? 25 : videoLayoutType_;
    // Has to come before the selection below, because it fills the empty cells and so creates the
    // views when none were there.
    videoViewLayout();
    isWindowLoad_ = true;

    // 4. The first view selected.
    if (!videoViewControllerArray_.empty()) {
        GridVideoView* first = videoViewControllerArray_.front().get();
        setViewState(first);
        videoViewHasSelected(first);
    }

    // 5. The account.
    if (account_ && account_->isLoggedIn()) {
        if (userViewController_) userViewController_->loginSuccess();
        if (upBoxUserButton) upBoxUserButton->setImages("User_5.png");
        if (upBoxDeviceButton) upBoxDeviceButton->setImages("ShowDevice_2.png");
    } else {
        // Only the exact text "yes" counts as automatic login; a missing setting, or no settings
        // service at all, counts as no and opens the account panel.
        const auto autoLogin = services.defaults ? services.defaults->text(kAutoLoginDefault) : std::nullopt;
        if (autoLogin.value_or("") != "yes") {
            setOn(upBoxUserButton, true);
            if (upBox) upBox->setAlpha(1.0);
            showUserView(upBoxUserButton);
        }
    }

    // 6. The LAN list, or a search for one.
    if (!localDeviceList_.empty()) {
        // A list that arrived before the window loaded is handed to the panel as if a search had
        // just succeeded, so no new search is started.
        if (userViewController_) userViewController_->onLocalSearchIpcamSuccess(localDeviceList_);
    } else {
        refreshLocalDevice();
    }

    // 7. The quality image's refresh.
    networkQualityTimer_ = ui::appkit::scheduleTimer(
        kQualityRefreshSec, true, std::static_pointer_cast<VQMultiVideoWindowController>(shared_from_this()),
        &VQMultiVideoWindowController::refreshQualityImage);
}

void VQMultiVideoWindowController::refreshLocalDevice() {
    // The search is held in a replaceable function, which may be empty; then nothing happens.
    if (localSearch_) localSearch_();
}

// ---- the grid

void VQMultiVideoWindowController::videoViewLayout() {
    // Laying out the grid always ends single video mode, even when the grid's container is missing
    // and the method returns at once.
    isInSingleVideoType_ = false;
    if (!videoTargetView) return;
    const double W = videoTargetView->frame().width, H = videoTargetView->frame().height;

    // Idle views go, playing ones stay first in their order. An idle view that was never given a
    // camera is as good as a new one, and making a live view from its interface file costs far more
    // than placing it, so such views are kept (after the playing ones) in place of new views.
    const int k = videoLayoutType_ == 9 ? 3 : videoLayoutType_ == 16 ? 4 : videoLayoutType_ == 25 ? 5 : 2;
    std::vector<ViewRef> unused;
    // Walks backward so that erasing entry i does not shift the entries still to be visited.
    for (size_t i = videoViewControllerArray_.size(); i-- > 0;) {
        GridVideoView* v = videoViewControllerArray_[i].get();
        if (v->isPlaying()) continue;
        if (v->isUnused()) {
            // Inserting at the front undoes the backward walk: with idle views B and C in that
            // order, C is stored first and B then goes before it. The move leaves an empty slot
            // behind, which the erase below removes.
            unused.insert(unused.begin(), std::move(videoViewControllerArray_[i]));
        } else {
            // The pane has to leave the grid and the selection has to let go before the erase,
            // which may destroy the view; otherwise the selection would point at a dead object.
            if (ui::View* pane = v->view()) pane->removeFromSuperview();
            if (seletedVideoViewController_ == v) seletedVideoViewController_ = nullptr;
        }
        videoViewControllerArray_.erase(videoViewControllerArray_.begin() + long(i));
    }
    for (ViewRef& v : unused) {
        // Playing views already fill the front of the array. With 9 cells, 5 playing and 7 unused
        // views, four unused ones are kept and three are dropped.
        if (videoViewControllerArray_.size() < size_t(k * k)) {
            videoViewControllerArray_.push_back(std::move(v));
            continue;
        }
        // A surplus view gets the same farewell as a used idle one: pane off the grid, selection
        // cleared, and the grid's reference gone when unused goes out of scope.
        if (ui::View* pane = v->view()) pane->removeFromSuperview();
        if (seletedVideoViewController_ == v.get()) seletedVideoViewController_ = nullptr;
    }

    // Only cells still empty cost a new view. Playing views are never dropped, so the array could
    // stay longer than k * k; gridSizeFor avoids this by shrinking only when the playing views
    // fit.
    while (videoViewControllerArray_.size() < size_t(k * k)) {
        ViewRef v = makeVideoView_();
        v->setDelegate(this);
        v->setIsInSingleType(false);
        videoViewControllerArray_.push_back(std::move(v));
    }

    // A container of 1200 by 800 with k = 3 gives cells 400 wide and about 266.7 high; the sizes
    // are doubles and are not rounded here.
    const double w = W / k, h = H / k;
    double x = 0, y = 0;
    int placed = 0;
    for (auto& v : videoViewControllerArray_) {
        ui::View* pane = v->view();
        if (pane) {
            if (pane->superview() != videoTargetView) {
                // Keeps the pane alive while it changes parents.
                auto owned = pane->shared_from_this();
                pane->removeFromSuperview();
                videoTargetView->addSubview(std::static_pointer_cast<ui::View>(owned));
            }
            // Comes after the move, because the frame is set within the pane's current superview.
            ui::appkit::setFrameInSuperview(*pane, {x, y, w, h});
        }
        v->layoutImageView();
        ++placed;
        // The count is raised before this test. With k = 3 the third view makes it 3, the
        // remainder is 0, and the next view starts a new row. A view without a pane still uses up
        // its cell.
        if (placed % k != 0) {
            x += w;
        } else {
            x = 0;
            y += h;
        }
    }

    if (TargetView && window_) {
        ui::View& content = window_->contentView();
        if (TargetView->superview() != &content) {
            auto owned = TargetView->shared_from_this();
            TargetView->removeFromSuperview();
            content.addSubview(std::static_pointer_cast<ui::View>(owned));
        }
        // The frame is set on each layout, not only after a change of parent, so the view follows
        // the size of the window's content.
        TargetView->setFrame(content.bounds());
    }

    // Hover and press events for both bars and the pad reach this window through these delegates.
    // releaseWindow clears the same eight, so a track view added here belongs there too.
    for (VQTrackView* t : {upTrackView, downTrackView, yuntaiTargetView, yunTaiUpTrackView, yunTaiRightTrackView,
                           yunTaiDownTrackView, yunTaiLeftTrackView, yunTaiMiddleTrackView})
        if (t) t->setDelegate(this);
    // Only the five areas that padAction knows are marked as buttons; the two bars' areas and the
    // pad's own area are used for hovering.
    for (VQTrackView* t :
         {yunTaiUpTrackView, yunTaiRightTrackView, yunTaiDownTrackView, yunTaiLeftTrackView, yunTaiMiddleTrackView})
        if (t) t->setIsButtonTrackView(true);

    // Back to the resting state: the upper bar shows, while the lower bar and the pad stay
    // transparent until the mouse enters their track views.
    if (yunTaiView) yunTaiView->setAlpha(0.0);
    if (upBox) upBox->setAlpha(1.0);
    if (downBox) downBox->setAlpha(0.0);
    // The button goes off together with the settings pane hidden on the next line, so the two
    // agree.
    setOn(upBoxAdancedSettingButton, false);
    if (advanceSettingTargetView) advanceSettingTargetView->setHidden(true);
    layoutShareImage();

    // The array cannot be empty here: k is at least 2, so the loop above left four views or more.
    // A completed layout therefore always ends with the first view selected.
    GridVideoView* first = videoViewControllerArray_.front().get();
    videoViewHasSelected(first);
}

void VQMultiVideoWindowController::judgeVideViewIsFullFilled() {
    int playing = 0;
    for (auto& v : videoViewControllerArray_)
        if (v->isPlaying()) ++playing;
    const int next = gridSizeFor(videoLayoutType_, playing);
    // An unchanged size must stop here, since a layout discards idle views that once had a camera
    // and resets the selection and the bars.
    if (next == videoLayoutType_) return;
    videoLayoutType_ = next;
    videoViewLayout();
}

// The one path by which a view becomes selected: the pointer, the marks on the views and the
// toolbar change together. With null, every view is told it is not selected, and the toolbar keeps
// what it showed because setViewState returns at once.
void VQMultiVideoWindowController::videoViewHasSelected(GridVideoView* view) {
    seletedVideoViewController_ = view;
    for (auto& v : videoViewControllerArray_) {
        if (v.get() == view)
            v->videoViewIsSelected();
        else
            v->videoViewIsNotSelected();
    }
    setViewState(view);
}

// Finds the grid's wrapper by the identity of the controller inside it; null means that the
// controller is not in the grid.
GridVideoView* VQMultiVideoWindowController::gridViewOf(const VQVideoViewController* real) const {
    for (auto& v : videoViewControllerArray_)
        if (v->controller() == real) return v.get();
    return nullptr;
}

// ---- the toolbar state

void VQMultiVideoWindowController::clearQualityImages() {
    if (networkQualityImageView) networkQualityImageView->clear();
    if (p2pImageView) p2pImageView->clear();
}

void VQMultiVideoWindowController::setViewState(GridVideoView* view) {
    if (!view) return;
    // Presets and the share image are refreshed before the test for playing, so an idle view
    // updates them as well.
    refreshPresetImage(view);
    updateShareImage();
    if (!view->isPlaying()) {
        // Undoes what an earlier playing camera may have left behind: a disabled high definition
        // button and a hidden first entry in the frame size menu.
        if (upBoxHighDefinitionButton) upBoxHighDefinitionButton->setEnabled(true);
        if (frameSizePupUpButton) {
            // A negative index means the menu has no entry with tag 0, so there is nothing to show
            // or hide.
            const int i = frameSizePupUpButton->list().indexOfTag(0);
            if (i >= 0) frameSizePupUpButton->list().setHidden(i, false);
        }
        if (window_) window_->setTitle(kIdleWindowTitle);
        setOn(downBoxPlayButton, false);
        if (downBoxSpeakButton) downBoxSpeakButton->setState(ButtonState::Off);
        setOn(downBoxlistenButton, false);
        setOn(downBoxVideoRecordButton, false);
        clearQualityImages();
        return;
    }

    const auto& config = view->configureDict();
    // Shared by the four menus below. Each reads it only after integerOf has succeeded, so a value
    // left by an earlier menu is never used.
    long value = 0;
    // The position in kFrameWidths is the menu tag. A width that is not in the table leaves the
    // menu's selection alone; the bit rate menu works the same way with its ten entries.
    if (frameSizePupUpButton && integerOf(valueOf(config, "width"), value))
        for (int tag = 0; tag < 4; ++tag)
            if (kFrameWidths[tag] == value) frameSizePupUpButton->list().selectTag(tag);
    // Quality runs from 1 to 5 in the settings but from 0 to 4 in the tags, so "3" selects tag 2.
    // Values outside the range are ignored.
    if (videoQualityPopUpButton && integerOf(valueOf(config, "quality"), value) && value >= 1 && value <= 5)
        videoQualityPopUpButton->list().selectTag(int(value - 1));
    if (videoBitRatePopUpButton && integerOf(valueOf(config, "bitrate"), value))
        for (int tag = 0; tag < 10; ++tag)
            if (kBitRates[tag] == value) videoBitRatePopUpButton->list().selectTag(tag);
    // Unlike the quality, the speed is itself the tag, with no shift.
    if (yunTaiSpeedPopUpButton && integerOf(valueOf(config, "configureHolderSpeed"), value))
        yunTaiSpeedPopUpButton->list().selectTag(int(value));

    setOn(downBoxPlayButton, true);
    setOn(downBoxlistenButton, view->isAudioPlayInRuning());
    // For a playing view, speaking shows through the button's picture; its On or Off state is not
    // touched here.
    if (downBoxSpeakButton)
        downBoxSpeakButton->setImages(view->isAudioRecordInRuning() ? "Speak_3.png" : "Speak_1.png");
    setOn(downBoxVideoRecordButton, view->isVideoRecordInRuning());

    const sdk::TermDeviceRef device = view->getTerDevice();
    if (window_ && device) {
        // Shown as it stands: a name is text, never a format.
        const std::string name = device->deviceName.value_or("");
        const std::string serial = device->deviceNumber.value_or("");
        // The name comes first. Without one, a camera added by address shows its local IP, because
        // its serial is only the shared marker, and any other camera shows its serial. With no
        // device the old title stays.
        window_->setTitle(!name.empty()                     ? name
                          : serial == kAddedByAddressSerial ? device->localIp.value_or("")
                                                            : serial);
    }
    // False when the device is unknown. This one flag sets opposite things: when true, high
    // definition and the tag 0 frame size are offered and the full frame button is disabled; when
    // false, the reverse.
    const bool wide = device && device->platform.value_or("") == kNoFullPanePlatform;
    if (upBoxHighDefinitionButton) upBoxHighDefinitionButton->setEnabled(wide);
    if (frameSizePupUpButton) {
        const int i = frameSizePupUpButton->list().indexOfTag(0);
        if (i >= 0) frameSizePupUpButton->list().setHidden(i, !wide);
    }
    if (yunTaiMAXButton) {
        yunTaiMAXButton->setEnabled(!wide);
        setOn(yunTaiMAXButton, !wide && view->isFullScreenFlag());
    }
    const std::string forward = valueOf(config, "Forward-Flags");
    if (p2pImageView) {
        // The text must match exactly. Any other value, or a missing key, leaves the link image as
        // it was.
        if (forward == "False") p2pImageView->setImageNamed("NetworkStyle-P2P.png");
        if (forward == "True") p2pImageView->setImageNamed("NetworkStyle-Relay.png");
    }
    // The best picture stands in until refreshQualityImage next puts in one based on the measured
    // loss rate.
    if (networkQualityImageView) networkQualityImageView->setImageNamed("NetworkQuality-Five.png");
}

void VQMultiVideoWindowController::refreshQualityImage(ScheduledTimer&) {
    if (isInSingleVideoType_) return;
    // The selection may be null between layouts or after release, and a selected view may have
    // stopped; both cases clear the two images instead of leaving old readings on show.
    GridVideoView* v = seletedVideoViewController_;
    if (!v || !v->isPlaying()) {
        clearQualityImages();
        return;
    }
    // Once the timer has been invalidated, a late call no longer sets a picture.
    if (networkQualityTimer_.isValid() && networkQualityImageView)
        networkQualityImageView->setImageNamed(qualityImageForLossRate(v->getLostRate()));
}

void VQMultiVideoWindowController::refreshPresetImage(GridVideoView* view) {
    // Index 0 in both arrays belongs to preset 1. The two must keep the same order, since they are
    // handed over as pairs.
    ui::Button* const go[4] = {goToButton(1), goToButton(2), goToButton(3), goToButton(4)};
    ui::Button* const store[4] = {storeButton(1), storeButton(2), storeButton(3), storeButton(4)};
    toolbar::refreshPresetButtons(view, go, store, thumbnailFolder_);
}

// ---- clicks, hover and press

bool VQMultiVideoWindowController::respondsToSelector(ui::appkit::Selector s) const {
    // Lists the messages this window says it answers. A handler that is added without its selector
    // here would be passed over by any sender that asks first.
    return s == ui::appkit::sel("onMouseDownOnVideoView:") || s == TrackViewSel::Entered || s == TrackViewSel::Exited ||
           s == TrackViewSel::Down || s == TrackViewSel::Up || s == ui::appkit::sel("openTermDeviceSuccess:") ||
           s == ui::appkit::sel("openTermDeviceFail:") || s == ui::appkit::sel("closeTermDeviceSuccess:") ||
           s == ui::appkit::sel("closeTermDeviceFail:") || answersToolbarResult(s) ||
           s == ui::appkit::sel("newGuideWindowPlayOver");
}

// A click reported by a controller outside the grid finds no wrapper and is ignored.
void VQMultiVideoWindowController::onMouseDownOnVideoView(VQVideoViewController* view) {
    if (GridVideoView* v = gridViewOf(view)) onMouseDownOnGridView(v);
}

// True only if the panel's view exists and sits in its target, so a caller that gets true may use
// userViewController_ and its view without testing them again.
bool VQMultiVideoWindowController::panelIsPlaced() const {
    ui::View* panel = userViewController_ ? userViewController_->view() : nullptr;
    return panel && userViewTargetView && panel->superview() == userViewTargetView;
}

void VQMultiVideoWindowController::fadeOut(ui::View* v) {
    // Changes only the transparency; the view keeps its place and is not marked hidden.
    if (v) v->animateAlpha(0.0, kToolbarFadeSec);
}

void VQMultiVideoWindowController::onMouseDownOnGridView(GridVideoView* view) {
    // A click on the grid closes the device list but leaves the account page open.
    if (panelIsPlaced() && userViewController_->isDeviceViewShow()) {
        userViewController_->view()->removeFromSuperview();
        setOn(upBoxDeviceButton, false);
        fadeOut(upBox);
    }
    if (advanceSettingTargetView) advanceSettingTargetView->setHidden(true);
    setOn(upBoxAdancedSettingButton, false);
    // An account page that is still placed holds the upper bar in view; otherwise the bar fades.
    if (!panelIsPlaced()) fadeOut(upBox);
    videoViewHasSelected(view);
}

const char* VQMultiVideoWindowController::padPicture(VQTrackView* v, const char* suffix) const {
    const toolbar::PadAreas pad{yunTaiUpTrackView, yunTaiRightTrackView, yunTaiDownTrackView, yunTaiLeftTrackView,
                                yunTaiMiddleTrackView};
    // Only the suffix "_3" asks for the pressed picture; any other text gives the hover one.
    // Callers treat a null result as a view that is not part of the pad.
    return toolbar::padPicture(pad, v, std::string(suffix) == "_3");
}

void VQMultiVideoWindowController::onMouseEnteredTrackView(VQTrackView* v) {
    // Entering shows a bar at once, while leaving fades it over kToolbarFadeSec.
    if (v == upTrackView && upBox) upBox->setAlpha(1.0);
    if (v == downTrackView && downBox) downBox->setAlpha(1.0);
    if (v == yuntaiTargetView && yunTaiView) yunTaiView->setAlpha(1.0);
    if (const char* picture = padPicture(v, "_2"); picture && yunTaiImageView) yunTaiImageView->setImageNamed(picture);
}

void VQMultiVideoWindowController::onMouseExitedTrackView(VQTrackView* v) {
    if (v == upTrackView) {
        // The upper bar stays while the panel or the advanced settings are open, since both are
        // worked from its buttons.
        const bool advancedShows = advanceSettingTargetView && !advanceSettingTargetView->isHidden();
        if (!panelIsPlaced() && !advancedShows) fadeOut(upBox);
    }
    if (v == downTrackView) fadeOut(downBox);
    if (v == yuntaiTargetView) fadeOut(yunTaiView);
    // The picture is not used here; it only tells whether the view left was a pad area, so that
    // leaving a bar does not reset the pad's image.
    if (padPicture(v, "_2") && yunTaiImageView) yunTaiImageView->setImageNamed(kPadBackgroundImage);
}

void VQMultiVideoWindowController::onMouseDownTrackView(VQTrackView* v) {
    const char* picture = padPicture(v, "_3");
    // Track views off the pad stop here, so a press on a bar's area moves nothing.
    if (!picture) return;
    if (yunTaiImageView) yunTaiImageView->setImageNamed(picture);
    padAction(v);
}

void VQMultiVideoWindowController::onMouseUpTrackView(VQTrackView* v) {
    // Releasing goes back to the hover picture; the plain background returns when the mouse leaves
    // the area.
    if (const char* picture = padPicture(v, "_2"); picture && yunTaiImageView) yunTaiImageView->setImageNamed(picture);
}

// Each pad area maps to one method that table() also registers as an action, so both routes share
// the same code. The view passed along is ignored there.
void VQMultiVideoWindowController::padAction(VQTrackView* v) {
    if (v == yunTaiUpTrackView) moveVideoUp(v);
    if (v == yunTaiRightTrackView) moveVideoRight(v);
    if (v == yunTaiDownTrackView) moveVideoDown(v);
    if (v == yunTaiLeftTrackView) moveVideoLeft(v);
    if (v == yunTaiMiddleTrackView) resetTermDevice(v);
}

void VQMultiVideoWindowController::moveVideoUp(ui::View*) {
    // Null from playingSelection turns the press into no action; the other moves and the reset
    // rely on the same test.
    if (GridVideoView* v = playingSelection()) v->moveVideoUp();
}
void VQMultiVideoWindowController::moveVideoRight(ui::View*) {
    if (GridVideoView* v = playingSelection()) v->moveVideoRight();
}
void VQMultiVideoWindowController::moveVideoDown(ui::View*) {
    if (GridVideoView* v = playingSelection()) v->moveVideoDown();
}
void VQMultiVideoWindowController::moveVideoLeft(ui::View*) {
    if (GridVideoView* v = playingSelection()) v->moveVideoLeft();
}
void VQMultiVideoWindowController::resetTermDevice(ui::View*) {
    if (GridVideoView* v = playingSelection()) v->resetTermDevice();
}

// ---- panels

void VQMultiVideoWindowController::placePanel() {
    ui::View* panel = userViewController_ ? userViewController_->view() : nullptr;
    if (!panel || !userViewTargetView) return;
    // Moved only when it sits elsewhere, but resized on every call, so a panel already in place
    // still fits its target.
    if (panel->superview() != userViewTargetView) {
        auto owned = panel->shared_from_this();
        panel->removeFromSuperview();
        userViewTargetView->addSubview(std::static_pointer_cast<ui::View>(owned));
    }
    panel->setFrame(userViewTargetView->bounds());
}

void VQMultiVideoWindowController::showUserView(ui::View*) {
    if (!userViewController_) return;
    // The account and device buttons exclude each other: each of the two methods switches the
    // other's button off before turning the panel to its own page.
    if (upBoxDeviceButton && upBoxDeviceButton->state() == ButtonState::On) setOn(upBoxDeviceButton, false);
    toolbar::turnPanel(*userViewController_, false, panelIsPlaced(), [this] { placePanel(); });
}

void VQMultiVideoWindowController::showDeviceView(ui::View*) {
    if (!userViewController_) return;
    if (upBoxUserButton && upBoxUserButton->state() == ButtonState::On) setOn(upBoxUserButton, false);
    // True asks for the device page, false for the account page. turnPanel also learns whether the
    // panel is already placed and gets a function that places it.
    toolbar::turnPanel(*userViewController_, true, panelIsPlaced(), [this] { placePanel(); });
}

void VQMultiVideoWindowController::showAdvancedSettingView(ui::View*) {
    // Flips the pane from its own hidden state, with no separate flag; onMouseExitedTrackView
    // reads that same state.
    if (advanceSettingTargetView) advanceSettingTargetView->setHidden(!advanceSettingTargetView->isHidden());
}

void VQMultiVideoWindowController::setFullFrame(ui::View*) {
    GridVideoView* v = seletedVideoViewController_;
    if (!v || !v->isPlaying()) return;
    const sdk::TermDeviceRef device = v->getTerDevice();
    // Repeats the platform test by which setViewState enables the button, and also requires a
    // known device.
    if (device && device->platform.value_or("") != kNoFullPanePlatform) v->setFullScreen();
}

// ---- the window

void VQMultiVideoWindowController::windowDidResize(ui::Window&) {
    // The cells take their size from the container, so a resize needs the full layout, with all it
    // does to idle views.
    videoViewLayout();
    videoViewHasSelected(seletedVideoViewController_);
}

void VQMultiVideoWindowController::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    // Set before any view is stopped, so that a close result, however soon it comes, already finds
    // the window marked as closing.
    windowIsClose_ = true;
    bool anyPlaying = false;
    for (auto& v : videoViewControllerArray_) {
        if (!v->isPlaying()) continue;
        anyPlaying = true;
        v->stopVideo();
    }
    if (anyPlaying) return; // the views' close results finish the close
    auto& app = ui::appkit::AppKitApplication::shared();
    // With no session to end, the application can quit at once.
    if (!account_ || !account_->isLoggedIn()) {
        app.terminate();
        return;
    }
    sdk::SdkError error{};
    // A refused logout brings no result to wait for, so the application quits here; an accepted
    // one does not end it at this point.
    if (!account_->logout(kCloseLogoutTimeoutSec, &error)) app.terminate();
}

bool VQMultiVideoWindowController::systemWillSleep() {
    bool anyPlaying = false;
    // In single video mode the live views are held in the other list, so that is the one to stop.
    const auto& views = isInSingleVideoType_ ? singleWindowViews_ : videoViewControllerArray_;
    for (auto& v : views) {
        if (!v->isPlaying()) continue;
        anyPlaying = true;
        v->stopVideo();
    }
    // Tells the caller whether any view was asked to stop; false means that nothing was playing.
    return anyPlaying;
}

void VQMultiVideoWindowController::releaseWindow() {
    // The delegates go first, so that no hover or press reaches the window while the rest is taken
    // apart.
    for (VQTrackView* t : {upTrackView, downTrackView, yuntaiTargetView, yunTaiUpTrackView, yunTaiRightTrackView,
                           yunTaiDownTrackView, yunTaiLeftTrackView, yunTaiMiddleTrackView})
        if (t) t->setDelegate(nullptr);
    releaseToolbarAndShareStrip();
    localSettingDict_.clear();
    localSettingArray_.clear();
    // The loop runs over addresses, so it empties the members themselves and not copies of them.
    for (DialogList* list : {&localAuthenWindowArray_, &setTermDeviceProtertyArray_, &setTermDeviceAdminInfoArray_,
                             &setTermDeviceVideoPasswordArray_, &internetProtertyWindowArray_})
        list->clear();
    addDeviceWindow_.reset();
    addLocalDeviceWindow_.reset();
    dialogOwner_.reset();
    releaseSingleWindows();
    singleWindowViews_.clear();
    // Cleared before the views it may point to are dropped.
    seletedVideoViewController_ = nullptr;
    // The grid's container shares ownership of each pane, so dropping the controllers alone would
    // leave the panes on screen.
    for (auto& v : videoViewControllerArray_)
        if (ui::View* pane = v->view()) pane->removeFromSuperview();
    videoViewControllerArray_.clear();
    // The panel is shared and may outlive this window's reference, so it must stop reporting here
    // before that reference goes.
    if (userViewController_) userViewController_->setDelegate(nullptr);
    userViewController_.reset();
    localcamConnection_.reset();
    localDeviceList_.clear();
    // The timer repeats and would go on firing until it is invalidated.
    networkQualityTimer_.invalidate();
}

} // namespace vq::app
