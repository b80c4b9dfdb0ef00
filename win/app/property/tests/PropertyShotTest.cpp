// The property sheet as a person sees it: a LAN camera's sheet with recording pages on its alarm
// tab, shown on an X server of its own (Xvfb) and grabbed back. The picture is written to
// <build>/ui-shots/PropertyShot/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <set>

#include "PropertyRig.h"
#include "ShotCheck.h"
#include "apptest/FakeDevSetup.h"
#include "ui/Application.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtScreens.h"
#include "ui/w32hooks/W32WindowMirror.h"

using namespace propertytest;
namespace shots = vq::ui::qt::shots;

namespace {

class PropertyShot : public PropertyTest {};

TEST_F(PropertyShot, TheLanSheetOnItsAlarmTab) {
    std::string why;
    // Without an X server the test is skipped before any window is opened; the fixture's TearDown
    // still runs.
    if (!shots::OpenDisplay(&why)) GTEST_SKIP() << why;
    W32SetScreenSize(1280, 800); // the X server's screen
    vq::ui::Application uiApp(*loop);
    uiApp.setScreens(vq::ui::qt::QtScreens().screens());
    // Held by pointer so that it can be ended by hand before the sheet's window closes.
    auto mirror = std::make_unique<vq::ui::W32WindowMirror>(uiApp);
    vq::apptest::FakeDevSetup dev;
    dev.scanRecords.push_back({{0xFF00000D, "ZEP-2002-LAN"}});
    app::Lan().scan = vq::apptest::MakeHandle(900);
    EntryPtr entry = MakeEntry(false);
    VQ_ENTRY_TEXT(*entry, platform, "ZEP6720");
    VQ_ENTRY_TEXT(*entry, hwCaps, "0x0001"); // no Wi-Fi: its tab disabled
    property::CDeviceProperty* window = OpenScripted(entry.get(), false, AllSucceed);
    ASSERT_NE(window, nullptr);
    property::CSetPropertySheet* sheet = window->Sheet();
    ASSERT_NE(sheet, nullptr);
    dynamic_cast<DuiLib::COptionUI*>(sheet->Control("OptAlert"))->Selected(true);
    // The flag alone does not touch the button; with the update after it the picture shows Apply
    // enabled.
    entry->blocks[pages::kRecordAlarm].changed = 1;
    sheet->UpdateApplyButton();
    skinapp::Pump();
    // The mirror has to take in the open windows before it can be asked for the sheet's.
    mirror->sync();
    vq::ui::Window* win = mirror->windowFor(sheet->GetSafeHwnd());
    ASSERT_NE(win, nullptr);
    ::InvalidateRect(sheet->GetSafeHwnd(), nullptr, TRUE);
    ::UpdateWindow(sheet->GetSafeHwnd());
    QImage shown;
    {
        // The backend lives only in this block, so it is gone before the mirror and the window
        // are; the grabbed image outlives it.
        vq::ui::qt::QtBackend backend(uiApp);
        // Three queues feed the picture: the loop's, the Windows messages and Qt's events. Work in
        // one can add to another, so they are run in turn several times.
        for (int i = 0; i < 5; ++i) {
            loop->runReady();
            skinapp::Pump();
            QApplication::processEvents();
        }
        shown = shots::grab(backend, *win);
    }
    RECT r{};
    ::GetWindowRect(sheet->GetSafeHwnd(), &r);
    // The picture must match the native window pixel for pixel.
    EXPECT_EQ(shown.width(), r.right - r.left);
    EXPECT_EQ(shown.height(), r.bottom - r.top);
    std::set<QRgb> colours;
    // Samples every seventh pixel both ways. An empty window would give a single colour, so more
    // than four show that something was drawn.
    for (int y = 0; y < shown.height(); y += 7)
        for (int x = 0; x < shown.width(); x += 7)
            colours.insert(shown.pixel(x, y));
    EXPECT_GT(colours.size(), 4u);
    // The number comes from the scan record, not from the entry's serial SN2002, and the empty
    // name leaves nothing before the bracket.
    EXPECT_EQ(sheet->Control("TxtDeviceNo")->GetText(), "(ZEP-2002-LAN)");
    const QString dir = QString::fromUtf8(VQ_UI_SHOTS_DIR) + "/PropertyShot";
    QDir().mkpath(dir);
    EXPECT_TRUE(shown.save(dir + "/property-sheet-lan.png"));
    // Ended while the mirrored window still exists.
    mirror.reset();
    window->SendMessage(WM_CLOSE);
    skinapp::Pump();
    app::Lan().scan = nullptr;
}

} // namespace
