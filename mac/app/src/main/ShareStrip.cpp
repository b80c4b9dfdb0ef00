// The grid window's share strip: the bottom toolbar's row of snapshot thumbnails of the selected
// camera, collapsed to one or spread over the toolbar, newest picture first; and the share windows
// it opens, one per picture.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "app/image/ImageFile.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "app/video/VideoRecording.h"
#include "ui/appkit/Application.h"
#include "ui/services/Resources.h"

namespace vq::app {

namespace {

constexpr int kSlotWidth = 120;
constexpr double kArrowDelaySec = 0.1;
constexpr double kStripMoveSec = 0.25;
constexpr const char* kStoreFilePathDefault = "qorv_ipcam_storeFilePath";

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first bytes of a regular file (not followed through a link), or nothing.
bool headOf(const std::string& path, std::string& head) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        char buf[32];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ok = n > 0;
        if (ok) head.assign(buf, size_t(n));
    }
    ::close(fd);
    return ok;
}

// The visible regular files directly in folder whose content is a picture the platform reads,
// as absolute paths. Subfolders (packages among them) are not entered.
std::vector<std::string> picturesIn(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string path = folder + "/" + e->d_name;
        std::string head;
        if (headOf(path, head) && ui::ImageTypeOf(head) != ui::ImageType::Unknown) out.push_back(path);
    }
    ::closedir(d);
    return out;
}

// The time order of a camera's snapshot names, "<serial's name>-Y-M-D-h-m-s.<ext>": a second
// snapshot of the same second is named with "-2", "-3" and so on before the extension, which
// plain text order would put before the first ("-2." sorts under "."). Such a name gets its counter
// as a padded number after the time; any other name is its own key.
std::string timeOrderKey(const std::string& path, const std::string& prefix) {
    std::string name = path.substr(path.rfind('/') + 1);
    if (prefix.empty() || name.compare(0, prefix.size(), prefix) != 0) return name;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > prefix.size()) name.erase(dot);
    std::vector<std::string> fields;
    for (size_t at = prefix.size();;) {
        const size_t dash = name.find('-', at);
        fields.push_back(name.substr(at, dash == std::string::npos ? std::string::npos : dash - at));
        if (dash == std::string::npos) break;
        at = dash + 1;
    }
    for (const std::string& f : fields)
        if (f.empty() || f.size() > 9 || f.find_first_not_of("0123456789") != std::string::npos) return name;
    if (fields.size() != 6 && fields.size() != 7) return name;
    std::string key = prefix;
    for (size_t i = 0; i < 6; ++i)
        key += fields[i] + "-";
    const std::string counter = fields.size() == 7 ? fields[6] : "1";
    key += std::string(9 - counter.size(), '0') + counter;
    return key;
}

void place(ui::View* parent, ui::View* child, ui::Point at) {
    if (!parent || !child) return;
    if (child->superview() != parent) {
        auto owned = child->shared_from_this();
        child->removeFromSuperview();
        parent->addSubview(std::static_pointer_cast<ui::View>(owned));
    }
    const ui::Rect f = child->frame();
    child->setFrame({at.x, at.y, f.width, f.height});
}

} // namespace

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
        shareTwitterViewArray_.push_back(t);
        return t;
    };
    auto drop = [this] {
        if (ui::View* v = shareTwitterViewArray_.back()->view()) v->removeFromSuperview();
        shareTwitterViewArray_.pop_back();
    };

    if (isShareTargetViewExpand_) {
        const int W = shareTwitterExpandView ? int(shareTwitterExpandView->frame().width) : 0;
        const size_t n = size_t(std::max(0, W / kSlotWidth));
        while (shareTwitterViewArray_.size() < n)
            make();
        while (shareTwitterViewArray_.size() > n)
            drop();
        if (n >= 2) {
            const int gap = (W - kSlotWidth * int(n)) / int(n - 1);
            for (size_t i = 0; i < n; ++i) {
                const double x = i + 1 == n ? 0 : W - kSlotWidth - int(i) * (kSlotWidth + gap);
                place(shareTwitterView, shareTwitterViewArray_[i]->view(), {x, 0});
            }
        } else if (n == 1) {
            place(shareTwitterView, shareTwitterViewArray_[0]->view(), {0, 0});
        }
        updateShareImage();
        return;
    }

    if (shareTwitterViewArray_.empty()) {
        place(shareTwitterView, make()->view(), {0, 0});
        return;
    }
    while (shareTwitterViewArray_.size() > 1)
        drop();
    place(shareTwitterView, shareTwitterViewArray_[0]->view(), {0, 0});
    updateShareImage();
}

// ---- the pictures

void VQMultiVideoWindowController::updateShareImage() {
    auto clearAll = [this] {
        for (auto& t : shareTwitterViewArray_) {
            t->setImageURL(std::nullopt);
            t->showImage();
            t->setDeviceNumber({});
        }
    };
    GridVideoView* v = playingSelection();
    const sdk::TermDeviceRef device = v ? v->getTerDevice() : nullptr;
    if (!device) return clearAll();

    const auto& services = ui::appkit::AppKitApplication::shared().services();
    const std::string serial = device->deviceNumber.value_or("");
    const auto store = services.defaults ? services.defaults->text(kStoreFilePathDefault) : std::nullopt;
    const std::string home = services.folders ? services.folders->home() : std::string{};
    // The live view's own folder rule, so a serial never names a place outside it.
    const std::string folder = cameraFolderOf(store, home, serial);
    if (folder.empty() || !isFolder(folder)) return clearAll();

    // Names carry the time as year to second: the greatest is the newest picture.
    const std::string prefix = fileNameOfSerial(serial) + "-";
    std::vector<std::pair<std::string, std::string>> pictures; // key, path
    for (std::string& path : picturesIn(folder))
        pictures.emplace_back(timeOrderKey(path, prefix), std::move(path));
    std::sort(pictures.begin(), pictures.end(), std::greater<>());
    size_t next = 0;
    for (size_t slot = shareTwitterViewArray_.size(); slot-- > 0;) {
        auto& t = shareTwitterViewArray_[slot];
        if (next < pictures.size()) {
            t->setImageURL(pictures[next++].second);
            t->showImage();
            t->setDeviceNumber(serial);
        } else {
            t->setImageURL(std::nullopt);
            t->showImage();
            t->setDeviceNumber({});
        }
    }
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
