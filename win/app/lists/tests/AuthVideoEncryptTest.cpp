// The stream key prompt on the shipped skin over a recording opener: the title suffix, the hint,
// the checks in order (nothing posted), the key handed whole to the opener as the message's text,
// cancel and close posting (0, 0) once and clearing the opener's flag, nothing left behind after
// many prompts, an opener gone first, and the modal run of the property window.
#include "LanRig.h"

#include "lists/AppMessages.h"
#include "lists/AuthVideoEncrypt.h"

using lantest::BoxSeen;
using lantest::T;

namespace {

// A window that opens prompts: what reached it by WM_VIDEO_KEY_ENTERED and its open flag.
class PromptOpener : public CSkinDialog, public VideoKeyPromptOpener {
public:
    // The opener borrows the "CBulletin" row of the skin dialog table. The lookup result is
    // dereferenced unchecked, so that name has to stay in the table.
    PromptOpener() : CSkinDialog(*FindSkinDialog("CBulletin")) { m_bModeless = true; }
    bool Open() {
        if (!Create(Spec().templateId, nullptr)) return false;
        ShowWindow(SW_SHOW);
        return true;
    }
    // The text member keeps an accepted empty key apart from a cancel: OK on an empty field gives
    // {true, "", 1}, cancel gives {false, "", 0}. The key alone would be "" in both cases.
    struct Answer {
        bool text;
        std::string key;
        LPARAM confirmed;
        bool operator==(const Answer& o) const { return text == o.text && key == o.key && confirmed == o.confirmed; }
    };
    std::vector<Answer> answers;
    // Written by the prompt through SetVideoKeyPromptOpen, and also by the tests directly where
    // they stand in for an opener that clears its flag on receiving a key.
    bool promptOpen = false;
    // Counts calls, not changes of value, so a call that sets the flag to what it already was
    // still shows.
    int flagChanges = 0;
    void SetVideoKeyPromptOpen(bool open) override {
        promptOpen = open;
        ++flagChanges;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_VIDEO_KEY_ENTERED) {
            // The message carries a handle to the text, not the text itself. Taking it here
            // removes it from the pending texts, which TearDown expects to number zero. A cancel's
            // wParam of 0 yields no value.
            const std::optional<std::string> key = OwnedTexts::Take(m_hWnd, wParam);
            answers.push_back({key.has_value(), key.value_or(""), lParam});
            return 0;
        }
        return CSkinDialog::WindowProc(message, wParam, lParam);
    }
};

// Lets a failed comparison of answers print readable values. It has to stay in the same namespace
// as PromptOpener, where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const PromptOpener::Answer& a) {
    return os << "[" << (a.text ? "text " + a.key : std::string("no text")) << " / " << a.confirmed << "]";
}

// Counts the top-level windows of this thread, hidden ones included; child windows are not
// enumerated. Useful as a before and after comparison, not as an absolute number.
size_t ThreadWindows() {
    size_t n = 0;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND, LPARAM out) -> BOOL {
            // The callback must convert to a plain function pointer, so it cannot capture n and
            // reaches it through the LPARAM instead.
            ++*reinterpret_cast<size_t*>(out);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&n));
    return n;
}

class AuthVideoEncrypt : public lantest::LanTest {
protected:
    // The opener is created and its messages are drained before the test body runs. If it cannot
    // open, the fatal assertion skips the body, but TearDown still runs and so has to cope with an
    // opener without a window.
    void SetUp() override {
        LanTest::SetUp();
        ASSERT_TRUE(opener.Open());
        skinapp::Pump();
    }
    void TearDown() override {
        // Closes prompts that a test left open or that a failed assertion abandoned. They go
        // before the opener, so that their cancel messages still have a window to arrive at.
        for (CAuthVideoEncrypt* p : lantest::OpenWindows<CAuthVideoEncrypt>())
            ::PostMessageA(p->GetSafeHwnd(), WM_CLOSE, 0, 0);
        skinapp::Pump();
        // AnOpenerGoneFirstIsNotTouched has destroyed this window already, hence the test of the
        // handle.
        if (opener.GetSafeHwnd()) opener.DestroyWindow();
        skinapp::Pump();
        EXPECT_EQ(CAuthVideoEncrypt::Alive(), 0);
        EXPECT_EQ(OwnedTexts::Pending(), 0u);
        LanTest::TearDown();
    }
    // The caller does not own the returned prompt. Once a key is accepted or the prompt is closed
    // the object is gone, so the pointer may be used again only after a refused key.
    CAuthVideoEncrypt* Prompt(const std::string& label1 = "Hall", const std::string& label2 = "SN-1",
                              const std::string& message = "") {
        CAuthVideoEncrypt* p = OpenVideoKeyPrompt(opener, label1, label2, message);
        skinapp::Pump();
        return p;
    }
    // SendMessage runs the OK handling before it returns; the pump then delivers the posted answer
    // to the opener. After an accepted key, p refers to a destroyed prompt.
    void TypeAndOK(CAuthVideoEncrypt& p, const std::string& key) {
        p.Control("EdtVideoRTPKey")->SetText(key);
        p.SendMessage(WM_COMMAND, IDOK, 0);
        skinapp::Pump();
    }
    // Empties the record as it hands it over, so each pass of a loop compares just its own
    // answers.
    std::vector<PromptOpener::Answer> TakeAnswers() {
        auto a = opener.answers;
        opener.answers.clear();
        return a;
    }
    PromptOpener opener;
};

TEST_F(AuthVideoEncrypt, TitleSuffixTable) {
    // Both labels are trimmed before they are judged empty, and the second goes in brackets. So "
    // Hall\t" with " SN-1 " gives "Hall(SN-1)", while " \t " with "SN-1\r\n" gives "(SN-1)"
    // because the first label trims to nothing.
    const struct {
        const char *one, *two, *suffix;
    } cases[] = {
        {"Hall", "SN-1", "Hall(SN-1)"},       {"Hall", "", "Hall"},           {"", "SN-1", "(SN-1)"},  {"", "", ""},
        {"  Hall\t", " SN-1 ", "Hall(SN-1)"}, {" \t ", "SN-1\r\n", "(SN-1)"}, {"Hall", "   ", "Hall"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAuthVideoEncrypt::MakeTitleSuffix(c.one, c.two), c.suffix) << "[" << c.one << "][" << c.two << "]";
    // On the window: the skin title and the caption, the hint, the masked field with the focus.
    CAuthVideoEncrypt* p = Prompt(" Hall ", "SN-1", T(kTextWrongVideoKey));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Spec().templateId, 257u);
    EXPECT_STREQ(p->Spec().windowClassName, "UIAuthVideoEncrypt");
    EXPECT_EQ(p->Control("TxtTitle")->GetText(), "Encrypted stream Hall(SN-1)");
    char caption[128] = {};
    ::GetWindowTextA(p->GetSafeHwnd(), caption, sizeof caption);
    const std::string shown = caption;
    // Compares just the last 10 characters, the length of "Hall(SN-1)", since the text before the
    // suffix is not fixed by this test.
    EXPECT_EQ(shown.substr(shown.size() - std::string("Hall(SN-1)").size()), "Hall(SN-1)") << shown;
    EXPECT_EQ(p->Control("LabAuthMsg")->GetText(), T(704));
    EXPECT_TRUE(static_cast<DuiLib::CEditUI*>(p->Control("EdtVideoRTPKey"))->IsPasswordMode());
    EXPECT_TRUE(p->Control("EdtVideoRTPKey")->IsFocused());
    EXPECT_TRUE(opener.promptOpen) << "the opener's flag set as it opens";
    // Only one label: the serial number alone in brackets.
    p->SendMessage(WM_CLOSE);
    skinapp::Pump();
    p = Prompt("", "SN-1");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Control("TxtTitle")->GetText(), "Encrypted stream (SN-1)");
    EXPECT_EQ(p->Control("LabAuthMsg")->GetText(), "") << "the first prompt has no hint";
}

TEST_F(AuthVideoEncrypt, ChecksInOrderPostNothing) {
    // The rows pin the order of the checks. 65 characters fail on length (355); 64 colons pass the
    // length check and fail on the colon (353). "a:<" breaks both character rules and must report
    // 353, which shows that the colon is looked for before the characters of 354.
    const struct {
        std::string key;
        uint32_t text;
    } cases[] = {
        {std::string(65, 'k'), 355},
        {std::string(64, ':'), 353},
        {"a:b", 353},
        {"a:<", 353},
        {"a<b", 354},
        {"a\"b", 354},
        {"a'b", 354},
    };
    // One prompt serves all the rows: a refused key leaves it open, and SetText replaces the
    // previous key.
    CAuthVideoEncrypt* p = Prompt();
    ASSERT_NE(p, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        TypeAndOK(*p, c.key);
        // The whole list is compared, so a second check that also put up its box for the same key
        // would fail here.
        EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(c.text), T(119), 48, kBoxNoOwner, 0}}));
        EXPECT_EQ(lantest::OpenWindows<CAuthVideoEncrypt>().size(), 1u) << "stays open";
        EXPECT_TRUE(TakeAnswers().empty()) << "nothing posted";
    }
    EXPECT_TRUE(opener.promptOpen);
}

TEST_F(AuthVideoEncrypt, OKHandsTheKeyWholeAndLeavesNoPrompt) {
    const std::string k64(64, 'k');
    // Covers both ends of the accepted lengths: the empty key, which still arrives as a text, and
    // 64 characters, one less than the length refused above.
    for (const std::string& key : {std::string(), std::string("s3cret"), k64}) {
        SCOPED_TRACE(key);
        CAuthVideoEncrypt* p = Prompt();
        ASSERT_NE(p, nullptr);
        TypeAndOK(*p, key);
        EXPECT_EQ(TakeAnswers(), (std::vector<PromptOpener::Answer>{{true, key, 1}}));
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(CAuthVideoEncrypt::Alive(), 0) << "destroyed after posting";
        EXPECT_TRUE(opener.promptOpen) << "the opener clears its flag itself when it handles the key";
        // Plays the opener's part. With the flag down again, the next pass proves that opening the
        // prompt raised it.
        opener.promptOpen = false;
    }
}

TEST_F(AuthVideoEncrypt, CancelAndCloseButtonPostOnceAndClearTheFlag) {
    for (const char* how : {"BtnClose", "BtnCancel", "IDCANCEL", "WM_CLOSE"}) {
        SCOPED_TRACE(how);
        CAuthVideoEncrypt* p = Prompt();
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(opener.promptOpen);
        // The names beginning with "Btn" are controls of the skin, clicked through a hand-made
        // notification; the other two are sent as window messages.
        if (std::string(how).rfind("Btn", 0) == 0) {
            DuiLib::TNotifyUI click;
            click.sType = "click";
            click.pSender = p->Control(how);
            p->GetSkinWindow()->Notify(click);
        } else if (std::string(how) == "IDCANCEL") {
            p->SendMessage(WM_COMMAND, IDCANCEL, 0);
        } else {
            p->SendMessage(WM_CLOSE);
        }
        skinapp::Pump();
        // Exactly one answer is expected, so a way out that passed through both the cancel and the
        // close handling and posted twice would fail.
        EXPECT_EQ(TakeAnswers(), (std::vector<PromptOpener::Answer>{{false, "", 0}}));
        EXPECT_FALSE(opener.promptOpen);
        EXPECT_EQ(CAuthVideoEncrypt::Alive(), 0);
    }
}

TEST_F(AuthVideoEncrypt, AHundredPromptsLeaveNothingBehind) {
    // Taken with the opener already on screen, so the baseline includes it and the final count
    // must match exactly.
    const size_t before = ThreadWindows();
    for (int i = 0; i < 100; ++i) {
        CAuthVideoEncrypt* p = Prompt();
        ASSERT_NE(p, nullptr);
        TypeAndOK(*p, "key" + std::to_string(i));
        opener.promptOpen = false;
    }
    // The answers are deliberately not taken inside the loop: i runs from 0 to 99, which leaves
    // 100 of them, the last with "key99".
    EXPECT_EQ(opener.answers.size(), 100u);
    EXPECT_EQ(opener.answers.back(), (PromptOpener::Answer{true, "key99", 1}));
    EXPECT_EQ(CAuthVideoEncrypt::Alive(), 0);
    EXPECT_EQ(ThreadWindows(), before);
    EXPECT_EQ(OwnedTexts::Pending(), 0u);
}

TEST_F(AuthVideoEncrypt, AnOpenerGoneFirstIsNotTouched) {
    CAuthVideoEncrypt* p = Prompt();
    ASSERT_NE(p, nullptr);
    // The handle is saved because the prompt may be destroyed together with its opener; from here
    // on p is not used.
    const HWND prompt = p->GetSafeHwnd();
    opener.DestroyWindow();
    skinapp::Pump();
    opener.promptOpen = true;
    // The count is what is compared at the end, since it would also reveal a call that left the
    // flag at the same value.
    const int changes = opener.flagChanges;
    // Windows destroys owned windows along with their owner, so the prompt may already be gone.
    // Both outcomes are accepted; if it is still there, closing it must not reach the opener
    // object.
    if (::IsWindow(prompt)) {
        ::SendMessageA(prompt, WM_CLOSE, 0, 0);
        skinapp::Pump();
    }
    EXPECT_EQ(opener.flagChanges, changes);
    EXPECT_TRUE(opener.answers.empty());
    EXPECT_EQ(CAuthVideoEncrypt::Alive(), 0);
}

TEST_F(AuthVideoEncrypt, ModalForThePropertyWindow) {
    CAuthVideoEncrypt modal(&opener);
    modal.m_strLabel2 = "SN-9";
    // Starts at a value other than IDOK, so the check below passes only if the callback has run.
    INT_PTR result = -2;
    // This call takes a callback for the result, and the test goes on to drive the dialog from the
    // same thread while it is open.
    modal.DoModal([&result](INT_PTR r) { result = r; });
    skinapp::Pump();
    ASSERT_NE(modal.GetSafeHwnd(), nullptr);
    EXPECT_EQ(modal.TitleSuffix(), "(SN-9)");
    modal.Control("EdtVideoRTPKey")->SetText("k1");
    modal.SendMessage(WM_COMMAND, IDOK, 0);
    skinapp::Pump();
    EXPECT_EQ(result, IDOK);
    // The modal run posts the key to the opener just as the modeless prompt does, and also keeps
    // it in m_strKey for the caller to read.
    EXPECT_EQ(TakeAnswers(), (std::vector<PromptOpener::Answer>{{true, "k1", 1}}));
    EXPECT_EQ(modal.m_strKey, "k1");
    // The window has to go while result still exists, because the callback holds a reference to it
    // and result is destroyed before modal.
    if (modal.GetSafeHwnd()) modal.DestroyWindow();
    skinapp::Pump();
}

} // namespace
