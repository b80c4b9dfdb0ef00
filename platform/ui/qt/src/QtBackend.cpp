// The mirror: widgets made, updated and dropped as the journal says, input posted back as model
// input. Widgets never change themselves: buttons do not toggle on their own and every widget a
// user touched is brought back to the model's state once the model has answered.
#include "ui/qt/QtBackend.h"

#include "PixelConvert.h"
#include "QtKeys.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTabBar>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "ui/controls/Controls.h"
#include "ui/controls/ItemList.h"
#include "ui/controls/WebView.h"

namespace vq::ui::qt {

namespace {

// A line edit's count of typed edits posted to the model and not yet answered.
constexpr const char* kEditsInFlight = "vqEditsInFlight";

QRect toQt(const Rect& r) {
    return QRect(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)), int(std::lround(r.height)));
}

QRectF toQtF(const Rect& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}

QString qs(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QColor qc(const Colour& c) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// Buttons whose check state only the model moves.
template <class Base> class ModelButton final : public Base {
public:
    using Base::Base;

protected:
    void nextCheckState() override {}
};

// A top-level window: its close button becomes a close request to the model, and a move or resize
// the widget did not get from the model is reported as the user's.
class WindowWidget final : public QWidget {
public:
    std::function<void()> onClose;
    std::function<void(QRect)> onGeometry;
    std::function<void(EventType, const ModelKey&)> onKey; // keys no widget of its own took

protected:
    void keyPressEvent(QKeyEvent* e) override { key(EventType::KeyDown, e); }
    void keyReleaseEvent(QKeyEvent* e) override {
        if (!e->isAutoRepeat()) key(EventType::KeyUp, e);
    }
    void key(EventType type, QKeyEvent* e) {
        // A focused control of its own (a field, a button) answered its keys already, also the
        // ones it passes on to its window (a field's Return); only keys nobody took go on.
        QWidget* focused = focusWidget();
        ModelKey k;
        if (onKey && (!focused || focused == this || focused->focusPolicy() == Qt::NoFocus) && modelKeyOf(*e, &k))
            onKey(type, k);
        else
            e->ignore();
    }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        if (onClose) onClose();
    }
    void moveEvent(QMoveEvent*) override {
        if (onGeometry) onGeometry(geometry());
    }
    void resizeEvent(QResizeEvent*) override {
        if (onGeometry) onGeometry(geometry());
    }
};

// Pointer input of a widget that has no Qt behaviour of its own, handed on as model input in the
// widget's (and so the view's) coordinates.
struct PointerSink {
    std::function<void(EventType, QPointF, int)> mouse;
    std::function<void(QPointF, double, double)> wheel;

    void press(QMouseEvent* e, int clicks) {
        if (!mouse) return;
        if (e->button() == Qt::LeftButton) mouse(EventType::MouseDown, e->position(), clicks);
        if (e->button() == Qt::RightButton) mouse(EventType::RightMouseDown, e->position(), clicks);
    }
    void release(QMouseEvent* e) {
        if (!mouse) return;
        if (e->button() == Qt::LeftButton) mouse(EventType::MouseUp, e->position(), 1);
        if (e->button() == Qt::RightButton) mouse(EventType::RightMouseUp, e->position(), 1);
    }
    void move(QMouseEvent* e) {
        if (mouse)
            mouse(e->buttons() & Qt::LeftButton ? EventType::MouseDragged : EventType::MouseMoved, e->position(), 0);
    }
    bool turn(QWheelEvent* e) {
        if (!wheel) return false;
        // Steps of the wheel (120 eighths of a degree), positive away from the user.
        wheel(e->position(), e->angleDelta().x() / 120.0, e->angleDelta().y() / 120.0);
        return true;
    }
};

// A plain view, a custom view or a container: its colour, its recorded drawing replayed, or a
// picture painted scaled to the view.
class ViewWidget : public QWidget {
public:
    explicit ViewWidget(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }
    QColor colour;
    QImage image;
    // A shared picture, made into `image` when next painted (a hidden widget converts nothing, and
    // of several pictures between two paints only the last is converted).
    SharedPixels pixels;
    bool pixelsPending = false;
    QString placeholder;
    std::vector<DrawOp> ops;
    std::unordered_map<std::string, QImage> opImages; // the drawing's images by name
    PointerSink sink;

    void setPixels(const SharedPixels& px) {
        pixels = px;
        pixelsPending = true;
        // The picture covers the widget: nothing under it need be painted first.
        setAttribute(Qt::WA_OpaquePaintEvent, px.valid());
    }
    void dropPixels() {
        pixels = SharedPixels{};
        pixelsPending = false;
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (pixelsPending) {
            pixelsPending = false;
            if (!ToRgb32(pixels, image)) image = QImage();
            pixels = SharedPixels{}; // the producer may reuse its bytes
            if (image.isNull()) setAttribute(Qt::WA_OpaquePaintEvent, false);
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // An opaque picture covers the whole widget: the colour under it would not be seen.
        if (colour.alpha() > 0 && (image.isNull() || image.hasAlphaChannel())) p.fillRect(rect(), colour);
        if (!image.isNull()) {
            // At its own size it is copied as it stands, in bands: where the window's rounded
            // corners make the clip a region, Qt fills through it line by line and spreads a fill of
            // more than about 96 lines over its thread pool, whose wake-ups cost more than the copy.
            if (image.size() == size()) {
                constexpr int kBand = 64;
                for (int y = 0; y < image.height(); y += kBand)
                    p.drawImage(QPoint(0, y), image, QRect(0, y, image.width(), std::min(kBand, image.height() - y)));
            } else {
                p.drawImage(rect(), image);
            }
        } else if (!placeholder.isEmpty()) {
            drawPlaceholder(p, rect(), placeholder);
        }
        for (const DrawOp& op : ops)
            replay(p, op);
    }
    void mousePressEvent(QMouseEvent* e) override { sink.press(e, 1); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { sink.press(e, 2); }
    void mouseReleaseEvent(QMouseEvent* e) override { sink.release(e); }
    void mouseMoveEvent(QMouseEvent* e) override { sink.move(e); }
    void wheelEvent(QWheelEvent* e) override {
        if (!sink.turn(e)) QWidget::wheelEvent(e);
    }

public:
    static void drawPlaceholder(QPainter& p, const QRect& r, const QString& path) {
        p.save();
        p.setPen(Qt::gray);
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        // The missing image's file name, shortened to the box, so a person can tell which it is.
        const QString name = path.section('/', -1);
        const QRect box = r.adjusted(2, 2, -2, -2);
        p.drawText(box, Qt::AlignCenter, p.fontMetrics().elidedText(name, Qt::ElideMiddle, box.width()));
        p.restore();
    }

private:
    void replay(QPainter& p, const DrawOp& op) {
        if (auto* f = std::get_if<FillOp>(&op)) {
            QPainterPath path;
            path.addRoundedRect(toQtF(f->rect), f->cornerRadius, f->cornerRadius);
            p.fillPath(path, qc(f->colour));
        } else if (auto* l = std::get_if<LineOp>(&op)) {
            p.setPen(QPen(qc(l->colour), l->width));
            p.drawLine(QPointF(l->from.x, l->from.y), QPointF(l->to.x, l->to.y));
        } else if (auto* i = std::get_if<ImageOp>(&op)) {
            auto it = opImages.find(i->image);
            if (it != opImages.end() && !it->second.isNull()) {
                p.setOpacity(i->alpha);
                p.drawImage(toQtF(i->rect), it->second);
                p.setOpacity(1);
            } else {
                drawPlaceholder(p, toQt(i->rect), qs(i->image));
            }
        } else if (auto* t = std::get_if<TextOp>(&op)) {
            QFont font = p.font();
            font.setPixelSize(std::max(1, int(std::lround(t->fontSize))));
            p.setFont(font);
            p.setPen(qc(t->colour));
            p.drawText(toQtF(t->rect), Qt::AlignLeft | Qt::AlignVCenter, qs(t->text));
        } else if (auto* c = std::get_if<ClipOp>(&op)) {
            if (c->rect.width <= 0 || c->rect.height <= 0)
                p.setClipping(false);
            else
                p.setClipRect(toQtF(c->rect));
        }
    }
};

// The spinning indicator: twelve spokes, the one at the model's phase brightest.
class SpinnerWidget final : public QWidget {
public:
    explicit SpinnerWidget(QWidget* parent) : QWidget(parent) {}
    int phase = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF m = QRectF(rect()).center();
        const double r = std::min(width(), height()) / 2.0;
        for (int i = 0; i < 12; ++i) {
            const double a = i * M_PI / 6;
            const int age = (phase - i + 12) % 12; // 0: the spoke at the phase
            p.setPen(QPen(QColor(80, 80, 80, 255 - age * 18), std::max(1.5, r / 6), Qt::SolidLine, Qt::RoundCap));
            p.drawLine(m + QPointF(r * 0.45 * std::cos(a), r * 0.45 * std::sin(a)),
                       m + QPointF(r * 0.9 * std::cos(a), r * 0.9 * std::sin(a)));
        }
    }
};

// A box: Qt's group frame while the model's border is the standard one; a border of the model's
// own width and colour otherwise (drawn inside the box, over nothing else: its inside stays clear).
class BoxWidget final : public QGroupBox {
public:
    explicit BoxWidget(QWidget* parent) : QGroupBox(parent) {}
    bool ownBorder = false;
    double borderWidth = Box::kStandardBorderWidth;
    QColor borderColour;

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!ownBorder) return QGroupBox::paintEvent(e);
        QPainter p(this);
        const double w = std::min({borderWidth, width() / 2.0, height() / 2.0});
        if (w > 0) {
            const QRectF r = rect();
            p.fillRect(QRectF(0, 0, r.width(), w), borderColour);
            p.fillRect(QRectF(0, r.height() - w, r.width(), w), borderColour);
            p.fillRect(QRectF(0, w, w, r.height() - 2 * w), borderColour);
            p.fillRect(QRectF(r.width() - w, w, w, r.height() - 2 * w), borderColour);
        }
        if (!title().isEmpty()) p.drawText(QRectF(8, 0, width() - 16, 16), Qt::AlignLeft | Qt::AlignTop, title());
    }
};

// The web view's face: its address and title over the page area, and whether it is loading. The
// page itself is the engine's; what a backend shows is what the model knows.
class WebWidget final : public QWidget {
public:
    explicit WebWidget(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        const QRect bar(0, 0, width(), std::min(height(), 22));
        p.fillRect(bar, QColor(236, 236, 236));
        p.setPen(Qt::darkGray);
        const QString address = property("address").toString();
        const QString line = property("loading").toBool() ? address + QStringLiteral("  \u2026") : address;
        p.drawText(bar.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(line, Qt::ElideMiddle, bar.width() - 12));
        p.setPen(Qt::black);
        p.drawText(rect().adjusted(6, bar.height() + 4, -6, -4), Qt::AlignLeft | Qt::AlignTop,
                   property("title").toString());
    }
};

// The tab strip over the tab views (which the model places and hides itself).
class TabWidget final : public ViewWidget {
public:
    explicit TabWidget(QWidget* parent) : ViewWidget(parent), bar(new QTabBar(this)) { bar->setDrawBase(false); }
    QTabBar* bar;
};

// The matrix of radio cells, one radio button per cell at the model's cell rectangle.
class RadioGroupWidget final : public QWidget {
public:
    RadioGroupWidget(QWidget* parent, int cells) : QWidget(parent) {
        for (int i = 0; i < cells; ++i) {
            auto* b = new ModelButton<QRadioButton>(this);
            b->setAutoExclusive(false);
            b->setObjectName(QStringLiteral("cell%1").arg(i));
            cells_.push_back(b);
        }
    }
    const std::vector<QRadioButton*>& cells() const { return cells_; }

private:
    std::vector<QRadioButton*> cells_;
};

// Marked text as Qt rich text: plain runs escaped (a name a user typed shows as typed), links with
// their run's index (a click on one becomes a click on that run in the model), images as one slice
// of the picture inline; a missing image shows its name.
QString richTextOf(const Label& l, const std::function<const QImage&(const std::string&)>& imageNamed) {
    QString html;
    const int lineHeight = std::max(1, int(std::lround(l.frame().height)));
    for (size_t i = 0; i < l.runs().size(); ++i) {
        const MarkupRun& r = l.runs()[i];
        switch (r.kind) {
        case MarkupRun::Kind::Text:
            html += qs(r.text).toHtmlEscaped();
            break;
        case MarkupRun::Kind::Link:
            html += QStringLiteral("<a href=\"vqrun:%1\">%2</a>").arg(i).arg(qs(r.text).toHtmlEscaped());
            break;
        case MarkupRun::Kind::Image: {
            const QImage& whole = imageNamed(r.image);
            if (whole.isNull() || r.parts < 1) {
                html += QStringLiteral("<span style=\"color:gray\">[%1]</span>").arg(qs(r.image).toHtmlEscaped());
                break;
            }
            const int w = whole.width() / r.parts;
            const QImage slice = whole.copy(w * r.index, 0, std::max(1, w), whole.height());
            QByteArray png;
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            slice.save(&buf, "PNG");
            const int shownW = int(metrics::kImageWidth);
            const int shownH = std::min(lineHeight, std::max(1, shownW * slice.height() / std::max(1, slice.width())));
            html += QStringLiteral("<img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%3\">")
                        .arg(QString::fromLatin1(png.toBase64()))
                        .arg(shownW)
                        .arg(shownH);
            break;
        }
        }
    }
    return html;
}

// Where a run sits in the model's own text metrics: the point a click on it is given at.
Point runCentre(const Label& l, size_t index) {
    double left = 0;
    for (size_t i = 0; i < l.runs().size(); ++i) {
        const MarkupRun& r = l.runs()[i];
        const double w = r.kind == MarkupRun::Kind::Image ? metrics::kImageWidth : metrics::textWidth(r.text);
        if (i == index) return {left + w / 2, l.frame().height / 2};
        left += w;
    }
    return {left, l.frame().height / 2};
}

// The model's cursor over a view; Inherit leaves it to the parent widget.
void applyCursor(QWidget* w, Cursor c) {
    switch (c) {
    case Cursor::Inherit:
        w->unsetCursor();
        return;
    case Cursor::Arrow:
        w->setCursor(Qt::ArrowCursor);
        return;
    case Cursor::PointingHand:
        w->setCursor(Qt::PointingHandCursor);
        return;
    case Cursor::OpenHand:
        w->setCursor(Qt::OpenHandCursor);
        return;
    case Cursor::ClosedHand:
        w->setCursor(Qt::ClosedHandCursor);
        return;
    case Cursor::IBeam:
        w->setCursor(Qt::IBeamCursor);
        return;
    case Cursor::Crosshair:
        w->setCursor(Qt::CrossCursor);
        return;
    case Cursor::ResizeLeftRight:
        w->setCursor(Qt::SizeHorCursor);
        return;
    case Cursor::ResizeUpDown:
        w->setCursor(Qt::SizeVerCursor);
        return;
    }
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

// A recorded drawing's image name: a path when it starts with "/", else a resource.
bool isPath(const std::string& name) {
    return !name.empty() && name.front() == '/';
}

} // namespace

QtBackend::QtBackend(Application& app, const Resources* resources)
    : app_(app), resources_(resources), alive_(std::make_shared<bool>(true)) {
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
        ww->onKey = [this, alive, id](EventType type, const ModelKey& k) {
            app_.loop().post([this, alive, id, type, k] {
                if (alive.expired()) return;
                Window* win = findWindow(id);
                if (!win || !win->acceptsInput()) return;
                if (!win->isKey()) win->makeKeyAndOrderFront();
                app_.key(type, k.key, k.characters, k.modifiers);
            });
        };
        ww->onGeometry = [this, id](QRect g) {
            auto m = mirrors_.find(id);
            if (m == mirrors_.end()) return;
            for (const Rect& r : m->second.shown)
                if (g == toQt(r)) return; // the model's own frame
            m->second.shown.clear();      // where the user put it is all that counts from now on
            userMovedWindow(id, Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())});
        };
        it = mirrors_.emplace(id, Mirror{ww, 0, {}, 0, {}}).first;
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
    // The window's shape: a rectangle with rounded corners when it has a radius.
    if (w.cornerRadius() > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, w.frame().width, w.frame().height), w.cornerRadius(), w.cornerRadius());
        ww->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    } else if (!ww->mask().isEmpty()) {
        ww->clearMask();
    }
    ww->setEnabled(w.isEnabled());
    const Rect frame = w.frame();
    if (m.shown.empty() || !(m.shown.back() == frame)) {
        if (m.shown.size() >= 8) m.shown.erase(m.shown.begin());
        m.shown.push_back(frame);
    }
    ww->setGeometry(toQt(frame));
    ww->setObjectName(qs(w.name()));
    ww->show();
    // The model's first responder has the keyboard focus within the window.
    if (auto* fr = dynamic_cast<View*>(w.firstResponder()))
        if (QWidget* fw = widgetFor(*fr); fw && !fw->hasFocus()) fw->setFocus(Qt::OtherFocusReason);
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
    mirrors_.emplace(v.objectId(), Mirror{w, parentId, {}, 0, {}});
    if (auto p = mirrors_.find(parentId); p != mirrors_.end()) p->second.children.push_back(v.objectId());
    hookInput(v, w);
    for (const auto& s : v.subviews())
        ensureView(*s, w, v.objectId());
    refreshView(v); // shows it unless the model hides it (a tab not chosen stays hidden)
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
    if (auto* g = dynamic_cast<RadioGroup*>(&v)) return new RadioGroupWidget(parent, g->cellCount());
    if (dynamic_cast<PopUpButton*>(&v)) return new QComboBox(parent);
    if (dynamic_cast<Spinner*>(&v)) return new SpinnerWidget(parent);
    if (dynamic_cast<Box*>(&v)) return new BoxWidget(parent);
    if (dynamic_cast<TabView*>(&v)) return new TabWidget(parent);
    if (dynamic_cast<WebView*>(&v)) return new WebWidget(parent);
    return new ViewWidget(parent);
}

const QImage& QtBackend::image(const std::string& name) {
    auto it = images_.find(name);
    if (it != images_.end()) return *it->second;
    if (images_.size() >= 256) images_.clear(); // a bound: names come and go with the views
    auto img = std::make_shared<QImage>();
    if (isPath(name)) {
        img->load(qs(name));
    } else if (resources_ && IsSafeResourceName(name)) {
        Image bytes;
        if (resources_->image(name, bytes) == ResourceError::Ok)
            img->loadFromData(reinterpret_cast<const uchar*>(bytes.bytes.data()), int(bytes.bytes.size()));
    }
    return *images_.emplace(name, std::move(img)).first->second;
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
    applyCursor(w, v.cursor());
    if (auto* l = dynamic_cast<Label*>(&v)) {
        auto* ql = static_cast<QLabel*>(w);
        ql->setTextFormat(l->isMarked() ? Qt::RichText : Qt::PlainText);
        ql->setText(l->isMarked() ? richTextOf(*l, [this](const std::string& n) -> const QImage& { return image(n); })
                                  : qs(l->text()));
    } else if (auto* f = dynamic_cast<TextField*>(&v)) {
        auto* le = static_cast<QLineEdit*>(w);
        if (le->text() != qs(f->value()) && le->property(kEditsInFlight).toInt() == 0) le->setText(qs(f->value()));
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
        // The image of the button's state: disabled, pressed or on (the alternate), else normal;
        // a state without an image of its own shows the normal one.
        std::string name = b->image();
        if (!v.isEnabledWithAncestors() && !b->disabledImage().empty())
            name = b->disabledImage();
        else if ((b->isHighlighted() || ab->isDown() || st == Qt::Checked) && !b->alternateImage().empty())
            name = b->alternateImage();
        ab->setProperty("vqImage", qs(name));
        if (name.empty()) {
            ab->setIcon({});
        } else {
            const QImage& img = image(name);
            // Disabled keeps the picture as it is: the skin's disabled image says how it looks.
            QIcon icon;
            if (!img.isNull()) {
                const QPixmap pm = QPixmap::fromImage(img);
                icon.addPixmap(pm, QIcon::Normal);
                icon.addPixmap(pm, QIcon::Disabled);
            }
            ab->setIcon(icon);
            if (!img.isNull() && b->title().empty()) ab->setIconSize(w->size());
        }
    } else if (auto* s = dynamic_cast<Slider*>(&v)) {
        auto* qsl = static_cast<QSlider*>(w);
        const QSignalBlocker quiet(qsl);
        qsl->setRange(0, 1000);
        const double span = s->maxValue() - s->minValue();
        qsl->setValue(span > 0 ? int(std::lround((s->value() - s->minValue()) / span * 1000)) : 0);
    } else if (auto* g = dynamic_cast<RadioGroup*>(&v)) {
        auto* rg = static_cast<RadioGroupWidget*>(w);
        for (int i = 0; i < int(rg->cells().size()); ++i) {
            QRadioButton* cell = rg->cells()[size_t(i)];
            cell->setGeometry(toQt(g->cellRect(i)));
            cell->setText(qs(g->cellTitle(i)));
            cell->setEnabled(g->isCellEnabled(i));
            cell->setChecked(g->selectedIndex() == i);
        }
    } else if (auto* pb = dynamic_cast<PopUpButton*>(&v)) {
        auto* cb = static_cast<QComboBox*>(w);
        const QSignalBlocker quiet(cb);
        const ItemList& list = pb->list();
        while (cb->count() > list.count())
            cb->removeItem(cb->count() - 1);
        while (cb->count() < list.count())
            cb->addItem(QString());
        auto* model = qobject_cast<QStandardItemModel*>(cb->model());
        auto* view = qobject_cast<QListView*>(cb->view());
        for (int i = 0; i < list.count(); ++i) {
            const ListItem& item = list.item(i);
            cb->setItemText(i, qs(item.title));
            cb->setItemData(i, item.tag, Qt::UserRole);
            if (model) model->item(i)->setEnabled(item.enabled);
            if (view) view->setRowHidden(i, item.hidden); // it keeps its index, no one sees it
        }
        cb->setCurrentIndex(list.selectedIndex());
    } else if (auto* sp = dynamic_cast<Spinner*>(&v)) {
        auto* sw = static_cast<SpinnerWidget*>(w);
        sw->phase = sp->phase();
        sw->setProperty("animating", sp->isAnimating());
        sw->update();
    } else if (auto* box = dynamic_cast<Box*>(&v)) {
        auto* bw = static_cast<BoxWidget*>(w);
        bw->setTitle(qs(box->title()));
        bw->ownBorder = box->hasOwnBorder();
        bw->borderWidth = box->borderWidth();
        bw->borderColour = qc(box->borderColour().alpha > 0 ? box->borderColour() : Box::kStandardBorderColour);
        bw->update();
    } else if (auto* web = dynamic_cast<WebView*>(&v)) {
        w->setProperty("address", qs(web->address()));
        w->setProperty("title", qs(web->title()));
        w->setProperty("loading", web->isLoading());
        w->update();
    } else if (auto* vw = dynamic_cast<ViewWidget*>(w)) {
        vw->colour = qc(v.colour());
        // A shared picture's converted image is kept to be written again by the next picture.
        const auto* picture = dynamic_cast<ImageView*>(&v);
        if (!picture || picture->source() != ImageView::Source::Pixels) {
            vw->image = {};
            vw->dropPixels();
        }
        vw->placeholder.clear();
        vw->ops.clear();
        vw->opImages.clear();
        if (auto* tv = dynamic_cast<TabView*>(&v)) {
            QTabBar* bar = static_cast<TabWidget*>(vw)->bar;
            const QSignalBlocker quiet(bar);
            bar->setGeometry(0, 0, w->width(), int(TabView::kStripHeight));
            while (bar->count() > tv->count())
                bar->removeTab(bar->count() - 1);
            while (bar->count() < tv->count())
                bar->addTab(QString());
            for (int i = 0; i < tv->count(); ++i)
                bar->setTabText(i, qs(tv->label(i)));
            bar->setCurrentIndex(tv->selectedIndex());
        } else if (auto* iv = dynamic_cast<ImageView*>(&v)) {
            switch (iv->source()) {
            case ImageView::Source::Pixels:
                vw->setPixels(iv->pixels());
                break;
            case ImageView::Source::File:
                vw->image.load(qs(iv->imageName()));
                if (vw->image.isNull()) vw->placeholder = qs(iv->imageName());
                break;
            case ImageView::Source::Resource:
                vw->image = image(iv->imageName());
                if (vw->image.isNull()) vw->placeholder = qs(iv->imageName());
                break;
            case ImageView::Source::None:
                break;
            }
        } else {
            // A custom view: its recorded drawing, replayed as it stands.
            vw->ops = v.canvas().ops();
            for (const DrawOp& op : vw->ops)
                if (auto* io = std::get_if<ImageOp>(&op)) vw->opImages.emplace(io->image, image(io->image));
        }
        vw->update();
    }
}

// A press and release at the view's centre, as model input at that screen point: the model's hit
// test, modal sessions and actions decide what it does.
void QtBackend::clickAt(uint64_t viewId) {
    View* v = findView(viewId);
    if (!v) return;
    const Rect b = v->bounds();
    clickAt(viewId, {b.width / 2, b.height / 2});
}

void QtBackend::clickAt(uint64_t viewId, Point local) {
    mouseAt(viewId, EventType::MouseDown, local);
    mouseAt(viewId, EventType::MouseUp, local);
}

void QtBackend::mouseAt(uint64_t viewId, EventType type, Point local, int clicks) {
    View* v = findView(viewId);
    if (!v || !v->window()) return;
    const Point p = v->window()->convertToScreen(v->convertToWindow(local));
    app_.mouse(type, p, clicks);
}

// The user moved or resized the window: the model's frame follows, which tells its delegate.
void QtBackend::userMovedWindow(uint64_t id, Rect frame) {
    std::weak_ptr<bool> alive = alive_;
    app_.loop().post([this, alive, id, frame] {
        if (alive.expired()) return;
        if (Window* w = findWindow(id); w && w->isVisible()) w->setFrame(frame);
    });
}

// The user put the focus on a widget (a click or Tab): its window becomes key and the view first
// responder, when the model lets it.
void QtBackend::userFocused(uint64_t viewId) {
    std::weak_ptr<bool> alive = alive_;
    app_.loop().post([this, alive, viewId] {
        if (alive.expired()) return;
        View* v = findView(viewId);
        if (!v || !v->window() || !v->window()->acceptsInput()) return;
        if (!v->window()->isKey()) v->window()->makeKeyAndOrderFront();
        if (v->acceptsFirstResponder() && v->window()->firstResponder() != v) v->window()->makeFirstResponder(v);
    });
}

namespace {
// Focus a person gave a widget, reported once per change.
class FocusWatch final : public QObject {
public:
    FocusWatch(QObject* parent, std::function<void()> fn) : QObject(parent), fn_(std::move(fn)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusIn) {
            const Qt::FocusReason r = static_cast<QFocusEvent*>(e)->reason();
            if (r == Qt::MouseFocusReason || r == Qt::TabFocusReason || r == Qt::BacktabFocusReason ||
                r == Qt::ShortcutFocusReason)
                fn_();
        }
        return false;
    }

private:
    std::function<void()> fn_;
};
} // namespace

void QtBackend::hookInput(View& v, QWidget* w) {
    const uint64_t id = v.objectId();
    std::weak_ptr<bool> alive = alive_;
    // After the model answered, the widget shows the model's state, not its own.
    auto answer = [this, alive, id] {
        if (alive.expired()) return;
        if (View* view = findView(id)) refreshView(*view);
    };
    // Posted into the model's loop: never applied inside the Qt handler.
    auto later = [this, alive, answer](std::function<void()> fn) {
        app_.loop().post([alive, answer, fn = std::move(fn)] {
            if (alive.expired()) return;
            fn();
            answer();
        });
    };
    if (w->focusPolicy() != Qt::NoFocus) w->installEventFilter(new FocusWatch(w, [this, id] { userFocused(id); }));
    if (auto* ql = qobject_cast<QLabel*>(w)) {
        // A link's click is a click on its run, so the model's link action gets its target.
        ql->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        ql->setOpenExternalLinks(false);
        QObject::connect(ql, &QLabel::linkActivated, ql, [this, id, later](const QString& href) {
            if (!href.startsWith(QStringLiteral("vqrun:"))) return;
            const size_t run = href.mid(6).toULongLong();
            later([this, id, run] {
                if (auto* l = dynamic_cast<Label*>(findView(id)); l && run < l->runs().size())
                    clickAt(id, runCentre(*l, run));
            });
        });
    } else if (auto* ab = qobject_cast<QAbstractButton*>(w)) {
        QObject::connect(ab, &QAbstractButton::clicked, ab, [this, id, later] { later([this, id] { clickAt(id); }); });
        // The pressed image while the button is held; the model's state image once it is let go.
        QObject::connect(ab, &QAbstractButton::pressed, ab, answer);
        QObject::connect(ab, &QAbstractButton::released, ab, answer);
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
        // Keys typed faster than the model answers: while edits are in flight the field keeps what
        // the user typed, or the model's answer to an earlier key would take the later ones back.
        QObject::connect(le, &QLineEdit::textEdited, le, [this, later, focusField, le](const QString& text) {
            le->setProperty(kEditsInFlight, le->property(kEditsInFlight).toInt() + 1);
            later([this, focusField, text = text.toStdString(), edit = QPointer<QLineEdit>(le)] {
                if (edit) edit->setProperty(kEditsInFlight, std::max(0, edit->property(kEditsInFlight).toInt() - 1));
                if (TextField* f = focusField()) {
                    f->selectAll();
                    if (text.empty())
                        app_.key(EventType::KeyDown, Key::Backspace);
                    else
                        app_.key(EventType::KeyDown, Key::None, text);
                }
            });
        });
        QObject::connect(le, &QLineEdit::returnPressed, le, [this, later, focusField] {
            later([this, focusField] {
                if (focusField()) app_.key(EventType::KeyDown, Key::Return);
            });
        });
    } else if (auto* qsl = qobject_cast<QSlider*>(w)) {
        // The slider's place as the pointer's: a press, a drag and a release there, so the model
        // sets the value and runs the action as a person's drag does. A move by key or page is a
        // click at the new place. The slider's own signals are quiet while the model sets it.
        auto at = [qsl](int value) { return Point{qsl->width() * value / 1000.0, qsl->height() / 2.0}; };
        QObject::connect(qsl, &QSlider::sliderPressed, qsl, [this, id, qsl, at, later] {
            later([this, id, p = at(qsl->value())] { mouseAt(id, EventType::MouseDown, p); });
        });
        QObject::connect(qsl, &QSlider::valueChanged, qsl, [this, id, qsl, at, later](int value) {
            if (qsl->isSliderDown())
                later([this, id, p = at(value)] { mouseAt(id, EventType::MouseDragged, p); });
            else
                later([this, id, p = at(value)] { clickAt(id, p); });
        });
        QObject::connect(qsl, &QSlider::sliderReleased, qsl, [this, id, qsl, at, later] {
            later([this, id, p = at(qsl->value())] { mouseAt(id, EventType::MouseUp, p); });
        });
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        // A person's choice, which the model may refuse (a hidden or disabled item): the combo then
        // goes back to the model's selection.
        QObject::connect(cb, &QComboBox::activated, cb, [this, id, later](int index) {
            later([this, id, index] {
                if (auto* pb = dynamic_cast<PopUpButton*>(findView(id)))
                    if (pb->window() && pb->window()->acceptsInput()) pb->userSelect(index);
            });
        });
    } else if (auto* rg = dynamic_cast<RadioGroupWidget*>(w)) {
        for (int i = 0; i < int(rg->cells().size()); ++i)
            QObject::connect(rg->cells()[size_t(i)], &QAbstractButton::clicked, rg, [this, id, i, later] {
                later([this, id, i] {
                    if (auto* g = dynamic_cast<RadioGroup*>(findView(id))) clickAt(id, g->cellRect(i).centre());
                });
            });
    } else if (auto* tw = dynamic_cast<TabWidget*>(w)) {
        // The strip's own change of tab (quiet while the model sets it): a click on that tab.
        QObject::connect(tw->bar, &QTabBar::currentChanged, tw, [this, id, later](int index) {
            later([this, id, index] {
                if (auto* t = dynamic_cast<TabView*>(findView(id))) clickAt(id, t->tabRect(index).centre());
            });
        });
    }
    if (auto* vw = dynamic_cast<ViewWidget*>(w)) {
        // Custom views, containers and the strip: the pointer as it is, in the view's coordinates.
        vw->sink.mouse = [this, id, alive](EventType type, QPointF p, int clicks) {
            app_.loop().post([this, alive, id, type, p, clicks] {
                if (!alive.expired()) mouseAt(id, type, {p.x(), p.y()}, clicks);
            });
        };
        vw->sink.wheel = [this, id, alive](QPointF p, double dx, double dy) {
            app_.loop().post([this, alive, id, p, dx, dy] {
                if (alive.expired()) return;
                View* v = findView(id);
                if (!v || !v->window()) return;
                app_.wheel(v->window()->convertToScreen(v->convertToWindow({p.x(), p.y()})), dx, dy);
            });
        };
    }
}

} // namespace vq::ui::qt
