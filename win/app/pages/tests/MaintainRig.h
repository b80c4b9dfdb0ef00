// What the maintenance page tests share: the program's templates with the page's template, the
// shipped skin archive, the page's texts, a LAN camera listed in the recording DevSetup fake's
// scan, and the page made as the sheet makes it (its window, then its activation).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SkinTestRig.h"
#include "afx/FileDialog.h"
#include "apptest/FakeDevSetup.h"
#include "lists/LocalFrame.h"
#include "pages/PageSheet.h"
#include "pages/PageTexts.h"
#include "pages/SetDeviceMaintain.h"
#include "shell/Texts.h"
#include "ui/W32Clock.h"

namespace maintaintest {

inline const vq::com::ResourceTable& Templates() {
    static const vq::com::ResourceTable table = [] {
        vq::com::ResourceTable t = SkinDialogTemplates();
        vq::com::DialogResource page;
        page.cx = 480;
        page.cy = 360;
        page.style = WS_POPUP;
        t.dialogs[pages::kMaintainTemplate] = page;
        return t;
    }();
    return table;
}

inline std::string Text(uint32_t id) {
    return "<" + std::to_string(id) + ">";
}

// Each text is its id in angle brackets, except the ones with numbers to fill.
inline void UseMaintainTexts() {
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    for (uint32_t id : {114u, 115u, 116u, 117u, 119u, 121u, 123u, 152u, 157u, 159u, 161u, 363u,
                        364u, 365u, 366u, 367u, 368u, 369u, 371u, 373u, 379u, 414u, 415u, 709u})
        strings->table.byId[id] = Text(id);
    strings->table.byId[154] = "restart takes %i s, %i s left";
    strings->table.byId[370] = "failed [%d]!";
    strings->table.byId[374] = "update failed [%d]!";
    strings->table.byId[ConfigErrorTextId(-1)] = "code text";
    SetResourceStrings(strings);
}

// An ordinary question recorder: the Yes comes later, as the sheet's answer.
struct RecordingQuestions : pages::MaintainQuestions {
    struct Asked {
        std::string text, caption;
        int32_t action;
    };
    std::vector<Asked> asked;
    void Ask(CWnd*, const std::string& text, const std::string& caption, int32_t action) override {
        asked.push_back({text, caption, action});
    }
};

struct EntryDeleter {
    void operator()(DeviceEntry* e) const { FreeDeviceEntry(e); }
};
using EntryPtr = std::unique_ptr<DeviceEntry, EntryDeleter>;

class MaintainTest : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        timeSource = std::make_unique<vq::ui::W32ClockSource>(clock); // the windows' timers on the virtual clock
        app.SetResources(&Templates);
        UseMaintainTexts();
        AfxSetChooserService(alerts);
        dev = std::make_unique<vq::apptest::FakeDevSetup>();
        dev->scanRecords.push_back({{0xFF000003, "192.168.1.10"}, {0xFF00000D, "SN2002"}});
        dev->configAnswers = {
            {pages::kLanStopOnOutOfSpace, "yes"}, {pages::kLanOverwriteOnOutOfSpace, "no"}, {0x0C000051, "80"}};
        app::Lan().scan = vq::apptest::MakeHandle(900);
        entry.reset(NewDeviceEntry());
        entry->index = 0;
        VQ_ENTRY_TEXT(*entry, serial, "SN2002");
        VQ_ENTRY_TEXT(*entry, address, "127.0.0.1");
        VQ_ENTRY_TEXT(*entry, platform, "ZEP6710");
        VQ_ENTRY_TEXT(*entry, adminCredentials.user, "admin");
        VQ_ENTRY_TEXT(*entry, adminCredentials.password, "secret");
        entry->online = 1;
    }
    void TearDown() override {
        if (page) page->DestroyWindow();
        page.reset();
        skinapp::Pump();
        dev.reset();
        app::Lan().scan = nullptr;
        pages::FirmwareUpdateRunning() = false;
        AfxSetChooserService(nullptr);
        timeSource.reset();
        SkinTest::TearDown();
    }
    pages::PageContext Context() {
        pages::PageContext c;
        c.entry = entry.get();
        c.lan = true;
        c.record = pages::kRecordStoragePolicy;
        c.titleId = pages::kTitleMaintenance;
        c.sheet = &sheet;
        c.messenger = &messages;
        return c;
    }
    // The page's window made and the page activated, as the sheet does on its tab.
    pages::CSetDeviceMaintain* Open() {
        page = std::make_unique<pages::CSetDeviceMaintain>(Context());
        page->SetQuestions(&questions);
        EXPECT_TRUE(page->Create(pages::kMaintainTemplate, nullptr));
        page->OnSetActive();
        sheet.calls.clear();
        return page.get();
    }
    bool Enabled(const std::string& name) {
        DuiLib::CControlUI* control = page->Control(name);
        return control && control->IsEnabled();
    }
    // The virtual clock moved by ms in steps and the queue run after each.
    void Run(int64_t ms, int64_t step = 1000) {
        for (int64_t done = 0; done < ms; done += step) {
            clock.advanceMs(step);
            skinapp::Pump();
        }
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (const auto& m : messages.shown)
            out.push_back(m.text);
        return out;
    }

    std::unique_ptr<vq::ui::W32ClockSource> timeSource;
    std::unique_ptr<vq::apptest::FakeDevSetup> dev;
    EntryPtr entry;
    pages::RecordingSheet sheet;
    pages::RecordingMessenger messages;
    RecordingQuestions questions;
    std::unique_ptr<pages::CSetDeviceMaintain> page;
};

} // namespace maintaintest
