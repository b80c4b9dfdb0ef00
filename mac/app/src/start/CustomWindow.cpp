#include "app/start/CustomWindow.h"

namespace vq::app {

namespace {
// Both shapes are drawn at the images' own size.
constexpr double kShapeSize = 72;
} // namespace

CustomWindow::CustomWindow(ui::Rect contentRect, unsigned, BackingStore, bool)
    : Window({}, contentRect, ui::Borderless) {
    // Whatever was asked: borderless, buffered, made at once.
    backing_ = BackingStore::Buffered;
    defer_ = false;
    setAlpha(1.0);
    setOpaque(false);
    setMovableByBackground(true);
}

CustomWindow::CustomWindow()
    : CustomWindow({0, 0, 480, 360}, ui::Titled | ui::Closable, BackingStore::Buffered, false) {}

CustomView::CustomView(ui::Rect frame) {
    setFrame(frame);
}

CustomView::~CustomView() {
    circleImage_.clear();
    pentagonImage_.clear();
}

const ui::appkit::ClassTable& CustomView::table() {
    static const ui::appkit::ClassTable t = ui::appkit::ClassTableOf<CustomView>("CustomView");
    return t;
}

void CustomView::awakeFromNib() {
    circleImage_ = kCircleImage;
    pentagonImage_ = kPentagonImage;
}

void CustomView::draw(ui::Canvas& c) {
    // 1. Clear where nothing is drawn: the window shows through.
    c.fill(bounds(), ui::Colour{0, 0, 0, 0});
    ui::Window* w = window();
    const double alpha = w ? w->alpha() : 1.0;
    // 2. The shape by the window's alpha, at the origin (the bottom left unless flipped).
    const bool wasPentagon = showingPentagon_;
    showingPentagon_ = !(alpha > kPentagonAlpha);
    const double y = ui::appkit::isFlipped(*this) ? 0 : bounds().height - kShapeSize;
    c.image(showingPentagon_ ? pentagonImage_ : circleImage_, {0, y, kShapeSize, kShapeSize});
    // 3. A new shape: the window again, and its shadow redone so that it takes the new outline.
    if (w && wasPentagon != showingPentagon_) {
        ++shadowResets_;
        w->contentView().setNeedsDisplay();
        w->setHasShadow(false);
        w->setHasShadow(true);
    }
}

const ui::appkit::ClassTable& VQTransparentWindowController::table() {
    static const ui::appkit::ClassTable t = ui::appkit::ClassTableOf<VQTransparentWindowController>(
                                                "VQTransparentWindowController", &WindowController::table())
                                                .outlet("shapeView", &VQTransparentWindowController::shapeView);
    return t;
}

} // namespace vq::app
