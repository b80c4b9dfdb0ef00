/*
 * Tests event delivery from a source object to the sinks advised on it. A minimal source owns one
 * connection point; the tests connect recording sinks, fire events described by a small event
 * table and read back what was recorded. Advising yields a cookie that identifies the connection
 * and is needed to end it. Beyond plain delivery, the tests cover firing from a second thread, a
 * sink disconnected in the middle of an event, argument checks and refused sinks.
 */
#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"
#include "com/EventTable.h"
#include "comhost/Host.h"

using vq::com::ComPtr;
using vq::com::EventArg;
using vq::com::host::RecordingSink;

namespace {

constexpr IID kEvents = {0xDDDD0001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};

// A source object with one connection point.
class Source : public vq::com::ComObject<IConnectionPointContainer> {
public:
    // The point receives this object as its container, and GetConnectionPointContainer later leads
    // back to it.
    Source() : ComObject(comtest::TestModule()), points_(comtest::TestModule()) { points_.Add(kEvents, this); }
    // The points were given a pointer to this object, so they are detached before it goes away.
    ~Source() override { points_.Detach(); }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
        if (points) *points = nullptr;
        return E_NOTIMPL;
    }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override { return points_.Find(iid, point); }
    vq::com::ConnectionPoint& Point() { return *points_.Point(kEvents); }

private:
    vq::com::ConnectionPoints points_;
};

const vq::com::EventTable& Events() {
    // A row holds the event's name, its dispatch id and the argument types in declared order.
    // Firing checks id, count and types against the row before a sink is called.
    static const vq::com::EventTable table({
        {"Ping", 1, {}},
        {"Said", 2, {VT_I4, VT_BSTR}},
        {"Key", 3, {VT_I2 | VT_BYREF, VT_I2}},
    });
    return table;
}

ComPtr<RecordingSink> NewSink() {
    return ComPtr<RecordingSink>(new RecordingSink(kEvents));
}

// A sink that unadvises another one from inside its event.
class Unadviser : public RecordingSink {
public:
    // The victim's cookie is passed by pointer because this sink is advised first, when the cookie
    // does not exist yet.
    Unadviser(IUnknown* source, DWORD* victim) : RecordingSink(kEvents), source_(source), victim_(victim) {}
    HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* e,
                   UINT* argError) override {
        // Disconnects the victim while the source is still delivering, and only then records the
        // event.
        vq::com::host::Unadvise(source_, kEvents, *victim_);
        return RecordingSink::Invoke(id, iid, lcid, flags, params, result, e, argError);
    }

private:
    // A plain pointer without a reference of its own; the test must keep the source alive longer
    // than this sink.
    IUnknown* source_;
    DWORD* victim_;
};

} // namespace

TEST(ConnectionPoint, EverySinkAdvisedHearsTheEventUntilItUnadvises) {
    ComPtr<Source> source = ComPtr<Source>(new Source);
    ComPtr<RecordingSink> a = NewSink(), b = NewSink();
    DWORD ca = 0, cb = 0;
    ASSERT_EQ(vq::com::host::Advise(source->Unknown(), kEvents, a->Unknown(), &ca), S_OK);
    ASSERT_EQ(vq::com::host::Advise(source->Unknown(), kEvents, b->Unknown(), &cb), S_OK);
    // Cookies are non-zero and differ between sinks, so zero can stand for no connection.
    EXPECT_NE(ca, 0u);
    EXPECT_NE(ca, cb);
    ASSERT_EQ(vq::com::FireEvent(Events(), source->Point(), 1, {}), S_OK);
    EXPECT_EQ(a->Events().size(), 1u);
    EXPECT_EQ(b->Events().size(), 1u);

    ASSERT_EQ(vq::com::host::Unadvise(source->Unknown(), kEvents, ca), S_OK);
    // A cookie ends its connection once; using it again is answered with an error.
    EXPECT_EQ(vq::com::host::Unadvise(source->Unknown(), kEvents, ca), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(vq::com::FireEvent(Events(), source->Point(), 1, {}), S_OK);
    EXPECT_EQ(a->Events().size(), 1u);
    EXPECT_EQ(b->Events().size(), 2u);
    EXPECT_EQ(source->Point().SinkCount(), 1u);
}

TEST(ConnectionPoint, EventsReachTheSinksOnTheFiringThread) {
    ComPtr<Source> source = ComPtr<Source>(new Source);
    ComPtr<RecordingSink> sink = NewSink();
    DWORD cookie = 0;
    ASSERT_EQ(vq::com::host::Advise(source->Unknown(), kEvents, sink->Unknown(), &cookie), S_OK);
    DWORD firing = 0;
    // Joining at once means that the write to firing is complete before the checks read it.
    std::thread([&] {
        firing = GetCurrentThreadId();
        vq::com::FireEvent(Events(), source->Point(), 1, {});
    }).join();
    ASSERT_TRUE(sink->WaitForCount(1, 0));
    // The sink runs on the thread that fires, not on the one that advised it.
    EXPECT_EQ(sink->Events()[0].threadId, firing);
    EXPECT_NE(firing, GetCurrentThreadId());
}

TEST(ConnectionPoint, ASinkUnadvisedDuringAnEventHearsNothingMore) {
    ComPtr<Source> source = ComPtr<Source>(new Source);
    DWORD victimCookie = 0, firstCookie = 0;
    ComPtr<Unadviser> first = ComPtr<Unadviser>(new Unadviser(source->Unknown(), &victimCookie));
    ComPtr<RecordingSink> victim = NewSink();
    // The order matters: the unadvising sink is connected first so that it is called first. The
    // victim must then be skipped although it was connected when the firing began.
    ASSERT_EQ(vq::com::host::Advise(source->Unknown(), kEvents, first->Unknown(), &firstCookie), S_OK);
    ASSERT_EQ(vq::com::host::Advise(source->Unknown(), kEvents, victim->Unknown(), &victimCookie), S_OK);
    ASSERT_EQ(vq::com::FireEvent(Events(), source->Point(), 1, {}), S_OK);
    EXPECT_EQ(first->Events().size(), 1u);
    EXPECT_TRUE(victim->Events().empty());
}

TEST(ConnectionPoint, ArgumentsAreCheckedAgainstTheEventAndTextsConvertedFromAnsi) {
    comtest::CodePage page(936);
    ComPtr<Source> source = ComPtr<Source>(new Source);
    ComPtr<RecordingSink> sink = NewSink();
    DWORD cookie = 0;
    ASSERT_EQ(vq::com::host::Advise(source->Unknown(), kEvents, sink->Unknown(), &cookie), S_OK);
    auto& point = source->Point();
    // In turn: an unknown id, one argument where two are declared, a text in place of VT_I4, and a
    // null reference. A refused event reaches no sink, not even with its valid arguments.
    EXPECT_EQ(vq::com::FireEvent(Events(), point, 9, {}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(vq::com::FireEvent(Events(), point, 2, {EventArg::Long(1)}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(vq::com::FireEvent(Events(), point, 2, {EventArg::Text("x"), EventArg::Text("y")}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(vq::com::FireEvent(Events(), point, 3, {EventArg::ShortRef(nullptr), EventArg::Short(0)}), E_POINTER);
    EXPECT_TRUE(sink->Events().empty());

    // These bytes are the code page 936 form of the two characters expected below; firing converts
    // them to UTF-16.
    ASSERT_EQ(vq::com::FireEvent(Events(), point, 2, {EventArg::Long(-4), EventArg::Text("\xD6\xD0\xCE\xC4")}), S_OK);
    SHORT key = 13;
    ASSERT_EQ(vq::com::FireEvent(Events(), point, 3, {EventArg::ShortRef(&key), EventArg::Short(2)}), S_OK);
    auto heard = sink->Events();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].dispid, 2);
    ASSERT_EQ(heard[0].args.size(), 2u);
    // The recorder lists arguments in declared order, although DISPPARAMS carries the last one
    // first.
    EXPECT_EQ(heard[0].args[0].number, -4);
    EXPECT_EQ(heard[0].args[1].text, u"\u4E2D\u6587");
    EXPECT_EQ(heard[1].args[0].vt, VT_I2 | VT_BYREF);
    // For a reference the recorder keeps the value behind it, here 13, along with the by-reference
    // type.
    EXPECT_EQ(heard[1].args[0].number, 13);
    EXPECT_EQ(heard[1].args[1].number, 2);
}

TEST(ConnectionPoint, RefusesSinksWithoutDispatchAndKnowsItsContainer) {
    ComPtr<Source> source = ComPtr<Source>(new Source);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(source->FindConnectionPoint(kEvents, point.Put()), S_OK);
    EXPECT_EQ(source->FindConnectionPoint(IID_IDispatch, point.Put()), CONNECT_E_NOCONNECTION);
    // The failed lookup was given the same pointer, so the point is fetched again before further
    // use.
    ASSERT_EQ(source->FindConnectionPoint(kEvents, point.Put()), S_OK);
    IID iid;
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, kEvents);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(point->GetConnectionPointContainer(container.Put()), S_OK);
    EXPECT_EQ(container.Get(), static_cast<IConnectionPointContainer*>(source.Get()));
    // The source itself is offered as a sink and has no dispatch interface. Starting at 7 shows
    // that the refusal resets the cookie to 0.
    DWORD cookie = 7;
    EXPECT_EQ(point->Advise(container.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
}
