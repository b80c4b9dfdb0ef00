// What the properties window tests share: the program's templates with one page template of the
// tests' own, the shipped skins, the texts the sheet shows, recording pages on the page base made by
// the page factory, a device window standing in as the parent, and the boxes open on the thread.
#pragma once

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SkinTestRig.h"
#include "apptest/FakeControl.h"
#include "apptest/FakeIdleGate.h"
#include "lists/AppMessages.h"
#include "lists/DeviceEntry.h"
#include "lists/LocalFrame.h"
#include "lists/MessageHint.h"
#include "property/DeviceProperty.h"
#include "property/PropertyPages.h"
#include "property/SetPropertySheet.h"
#include "shell/CloudLogIn.h"
#include "shell/ControlCodes.h"

namespace propertytest {

// Templates() stores the page under this id by assignment, so the id must stay clear of those the
// program's own templates use.
inline constexpr UINT kPageTemplate = 9100;

// Built on the first call and kept for the life of the process, so the reference stays good for
// every fixture that passes this function to SetResources.
inline const vq::com::ResourceTable& Templates() {
    static const vq::com::ResourceTable table = [] {
        vq::com::ResourceTable t = SkinDialogTemplates();
        vq::com::DialogResource page;
        page.cx = 300;
        page.cy = 200;
        // A page is created inside the sheet, so its template has to be a child window.
        page.style = WS_CHILD;
        t.dialogs[kPageTemplate] = page;
        return t;
    }();
    return table;
}

// Indexed by the enumerator's number without a range check, so the list must follow PageKind's
// order and grow with it. The words also form the log lines the tests compare, as in "alarm read".
inline const char* KindName(property::PageKind kind) {
    static const char* names[] = {"name", "datetime", "video", "audio", "ethernet", "wifi", "alarm", "maintenance"};
    return names[static_cast<int>(kind)];
}

// A page that records its life in the shared log ("<kind> read", "<kind> apply", ...) and
// answers its apply as told.
class RecordingPage : public pages::CSettingsPage {
public:
    // The log is borrowed and may be null, in which case the page only counts its calls.
    RecordingPage(property::PageKind kind, const pages::PageContext& context, std::vector<std::string>* log)
        : CSettingsPage(kPageTemplate, context), kind_(kind), log_(log) {
        ++alive;
    }
    ~RecordingPage() override { --alive; }
    // Read at each apply, so a test can change the answer between two clicks.
    BOOL applyAnswer = static_cast<BOOL>(property::ApplyAnswer::Accepted);
    int reads = 0, applies = 0;
    // Pages now in existence. The fixture expects 0 after each test, which catches a page its
    // sheet did not free.
    static int alive;

protected:
    void OpenLanHandles() override {}
    // Marks the page's record as loaded without asking any device, so a read always succeeds.
    bool ReadDevice() override {
        ++reads;
        Block().loaded = 1;
        note("read");
        return true;
    }
    bool SendChanges(const pages::ChangeList&) override { return true; }
    void ShowStored() override {}
    void BuildChanges(pages::ChangeList&) override {}
    // Replaces the whole apply step: no change list is built or sent, and the caller gets the
    // answer the test has set.
    BOOL OnApply() override {
        ++applies;
        note("apply");
        return applyAnswer;
    }

private:
    void note(const char* what) {
        if (log_) log_->push_back(std::string(KindName(kind_)) + " " + what);
    }
    property::PageKind kind_;
    std::vector<std::string>* log_;
};
inline int RecordingPage::alive = 0;

// The boxes open on this thread.
inline std::vector<CMessageHint*> OpenBoxes() {
    // Filled through the callback's LPARAM, since a lambda used as a Windows callback cannot
    // capture. The enumeration visits the thread's top-level windows.
    std::vector<CMessageHint*> boxes;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM found) -> BOOL {
            // The permanent lookup gives null for a window with no lasting object, and the cast
            // passes null on, so foreign windows drop out. Hidden boxes are left out too.
            if (auto* box = dynamic_cast<CMessageHint*>(CWnd::FromHandlePermanent(hwnd)))
                if (::IsWindowVisible(hwnd)) reinterpret_cast<std::vector<CMessageHint*>*>(found)->push_back(box);
            // TRUE keeps the enumeration going to the next window.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    return boxes;
}

// Lets a unique_ptr return the entry through FreeDeviceEntry, the counterpart of NewDeviceEntry,
// instead of delete.
struct EntryDeleter {
    void operator()(DeviceEntry* e) const { FreeDeviceEntry(e); }
};
using EntryPtr = std::unique_ptr<DeviceEntry, EntryDeleter>;

// An online entry with the same server values as the session in SetUp. The cloud one is titled
// "Hall(SN1001)" on the sheet; the LAN one has an empty name.
inline EntryPtr MakeEntry(bool cloud) {
    EntryPtr entry(NewDeviceEntry());
    VQ_ENTRY_TEXT(*entry, name, cloud ? "Hall" : "");
    VQ_ENTRY_TEXT(*entry, serial, cloud ? "SN1001" : "SN2002");
    VQ_ENTRY_TEXT(*entry, account, "cam1001");
    VQ_ENTRY_TEXT(*entry, oemId, "OEM7");
    VQ_ENTRY_TEXT(*entry, platform, "ZEP6710");
    // Every capability bit is set, so no tab is off for lack of one unless a test writes a
    // narrower word.
    VQ_ENTRY_TEXT(*entry, hwCaps, "0xFFFFFFFF");
    VQ_ENTRY_TEXT(*entry, sipServerName, "sip.example");
    VQ_ENTRY_TEXT(*entry, sipServerDomain, "example");
    VQ_ENTRY_TEXT(*entry, sipServerIp, "127.0.0.1");
    VQ_ENTRY_TEXT(*entry, sipServerPort, "5060");
    VQ_ENTRY_TEXT(*entry, stunServer, "127.0.0.2");
    VQ_ENTRY_TEXT(*entry, stunPort, "3478");
    entry->online = 1;
    entry->loginLevel = 2;
    return entry;
}

class PropertyTest : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        app.SetResources(&Templates);
        // Each string names its own id, so a box that reads "text 163" shows which resource was
        // asked for.
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        for (uint32_t id : {119u, 163u, 323u, 324u, 414u, 415u})
            strings->table.byId[id] = "text " + std::to_string(id);
        strings->table.byId[kTextYes] = "Yes";
        strings->table.byId[kTextNo] = "No";
        strings->table.byId[kTextOK] = "OK";
        strings->table.byId[kTextCancel] = "Cancel";
        SetResourceStrings(strings);
        // The default factory notes each request before it looks at the missing set, so a kind
        // that is left out still appears in the made list.
        property::SetPageFactory([this](property::PageKind kind,
                                        const pages::PageContext& context) -> std::unique_ptr<pages::CSettingsPage> {
            made.push_back(KindName(kind));
            contexts.push_back(context);
            // Looked at while the sheet is being opened, so a test has to fill the set before it
            // calls OpenScripted.
            if (missing.count(kind)) return nullptr;
            auto page = std::make_unique<RecordingPage>(kind, context, &log);
            // A borrowed pointer that goes stale when the sheet frees its pages.
            pagesByKind[static_cast<int>(kind)] = page.get();
            return page;
        });
        app::CloudSession& s = app::Session();
        s.sipServerIp = "127.0.0.1";
        s.sipServerPort = "5060";
        s.sipServerDomain = "example";
        s.sipServerName = "sip.example";
        s.stunServer = "127.0.0.2";
        s.stunPort = "3478";
        s.configuredAccount = "user77";
        s.typedPassword = "typed-secret";
        // The parent of each properties window that OpenScripted makes.
        ASSERT_TRUE(list.CreateEx(0, nullptr, "device list", WS_POPUP | WS_VISIBLE, 0, 0, 300, 600, nullptr, nullptr));
    }
    // Boxes go first, then the parent, and the pump lets pending work finish before objects are
    // counted. The session and the firmware flag are shared by the whole process, so they are put
    // back for the next test.
    void TearDown() override {
        for (CMessageHint* box : OpenBoxes())
            box->DestroyWindow();
        if (list.GetSafeHwnd()) list.DestroyWindow();
        skinapp::Pump();
        property::SetPageFactory({});
        app::Session() = app::CloudSession{};
        app::Lan().firmwareUpdateRunning = false;
        EXPECT_EQ(property::CDeviceProperty::Alive(), 0);
        EXPECT_EQ(property::CSetPropertySheet::Alive(), 0);
        EXPECT_EQ(property::CSetPropertySheetUIWnd::Alive(), 0);
        EXPECT_EQ(RecordingPage::alive, 0);
        SkinTest::TearDown();
    }

    // The window as the opener makes it, with the fake control's answers given first (the
    // preparation runs inside the opening).
    property::CDeviceProperty* OpenScripted(DeviceEntry* entry, bool cloud,
                                            const std::function<void(vq::apptest::FakeControl&)>& script) {
        // Nothing here deletes the window; the tests expect its live count to fall to 0 once it
        // has closed.
        auto* window = new property::CDeviceProperty;
        if (!window->Create(app::kDevicePropertyTemplate, &list)) return nullptr;
        // The fake control exists only once Create has run, and OpenPropertySheet already calls
        // it, so the answers must be set between the two.
        control = host.Control(app::kDevicePropertyControlId);
        if (control && script) script(*control);
        // The entry is marked open and linked to its window here because the test takes the
        // opener's place.
        entry->propertyOpen = 1;
        entry->propertyWindow = window;
        window->SetDevice(entry, cloud);
        window->OpenPropertySheet();
        skinapp::Pump();
        return window;
    }
    // Every answer of the preparation 0, UnInit too.
    static void AllSucceed(vq::apptest::FakeControl& c) {
        for (DISPID id : {7, 8, 1, 2, 6, 14, 5})
            c.setDefault(id, 0);
    }

    // Null for a kind the factory has not been asked for or was told to leave out. Do not use the
    // result after the sheet has closed.
    RecordingPage* Page(property::PageKind kind) { return pagesByKind[static_cast<int>(kind)]; }
    static void Click(property::CSetPropertySheet* sheet, const char* name) { sheet->OnSkinClick(name); }
    // Answers the one open box with the button named; its text.
    static std::string AnswerBox(const char* button) {
        // With no box or several, the count comes back instead of a text, so a failed comparison
        // reads for example "boxes: 0".
        std::vector<CMessageHint*> boxes = OpenBoxes();
        if (boxes.size() != 1) return "boxes: " + std::to_string(boxes.size());
        // Copied before the click, because answering the box may destroy it.
        const std::string text = boxes[0]->Text();
        static_cast<CSkinDialog*>(boxes[0])->OnSkinClick(button);
        skinapp::Pump();
        return text;
    }

    vq::apptest::FakeControlHost host;
    vq::apptest::FakeControl* control = nullptr;
    // Tests set busy to act as another holder of the status and check that holders is back to 0
    // after each close.
    vq::apptest::FakeIdleGate idle;
    CWnd list;
    std::vector<std::string> log, made;
    std::vector<pages::PageContext> contexts;
    std::set<property::PageKind> missing;
    // One slot for each PageKind value, in the order KindName uses.
    RecordingPage* pagesByKind[8] = {};
};

} // namespace propertytest
