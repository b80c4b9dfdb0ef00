// The bulletin on the shipped skin: title 413, the text, OK alone and centred, and the three ways
// it ends (OK, Enter, Escape; the close button cancels).
#include "shell/Bulletin.h"
#include "SkinTestRig.h"

using skinapp::CentreOnScreen;
using skinapp::ClickAt;
using skinapp::Pump;
using skinapp::SkinTest;

namespace {

// Runs the bulletin on fixed strings, so the expected title and button text do not depend on a
// language table. Ids 414, 415 and 437 read as "text" plus their own number, which would name the
// id if one turned up in the wrong control.
class BulletinTest : public SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        for (uint32_t id : {414u, 415u, 437u})
            strings->table.byId[id] = "text " + std::to_string(id);
        strings->table.byId[413] = "Bulletin";
        strings->table.byId[377] = "OK";
        SetResourceStrings(strings);
    }
};

TEST_F(BulletinTest, ShowsTitleTextAndOneCentredOKButton) {
    CBulletin bulletin;
    // Bytes above 127 must reach the control unchanged. The space after \xA4 also ends that
    // escape, since a hex escape takes in all the hex digits that follow it.
    bulletin.m_strMessage = "Service \xB1\xA3\xBB\xA4 tonight 22:00";
    EXPECT_EQ(bulletin.Title(), "Bulletin");
    std::vector<INT_PTR> ended;
    // DoModal returns 0 at once and the result arrives later through the callback. Collecting
    // results in a vector shows that the box ended exactly once.
    ASSERT_EQ(bulletin.DoModal([&](INT_PTR r) { ended.push_back(r); }), 0);
    Pump();
    EXPECT_EQ(bulletin.ShownText(), bulletin.m_strMessage);
    EXPECT_EQ(bulletin.Control("TxtTitle")->GetText(), "Bulletin");
    EXPECT_EQ(bulletin.Control("TxtMsg")->GetText(), bulletin.m_strMessage);
    DuiLib::CControlUI* ok = bulletin.Control("BtnOKYes");
    EXPECT_TRUE(ok->IsVisible());
    EXPECT_EQ(ok->GetText(), "OK");
    EXPECT_FALSE(bulletin.Control("BtnNo")->IsVisible());
    EXPECT_FALSE(bulletin.Control("BtnCancel")->IsVisible());
    RECT window{};
    ::GetWindowRect(bulletin.GetSafeHwnd(), &window);
    const int w = int(window.right - window.left);
    const int width = int(ok->GetPos().right - ok->GetPos().left);
    // Each half is rounded down separately: a window 400 wide with a button of 75 gives 200 - 37 =
    // 163, where halving the difference of 325 would give 162.
    EXPECT_EQ(ok->GetPos().left, w / 2 - width / 2);
    ClickAt(CentreOnScreen(bulletin.GetSafeHwnd(), ok->GetPos()));
    Pump();
    EXPECT_EQ(ended, std::vector<INT_PTR>{IDOK});
}

TEST_F(BulletinTest, EnterAndEscapeEndItAndTheCloseButtonCancels) {
    struct Case {
        const char* how;
        INT_PTR result;
    } cases[] = {{"enter", IDOK}, {"escape", IDCANCEL}, {"close", IDCANCEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        CBulletin bulletin;
        bulletin.m_strMessage = "text";
        std::vector<INT_PTR> ended;
        ASSERT_EQ(bulletin.DoModal([&](INT_PTR r) { ended.push_back(r); }), 0);
        Pump();
        if (std::string(c.how) == "close")
            ClickAt(CentreOnScreen(bulletin.GetSafeHwnd(), bulletin.Control("BtnClose")->GetPos()));
        else
            ASSERT_TRUE(W32InputKey(std::string(c.how) == "enter" ? VK_RETURN : VK_ESCAPE, TRUE));
        // This pump delivers the click or key, so it must run before the result is checked.
        EXPECT_FALSE(Pump()) << "no quit message";
        EXPECT_EQ(ended, std::vector<INT_PTR>{c.result});
    }
}

} // namespace
