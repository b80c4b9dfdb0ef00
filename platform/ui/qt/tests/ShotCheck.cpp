/*
 * Photographs a mirrored window from a private X server and judges it twice, against the model's
 * rectangles and texts and against a stored reference picture. OpenDisplay has to return true
 * first, because the capture needs the running QApplication and its X server. takeShot then chains
 * the steps: grab repaints and captures, checkPicture writes the file and compares or replaces the
 * reference, and layoutMismatches walks the view tree. Both verdicts end up in the failure text of
 * one Shot, and an empty text means success.
 */
#include "ShotCheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>

#include "testsupport/Xvfb.h"
#include "ui/controls/Controls.h"
#include "ui/qt/QtScreens.h"

namespace vq::ui::qt::shots {

namespace {

QString qs(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string rectText(const QRect& r) {
    std::ostringstream o;
    o << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return o.str();
}

// Only the exact value 1 switches to updating; 0, true or an empty value leave the references
// untouched.
bool updating() {
    const char* u = getenv("VQ_UI_SHOTS_UPDATE");
    return u && std::string(u) == "1";
}

// The environment wins over the directory compiled in under the same name, and an empty variable
// counts as unset.
std::string shotsRoot() {
    const char* d = getenv("VQ_UI_SHOTS_DIR");
    return d && *d ? d : VQ_UI_SHOTS_DIR;
}

// Visits a view before its subviews, hidden ones included, so the callback has to decide what to
// skip.
void walk(View& v, const std::function<void(View&)>& fn) {
    fn(v);
    for (const auto& s : v.subviews())
        walk(*s, fn);
}

} // namespace

// The first call's outcome, good or bad, is kept in a static: a failed start is not tried again,
// and later calls return the same answer and reason.
bool OpenDisplay(std::string* why) {
    struct Display {
        std::unique_ptr<vq::test::Xvfb> x;
        std::unique_ptr<QApplication> app;
        bool ok = false;
        std::string why;
    };
    static Display* d = [] {
        auto* d = new Display; // for the program's life: Qt is not made twice in a process
        if (!vq::test::ProgramOnPath("Xvfb")) {
            d->why = "Xvfb is not installed";
            return d;
        }
        d->x = std::make_unique<vq::test::Xvfb>();
        // Qt stays for the program's life, but its X server is stopped (by its pid) when the program
        // ends, as every program a test starts is.
        static vq::test::Xvfb* server = d->x.get();
        // atexit takes a plain function, so the lambda cannot capture and reaches the server
        // through the static pointer. Registering before the start means stop also runs at exit
        // after a failed start.
        std::atexit([] { server->stop(); });
        if (!d->x->start(1280, 800, 24)) {
            d->why = "Xvfb did not start";
            return d;
        }
        // Each entry is split at its first equals sign, so A=b=c sets A to b=c. This must precede
        // the QApplication, which picks its display from the environment when it is constructed.
        for (const std::string& e : d->x->environment()) {
            const auto eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        // QApplication keeps references to argc and argv, so they must live as long as it does;
        // locals of the lambda would dangle.
        static int argc = 1;
        static char name[] = "ui-shots";
        static char* argv[] = {name, nullptr};
        d->app = std::make_unique<QApplication>(argc, argv);
        d->ok = PinLook();
        if (!d->ok) d->why = "the pinned font (fonts-dejavu-core) is missing";
        return d;
    }();
    if (why) *why = d->why;
    return d->ok;
}

// Alternates event handling with short sleeps, so replies from the X server have time to arrive
// without a busy loop. The last round may overrun ms a little, and with ms at 0 no event is
// handled.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

Comparison comparePictures(const QImage& a0, const QImage& b0, QImage* diff) {
    Comparison c;
    // With both in one 32-bit format, each scan line can be read as QRgb values whatever format
    // the files had.
    const QImage a = a0.convertToFormat(QImage::Format_RGB32), b = b0.convertToFormat(QImage::Format_RGB32);
    c.sameSize = a.size() == b.size();
    c.total = int64_t(a.width()) * a.height();
    // Pictures of different sizes have no matching pixels, so all of a counts as differing and the
    // diff is just a copy of a.
    if (!c.sameSize) {
        c.differing = c.total;
        if (diff) *diff = a;
        return c;
    }
    if (diff) {
        *diff = QImage(a.size(), QImage::Format_RGB32);
        diff->fill(Qt::white);
    }
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        auto* pd = diff ? reinterpret_cast<QRgb*>(diff->scanLine(y)) : nullptr;
        for (int x = 0; x < a.width(); ++x) {
            const int dr = std::abs(qRed(pa[x]) - qRed(pb[x])), dg = std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                      db = std::abs(qBlue(pa[x]) - qBlue(pb[x]));
            // Each channel is judged alone: 24 off in all three still passes, while 25 off in one
            // counts the pixel.
            const bool off = dr > kChannelTolerance || dg > kChannelTolerance || db > kChannelTolerance;
            if (off) ++c.differing;
            if (pd) {
                // Maps grey 0 to 255 onto 200 to 251, so even black becomes a light grey.
                const int grey = 200 + qGray(pa[x]) / 5; // the picture faded, so the red stands out
                pd[x] = off ? qRgb(255, 0, 0) : qRgb(grey, grey, grey);
            }
        }
    }
    return c;
}

// Averages the squared error over all pixels and three channels, then sets it against the peak of
// 255. Every channel off by 1 gives a mean of 1 and about 48.1 dB; off by 255 everywhere gives 0
// dB. Null pictures also give 0.
double psnr(const QImage& a0, const QImage& b0) {
    if (a0.size() != b0.size() || a0.isNull()) return 0;
    const QImage a = a0.convertToFormat(QImage::Format_RGB32), b = b0.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const double dr = qRed(pa[x]) - qRed(pb[x]), dg = qGreen(pa[x]) - qGreen(pb[x]),
                         db = qBlue(pa[x]) - qBlue(pb[x]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    // Equal pictures would otherwise divide by zero below.
    if (mse == 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 / mse);
}

std::vector<std::string> layoutMismatches(const QtBackend& backend, Window& window) {
    std::vector<std::string> out;
    QWidget* top = backend.widgetFor(window);
    if (!top) return {"window " + window.name() + ": not mirrored"};
    // The model has fractional coordinates and Qt whole ones, so position and size are rounded
    // separately: x 10.5 with width 80.4 is expected as 11 and 80.
    const Rect f = window.frame();
    const QRect modelTop(int(std::lround(f.x)), int(std::lround(f.y)), int(std::lround(f.width)),
                         int(std::lround(f.height)));
    const QRect shownTop(top->mapToGlobal(QPoint(0, 0)), top->size());
    if (shownTop != modelTop)
        out.push_back("window " + window.name() + ": at " + rectText(shownTop) + ", model " + rectText(modelTop));
    if (top->isVisible() != window.isVisible()) out.push_back("window " + window.name() + ": visibility");
    auto check = [&](View& v) {
        QWidget* w = backend.widgetFor(v);
        // A view without a widget of its own is passed over, not reported.
        if (!w) return;
        const std::string name = v.name().empty() ? std::string(v.className()) : v.name();
        const Rect b = v.bounds();
        // The view's corner goes through window to screen coordinates, so offsets of all its
        // ancestors are included, as they are in mapToGlobal on the Qt side.
        const Point origin = window.convertToScreen(v.convertToWindow({0, 0}));
        const QRect model(int(std::lround(origin.x)), int(std::lround(origin.y)), int(std::lround(b.width)),
                          int(std::lround(b.height)));
        // QWidget::isVisible is false when an ancestor is hidden, so the model's side has to count
        // hidden ancestors and the window too. Rectangle and text are compared only when both
        // sides show the view.
        const bool shown = window.isVisible() && !v.isHiddenOrHasHiddenAncestor();
        if (w->isVisible() != shown) {
            out.push_back(name + ": " + (shown ? "hidden, model shown" : "shown, model hidden"));
            return;
        }
        if (!shown) return;
        const QRect seen(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (seen != model) out.push_back(name + ": at " + rectText(seen) + ", model " + rectText(model));
        QString text, expected;
        // Tells an empty text, which is compared, from a view with no text to compare, such as a
        // marked label or a widget of another Qt class.
        bool hasText = false;
        if (auto* l = dynamic_cast<Label*>(&v); l && !l->isMarked()) {
            if (auto* ql = qobject_cast<QLabel*>(w)) text = ql->text(), expected = qs(l->text()), hasText = true;
        } else if (auto* f2 = dynamic_cast<TextField*>(&v)) {
            if (auto* le = qobject_cast<QLineEdit*>(w)) text = le->text(), expected = qs(f2->value()), hasText = true;
        } else if (auto* bt = dynamic_cast<Button*>(&v)) {
            if (auto* ab = qobject_cast<QAbstractButton*>(w))
                text = ab->text(), expected = qs(bt->title()), hasText = true;
        }
        if (hasText && text != expected)
            out.push_back(name + ": text \"" + text.toStdString() + "\", model \"" + expected.toStdString() + "\"");
    };
    walk(window.titleBarView(), check);
    walk(window.contentView(), check);
    return out;
}

QImage grab(const QtBackend& backend, Window& window) {
    QWidget* top = backend.widgetFor(window);
    if (!top) return {};
    // Paints at once instead of queueing, then settle lets the drawing reach the server before the
    // window is read back from it.
    top->repaint();
    settle();
    QScreen* screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
    return screen->grabWindow(top->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

Shot checkPicture(const QImage& picture, const std::string& test, const std::string& name,
                  const std::string& expectedDir) {
    Shot s;
    s.picture = picture;
    const QString dir = qs(shotsRoot() + "/" + test);
    QDir().mkpath(dir);
    s.path = (dir + "/" + qs(name) + ".png").toStdString();
    // Saved before any comparison, so the shot can be looked at whichever way the check ends.
    picture.save(qs(s.path));
    printf("shot: %s\n", s.path.c_str());
    const QString reference = qs(expectedDir + "/" + name + ".png");
    // Returns without comparing, so picturePart keeps its defaults and withinTolerance is false;
    // the outcome is to be read from failure and updated.
    if (updating()) {
        QDir().mkpath(qs(expectedDir));
        s.updated = picture.save(reference);
        if (!s.updated) s.failure = "could not write the reference " + reference.toStdString();
        return s;
    }
    QImage expected(reference);
    // A reference that exists but cannot be decoded also loads as null and ends here.
    if (expected.isNull()) {
        s.failure = "no reference " + reference.toStdString() + " (scripts/ui-shots --update makes it)";
        return s;
    }
    QImage diff;
    s.picturePart = comparePictures(picture, expected, &diff);
    // A 400 x 300 picture has 120000 pixels, so 600 differing ones pass and 601 fail.
    if (!s.picturePart.withinTolerance()) {
        const QString base = dir + "/" + qs(name);
        picture.save(base + "-actual.png");
        expected.save(base + "-expected.png");
        diff.save(base + "-diff.png");
        std::ostringstream o;
        o << "picture " << name << ": " << s.picturePart.differing << " of " << s.picturePart.total << " pixels differ"
          << (s.picturePart.sameSize ? "" : " (other size)") << "; see " << base.toStdString() << "-diff.png";
        s.failure = o.str();
    }
    return s;
}

Shot takeShot(const QtBackend& backend, Window& window, const std::string& test, const std::string& name,
              const std::string& expectedDir) {
    const QImage picture = grab(backend, window);
    Shot s = checkPicture(picture, test, name, expectedDir);
    // Runs after grab has let Qt settle, and also when updating, so a shot can replace its
    // reference and still fail on layout.
    s.layout = layoutMismatches(backend, window);
    for (const std::string& m : s.layout) {
        if (!s.failure.empty()) s.failure += '\n';
        s.failure += "layout: ";
        s.failure += m;
    }
    return s;
}

} // namespace vq::ui::qt::shots
