// Modal sessions as state plus a completion: a chain opened from handlers, its owners, the quit
// message ending it innermost first, and a chain that adds no stack depth.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AfxRig.h"
#include "afx/Dialog.h"

namespace afxtest {
namespace {

constexpr UINT kOpenNext = 5001;
constexpr UINT kFinish = 5002;

uintptr_t frameHere() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// One level of a chain: its OnInitDialog posts kOpenNext (or, for the last, kFinish) to itself;
// the handlers are what a user's click would run.
class ChainDialog : public CDialog {
public:
    ChainDialog(std::string name, CWnd* parent) : CDialog(kPlainDialog, parent), name(std::move(name)) {}
    std::string name;
    ChainDialog* next = nullptr;
    std::function<void()> onFinish;
    ModalCompletion nextCompletion;
    uintptr_t handlerFrame = 0;
    std::vector<HWND> disabledWhileOpen; // owners seen disabled by the handler

protected:
    BOOL OnInitDialog() override {
        PostMessage(WM_COMMAND, next ? kOpenNext : kFinish);
        return TRUE;
    }
    void OnOpenNext() {
        handlerFrame = frameHere();
        EXPECT_EQ(next->DoModal(nextCompletion), 0);
    }
    void OnFinish() {
        handlerFrame = frameHere();
        onFinish();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ChainDialog, CDialog)
ON_COMMAND(kOpenNext, OnOpenNext)
ON_COMMAND(kFinish, OnFinish)
END_MESSAGE_MAP()

struct Chain {
    std::vector<std::string> log;
    std::unique_ptr<ChainDialog> a, b, c;
    HWND ha = nullptr, hb = nullptr, hc = nullptr;
    Chain() {
        a = std::make_unique<ChainDialog>("A", nullptr);
        b = std::make_unique<ChainDialog>("B", a.get());
        c = std::make_unique<ChainDialog>("C", b.get());
        a->next = b.get();
        b->next = c.get();
    }
};

TEST(Modal, AThreeDeepChainCompletesInOrderAndGivesEachOwnerBack) {
    Chain chain;
    Chain* ch = &chain;
    // Each completion checks its owner, then ends the level below.
    chain.b->nextCompletion = [ch](INT_PTR r) {
        ch->log.push_back("C:" + std::to_string(r));
        EXPECT_FALSE(IsWindow(ch->hc));
        EXPECT_TRUE(IsWindowEnabled(ch->hb));
        EXPECT_EQ(GetActiveWindow(), ch->hb);
        EXPECT_FALSE(IsWindowEnabled(ch->ha));
        ch->b->EndDialog(2);
    };
    chain.a->nextCompletion = [ch](INT_PTR r) {
        ch->log.push_back("B:" + std::to_string(r));
        EXPECT_FALSE(IsWindow(ch->hb));
        EXPECT_TRUE(IsWindowEnabled(ch->ha));
        EXPECT_EQ(GetActiveWindow(), ch->ha);
        ch->a->EndDialog(1);
    };
    chain.c->onFinish = [ch] {
        ch->ha = ch->a->m_hWnd;
        ch->hb = ch->b->m_hWnd;
        ch->hc = ch->c->m_hWnd;
        EXPECT_FALSE(IsWindowEnabled(ch->ha));
        EXPECT_FALSE(IsWindowEnabled(ch->hb));
        EXPECT_TRUE(IsWindowEnabled(ch->hc));
        EXPECT_EQ(GetActiveWindow(), ch->hc);
        EXPECT_EQ(GetWindow(ch->hc, GW_OWNER), ch->hb);
        EXPECT_EQ(AfxModalDepth(), 3);
        ch->c->EndDialog(3);
        EXPECT_TRUE(IsWindow(ch->hc)); // it goes once the handler is done
    };
    TestApp app(
        [ch] { EXPECT_EQ(ch->a->DoModal([ch](INT_PTR r) { ch->log.push_back("A:" + std::to_string(r)); }), 0); });
    RunGuard guard;
    const int code = AfxWinMain();
    EXPECT_FALSE(RunGuard::Fired());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(chain.log, (std::vector<std::string>{"C:3", "B:2", "A:1"}));
    EXPECT_EQ(app.exits, 1);
    EXPECT_EQ(AfxModalDepth(), 0);
    // Every level was served by the same loop: the third handler is no deeper than the first.
    ASSERT_NE(chain.a->handlerFrame, 0u);
    EXPECT_LE(std::llabs(static_cast<long long>(chain.c->handlerFrame - chain.a->handlerFrame)), 256);
    EXPECT_LE(std::llabs(static_cast<long long>(chain.b->handlerFrame - chain.a->handlerFrame)), 256);
}

TEST(Modal, TheQuitMessageAtDepthThreeEndsEverySessionInnermostFirstThenExitInstance) {
    Chain chain;
    Chain* ch = &chain;
    struct Seen {
        std::string who;
        bool ownerEnabled;
    };
    std::vector<Seen> seen;
    TestApp* appRef = nullptr;
    chain.b->nextCompletion = [&, ch](INT_PTR r) {
        ch->log.push_back("C:" + std::to_string(r));
        seen.push_back({"C", IsWindowEnabled(ch->hb) != FALSE});
        EXPECT_EQ(appRef->exits, 0);
    };
    chain.a->nextCompletion = [&, ch](INT_PTR r) {
        ch->log.push_back("B:" + std::to_string(r));
        seen.push_back({"B", IsWindowEnabled(ch->ha) != FALSE});
    };
    chain.c->onFinish = [ch] {
        ch->ha = ch->a->m_hWnd;
        ch->hb = ch->b->m_hWnd;
        ch->hc = ch->c->m_hWnd;
        PostQuitMessage(4); // as closing any window through its system menu does
    };
    TestApp app([&, ch] { ch->a->DoModal([ch](INT_PTR r) { ch->log.push_back("A:" + std::to_string(r)); }); });
    appRef = &app;
    RunGuard guard;
    const int code = AfxWinMain();
    EXPECT_FALSE(RunGuard::Fired());
    EXPECT_EQ(code, 4);
    EXPECT_EQ(chain.log, (std::vector<std::string>{"C:-1", "B:-1", "A:-1"}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].ownerEnabled);
    EXPECT_TRUE(seen[1].ownerEnabled);
    EXPECT_EQ(app.exits, 1);
    EXPECT_FALSE(IsWindow(chain.ha));
    EXPECT_FALSE(IsWindow(chain.hb));
    EXPECT_FALSE(IsWindow(chain.hc));
}

// The log-out and log-in cycle: each login window's completion opens the next one. Fifty cycles
// run at the depth of the first.
TEST(Modal, CompletionsThatOpenTheNextSessionAddNoStackDepth) {
    constexpr int kCycles = 50;
    class Login : public CDialog {
    public:
        Login() : CDialog(kPlainDialog) {}
        uintptr_t frame = 0;

    protected:
        BOOL OnInitDialog() override {
            frame = frameHere();
            PostMessage(WM_COMMAND, IDOK); // the user logs in at once, then logs out
            return TRUE;
        }
    };
    std::vector<std::unique_ptr<Login>> logins;
    std::vector<INT_PTR> results;
    std::function<void()> openNext;
    openNext = [&] {
        logins.push_back(std::make_unique<Login>());
        logins.back()->DoModal([&](INT_PTR r) {
            results.push_back(r);
            if (static_cast<int>(results.size()) < kCycles) openNext();
        });
    };
    TestApp app([&] { openNext(); });
    RunGuard guard;
    EXPECT_EQ(AfxWinMain(), 0);
    ASSERT_EQ(static_cast<int>(results.size()), kCycles);
    for (INT_PTR r : results)
        EXPECT_EQ(r, IDOK);
    // The first was opened by InitInstance; the second and every later one by a completion.
    EXPECT_EQ(logins[1]->frame, logins[kCycles - 1]->frame);
}

TEST(Modal, ASessionThatCannotOpenCompletesOnceWithMinusOneFromTheQueue) {
    TestApp app;
    CDialog missing(kMissingDialog);
    std::vector<INT_PTR> results;
    EXPECT_EQ(missing.DoModal([&](INT_PTR r) { results.push_back(r); }), -1);
    EXPECT_TRUE(results.empty()); // posted, not run inside DoModal
    EXPECT_EQ(AfxModalDepth(), 0);
    Drain();
    EXPECT_EQ(results, std::vector<INT_PTR>{-1});

    // Open already: a second DoModal is refused the same way and the first goes on.
    CDialog open(kPlainDialog);
    std::vector<INT_PTR> first, second;
    ASSERT_EQ(open.DoModal([&](INT_PTR r) { first.push_back(r); }), 0);
    EXPECT_EQ(open.DoModal([&](INT_PTR r) { second.push_back(r); }), -1);
    Drain();
    EXPECT_EQ(second, std::vector<INT_PTR>{-1});
    EXPECT_TRUE(first.empty());
    open.EndDialog(IDCANCEL);
    Drain();
    EXPECT_EQ(first, std::vector<INT_PTR>{IDCANCEL});
}

TEST(Modal, ASessionWhoseWindowIsDestroyedCompletesWithMinusOneAndFreesItsOwner) {
    TestApp app;
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    CDialog dialog(kPlainDialog, &owner);
    std::vector<INT_PTR> results;
    ASSERT_EQ(dialog.DoModal([&](INT_PTR r) { results.push_back(r); }), 0);
    EXPECT_FALSE(owner.IsWindowEnabled());
    EXPECT_EQ(GetActiveWindow(), dialog.m_hWnd);
    dialog.DestroyWindow();
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_EQ(AfxModalDepth(), 0);
    Drain();
    EXPECT_EQ(results, std::vector<INT_PTR>{-1});
    // Ending it afterwards changes nothing.
    dialog.EndDialog(IDOK);
    Drain();
    EXPECT_EQ(results.size(), 1u);

    // The owner going first takes the dialog with it: the same single -1.
    CDialog second(kPlainDialog, &owner);
    ASSERT_EQ(second.DoModal([&](INT_PTR r) { results.push_back(r * 10); }), 0);
    owner.DestroyWindow();
    EXPECT_EQ(second.m_hWnd, nullptr);
    Drain();
    EXPECT_EQ(results, (std::vector<INT_PTR>{-1, -10}));
}

} // namespace
} // namespace afxtest
