// What the skin window tests share: the program's templates and shipped skin archive, texts by id,
// the alert double behind MessageBoxA and the exit hook, a pump that runs the queue as the
// application does (and stops at the quit message), and a dialog that records what it was asked.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "afx/WinApp.h"
#include "foundation/Clock.h"
#include "shell/SkinWindows.h"
#include "shell/Texts.h"
#include "ui/Loop.h"
#include "ui/services/Alerts.h"
#include "ui/w32hooks/W32ServiceHooks.h"

namespace skinapp {

class App : public CWinApp {
public:
    App() : CWinApp("skin test") { SetResources(&SkinDialogTemplates); }
};

// Runs what waits in the queue (at most count messages), pre-translated by the application; true
// when it met the quit message (taken from the queue).
inline bool Pump(int count = 500) {
    MSG msg;
    for (int n = 0; n < count && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
        if (msg.message == WM_QUIT) return true;
        if (AfxGetApp() && AfxGetApp()->PreTranslateMessage(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return false;
}

inline POINT CentreOnScreen(HWND hwnd, const RECT& client) {
    POINT p{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
    ClientToScreen(hwnd, &p);
    return p;
}

inline void ClickAt(POINT screen) {
    W32InputButton(VK_LBUTTON, TRUE, screen, 0);
    W32InputButton(VK_LBUTTON, FALSE, screen, 0);
}

// The program settings window's four page elements, which its own builder callback makes: here
// they stand as empty containers, so that the table's tests build that skin too.
class SettingsPagePlaceholders : public DuiLib::IDialogBuilderCallback {
public:
    DuiLib::CControlUI* CreateControl(const std::string& name) override {
        for (const char* page : {"ModiUserInfo", "SaveDirectory", "PlaySet", "ProgrameVersion"})
            if (name == page) return new DuiLib::CContainerUI;
        // The SD-card window's recordings list and its rows' refresh mark.
        if (name == "VideoList") return new DuiLib::CListUI;
        if (name == "MediaRefresh") return new DuiLib::CButtonUI;
        return nullptr;
    }
};

// A dialog of the table whose hooks record what reached them.
class ProbeDialog : public CSkinDialog {
public:
    explicit ProbeDialog(const SkinDialogSpec& spec, CWnd* parent = nullptr) : CSkinDialog(spec, parent) {}
    DuiLib::IDialogBuilderCallback* GetBuilderCallback() override { return &pages; }
    SettingsPagePlaceholders pages;
    bool failAllocation = false;
    bool agreeToClose = true;
    std::vector<std::string> heard;

    bool OnSkinClick(const std::string& name) override {
        heard.push_back("click " + name);
        return CSkinDialog::OnSkinClick(name);
    }
    void OnSkinNotify(DuiLib::TNotifyUI& msg) override { heard.push_back(msg.sType); }
    // Notes whether the round region was applied before the window's own first steps.
    void OnSkinWindowInit() override {
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        const int kind = GetWindowRgn(m_hWnd, region);
        W32DeleteRegion(region);
        heard.push_back(kind == COMPLEXREGION ? "windowinit after the region" : "windowinit without a region");
    }
    bool OnSystemClose() override {
        heard.push_back("log out");
        return agreeToClose;
    }

protected:
    CSkinWnd* CreateSkinWindow() override { return failAllocation ? nullptr : CSkinDialog::CreateSkinWindow(); }
    void OnInitSkinDialog() override { heard.push_back("own steps"); }
    void OnOK() override {
        heard.push_back("ok");
        CSkinDialog::OnOK();
    }
    void OnCancel() override {
        heard.push_back("cancel");
        CSkinDialog::OnCancel();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CLOSE) heard.push_back("WM_CLOSE");
        return CSkinDialog::WindowProc(message, wParam, lParam);
    }
};

// The program's setting: its templates, the shipped archive, the texts the windows use, an alert
// double and the exit hook.
class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        W32SetScreenSize(1920, 1080);
        UseSkinArchive(APP_PROGRAM_DIR);
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        for (uint32_t id : {414u, 415u, 437u, 703u})
            strings->table.byId[id] = "text " + std::to_string(id);
        SetResourceStrings(strings);
        loop = vq::ui::Loop::onW32Queue(clock);
        alerts =
            std::make_shared<vq::ui::ScriptedAlerts>([this](const std::string& what) { unscripted.push_back(what); });
        hooks = std::make_unique<vq::ui::W32ServiceHooks>(nullptr, alerts, nullptr, *loop);
        W32SetExitProcessHook([](void* self, UINT code) { static_cast<SkinTest*>(self)->exits.push_back(int(code)); },
                              this);
    }
    void TearDown() override {
        W32SetExitProcessHook(nullptr, nullptr);
        Pump();
        hooks.reset();
        loop.reset();
        SetResourceStrings(nullptr);
        EXPECT_TRUE(unscripted.empty());
        EXPECT_EQ(CSkinWnd::Alive(), 0);
    }
    const SkinDialogSpec& Spec(const char* dialogClass) {
        const SkinDialogSpec* spec = FindSkinDialog(dialogClass);
        EXPECT_NE(spec, nullptr) << dialogClass;
        return *spec;
    }

    App app;
    vq::VirtualClock clock;
    std::unique_ptr<vq::ui::Loop> loop;
    std::shared_ptr<vq::ui::ScriptedAlerts> alerts;
    std::unique_ptr<vq::ui::W32ServiceHooks> hooks;
    std::vector<std::string> unscripted;
    std::vector<int> exits;
};

} // namespace skinapp
