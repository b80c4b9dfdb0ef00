// The control object made directly, its window in a parent window of the test's thread: state and
// defaults, window creation, the control's own messages, drawing, date fields, its end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CtlModule.h"
#include "CtlQORVIpcamCtrl.h"
#include "comwnd/Wnd.h"
#include "engine/DebugLog.h"
#include "engine/DrawWnd.h"
#include "engine/EngineMessages.h"
#include "engine/FifoList.h"
#include "engine/PlayerSurface.h"
#include "gdi/Framebuffer.h"
#include "gdi/Recorder.h"
#include "testsupport/Udp.h"
#include "w32/winsock2.h"

#include "ParentedControl.h"

using ctl::CCtlQORVIpcamCtrl;
using vq::com::ComPtr;

namespace {

class Control : public ctltest::ParentedControl {
protected:
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendMessageA(control->m_hWnd, message, wParam, lParam);
    }
    const ctl::ControlState& S() const { return control->State(); }
};

TEST_F(Control, ConstructionGivesTheDocumentedDefaults) {
    const ctl::ControlState& s = S();
    struct Field {
        const char* name;
        int64_t value, expected;
    } fields[] = {
        {"initialised", s.initialised, 0},
        {"b2b mode", s.b2bMode, 0},
        {"local query timeout", s.localQueryTimeoutMs, 1500},
        {"windowed", s.windowed, 1},
        {"pane count", s.paneCount, 1},
        {"current pane", s.currentPane, 0},
        {"frame-size index", s.frameSizeIndex, 2},
        {"frame rate", s.frameRate, 15},
        {"video payload type", s.videoPayloadType, 97},
        {"video clock rate", s.videoClockRate, 90000},
        {"audio payload type", s.audioPayloadType, 8},
        {"audio sample rate", s.audioSampleRate, 8000},
        {"configuration timeout", s.configTimeoutMs, 5000},
        {"creating thread", s.creatingThread, GetCurrentThreadId()},
        {"agent registration mode", s.agentRegistrationMode, 0},
        {"display width", s.displayWidth, 0},
        {"video encryption type", s.videoEncryptionType, 1},
        {"border mode", s.borderMode, 1},
        {"text colour", s.textColor, 0},
        {"session assemble mode", s.sessionState.assembleMode, 0},
        {"session no-video timeout", s.sessionState.noVideoTimeoutMs, 10000},
        {"session audio playback", s.sessionState.audioPlaybackOn, 1},
        {"session video playback", s.sessionState.videoPlaybackOn, 1},
        {"session error correction", s.sessionState.errorCorrectionOn, 1},
        {"session prediction count", s.sessionState.predictionCount, 8},
        {"session audio payload type", s.sessionState.audioPayloadType, 8},
        {"session video payload type", s.sessionState.videoPayloadType, 97},
        {"device services", ListGetCount(s.deviceServices), 0},
        {"remote configuration open", s.remoteConfig.open, 0},
        {"default SIP port", s.defaultConfig.sipServerPort, 0},
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.value, f.expected) << f.name;
    EXPECT_STREQ(s.videoCodecName, "MPEG-4");
    EXPECT_STREQ(s.audioCodecName, "PCMA");
    EXPECT_EQ(s.sessionState.videoCallback, nullptr);
    EXPECT_NE(s.sessionState.mutex, nullptr);
    EXPECT_NE(s.media.paneMutex, nullptr);
    EXPECT_NE(s.media.mediaMutex, nullptr);
    EXPECT_NE(s.hashContext, nullptr);
    EXPECT_NE(s.soundPlayer, nullptr); // without a device until Init
    EXPECT_NE(s.talkCapture, nullptr);
    for (HANDLE m :
         {s.registration.head.mutex, s.call.head.mutex, s.bye.head.mutex, s.message.head.mutex, s.info.head.mutex})
        EXPECT_NE(m, nullptr);
    EXPECT_EQ(s.call.callState, CALL_IDLE);
    EXPECT_EQ(s.controlWindow, nullptr);
}

TEST_F(Control, WindowCreationResetsWhatAHostSetBeforeAndSwitchesTheDebugLogOff) {
    vq::test::UdpSocket log; // a loopback receiver the log is pointed at
    ASSERT_TRUE(log.bound());
    ASSERT_EQ(SetDebugLogDestination("127.0.0.1", log.port(), 1), 0);
    ASSERT_EQ(LogMessage("before"), 0);
    EXPECT_EQ(log.receive(2000).value_or(""), "before");
    ctl::ControlState& s = control->MutableState();
    s.b2bMode = 1;
    s.localQueryTimeoutMs = 9000;
    s.frameRate = 30;
    s.paneCount = 4;
    s.videoEncryptionType = 0;
    CopyText(s.videoCodecName, "H264");
    s.videoPayloadType = 96;
    s.sessionState.audioPayloadType = 0;
    s.sessionState.videoPayloadType = 0;
    Activate();
    EXPECT_EQ(S().b2bMode, 0); // lost, as documented
    EXPECT_EQ(S().localQueryTimeoutMs, 1500);
    EXPECT_EQ(S().frameRate, 15);
    EXPECT_EQ(S().paneCount, 1);
    EXPECT_EQ(S().videoEncryptionType, 1);
    EXPECT_STREQ(S().videoCodecName, "MPEG-4");
    EXPECT_EQ(S().videoPayloadType, 97);
    EXPECT_EQ(S().sessionState.audioPayloadType, 8);
    EXPECT_EQ(S().sessionState.videoPayloadType, 97);
    EXPECT_EQ(LogMessage("after"), -1);
    // The window is the control's own, a "STATIC" superclass in the host's window.
    EXPECT_EQ(GetParent(control->m_hWnd), parent.m_hWnd);
    EXPECT_NE(control->m_pfnSuper, nullptr);
    RECT client{};
    GetClientRect(control->m_hWnd, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
}

TEST_F(Control, FullScreenTogglesWhateverPaneAsksAndZoomWithoutACallIsRefused) {
    Activate();
    // The SIP thread's window, here a message-only window of this thread: nothing may reach it.
    CWnd sipWindow;
    ASSERT_TRUE(sipWindow.CreateEx(0, nullptr, "sip", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr));
    ctl::Statics().sipWindow = sipWindow.m_hWnd;
    control->MutableState().sipWindow = sipWindow.m_hWnd;

    EXPECT_EQ(Send(WM_CAM_TOGGLE_FULLSCREEN, 3), 0);
    EXPECT_EQ(S().windowed, 0);
    EXPECT_EQ(Send(WM_CAM_TOGGLE_FULLSCREEN, 0), 0);
    EXPECT_EQ(S().windowed, 1);

    const int32_t sequence = S().call.head.sequence;
    for (UINT zoom : {WM_CAM_ZOOM_IN, WM_CAM_ZOOM_OUT, WM_CAM_ZOOM_RESET})
        EXPECT_EQ(Send(zoom), -1) << zoom;
    control->MutableState().call.callState = CALL_INVITING; // not connected yet
    EXPECT_EQ(Send(WM_CAM_ZOOM_IN), -1);
    EXPECT_EQ(S().call.head.sequence, sequence);
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, sipWindow.m_hWnd, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(Send(0x406), 0);
    EXPECT_EQ(Send(0x2111), 0);
    ctl::Statics().sipWindow = nullptr;
}

// The surface's panes made as Init makes them: its border mode, the control's window and size.
void MakePanes(CCtlQORVIpcamCtrl& control, uint8_t paneCount) {
    CCamPlayerSurface& surface = *control.State().surface;
    surface.SetBorderMode(control.State().borderMode);
    ASSERT_EQ(surface.Create(&control, 320, 240, paneCount), 0);
}

// A double click in any pane shows pane 0 alone on the whole screen; the next one (or Escape)
// brings the grid back.
TEST_F(Control, DoubleClicksInAnyPaneGiveFullScreenOfPaneZeroThenWindowed) {
    Activate();
    MakePanes(*control.Get(), 4);
    CCamPlayerSurface& surface = *S().surface;
    ASSERT_EQ(surface.WindowCount(), 4);
    surface.SetCurrentPane(3);
    SendMessageA(surface.Pane(3)->m_hWnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(4, 4));
    EXPECT_EQ(S().windowed, 0);
    EXPECT_EQ(surface.WindowedMode(), 0);
    EXPECT_TRUE(surface.InFullScreen());
    EXPECT_EQ(surface.CurrentPane(), 0);
    EXPECT_NE(GetParent(surface.Pane(0)->m_hWnd), control->m_hWnd); // under the desktop
    SendMessageA(surface.Pane(0)->m_hWnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(4, 4));
    EXPECT_EQ(S().windowed, 1);
    EXPECT_EQ(surface.WindowedMode(), 1);
    EXPECT_FALSE(surface.InFullScreen());
    EXPECT_EQ(GetParent(surface.Pane(0)->m_hWnd), control->m_hWnd);
    SendMessageA(surface.Pane(2)->m_hWnd, WM_KEYUP, VK_ESCAPE, 1); // Escape asks the same
    EXPECT_EQ(S().windowed, 0);
    EXPECT_TRUE(surface.InFullScreen());
    EXPECT_EQ(Send(WM_CAM_TOGGLE_FULLSCREEN, 1), 0);
    EXPECT_FALSE(surface.InFullScreen());
}

// Sizes reach the surface only once the control is initialised, and only from 16 x 16 pixels on.
TEST_F(Control, SizesReachTheSurfaceOnlyWhenInitialisedAndLargeEnough) {
    Activate();
    MakePanes(*control.Get(), 1);
    CCamPlayerSurface& surface = *S().surface;
    int32_t width = 0, height = 0;
    surface.GetPaneSize(&width, &height);
    const RECT before = surface.Grid().PaneRect(0);
    struct Case {
        int32_t initialised;
        int cx, cy;
        bool reaches;
    } cases[] = {{0, 400, 300, false}, {1, 15, 300, false}, {1, 400, 15, false}, {1, 400, 300, true}};
    for (const Case& c : cases) {
        control->MutableState().initialised = c.initialised;
        EXPECT_EQ(Send(WM_SIZE, 0, MAKELPARAM(c.cx, c.cy)), 0);
        int32_t w = 0, h = 0;
        surface.GetPaneSize(&w, &h);
        EXPECT_EQ(w != width || h != height, c.reaches) << c.cx << " x " << c.cy;
        EXPECT_EQ(surface.Grid().PaneRect(0).right != before.right, c.reaches) << c.cx << " x " << c.cy;
    }
    control->MutableState().initialised = 0;
}

// Painting the control also repaints its first pane at once.
TEST_F(Control, APaintOfTheControlRepaintsTheFirstPane) {
    Activate();
    MakePanes(*control.Get(), 1);
    const HWND pane = S().surface->Pane(0)->m_hWnd;
    ValidateRect(pane, nullptr);
    HBRUSH black = CreateSolidBrush(0);
    HDC dc = GetDC(pane);
    RECT all{0, 0, 400, 400};
    FillRect(dc, &all, black);
    ReleaseDC(pane, dc);
    DeleteObject(black);
    InvalidateRect(control->m_hWnd, nullptr, TRUE);
    UpdateWindow(control->m_hWnd);
    vq::gdi::WindowPixels pixels;
    ASSERT_TRUE(vq::gdi::CopyWindowPixels(pane, &pixels));
    EXPECT_NE(pixels.At(pixels.width / 2, pixels.height / 2), 0u); // the background picture again
}

// The superclass paints first (its face and text), then the border or the white fill covers the
// client area: with a border the edge is the pen's black and the inside the brush's white.
TEST_F(Control, DrawingRecordsABorderOrAWhiteFillOverTheSuperclassPaint) {
    Activate();
    struct Case {
        int32_t border;
        uint32_t edge, inside;
    } cases[] = {{1, 0x000000, 0xFFFFFF}, {0, 0xFFFFFF, 0xFFFFFF}};
    for (const Case& c : cases) {
        control->MutableState().borderMode = c.border;
        SetWindowTextA(control->m_hWnd, "face");
        vq::gdi::ClearRecordedText(control->m_hWnd);
        InvalidateRect(control->m_hWnd, nullptr, TRUE);
        UpdateWindow(control->m_hWnd);
        vq::gdi::WindowPixels pixels;
        ASSERT_TRUE(vq::gdi::CopyWindowPixels(control->m_hWnd, &pixels));
        ASSERT_EQ(pixels.width, 320);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{319, 239}, std::pair{0, 120}, std::pair{160, 239}})
            EXPECT_EQ(pixels.At(x, y), c.edge) << c.border << " at " << x << "," << y;
        for (auto [x, y] : {std::pair{1, 1}, std::pair{160, 120}, std::pair{318, 238}})
            EXPECT_EQ(pixels.At(x, y), c.inside) << c.border << " at " << x << "," << y;
        auto text = vq::gdi::RecordedText(control->m_hWnd);
        ASSERT_EQ(text.size(), 1u) << c.border;
        EXPECT_EQ(text[0].text, "face"); // the superclass's own paint ran
    }
}

TEST_F(Control, DateFieldsOfLocalTime) {
    const char* previous = getenv("TZ");
    const std::string saved = previous ? previous : "";
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        int64_t time;
        int32_t year, month, hour, minute, second;
    } cases[] = {
        {0, 1970, 1, 0, 0, 0},
        {1700000000, 2023, 11, 22, 13, 20},
        {951782400, 2000, 2, 0, 0, 0},       // 29 February
        {32535215999, 3000, 12, 23, 59, 59}, // the last second converted
        {32535216000, 0, 0, -1, -1, -1},     // beyond it
        {-1, 0, 0, -1, -1, -1},              // before 1970
        {INT64_MAX, 0, 0, -1, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CCtlQORVIpcamCtrl::TimeYear(c.time), c.year) << c.time;
        EXPECT_EQ(CCtlQORVIpcamCtrl::TimeMonth(c.time), c.month) << c.time;
        EXPECT_EQ(CCtlQORVIpcamCtrl::TimeHour(c.time), c.hour) << c.time;
        EXPECT_EQ(CCtlQORVIpcamCtrl::TimeMinute(c.time), c.minute) << c.time;
        EXPECT_EQ(CCtlQORVIpcamCtrl::TimeSecond(c.time), c.second) << c.time;
    }
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Controls made, placed with their panes and let go, many at once: each window and object goes
// with its control (the sanitizer's leak check covers the heap they held).
TEST_F(Control, ManyControlsMadeAndDestroyedLeaveNothing) {
    control.Reset();
    const long before = ctl::CtlModule().LiveObjects();
    CWnd sipWindow;
    ASSERT_TRUE(sipWindow.CreateEx(0, nullptr, "sip", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr));
    ctl::Statics().sipWindow = sipWindow.m_hWnd;
    std::vector<HWND> windows;
    for (int round = 0; round < 2; ++round) {
        std::vector<ComPtr<CCtlQORVIpcamCtrl>> many;
        for (int i = 0; i < 40; ++i) {
            many.emplace_back(new CCtlQORVIpcamCtrl);
            if (i % 2 == 0) { // half of them get a window and their panes
                ASSERT_EQ(many.back()->DoVerb(OLEIVERB_SHOW, nullptr, nullptr, 0, parent.m_hWnd, &kPlace), S_OK);
                MakePanes(*many.back().Get(), 1);
                windows.push_back(many.back()->m_hWnd);
                windows.push_back(many.back()->State().surface->Pane(0)->m_hWnd);
            }
        }
        EXPECT_GE(ctl::CtlModule().LiveObjects(), before + 40); // each control and its connection point
        many.clear();
        EXPECT_EQ(ctl::CtlModule().LiveObjects(), before);
    }
    for (HWND w : windows)
        EXPECT_FALSE(IsWindow(w));
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, sipWindow.m_hWnd, 0, 0, PM_NOREMOVE)); // nothing posted to the SIP thread
    ctl::Statics().sipWindow = nullptr;
}

// A control built in place as a member (as a plug-in instance holds one): references taken and
// given back to zero leave it alive and working, and it goes with its holder. One made on the heap still goes with its
// last reference.
TEST_F(Control, AControlHeldInPlaceOutlivesItsLastReferenceAndGoesWithItsHolder) {
    control.Reset();
    const long before = ctl::CtlModule().LiveObjects();
    {
        struct Holder {
            int before = 1;
            CCtlQORVIpcamCtrl control;
            int after = 2;
        } holder;
        holder.control.SetHeldInPlace();
        EXPECT_GT(ctl::CtlModule().LiveObjects(), before); // the control and its connection point
        for (int round = 0; round < 3; ++round) {
            IDispatch* dispatch = nullptr;
            ASSERT_EQ(holder.control.QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
            EXPECT_EQ(dispatch->Release(), 0u); // the last reference: the object stays
        }
        EXPECT_EQ(holder.control.GetClientVersion(), "2.3.0");
        EXPECT_EQ(holder.control.SetLocalQueryTimeout(2500), 0);
        EXPECT_EQ(holder.control.State().localQueryTimeoutMs, 2500);
        EXPECT_EQ(holder.before + holder.after, 3);
        EXPECT_EQ(holder.control.m_hWnd, nullptr); // built without a window of its own
    }
    EXPECT_EQ(ctl::CtlModule().LiveObjects(), before);
    {
        ComPtr<CCtlQORVIpcamCtrl> heap(new CCtlQORVIpcamCtrl);
        EXPECT_GT(ctl::CtlModule().LiveObjects(), before); // the control and its connection point
    }
    EXPECT_EQ(ctl::CtlModule().LiveObjects(), before);
}

} // namespace
