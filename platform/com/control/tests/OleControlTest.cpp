// The control framework with a small control of its own: verbs and window, dispatch in the control's
// module state, stock events from input, drawing of a plain and a subclassed control, property pages.
#include "comctl/OleControl.h"

#include <gtest/gtest.h>

#include "com/ComApi.h"
#include "comhost/Host.h"
#include "comwnd/PropertyFrame.h"
#include "gdi/Framebuffer.h"

using vq::com::ComModule;
using vq::com::ComPtr;
using vq::com::DispArgs;
using vq::com::DispValue;
using vq::com::host::Arg;
using vq::com::host::RecordingSink;
using vq::com::host::Result;

namespace {

// The three ids differ in their last byte alone, so a lookup that mixes up the dispatch, events
// and class ids fails to match.
constexpr IID kDispatchIid = {0x5D7A0E61, 0x11F0, 0x4C2B, {0x9E, 0x10, 0x2A, 0x44, 0x6B, 0x70, 0x01, 0x01}};
constexpr IID kEventsIid = {0x5D7A0E61, 0x11F0, 0x4C2B, {0x9E, 0x10, 0x2A, 0x44, 0x6B, 0x70, 0x01, 0x02}};
constexpr CLSID kClassId = {0x5D7A0E61, 0x11F0, 0x4C2B, {0x9E, 0x10, 0x2A, 0x44, 0x6B, 0x70, 0x01, 0x03}};

const vq::com::ResourceTable& Resources() {
    static const vq::com::ResourceTable t = [] {
        vq::com::ResourceTable r;
        // String 1 is the id that TestControl returns from GetUserTypeNameID, so it becomes the
        // caption of the properties frame.
        r.strings = {{1, "Test Control"}};
        return r;
    }();
    return t;
}

ComModule& TestModule() {
    static ComModule module("OleControlTest", &Resources);
    return module;
}

// The module whose state the handler ran in.
ComModule* seenModule = nullptr;

class TestControl;
// Declared ahead of the class because the table in Map() needs its address, while its body needs
// the complete TestControl.
void WhichModule(void* object, const DispArgs& args, DispValue& result);

// One method with dispid 1 that takes a long and returns a long; calls with another argument count
// are refused before the handler runs.
const vq::com::DispatchTable& Map() {
    static const vq::com::DispatchTable t({{"WhichModule", 1, {vq::com::kLong}, vq::com::kLong, &WhichModule}});
    return t;
}

// The types listed must agree with what the Fire helpers pass: key events take the code by
// reference, and mouse events take two shorts and two longs.
const vq::com::EventTable& Events() {
    static const vq::com::EventTable t({
        {"Click", DISPID_CLICK, {}},
        {"DblClick", DISPID_DBLCLICK, {}},
        {"KeyDown", DISPID_KEYDOWN, {VT_I2 | VT_BYREF, VT_I2}},
        {"KeyPress", DISPID_KEYPRESS, {VT_I2 | VT_BYREF}},
        {"KeyUp", DISPID_KEYUP, {VT_I2 | VT_BYREF, VT_I2}},
        {"MouseDown", DISPID_MOUSEDOWN, {VT_I2, VT_I2, VT_I4, VT_I4}},
        {"MouseMove", DISPID_MOUSEMOVE, {VT_I2, VT_I2, VT_I4, VT_I4}},
        {"MouseUp", DISPID_MOUSEUP, {VT_I2, VT_I2, VT_I4, VT_I4}},
    });
    return t;
}

// The smallest control that can be created: it fills in the pure virtuals with fixed tables and
// ids, and the constructor flag chooses between a plain and a superclassed window.
class TestControl : public COleControl {
public:
    explicit TestControl(bool subclassed)
        : COleControl(TestModule(), kDispatchIid, kEventsIid), subclassed_(subclassed) {}
    // An arbitrary value that shows up in the handler's result, proving that the call reached this
    // object.
    int32_t Tag() const { return 17; }

protected:
    const vq::com::DispatchTable& GetDispatchMap() const override { return Map(); }
    const vq::com::EventTable& GetEventMap() const override { return Events(); }
    void* DispatchObject() override { return this; }
    const CLSID& GetClassID() const override { return kClassId; }
    // No library is registered under this id, which makes GetTypeInfo(0) fail in the dispatch
    // test.
    const GUID& GetTypeLibID() const override { return GUID_NULL; }
    UINT GetUserTypeNameID() const override { return 1; }
    DWORD GetMiscStatus() const override { return 0x20191; }
    std::vector<CLSID> GetPropPageIDs() const override { return {}; }
    BOOL IsSubclassedControl() const override { return subclassed_; }
    BOOL PreCreateWindow(CREATESTRUCTA& cs) override {
        // CreateControlWindow passes a null class name, so naming a system class here is what
        // makes the window superclass it.
        if (subclassed_) cs.lpszClass = "STATIC";
        return TRUE;
    }

private:
    bool subclassed_;
};

void WhichModule(void* object, const DispArgs& args, DispValue& result) {
    seenModule = &vq::com::CurrentModule();
    // The cast is valid because DispatchObject returns this as a TestControl. An argument of 3
    // gives 17 + 3 = 20.
    result.l = static_cast<TestControl*>(object)->Tag() + args.Long(0);
}

// Each test gets a fresh parent window. The fixture outlives the test body, so controls held in
// the body's locals are released before their parent goes.
class Framework : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(parent.CreateEx(0, nullptr, "host", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    }
    CWnd parent;
};

TEST_F(Framework, VerbsMakeTheWindowOnceAndCloseDestroysIt) {
    ComPtr<TestControl> c(new TestControl(false));
    HWND window = nullptr;
    EXPECT_EQ(c->GetWindow(&window), E_FAIL);
    const RECT place{10, 10, 110, 60};
    // A null parent is refused while there is no window yet; once one exists, the activation verbs
    // no longer look at it.
    EXPECT_EQ(c->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, nullptr, &place), E_INVALIDARG);
    ASSERT_EQ(c->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent.m_hWnd, &place), S_OK);
    ASSERT_EQ(c->GetWindow(&window), S_OK);
    EXPECT_EQ(GetParent(window), parent.m_hWnd);
    RECT r{};
    GetClientRect(window, &r);
    // The client size equals the rect's extent, 110 - 10 by 60 - 10, because the child window has
    // no border.
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 50);
    EXPECT_EQ(c->DoVerb(OLEIVERB_SHOW, nullptr, nullptr, 0, parent.m_hWnd, &place), S_OK); // the same window
    HWND again = nullptr;
    c->GetWindow(&again);
    EXPECT_EQ(again, window);
    EXPECT_EQ(c->DoVerb(OLEIVERB_PROPERTIES, nullptr, nullptr, 0, parent.m_hWnd, nullptr), S_OK); // no pages
    ASSERT_EQ(vq::com::OpenPropertyFrames().size(), 1u);
    EXPECT_EQ(vq::com::OpenPropertyFrames()[0].title, "Test Control Properties");
    // The list of open frames is reached through a free function and not through the control, so
    // the frame is closed here and does not stay on it.
    EXPECT_EQ(vq::com::ClosePropertyFrame(vq::com::OpenPropertyFrames()[0].frame, false), S_OK);
    EXPECT_EQ(c->DoVerb(3, nullptr, nullptr, 0, parent.m_hWnd, &place), OLEOBJ_E_INVALIDVERB);
    EXPECT_EQ(c->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(c->GetWindow(&window), E_FAIL);
}

TEST_F(Framework, InvokeRunsTheHandlerWithTheControlInItsModulesState) {
    ComPtr<TestControl> c(new TestControl(false));
    // Reset because the variable is global and could still hold the module from an earlier call.
    seenModule = nullptr;
    Result r;
    ASSERT_EQ(vq::com::host::Invoke(c.Get(), 1, {Arg::Long(3)}, &r), S_OK);
    EXPECT_EQ(r.value.lVal, 20);
    EXPECT_EQ(seenModule, &TestModule());
    EXPECT_EQ(&vq::com::CurrentModule(), &vq::com::LayerModule()); // given back after the call
    // The map entry declares one argument and none is passed.
    EXPECT_EQ(vq::com::host::Invoke(c.Get(), 1, {}), DISP_E_BADPARAMCOUNT);
    DISPID id = 0;
    // The lower-case spelling checks that names are matched without regard to case.
    ASSERT_EQ(vq::com::host::InvokeByName(c.Get(), "whichmodule", {Arg::Long(0)}, &r, &id), S_OK);
    EXPECT_EQ(id, 1);
    ComPtr<ITypeInfo> info;
    EXPECT_TRUE(FAILED(c->GetTypeInfo(0, 0x409, info.Put()))); // no type library registered
    // The index is refused before any library is looked up, so this error differs from the one
    // above.
    EXPECT_EQ(c->GetTypeInfo(1, 0x409, info.Put()), DISP_E_BADINDEX);
}

// Mouse input as buttons, shift keys and positions; clicks on the release of a press made here,
// but not on the release that ends a double click.
TEST_F(Framework, InputFiresTheStockEvents) {
    ComPtr<TestControl> c(new TestControl(false));
    const RECT place{0, 0, 100, 50};
    ASSERT_EQ(c->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent.m_hWnd, &place), S_OK);
    ComPtr<RecordingSink> sink(new RecordingSink(kEventsIid));
    DWORD cookie = 0;
    ASSERT_EQ(vq::com::host::Advise(c->Unknown(), kEventsIid, sink->Unknown(), &cookie), S_OK);
    const HWND w = c->m_hWnd;
    SendMessageA(w, WM_RBUTTONUP, 0, MAKELPARAM(1, 1)); // released without a press here: no click
    // Ctrl and Alt are down for the middle press, and Alt is let go before the release. The two
    // events must therefore report different shift masks, which shows that the keys are read anew
    // for each message.
    W32SetKeyState(VK_CONTROL, TRUE);
    W32SetKeyState(VK_MENU, TRUE);
    SendMessageA(w, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(9, 8));
    W32SetKeyState(VK_MENU, FALSE);
    SendMessageA(w, WM_MBUTTONUP, 0, MAKELPARAM(9, 8));
    W32SetKeyState(VK_CONTROL, FALSE);
    // Sent without an earlier plain press: the double click itself has to count as the press and
    // fire MouseDown before DblClick.
    SendMessageA(w, WM_RBUTTONDBLCLK, MK_RBUTTON, MAKELPARAM(2, 3));
    SendMessageA(w, WM_RBUTTONUP, 0, MAKELPARAM(2, 3));
    // The negative x checks that coordinates are sign-extended; read as an unsigned word, -4 would
    // arrive as 65532.
    SendMessageA(w, WM_MOUSEMOVE, MK_RBUTTON | MK_MBUTTON, MAKELPARAM(-4, 70));
    SendMessageA(w, WM_KEYDOWN, VK_ESCAPE, 1);
    struct Expected {
        DISPID dispid;
        std::vector<int64_t> numbers;
    } expected[] = {
        {DISPID_MOUSEUP, {RIGHT_BUTTON, 0, 1, 1}},
        {DISPID_MOUSEDOWN, {MIDDLE_BUTTON, CTRL_MASK | ALT_MASK, 9, 8}},
        {DISPID_MOUSEUP, {MIDDLE_BUTTON, CTRL_MASK, 9, 8}},
        {DISPID_CLICK, {}},
        {DISPID_MOUSEDOWN, {RIGHT_BUTTON, 0, 2, 3}},
        {DISPID_DBLCLICK, {}},
        {DISPID_MOUSEUP, {RIGHT_BUTTON, 0, 2, 3}},
        {DISPID_MOUSEMOVE, {RIGHT_BUTTON | MIDDLE_BUTTON, 0, -4, 70}},
        {DISPID_KEYDOWN, {VK_ESCAPE, 0}},
    };
    const auto heard = sink->Events();
    // Must stop the test on a mismatch, since the loop below uses the index of heard to read
    // expected.
    ASSERT_EQ(heard.size(), std::size(expected));
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].dispid, expected[i].dispid) << i;
        ASSERT_EQ(heard[i].args.size(), expected[i].numbers.size()) << i;
        for (size_t a = 0; a < heard[i].args.size(); ++a)
            EXPECT_EQ(heard[i].args[a].number, expected[i].numbers[a]) << i << " argument " << a;
    }
    // An event the map lacks, or arguments that do not fit, reach no sink.
    EXPECT_EQ(c->FireEvent(201, {}), DISP_E_MEMBERNOTFOUND);
    // Click is in the map but takes no arguments, so the extra one is refused; the count checked
    // next shows that the sink heard neither call.
    EXPECT_EQ(c->FireEvent(DISPID_CLICK, {vq::com::EventArg::Long(1)}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(sink->Events().size(), std::size(expected));
    EXPECT_EQ(vq::com::host::Unadvise(c->Unknown(), kEventsIid, cookie), S_OK);
}

// A plain control draws nothing of its own; a subclassed one shows its superclass's paint.
TEST_F(Framework, ASubclassedControlPaintsThroughItsSuperclass) {
    for (bool subclassed : {false, true}) {
        ComPtr<TestControl> c(new TestControl(subclassed));
        const RECT place{0, 0, 40, 20};
        ASSERT_EQ(c->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent.m_hWnd, &place), S_OK);
        // The saved superclass procedure exists just for the STATIC window, and DoSuperclassPaint
        // depends on it.
        EXPECT_EQ(c->m_pfnSuper != nullptr, subclassed);
        c->InvalidateControl();
        // Sends the pending WM_PAINT at once, so the pixels are drawn before they are copied.
        UpdateWindow(c->m_hWnd);
        vq::gdi::WindowPixels px;
        ASSERT_TRUE(vq::gdi::CopyWindowPixels(c->m_hWnd, &px));
        // Samples the centre of the 40 x 20 window: black where OnDraw painted nothing, and the
        // superclass's grey where STATIC filled its background.
        EXPECT_EQ(px.At(20, 10), subclassed ? 0xF0F0F0u : 0x000000u) << subclassed;
    }
}

} // namespace
