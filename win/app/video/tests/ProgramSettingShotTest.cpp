// The program settings window as a person sees it: opened from the cloud device window's side on
// its folder page and its play page, shown on an X server of its own (Xvfb) and grabbed back. The
// pictures are written to <build>/ui-shots/ProgramSettingShot/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <set>

#include "SettingsRig.h"
#include "ShotCheck.h"
#include "ui/Application.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtScreens.h"
#include "ui/w32hooks/W32WindowMirror.h"

namespace settingstest {
namespace {

using skinapp::Pump;
namespace shots = vq::ui::qt::shots;

class ProgramSettingShot : public SettingsTest {};

TEST_F(ProgramSettingShot, TheFolderAndPlayPagesOnTheXServer) {
    std::string why;
    if (!shots::OpenDisplay(&why)) GTEST_SKIP() << why;
    W32SetScreenSize(1280, 800); // the X server's screen
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    for (uint32_t id : {414u, 415u})
        strings->table.byId[id] = "text " + std::to_string(id);
    SetResourceStrings(strings);
    HKEY key = MakeKey();
    const std::string folderText = "/home/tester/Pictures/Vistelo/";
    RegSetValueExA(key, "snapPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folderText.c_str()),
                   DWORD(folderText.size()));
    const DWORD length = 15, style = 1;
    RegSetValueExA(key, "recTimeLength", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&length), 4);
    RegSetValueExA(key, "VideoShowStyle", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&style), 4);
    RegCloseKey(key);

    vq::ui::Application uiApp(*loop);
    uiApp.setScreens(vq::ui::qt::QtScreens().screens());
    auto mirror = std::make_unique<vq::ui::W32WindowMirror>(uiApp);
    std::unique_ptr<CSkinDialog> made = MakeProgramSettingWindow(nullptr, false);
    auto* w = static_cast<CProgramSetting*>(made.get());
    w->m_bModeless = true;
    ASSERT_TRUE(w->Create(w->Spec().templateId, nullptr));
    w->ShowWindow(SW_SHOW);
    Pump();
    const QString dir = QString::fromUtf8(VQ_UI_SHOTS_DIR) + "/ProgramSettingShot";
    QDir().mkpath(dir);
    for (int page : {1, 2}) {
        SCOPED_TRACE(page);
        // A person's click: the selector is chosen and takes the focus.
        dynamic_cast<DuiLib::COptionUI*>(w->Control(page == 1 ? "OptSaveDirectory" : "OptPlaySet"))->Selected(true);
        ShowPage(*w, page);
        mirror->sync();
        vq::ui::Window* win = mirror->windowFor(w->GetSafeHwnd());
        ASSERT_NE(win, nullptr);
        ::InvalidateRect(w->GetSafeHwnd(), nullptr, TRUE);
        ::UpdateWindow(w->GetSafeHwnd());
        QImage shown;
        {
            vq::ui::qt::QtBackend backend(uiApp);
            for (int i = 0; i < 5; ++i) {
                loop->runReady();
                Pump();
                QApplication::processEvents();
            }
            shown = shots::grab(backend, *win);
        }
        RECT r{};
        ::GetWindowRect(w->GetSafeHwnd(), &r);
        EXPECT_EQ(shown.width(), r.right - r.left);
        EXPECT_EQ(shown.height(), r.bottom - r.top);
        // Drawn, not blank: the caption band, the selector column and the page differ in colour.
        std::set<QRgb> colours;
        for (int y = 0; y < shown.height(); y += 7)
            for (int x = 0; x < shown.width(); x += 7)
                colours.insert(shown.pixel(x, y));
        EXPECT_GT(colours.size(), 4u);
        EXPECT_TRUE(shown.save(dir + (page == 1 ? "/program-settings-folders.png" : "/program-settings-play.png")));
    }
    EXPECT_EQ(w->PageControl("EditSnapPath")->GetText(), folderText);
    EXPECT_EQ(dynamic_cast<DuiLib::CComboUI*>(w->PageControl("ComboSowStyle"))->GetCurSel(), 1);
    mirror.reset();
    w->DestroyWindow();
    Pump();
}

} // namespace
} // namespace settingstest
