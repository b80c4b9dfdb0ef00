/*
 * Checks the string and variant primitives by calling them directly: BSTR allocation, length and
 * conversion through the ANSI code page, then copying, dereferencing and clearing of VARIANTs. The
 * expectations centre on ownership: a copy holds its own text or its own reference, so clearing
 * one side leaves the other usable. The conversion cases set a code page through the test support,
 * and the interface case watches the live-object count of the shared test module.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "com/Variant.h"

using vq::com::AnsiFromBstr;
using vq::com::Bstr;
using vq::com::U16FromBstr;

// Reading a null BSTR gives length 0 and empty text, and freeing it does nothing. In the other
// direction a null pointer and "" both give an allocated, terminated BSTR of length 0.
TEST(Bstr, NullIsAnEmptyText) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(AnsiFromBstr(nullptr), "");
    EXPECT_TRUE(U16FromBstr(nullptr).empty());
    SysFreeString(nullptr);
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        Bstr b = Bstr::FromAnsi(text);
        ASSERT_NE(b.Get(), nullptr);
        EXPECT_EQ(b.Length(), 0u);
        EXPECT_EQ(b.Get()[0], 0);
    }
}

TEST(Bstr, KeepsItsLengthWithZeroUnitsInside) {
    const OLECHAR text[] = {'a', 0, 'b'};
    // The explicit count keeps the zero in the middle from ending the text. A terminator is added
    // after the third unit, which is why index 3 may be read.
    Bstr b = Bstr::Adopt(SysAllocStringLen(text, 3));
    ASSERT_EQ(b.Length(), 3u);
    EXPECT_EQ(b.Get()[2], 'b');
    EXPECT_EQ(b.Get()[3], 0);
    // The ANSI copy a method receives ends where a C text would.
    EXPECT_EQ(b.Ansi(), "a");
    Bstr copy = b;
    EXPECT_EQ(copy.U16(), b.U16());
    EXPECT_NE(copy.Get(), b.Get());
}

TEST(Bstr, AnsiGoesThroughTheCodePage) {
    struct Case {
        UINT acp;
        std::string ansi;
        std::u16string text;
    };
    const Case cases[] = {
        {1252, "caf\xE9", u"caf\u00E9"},
        {1252, "\x80 5", u"\u20AC 5"},
        {936, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
        {936, "ab\xB0\xA1", u"ab\u554A"},
    };
    for (const Case& c : cases) {
        // Set up anew in each iteration, so both conversions of a row run under that row's code
        // page.
        comtest::CodePage page(c.acp);
        EXPECT_EQ(Bstr::FromAnsi(c.ansi.c_str()).U16(), c.text) << c.acp << " " << c.ansi;
        EXPECT_EQ(Bstr(c.text).Ansi(), c.ansi) << c.acp;
    }
    comtest::CodePage page(1252);
    // Code page 1252 has no such character, so a question mark takes its place.
    EXPECT_EQ(Bstr(u"\u4E2D").Ansi(), "?");
}

TEST(Variant, CopyDuplicatesTheTextAndClearFreesIt) {
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_BSTR;
    a.bstrVal = vq::com::BstrFromU16(u"hello");
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_EQ(b.vt, VT_BSTR);
    // The copy needs its own allocation, because both variants are cleared below and each clear
    // frees its text.
    EXPECT_NE(b.bstrVal, a.bstrVal);
    EXPECT_EQ(U16FromBstr(b.bstrVal), u"hello");
    EXPECT_EQ(VariantClear(&a), S_OK);
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_EQ(U16FromBstr(b.bstrVal), u"hello");
    EXPECT_EQ(VariantClear(&b), S_OK);
}

TEST(Variant, CopyIndReadsWhatAReferencePointsTo) {
    SHORT s = -7;
    LONG l = 123456;
    ULONG ul = 0xFFFFFFF0u;
    VARIANT_BOOL flag = VARIANT_TRUE;
    // A null source reserves two units without filling them, so both are written before use.
    BSTR text = SysAllocStringLen(nullptr, 2);
    text[0] = 'h';
    text[1] = 'i';
    struct Case {
        VARTYPE vt;
        void* ref;
        VARTYPE expectVt;
        int64_t expect;
    };
    const Case cases[] = {
        {VT_I2 | VT_BYREF, &s, VT_I2, -7},
        {VT_I4 | VT_BYREF, &l, VT_I4, 123456},
        {VT_UI4 | VT_BYREF, &ul, VT_UI4, 0xFFFFFFF0u},
        {VT_BOOL | VT_BYREF, &flag, VT_BOOL, VARIANT_TRUE},
    };
    for (const Case& c : cases) {
        VARIANT src, dst;
        VariantInit(&src);
        VariantInit(&dst);
        src.vt = c.vt;
        src.byref = c.ref;
        ASSERT_EQ(VariantCopyInd(&dst, &src), S_OK) << c.vt;
        EXPECT_EQ(dst.vt, c.expectVt);
        // Picks the member that belongs to the resulting type. In 64 bits, -7 and 0xFFFFFFF0
        // (4294967280) both keep their sign and value for the comparison.
        int64_t got = dst.vt == VT_I2    ? int64_t{dst.iVal}
                      : dst.vt == VT_I4  ? int64_t{dst.lVal}
                      : dst.vt == VT_UI4 ? int64_t{dst.ulVal}
                                         : int64_t{dst.boolVal};
        EXPECT_EQ(got, c.expect) << c.vt;
    }
    VARIANT src, dst;
    VariantInit(&src);
    VariantInit(&dst);
    src.vt = VT_BSTR | VT_BYREF;
    src.pbstrVal = &text;
    ASSERT_EQ(VariantCopyInd(&dst, &src), S_OK);
    EXPECT_EQ(dst.vt, VT_BSTR);
    EXPECT_NE(dst.bstrVal, text);
    EXPECT_EQ(U16FromBstr(dst.bstrVal), u"hi");
    VariantClear(&dst);
    SysFreeString(text);
}

TEST(Variant, KindsTheLayerDoesNotKnowAreRefused) {
    VARIANT v, copy;
    VariantInit(&v);
    VariantInit(&copy);
    v.vt = 5; // a double
    // Clear refuses an unknown type just as copy does, and the failed copy leaves its target
    // VT_EMPTY.
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopy(&copy, &v), DISP_E_BADVARTYPE);
    EXPECT_EQ(copy.vt, VT_EMPTY);
}

namespace {
class Counted : public vq::com::ComObject<IUnknown> {
public:
    Counted() : ComObject(comtest::TestModule()) {}
};
} // namespace

TEST(Variant, ClearReleasesTheInterfaceItHolds) {
    long before = comtest::TestModule().LiveObjects();
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(vq::com::CreateComObject<Counted>(IID_IUnknown, reinterpret_cast<void**>(&v.punkVal)), S_OK);
    v.vt = VT_UNKNOWN;
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    // Copying an interface adds a reference and makes no new object, so the count is up by one in
    // total and drops back when the second variant is cleared.
    EXPECT_EQ(comtest::TestModule().LiveObjects(), before + 1);
    VariantClear(&v);
    EXPECT_EQ(comtest::TestModule().LiveObjects(), before + 1);
    VariantClear(&copy);
    EXPECT_EQ(comtest::TestModule().LiveObjects(), before);
}
