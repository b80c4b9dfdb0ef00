// The LAN camera's date and time, Ethernet and Wi-Fi pages as the program's factory makes them,
// and the Wi-Fi page's scan dialog counted among the sheet's open children.
#include <gtest/gtest.h>

#include "PropertyRig.h"
#include "apptest/FakeDevSetup.h"
#include "pages/ScanWiFi.h"
#include "pages/SetDateTime.h"
#include "pages/SetEthernet.h"
#include "pages/SetWiFi.h"

using namespace propertytest;
using property::PageKind;

namespace {

// Every kind is made with the same LAN context and judged by the dynamic type of the result, so a
// factory that mixed up two kinds or fell back to a common page fails on the row named in the
// trace.
TEST(LanPageFactory, EachKindGetsItsOwnPage) {
    EntryPtr entry = MakeEntry(false);
    pages::PageContext context;
    // The context borrows the entry as a raw pointer. The entry is declared first and each page
    // dies at the end of its loop round, so no page outlives it.
    context.entry = entry.get();
    context.lan = true;
    struct Row {
        PageKind kind;
        // A plain function pointer is enough because the lambdas below capture nothing.
        bool (*is)(pages::CSettingsPage*);
    };
    const Row rows[] = {
        {PageKind::DateTime, [](pages::CSettingsPage* p) { return dynamic_cast<pages::CSetDateTime*>(p) != nullptr; }},
        {PageKind::Ethernet, [](pages::CSettingsPage* p) { return dynamic_cast<pages::CSetEthernet*>(p) != nullptr; }},
        {PageKind::WiFi, [](pages::CSettingsPage* p) { return dynamic_cast<pages::CSetWiFi*>(p) != nullptr; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(KindName(row.kind));
        std::unique_ptr<pages::CSettingsPage> page = property::MakePropertyPage(row.kind, context);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(row.is(page.get()));
    }
}

class WifiInSheet : public PropertyTest {
protected:
    // The base runs first because it installs a page factory of its own, which this one has to
    // replace. Unlike the base's, this factory ignores the missing set and records nothing in the
    // made and contexts lists.
    void SetUp() override {
        PropertyTest::SetUp();
        // The real Wi-Fi page among recording pages.
        property::SetPageFactory(
            [this](PageKind kind, const pages::PageContext& context) -> std::unique_ptr<pages::CSettingsPage> {
                if (kind == PageKind::WiFi) return property::MakePropertyPage(kind, context);
                auto page = std::make_unique<RecordingPage>(kind, context, &log);
                // Only a borrowed pointer is kept; the page itself is handed to the caller.
                pagesByKind[static_cast<int>(kind)] = page.get();
                return page;
            });
        // The second record carries SN2002, the serial MakeEntry(false) gives the LAN entry.
        dev.scanRecords.push_back({{0xFF000003, "192.168.1.10"}, {0xFF00000D, "SN2002"}});
        // Sixteen consecutive fields get an empty answer first, and then the one at offset 1 is
        // overwritten. The other way round the loop would wipe "home".
        for (uint32_t i = 0; i < 16; ++i)
            dev.configAnswers[pages::kLanWifiFirstField + i] = "";
        dev.configAnswers[pages::kLanWifiFirstField + 1] = "home";
        app::Lan().scan = vq::apptest::MakeHandle(900);
    }
    void TearDown() override {
        // The window pointer is tested here, so a test that destroys the window itself must set it
        // to null first.
        if (window && window->GetSafeHwnd()) window->SendMessage(WM_CLOSE);
        skinapp::Pump();
        EXPECT_EQ(pages::CScanWiFi::Alive(), 0);
        app::Lan().scan = nullptr;
        PropertyTest::TearDown();
    }
    // Opens the LAN sheet and changes tab by the option's name. It returns null when there is no
    // window or sheet, and it uses EXPECT because a fatal assertion needs a void function.
    pages::CSetWiFi* ShowWifi() {
        window = OpenScripted(entry.get(), false, AllSucceed);
        sheet = window ? window->Sheet() : nullptr;
        if (!sheet) return nullptr;
        sheet->OnSelectChanged("OptWiFi");
        skinapp::Pump();
        auto* page = dynamic_cast<pages::CSetWiFi*>(sheet->GetActivePage());
        EXPECT_NE(page, nullptr);
        return page;
    }
    // Valid only after ShowWifi has set the sheet.
    bool SheetEnabled() const { return ::IsWindowEnabled(sheet->GetSafeHwnd()); }

    vq::apptest::FakeDevSetup dev;
    EntryPtr entry = MakeEntry(false);
    property::CDeviceProperty* window = nullptr;
    property::CSetPropertySheet* sheet = nullptr;
};

TEST_F(WifiInSheet, TheScanDialogKeepsTheSheetDisabledWhileItIsOpen) {
    pages::CSetWiFi* page = ShowWifi();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(SheetEnabled());
    page->OpenScanDialog();
    skinapp::Pump();
    pages::CScanWiFi* scan = page->ScanDialog();
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(sheet->OpenChildCount(), 1);
    EXPECT_FALSE(SheetEnabled());
    page->OpenScanDialog(); // the open one comes forward: no second count
    EXPECT_EQ(page->ScanDialog(), scan);
    EXPECT_EQ(sheet->OpenChildCount(), 1);
    scan->CloseScan();
    skinapp::Pump();
    EXPECT_EQ(page->ScanDialog(), nullptr);
    EXPECT_EQ(sheet->OpenChildCount(), 0);
    EXPECT_TRUE(SheetEnabled());
}

// The dialog lowers the count while the sheet still exists (its window takes the dialog along).
TEST_F(WifiInSheet, AScanDialogOpenWhenTheWindowClosesGoesWithTheSheet) {
    pages::CSetWiFi* page = ShowWifi();
    ASSERT_NE(page, nullptr);
    page->OpenScanDialog();
    skinapp::Pump();
    ASSERT_EQ(pages::CScanWiFi::Alive(), 1);
    // The window is destroyed directly instead of being sent WM_CLOSE, so the dialog has to go
    // without anyone calling CloseScan.
    window->DestroyWindow();
    skinapp::Pump();
    EXPECT_EQ(pages::CScanWiFi::Alive(), 0);
    EXPECT_EQ(property::CSetPropertySheet::Alive(), 0);
    EXPECT_EQ(property::CDeviceProperty::Alive(), 0);
    // The object is gone, as the count above shows, and TearDown would otherwise call through a
    // dangling pointer.
    window = nullptr;
}

} // namespace
