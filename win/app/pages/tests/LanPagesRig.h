// What the LAN page tests share: the program's templates (the pages' among them), the shipped skin
// archive, the pages' texts, the recording DevSetup fake with one scanned camera, the alert double
// behind the system message box and the exit hook, and typing into a page's skin by control name.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PagesRig.h"
#include "apptest/FakeDevSetup.h"
#include "foundation/Clock.h"
#include "pages/PageSkin.h"
#include "pages/SkinnedPage.h"
#include "shell/SkinWindows.h"
#include "ui/Loop.h"
#include "ui/services/Alerts.h"
#include "ui/w32hooks/W32ServiceHooks.h"

namespace pagestest {

class LanPageApp : public CWinApp {
public:
    LanPageApp() : CWinApp("lan page test") { SetResources(&SkinDialogTemplates); }
};

// The texts of the pages as the Chinese table has them.
void UseLanPageTexts();

class LanPageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    pages::PageContext Context(bool lan = true);

    // A new entry for the same camera, as after a new scan: nothing loaded, no handles.
    void Renew() { entry = LanEntry(0); }
    // A control of the page's skin by name.
    template <class T> T* Control(pages::CPageSkinWnd* skin, const std::string& name) {
        T* control = skin ? skin->Find<T>(name) : nullptr;
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // The page made and shown as the sheet does when its tab is chosen.
    template <class Page> std::unique_ptr<Page> ShowPage(UINT templateId, bool lan = true) {
        auto page = std::make_unique<Page>(Context(lan));
        EXPECT_TRUE(page->Create(templateId, nullptr));
        page->Activate();
        return page;
    }
    // Whether a control of the page is enabled, an option of it selected (false without it).
    bool Enabled(pages::CSkinnedPage& page, const char* name) {
        auto* control = Control<DuiLib::CControlUI>(page.Skin(), name);
        return control && control->IsEnabled();
    }
    bool Selected(pages::CSkinnedPage& page, const char* name) {
        auto* option = Control<DuiLib::COptionUI>(page.Skin(), name);
        return option && option->IsSelected();
    }
    // Typing: the edit's text replaced, then the skin's notification.
    void Type(pages::CPageSkinWnd* skin, const std::string& name, const std::string& text);
    // A click on an option.
    void Choose(pages::CPageSkinWnd* skin, const std::string& name);
    // The Add calls on the handle, in order, as "0xKEY=value".
    std::vector<std::string> AddsOn(void* handle) const;
    // The serial of the handle stored in a record (0 for none).
    static int Serial(void* handle) { return vq::apptest::HandleSerial(handle); }

    LanPageApp app;
    vq::VirtualClock clock;
    std::unique_ptr<vq::ui::Loop> loop;
    std::shared_ptr<vq::ui::ScriptedAlerts> alerts;
    std::unique_ptr<vq::ui::W32ServiceHooks> hooks;
    std::vector<std::string> unscripted;
    std::vector<int> exits;
    vq::apptest::FakeDevSetup dev;
    EntryPtr entry = LanEntry(0);
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
};

} // namespace pagestest
