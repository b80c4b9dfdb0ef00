// The control as a host meets it: loaded and registered, made by its factory in a parent window on a
// user-interface thread, called through its dispatch interface, heard through a recording sink, and
// its "Properties" verb.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "com/Bstr.h"
#include "com/Ole.h"
#include "com/Registry.h"
#include "com/TypeLib.h"
#include "comhost/Host.h"
#include "comwnd/PropertyFrame.h"
#include "ctl/CtlGuids.h"
#include "ctl/ScriptingMaps.h"
#include "engine/DrawWnd.h"
#include "testsupport/TempDir.h"

using vq::com::Bstr;
using vq::com::ComPtr;
using vq::com::LoadedModule;
using vq::com::RegistryTree;
using vq::com::host::Arg;
using vq::com::host::HostedControl;
using vq::com::host::RecordingSink;
using vq::com::host::Result;
using vq::com::host::UiThread;

namespace {

// Left, top, right and bottom, not a size: 641 - 1 by 481 - 1 gives a control of 640 by 480.
constexpr RECT kPlace{1, 1, 641, 481};

// The registry tree in a temporary folder is shared by the suite, while each test gets its own UI
// thread, loaded module and control. The control is made and released inside ui.Call, because a
// window belongs to the thread that created it.
class Hosted : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new vq::test::TempDir("vq_ctl_host");
        // The tree must be open before SetUp registers the module, so that the registration has a
        // place to go.
        RegistryTree::Instance().Open(folder->path());
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        ui.Call([&] {
            ASSERT_EQ(vq::com::host::LoadAndRegister(CTL_MODULE, &module), S_OK);
            ASSERT_EQ(HostedControl::Create(*module, CLSID_CtlQORVIpcam, kPlace, &control), S_OK);
        });
        // A failed ASSERT inside the lambda returns from the lambda only, so SetUp itself checks
        // that a control came out of it.
        ASSERT_TRUE(control);
    }
    void TearDown() override {
        // The order matters: the control goes first, the module unregisters while it is still
        // loaded, then its reference is dropped, and then unused libraries are freed. The module
        // is null here if loading it failed in SetUp.
        ui.Call([&] {
            control.reset();
            if (module) module->DllUnregisterServer();
            module.reset();
            CoFreeUnusedLibraries();
        });
    }
    // Sends a message to a window of the UI thread from the test's thread, as input arrives.
    static LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        // SendMessage to a window of another thread returns after that thread has handled the
        // message. Events fired by the handling are therefore recorded by then, and the tests need
        // no waiting.
        return SendMessageA(hwnd, message, wParam, lParam);
    }

    static vq::test::TempDir* folder;
    // Declared before the module and the control, the UI thread is destroyed after them.
    UiThread ui;
    std::shared_ptr<LoadedModule> module;
    std::unique_ptr<HostedControl> control;
};
vq::test::TempDir* Hosted::folder = nullptr;

TEST_F(Hosted, TheControlIsAChildOfTheHostsWindowAndKeepsTheModuleLoaded) {
    ui.Call([&] {
        EXPECT_EQ(GetParent(control->Window()), control->Parent());
        EXPECT_EQ(GetWindowThreadProcessId(control->Window(), nullptr), ui.ThreadId());
        DWORD status = 0;
        EXPECT_EQ(control->Object()->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
        EXPECT_EQ(status, 131473u);
        CLSID clsid{};
        EXPECT_EQ(control->Object()->GetUserClassID(&clsid), S_OK);
        EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_CtlQORVIpcam));
        // A verb number the control does not have is refused with the invalid-verb code instead of
        // falling back to a default verb.
        EXPECT_EQ(control->Object()->DoVerb(-99, nullptr, nullptr, 0, control->Parent(), &kPlace),
                  OLEOBJ_E_INVALIDVERB);
        // While the control lives the module must refuse to unload. After the Release below the
        // same question is answered with S_OK, so the control left no reference on the module
        // behind.
        EXPECT_EQ(module->DllCanUnloadNow(), S_FALSE);
        // The handle is taken before Release, so that IsWindow can be asked about it once the
        // control is gone.
        const HWND window = control->Window();
        control->Release();
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(module->DllCanUnloadNow(), S_OK);
    });
}

TEST_F(Hosted, ItsDispatchInterfaceFollowsTheMapAndTheTypeLibraryWhereTheyDiffer) {
    ui.Call([&] {
        IDispatch* d = control->Dispatch();
        // Through the type library: 78 is there and fails when invoked, 134 is not there.
        UINT count = 0;
        EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
        EXPECT_EQ(count, 1u);
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(d->GetTypeInfo(0, 0x409, info.Put()), S_OK);
        // The two names are the two ways the sources differ. SetRtpTimeout has id 78 in the type
        // library, yet invoking 78 finds no member; GetPanMode is unknown to the library, yet
        // invoking 134 works and returns -1.
        Bstr rtp(u"SetRtpTimeout"), pan(u"GetPanMode");
        LPOLESTR names[1] = {rtp.Get()};
        MEMBERID id = 0;
        ASSERT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK);
        EXPECT_EQ(id, 78);
        EXPECT_EQ(vq::com::host::Invoke(d, id, {Arg::Long(5000)}), DISP_E_MEMBERNOTFOUND);
        names[0] = pan.Get();
        EXPECT_EQ(info->GetIDsOfNames(names, 1, &id), DISP_E_UNKNOWNNAME);
        Result r;
        ASSERT_EQ(vq::com::host::Invoke(d, 134, {}, &r), S_OK);
        EXPECT_EQ(r.value.lVal, -1);
        // Through the map's own names: 130 to 135.
        const struct {
            const char* name;
            DISPID dispid;
        } own[] = {{"GetRtpSessionId", 130}, {"setvideoforwardaddr", 131}, {"SetAudioForwardAddr", 132},
                   {"SETLOCALCHARSET", 133}, {"GetPanMode", 134},          {"SetPanMode", 135}};
        for (const auto& o : own) {
            // GetIDsOfNames takes wide names. The Bstr owns the buffer that n points to, so it has
            // to live until the call is done.
            Bstr name = Bstr::FromAnsi(o.name);
            LPOLESTR n[1] = {name.Get()};
            DISPID found = 0;
            EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, n, 1, 0x409, &found), S_OK) << o.name;
            EXPECT_EQ(found, o.dispid) << o.name;
        }
        // SetLocalCharSet: null texts act as empty ones; -10 for a remote set or a flag.
        const struct {
            std::vector<Arg> args;
            LONG expected;
        } charSets[] = {
            {{Arg::NullText(), Arg::NullText(), Arg::ULong(0)}, -1},
            {{Arg::AnsiText("GBK"), Arg::AnsiText(""), Arg::ULong(0)}, -1},
            {{Arg::AnsiText("GBK"), Arg::AnsiText("UTF-8"), Arg::ULong(0)}, -10},
            {{Arg::NullText(), Arg::NullText(), Arg::ULong(1)}, -10},
        };
        // The call itself succeeds in each row, and the method's refusal is in its long result. A
        // first text alone gives -1, as two null texts do, while a second text or a nonzero flag
        // gives -10.
        for (const auto& c : charSets) {
            Result res;
            ASSERT_EQ(vq::com::host::Invoke(d, 133, c.args, &res), S_OK);
            EXPECT_EQ(res.value.lVal, c.expected);
        }
        // A wrong count or kind fails before the method.
        UINT argError = 99;
        EXPECT_EQ(vq::com::host::Invoke(d, 133, {Arg::NullText()}), DISP_E_BADPARAMCOUNT);
        EXPECT_EQ(vq::com::host::Invoke(d, 135, {Arg::AnsiText("x")}, nullptr, &argError), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(argError, 0u);
        EXPECT_EQ(vq::com::host::Invoke(d, 1000, {}), DISP_E_MEMBERNOTFOUND);
    });
}

// Mouse and key input on the control, and mouse input on a pane inside it (which the pane hands
// to the control), reach a sink as stock events on the UI thread; nothing after Unadvise.
TEST_F(Hosted, InputFiresStockEventsToAnAdvisedSinkUntilUnadvised) {
    ComPtr<RecordingSink> sink(new RecordingSink(DIID__DCtlQORVIpcamEvents));
    DWORD cookie = 0;
    // The pane object is made here, but its window is created inside ui.Call and so belongs to the
    // UI thread, like the control's.
    auto pane = std::make_unique<CDrawWnd>();
    ui.Call([&] {
        ASSERT_EQ(vq::com::host::Advise(control->Unknown(), DIID__DCtlQORVIpcamEvents, sink->Unknown(), &cookie), S_OK);
        // FromHandlePermanent gives the window object attached to the handle, or null if there is
        // none, so it is checked before it serves as the pane's parent.
        CWnd* controlWindow = CWnd::FromHandlePermanent(control->Window());
        ASSERT_NE(controlWindow, nullptr);
        ASSERT_EQ(pane->Create(controlWindow, RECT{3, 3, 323, 243}, 320, 240, 0, nullptr), 1);
    });
    const HWND window = control->Window();
    // The expected numbers are button, shift state, x and y, so this message becomes 1, 0, 30, 40.
    Send(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 40));
    // One release gives two events, MouseUp and then Click.
    Send(window, WM_LBUTTONUP, 0, MAKELPARAM(31, 41));
    // Key messages carry no shift flag in wParam, so the shift value 1 expected with KeyDown and
    // KeyUp has to come from this key state. For the mouse move the MK_SHIFT flag says the same.
    W32SetKeyState(VK_SHIFT, TRUE);
    Send(window, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, MAKELPARAM(50, 60));
    Send(window, WM_KEYDOWN, 0x41, 1);
    Send(window, WM_CHAR, 'a', 1);
    Send(window, WM_KEYUP, 0x41, 1);
    W32SetKeyState(VK_SHIFT, FALSE);
    // A double-click message gives MouseDown and then DblClick. The release after it gives MouseUp
    // alone.
    Send(window, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 6));
    Send(window, WM_LBUTTONUP, 0, MAKELPARAM(5, 6));
    // The pane lies at 3, 3 in the control, but the event is expected with 7, 8: the position
    // stays the pane's own and is not moved to 10, 11.
    Send(pane->m_hWnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(7, 8));
    Send(pane->m_hWnd, WM_RBUTTONUP, 0, MAKELPARAM(7, 8));

    // Ten messages make thirteen events in this order; the three extra ones are the two Clicks and
    // the DblClick.
    struct Expected {
        DISPID dispid;
        std::vector<int64_t> numbers;
    } expected[] = {
        {ctl::kDispidMouseDown, {1, 0, 30, 40}},
        {ctl::kDispidMouseUp, {1, 0, 31, 41}},
        {ctl::kDispidClick, {}},
        {ctl::kDispidMouseMove, {1, 1, 50, 60}},
        {ctl::kDispidKeyDown, {0x41, 1}},
        {ctl::kDispidKeyPress, {'a'}},
        {ctl::kDispidKeyUp, {0x41, 1}},
        {ctl::kDispidMouseDown, {1, 0, 5, 6}},
        {ctl::kDispidDblClick, {}},
        {ctl::kDispidMouseUp, {1, 0, 5, 6}},   // a double click's release is no click
        {ctl::kDispidMouseDown, {2, 0, 7, 8}}, // from the pane
        {ctl::kDispidMouseUp, {2, 0, 7, 8}},
        {ctl::kDispidClick, {}},
    };
    const auto heard = sink->Events();
    // This must be an ASSERT, since the loop below indexes expected by the position of the heard
    // event.
    ASSERT_EQ(heard.size(), std::size(expected));
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].dispid, expected[i].dispid) << i;
        EXPECT_EQ(heard[i].threadId, ui.ThreadId()) << i;
        ASSERT_EQ(heard[i].args.size(), expected[i].numbers.size()) << i;
        for (size_t a = 0; a < heard[i].args.size(); ++a)
            EXPECT_EQ(heard[i].args[a].number, expected[i].numbers[a]) << i << " argument " << a;
    }
    EXPECT_EQ(heard[4].args[0].vt, VT_I2 | VT_BYREF); // KeyCode by reference

    ui.Call([&] { EXPECT_EQ(vq::com::host::Unadvise(control->Unknown(), DIID__DCtlQORVIpcamEvents, cookie), S_OK); });
    // Both ways in are tried after Unadvise, the control's own window and the pane, and the count
    // must not move.
    Send(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
    Send(pane->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(sink->Events().size(), std::size(expected));
    // The pane is destroyed on the thread that owns its window, and before TearDown releases the
    // control that is its parent.
    ui.Call([&] { pane.reset(); });
}

TEST_F(Hosted, ThePropertiesVerbOpensTheEmptyPageUntilItsFrameIsClosed) {
    ui.Call([&] {
        // The list of open frames is not tied to this control, so it has to be empty first for
        // frames[0] to be the one opened below.
        ASSERT_TRUE(vq::com::OpenPropertyFrames().empty());
        // The verb returns with the frame still open, which is why the same ui.Call can go on to
        // examine and close it.
        ASSERT_EQ(control->Object()->DoVerb(OLEIVERB_PROPERTIES, nullptr, nullptr, 0, control->Parent(), nullptr),
                  S_OK);
        // This is a copy of the list, so the handles in it can still be asked about after the
        // frame is closed.
        auto frames = vq::com::OpenPropertyFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].owner, control->Parent());
        EXPECT_EQ(frames[0].title, "CtlQORVIpcam2 Control Properties");
        ASSERT_EQ(frames[0].pageTitles.size(), 1u);
        EXPECT_EQ(frames[0].pageTitles[0], "General");
        ASSERT_EQ(frames[0].pageWindows.size(), 1u);
        const HWND page = frames[0].pageWindows[0];
        EXPECT_TRUE(IsWindow(page));
        EXPECT_EQ(GetParent(page), frames[0].frame);
        char title[64] = {};
        GetWindowTextA(frames[0].frame, title, sizeof title);
        EXPECT_STREQ(title, "CtlQORVIpcam2 Control Properties");
        RECT size{};
        GetClientRect(frames[0].frame, &size);
        // A dialog unit is a quarter of the base width and an eighth of the base height, so these
        // factors fit a base of 6 by 13 pixels. The width is 375; the height is 806 / 8, cut by
        // integer division to 100.
        EXPECT_EQ(size.right, 250 * 3 / 2); // the dialog's 250 x 62 units
        EXPECT_EQ(size.bottom, 62 * 13 / 8);

        EXPECT_EQ(vq::com::ClosePropertyFrame(frames[0].frame, true), S_OK);
        EXPECT_FALSE(IsWindow(page));
        EXPECT_FALSE(IsWindow(frames[0].frame));
        EXPECT_TRUE(vq::com::OpenPropertyFrames().empty());
        // A frame already closed is no longer known, so closing it a second time is an argument
        // error and not a silent success.
        EXPECT_EQ(vq::com::ClosePropertyFrame(frames[0].frame, false), E_INVALIDARG);
    });
}

} // namespace

namespace {

using vq::com::host::DispatchingSink;
using vq::com::host::RecordedArg;

// The control made in a window of the host's own, with a control id, as a dialog's place asks.
class HostedIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new vq::test::TempDir("vq_ctl_host_in");
        RegistryTree::Instance().Open(folder->path());
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    // Only the module and the parent window are made here. Each test creates its own control,
    // since the way of creating it is part of what is tested.
    void SetUp() override {
        ui.Call([&] {
            ASSERT_EQ(vq::com::host::LoadAndRegister(CTL_MODULE, &module), S_OK);
            ASSERT_TRUE(parent.CreateEx(0, nullptr, "dialog", WS_VISIBLE, 0, 0, 700, 560, nullptr, nullptr));
        });
    }
    void TearDown() override {
        // The control is released before its parent window is destroyed, and both on the UI thread
        // that made them. A test that stopped early may leave the control null, which reset
        // accepts.
        ui.Call([&] {
            control.reset();
            parent.DestroyWindow();
            if (module) module->DllUnregisterServer();
            module.reset();
            CoFreeUnusedLibraries();
        });
    }
    // The window's rectangle in its parent's client area.
    static RECT PlaceOf(HWND window) {
        // Both the window's rectangle and the parent's client origin are in screen coordinates, so
        // their difference is the place in the client area. With the origin at 100, 50 and the
        // window at 104, 56 the result starts at 4, 6.
        RECT r{};
        GetWindowRect(window, &r);
        POINT origin{0, 0};
        ClientToScreen(GetParent(window), &origin);
        return RECT{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
    }

    static vq::test::TempDir* folder;
    UiThread ui;
    std::shared_ptr<LoadedModule> module;
    CWnd parent;
    std::unique_ptr<HostedControl> control;
};
vq::test::TempDir* HostedIn::folder = nullptr;

TEST_F(HostedIn, TheControlIsAChildOfTheGivenParentWithItsIdAndRectangleAndMoves) {
    ui.Call([&] {
        // Through the factory, and through the class's registration.
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(module->DllGetClassObject(CLSID_CtlQORVIpcam, IID_IClassFactory, factory.PutVoid()), S_OK);
        const RECT place{4, 6, 644, 486};
        // The factory is passed directly here, while the second control is made from its class id.
        // The loop below puts both through the same checks.
        ASSERT_EQ(HostedControl::CreateIn(factory.Get(), parent.m_hWnd, 517, place, &control), S_OK);
        std::unique_ptr<HostedControl> second;
        // The second control shares the parent but has another id and place, so a mix-up between
        // the two would show.
        ASSERT_EQ(HostedControl::CreateIn(CLSID_CtlQORVIpcam, parent.m_hWnd, 632, RECT{0, 0, 16, 16}, &second), S_OK);
        for (const auto& [hosted, id, rect] :
             {std::tuple{control.get(), 517, place}, std::tuple{second.get(), 632, RECT{0, 0, 16, 16}}}) {
            EXPECT_EQ(GetParent(hosted->Window()), parent.m_hWnd);
            EXPECT_EQ(hosted->Parent(), parent.m_hWnd);
            EXPECT_EQ(GetDlgCtrlID(hosted->Window()), id);
            const RECT at = PlaceOf(hosted->Window());
            EXPECT_EQ(at.left, rect.left);
            EXPECT_EQ(at.top, rect.top);
            EXPECT_EQ(at.right, rect.right);
            EXPECT_EQ(at.bottom, rect.bottom);
        }
        // Move also takes edges, not a size: 330 - 10 by 260 - 20 is 320 by 240.
        EXPECT_TRUE(control->Move(RECT{10, 20, 330, 260}));
        const RECT moved = PlaceOf(control->Window());
        EXPECT_EQ(moved.left, 10);
        EXPECT_EQ(moved.top, 20);
        EXPECT_EQ(moved.right - moved.left, 320);
        EXPECT_EQ(moved.bottom - moved.top, 240);
        // Released, its window is gone and the parent stays.
        const HWND window = second->Window();
        // The second control is released while the first still lives in the same parent, so the
        // parent window must survive it.
        second.reset();
        EXPECT_FALSE(IsWindow(window));
        EXPECT_TRUE(IsWindow(parent.m_hWnd));
        // No parent, or a class nobody registered.
        std::unique_ptr<HostedControl> none;
        // The factory and the rectangle are good, so the null parent alone causes the refusal.
        EXPECT_EQ(HostedControl::CreateIn(factory.Get(), nullptr, 1, place, &none), E_INVALIDARG);
        constexpr CLSID unknown = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
        EXPECT_EQ(HostedControl::CreateIn(unknown, parent.m_hWnd, 1, place, &none), REGDB_E_CLASSNOTREG);
        // Neither failed call may leave a control in the out parameter.
        EXPECT_EQ(none, nullptr);
    });
}

TEST_F(HostedIn, ADispatchingSinkCallsItsHandlerWithTheArgumentsAndNothingAfterUnadvise) {
    ComPtr<DispatchingSink> sink(new DispatchingSink(DIID__DCtlQORVIpcamEvents));
    // The handlers write these locals from the UI thread without a lock. That works because
    // SendMessage keeps the test's thread waiting until the handler is done. The sink is unadvised
    // before the locals go out of scope.
    std::vector<std::vector<int64_t>> downs;
    int clicks = 0;
    DWORD handlerThread = 0;
    sink->On(ctl::kDispidMouseDown, [&](const std::vector<RecordedArg>& args) {
        std::vector<int64_t> numbers;
        for (const RecordedArg& a : args)
            numbers.push_back(a.number);
        downs.push_back(numbers);
        handlerThread = GetCurrentThreadId();
        return TRUE;
    });
    // The comma counts the click and then returns FALSE, the value that the direct Invoke below
    // expects as its result.
    sink->On(ctl::kDispidClick, [&](const std::vector<RecordedArg>&) { return ++clicks, FALSE; });
    DWORD cookie = 0;
    ui.Call([&] {
        // The handlers are already set when the sink is advised, so no event can arrive before
        // them.
        ASSERT_EQ(HostedControl::CreateIn(CLSID_CtlQORVIpcam, parent.m_hWnd, 517, kPlace, &control), S_OK);
        ASSERT_EQ(vq::com::host::Advise(control->Unknown(), DIID__DCtlQORVIpcamEvents, sink->Unknown(), &cookie), S_OK);
    });
    const HWND window = control->Window();
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 40));
    SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(30, 40));
    SendMessageA(window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 6)); // its mouse-up has no handler
    SendMessageA(window, WM_RBUTTONUP, 0, MAKELPARAM(5, 6));
    EXPECT_EQ(downs, (std::vector<std::vector<int64_t>>{{1, 0, 30, 40}, {2, 0, 5, 6}}));
    // The right button's release counts as a click too, not just the left one's.
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(handlerThread, ui.ThreadId());
    // A result asked for is the handler's BOOL.
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // The sink is called directly here, on the test's thread, to ask for a result, which the calls
    // above do not look at. The click handler runs again and raises clicks to 3.
    EXPECT_EQ(sink->Invoke(ctl::kDispidClick, GUID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_FALSE);
    // An event without a handler is still answered with S_OK, and a null result pointer is
    // accepted.
    EXPECT_EQ(sink->Invoke(999, GUID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
    // Cleared because the direct Invoke counted as well; the check after Unadvise then starts from
    // zero.
    clicks = 0;

    ui.Call([&] { EXPECT_EQ(vq::com::host::Unadvise(control->Unknown(), DIID__DCtlQORVIpcamEvents, cookie), S_OK); });
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
    SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
    EXPECT_EQ(downs.size(), 2u);
    EXPECT_EQ(clicks, 0);
}

} // namespace
