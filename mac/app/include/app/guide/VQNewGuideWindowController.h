#pragma once
// The first-run guide: eight pictures paged by the arrow areas at the window's sides, each turn a
// 1 s push from the side the arrow points away from. The right arrow on the last picture, or
// closing the window, ends it: the delegate hears that once, whichever comes first.
#include <cstdint>
#include <map>
#include <string>

#include "app/guide/VQMouseDirectionView.h"
#include "session/TermDevice.h"
#include "ui/appkit/Selectors.h"
#include "ui/appkit/WindowController.h"
#include "ui/controls/Controls.h"

namespace vq::app {

inline constexpr const char* kNewGuideWindowControllerNib = "VQNewGuideWindowController";

class VQNewGuideWindowController;

class VQNewGuideWindowControllerDelegate : public ui::appkit::Answering {
public:
    virtual void newGuideWindowPlayOver() {}
};

// The selectors of the messages, in the protocol's order.
inline constexpr const char* kNewGuideWindowControllerSelectors[] = {
    "newGuideWindowPlayOver",
};

class VQNewGuideWindowController : public ui::appkit::WindowController,
                                   public VQMouseLeftDirectionViewDelegate,
                                   public VQMouseRightDirectionViewDelegate {
public:
    static constexpr int kPictureCount = 8;
    static constexpr double kPageTurnSec = 1.0;
    static constexpr const char* kTitleKey = "newGuideWindowTitle";

    VQNewGuideWindowController();
    ~VQNewGuideWindowController() override;
    const char* className() const override { return "VQNewGuideWindowController"; }

    // Not retained.
    void setDelegate(VQNewGuideWindowControllerDelegate* d) { delegate_.reset(d); }
    VQNewGuideWindowControllerDelegate* delegate() const { return delegate_.get(); }

    // "newGuidePicture-<n>.png", n from 1 to 8.
    static std::string pictureName(int n);

    // Outlets. The two picture views take turns in pictureView, under the arrow areas.
    ui::ImageView* image = nullptr;
    ui::ImageView* newImageView = nullptr;
    ui::View* pictureView = nullptr;
    VQMouseLeftDirectionView* mouseLeftDirectionView = nullptr;
    VQMouseRightDirectionView* mouseRightDirectionView = nullptr;

    // Pages turned: picture imageNum() + 1 shows.
    int64_t imageNum() const { return imageNum_; }
    // The picture view showing now (the one that came in last while a turn runs).
    ui::ImageView* shownImageView() const;
    bool playOverReported() const { return playOverReported_; }

    void windowDidLoad() override;
    void windowWillClose(ui::Window& w) override;
    bool respondsToSelector(ui::appkit::Selector s) const override;

    void onMouseDownLeftDirectionView(VQMouseLeftDirectionView*) override;
    void onMouseDownRightDirectionView(VQMouseRightDirectionView*) override;
    // Answered with nothing; the arrows never send them.
    void onMouseEnteredLeftDirectionView(VQMouseLeftDirectionView*) override {}
    void onMouseExitedLeftDirectionView(VQMouseLeftDirectionView*) override {}
    void onMouseUpLeftDirectionView(VQMouseLeftDirectionView*) override {}
    void onMouseEnteredRightDirectionView(VQMouseRightDirectionView*) override {}
    void onMouseExitedRightDirectionView(VQMouseRightDirectionView*) override {}
    void onMouseUpRightDirectionView(VQMouseRightDirectionView*) override {}

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    void turnPage(ui::Edge from, int picture);
    void reportPlayOver();

    ui::appkit::Weak<VQNewGuideWindowControllerDelegate> delegate_;
    int64_t imageNum_ = 0;
    bool playOverReported_ = false;
};

} // namespace vq::app
