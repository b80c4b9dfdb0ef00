#pragma once
// One thumbnail of the share strip: a snapshot's picture with its share and open buttons. Its
// share button tells the delegate which picture to share.
// Its outward side: the face shows the picture or the default one, nothing more yet.
#include <memory>
#include <optional>
#include <string>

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

class VQShareTwitterViewController : public ui::appkit::NibObject {
public:
    VQShareTwitterViewController();
    ~VQShareTwitterViewController() override;
    const char* className() const { return "VQShareTwitterViewController"; }

    ui::View* view();
    const ui::appkit::NibLoadResult& loadResult() const { return loadResult_; }

    // Not retained.
    void setDelegate(VQShareTwitterViewControllerDelegate* d) { delegate_.reset(d); }
    void setImageURL(std::optional<std::string> path) { imageURL_ = std::move(path); }
    const std::optional<std::string>& imageURL() const { return imageURL_; }
    void setDeviceNumber(std::string serial) { deviceNumber_ = std::move(serial); }
    const std::string& deviceNumber() const { return deviceNumber_; }
    // The picture, or the default one with the share and open buttons disabled when there is none.
    void showImage();

    // Interface actions.
    void shareImage(ui::View* sender);

    // Outlets.
    ui::ImageView* imageView = nullptr;
    ui::Button* shareButton = nullptr;
    ui::Button* openButton = nullptr;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    ui::appkit::Weak<VQShareTwitterViewControllerDelegate> delegate_;
    std::optional<std::string> imageURL_;
    std::string deviceNumber_;
    std::shared_ptr<ui::View> view_;
    ui::appkit::NibLoadResult loadResult_;
};

} // namespace vq::app
