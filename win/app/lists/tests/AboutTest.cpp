// The About box on its template: modeless from the cloud device window (one at a time, the
// window's controls disabled until its last child closes), modal state over the LAN device window,
// the object freed once either way.
#include <gtest/gtest.h>

#include "BoxRig.h"
#include "lists/About.h"

using skinapp::Pump;

namespace {

class AboutTest : public boxtest::BoxTest {
protected:
    void TearDown() override {
        Pump();
        EXPECT_EQ(CAbout::Alive(), 0);
        EXPECT_FALSE(IsAboutOpen());
        BoxTest::TearDown();
    }
    static bool ButtonsEnabled(CSkinDialog& d) { return d.Control("BtnAdd")->IsEnabled(); }
    static std::string TextOf(HWND w) {
        char text[128] = {};
        ::GetWindowTextA(w, text, sizeof text);
        return text;
    }
};

TEST_F(AboutTest, TheTemplateHoldsItsOwnControls) {
    const vq::com::DialogResource* t = SkinDialogTemplates().dialogs.count(kAboutTemplate)
                                           ? &SkinDialogTemplates().dialogs.at(kAboutTemplate)
                                           : nullptr;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cx, 235);
    EXPECT_EQ(t->cy, 55);
    EXPECT_EQ(t->font, "MS Sans Serif");
    EXPECT_EQ(t->pointSize, 9);
}

TEST_F(AboutTest, TheCloudDeviceWindowsAboutIsModelessAndSingle) {
    boxtest::Owner cloud(Spec("CInternetFrame"));
    ASSERT_TRUE(cloud.Open());
    Pump();
    CAbout* about = OpenAboutModeless(cloud);
    ASSERT_NE(about, nullptr);
    Pump();
    const HWND self = about->GetSafeHwnd();
    EXPECT_TRUE(::IsWindowVisible(self));
    EXPECT_EQ(TextOf(self), "About campilot");
    EXPECT_EQ(TextOf(about->GetDlgItemHandle(IDOK)), "OK");
    EXPECT_TRUE(IsAboutOpen());
    EXPECT_EQ(cloud.OpenChildCount(), 1);
    EXPECT_FALSE(ButtonsEnabled(cloud));
    EXPECT_EQ(OpenAboutModeless(cloud), about) << "a second request activates the open box";
    EXPECT_EQ(::GetActiveWindow(), self);
    EXPECT_EQ(CAbout::Alive(), 1);
    // Another child is open too: closing the box leaves the controls disabled.
    cloud.ChildOpened();
    ::SendMessageA(self, WM_COMMAND, IDOK, 0);
    Pump();
    EXPECT_FALSE(::IsWindow(self));
    EXPECT_EQ(CAbout::Alive(), 0);
    EXPECT_FALSE(IsAboutOpen());
    EXPECT_EQ(cloud.OpenChildCount(), 1);
    EXPECT_FALSE(ButtonsEnabled(cloud));
    cloud.ChildClosed();
    EXPECT_TRUE(ButtonsEnabled(cloud));
    // Alone, its close re-enables them.
    about = OpenAboutModeless(cloud);
    ASSERT_NE(about, nullptr);
    ::PostMessageA(about->GetSafeHwnd(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_EQ(CAbout::Alive(), 0);
    EXPECT_EQ(cloud.OpenChildCount(), 0);
    EXPECT_TRUE(ButtonsEnabled(cloud));
}

TEST_F(AboutTest, TheLanDeviceWindowsAboutIsModalState) {
    boxtest::Owner lan(Spec("CLocalFrame"));
    ASSERT_TRUE(lan.Open());
    Pump();
    ASSERT_EQ(RunAboutModal(&lan), 0);
    Pump();
    EXPECT_EQ(CAbout::Alive(), 1);
    EXPECT_FALSE(IsAboutOpen()) << "the flag is the modeless box's";
    EXPECT_FALSE(lan.IsWindowEnabled());
    HWND about = ::GetActiveWindow();
    ASSERT_NE(about, lan.GetSafeHwnd());
    EXPECT_EQ(TextOf(about), "About campilot");
    ::SendMessageA(about, WM_COMMAND, IDOK, 0);
    Pump();
    EXPECT_FALSE(::IsWindow(about));
    EXPECT_EQ(CAbout::Alive(), 0);
    EXPECT_TRUE(lan.IsWindowEnabled());
    // Closed by its system menu's Close as well.
    ASSERT_EQ(RunAboutModal(&lan), 0);
    Pump();
    about = ::GetActiveWindow();
    ::PostMessageA(about, WM_CLOSE, 0, 0);
    Pump();
    EXPECT_EQ(CAbout::Alive(), 0);
}

} // namespace
