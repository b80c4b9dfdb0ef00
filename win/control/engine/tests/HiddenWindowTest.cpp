/*
 * Checks a window class whose name is derived from the module's load address, and the hidden
 * windows created from it on one or several threads. Two of the tests create windows without
 * registering the class first, so creation has to see to that itself. The class is shared by the
 * whole process and can only go once its last window is gone.
 */
#include "engine/HiddenWindow.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <future>
#include <thread>

namespace {

constexpr DWORD kBoundMs = 10000;

TEST(HiddenWindow, ClassIsNamedAfterTheModuleAndRegisteredOnce) {
    // dladdr gives the load address of the module containing the function, which serves both as
    // the expected instance and as the hex part of the name: a base of 0x12345000 gives
    // "MessageWindowClass:0x12345000:0".
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&RegisterMessageWindowClass), &info), 0);
    EXPECT_EQ(EngineModuleInstance(), static_cast<HINSTANCE>(info.dli_fbase));
    char expected[64];
    snprintf(expected, sizeof expected, "MessageWindowClass:0x%08lX:0",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(info.dli_fbase)));
    EXPECT_STREQ(MessageWindowClassName(), expected);

    // Two controls register it; one class is there, and one unregistration removes it.
    EXPECT_EQ(RegisterMessageWindowClass(), 0);
    EXPECT_EQ(RegisterMessageWindowClass(), 0);
    WNDCLASSA wc{};
    ASSERT_TRUE(GetClassInfoA(EngineModuleInstance(), MessageWindowClassName(), &wc));
    EXPECT_EQ(wc.lpfnWndProc, &MessageWindowProc);
    EXPECT_EQ(wc.style, 0u);
    EXPECT_EQ(UnregisterMessageWindowClass(), 0);
    EXPECT_FALSE(GetClassInfoA(EngineModuleInstance(), MessageWindowClassName(), &wc));
    // Unregistering a class that is already gone still counts as success.
    EXPECT_EQ(UnregisterMessageWindowClass(), 0);
}

// A worker thread's loop: the window's WM_DESTROY (here from a posted WM_CLOSE) ends GetMessage.
TEST(HiddenWindow, DestroyEndsTheThreadsMessageLoop) {
    // GetMessage only sees messages of its own thread, so the window is created on the loop's
    // thread and its handle is passed out through the promise.
    std::promise<HWND> made;
    auto loop = std::async(std::launch::async, [&] {
        HWND hwnd = CreateHiddenMessageWindow();
        made.set_value(hwnd);
        MSG m{};
        int dispatched = 0;
        BOOL r;
        // GetMessage returns 0 for WM_QUIT and -1 for an error. Both end the loop, and the
        // returned r tells them apart.
        while ((r = GetMessageA(&m, nullptr, 0, 0)) > 0) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
            ++dispatched;
        }
        return std::make_pair(r, IsWindow(hwnd));
    });
    HWND hwnd = made.get_future().get();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId(), true);
    ASSERT_TRUE(PostMessageA(hwnd, WM_USER, 0, 0));
    ASSERT_TRUE(PostMessageA(hwnd, WM_CLOSE, 0, 0));
    ASSERT_EQ(loop.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
    const auto [result, stillWindow] = loop.get();
    EXPECT_EQ(result, FALSE); // WM_QUIT
    EXPECT_FALSE(stillWindow);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(HiddenWindow, TwoThreadsShareTheClass) {
    HWND a = CreateHiddenMessageWindow();
    HWND b = nullptr;
    // A window is destroyed when its thread ends, so after the join only the first window still
    // holds the class.
    std::thread([&] {
        b = CreateHiddenMessageWindow();
        EXPECT_NE(b, nullptr);
    }).join();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    // While a window lives the class stays registered.
    EXPECT_EQ(UnregisterMessageWindowClass(), 0);
    WNDCLASSA wc{};
    EXPECT_TRUE(GetClassInfoA(EngineModuleInstance(), MessageWindowClassName(), &wc));
    EXPECT_TRUE(DestroyWindow(a));
    MSG m{};
    // Taking WM_QUIT out also keeps it from ending a later message loop on this thread.
    EXPECT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)); // the WM_DESTROY posted it
    EXPECT_EQ(UnregisterMessageWindowClass(), 0);
    EXPECT_FALSE(GetClassInfoA(EngineModuleInstance(), MessageWindowClassName(), &wc));
}

} // namespace
