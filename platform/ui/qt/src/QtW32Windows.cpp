// The W32 windows' mirror: geometry and state read from the windows after each pass, input handed
// to the input bridge in the loop's turn.
#include "ui/qt/QtW32Windows.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>
#include <functional>
#include <string>

namespace vq::ui::qt {

namespace {

// Virtual keys the bridge passes on as keys; other typing goes as the text it gives.
int virtualKeyOf(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Delete:
        return 0x2E;
    default:
        return 0;
    }
}

DWORD keysOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    DWORD k = 0;
    if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
    if (buttons & Qt::RightButton) k |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) k |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier) k |= MK_SHIFT;
    if (mods & Qt::ControlModifier) k |= MK_CONTROL;
    return k;
}

int buttonOf(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton:
        return VK_LBUTTON;
    case Qt::RightButton:
        return VK_RBUTTON;
    case Qt::MiddleButton:
        return VK_MBUTTON;
    default:
        return 0;
    }
}

POINT screenOf(const QPointF& global) {
    return POINT{LONG(std::lround(global.x())), LONG(std::lround(global.y()))};
}

// The window's face: the window draws itself through GDI, which has no surface here yet, so the
// widget shows a plain client area in the window's shape and takes the input.
class W32WindowWidget final : public QWidget {
public:
    std::function<void(std::function<void()>)> post; // into the loop
    HWND hwnd = nullptr;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(250, 250, 250)); }
    void mousePressEvent(QMouseEvent* e) override { button(e, TRUE); }
    // The bridge tells a double click by time and place itself: the second press is a press.
    void mouseDoubleClickEvent(QMouseEvent* e) override { button(e, TRUE); }
    void mouseReleaseEvent(QMouseEvent* e) override { button(e, FALSE); }
    void mouseMoveEvent(QMouseEvent* e) override {
        const POINT p = screenOf(e->globalPosition());
        const DWORD keys = keysOf(e->buttons(), e->modifiers());
        post([p, keys] { W32InputMove(p, keys); });
    }
    void wheelEvent(QWheelEvent* e) override {
        const POINT p = screenOf(e->globalPosition());
        const int delta = e->angleDelta().y();
        const DWORD keys = keysOf(e->buttons(), e->modifiers());
        post([p, delta, keys] { W32InputWheel(p, delta, keys); });
    }
    void keyPressEvent(QKeyEvent* e) override { key(e, TRUE); }
    void keyReleaseEvent(QKeyEvent* e) override { key(e, FALSE); }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        HWND h = hwnd;
        post([h] {
            if (IsWindow(h)) PostMessageA(h, WM_CLOSE, 0, 0);
        });
    }
    bool focusNextPrevChild(bool) override { return false; } // Tab is the window's key

private:
    void button(QMouseEvent* e, BOOL down) {
        const int b = buttonOf(e->button());
        if (!b) return;
        const POINT p = screenOf(e->globalPosition());
        // The key state as the message carries it: the button that went down is held in it.
        const DWORD keys = keysOf(e->buttons(), e->modifiers());
        post([b, down, p, keys] { W32InputButton(b, down, p, keys); });
    }
    void key(QKeyEvent* e, BOOL down) {
        if (const int vk = virtualKeyOf(e->key())) {
            post([vk, down] { W32InputKey(vk, down); });
        } else if (down && !e->text().isEmpty() && e->text().at(0).isPrint()) {
            post([text = e->text().toStdString()] { W32InputText(text.c_str()); });
        }
    }
};

} // namespace

QtW32Windows::QtW32Windows(Loop& loop) : loop_(loop), alive_(std::make_shared<bool>(true)) {
    hook_ = loop_.addPassHook([this] { sync(); });
}

QtW32Windows::~QtW32Windows() {
    loop_.removePassHook(hook_);
    *alive_ = false;
    for (auto& [h, w] : widgets_)
        delete w;
}

void QtW32Windows::follow(HWND top) {
    if (!IsWindow(top) || widgets_.count(top)) return;
    auto* w = new W32WindowWidget;
    w->hwnd = top;
    w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint); // the window draws its own caption
    w->setFocusPolicy(Qt::StrongFocus);
    w->setMouseTracking(true);
    std::weak_ptr<bool> alive = alive_;
    w->post = [this, alive](std::function<void()> fn) {
        loop_.post([alive, fn = std::move(fn)] {
            if (!alive.expired()) fn();
        });
    };
    widgets_.emplace(top, w);
    sync();
}

void QtW32Windows::forget(HWND top) {
    auto it = widgets_.find(top);
    if (it == widgets_.end()) return;
    delete it->second;
    widgets_.erase(it);
}

QWidget* QtW32Windows::widgetFor(HWND top) const {
    auto it = widgets_.find(top);
    return it == widgets_.end() ? nullptr : it->second;
}

void QtW32Windows::sync() {
    for (auto it = widgets_.begin(); it != widgets_.end();) {
        HWND h = it->first;
        QWidget* w = it->second;
        if (!IsWindow(h)) { // the window went: its widget goes with it
            delete w;
            it = widgets_.erase(it);
            continue;
        }
        RECT r{};
        GetWindowRect(h, &r);
        const QRect g(int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top));
        if (w->geometry() != g) w->setGeometry(g);
        char title[256] = {};
        GetWindowTextA(h, title, int(sizeof title));
        if (w->windowTitle() != QString::fromUtf8(title)) w->setWindowTitle(QString::fromUtf8(title));
        // Owned and tool windows stay over the others as Qt tools; top-most ones on top.
        const LONG_PTR ex = GetWindowLongPtrA(h, GWL_EXSTYLE);
        Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
        if (GetWindow(h, GW_OWNER) || (ex & WS_EX_TOOLWINDOW)) flags |= Qt::Tool;
        if (ex & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
        if (w->windowFlags() != flags) w->setWindowFlags(flags); // hides it: shown again below
        w->setEnabled(IsWindowEnabled(h) != FALSE);
        w->setVisible(IsWindowVisible(h) != FALSE);
        ++it;
    }
}

} // namespace vq::ui::qt
