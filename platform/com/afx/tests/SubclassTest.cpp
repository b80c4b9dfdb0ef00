// SubclassWindow on a window the code did not create: the object's map first, the window's own
// procedure for the rest, and the procedure given back.
#include <string>
#include <vector>

#include "AfxRig.h"
#include "afx/Dialog.h"

namespace afxtest {
namespace {

// Global because a window procedure has no object to write to. It keeps its contents between
// tests, so a test that compares it clears it first.
std::vector<std::string> foreignHeard;

LRESULT foreignProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 1 || message == WM_USER + 2) {
        foreignHeard.push_back("own " + std::to_string(message - WM_USER));
        return 100;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND makeForeign() {
    // The class is registered on the first call only, since a second registration under the same
    // name would fail. Initialisation of a local static is thread-safe, which matters because a
    // worker thread calls this too.
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = foreignProc;
        wc.lpszClassName = "AfxTestForeign";
        return RegisterClassA(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExA(0, "AfxTestForeign", "foreign", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
}

class Taker : public CWnd {
public:
    std::vector<std::string> heard;
    int ncDestroys = 0;

protected:
    LRESULT OnFirst(WPARAM, LPARAM) {
        heard.push_back("taker 1");
        // Default passes the current message on to foreignProc, which returns 100, so the sender
        // gets 101.
        return 1 + Default(); // then the window's own procedure
    }
    // Only counts, because the tests keep their Taker on the stack.
    void PostNcDestroy() override { ++ncDestroys; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Taker, CWnd)
ON_MESSAGE(WM_USER + 1, OnFirst)
END_MESSAGE_MAP()

LRESULT outerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WNDPROC outerPrevious = nullptr;
LRESULT outerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcA(outerPrevious, hwnd, message, wParam, lParam);
}

TEST(Subclass, TheMapFirstThenTheWindowsOwnProcedureAndBackAgain) {
    foreignHeard.clear();
    HWND hwnd = makeForeign();
    ASSERT_NE(hwnd, nullptr);
    Taker taker;
    ASSERT_TRUE(taker.SubclassWindow(hwnd));
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), &taker);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 0, 0), 101);
    // No map entry matches, so foreignProc's 100 comes back unchanged.
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 2, 0, 0), 100);
    EXPECT_EQ(taker.heard, std::vector<std::string>{"taker 1"});
    EXPECT_EQ(foreignHeard, (std::vector<std::string>{"own 1", "own 2"}));

    Taker second;
    EXPECT_FALSE(second.SubclassWindow(hwnd)); // one object per window
    EXPECT_FALSE(taker.SubclassWindow(makeForeign()));

    // Another procedure put over this one: giving the window back would lose it, so it is refused.
    outerPrevious =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&outerProc)));
    // The refusal leaves everything attached: outerProc forwards to the taker, and the reply is
    // still 101.
    EXPECT_EQ(taker.UnsubclassWindow(), nullptr);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 0, 0), 101);
    // Puts the taker's procedure back on top, which lets the next UnsubclassWindow succeed.
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(outerPrevious));

    EXPECT_EQ(taker.UnsubclassWindow(), hwnd);
    EXPECT_EQ(taker.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 0, 0), 100);
    // The two entries come from the sends answered with 101; the last one went past the taker.
    // Giving a window back is no destruction, so PostNcDestroy has not run.
    EXPECT_EQ(taker.heard.size(), 2u);
    EXPECT_EQ(taker.ncDestroys, 0);

    // Subclassed again and destroyed: PostNcDestroy once, the object detached.
    ASSERT_TRUE(taker.SubclassWindow(hwnd));
    DestroyWindow(hwnd);
    EXPECT_EQ(taker.ncDestroys, 1);
    EXPECT_EQ(taker.m_hWnd, nullptr);
}

TEST(Subclass, AWindowOfAnotherThreadIsRefused) {
    HWND other = nullptr;
    HANDLE made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct Ctx {
        HWND* out;
        HANDLE made, release;
    } ctx{&other, made, release};
    CWinThread* t = AfxBeginThread(
        [](LPVOID p) -> UINT {
            auto* c = static_cast<Ctx*>(p);
            *c->out = makeForeign();
            SetEvent(c->made);
            // Keeps the window alive while the main thread tries to take it. The same thread must
            // destroy it, as DestroyWindow fails from any other; the time limit keeps the worker
            // from waiting forever.
            WaitForSingleObject(c->release, 5000);
            DestroyWindow(*c->out);
            return 0;
        },
        &ctx, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    // Set while the thread is still suspended. With automatic deletion the object could be gone
    // before the wait on its handle and the delete below.
    t->m_bAutoDelete = FALSE;
    t->ResumeThread();
    // The worker fills in the handle before signalling, so it may be read only after this wait.
    ASSERT_EQ(WaitForSingleObject(made, 5000), WAIT_OBJECT_0);
    Taker taker;
    EXPECT_FALSE(taker.SubclassWindow(other));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetEvent(release);
    // The worker uses ctx and the events on this stack frame, so it has to finish before they go.
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, 5000), WAIT_OBJECT_0);
    delete t;
    CloseHandle(made);
    CloseHandle(release);
}

} // namespace
} // namespace afxtest
