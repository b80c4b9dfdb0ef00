// The message box on the shipped skin: buttons by style and their places, the owner kinds, Enter,
// Escape, the actions and the count kept until the last box closes.
#include <algorithm>

#include "BoxRig.h"
#include "lists/AppMessages.h"

using namespace boxtest;
using skinapp::Pump;

namespace {
// A control the skin lacks counts as not shown, so one check covers both a missing and a hidden
// button.
bool Shown(CMessageHint* box, const char* name) {
    DuiLib::CControlUI* c = box->Control(name);
    return c && c->IsVisible();
}
int Centre(DuiLib::CControlUI* c) {
    return (c->GetPos().left + c->GetPos().right) / 2;
}
// The rectangle starts zeroed, so a failed GetWindowRect gives width 0 and not a random number.
int Width(CMessageHint* box) {
    RECT r{};
    ::GetWindowRect(box->GetSafeHwnd(), &r);
    return int(r.right - r.left);
}
} // namespace

// Each style opens its own ownerless box and closes it before the next, so a failed case is named
// by its style and leaves the layout of the others alone.
TEST_F(BoxTest, ButtonsAndTheirPlacesByStyle) {
    // Styles 260 and 259 are 4 and 3 with 256 added; they expect the same buttons and labels as
    // without it.
    struct Case {
        UINT style;
        bool no, cancel;
        const char* yesLabel;
    } cases[] = {{0, false, false, "OK"},  {16, false, false, "OK"}, {48, false, false, "OK"},
                 {64, false, false, "OK"}, {4, true, false, "Yes"},  {260, true, false, "Yes"},
                 {3, true, true, "Yes"},   {259, true, true, "Yes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        CMessageHint* box = Open(nullptr, kBoxNoOwner, 0, c.style);
        ASSERT_NE(box, nullptr);
        // DuiLib lays controls out while painting, so the queue is drained and a pending paint
        // delivered before any position is read.
        Pump();
        ::UpdateWindow(box->GetSafeHwnd());
        EXPECT_EQ(box->Control("TxtTitle")->GetText(), "the caption");
        EXPECT_EQ(box->Control("TxtMsg")->GetText(), "the text");
        EXPECT_TRUE(Shown(box, "BtnOKYes"));
        EXPECT_EQ(box->Control("BtnOKYes")->GetText(), c.yesLabel);
        EXPECT_EQ(Shown(box, "BtnNo"), c.no);
        EXPECT_EQ(Shown(box, "BtnCancel"), c.cancel);
        EXPECT_TRUE(::GetWindowLongA(box->GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
        const int w = Width(box);
        DuiLib::CControlUI* yes = box->Control("BtnOKYes");
        DuiLib::CControlUI* no = box->Control("BtnNo");
        const int yesWidth = yes->GetPos().right - yes->GetPos().left;
        // A single button is centred on the window: with a width of 300 and a button of 90, its
        // left edge is 150 - 45 = 105.
        if (!c.no) {
            EXPECT_EQ(yes->GetPos().left, w / 2 - yesWidth / 2);
        } else if (!c.cancel) {
            // Two buttons are centred on the thirds of the width. The order of the integer
            // arithmetic matters: for a width of 302, 2 * w / 3 is 201, while 2 * (w / 3) would be
            // 200.
            const int noWidth = no->GetPos().right - no->GetPos().left;
            EXPECT_EQ(yes->GetPos().left, w / 3 - yesWidth / 2);
            EXPECT_EQ(no->GetPos().left, 2 * w / 3 - noWidth / 2);
        } else {
            // The skin's places, inside the 20-pixel inset.
            EXPECT_EQ(yes->GetFloatPos().left, 40);
            EXPECT_EQ(no->GetFloatPos().left, 140);
            EXPECT_EQ(box->Control("BtnCancel")->GetFloatPos().left, 230);
            // With three buttons Yes must not sit on the first third, which shows that the
            // two-button placement was not applied here.
            EXPECT_NE(Centre(yes), w / 3);
        }
        EXPECT_EQ(yesWidth, 90); // widths unchanged
        Close(box);
        EXPECT_EQ(CMessageHint::Alive(), 0);
    }
}

// What each owner kind raises on opening and lowers on closing.
TEST_F(BoxTest, OwnerKindTable) {
    // An empty opening list also means that the owner must stay enabled while the box is up.
    struct Case {
        int32_t kind;
        bool counted;
        std::vector<std::string> opening, closing;
    };
    const std::vector<std::string> none;
    const std::vector<std::string> raise{"raise", "disable"};
    // The lists are compared whole and in order, so the count has to go down before the owner is
    // enabled and brought to the top.
    const std::vector<std::string> back{"lower", "enable", "top"};
    std::vector<Case> cases;
    for (int32_t k : {2, 3, 4, 5, 6, 11})
        cases.push_back({k, false, {"raise", "disable", "parents 1"}, back});
    for (int32_t k : {10, 12, 13, 14})
        cases.push_back({k, false, raise, back});
    cases.push_back({15, false, {"raise", "disable", "parents 2"}, back});
    for (int32_t k : {0, 16})
        cases.push_back({k, false, none, none});
    // These kinds run twice. Uncounted, the box leaves the owner alone; counted, closing it lowers
    // and enables but has no "top" entry.
    for (int32_t k : {1, 9}) {
        cases.push_back({k, false, none, none});
        cases.push_back({k, true, raise, {"lower", "enable"}}); // the owner counted it itself
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + (c.counted ? " counted" : ""));
        Owner owner(Spec("CGetPassward"));
        ASSERT_TRUE(owner.Open());
        CMessageHint* box = Open(&owner, c.kind, 0, 0, c.counted);
        EXPECT_EQ(owner.heard, c.opening);
        EXPECT_EQ(owner.IsWindowEnabled() != FALSE, c.opening.empty());
        // Cleared so that the next comparison sees only what closing adds.
        owner.heard.clear();
        Close(box);
        EXPECT_EQ(owner.heard, c.closing);
        EXPECT_EQ(owner.count, 0);
        EXPECT_TRUE(owner.IsWindowEnabled());
        owner.DestroyWindow();
        Pump();
    }
}

// Each box is uncounted once, whichever way it closes; the owner stays disabled until the last.
TEST_F(BoxTest, TwoBoxesOnOneOwner) {
    // Three of the ways are button commands and one is a plain window close; all must lower the
    // count exactly once.
    for (UINT how : {UINT(WM_CLOSE), UINT(IDOK), UINT(IDNO), UINT(IDCANCEL)}) {
        SCOPED_TRACE(how);
        Owner owner(Spec("CGetPassward"));
        ASSERT_TRUE(owner.Open());
        CMessageHint* first = Open(&owner, kBoxPasswordClaim, 0, MB_YESNOCANCEL);
        CMessageHint* second = Open(&owner, kBoxPasswordClaim, 0, MB_YESNOCANCEL);
        EXPECT_EQ(owner.count, 2);
        // The messages are posted, not sent, so the answer and the extra WM_CLOSE are both queued
        // before Pump handles the first.
        if (how == WM_CLOSE)
            ::PostMessageA(first->GetSafeHwnd(), WM_CLOSE, 0, 0);
        else
            ::PostMessageA(first->GetSafeHwnd(), WM_COMMAND, how, 0);
        ::PostMessageA(first->GetSafeHwnd(), WM_CLOSE, 0, 0); // a second close of the same box counts nothing
        Pump();
        // Two boxes less one gives 1. Were the first box uncounted twice, this would be 0 and the
        // owner enabled under the second box.
        EXPECT_EQ(owner.count, 1);
        EXPECT_FALSE(owner.IsWindowEnabled());
        EXPECT_EQ(CMessageHint::Alive(), 1);
        Close(second);
        EXPECT_EQ(owner.count, 0);
        EXPECT_TRUE(owner.IsWindowEnabled());
        owner.DestroyWindow();
        Pump();
    }
}

// Enter answers Yes and Escape closes nothing; the refresh runs while the box still counts.
TEST_F(BoxTest, EnterRunsTheOwnersActionWhileTheBoxStillCounts) {
    Owner owner(Spec("CInternetFrame"));
    ASSERT_TRUE(owner.Open());
    CMessageHint* box = Open(&owner, kBoxCloudDevice, kActionRefreshList, 260, true);
    ::SetActiveWindow(box->GetSafeHwnd());
    ::SetFocus(box->GetSafeHwnd());
    ASSERT_TRUE(W32InputKey(VK_ESCAPE, TRUE));
    Pump();
    // The box that ignored Escape is the one that Enter then answers.
    EXPECT_EQ(CMessageHint::Alive(), 1);
    ASSERT_TRUE(W32InputKey(VK_RETURN, TRUE));
    Pump();
    EXPECT_EQ(CMessageHint::Alive(), 0);
    EXPECT_EQ(owner.countAtAction, 1);
    // "yes 1" stands before "lower": the action runs first, and only then is the owner released.
    EXPECT_EQ(owner.heard, (std::vector<std::string>{"raise", "disable", "yes 1", "lower", "enable"}));
    owner.DestroyWindow();
    Pump();
}

// The actions the box runs itself or asks of its owner.
TEST_F(BoxTest, ActionsByKind) {
    // An answer can reach the owner as a recorded call or as a window message; each case states
    // both lists, so an answer taking the wrong route fails.
    struct Case {
        const char* ownerClass;
        int32_t kind, action;
        UINT answer;
        std::vector<std::string> heard;
        std::vector<UINT> messages;
    } cases[] = {
        {"CInternetFrame", 1, 2, IDOK, {}, {WM_DELETE_DEVICE_CONFIRMED}},
        {"CInternetFrame", 1, 2, IDNO, {}, {}},
        {"CLocalFrame", 9, 1, IDOK, {"yes 1"}, {}},
        {"CGetPassward", 6, 10, IDOK, {}, {UINT(WM_CLOSE)}},
        {"CGetPassward", 6, 10, IDNO, {}, {}},
        {"CGetPassward", 15, 7, IDOK, {"yes 7"}, {}},
        {"CGetPassward", 15, 7, IDNO, {"no 7"}, {}},
        {"CGetPassward", 15, 7, IDCANCEL, {}, {}},
        {"CGetPassward", 15, 3, IDOK, {"yes 3"}, {}},
        {"CGetPassward", 15, 3, IDNO, {}, {}},
        {"CGetPassward", 16, 8, IDOK, {"yes 8"}, {}},
        {"CGetPassward", 16, 9, IDOK, {"yes 9"}, {}},
        {"CGetPassward", 2, 1, IDOK, {}, {}}, // kind 2 has no actions
        {"CGetPassward", 0, 1, IDOK, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.action) + "/" + std::to_string(c.answer));
        Owner owner(Spec(c.ownerClass));
        ASSERT_TRUE(owner.Open());
        // The three-button style is used throughout, so every answer in the table has its button.
        CMessageHint* box = Open(&owner, c.kind, c.action, MB_YESNOCANCEL);
        owner.heard.clear();
        ::PostMessageA(box->GetSafeHwnd(), WM_COMMAND, c.answer, 0);
        Pump();
        EXPECT_EQ(CMessageHint::Alive(), 0);
        std::vector<std::string> actions;
        // Keeps only entries that begin with "yes" or "no", as rfind from position 0 matches
        // nowhere else: "yes 7" stays, "lower" and "enable" are dropped.
        std::copy_if(owner.heard.begin(), owner.heard.end(), std::back_inserter(actions),
                     [](const std::string& h) { return h.rfind("yes", 0) == 0 || h.rfind("no", 0) == 0; });
        EXPECT_EQ(actions, c.heard);
        EXPECT_EQ(owner.messages, c.messages);
        owner.DestroyWindow();
        Pump();
    }
}

// The owner gone before the answer: no action and no count, and the box goes with it.
TEST_F(BoxTest, OwnerDestroyedBeforeThePress) {
    auto owner = std::make_unique<Owner>(Spec("CGetPassward"));
    ASSERT_TRUE(owner->Open());
    CMessageHint* box = Open(owner.get(), kBoxPropertySheet, kActionSaveSheet, MB_YESNO);
    // The handle is copied while the box exists, because the box pointer must not be used once the
    // owner's window has gone.
    const HWND hBox = box->GetSafeHwnd();
    ::PostMessageA(hBox, WM_COMMAND, IDOK, 0);
    // The answer is still queued here, as nothing has pumped since it was posted, so the owner's
    // window is destroyed before the box can handle it.
    owner->heard.clear();
    owner->DestroyWindow();
    Pump();
    // The owner object outlives its window, which is why its records can still be read here.
    EXPECT_TRUE(owner->heard.empty());
    EXPECT_EQ(owner->count, 1); // as the owner left it
    EXPECT_FALSE(::IsWindow(hBox));
    EXPECT_EQ(CMessageHint::Alive(), 0);
}

// A box whose owner is unregistered (gone from the table) answers without reaching it.
TEST_F(BoxTest, UnregisteredOwnerIsNotReached) {
    Owner owner(Spec("CGetPassward"));
    ASSERT_TRUE(owner.Open());
    CMessageHint* box = Open(&owner, kBoxPropertySheet, kActionRestart, MB_YESNO);
    // The owner's window stays alive, unlike in the test before, so only the missing registration
    // can keep the box from reaching it.
    UnregisterBoxOwner(owner.GetSafeHwnd());
    owner.heard.clear();
    ::PostMessageA(box->GetSafeHwnd(), WM_COMMAND, IDOK, 0);
    Pump();
    // Empty means that neither the action nor the lowering of the count arrived, yet the box still
    // closes.
    EXPECT_TRUE(owner.heard.empty());
    EXPECT_EQ(CMessageHint::Alive(), 0);
    owner.DestroyWindow();
    Pump();
}
