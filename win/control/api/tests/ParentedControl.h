// The control object made directly by a test, its window in a parent window of the test's thread.
#pragma once

#include <gtest/gtest.h>

#include "CtlQORVIpcamCtrl.h"
#include "com/Unknown.h"
#include "comwnd/Wnd.h"
#include "w32/winsock2.h"

namespace ctltest {

class ParentedControl : public ::testing::Test {
protected:
    static constexpr RECT kPlace{0, 0, 320, 240};

    void SetUp() override {
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
        ASSERT_TRUE(parent.CreateEx(0, nullptr, "host", WS_VISIBLE, 0, 0, 642, 482, nullptr, nullptr));
        control = vq::com::ComPtr<ctl::CCtlQORVIpcamCtrl>(new ctl::CCtlQORVIpcamCtrl);
    }
    void TearDown() override {
        control.Reset();
        parent.DestroyWindow();
        WSACleanup();
    }
    void Activate() {
        ASSERT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent.m_hWnd, &kPlace), S_OK);
        ASSERT_TRUE(IsWindow(control->m_hWnd));
    }

    WSADATA wsa{};
    CWnd parent;
    vq::com::ComPtr<ctl::CCtlQORVIpcamCtrl> control;
};

} // namespace ctltest
