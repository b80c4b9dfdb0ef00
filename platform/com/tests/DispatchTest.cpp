/*
 * Tests an IDispatch driven by a table whose entries give a name, a dispatch id, parameter kinds,
 * a result kind and a handler. A call is found by id or name, its VARIANT arguments are checked
 * and converted to the declared kinds, and only then does the handler run on an untyped object
 * pointer. The handlers here store or return what they receive, so a test sees both the converted
 * values and whether the handler ran. The object behind a dispatch must have the type the invoked
 * entry expects and must outlive its calls.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "com/TypeLib.h"
#include "comhost/Host.h"

using vq::com::ComPtr;
using vq::com::DispArgs;
using vq::com::DispValue;
using vq::com::kBytes;
using vq::com::kLong;
using vq::com::kText;
using vq::com::kULong;
using vq::com::host::Arg;
using vq::com::host::Result;

namespace {

// Holds what the handlers last received. Each handler that works on it raises calls, so a count of
// 0 proves that refused calls did not get that far.
struct Seen {
    int calls = 0;
    std::vector<std::string> texts;
    int32_t l = 0;
    uint32_t ul = 0;
    // The caller's own pointer, not a copy of the block.
    BYTE* bytes = nullptr;
};

void Record(void* object, const DispArgs& args, DispValue& result) {
    // The cast holds only when the dispatch was created over a Seen; the table cannot check this.
    Seen& seen = *static_cast<Seen*>(object);
    ++seen.calls;
    // Drops the texts of the previous call, so a test compares those of the latest one alone.
    seen.texts.clear();
    for (size_t i = 0; i < args.Count(); ++i)
        seen.texts.push_back(args.Text(i));
    result.l = 0;
}

void Echo(void* object, const DispArgs& args, DispValue& result) {
    ++static_cast<Seen*>(object)->calls;
    // Joins text and number: "x" and 1 give "x:1".
    result.text = std::string(args.Text(0)) + ":" + std::to_string(args.Long(1));
}

void Numbers(void* object, const DispArgs& args, DispValue& result) {
    Seen& seen = *static_cast<Seen*>(object);
    ++seen.calls;
    seen.l = args.Long(0);
    seen.ul = args.ULong(1);
    seen.bytes = args.Bytes(2);
    // Integer division drops the fraction, so 5 gives 2 and -3 gives -1.
    result.l = seen.l / 2;
}

// A plain class without dispatch code, reached through Bind instead of a handwritten handler.
struct Doubler {
    uint32_t factor = 2;
    // Multiplying as unsigned wraps where a signed product would overflow: -1 times 2 gives
    // 0xFFFFFFFE.
    uint32_t Twice(int32_t v) { return static_cast<uint32_t>(v) * factor; }
};

const vq::com::DispatchTable& Table() {
    // Built on first use and shared by the tests, which works because the table names no object;
    // that is supplied when a dispatch is created.
    static const vq::com::DispatchTable table({
        {"Record", 1, {kText, kText}, kLong, &Record},
        {"Echo", 2, {kText, kLong}, kText, &Echo},
        {"Numbers", 3, {kLong, kULong, kBytes}, kLong, &Numbers},
        {"Later", 4, {kLong}, kLong, vq::com::kNotBound},
        {"Twice", 5, {kLong}, kULong, vq::com::Bind<&Doubler::Twice>()},
    });
    return table;
}

ComPtr<IDispatch> Over(void* object) {
    ComPtr<IDispatch> d;
    // A function that returns a value cannot use ASSERT, so a failure is recorded and the pointer
    // is returned anyway.
    EXPECT_EQ(vq::com::CreateTableDispatch(comtest::TestModule(), Table(), object, nullptr, d.Put()), S_OK);
    return d;
}

// Makes a by-reference variant that points at the caller's storage and owns nothing, so p must
// stay valid for as long as the variant is used.
VARIANT Ref(VARTYPE vt, void* p) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt | VT_BYREF;
    v.byref = p;
    return v;
}

} // namespace

TEST(DispatchTable, FindsNamesWithoutRegardToCase) {
    Seen seen;
    ComPtr<IDispatch> d = Over(&seen);
    for (const char* name : {"Echo", "echo", "ECHO", "eChO"}) {
        DISPID id = 0;
        Result r;
        EXPECT_EQ(vq::com::host::InvokeByName(d.Get(), name, {Arg::AnsiText("x"), Arg::Long(1)}, &r, &id), S_OK);
        EXPECT_EQ(id, 2) << name;
    }
    // A prefix, a longer name, an empty one and one with an accented first letter must all fail.
    // The last is split into two literals because a hex escape takes in all hex digits after it,
    // and the c of "cho" is one.
    for (const char* name : {"Ech", "Echo2", "",
                             "\xC3\x89"
                             "cho"}) {
        DISPID id = 0;
        EXPECT_EQ(vq::com::host::InvokeByName(d.Get(), name, {}, nullptr, &id), DISP_E_UNKNOWNNAME) << name;
        EXPECT_EQ(id, DISPID_UNKNOWN);
    }
    // The map knows no parameter names.
    vq::com::Bstr member(u"Echo"), param(u"text");
    // The member name comes first and parameter names follow. The member still resolves to 2,
    // while the unknown second name makes the call as a whole fail.
    LPOLESTR names[2] = {member.Get(), param.Get()};
    DISPID ids[2] = {0, 0};
    EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    // One run for each of the four spellings; the failed lookups ran nothing.
    EXPECT_EQ(seen.calls, 4);
}

TEST(DispatchTable, RefusesABadCallBeforeTheHandlerRuns) {
    Seen seen;
    ComPtr<IDispatch> d = Over(&seen);
    SHORT s = 1;
    struct Case {
        const char* what;
        DISPID id;
        WORD flags;
        std::vector<Arg> args;
        HRESULT expect;
        UINT argError; // position in rgvarg (last argument first) for a type mismatch
    };
    // Positions count from the end. In "above long" the first of three arguments is 0x80000000,
    // one more than a long can hold, and its reversed position is 2. For other errors than a type
    // mismatch the position is not compared, so the 0 there has no meaning.
    const std::vector<Case> cases = {
        {"unknown dispid", 99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 0},
        {"property put", 1, DISPATCH_PROPERTYPUT, {Arg::NullText(), Arg::NullText()}, DISP_E_MEMBERNOTFOUND, 0},
        {"too few", 1, DISPATCH_METHOD, {Arg::NullText()}, DISP_E_BADPARAMCOUNT, 0},
        {"too many", 1, DISPATCH_METHOD, {Arg::NullText(), Arg::NullText(), Arg::NullText()}, DISP_E_BADPARAMCOUNT, 0},
        {"number for text", 1, DISPATCH_METHOD, {Arg::NullText(), Arg::Long(1)}, DISP_E_TYPEMISMATCH, 0},
        {"text for number", 2, DISPATCH_METHOD, {Arg::AnsiText("1"), Arg::AnsiText("1")}, DISP_E_TYPEMISMATCH, 0},
        {"first wrong", 2, DISPATCH_METHOD, {Arg::Long(1), Arg::Long(1)}, DISP_E_TYPEMISMATCH, 1},
        {"above long",
         3,
         DISPATCH_METHOD,
         {Arg::ULong(0x80000000u), Arg::ULong(1), Arg::Bytes(nullptr)},
         DISP_E_TYPEMISMATCH,
         2},
        {"negative unsigned",
         3,
         DISPATCH_METHOD,
         {Arg::Long(1), Arg::Long(-1), Arg::Bytes(nullptr)},
         DISP_E_TYPEMISMATCH,
         1},
        {"bool for unsigned",
         3,
         DISPATCH_METHOD,
         {Arg::Long(1), Arg::Bool(true), Arg::Bytes(nullptr)},
         DISP_E_TYPEMISMATCH,
         1},
        {"number for pointer", 3, DISPATCH_METHOD, {Arg::Long(1), Arg::ULong(1), Arg::Long(0)}, DISP_E_TYPEMISMATCH, 0},
        {"short pointer for bytes",
         3,
         DISPATCH_METHOD,
         {Arg::Long(1), Arg::ULong(1), Arg::Raw(Ref(VT_I2, &s))},
         DISP_E_TYPEMISMATCH,
         0},
    };
    for (const Case& c : cases) {
        // DISPPARAMS is built by hand so that flags and argError can be controlled. The vector
        // must be complete before params takes its data pointer, as growing it could move the
        // elements.
        std::vector<VARIANT> reversed;
        for (auto it = c.args.rbegin(); it != c.args.rend(); ++it)
            reversed.push_back(it->Variant());
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        // No case expects 77, so a position that was left unwritten shows up.
        UINT argError = 77;
        EXPECT_EQ(d->Invoke(c.id, GUID_NULL, 0, c.flags, &params, nullptr, nullptr, &argError), c.expect) << c.what;
        if (c.expect == DISP_E_TYPEMISMATCH) {
            EXPECT_EQ(argError, c.argError) << c.what;
        }
    }
    DISPID named = 0;
    VARIANT one[2];
    VariantInit(&one[0]);
    VariantInit(&one[1]);
    one[0].vt = one[1].vt = VT_BSTR;
    // Two arguments are what the entry wants, so the refusal comes from the named one and not from
    // the count.
    DISPPARAMS withName{one, &named, 2, 1};
    EXPECT_EQ(d->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &withName, nullptr, nullptr, nullptr), DISP_E_NONAMEDARGS);
    EXPECT_EQ(seen.calls, 0);
}

TEST(DispatchTable, ConvertsArgumentsToTheDeclaredKinds) {
    Seen seen;
    ComPtr<IDispatch> d = Over(&seen);
    LONG l = -42;
    ULONG ul = 4000000000u;
    BYTE block[4] = {};
    VARIANT inner;
    VariantInit(&inner);
    inner.vt = VT_I4;
    inner.lVal = 9;
    struct Case {
        std::vector<Arg> args;
        int32_t l;
        uint32_t ul;
    };
    // Numbers convert when they fit: true arrives as -1, the value of VARIANT_TRUE, and 0x7FFFFFFF
    // is the largest unsigned value a long accepts. References are followed, including one to a
    // whole VARIANT, whose 9 arrives as a plain long.
    const std::vector<Case> cases = {
        {{Arg::Long(5), Arg::ULong(6), Arg::Bytes(block)}, 5, 6},
        {{Arg::Short(-3), Arg::Short(3), Arg::Bytes(block)}, -3, 3},
        {{Arg::Bool(true), Arg::Long(0x7FFFFFFF), Arg::Bytes(block)}, -1, 0x7FFFFFFF},
        {{Arg::ULong(0x7FFFFFFF), Arg::ULong(0xFFFFFFFFu), Arg::Bytes(block)}, 0x7FFFFFFF, 0xFFFFFFFFu},
        {{Arg::Raw(Ref(VT_I4, &l)), Arg::Raw(Ref(VT_UI4, &ul)), Arg::Bytes(block)}, -42, 4000000000u},
        {{Arg::Raw(Ref(VT_VARIANT, &inner)), Arg::Long(1), Arg::Bytes(block)}, 9, 1},
    };
    for (const Case& c : cases) {
        Result r;
        ASSERT_EQ(vq::com::host::Invoke(d.Get(), 3, c.args, &r), S_OK);
        EXPECT_EQ(seen.l, c.l);
        EXPECT_EQ(seen.ul, c.ul);
        EXPECT_EQ(seen.bytes, block);
        EXPECT_EQ(r.value.vt, VT_I4);
        EXPECT_EQ(r.value.lVal, c.l / 2);
    }
}

TEST(DispatchTable, TextParametersArriveAsAnsiCopiesAndNullAsEmpty) {
    comtest::CodePage page(936);
    Seen seen;
    ComPtr<IDispatch> d = Over(&seen);
    // Stays owned by the test: the by-reference argument merely points at it, and it is freed at
    // the end.
    BSTR held = vq::com::BstrFromU16(u"\u4E2D");
    VARIANT byRef = Ref(VT_BSTR, &held);
    struct Case {
        Arg first;
        Arg second;
        std::string a, b;
    };
    const Case cases[] = {
        {Arg::NullText(), Arg::Text(u""), "", ""},
        {Arg::Text(u"\u4E2D\u6587"), Arg::Text(u"abc"), "\xD6\xD0\xCE\xC4", "abc"},
        {Arg::Raw(byRef), Arg::NullText(), "\xD6\xD0", ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(vq::com::host::Invoke(d.Get(), 1, {c.first, c.second}), S_OK);
        EXPECT_EQ(seen.texts, (std::vector<std::string>{c.a, c.b}));
    }
    SysFreeString(held);
}

TEST(DispatchTable, TextResultsLeaveAsNewBstrsFromAnsi) {
    comtest::CodePage page(936);
    Seen seen;
    ComPtr<IDispatch> d = Over(&seen);
    Result r;
    // The text goes from UTF-16 to ANSI, the handler appends ":-5" to the bytes, and the result is
    // converted back. The character survives because both directions use code page 936.
    ASSERT_EQ(vq::com::host::Invoke(d.Get(), 2, {Arg::Text(u"\u6587"), Arg::Long(-5)}, &r), S_OK);
    ASSERT_EQ(r.value.vt, VT_BSTR);
    EXPECT_EQ(vq::com::U16FromBstr(r.value.bstrVal), u"\u6587:-5");
}

TEST(DispatchTable, AnEntryNotBoundYetAnswersNotImplementedAfterItsChecks) {
    Seen seen;
    ComPtr<IDispatch> d = Over(&seen);
    // Count and type are checked before the missing handler is noticed, so a wrong call gets the
    // same errors as on a bound entry.
    EXPECT_EQ(vq::com::host::Invoke(d.Get(), 4, {Arg::Long(1)}), E_NOTIMPL);
    EXPECT_EQ(vq::com::host::Invoke(d.Get(), 4, {Arg::AnsiText("1")}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(vq::com::host::Invoke(d.Get(), 4, {}), DISP_E_BADPARAMCOUNT);
}

TEST(DispatchTable, BindsMemberFunctionsOfTheObject) {
    // With 3 in place of the default 2, the argument 7 gives 21, which shows that the member
    // function ran on this very object.
    Doubler doubler{3};
    ComPtr<IDispatch> d = Over(&doubler);
    Result r;
    ASSERT_EQ(vq::com::host::Invoke(d.Get(), 5, {Arg::Long(7)}, &r), S_OK);
    EXPECT_EQ(r.value.vt, VT_UI4);
    EXPECT_EQ(r.value.ulVal, 21u);
}
