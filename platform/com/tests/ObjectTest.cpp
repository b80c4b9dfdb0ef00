/*
 * Checks the COM object layer with a small widget that answers for two interfaces and a static
 * factory that makes it. The tests cover lookup by GUID, reference counts, unloading, the current
 * module of a thread, GUID text and apartment rules. Widget and factory both belong to the shared
 * test module, so a test either compares that module's counts with earlier ones or expects it
 * idle, and an object left alive would upset the tests after it. A flag set by the widget's
 * destructor shows when an object is really gone.
 */
#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"
#include "com/ComApi.h"
#include "com/Module.h"

using vq::com::ComPtr;

namespace {

struct IWidget : IUnknown {
    static constexpr IID kIid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
    virtual int Value() = 0;
};
struct IGadget : IUnknown {
    // Differs from the other id in its last byte alone (0x56 against 0x55), so a comparison that
    // stopped short would hand out the wrong interface.
    static constexpr IID kIid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x56}};
    virtual int Other() = 0;
};

class Widget : public vq::com::ComObject<IWidget, IGadget> {
public:
    explicit Widget(bool* gone) : ComObject(comtest::TestModule()), gone_(gone) {}
    ~Widget() override { *gone_ = true; }
    int Value() override { return 7; }
    int Other() override { return 8; }

private:
    // Borrowed: the destructor writes through it, so the flag must outlive the last reference to
    // the widget.
    bool* gone_;
};

constexpr CLSID kWidgetClass = {0xAAAA0001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
vq::com::ComModule* gCreatedIn = nullptr;

class WidgetFactory : public vq::com::ObjectFactory {
public:
    WidgetFactory() : ObjectFactory(comtest::TestModule(), kWidgetClass, "Test.Widget.1") {}
    HRESULT CreateObject(REFIID iid, void** out) override {
        // Taken during creation, because the thread's current module is put back by the time the
        // caller can look.
        gCreatedIn = &vq::com::CurrentModule();
        return vq::com::CreateComObject<Widget>(iid, out, &gone);
    }
    bool UpdateRegistry(bool) override { return true; }
    // Kept in the static factory, since an object made through CreateInstance can outlive that
    // call. Nothing sets it back to false.
    bool gone = false;
} widgetFactory;

} // namespace

TEST(ComObject, AnswersForItsInterfacesByGuid) {
    bool gone = false;
    ComPtr<IWidget> widget;
    ASSERT_EQ(vq::com::CreateComObject<Widget>(IWidget::kIid, widget.PutVoid(), &gone), S_OK);
    EXPECT_EQ(widget->Value(), 7);

    ComPtr<IGadget> gadget;
    ASSERT_EQ(widget->QueryInterface(IGadget::kIid, gadget.PutVoid()), S_OK);
    EXPECT_EQ(gadget->Other(), 8);

    // One identity whichever interface is asked.
    ComPtr<IUnknown> a, b;
    ASSERT_EQ(widget->QueryInterface(IID_IUnknown, a.PutVoid()), S_OK);
    ASSERT_EQ(gadget->QueryInterface(IID_IUnknown, b.PutVoid()), S_OK);
    EXPECT_EQ(a.Get(), b.Get());

    // Starts as a non-null value, so the null found below proves that a failed query clears its
    // result.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(widget->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(widget->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(ComObject, GoesWithItsLastReferenceAndCountsInItsModule) {
    vq::com::ComModule& module = comtest::TestModule();
    long before = module.LiveObjects();
    bool gone = false;
    IWidget* widget = nullptr;
    // A raw pointer, because the test needs the counts that AddRef and Release return and must
    // drop the last reference itself.
    ASSERT_EQ(vq::com::CreateComObject<Widget>(IWidget::kIid, reinterpret_cast<void**>(&widget), &gone), S_OK);
    EXPECT_EQ(module.LiveObjects(), before + 1);
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
    // Creation hands out one reference, so the count goes 1, 2, 1, 0, and the destructor runs only
    // at 0.
    EXPECT_EQ(widget->AddRef(), 2u);
    EXPECT_EQ(widget->Release(), 1u);
    EXPECT_FALSE(gone);
    EXPECT_EQ(widget->Release(), 0u);
    EXPECT_TRUE(gone);
    EXPECT_EQ(module.LiveObjects(), before);
}

TEST(ObjectFactory, ServesItsClassInItsModuleState) {
    vq::com::ComModule& module = comtest::TestModule();
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module.GetClassObject(kWidgetClass, IID_IClassFactory, factory.PutVoid()), S_OK);
    constexpr CLSID other = {0xAAAA0002, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(module.GetClassObject(other, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);

    ComPtr<IWidget> widget;
    ASSERT_EQ(factory->CreateInstance(nullptr, IWidget::kIid, widget.PutVoid()), S_OK);
    // CreateInstance makes the factory's module current while CreateObject runs; the next line
    // checks that the thread is back at the layer's module afterwards.
    EXPECT_EQ(gCreatedIn, &module);
    EXPECT_EQ(&vq::com::CurrentModule(), &vq::com::LayerModule());

    ComPtr<IUnknown> aggregated;
    // A non-null outer object asks for aggregation, which is refused; the widget is here just to
    // be some outer pointer.
    EXPECT_EQ(factory->CreateInstance(widget.Get(), IID_IUnknown, aggregated.PutVoid()), CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(aggregated);
}

TEST(ObjectFactory, LocksKeepTheModuleAndAnUnmatchedUnlockIsIgnored) {
    vq::com::ComModule& module = comtest::TestModule();
    ASSERT_EQ(module.CanUnloadNow(), S_OK);
    // An unlock at zero leaves the count at 0, not -1, so the one lock that follows is enough to
    // hold the module.
    EXPECT_EQ(widgetFactory.LockServer(FALSE), S_OK);
    EXPECT_EQ(module.Locks(), 0);
    EXPECT_EQ(widgetFactory.LockServer(TRUE), S_OK);
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
    EXPECT_EQ(widgetFactory.LockServer(FALSE), S_OK);
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST(ModuleState, NestsAndIsPerThread) {
    vq::com::ComModule other("other", nullptr);
    EXPECT_EQ(&vq::com::CurrentModule(), &vq::com::LayerModule());
    {
        vq::com::ModuleState outer(comtest::TestModule());
        EXPECT_EQ(&vq::com::CurrentModule(), &comtest::TestModule());
        {
            vq::com::ModuleState inner(other);
            EXPECT_EQ(&vq::com::CurrentModule(), &other);
            vq::com::ComModule* seen = nullptr;
            // A new thread begins at the layer's module although two states are nested on this
            // one. The join makes seen ready to read.
            std::thread([&] { seen = &vq::com::CurrentModule(); }).join();
            EXPECT_EQ(seen, &vq::com::LayerModule());
        }
        EXPECT_EQ(&vq::com::CurrentModule(), &comtest::TestModule());
    }
    EXPECT_EQ(&vq::com::CurrentModule(), &vq::com::LayerModule());
}

TEST(Guid, TextFormsRoundTrip) {
    GUID g;
    ASSERT_TRUE(vq::com::ParseGuid("{7dd95801-9882-11CF-9FA9-00AA006C42C4}", &g));
    EXPECT_EQ(g, CATID_SafeForScripting);
    EXPECT_EQ(vq::com::GuidText(g), "{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
    OLECHAR buf[39];
    // The text is 38 characters with braces and dashes, and the terminator makes 39. Room for 38
    // is too little and gives 0 below.
    EXPECT_EQ(StringFromGUID2(IID_IDispatch, buf, 39), 39);
    CLSID back;
    EXPECT_EQ(CLSIDFromString(buf, &back), S_OK);
    EXPECT_EQ(back, IID_IDispatch);
    EXPECT_EQ(StringFromGUID2(IID_IDispatch, buf, 38), 0);
    // In turn: empty, no braces, a digit short, a digit that is not hexadecimal, a wrong
    // separator, and text after the closing brace.
    for (const char* bad : {"", "7DD95801-9882-11CF-9FA9-00AA006C42C4", "{7DD95801-9882-11CF-9FA9-00AA006C42C}",
                            "{7DD95801-9882-11CF-9FA9-00AA006C42CG}", "{7DD95801+9882-11CF-9FA9-00AA006C42C4}",
                            "{7DD95801-9882-11CF-9FA9-00AA006C42C4}x"})
        EXPECT_FALSE(vq::com::ParseGuid(bad, nullptr)) << bad;
}

TEST(Apartment, FirstCallOfAKindThenFurtherOnesAndNoChangeOfKind) {
    // Initialization is kept per thread, so a fresh thread starts without any and leaves the test
    // runner's own thread as it was.
    std::thread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        // S_OK and S_FALSE each need a matching call; the refused change of kind needs none. After
        // these two the thread may choose the other kind.
        CoUninitialize();
        CoUninitialize();
        void* out = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
                  S_OK);
        static_cast<IUnknown*>(out)->Release();
        CoUninitialize();
    }).join();
}
