// The mirror: widgets made, updated and dropped as the journal says, input posted back as model
// input. Widgets never change themselves: buttons do not toggle on their own and every widget a
// user touched is brought back to the model's state once the model has answered.
#include "ui/qt/QtBackend.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QWidget>
#include <cmath>
#include <unordered_set>

#include "ui/controls/Controls.h"

namespace vq::ui::qt {

namespace {

QRect toQt(const Rect& r) {
    return QRect(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)), int(std::lround(r.height)));
}

QString qs(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Buttons whose check state only the model moves.
template <class Base> class ModelButton final : public Base {
public:
    using Base::Base;

protected:
    void nextCheckState() override {}
};

// A top-level window: its close button becomes a close request to the model.
class WindowWidget final : public QWidget {
public:
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        if (onClose) onClose();
    }
};

// A plain view or container: its colour, or a picture painted scaled to the view.
class ViewWidget final : public QWidget {
public:
    explicit ViewWidget(QWidget* parent) : QWidget(parent) {}
    QColor colour;
    QImage image;
    QString placeholder;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (colour.alpha() > 0) p.fillRect(rect(), colour);
        if (!image.isNull()) {
            p.drawImage(rect(), image);
        } else if (!placeholder.isEmpty()) {
            p.setPen(Qt::gray);
            p.drawRect(rect().adjusted(0, 0, -1, -1));
            // The missing image's file name, shortened to the box, so a person can tell which it is.
            const QString name = placeholder.section('/', -1);
            const QRect box = rect().adjusted(2, 2, -2, -2);
            p.drawText(box, Qt::AlignCenter, p.fontMetrics().elidedText(name, Qt::ElideMiddle, box.width()));
        }
    }
};

QImage imageOf(const SharedPixels& px) {
    if (!px.valid()) return {};
    QImage img(px.bytes->data(), px.width, px.height, px.stride,
               px.format == PixelFormat::RGB24 ? QImage::Format_RGB888 : QImage::Format_BGR888);
    return img; // shares the producer's bytes for as long as they are held by the view
}

void forEachView(View& v, const std::function<bool(View&)>& fn, bool* stop) {
    if (*stop) return;
    if (fn(v)) {
        *stop = true;
        return;
    }
    for (const auto& s : v.subviews())
        forEachView(*s, fn, stop);
}

} // namespace

QtBackend::QtBackend(Application& app) : app_(app), alive_(std::make_shared<bool>(true)) {
    app_.setJournalSink([this](const std::vector<Change>& changes) { onPass(changes); });
    syncAll();
}

QtBackend::~QtBackend() {
    app_.setJournalSink({});
    *alive_ = false;
    for (uint64_t id : std::vector<uint64_t>(windows_))
        dropWindow(id);
}

QWidget* QtBackend::widgetFor(const Object& object) const {
    auto it = mirrors_.find(object.objectId());
    return it == mirrors_.end() ? nullptr : it->second.widget;
}

uint64_t QtBackend::updatesOf(const Object& object) const {
    auto it = mirrors_.find(object.objectId());
    return it == mirrors_.end() ? 0 : it->second.updates;
}

Window* QtBackend::findWindow(uint64_t id) const {
    for (Window* w : app_.windows())
        if (w->objectId() == id) return w;
    return nullptr;
}

View* QtBackend::findView(uint64_t id) const {
    View* found = nullptr;
    for (Window* w : app_.windows()) {
        bool stop = false;
        auto match = [&](View& v) {
            if (v.objectId() != id) return false;
            found = &v;
            return true;
        };
        forEachView(w->titleBarView(), match, &stop);
        if (!stop) forEachView(w->contentView(), match, &stop);
        if (found) return found;
    }
    return nullptr;
}

void QtBackend::syncAll() {
    // Windows that went away take their widgets with them.
    for (uint64_t id : std::vector<uint64_t>(windows_))
        if (!findWindow(id)) dropWindow(id);
    for (Window* w : app_.windows())
        syncWindow(*w);
}

void QtBackend::onPass(const std::vector<Change>& changes) {
    for (uint64_t id : std::vector<uint64_t>(windows_))
        if (!findWindow(id)) dropWindow(id);
    // Each object once per pass, whatever and however often it changed.
    std::unordered_set<uint64_t> done;
    std::vector<Window*> windows;
    std::vector<View*> views;
    for (const Change& c : changes) {
        if (!done.insert(c.objectId).second) continue;
        if (auto* w = dynamic_cast<Window*>(c.object))
            windows.push_back(w);
        else if (auto* v = dynamic_cast<View*>(c.object))
            views.push_back(v);
    }
    for (Window* w : windows)
        syncWindow(*w);
    for (View* v : views) {
        if (!mirrors_.count(v->objectId())) continue; // not mirrored (yet): its window makes it
        reconcileChildren(*v);
        refreshView(*v);
    }
}

void QtBackend::syncWindow(Window& w) {
    const uint64_t id = w.objectId();
    auto it = mirrors_.find(id);
    if (!w.isVisible()) {
        if (it != mirrors_.end()) it->second.widget->hide();
        return;
    }
    if (it == mirrors_.end()) {
        auto* ww = new WindowWidget;
        ww->setAttribute(Qt::WA_DontShowOnScreen, false);
        std::weak_ptr<bool> alive = alive_;
        ww->onClose = [this, alive, id] {
            app_.loop().post([this, alive, id] {
                if (alive.expired()) return;
                if (Window* win = findWindow(id)) win->performClose();
            });
        };
        it = mirrors_.emplace(id, Mirror{ww, 0, {}, 0}).first;
        windows_.push_back(id);
        ensureView(w.titleBarView(), ww, id);
        ensureView(w.contentView(), ww, id);
    }
    Mirror& m = it->second;
    auto* ww = m.widget;
    Qt::WindowFlags flags = Qt::Window;
    if (w.style() == Borderless) flags |= Qt::FramelessWindowHint;
    if (w.level() > WindowLevel::Normal) flags |= Qt::WindowStaysOnTopHint;
    if (w.owner()) flags |= Qt::Tool;
    if (ww->windowFlags() != flags) ww->setWindowFlags(flags);
    ww->setAttribute(Qt::WA_TranslucentBackground, !w.isOpaque());
    ww->setWindowTitle(qs(w.title()));
    ww->setWindowOpacity(w.alpha());
    ww->setEnabled(w.isEnabled());
    ww->setGeometry(toQt(w.frame()));
    ww->setObjectName(qs(w.name()));
    ww->show();
    // The model's z-order: front first, so raise from the back, when it changed.
    std::vector<uint64_t> order;
    for (Window* o : app_.orderedWindows())
        order.push_back(o->objectId());
    if (order != order_) {
        order_ = order;
        for (auto r = order.rbegin(); r != order.rend(); ++r)
            if (auto o = mirrors_.find(*r); o != mirrors_.end() && o->second.widget->isVisible())
                o->second.widget->raise();
    }
    ++m.updates;
}

void QtBackend::dropWindow(uint64_t id) {
    std::erase(windows_, id);
    auto it = mirrors_.find(id);
    if (it == mirrors_.end()) return;
    QWidget* w = it->second.widget;
    for (uint64_t c : std::vector<uint64_t>(it->second.children))
        drop(c);
    mirrors_.erase(id);
    delete w;
}

void QtBackend::drop(uint64_t id) {
    auto it = mirrors_.find(id);
    if (it == mirrors_.end()) return;
    for (uint64_t c : std::vector<uint64_t>(it->second.children))
        drop(c);
    it = mirrors_.find(id);
    QWidget* w = it->second.widget;
    const uint64_t parent = it->second.parentId;
    mirrors_.erase(it);
    if (auto p = mirrors_.find(parent); p != mirrors_.end()) std::erase(p->second.children, id);
    delete w; // its children's widgets went with the mirrors above
}

QWidget* QtBackend::ensureView(View& v, QWidget* parent, uint64_t parentId) {
    auto it = mirrors_.find(v.objectId());
    if (it != mirrors_.end()) return it->second.widget;
    QWidget* w = makeWidget(v, parent);
    w->setObjectName(qs(v.name()));
    mirrors_.emplace(v.objectId(), Mirror{w, parentId, {}, 0});
    if (auto p = mirrors_.find(parentId); p != mirrors_.end()) p->second.children.push_back(v.objectId());
    hookInput(v, w);
    for (const auto& s : v.subviews())
        ensureView(*s, w, v.objectId());
    refreshView(v); // shows it unless the model hides it
    return w;
}

void QtBackend::reconcileChildren(View& v) {
    auto it = mirrors_.find(v.objectId());
    if (it == mirrors_.end()) return;
    std::unordered_set<uint64_t> now;
    for (const auto& s : v.subviews())
        now.insert(s->objectId());
    for (uint64_t c : std::vector<uint64_t>(it->second.children))
        if (!now.count(c)) drop(c);
    QWidget* w = mirrors_.at(v.objectId()).widget;
    for (const auto& s : v.subviews())
        ensureView(*s, w, v.objectId());
    // Back to front, as the model orders them.
    for (const auto& s : v.subviews())
        if (QWidget* sw = widgetFor(*s)) sw->raise();
}

QWidget* QtBackend::makeWidget(View& v, QWidget* parent) {
    if (dynamic_cast<Label*>(&v)) return new QLabel(parent);
    if (dynamic_cast<TextField*>(&v)) return new QLineEdit(parent);
    if (auto* b = dynamic_cast<Button*>(&v)) {
        switch (b->kind()) {
        case ButtonKind::Check: {
            auto* c = new ModelButton<QCheckBox>(parent);
            c->setTristate(true);
            return c;
        }
        case ButtonKind::Radio: {
            auto* r = new ModelButton<QRadioButton>(parent);
            r->setAutoExclusive(false);
            return r;
        }
        case ButtonKind::Toggle: {
            auto* t = new ModelButton<QPushButton>(parent);
            t->setCheckable(true);
            return t;
        }
        case ButtonKind::Push:
            return new ModelButton<QPushButton>(parent);
        }
    }
    if (dynamic_cast<Slider*>(&v)) return new QSlider(Qt::Horizontal, parent);
    return new ViewWidget(parent);
}

void QtBackend::refreshView(View& v) {
    auto it = mirrors_.find(v.objectId());
    if (it == mirrors_.end()) return;
    QWidget* w = it->second.widget;
    ++it->second.updates;
    w->setGeometry(toQt(v.frame()));
    if (v.superview() == nullptr) {
        // A window's strip and content: placed by the window.
        if (Window* win = v.window()) {
            const bool strip = &win->titleBarView() == &v;
            const Rect r = strip ? Rect{0, 0, win->frame().width, win->titleBarHeight()} : win->contentRect();
            w->setGeometry(toQt(r));
        }
    }
    w->setVisible(!v.isHidden());
    w->setEnabled(v.isEnabled());
    w->setToolTip(qs(v.tooltip()));
    if (auto* l = dynamic_cast<Label*>(&v)) {
        auto* ql = static_cast<QLabel*>(w);
        ql->setTextFormat(l->isMarked() ? Qt::RichText : Qt::PlainText);
        ql->setText(qs(l->text()));
    } else if (auto* f = dynamic_cast<TextField*>(&v)) {
        auto* le = static_cast<QLineEdit*>(w);
        if (le->text() != qs(f->value())) le->setText(qs(f->value()));
        le->setEchoMode(f->isSecure() ? QLineEdit::Password : QLineEdit::Normal);
        le->setReadOnly(!f->isEditable());
        le->setPlaceholderText(qs(f->placeholder()));
    } else if (auto* b = dynamic_cast<Button*>(&v)) {
        auto* ab = static_cast<QAbstractButton*>(w);
        ab->setText(qs(b->title()));
        const Qt::CheckState st = b->state() == ButtonState::On      ? Qt::Checked
                                  : b->state() == ButtonState::Mixed ? Qt::PartiallyChecked
                                                                     : Qt::Unchecked;
        if (auto* c = dynamic_cast<QCheckBox*>(w))
            c->setCheckState(st);
        else if (ab->isCheckable() || dynamic_cast<QRadioButton*>(w))
            ab->setChecked(st == Qt::Checked);
    } else if (auto* s = dynamic_cast<Slider*>(&v)) {
        auto* qsl = static_cast<QSlider*>(w);
        const QSignalBlocker quiet(qsl);
        qsl->setRange(0, 1000);
        const double span = s->maxValue() - s->minValue();
        qsl->setValue(span > 0 ? int(std::lround((s->value() - s->minValue()) / span * 1000)) : 0);
    } else if (auto* vw = dynamic_cast<ViewWidget*>(w)) {
        const Colour& c = v.colour();
        vw->colour = QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
        vw->image = {};
        vw->placeholder.clear();
        if (auto* iv = dynamic_cast<ImageView*>(&v)) {
            switch (iv->source()) {
            case ImageView::Source::Pixels:
                vw->image = imageOf(iv->pixels());
                break;
            case ImageView::Source::File:
                vw->image.load(qs(iv->imageName()));
                if (vw->image.isNull()) vw->placeholder = qs(iv->imageName());
                break;
            case ImageView::Source::Resource:
                vw->placeholder = qs(iv->imageName());
                break;
            case ImageView::Source::None:
                break;
            }
        }
        vw->update();
    }
}

// A press and release at the view's centre, as model input at that screen point: the model's hit
// test, modal sessions and actions decide what it does.
void QtBackend::clickAt(uint64_t viewId) {
    View* v = findView(viewId);
    if (!v || !v->window()) return;
    const Rect b = v->bounds();
    const Point p = v->window()->convertToScreen(v->convertToWindow({b.width / 2, b.height / 2}));
    app_.mouse(EventType::MouseDown, p);
    app_.mouse(EventType::MouseUp, p);
}

void QtBackend::hookInput(View& v, QWidget* w) {
    const uint64_t id = v.objectId();
    std::weak_ptr<bool> alive = alive_;
    // After the model answered, the widget shows the model's state, not its own.
    auto answer = [this, alive, id] {
        if (alive.expired()) return;
        if (View* view = findView(id)) refreshView(*view);
    };
    if (auto* ab = qobject_cast<QAbstractButton*>(w)) {
        QObject::connect(ab, &QAbstractButton::clicked, ab, [this, alive, id, answer] {
            app_.loop().post([this, alive, id, answer] {
                if (alive.expired()) return;
                clickAt(id);
                answer();
            });
        });
    } else if (auto* le = qobject_cast<QLineEdit*>(w)) {
        auto focusField = [this, id]() -> TextField* {
            auto* f = dynamic_cast<TextField*>(findView(id));
            if (!f || !f->window() || !f->window()->acceptsInput()) return nullptr;
            if (!f->window()->isKey()) f->window()->makeKeyAndOrderFront();
            if (f->window()->firstResponder() != f && !f->window()->makeFirstResponder(f)) return nullptr;
            return f;
        };
        // A user's edit: the field's whole text replaced by typing, so the model's edit rules and
        // text-changed action apply.
        QObject::connect(le, &QLineEdit::textEdited, le, [this, alive, focusField, answer](const QString& text) {
            app_.loop().post([this, alive, focusField, answer, text = text.toStdString()] {
                if (alive.expired()) return;
                if (TextField* f = focusField()) {
                    f->selectAll();
                    if (text.empty())
                        app_.key(EventType::KeyDown, Key::Backspace);
                    else
                        app_.key(EventType::KeyDown, Key::None, text);
                }
                answer();
            });
        });
        QObject::connect(le, &QLineEdit::returnPressed, le, [this, alive, focusField, answer] {
            app_.loop().post([this, alive, focusField, answer] {
                if (alive.expired()) return;
                if (focusField()) app_.key(EventType::KeyDown, Key::Return);
                answer();
            });
        });
    }
}

} // namespace vq::ui::qt
