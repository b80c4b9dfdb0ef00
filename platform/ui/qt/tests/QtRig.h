#pragma once
// What the Qt mirror tests share: one QApplication on the offscreen platform, and the model on a
// virtual clock with its mirror, one pass being one posted item of the loop.
#include <QApplication>
#include <functional>
#include <memory>
#include <string>

#include "../../tests/UiRig.h"
#include "ui/controls/Controls.h"
#include "ui/qt/QtBackend.h"

namespace vq::ui {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "ui_qt_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen"); // no display: the offscreen platform
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The model on a virtual clock with its mirror; one pass is one posted item of the loop.
struct QtRig : test::UiRig {
    explicit QtRig(const Resources* resources = nullptr) {
        qtApp();
        win = std::make_unique<Window>("test", Rect{40, 30, 400, 300});
        View& c = win->contentView();
        label = add<Label>(c, "label", Rect{10, 10, 200, 20});
        field = add<TextField>(c, "field", Rect{10, 40, 200, 24});
        push = add<Button>(c, "push", Rect{10, 70, 80, 24});
        check = add<Button>(c, "check", Rect{100, 70, 80, 24}, ButtonKind::Check);
        check->setAllowsMixedState(true);
        slider = add<Slider>(c, "slider", Rect{10, 100, 200, 20});
        image = add<ImageView>(c, "image", Rect{10, 130, 64, 48});
        win->makeKeyAndOrderFront();
        backend = std::make_unique<qt::QtBackend>(app, resources);
        pass();
    }
    ~QtRig() {
        backend.reset();
        win.reset();
    }
    template <class T, class... A> std::shared_ptr<T> add(View& parent, const std::string& name, Rect r, A... a) {
        auto v = std::make_shared<T>(name, r, a...);
        parent.addSubview(v);
        return v;
    }
    // Runs a pass of the model (and whatever input was posted), then lets Qt handle its events.
    void pass(std::function<void()> fn = [] {}) {
        loop->post(std::move(fn));
        loop->runReady();
        QApplication::processEvents();
    }
    template <class W> W* widget(const Object& o) { return dynamic_cast<W*>(backend->widgetFor(o)); }

    std::unique_ptr<Window> win;
    std::shared_ptr<Label> label;
    std::shared_ptr<TextField> field;
    std::shared_ptr<Button> push, check;
    std::shared_ptr<Slider> slider;
    std::shared_ptr<ImageView> image;
    std::unique_ptr<qt::QtBackend> backend;
};

} // namespace vq::ui
