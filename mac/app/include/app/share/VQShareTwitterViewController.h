#pragma once
// One thumbnail of the share strip: a snapshot's picture, with a share button and a show-the-file
// button that appear while the mouse is over it. Its share button tells the delegate which picture
// to share; the file button shows it in the file manager and the open action opens it with its
// application, both through the desktop shell.
#include <memory>
#include <optional>
#include <string>

#include "app/track/VQTrackView.h"
#include "ui/appkit/Nib.h"
#include "ui/appkit/Selectors.h"
#include "ui/controls/Controls.h"

namespace vq::app {

inline constexpr const char* kShareTwitterViewNib = "VQShareTwitterViewController";
inline constexpr const char* kDefaultCaptureImage = "DefaultCapture.png";
inline constexpr double kShareThumbnailWidth = 120;

class VQShareTwitterViewControllerDelegate : public ui::appkit::Answering {
public:
    virtual void onShareTwitterWithImagePath(const std::string&) {}
};

class VQShareTwitterViewController : public ui::appkit::NibObject, public VQTrackViewDelegate {
public:
    VQShareTwitterViewController();
    ~VQShareTwitterViewController() override;
    const char* className() const { return "VQShareTwitterViewController"; }

    ui::View* view();
    const ui::appkit::NibLoadResult& loadResult() const { return loadResult_; }

    // Not retained.
    void setDelegate(VQShareTwitterViewControllerDelegate* d) { delegate_.reset(d); }
    // The snapshot's location: a file URL in text form or an absolute path; none for an empty slot.
    void setImageURL(std::optional<std::string> path) { imageURL_ = std::move(path); }
    const std::optional<std::string>& imageURL() const { return imageURL_; }
    void setDeviceNumber(std::string serial) { deviceNumber_ = std::move(serial); }
    const std::string& deviceNumber() const { return deviceNumber_; }
    // The picture with both buttons enabled (an empty picture when its file is gone), or the
    // default one with both disabled when there is no location.
    void showImage();

    void awakeFromNib() override;

    // Interface actions.
    void shareImage(ui::View* sender);
    void openImageFolder(ui::View* sender);
    void openImage(ui::View* sender);

    // The track view's reports: the buttons show while the mouse is over the thumbnail.
    void onMouseEnteredTrackView(VQTrackView*) override;
    void onMouseExitedTrackView(VQTrackView*) override;
    void onMouseDownTrackView(VQTrackView*) override {}
    void onMouseUpTrackView(VQTrackView*) override {}
    bool respondsToSelector(ui::appkit::Selector s) const override {
        return among(s, {TrackViewSel::Entered, TrackViewSel::Exited, TrackViewSel::Down, TrackViewSel::Up});
    }

    // Outlets.
    ui::ImageView* imageView = nullptr;
    VQTrackView* trackView = nullptr;
    ui::Button* shareTwitterButton = nullptr;
    ui::Button* openFileButton = nullptr;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    // The location's local path; empty without one.
    std::string path() const;
    ui::appkit::Weak<VQShareTwitterViewControllerDelegate> delegate_;
    std::optional<std::string> imageURL_;
    std::string deviceNumber_;
    std::shared_ptr<ui::View> view_;
    ui::appkit::NibLoadResult loadResult_;
};

} // namespace vq::app
