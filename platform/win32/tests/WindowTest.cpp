// Window classes and message-only windows.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "w32/windows.h"

namespace {

// The instances are plain numbers that keep the classes of one test apart from those of another.
HINSTANCE instance(uintptr_t v) {
    return reinterpret_cast<HINSTANCE>(v);
}

// What recordingProc collects for one test, and createResult, which it gives back as the answer to
// WM_CREATE.
struct Seen {
    std::vector<UINT> messages;
    LPVOID createParam = nullptr;
    std::string createTitle;
    LRESULT createResult = 0;
};
// Each thread has its own pointer, null at first, so windows made on another thread are not
// recorded and do not write into a test's Seen.
thread_local Seen* seen = nullptr;

LRESULT recordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (seen) {
        seen->messages.push_back(msg);
        if (msg == WM_CREATE) {
            // The structure is there only during the message, so the title is copied into a
            // string.
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
            seen->createParam = cs->lpCreateParams;
            seen->createTitle = cs->lpszName ? cs->lpszName : "";
            // WM_CREATE is answered here without the default procedure: 0 lets the creation go on,
            // -1 refuses it.
            return seen->createResult;
        }
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

WNDCLASSA classOf(const char* name, HINSTANCE inst) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = recordingProc;
    wc.hInstance = inst;
    wc.lpszClassName = name;
    return wc;
}

TEST(WindowClass, RegisteringTwiceLeavesOneClass) {
    WNDCLASSA wc = classOf("TwiceClass", instance(0x1000));
    EXPECT_NE(RegisterClassA(&wc), 0);
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    // Names compare without case; another instance has a class of its own.
    WNDCLASSA upper = classOf("TWICECLASS", instance(0x1000));
    // Refused for the case-blind match within instance 0x1000, while the same name under 0x2000 is
    // accepted below.
    EXPECT_EQ(RegisterClassA(&upper), 0);
    WNDCLASSA other = classOf("TwiceClass", instance(0x2000));
    EXPECT_NE(RegisterClassA(&other), 0);

    WNDCLASSA found{};
    EXPECT_TRUE(GetClassInfoA(instance(0x1000), "twiceclass", &found));
    EXPECT_EQ(found.lpfnWndProc, &recordingProc);
    EXPECT_EQ(found.hInstance, instance(0x1000));
    EXPECT_FALSE(GetClassInfoA(instance(0x3000), "TwiceClass", &found));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

    EXPECT_TRUE(UnregisterClassA("TwiceClass", instance(0x1000)));
    EXPECT_FALSE(UnregisterClassA("TwiceClass", instance(0x1000)));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
    EXPECT_FALSE(GetClassInfoA(instance(0x1000), "TwiceClass", &found));
    // Still there: unregistering the class of 0x1000 did not touch the one of the same name under
    // 0x2000.
    EXPECT_TRUE(UnregisterClassA("TwiceClass", instance(0x2000)));
}

TEST(WindowClass, BadClassesAreRefused) {
    WNDCLASSA noProc = classOf("NoProc", nullptr);
    noProc.lpfnWndProc = nullptr;
    WNDCLASSA noName = classOf(nullptr, nullptr);
    // MAKEINTRESOURCEA(7) is a small number in a pointer's place, not a string, so it must be
    // refused before anything reads it as a name.
    WNDCLASSA atomName = classOf(MAKEINTRESOURCEA(7), nullptr);
    const WNDCLASSA* bad[] = {&noProc, &noName, &atomName, nullptr};
    for (const WNDCLASSA* wc : bad) {
        EXPECT_EQ(RegisterClassA(wc), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

TEST(MessageWindow, CreateSendsWmCreateAndDestroySendsWmDestroy) {
    WNDCLASSA wc = classOf("LifeClass", instance(0x1100));
    ASSERT_NE(RegisterClassA(&wc), 0);
    Seen s;
    seen = &s;
    int param = 0;
    HWND hwnd = CreateWindowExA(0, "LifeClass", "HiddenMessageWindow", WS_DISABLED, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                instance(0x1100), &param);
    ASSERT_NE(hwnd, nullptr);
    // WM_CREATE has arrived by the time CreateWindowExA returns, and it is the only message
    // recorded so far.
    EXPECT_EQ(s.messages, std::vector<UINT>{WM_CREATE});
    EXPECT_EQ(s.createParam, &param);
    EXPECT_EQ(s.createTitle, "HiddenMessageWindow");
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), GetCurrentThreadId());

    // While the window lives its class stays.
    EXPECT_FALSE(UnregisterClassA("LifeClass", instance(0x1100)));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);

    // Only the owner thread destroys it.
    std::thread([&] {
        EXPECT_FALSE(DestroyWindow(hwnd));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(DestroyWindow(hwnd));
    // The refused attempt from the other thread sent nothing; the one that worked sent WM_DESTROY,
    // then WM_NCDESTROY as the last message.
    EXPECT_EQ(s.messages, (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_TRUE(UnregisterClassA("LifeClass", instance(0x1100)));
    // s is a local of this test, so the pointer must not outlast it.
    seen = nullptr;
}

TEST(MessageWindow, MinusOneFromWmCreateFailsTheCreation) {
    WNDCLASSA wc = classOf("RefuseClass", instance(0x1200));
    ASSERT_NE(RegisterClassA(&wc), 0);
    Seen s;
    s.createResult = -1;
    seen = &s;
    HWND hwnd =
        CreateWindowExA(0, "RefuseClass", "", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, instance(0x1200), nullptr);
    EXPECT_EQ(hwnd, nullptr);
    // A refused creation still sends both destroy messages, so a window procedure can free in
    // WM_NCDESTROY what it set up in WM_CREATE.
    EXPECT_EQ(s.messages, (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    // Nothing of it is left: the class has no windows.
    EXPECT_TRUE(UnregisterClassA("RefuseClass", instance(0x1200)));
    seen = nullptr;
}

TEST(MessageWindow, UnknownClassAndChildWindowsWithoutParentAreRefused) {
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    WNDCLASSA wc = classOf("ParentClass", nullptr);
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND parent = CreateWindowExA(0, "ParentClass", "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    // WS_CHILD needs a parent. A missing one and a dead one, tried below, give different errors.
    EXPECT_EQ(CreateWindowExA(0, "ParentClass", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
    // A handle that was valid and is destroyed at once serves as a parent that no longer exists.
    HWND gone = W32CreateWindowHandle();
    ASSERT_TRUE(DestroyWindow(gone));
    EXPECT_EQ(CreateWindowExA(0, "ParentClass", "", WS_CHILD, 0, 0, 1, 1, gone, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_TRUE(DestroyWindow(parent));
    EXPECT_TRUE(UnregisterClassA("ParentClass", nullptr));
}

TEST(MessageWindow, WindowsOfAnEndedThreadGoAndFreeTheirClass) {
    WNDCLASSA wc = classOf("ThreadClass", nullptr);
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND theirs = nullptr;
    // The join matters: the window goes when its thread ends, so it may be checked only after
    // that.
    std::thread([&] {
        theirs = CreateWindowExA(0, "ThreadClass", "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }).join();
    // The creation did succeed, so IsWindow failing below comes from the thread's end. The class
    // can then be unregistered without any DestroyWindow.
    ASSERT_NE(theirs, nullptr);
    EXPECT_FALSE(IsWindow(theirs));
    EXPECT_TRUE(UnregisterClassA("ThreadClass", nullptr));
}

} // namespace
