// Hosting: the places a template gives hosted controls, the event sink map dispatching events to
// member handlers with their arguments, and a handler that pumps messages while it waits (as the
// control's calls do) still serving the dialog's timers and posts.
#include <string>
#include <vector>

#include "AfxRig.h"
#include "afx/Dialog.h"
#include "com/Bstr.h"
#include "com/Dispatch.h"

namespace afxtest {
namespace {

constexpr IID kEventsIid = {0x6d2f1a90, 0x3c4b, 0x4e51, {0x9a, 0x0e, 0x71, 0x5b, 0x2c, 0x11, 0x40, 0x77}};
constexpr UINT kPosted = WM_USER + 21;
constexpr UINT_PTR kTimerId = 7;

class HostDialog : public CDialog {
public:
    HostDialog() : CDialog(kHostDialog) {}
    std::vector<std::string> heard;
    int timerTicks = 0;
    int posts = 0;
    int pumpRounds = 0;

protected:
    void OnExceptionNotify(LONG code, LONG status) {
        heard.push_back("exception " + std::to_string(code) + " " + std::to_string(status));
    }
    void OnPlaybackText(BSTR text, SHORT flag) {
        heard.push_back("text " + vq::com::AnsiFromBstr(text) + " " + std::to_string(flag));
    }
    // Waits for an answer the way a control call does: pumping the thread's messages meanwhile.
    void OnWaitingEvent(LONG wantedTicks) {
        SetTimer(kTimerId, 20);
        PostMessage(kPosted);
        for (pumpRounds = 0; pumpRounds < 500 && (timerTicks < wantedTicks || posts == 0); ++pumpRounds) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        KillTimer(kTimerId);
        heard.push_back("waited");
    }
    void OnTimer(UINT_PTR id) {
        if (id == kTimerId) ++timerTicks;
    }
    LRESULT OnPosted(WPARAM, LPARAM) {
        ++posts;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
    DECLARE_EVENTSINK_MAP()
};

BEGIN_MESSAGE_MAP(HostDialog, CDialog)
ON_WM_TIMER()
ON_MESSAGE(kPosted, OnPosted)
END_MESSAGE_MAP()

BEGIN_EVENTSINK_MAP(HostDialog, CDialog)
ON_EVENT(HostDialog, kHostedVideo, 201, OnExceptionNotify, VTS_I4 VTS_I4)
ON_EVENT(HostDialog, kHostedPlayback, 204, OnPlaybackText, VTS_BSTR VTS_I2)
ON_EVENT(HostDialog, kHostedPlayback, 202, OnWaitingEvent, VTS_I4)
END_EVENTSINK_MAP()

// Fires an event as a control does: arguments last first.
HRESULT fire(IDispatch* sink, DISPID id, std::vector<VARIANT> argsInOrder) {
    std::vector<VARIANT> reversed(argsInOrder.rbegin(), argsInOrder.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return sink->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

VARIANT i4(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}
VARIANT i2(SHORT v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I2;
    x.iVal = v;
    return x;
}

TEST(Hosting, TemplatePlacesGiveTheParentAndRectangleOfEachControlId) {
    TestApp app;
    HostDialog d;
    ASSERT_TRUE(d.Create(kHostDialog));
    EXPECT_EQ(d.ControlPlaceIds(), (std::vector<UINT>{kHostedVideo, kHostedPlayback}));
    HWND parent = nullptr;
    RECT r{};
    ASSERT_TRUE(d.GetControlPlace(kHostedVideo, &parent, &r));
    EXPECT_EQ(parent, d.m_hWnd);
    // 197, 34, 68 x 26 dialog units at 6 x 13 pixels per 4 x 8 units.
    EXPECT_EQ(r.left, 295);
    EXPECT_EQ(r.top, 55);
    EXPECT_EQ(r.right, 295 + 102);
    EXPECT_EQ(r.bottom, 55 + 42);
    EXPECT_FALSE(d.GetControlPlace(584, &parent, &r));
    EXPECT_EQ(d.GetDlgItemHandle(static_cast<int>(kHostedVideo)), nullptr); // no window made for a place
    EXPECT_NE(d.GetDlgItemHandle(kEditFirst), nullptr);
}

TEST(Hosting, TheEventSinkMapDispatchesToMemberHandlersWithTheirArguments) {
    TestApp app;
    HostDialog d;
    ASSERT_TRUE(d.Create(kHostDialog));
    IDispatch* video = d.CreateEventSink(kHostedVideo, kEventsIid);
    IDispatch* playback = d.CreateEventSink(kHostedPlayback, kEventsIid);
    IDispatch* asEvents = nullptr;
    ASSERT_EQ(video->QueryInterface(kEventsIid, reinterpret_cast<void**>(&asEvents)), S_OK);
    asEvents->Release();

    EXPECT_EQ(fire(video, 201, {i4(-4), i4(1)}), S_OK);
    vq::com::Bstr text = vq::com::Bstr::FromAnsi("rec-0001");
    VARIANT t;
    VariantInit(&t);
    t.vt = VT_BSTR;
    t.bstrVal = text.Get();
    EXPECT_EQ(fire(playback, 204, {t, i2(-2)}), S_OK);
    // By reference, as some events pass their values.
    LONG code = -3, status = 0;
    VARIANT rc, rs;
    VariantInit(&rc);
    VariantInit(&rs);
    rc.vt = VT_I4 | VT_BYREF;
    rc.plVal = &code;
    rs.vt = VT_I4 | VT_BYREF;
    rs.plVal = &status;
    EXPECT_EQ(fire(video, 201, {rc, rs}), S_OK);
    EXPECT_EQ(d.heard, (std::vector<std::string>{"exception -4 1", "text rec-0001 -2", "exception -3 0"}));

    struct Case {
        IDispatch* sink;
        DISPID id;
        std::vector<VARIANT> args;
        HRESULT expected;
    } cases[] = {
        {video, 201, {i4(1)}, DISP_E_BADPARAMCOUNT},
        {video, 201, {t, i4(1)}, DISP_E_TYPEMISMATCH},
        {playback, 204, {t, i4(70000)}, DISP_E_TYPEMISMATCH}, // no SHORT holds it
        {video, 204, {t, i2(1)}, S_OK},                       // the other control's event: not mapped here
        {playback, 203, {}, S_OK},                            // not in the map: dropped
    };
    for (const Case& c : cases)
        EXPECT_EQ(fire(c.sink, c.id, c.args), c.expected) << c.id;
    EXPECT_EQ(d.heard.size(), 3u);

    // Detached (the dialog is going): events are dropped.
    d.DetachEventSinks();
    EXPECT_EQ(fire(video, 201, {i4(-1), i4(0)}), S_OK);
    EXPECT_EQ(d.heard.size(), 3u);
    video->Release();
    playback->Release();
}

TEST(Hosting, AHandlerPumpingWhileItWaitsStillServesTheDialogsTimersAndPosts) {
    TestApp app;
    HostDialog d;
    ASSERT_TRUE(d.Create(kHostDialog));
    IDispatch* playback = d.CreateEventSink(kHostedPlayback, kEventsIid);
    EXPECT_EQ(fire(playback, 202, {i4(2)}), S_OK);
    EXPECT_GE(d.timerTicks, 2);
    EXPECT_EQ(d.posts, 1);
    EXPECT_LT(d.pumpRounds, 500);
    EXPECT_EQ(d.heard, std::vector<std::string>{"waited"});
    playback->Release();
}

} // namespace
} // namespace afxtest
