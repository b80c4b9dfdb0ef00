// A skin window of the Windows application mirrored in Qt: a person's click on the widget reaches
// the window as button messages through the input bridge and the skin hears its "click"; a press in
// the caption band moves the window and the widget follows it.
#include <gtest/gtest.h>

#include <QTest>
#include <string>
#include <vector>

#include "../../skin/tests/SkinRig.h"
#include "QtRig.h"
#include "ui/qt/QtW32Windows.h"

using namespace vq;
using namespace vq::ui;

namespace {

// What the window's procedure got, in client coordinates, beneath the skin window's own procedure.
std::vector<std::string>* g_messages = nullptr;
WNDPROC g_previous = nullptr;

LRESULT CALLBACK recordButtons(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (g_messages && (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP))
        g_messages->push_back(std::string(msg == WM_LBUTTONDOWN ? "down " : "up ") + std::to_string(GET_X_LPARAM(lp)) +
                              "," + std::to_string(GET_Y_LPARAM(lp)));
    return CallWindowProcA(g_previous, h, msg, wp, lp);
}

struct SkinMirrorRig {
    SkinMirrorRig() {
        qtApp();
        skintest::useFixtureFolder();
        loop = Loop::onW32Queue(clock);
        dialog = std::make_unique<skintest::SkinDialog>("QV-TEST-LOGIN.xml", DuiLib::DialogCaptionExemptions(),
                                                        RECT{100, 100, 500, 400});
        mirror = std::make_unique<qt::QtW32Windows>(*loop);
        mirror->follow(dialog->hwnd);
        g_messages = &messages;
        g_previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(dialog->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&recordButtons)));
    }
    ~SkinMirrorRig() {
        SetWindowLongPtrA(dialog->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
        g_messages = nullptr;
        mirror.reset();
        dialog.reset();
    }
    // The loop's turn: the posted input, then the messages it made.
    void pass() {
        for (int i = 0; i < 3; ++i)
            loop->runReady();
        QApplication::processEvents();
    }
    VirtualClock clock;
    std::unique_ptr<Loop> loop;
    std::unique_ptr<skintest::SkinDialog> dialog;
    std::unique_ptr<qt::QtW32Windows> mirror;
    std::vector<std::string> messages;
};

} // namespace

TEST(QtSkin, TheSkinDialogIsATopLevelWidgetAtItsWindowsRectangle) {
    SkinMirrorRig r;
    ASSERT_TRUE(r.dialog->loaded);
    QWidget* w = r.mirror->widgetFor(r.dialog->hwnd);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isWindow());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->geometry(), QRect(100, 100, 400, 300));
    // An owned top-most window: a Qt tool that stays on top, with the window's title.
    HWND tip = CreateWindowExA(WS_EX_TOPMOST, "SkinTestDialog", "tip", WS_POPUP | WS_VISIBLE, 10, 10, 50, 20,
                               r.dialog->hwnd, nullptr, nullptr, nullptr);
    r.mirror->follow(tip);
    QWidget* tw = r.mirror->widgetFor(tip);
    ASSERT_NE(tw, nullptr);
    EXPECT_TRUE(tw->windowFlags() & Qt::Tool);
    EXPECT_TRUE(tw->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(tw->windowTitle(), "tip");
    EXPECT_TRUE(tw->isVisible());
    SetWindowPos(r.dialog->hwnd, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    r.loop->post([] {});
    r.pass();
    EXPECT_EQ(w->geometry(), QRect(50, 60, 400, 300));
    ShowWindow(r.dialog->hwnd, SW_HIDE);
    r.loop->post([] {});
    r.pass();
    EXPECT_FALSE(w->isVisible());
    // The window goes: so does its widget.
    QPointer<QWidget> gone = w;
    DestroyWindow(r.dialog->hwnd);
    r.loop->post([] {});
    r.pass();
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(r.mirror->widgetFor(r.dialog->hwnd), nullptr);
    EXPECT_EQ(r.mirror->widgetFor(tip), nullptr); // owned windows go with their owner
}

TEST(QtSkin, AClickOnItsButtonArrivesAsButtonMessagesAndTheSkinsClick) {
    SkinMirrorRig r;
    ASSERT_TRUE(r.dialog->loaded);
    auto* login = r.dialog->wnd->find<DuiLib::CButtonUI>("btn_login");
    ASSERT_NE(login, nullptr);
    const QPoint at(int(login->GetPos().left) + 5, int(login->GetPos().top) + 5);
    r.dialog->wnd->heard.clear();
    QTest::mouseClick(r.mirror->widgetFor(r.dialog->hwnd), Qt::LeftButton, {}, at);
    EXPECT_TRUE(r.messages.empty()); // posted into the loop, not sent in the Qt handler
    r.pass();
    const std::string where = std::to_string(at.x()) + "," + std::to_string(at.y());
    EXPECT_EQ(r.messages, (std::vector<std::string>{"down " + where, "up " + where}));
    EXPECT_EQ(r.dialog->wnd->types(), std::vector<std::string>{"click:btn_login"});
}

TEST(QtSkin, APressInTheCaptionBandMovesTheWindowAndTheWidgetFollows) {
    SkinMirrorRig r;
    ASSERT_TRUE(r.dialog->loaded);
    QWidget* w = r.mirror->widgetFor(r.dialog->hwnd);
    r.dialog->wnd->heard.clear();
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(100, 20)); // the title label, in the band
    QTest::mouseMove(w, QPoint(160, 50));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(160, 50));
    r.pass();
    RECT rc{};
    GetWindowRect(r.dialog->hwnd, &rc);
    EXPECT_EQ(rc.left, 160);
    EXPECT_EQ(rc.top, 130);
    EXPECT_EQ(w->geometry(), QRect(160, 130, 400, 300));
    EXPECT_TRUE(r.messages.empty()); // the caption's press is the window's, not its client's
    EXPECT_TRUE(r.dialog->wnd->types().empty());
}

TEST(QtSkin, TextTypedIntoTheWidgetReachesTheSkinsFocusedEdit) {
    SkinMirrorRig r;
    ASSERT_TRUE(r.dialog->loaded);
    auto* user = r.dialog->wnd->find<DuiLib::CEditUI>("edit_user");
    ASSERT_NE(user, nullptr);
    QWidget* w = r.mirror->widgetFor(r.dialog->hwnd);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(int(user->GetPos().left) + 5, int(user->GetPos().top) + 5));
    r.pass();
    QTest::keyClicks(w, "cam7");
    QTest::keyClick(w, Qt::Key_Backspace);
    r.pass();
    EXPECT_EQ(user->GetText(), "cam");
}
