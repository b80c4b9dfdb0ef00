// The LAN device window as a person sees it: its skin drawn with two found cameras and one added
// by address, the first selected, shown on an X server of its own (Xvfb) and grabbed back from
// the server. The picture is written to <build>/ui-shots/LocalFrameShot/lan-device-window.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include "ShotCheck.h"
#include "SkinTestRig.h"
#include "apptest/FakeDevSetup.h"
#include "apptest/FakeIdleGate.h"
#include "apptest/FakeUdpLink.h"
#include "lists/LocalFrame.h"
#include "ui/Application.h"
#include "ui/controls/Controls.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtScreens.h"
#include "ui/services/Resources.h"
#include "ui/w32hooks/W32WindowMirror.h"

using skinapp::Pump;
namespace shots = vq::ui::qt::shots;

namespace {

class LocalFrameShot : public skinapp::SkinTest {};

TEST_F(LocalFrameShot, TheListWithFoundAndAddedCamerasOnTheXServer) {
    std::string why;
    if (!shots::OpenDisplay(&why)) GTEST_SKIP() << why;
    vq::apptest::FakeDevSetup dev;
    vq::apptest::FakeUdpLink udp;
    vq::apptest::FakeIdleGate idle;
    W32SetScreenSize(1280, 800); // the X server's screen
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    strings->table.byId[703] = "Local cameras";
    for (uint32_t id : {414u, 415u})
        strings->table.byId[id] = "text " + std::to_string(id);
    SetResourceStrings(strings);
    dev.scanRecords = {{{SCAN_ITEM_SN, "VQCAM0001"},
                        {SCAN_ITEM_NAME, "porch %s%n"},
                        {SCAN_ITEM_ETHIP, "192.168.1.20"},
                        {SCAN_ITEM_MAC, "02:51:00:02:00:14"},
                        {SCAN_ITEM_NETSTATUS, "1"}},
                       {{SCAN_ITEM_SN, "VQCAM0002"},
                        {SCAN_ITEM_NAME, "garden"},
                        {SCAN_ITEM_ETHIP, "192.168.1.21"},
                        {SCAN_ITEM_MAC, "02:51:00:02:00:15"},
                        {SCAN_ITEM_NETSTATUS, "0"}}};
    // The mirror follows the window from its creation.
    vq::ui::Application uiApp(*loop);
    uiApp.setScreens(vq::ui::qt::QtScreens().screens());
    auto mirror = std::make_unique<vq::ui::W32WindowMirror>(uiApp);
    CLocalFrame frame;
    ASSERT_EQ(frame.DoModal(), 0);
    Pump();
    frame.SendMessage(WM_COMMAND, 539, 0);
    frame.AddDeviceEntry("172.16.0.9", 8080);
    Pump();
    ASSERT_EQ(frame.RowCount(), 3);
    frame.List()->SelectItem(0, false);
    frame.m_nSelectedRow = 0;
    frame.UpdateSelection();
    // The window's controls through the model's mirror, drawn by Qt on the X server.
    mirror->sync();
    vq::ui::Window* win = mirror->windowFor(frame.GetSafeHwnd());
    ASSERT_NE(win, nullptr);
    QImage shown;
    ::InvalidateRect(frame.GetSafeHwnd(), nullptr, TRUE);
    ::UpdateWindow(frame.GetSafeHwnd());
    {
        // The status icons from the skin's images beside its archive.
        vq::ui::FolderResources images(std::string(APP_PROGRAM_DIR) + "/Skin");
        vq::ui::qt::QtBackend backend(uiApp, &images);
        for (int i = 0; i < 5; ++i) {
            loop->runReady();
            Pump();
            QApplication::processEvents();
        }
        shown = shots::grab(backend, *win);
    }
    RECT r{};
    ::GetWindowRect(frame.GetSafeHwnd(), &r);
    EXPECT_EQ(shown.width(), r.right - r.left);
    EXPECT_LE(r.bottom, 800) << "within the screen";
    EXPECT_EQ(shown.height(), r.bottom - r.top);
    // Every row asked the list for its five cells, the name as it stands.
    auto* row = dynamic_cast<DuiLib::CListTextElementUI*>(frame.List()->GetRowAt(0));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetShownTexts(), (std::vector<std::string>{"<i main-online.png>", "porch %s%n", "VQCAM0001",
                                                              "192.168.1.20", "02:51:00:02:00:14"}));
    // In the model the row is its cells, each under its header item: the status icon as an image
    // (not its markup), then the texts.
    ASSERT_NE(row->GetView(), nullptr);
    const auto& cells = row->GetView()->subviews();
    ASSERT_EQ(cells.size(), 5u);
    auto* icon = dynamic_cast<vq::ui::ImageView*>(cells[0].get());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->imageName(), "main-online.png");
    auto* name = dynamic_cast<vq::ui::Label*>(cells[1].get());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "porch %s%n");
    DuiLib::CListHeaderUI* header = frame.List()->GetHeader();
    ASSERT_NE(header, nullptr);
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(cells[size_t(column)]->frame().x, header->GetItemAt(column)->GetPos().left - row->GetPos().left + 3)
            << "column " << column;
    const QString dir = QString::fromUtf8(VQ_UI_SHOTS_DIR) + "/LocalFrameShot";
    QDir().mkpath(dir);
    EXPECT_TRUE(shown.save(dir + "/lan-device-window.png"));
    mirror.reset();
    EXPECT_EQ(frame.LeaveLocalMode(), 0);
    frame.DestroyWindow();
    Pump();
}

} // namespace
