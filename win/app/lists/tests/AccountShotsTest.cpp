// The account windows and the About box on an X server (Xvfb): each window through the model's
// mirror, shot and held against its reference (a person looked at each).
#include <gtest/gtest.h>

#include <strings.h>

#include <QApplication>
#include <QImage>

#include "BoxRig.h"
#include "ShotCheck.h"
#include "lists/About.h"
#include "lists/AccountDialogs.h"
#include "ui/Application.h"
#include "ui/controls/Controls.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtScreens.h"
#include "ui/w32hooks/W32WindowMirror.h"

using namespace vq;
using namespace vq::ui;

namespace {

// The folder of the reference pictures, set by the build through a macro.
const std::string kExpected = APP_SHOTS_EXPECTED_DIR;

// Valid only while a test runs, as gtest has no current test info outside one.
std::string testName() {
    return testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Keeps an application, its window mirror and an owner window alive for each test. The account
// windows open on the owner, and Shoot reads them back through the mirror.
class AccountShots : public boxtest::BoxTest {
protected:
    void SetUp() override {
        std::string why;
        // The skip returns before BoxTest::SetUp and leaves owner null, which is how TearDown
        // knows that there is nothing to undo.
        if (!qt::shots::OpenDisplay(&why)) GTEST_SKIP() << why;
        BoxTest::SetUp();
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        for (uint32_t id : {414u, 415u})
            strings->table.byId[id] = "text " + std::to_string(id);
        SetResourceStrings(strings);
        // The mirror first: a skin window made later gets its control tree as its content.
        app = std::make_unique<Application>(*loop);
        app->setScreens(qt::QtScreens().screens());
        mirror = std::make_unique<W32WindowMirror>(*app);
        owner = std::make_unique<boxtest::Owner>(Spec("CInternetFrame"));
        ASSERT_TRUE(owner->Open());
        skinapp::Pump();
    }
    void TearDown() override {
        if (!owner) return; // skipped
        // Goes down in the reverse order of SetUp: the owner's window first, then the mirror,
        // which was built on the application, and the application last.
        owner.reset();
        skinapp::Pump();
        mirror.reset();
        app.reset();
        BoxTest::TearDown();
    }
    // The window through the model's mirror (the skin's controls as widgets with their texts, the
    // About box's own controls), shot as name.
    void Shoot(HWND hwnd, const std::string& name) {
        ::SetWindowPos(hwnd, nullptr, 100, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Lets the move be handled before sync reads the window. The fixed position keeps the shot
        // independent of where the window opened.
        skinapp::Pump();
        mirror->sync();
        Window* win = mirror->windowFor(hwnd);
        // A fatal assertion here leaves only Shoot; the calling test goes on to close the window
        // and open the next one.
        ASSERT_NE(win, nullptr);
        {
            qt::QtBackend backend(*app);
            // The loop, the window messages and Qt's events can each give the others new work, so
            // one round could leave a half-drawn window. Five rounds let them settle.
            for (int i = 0; i < 5; ++i) {
                loop->runReady();
                skinapp::Pump();
                QApplication::processEvents();
            }
            // An empty failure text means that the shot passed.
            const qt::shots::Shot s = qt::shots::takeShot(backend, *win, testName(), name, kExpected);
            EXPECT_TRUE(s.failure.empty()) << s.failure;
        }
    }
    // The mirror shows a skin's controls; a window of native controls gets them as model views
    // here, each at its window's rectangle with its text (the icon as a framed box).
    void MirrorNativeControls(HWND hwnd) {
        // A client rectangle starts at 0,0, so right and bottom are its width and height.
        RECT client{};
        ::GetClientRect(hwnd, &client);
        auto content = std::make_shared<View>("content", Rect{0, 0, double(client.right), double(client.bottom)});
        std::vector<HWND> children;
        ::EnumChildWindows(
            hwnd,
            [](HWND c, LPARAM out) -> BOOL {
                // A callback for Windows cannot capture, so the vector comes in through the
                // LPARAM. Returning TRUE keeps the enumeration going.
                reinterpret_cast<std::vector<HWND>*>(out)->push_back(c);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&children));
        for (HWND c : children) {
            RECT r{};
            ::GetWindowRect(c, &r);
            // GetWindowRect answers in screen coordinates. With the client area at 100,100, a
            // child from 110,120 to 190,143 becomes a frame at 10,20 sized 80 by 23.
            POINT tl{r.left, r.top};
            ::ScreenToClient(hwnd, &tl);
            const Rect frame{double(tl.x), double(tl.y), double(r.right - r.left), double(r.bottom - r.top)};
            // Zeroed, so a call that fails leaves an empty string; a text longer than 127
            // characters is cut.
            char cls[32] = {}, text[128] = {};
            ::GetClassNameA(c, cls, sizeof cls);
            ::GetWindowTextA(c, text, sizeof text);
            // Numbered by the views added so far: item0, item1 and so on, in enumeration order.
            const std::string name = "item" + std::to_string(content->subviews().size());
            // Window class names do not depend on case, so the comparison must not either.
            if (strcasecmp(cls, "Button") == 0) {
                auto b = std::make_shared<Button>(name, frame);
                b->setTitle(text);
                content->addSubview(b);
            } else if (text[0] == '#') {
                content->addSubview(std::make_shared<Box>(name, frame));
            } else {
                auto l = std::make_shared<Label>(name, frame);
                l->setText(text);
                content->addSubview(l);
            }
        }
        mirror->setContent(hwnd, content);
    }
    // Each name must be a control of this window, since the pointer from Control is used at once.
    static void Type(CSkinDialog& d, const std::vector<std::pair<const char*, std::string>>& fields) {
        for (const auto& [name, text] : fields)
            d.Control(name)->SetText(text);
    }
    // Declared in the order they are made, so plain destruction would also take the owner first
    // and the application last.
    std::unique_ptr<Application> app;
    std::unique_ptr<W32WindowMirror> mirror;
    std::unique_ptr<boxtest::Owner> owner;
};

// One window at a time: open, pump, fill, shoot, close, pump. The pump after WM_CLOSE lets the
// closing finish before the next window opens.
TEST_F(AccountShots, EachWindowShowsItsSkinAndFields) {
    {
        CSkinDialog* d = OpenRegNewAccount(*owner);
        ASSERT_NE(d, nullptr);
        skinapp::Pump();
        Type(*d, {{"EditEquipNo", "SN0001"},
                  {"EditAuthCode", "Code1x"},
                  {"EditUserName", "alice"},
                  {"EditPassword", "Secret1"},
                  {"EditConfirmPassword", "Secret1"},
                  {"EditEmail", "alice@example.com"}});
        Shoot(d->GetSafeHwnd(), "register");
        ::SendMessageA(d->GetSafeHwnd(), WM_CLOSE, 0, 0);
        skinapp::Pump();
    }
    {
        CSkinDialog* d = OpenGetPassward(*owner);
        ASSERT_NE(d, nullptr);
        skinapp::Pump();
        Type(*d, {{"EditUserName", "alice"}});
        Shoot(d->GetSafeHwnd(), "get-password");
        ::SendMessageA(d->GetSafeHwnd(), WM_CLOSE, 0, 0);
        skinapp::Pump();
    }
    {
        CSkinDialog* d = OpenAddInternetDevice(*owner);
        ASSERT_NE(d, nullptr);
        skinapp::Pump();
        Type(*d, {{"EditSerialNum", "SN0001"}, {"EditAuthCode", "Code1x"}});
        Shoot(d->GetSafeHwnd(), "add-device");
        ::SendMessageA(d->GetSafeHwnd(), WM_CLOSE, 0, 0);
        skinapp::Pump();
    }
    {
        CAbout* about = OpenAboutModeless(*owner);
        ASSERT_NE(about, nullptr);
        skinapp::Pump();
        // Has to come before Shoot, which finds and draws the content set here.
        MirrorNativeControls(about->GetSafeHwnd());
        Shoot(about->GetSafeHwnd(), "about");
        ::SendMessageA(about->GetSafeHwnd(), WM_CLOSE, 0, 0);
        skinapp::Pump();
    }
    // Fails if even one of the four windows outlived its WM_CLOSE.
    EXPECT_FALSE(IsRegNewAccountOpen() || IsGetPasswardOpen() || IsAddInternetDeviceOpen() || IsAboutOpen());
}

} // namespace
