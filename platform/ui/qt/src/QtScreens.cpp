/*
 * Reports Qt's screens to the application and keeps that list current, and can fix the font and
 * style so that they don't depend on the desktop's settings. Each change signal leads to a
 * complete new list rather than an edit of the old one. All of it works on Qt's global application
 * state, so the application object has to exist first.
 */
#include "ui/qt/QtScreens.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

namespace vq::ui::qt {

namespace {

Rect rectOf(const QRect& r) {
    return Rect{double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

constexpr const char* kPinnedFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kPinnedPixelSize = 12;

} // namespace

QtScreens::QtScreens() = default;

std::vector<Screen> QtScreens::screens() const {
    std::vector<Screen> out;
    QScreen* primary = QGuiApplication::primaryScreen();
    auto add = [&out](QScreen* s) {
        out.push_back(Screen{rectOf(s->geometry()), rectOf(s->availableGeometry()), s->devicePixelRatio()});
    };
    // The primary screen goes first whatever its place in Qt's own list, and the loop then skips
    // it so that it isn't listed twice.
    if (primary) add(primary);
    for (QScreen* s : QGuiApplication::screens())
        if (s != primary) add(s);
    if (out.empty()) out.push_back(Screen{}); // never empty, as the service promises
    return out;
}

// The caller must keep the returned holder for as long as it wants updates, and app must outlive
// it, because the connections capture app by reference.
std::shared_ptr<void> FollowQtScreens(Application& app) {
    // A QObject that lives as long as the holder; its connections go with it.
    auto context = std::make_shared<QObject>();
    QObject* ctx = context.get(); // the connections' lambdas hold no reference to their own owner
    auto update = [&app] { app.setScreens(QtScreens().screens()); };
    auto watch = [ctx, update](QScreen* s) {
        QObject::connect(s, &QScreen::geometryChanged, ctx, update);
        QObject::connect(s, &QScreen::availableGeometryChanged, ctx, update);
    };
    for (QScreen* s : QGuiApplication::screens())
        watch(s);
    auto* gui = qGuiApp;
    QObject::connect(gui, &QGuiApplication::screenAdded, ctx, [watch, update](QScreen* s) {
        watch(s);
        update();
    });
    QObject::connect(gui, &QGuiApplication::screenRemoved, ctx, update);
    QObject::connect(gui, &QGuiApplication::primaryScreenChanged, ctx, update);
    // Signals report only later changes, so the current screens are handed over once here.
    update();
    return context;
}

// Returns false before changing the font or style if the font file can't be loaded. A missing
// Fusion style doesn't count as failure.
bool PinLook() {
    const int id = QFontDatabase::addApplicationFont(kPinnedFont);
    if (id < 0) return false;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) return false;
    QFont font(families.front());
    font.setPixelSize(kPinnedPixelSize);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::NoSubpixelAntialias);
    QApplication::setFont(font);
    if (QStyle* fusion = QStyleFactory::create("Fusion")) {
        QApplication::setStyle(fusion);
        QApplication::setPalette(fusion->standardPalette());
    }
    return true;
}

} // namespace vq::ui::qt
