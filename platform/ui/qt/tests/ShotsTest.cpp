// Screenshots of mirrored windows on an X server (Xvfb): the AppKit idioms window, a grid of four
// views showing frames of an ffmpeg-made clip, and a dialog showing a Win32-layer window through a
// surface view, and the skin test dialogs shown the same way; each matches its layout and its
// reference, pane contents match their source, a reference altered on purpose gives the diff
// images, and xdotool's input reaches the model.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>

#include "../../skin/tests/SkinRig.h"
#include "AppKitRig.h"
#include "ShotCheck.h"
#include "UiRig.h"
#include "foundation/Clock.h"
#include "gdi/Framebuffer.h"
#include "gdi/wingdi.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/Xvfb.h"
#include "ui/W32Clock.h"
#include "ui/controls/Controls.h"
#include "ui/controls/SurfaceView.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtScreens.h"
#include "ui/w32hooks/W32WindowMirror.h"
#include "w32/windows.h"

using namespace vq;
using namespace vq::ui;
using vq::test::ChildProcess;

namespace {

// Folder of the reference pictures, set when the tests are built. A shot named "idioms" is
// compared with idioms.png in it, so the names given to takeShot below must match the files there.
const std::string kExpected = VQ_UI_EXPECTED_DIR;

// A macro and not a function because GTEST_SKIP returns from the function it stands in: used
// straight in a test's body it ends that test, while in a helper it would end only the helper. The
// do/while makes it a single statement.
#define NEED_DISPLAY()                                                                                                 \
    do {                                                                                                               \
        std::string why;                                                                                               \
        if (!qt::shots::OpenDisplay(&why)) GTEST_SKIP() << why;                                                        \
    } while (0)

// Runs what the model and Qt have to do: posted input, passes, paints.
void pump(Loop& loop, int rounds = 5) {
    // The model goes first in each round so that Qt can paint what it changed; input that Qt then
    // takes in reaches the model in the next round. The number of rounds is fixed and nothing
    // checks that both queues are empty, so callers waiting for something late use settleUntil.
    for (int i = 0; i < rounds; ++i) {
        loop.runReady();
        QApplication::processEvents();
    }
}

// The facade's rig on the X server's screen (AppKit places windows from the screen's bottom).
std::unique_ptr<appkit::test::AppKitRig> appKitOnTheDisplay() {
    auto rig = std::make_unique<appkit::test::AppKitRig>();
    // The cast is unchecked: the rig's screens service must be a FixedScreens. The service and the
    // model are each given the real list, and both before a window is shown, since positions
    // counted from the screen's bottom depend on its height.
    auto screens = std::static_pointer_cast<FixedScreens>(rig->services.screens);
    screens->list = qt::QtScreens().screens();
    rig->model.setScreens(screens->list);
    return rig;
}

std::string testName() {
    // There is a current test only while one runs, so this may be called from a test's body but
    // not from a static initialiser.
    return testing::UnitTest::GetInstance()->current_test_info()->name();
}

void expectShot(const qt::shots::Shot& s) {
    // An empty failure text means the shot matched. EXPECT lets the test go on, so the checks of
    // pane contents that follow still report when the reference differs.
    EXPECT_TRUE(s.failure.empty()) << s.failure;
}

// xdotool against the test's display while the model and Qt keep running.
int xdo(Loop& loop, const std::vector<std::string>& args) {
    // Gives xdotool's exit code, or -1 when it could not be started or did not end in time.
    // Callers compare with 0, which covers all three ways to fail.
    ChildProcess p;
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!p.start(argv)) return -1;
    for (int i = 0; i < 2000; ++i) {
        // Waiting in short steps between rounds of pump keeps the windows answering while xdotool
        // runs. A negative result from wait means that there is no exit code yet.
        pump(loop, 1);
        const int code = p.wait(5);
        if (code >= 0) {
            qt::shots::settle(60);
            pump(loop);
            return code;
        }
    }
    // Reached after 2000 rounds without an exit code. The child is stopped so that it does not go
    // on sending input to a display that later tests share.
    p.stop();
    return -1;
}

// What xdotool sent is with the X server when it ends; Qt and then the model take it in later, later
// still on a loaded machine: runs both until done says it arrived (at most about 5 s).
bool settleUntil(Loop& loop, const std::function<bool()>& done) {
    // done is asked before each round, so an arrival that is already there costs no wait, and once
    // more after the last round. It is called many times and must therefore only look, not change
    // anything. 100 rounds of 50 ms give the 5 s.
    for (int i = 0; i < 100 && !done(); ++i) {
        qt::shots::settle(50);
        pump(loop);
    }
    return done();
}

// An RGB picture from ffmpeg's test source (frame `frame` of a 25 fps clip), size w x h.
QImage clipFrame(int frame, int w, int h, vq::test::TempDir& dir) {
    // The select filter lets through only the frame whose number n equals `frame`, so 12 gives the
    // picture 0.48 s into the clip. The comma inside eq() is escaped because a bare one would
    // separate two filters. On failure the result is a null image, which callers must check before
    // using it.
    const std::string out = dir.path() + "/frame" + std::to_string(frame) + ".png";
    const std::string src = "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25";
    std::string log;
    if (ChildProcess::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", src, "-vf",
                           "select=eq(n\\," + std::to_string(frame) + ")", "-frames:v", "1", out},
                          30000, &log) != 0) {
        ADD_FAILURE() << log;
        return {};
    }
    // RGB888 fixes the layout to three bytes a pixel, red first, which pixelsOf relies on when it
    // copies whole rows.
    return QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB888);
}

// Expects an RGB888 image; another format would be copied with the wrong number of bytes a pixel.
// The result owns its bytes, so the image may go away afterwards.
SharedPixels pixelsOf(const QImage& rgb) {
    SharedPixels p;
    auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(rgb.width()) * rgb.height() * 3);
    // Copied row by row because QImage pads each line to a multiple of 4 bytes and the result has
    // no padding: a row 350 pixels wide takes 1,052 bytes in the image and 1,050 here. At 352
    // pixels both are 1,056.
    for (int y = 0; y < rgb.height(); ++y)
        memcpy(bytes->data() + size_t(y) * rgb.width() * 3, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    p.bytes = bytes;
    p.width = rgb.width();
    p.height = rgb.height();
    p.stride = rgb.width() * 3;
    p.format = PixelFormat::RGB24;
    return p;
}

// The part of a window's shot under a view.
QImage partOf(const QImage& shot, View& v) {
    // Takes the shot to begin at the window's own origin with one pixel to a unit, so the view's
    // place in the window is also its place in the picture. Fractions are cut off, so views
    // compared this way should lie on whole units.
    const Point o = v.convertToWindow({0, 0});
    const Rect b = v.bounds();
    return shot.copy(int(o.x), int(o.y), int(b.width), int(b.height)).convertToFormat(QImage::Format_RGB32);
}

// The same rule the mirror paints a picture with: scaled to the view's size.
QImage scaledLikeThePainter(const QImage& src, QSize to) {
    // The new image starts with undefined pixels. That does no harm because the source is opaque
    // and is drawn over the whole of it.
    QImage out(to, QImage::Format_RGB32);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QRect(QPoint(0, 0), to), src);
    return out;
}

} // namespace

TEST(Shots, IdiomsWindowMatchesItsLayoutAndReference) {
    NEED_DISPLAY();
    auto rigHolder = appKitOnTheDisplay();
    appkit::test::AppKitRig& rig = *rigHolder;
    auto c = std::make_shared<appkit::idioms::IdiomsWindowController>();
    c->showWindow();
    // The result is read after showWindow. The test stops here if loading failed, as comparing an
    // incomplete window would only hide the reason.
    ASSERT_TRUE(c->loadResult().ok()) << c->loadResult().failure;
    // Made after the controller and so destroyed before it and the rig, which means that the
    // backend never outlives the window it mirrors. The pump that follows lets it build and paint
    // its widgets before the shot.
    qt::QtBackend backend(rig.model);
    pump(*rig.loop);
    expectShot(qt::shots::takeShot(backend, *c->window(), testName(), "idioms", kExpected));
}

TEST(Shots, AReferenceAlteredOnPurposeFailsAndWritesTheDiffImages) {
    NEED_DISPLAY();
    auto rigHolder = appKitOnTheDisplay();
    appkit::test::AppKitRig& rig = *rigHolder;
    auto c = std::make_shared<appkit::idioms::IdiomsWindowController>();
    c->showWindow();
    ASSERT_TRUE(c->loadResult().ok());
    qt::QtBackend backend(rig.model);
    pump(*rig.loop);
    // Only this copy in memory is painted on, and it is saved to a temporary folder under the same
    // name; the real reference stays as it is.
    QImage reference(QString::fromStdString(kExpected + "/idioms.png"));
    ASSERT_FALSE(reference.isNull()) << "no reference idioms.png";
    // A 60 x 60 block painted over: 3,600 of 183,360 pixels, above the 0.5 % allowed.
    QPainter(&reference).fillRect(10, 10, 60, 60, Qt::magenta);
    vq::test::TempDir altered("shots");
    ASSERT_TRUE(reference.save(QString::fromStdString(altered.path() + "/idioms.png")));
    // Grabs and checks in two steps so that the altered folder can stand in for the expected one.
    // The failure this must give is examined below instead of going through expectShot.
    const qt::shots::Shot s =
        qt::shots::checkPicture(qt::shots::grab(backend, *c->window()), testName(), "idioms", altered.path());
    EXPECT_FALSE(s.failure.empty());
    EXPECT_GE(s.picturePart.differing, 3000);
    // Cuts the four characters of ".png" off the path, so x.png leads to x-actual.png,
    // x-expected.png and x-diff.png.
    const std::string base = s.path.substr(0, s.path.size() - 4);
    for (const char* part : {"-actual.png", "-expected.png", "-diff.png"})
        EXPECT_TRUE(QFile::exists(QString::fromStdString(base + part))) << base << part;
    // The diff shows the block red and leaves the rest grey.
    QImage diff(QString::fromStdString(base + "-diff.png"));
    ASSERT_FALSE(diff.isNull());
    // The block covers 10 to 69 in both directions, so (40, 40) lies inside it and (200, 200) well
    // outside.
    EXPECT_EQ(diff.pixel(40, 40), qRgb(255, 0, 0));
    EXPECT_NE(diff.pixel(200, 200), qRgb(255, 0, 0));
}

TEST(Shots, FourViewGridShowsTheClipScaledIntoItsCells) {
    NEED_DISPLAY();
    if (!vq::test::ProgramOnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    vq::ui::test::UiRig rig;
    vq::test::TempDir dir("grid");
    Window win("grid", Rect{60, 40, 650, 520}, Titled);
    win.setTitle("Live view");
    std::vector<std::shared_ptr<ImageView>> cells;
    std::vector<QImage> sources;
    for (int i = 0; i < 4; ++i) {
        // i % 2 gives the column and i / 2 the row: cell 3 starts at 10 + 320 = 330 and 10 + 240 =
        // 250. With cells of 310 x 230 this leaves gaps of 10.
        auto cell = std::make_shared<ImageView>("cell" + std::to_string(i),
                                                Rect{double(10 + (i % 2) * 320), double(10 + (i / 2) * 240), 310, 230});
        // Frames 0, 12, 24 and 36 differ, so a cell showing another cell's picture is noticed. The
        // sources are kept for the comparison after the shot.
        sources.push_back(clipFrame(i * 12, 352, 288, dir));
        ASSERT_FALSE(sources.back().isNull());
        ASSERT_TRUE(cell->setPixels(pixelsOf(sources.back())));
        win.contentView().addSubview(cell);
        cells.push_back(cell);
    }
    win.makeKeyAndOrderFront();
    qt::QtBackend backend(rig.app);
    pump(*rig.loop);
    const qt::shots::Shot s = qt::shots::takeShot(backend, win, testName(), "grid", kExpected);
    expectShot(s);
    for (int i = 0; i < 4; ++i) {
        const QImage shown = partOf(s.picture, *cells[size_t(i)]);
        // The source is scaled from 352 x 288 to the cell's size by the painter's rule first, so
        // that scaling itself does not count as a difference. By the usual formula with a peak of
        // 255, 35 dB is a mean squared error of about 20.6, or some 4.5 levels a channel.
        const double db = qt::shots::psnr(shown, scaledLikeThePainter(sources[size_t(i)], shown.size()));
        EXPECT_GE(db, 35.0) << "cell " << i;
    }
}

namespace {
LRESULT plainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
} // namespace

TEST(Shots, ADialogShowsAWin32WindowThroughASurfaceView) {
    NEED_DISPLAY();
    if (!vq::test::ProgramOnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    vq::ui::test::UiRig rig;
    vq::test::TempDir dir("surface");
    // The class gets no background brush, so default handling has nothing to erase the pane with
    // and the picture blitted in below stays.
    WNDCLASSA wc{};
    wc.lpfnWndProc = plainProc;
    wc.lpszClassName = "ShotPane";
    RegisterClassA(&wc);
    HWND pane = CreateWindowExA(0, "ShotPane", "", WS_VISIBLE, 0, 0, 352, 288, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(pane);
    const QImage source = clipFrame(5, 352, 288, dir);
    ASSERT_FALSE(source.isNull());
    {
        // The picture drawn into the pane as the display thread draws: a 24-bit DIB blitted in.
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = 352;
        // A negative height makes the DIB top-down, with its first row in memory at the top, as in
        // QImage. With +288 the picture would come out upside down.
        bi.bmiHeader.biHeight = -288;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        HDC mem = CreateCompatibleDC(nullptr);
        HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_TRUE(dib && bits);
        // A 24-bit DIB stores blue first, so red and blue would be swapped if the RGB bytes were
        // copied as they are.
        const QImage bgr = source.convertToFormat(QImage::Format_BGR888);
        // DIB rows are padded to a multiple of 4 bytes. 352 * 3 = 1,056 is one already and stays;
        // a width of 350 would go from 1,050 to 1,052.
        const int stride = (352 * 3 + 3) & ~3;
        for (int y = 0; y < 288; ++y)
            memcpy(static_cast<uint8_t*>(bits) + size_t(y) * stride, bgr.constScanLine(y), 352 * 3);
        HGDIOBJ old = SelectObject(mem, dib);
        HDC dc = GetDC(pane);
        ASSERT_TRUE(BitBlt(dc, 0, 0, 352, 288, mem, 0, 0, SRCCOPY));
        ReleaseDC(pane, dc);
        // The old bitmap goes back in first, because a bitmap must not be deleted while a DC has
        // it selected.
        SelectObject(mem, old);
        DeleteObject(dib);
        DeleteDC(mem);
    }
    Window win("dialog", Rect{80, 60, 400, 400}, Titled | Closable);
    win.setTitle("Camera");
    auto title = std::make_shared<Label>("caption", Rect{16, 12, 300, 20});
    title->setText("Front door");
    // As large as the pane, so the picture is shown without scaling.
    auto view = std::make_shared<SurfaceView>("video", Rect{24, 40, 352, 288});
    auto close = std::make_shared<Button>("close", Rect{296, 340, 80, 28});
    close->setTitle("Close");
    win.contentView().addSubview(title);
    win.contentView().addSubview(view);
    win.contentView().addSubview(close);
    view->setSurface(pane);
    win.makeKeyAndOrderFront();
    qt::QtBackend backend(rig.app);
    pump(*rig.loop);
    const qt::shots::Shot s = qt::shots::takeShot(backend, win, testName(), "surface-dialog", kExpected);
    expectShot(s);
    const QImage shown = partOf(s.picture, *view);
    EXPECT_GE(qt::shots::psnr(shown, scaledLikeThePainter(source, shown.size())), 35.0);
    view.reset();
    // A window class can be unregistered only when no window of it is left, so the pane goes
    // first.
    DestroyWindow(pane);
    UnregisterClassA("ShotPane", nullptr);
}

namespace {
// The window's pixels are taken as 0xRRGGBB; the top byte is set because RGB32 expects it to be
// 0xFF.
QImage imageOf(const vq::gdi::WindowPixels& p) {
    QImage out(p.width, p.height, QImage::Format_RGB32);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            out.setPixel(x, y, 0xFF000000u | p.At(x, y));
    return out;
}
// Compares channel by channel, so one channel too far off fails even when the others match.
// 0x2080C0, for example, is split into 32, 128 and 192.
bool near(QRgb a, uint32_t rgb) {
    auto close = [](int u, int v) { return std::abs(u - v) <= qt::shots::kChannelTolerance; };
    return close(qRed(a), int(rgb >> 16 & 0xFF)) && close(qGreen(a), int(rgb >> 8 & 0xFF)) &&
           close(qBlue(a), int(rgb & 0xFF));
}
} // namespace

// The skin dialogs draw themselves into their window's pixels; a dialog shows them 1:1 in a
// surface view as large as the skin, so the shot's part under the view is the skin's picture.
TEST(Shots, TheSkinTestDialogsShowTheirSkinsThroughASurfaceView) {
    NEED_DISPLAY();
    vq::ui::test::UiRig rig;
    skintest::useFixtureFolder();
    struct Probe {
        const char* control;
        uint32_t rgb; // its background, a few pixels in from its top left
    };
    struct Case {
        const char* skin;
        std::vector<std::string> exempt;
        int width, height;
        const char* title;
        const char* reference;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"QV-TEST-LOGIN.xml",
         DuiLib::DialogCaptionExemptions(),
         400,
         300,
         "Sign in",
         "skin-login",
         {{"btn_login", 0x2080C0}, {"closebtn", 0xC04040}}},
        {"QV-TEST-LIST.xml", DuiLib::DeviceCaptionExemptions(), 600, 400, "Devices", "skin-list", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        skintest::SkinDialog d(c.skin, c.exempt, RECT{0, 0, c.width, c.height});
        ASSERT_TRUE(d.loaded) << d.wnd->fault.text();
        // The copy below takes what the window has drawn so far, so the dialog is made to repaint
        // and its messages are run first.
        InvalidateRect(d.hwnd, nullptr, TRUE);
        skintest::pump();
        vq::gdi::WindowPixels pixels;
        ASSERT_TRUE(vq::gdi::CopyWindowPixels(d.hwnd, &pixels));
        ASSERT_EQ(pixels.width, c.width);
        ASSERT_EQ(pixels.height, c.height);
        // The frame includes the title bar, so its height is added to leave a content area of
        // exactly the skin's size.
        Window win(c.reference, Rect{80, 60, double(c.width), double(c.height) + Window::kTitleBarHeight}, Titled);
        win.setTitle(c.title);
        auto view = std::make_shared<SurfaceView>("skin", Rect{0, 0, double(c.width), double(c.height)});
        win.contentView().addSubview(view);
        view->setSurface(d.hwnd);
        win.makeKeyAndOrderFront();
        qt::QtBackend backend(rig.app);
        pump(*rig.loop);
        const qt::shots::Shot s = qt::shots::takeShot(backend, win, testName(), c.reference, kExpected);
        expectShot(s);
        const QImage shown = partOf(s.picture, *view);
        // Equal sizes mean that nothing was scaled, so the skin's pixels can be compared directly
        // and a control's position can be used as a position in the shot.
        ASSERT_EQ(shown.size(), QSize(c.width, c.height));
        EXPECT_GE(qt::shots::psnr(shown, imageOf(pixels)), 35.0);
        for (const Probe& p : c.probes) {
            DuiLib::CControlUI* control = d.wnd->m_pm.FindControl(p.control);
            ASSERT_NE(control, nullptr) << p.control;
            const RECT r = control->GetPos();
            EXPECT_TRUE(near(shown.pixel(int(r.left) + 3, int(r.top) + 3), p.rgb)) << p.control;
        }
        // The view lets go of the skin's window while that still exists; the dialog is destroyed
        // at the end of this round.
        view->setSurface(nullptr);
    }
}

// The same dialogs through the model's mirror of the window: the skin's controls are model views,
// so the mirror shows them as widgets with their texts, each at its control's rectangle.
TEST(Shots, TheSkinTestDialogsShowTheirControlsThroughTheModelsMirror) {
    NEED_DISPLAY();
    skintest::useFixtureFolder();
    VirtualClock clock;
    W32ClockSource clockSource{clock};
    auto loop = Loop::onW32Queue(clock);
    Application app(*loop);
    app.setScreens(qt::QtScreens().screens());
    auto mirror = std::make_unique<W32WindowMirror>(app);
    struct Case {
        const char* skin;
        std::vector<std::string> exempt;
        // Left, top, right, bottom in screen coordinates: {100, 80, 500, 380} is a window of 400 x
        // 300 at (100, 80).
        RECT at;
        const char* reference;
        std::vector<const char*> controls; // shown at their rectangles
    };
    const Case cases[] = {
        {"QV-TEST-LOGIN.xml",
         DuiLib::DialogCaptionExemptions(),
         {100, 80, 500, 380},
         "skin-login-model",
         {"title", "edit_user", "edit_pwd", "chk_remember", "btn_login", "btn_register", "lbl_hint"}},
        {"QV-TEST-LIST.xml",
         DuiLib::DeviceCaptionExemptions(),
         {100, 80, 700, 480},
         "skin-list-model",
         {"title", "combo_kind", "tab_list", "tab_info", "list_dev"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        auto d = std::make_unique<skintest::SkinDialog>(c.skin, c.exempt, c.at);
        ASSERT_TRUE(d->loaded) << d->wnd->fault.text();
        SetWindowTextA(d->hwnd, c.reference);
        // The mirror learns of the new dialog here, so windowFor is asked only afterwards.
        mirror->sync();
        Window* win = mirror->windowFor(d->hwnd);
        ASSERT_NE(win, nullptr);
        EXPECT_EQ(win->frame(), (Rect{double(c.at.left), double(c.at.top), double(c.at.right - c.at.left),
                                      double(c.at.bottom - c.at.top)}));
        {
            // The inner block ends the backend before the dialog is destroyed and the mirror drops
            // its window, so no widget is left showing a window that has gone.
            qt::QtBackend backend(app);
            // Written out instead of calling pump because the skin dialog's own messages have to
            // run in each round too.
            for (int i = 0; i < 5; ++i) {
                loop->runReady();
                skintest::pump();
                QApplication::processEvents();
            }
            expectShot(qt::shots::takeShot(backend, *win, testName(), c.reference, kExpected));
            for (const char* name : c.controls) {
                View* v = win->findView(name);
                ASSERT_NE(v, nullptr) << name;
                const RECT r = d->wnd->m_pm.FindControl(name)->GetPos();
                const Point o = v->convertToWindow({0, 0});
                EXPECT_EQ((Rect{o.x, o.y, v->bounds().width, v->bounds().height}),
                          (Rect{double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)}))
                    << name;
            }
        }
        // Destroy, run the messages, then sync: the mirror sees that the window has gone, and the
        // next case starts without it.
        d.reset();
        skintest::pump();
        mirror->sync();
    }
    mirror.reset();
}

TEST(Shots, XdotoolsClickAndTypingReachTheModel) {
    NEED_DISPLAY();
    if (!vq::test::ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    vq::ui::test::UiRig rig;
    Window win("form", Rect{300, 200, 360, 200}, Titled);
    win.setTitle("Form");
    auto field = std::make_shared<TextField>("name", Rect{20, 20, 200, 26});
    auto button = std::make_shared<Button>("save", Rect{20, 70, 100, 30});
    button->setTitle("Save");
    int clicks = 0;
    button->setAction([&](Button&) { ++clicks; });
    win.contentView().addSubview(field);
    win.contentView().addSubview(button);
    win.makeKeyAndOrderFront();
    qt::QtBackend backend(rig.app);
    pump(*rig.loop);
    qt::shots::settle();
    // Gives the middle of a view in screen coordinates, as the texts xdotool takes. For the button
    // of 100 x 30 the point is (50, 15) in the view, converted first to the window and then to the
    // screen.
    auto centre = [&](View& v) {
        const Rect b = v.bounds();
        const Point p = win.convertToScreen(v.convertToWindow({b.width / 2, b.height / 2}));
        return std::vector<std::string>{std::to_string(int(p.x)), std::to_string(int(p.y))};
    };
    auto at = centre(*button);
    // With --sync xdotool waits for the pointer to have moved before it clicks; otherwise the
    // click could land at the old place.
    ASSERT_EQ(xdo(*rig.loop, {"mousemove", "--sync", at[0], at[1], "click", "1"}), 0);
    EXPECT_TRUE(settleUntil(*rig.loop, [&] { return clicks > 0; }));
    // The wait ends at the first click, so this also catches one press that is counted twice.
    EXPECT_EQ(clicks, 1);
    at = centre(*field);
    ASSERT_EQ(xdo(*rig.loop, {"mousemove", "--sync", at[0], at[1], "click", "1"}), 0);
    // Typing before the field has the focus would send the first letters elsewhere.
    ASSERT_TRUE(settleUntil(*rig.loop, [&] { return QApplication::focusWidget() == backend.widgetFor(*field); }));
    ASSERT_EQ(xdo(*rig.loop, {"type", "--delay", "60", "Porch"}), 0);
    // Waits for the whole text, as the letters come one at a time. The check after it prints what
    // the field really holds when the wait runs out.
    EXPECT_TRUE(settleUntil(*rig.loop, [&] { return field->value() == "Porch"; }));
    EXPECT_EQ(field->value(), "Porch");
}

namespace {
// A delegate that answers nothing: the track view then moves its window by the drag.
struct SilentDelegate : appkit::idioms::IdiomsTrackViewDelegate {
    bool respondsToSelector(appkit::Selector) const override { return false; }
};
} // namespace

TEST(Shots, XdotoolsDragOfTheTrackViewMovesItsBorderlessWindow) {
    NEED_DISPLAY();
    if (!vq::test::ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    auto rigHolder = appKitOnTheDisplay();
    appkit::test::AppKitRig& rig = *rigHolder;
    auto c = std::make_shared<appkit::idioms::IdiomsTrackController>();
    c->showWindow();
    ASSERT_TRUE(c->loadResult().ok()) << c->loadResult().failure;
    SilentDelegate delegate;
    c->body->setDelegate(&delegate);
    qt::QtBackend backend(rig.model);
    pump(*rig.loop);
    qt::shots::settle();
    Window& w = *c->window();
    EXPECT_EQ(w.style(), unsigned(Borderless));
    const Rect start = w.frame();
    const Point grab = w.convertToScreen(c->body->convertToWindow({40, 40}));
    ASSERT_EQ(xdo(*rig.loop, {"mousemove", "--sync", std::to_string(int(grab.x)), std::to_string(int(grab.y))}), 0);
    // Press, moves and release are separate xdotool runs. The X server keeps the button down
    // between them, so the moves count as a drag.
    ASSERT_EQ(xdo(*rig.loop, {"mousedown", "1"}), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(xdo(*rig.loop, {"mousemove_relative", "--sync", "20", "10"}), 0);
    ASSERT_EQ(xdo(*rig.loop, {"mouseup", "1"}), 0);
    // Three moves of (20, 10) add up to (60, 30), and the size must not change.
    EXPECT_EQ(w.frame(), (Rect{start.x + 60, start.y + 30, start.width, start.height}));
    QWidget* top = backend.widgetFor(w);
    ASSERT_NE(top, nullptr);
    // The model's frame alone would not show that the real window followed. It has no title bar,
    // so the widget's geometry equals the frame.
    EXPECT_EQ(top->geometry(), QRect(int(start.x) + 60, int(start.y) + 30, int(start.width), int(start.height)));
    EXPECT_TRUE(qt::shots::layoutMismatches(backend, w).empty());
    // The delegate is a local made after the controller and so destroyed before it; the view must
    // not keep a pointer to it.
    c->body->setDelegate(nullptr);
}

TEST(Shots, TheScreensServiceFollowsQtsScreen) {
    NEED_DISPLAY();
    const std::vector<Screen> screens = qt::QtScreens().screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1280, 800}));
    EXPECT_EQ(screens[0].visibleFrame, (Rect{0, 0, 1280, 800})); // no panels on a bare X server
    EXPECT_EQ(screens[0].scale, 1.0);
    vq::ui::test::UiRig rig;
    // Starts the model from a default Screen, so that the real one must come from FollowQtScreens.
    // Its result is held until after the check.
    rig.app.setScreens({Screen{}});
    auto follow = qt::FollowQtScreens(rig.app);
    EXPECT_EQ(rig.app.mainScreen(), screens[0]);
}
