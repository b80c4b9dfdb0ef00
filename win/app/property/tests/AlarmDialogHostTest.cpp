// The program's alarm page in a LAN camera's real sheet: the page factory gives it the option
// dialogs' opener, and each dialog raises and lowers the sheet's count of open child windows.
#include <gtest/gtest.h>

#include "PropertyRig.h"
#include "apptest/FakeDevSetup.h"
#include "pages/AlarmDialogs.h"

using namespace propertytest;
using property::CSetPropertySheet;
using property::PageKind;

namespace {

class AlarmDialogHost : public PropertyTest {
protected:
    void SetUp() override {
        PropertyTest::SetUp();
        // The program's alarm page, the recording pages elsewhere.
        property::SetPageFactory(
            [this](PageKind kind, const pages::PageContext& context) -> std::unique_ptr<pages::CSettingsPage> {
                if (kind == PageKind::Alarm) return property::MakePropertyPage(kind, context);
                auto page = std::make_unique<RecordingPage>(kind, context, &log);
                pagesByKind[static_cast<int>(kind)] = page.get();
                return page;
            });
        dev.scanRecords.push_back({{0xFF000003, "192.168.1.10"}, {0xFF00000D, "SN2002"}});
        app::Lan().scan = vq::apptest::MakeHandle(900);
    }
    void TearDown() override {
        if (window) window->SendMessage(WM_CLOSE);
        skinapp::Pump();
        EXPECT_EQ(pages::COptionDialog::Alive(), 0);
        app::Lan().scan = nullptr;
        PropertyTest::TearDown();
    }
    vq::apptest::FakeDevSetup dev;
    EntryPtr entry = MakeEntry(false);
    property::CDeviceProperty* window = nullptr;
};

TEST_F(AlarmDialogHost, EachDialogCountsOnceAndTheLastClosedEnablesTheSheet) {
    window = OpenScripted(entry.get(), false, AllSucceed);
    ASSERT_NE(window, nullptr);
    CSetPropertySheet* sheet = window->Sheet();
    const int index = property::IndexOf(false, PageKind::Alarm);
    sheet->ShowPage(index);
    skinapp::Pump();
    auto* page = dynamic_cast<pages::CSetAlertGroup*>(sheet->PageAt(index));
    ASSERT_NE(page, nullptr);

    page->OpenSnapshotDialog();
    page->OpenFtpDialog();
    CWnd* snap = page->OpenDialog(pages::AlarmDialog::Snapshot);
    CWnd* ftp = page->OpenDialog(pages::AlarmDialog::Ftp);
    ASSERT_NE(snap, nullptr);
    ASSERT_NE(ftp, nullptr);
    EXPECT_EQ(sheet->OpenChildCount(), 2);
    EXPECT_FALSE(::IsWindowEnabled(sheet->m_hWnd));
    EXPECT_EQ(::GetWindow(snap->m_hWnd, GW_OWNER), sheet->m_hWnd) << "the sheet owns the dialog";

    // OK without a change: no request, the dialog goes, the count falls by one.
    dev.calls.clear();
    static_cast<CSkinDialog*>(snap)->OnSkinClick("BtnOK");
    skinapp::Pump();
    EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 0u);
    EXPECT_EQ(page->OpenDialog(pages::AlarmDialog::Snapshot), nullptr);
    EXPECT_EQ(sheet->OpenChildCount(), 1);
    EXPECT_FALSE(::IsWindowEnabled(sheet->m_hWnd));

    static_cast<CSkinDialog*>(ftp)->OnSkinClick("BtnClose");
    skinapp::Pump();
    EXPECT_EQ(sheet->OpenChildCount(), 0);
    EXPECT_TRUE(::IsWindowEnabled(sheet->m_hWnd));
    EXPECT_EQ(pages::COptionDialog::Alive(), 0);
}

// The sheet going first takes its open dialogs along; nothing reaches the gone sheet.
TEST_F(AlarmDialogHost, ClosingThePropertiesWindowTakesTheOpenDialogs) {
    window = OpenScripted(entry.get(), false, AllSucceed);
    ASSERT_NE(window, nullptr);
    CSetPropertySheet* sheet = window->Sheet();
    const int index = property::IndexOf(false, PageKind::Alarm);
    sheet->ShowPage(index);
    auto* page = dynamic_cast<pages::CSetAlertGroup*>(sheet->PageAt(index));
    ASSERT_NE(page, nullptr);
    page->OpenSmtpDialog();
    page->OpenRecordDialog();
    EXPECT_EQ(pages::COptionDialog::Alive(), 2);
    window->SendMessage(WM_CLOSE);
    window = nullptr;
    skinapp::Pump();
    EXPECT_EQ(pages::COptionDialog::Alive(), 0);
}

} // namespace
