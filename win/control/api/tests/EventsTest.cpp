// The control's events as a sink hears them, fired through a connection point with the event map.
#include <gtest/gtest.h>

#include "comhost/Host.h"
#include "ctl/CtlGuids.h"
#include "ctl/ScriptingMaps.h"

using vq::com::ComPtr;
using vq::com::EventArg;
using vq::com::host::RecordingSink;

namespace {

// An event source with the control's events interface.
class Source : public vq::com::ComObject<IConnectionPointContainer> {
public:
    // The points are built on the layer's own module, not on a loaded control module, so this
    // source needs no registration before a test makes it.
    Source() : ComObject(vq::com::LayerModule()), points_(vq::com::LayerModule()) {
        // The one point of the source is added here. Fire dereferences what Point returns for this
        // interface without a check, so it depends on this line having run.
        points_.Add(DIID__DCtlQORVIpcamEvents, this);
    }
    // The points were handed this object in the constructor. Detach cuts that tie in the
    // destructor's body, while the source and points_ both still exist.
    ~Source() override { points_.Detach(); }
    // Enumeration is not offered, but the out pointer is still nulled, so a caller that ignores
    // the result finds no stray pointer in it. The tests reach the point through its interface id
    // instead.
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
        if (points) *points = nullptr;
        return E_NOTIMPL;
    }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override { return points_.Find(iid, point); }
    // The arguments are checked against the event map's entry for id before a sink hears them; a
    // wrong kind or count comes back as the DISP_E code. With no sink advised the call still
    // returns S_OK.
    HRESULT Fire(DISPID id, std::initializer_list<EventArg> args) {
        return vq::com::FireEvent(ctl::EventMap(), *points_.Point(DIID__DCtlQORVIpcamEvents), id, args);
    }

private:
    vq::com::ConnectionPoints points_;
};

} // namespace

TEST(Events, ASinkHearsTheExceptionEventWithTextsFromAnsiAndNothingAfterUnadvise) {
    // Code page 936 decides how the bytes of EventArg::Text become UTF-16. It has to be in force
    // when the event is fired: the six bytes of the third argument are three double-byte
    // characters, read back below as three UTF-16 units.
    vq::com::host::AnsiCodePage page(936);
    ComPtr<Source> source(new Source);
    ComPtr<RecordingSink> sink(new RecordingSink(DIID__DCtlQORVIpcamEvents));
    DWORD cookie = 0;
    ASSERT_EQ(vq::com::host::Advise(source->Unknown(), DIID__DCtlQORVIpcamEvents, sink->Unknown(), &cookie), S_OK);
    ASSERT_EQ(source->Fire(201, {EventArg::Long(4), EventArg::Long(-8), EventArg::Text("\xC9\xE3\xCF\xF1\xCD\xB7"),
                                 EventArg::Text("cam01"), EventArg::Text(""), EventArg::Text(nullptr)}),
              S_OK);
    auto heard = sink->Events();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].dispid, 201);
    ASSERT_EQ(heard[0].args.size(), 6u);
    EXPECT_EQ(heard[0].args[0].number, 4);
    EXPECT_EQ(heard[0].args[1].number, -8);
    EXPECT_EQ(heard[0].args[2].text, u"\u6444\u50CF\u5934");
    EXPECT_EQ(heard[0].args[3].text, u"cam01");
    // An empty text and a null one look the same to the sink: both arrive as a BSTR argument with
    // no characters, not as a missing or null variant.
    for (int i : {4, 5}) {
        EXPECT_EQ(heard[0].args[i].vt, VT_BSTR);
        EXPECT_TRUE(heard[0].args[i].text.empty());
    }

    ASSERT_EQ(vq::com::host::Unadvise(source->Unknown(), DIID__DCtlQORVIpcamEvents, cookie), S_OK);
    // The arguments are valid again, so S_OK here means the event was accepted with nobody left to
    // hear it, and the count below stays at 1.
    ASSERT_EQ(source->Fire(201, {EventArg::Long(1), EventArg::Long(0), EventArg::Text("a"), EventArg::Text("b"),
                                 EventArg::Text("c"), EventArg::Text("d")}),
              S_OK);
    EXPECT_EQ(sink->Events().size(), 1u);
}

TEST(Events, TheNotificationAndStockEventsCarryTheirDeclaredArguments) {
    ComPtr<Source> source(new Source);
    ComPtr<RecordingSink> sink(new RecordingSink(DIID__DCtlQORVIpcamEvents));
    DWORD cookie = 0;
    ASSERT_EQ(vq::com::host::Advise(source->Unknown(), DIID__DCtlQORVIpcamEvents, sink->Unknown(), &cookie), S_OK);
    auto t = [](const char* s) { return EventArg::Text(s); };
    // The key, the description and the cancel flag go by reference, so they are locals that stay
    // in place while the events are fired.
    SHORT key = 0x41;
    BSTR description = vq::com::BstrFromU16(u"lost");
    VARIANT_BOOL cancel = VARIANT_FALSE;
    ASSERT_EQ(source->Fire(202, {t("1"), t("motion"), t("SN1"), t("door"), t("acc"), t("oem"), t("1700000000"), t("8"),
                                 t("0"), t("utf-8"), t("alarm"), t("m")}),
              S_OK);
    ASSERT_EQ(source->Fire(203, {t("2"), t("r"), t("1"), t("u"), t("SN1"), t("door"), t("acc"), t("oem"), t("c"),
                                 t("t"), t("m")}),
              S_OK);
    ASSERT_EQ(source->Fire(204, {t("3"), t("u"), t("oem"), t("n"), t("c"), t("t"), t("m")}), S_OK);
    ASSERT_EQ(source->Fire(ctl::kDispidMouseDown,
                           {EventArg::Short(1), EventArg::Short(2), EventArg::Long(30), EventArg::Long(40)}),
              S_OK);
    ASSERT_EQ(source->Fire(ctl::kDispidKeyDown, {EventArg::ShortRef(&key), EventArg::Short(0)}), S_OK);
    ASSERT_EQ(
        source->Fire(ctl::kDispidError, {EventArg::Short(5), EventArg::TextRef(&description), EventArg::Scode(E_FAIL),
                                         t("src"), t(""), EventArg::Long(0), EventArg::BoolRef(&cancel)}),
        S_OK);
    ASSERT_EQ(source->Fire(ctl::kDispidReadyStateChange, {EventArg::Long(4)}), S_OK);
    ASSERT_EQ(source->Fire(ctl::kDispidClick, {}), S_OK);
    // Arguments that do not fit the event are refused and reach no sink.
    EXPECT_EQ(source->Fire(ctl::kDispidMouseDown,
                           {EventArg::Long(1), EventArg::Short(2), EventArg::Long(3), EventArg::Long(4)}),
              DISP_E_TYPEMISMATCH);
    // One argument is given for an event of seven, so the count check answers.
    EXPECT_EQ(source->Fire(204, {t("3")}), DISP_E_BADPARAMCOUNT);
    // The description is freed before the sink is read. The text compared below must therefore be
    // the sink's own copy.
    SysFreeString(description);

    auto heard = sink->Events();
    // Ten events were fired and two of them refused, which leaves eight. The ASSERT also keeps the
    // loop below within order, which has eight entries.
    ASSERT_EQ(heard.size(), 8u);
    const DISPID order[] = {202,
                            203,
                            204,
                            ctl::kDispidMouseDown,
                            ctl::kDispidKeyDown,
                            ctl::kDispidError,
                            ctl::kDispidReadyStateChange,
                            ctl::kDispidClick};
    for (size_t i = 0; i < heard.size(); ++i)
        EXPECT_EQ(heard[i].dispid, order[i]);
    EXPECT_EQ(heard[0].args.size(), 12u);
    EXPECT_EQ(heard[0].args[1].text, u"motion");
    EXPECT_EQ(heard[1].args.size(), 11u);
    EXPECT_EQ(heard[2].args.size(), 7u);
    EXPECT_EQ(heard[3].args[2].number, 30);
    EXPECT_EQ(heard[3].args[3].number, 40);
    // The key went as a reference, and the recorded number is the value it pointed to, not an
    // address.
    EXPECT_EQ(heard[4].args[0].number, 0x41);
    EXPECT_EQ(heard[5].args[1].text, u"lost");
    EXPECT_EQ(heard[5].args[2].number, E_FAIL);
    EXPECT_EQ(heard[6].args[0].number, 4);
    EXPECT_TRUE(heard[7].args.empty());
}
