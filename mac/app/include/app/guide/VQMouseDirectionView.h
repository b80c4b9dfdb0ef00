#pragma once
// The guide's arrow areas at its window's sides and the view that swallows drags over its
// pictures. An arrow area shows its own cursor image while the pointer is over it, gives the arrow
// back on leaving and at teardown, and reports a press to its delegate when that answers it.
#include <cstdint>
#include <string>

#include "ui/Event.h"
#include "ui/appkit/Coordinates.h"
#include "ui/appkit/Nib.h"
#include "ui/appkit/Selectors.h"

namespace vq::app {

class VQMouseLeftDirectionView;
class VQMouseRightDirectionView;

namespace GuideArrowSel {
inline constexpr ui::appkit::Selector LeftEntered = ui::appkit::sel("onMouseEnteredLeftDirectionView:");
inline constexpr ui::appkit::Selector LeftExited = ui::appkit::sel("onMouseExitedLeftDirectionView:");
inline constexpr ui::appkit::Selector LeftDown = ui::appkit::sel("onMouseDownLeftDirectionView:");
inline constexpr ui::appkit::Selector LeftUp = ui::appkit::sel("onMouseUpLeftDirectionView:");
inline constexpr ui::appkit::Selector RightEntered = ui::appkit::sel("onMouseEnteredRightDirectionView:");
inline constexpr ui::appkit::Selector RightExited = ui::appkit::sel("onMouseExitedRightDirectionView:");
inline constexpr ui::appkit::Selector RightDown = ui::appkit::sel("onMouseDownRightDirectionView:");
inline constexpr ui::appkit::Selector RightUp = ui::appkit::sel("onMouseUpRightDirectionView:");
} // namespace GuideArrowSel

// Only the press is ever sent; the others are the protocol's and stay unsent.
class VQMouseLeftDirectionViewDelegate : public ui::appkit::Answering {
public:
    virtual void onMouseEnteredLeftDirectionView(VQMouseLeftDirectionView*) {}
    virtual void onMouseExitedLeftDirectionView(VQMouseLeftDirectionView*) {}
    virtual void onMouseDownLeftDirectionView(VQMouseLeftDirectionView*) {}
    virtual void onMouseUpLeftDirectionView(VQMouseLeftDirectionView*) {}
};

class VQMouseRightDirectionViewDelegate : public ui::appkit::Answering {
public:
    virtual void onMouseEnteredRightDirectionView(VQMouseRightDirectionView*) {}
    virtual void onMouseExitedRightDirectionView(VQMouseRightDirectionView*) {}
    virtual void onMouseDownRightDirectionView(VQMouseRightDirectionView*) {}
    virtual void onMouseUpRightDirectionView(VQMouseRightDirectionView*) {}
};

// What both arrows share; they differ in their cursor image and their report.
class VQMouseDirectionView : public ui::appkit::FlippableView, public ui::appkit::NibObject {
public:
    // Entered and exited, active in the active application, assume inside, the visible part.
    static constexpr unsigned kTrackingOptions = 0x341;

    ~VQMouseDirectionView() override;

    void createTrackingArea();
    uint64_t focusTrackingArea() const { return focusTrackingArea_; }
    const std::string& cursorImage() const { return cursorImage_; }
    bool acceptsFirstResponder() const override { return true; }

protected:
    VQMouseDirectionView(std::string cursorImage, ui::Rect frame);
    bool handle(const ui::Event& e) override;
    virtual void reportMouseDown() = 0;

private:
    std::string cursorImage_;
    uint64_t focusTrackingArea_ = 0;
};

class VQMouseLeftDirectionView : public VQMouseDirectionView {
public:
    static constexpr const char* kCursorImage = "newGuideLeft.png";
    explicit VQMouseLeftDirectionView(ui::Rect frame = {});
    ~VQMouseLeftDirectionView() override;
    const char* className() const override { return "VQMouseLeftDirectionView"; }

    // Not retained.
    void setDelegate(VQMouseLeftDirectionViewDelegate* d) { delegate_.reset(d); }
    VQMouseLeftDirectionViewDelegate* delegate() const { return delegate_.get(); }

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

protected:
    void reportMouseDown() override;

private:
    ui::appkit::Weak<VQMouseLeftDirectionViewDelegate> delegate_;
};

class VQMouseRightDirectionView : public VQMouseDirectionView {
public:
    static constexpr const char* kCursorImage = "newGuideRight.png";
    explicit VQMouseRightDirectionView(ui::Rect frame = {});
    ~VQMouseRightDirectionView() override;
    const char* className() const override { return "VQMouseRightDirectionView"; }

    // Not retained.
    void setDelegate(VQMouseRightDirectionViewDelegate* d) { delegate_.reset(d); }
    VQMouseRightDirectionViewDelegate* delegate() const { return delegate_.get(); }

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

protected:
    void reportMouseDown() override;

private:
    ui::appkit::Weak<VQMouseRightDirectionViewDelegate> delegate_;
};

// Over the pictures: it tracks as the arrows do but reports nothing, and takes every drag, so a
// drag there reaches no view or window behind it.
class VQNewGuideTrackView : public ui::appkit::FlippableView, public ui::appkit::NibObject {
public:
    explicit VQNewGuideTrackView(ui::Rect frame = {});
    ~VQNewGuideTrackView() override;
    const char* className() const override { return "VQNewGuideTrackView"; }

    void createTrackingArea();
    uint64_t focusTrackingArea() const { return focusTrackingArea_; }
    // Not retained; told nothing.
    void setDelegate(ui::appkit::Answering* d) { delegate_.reset(d); }
    ui::appkit::Answering* delegate() const { return delegate_.get(); }

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

protected:
    bool handle(const ui::Event& e) override;

private:
    ui::appkit::Weak<ui::appkit::Answering> delegate_;
    uint64_t focusTrackingArea_ = 0;
};

} // namespace vq::app
