// The administrator account dialog as a person sees it: its skin over the LAN device window with
// a name typed and the passwords masked, shown on an X server of its own (Xvfb) and grabbed back.
// The mirror's layout is held against the model; the picture is written to
// <build>/ui-shots/LocalDialogsShot/admin-account.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <set>

#include "ShotCheck.h"
#include "SkinTestRig.h"
#include "apptest/FakeDevSetup.h"
#include "apptest/FakeIdleGate.h"
#include "apptest/FakeUdpLink.h"
#include "lists/LocalDialogs.h"
#include "ui/Application.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtScreens.h"
#include "ui/w32hooks/W32WindowMirror.h"

using skinapp::Pump;
namespace shots = vq::ui::qt::shots;

namespace {

class LocalDialogsShot : public skinapp::SkinTest {};

TEST_F(LocalDialogsShot, TheAdministratorAccountDialogOnTheXServer) {
    std::string why;
    // Comes before any fake or window exists, so a machine where no display can be opened skips
    // with the reason instead of failing.
    if (!shots::OpenDisplay(&why)) GTEST_SKIP() << why;
    vq::apptest::FakeDevSetup dev;
    vq::apptest::FakeUdpLink udp;
    vq::apptest::FakeIdleGate idle;
    W32SetScreenSize(1280, 800);
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    strings->table.byId[703] = "Local cameras";
    strings->table.byId[kTextSetAdmin] = "Set the administrator account";
    SetResourceStrings(strings);
    // One record only: the row count of 1 checked below and EntryAt(0) both rest on it.
    dev.scanRecords = {{{SCAN_ITEM_SN, "VQCAM0001"},
                        {SCAN_ITEM_NAME, "porch"},
                        {SCAN_ITEM_ETHIP, "192.168.1.20"},
                        {SCAN_ITEM_MAC, "02:51:00:02:00:14"},
                        {SCAN_ITEM_NETSTATUS, "1"}}};
    vq::ui::Application uiApp(*loop);
    uiApp.setScreens(vq::ui::qt::QtScreens().screens());
    // Held by pointer so that it can be destroyed before the dialog and the frame, which a plain
    // local declared ahead of the frame would outlive.
    auto mirror = std::make_unique<vq::ui::W32WindowMirror>(uiApp);
    CLocalFrame frame;
    ASSERT_EQ(frame.DoModal(), 0);
    Pump();
    frame.SendMessage(WM_COMMAND, 539, 0);
    Pump();
    ASSERT_EQ(frame.RowCount(), 1);
    DeviceEntry* entry = frame.EntryAt(0);
    // Level 2 is set by hand and the dialog made directly, so no login dialog comes up to cover
    // the picture.
    entry->loginLevel = 2;
    VQ_ENTRY_TEXT(*entry, serial, "VQCAM0001");
    auto* dialog = static_cast<CAdminPwd*>(CreateAdminPwdDialog(frame, entry));
    ASSERT_NE(dialog, nullptr);
    Pump();
    // The confirmation field stays empty and OK is never sent: the dialog is only drawn, and no
    // account change is asked for.
    dialog->Control("EdtAdminName")->SetText("cam123");
    dialog->Control("EdtAdminPwd")->SetText("newpw1");
    mirror->sync();
    vq::ui::Window* win = mirror->windowFor(dialog->GetSafeHwnd());
    ASSERT_NE(win, nullptr);
    QImage shown;
    std::vector<std::string> layout;
    ::InvalidateRect(dialog->GetSafeHwnd(), nullptr, TRUE);
    ::UpdateWindow(dialog->GetSafeHwnd());
    {
        // The backend lives only in this block; the picture and the mismatches are declared
        // outside it and outlast it.
        vq::ui::qt::QtBackend backend(uiApp);
        // Three queues feed the drawing: the loop, the window messages and Qt's events. Work in
        // one can post to another, so a single pass might grab an unfinished window.
        for (int i = 0; i < 5; ++i) {
            loop->runReady();
            Pump();
            QApplication::processEvents();
        }
        shown = shots::grab(backend, *win);
        layout = shots::layoutMismatches(backend, *win);
    }
    // The streamed text is evaluated only on failure, so front() is never called on an empty list.
    EXPECT_TRUE(layout.empty()) << layout.front();
    RECT r{};
    ::GetWindowRect(dialog->GetSafeHwnd(), &r);
    EXPECT_EQ(shown.width(), r.right - r.left);
    EXPECT_EQ(shown.height(), r.bottom - r.top);
    // Drawn, not blank: the caption band, the fields and the buttons give several colours.
    std::set<QRgb> colours;
    // Every third pixel both ways, about a ninth of the picture; a blank window would give one
    // colour.
    for (int y = 0; y < shown.height(); y += 3)
        for (int x = 0; x < shown.width(); x += 3)
            colours.insert(shown.pixel(x, y));
    EXPECT_GT(colours.size(), 4u);
    EXPECT_EQ(dialog->Control("TxtTitle")->GetText(), "VQCAM0001 Administrator account");
    const QString dir = QString::fromUtf8(VQ_UI_SHOTS_DIR) + "/LocalDialogsShot";
    // save() does not create missing folders.
    QDir().mkpath(dir);
    EXPECT_TRUE(shown.save(dir + "/admin-account.png"));
    mirror.reset();
    dialog->SendMessage(WM_CLOSE);
    Pump();
    EXPECT_EQ(frame.DisabledWindowCount(), 0);
    EXPECT_EQ(frame.LeaveLocalMode(), 0);
    frame.DestroyWindow();
    Pump();
}

} // namespace
