/*
 * Checks type libraries described by a table: finding members and parameters by name, writing a
 * library to the registry tree, removing it, and the errors when there is none. One demo table
 * feeds most of this. The registration tests begin and end with an empty classes root and no
 * injected faults, because the tree and the faults are shared across tests. Several compare the
 * tree's whole text before and after a call, so a stray change under any key would show.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "com/Faults.h"
#include "com/Registry.h"
#include "com/TypeLib.h"

using vq::com::ComPtr;
using vq::com::GuidText;
using vq::com::RegistryTree;

namespace {

constexpr GUID kLib = {0xBBBB0001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID kMethods = {0xBBBB0002, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID kEvents = {0xBBBB0003, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
// In no demo table: it serves as an interface the library lacks, as one that another library owns,
// and as an unregistered library.
constexpr IID kForeign = {0xBBBB0004, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};

// Built anew for each caller. The number that starts each member is the id that lookups return: 1
// for Open, 2 for Close, 7 for Opened.
vq::com::TypeLibTable Library() {
    vq::com::TypeLibTable t;
    t.libid = kLib;
    t.name = "DemoLib";
    t.major = 1;
    t.minor = 0;
    t.lcid = 0x409;
    t.flags = LIBFLAG_FCONTROL;
    t.helpString = "Demo module";
    t.interfaces = {
        {kMethods,
         "_DDemo",
         "Demo methods",
         TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE,
         {{1, "Open", {{vq::com::kText, "path", ""}, {vq::com::kLong, "mode", ""}}, vq::com::kLong},
          {2, "Close", {}, vq::com::kLong}}},
        {kEvents, "_DDemoEvents", "Demo events", TYPEFLAG_FDISPATCHABLE, {{7, "Opened", {}, VT_EMPTY}}},
    };
    return t;
}

std::string Key(const std::string& tail) {
    return HKCR_ROOT "\\" + tail;
}

class TypeLibRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the whole root and not one key, because registration writes under both TypeLib
        // and Interface.
        tree.DeleteTree(HKCR_ROOT);
        vq::com::ClearComFaults();
    }
    void TearDown() override {
        // The test of injected failures ends without clearing its last fault and relies on this
        // call.
        vq::com::ClearComFaults();
        tree.DeleteTree(HKCR_ROOT);
    }
    RegistryTree& tree = RegistryTree::Instance();
};

} // namespace

TEST(TypeInterface, ResolvesMembersAndTheirParametersByName) {
    vq::com::TypeLibTable lib = Library();
    const vq::com::TypeInterface* itf = lib.FindInterface(kMethods);
    ASSERT_NE(itf, nullptr);
    EXPECT_EQ(lib.FindInterface(kForeign), nullptr);
    vq::com::Bstr open(u"OPEN"), mode(u"Mode"), path(u"path"), nothing(u"size");
    LPOLESTR names[3] = {open.Get(), mode.Get(), path.Get()};
    MEMBERID ids[3];
    // The first name is the member and the others are its parameters, matched without regard to
    // case. Parameters are numbered from 0 as declared (path, mode), so OPEN, Mode, path gives 1,
    // 1, 0.
    ASSERT_EQ(itf->GetIDsOfNames(names, 3, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 0);
    names[1] = nothing.Get();
    // One unknown name fails the call, but the ids that were found are still filled in and the
    // unknown one is marked.
    EXPECT_EQ(itf->GetIDsOfNames(names, 2, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);

    ComPtr<ITypeInfo> info;
    ASSERT_EQ(vq::com::CreateTypeInfo(comtest::TestModule(), *itf, info.Put()), S_OK);
    BSTR got[4] = {};
    UINT count = 0;
    // The member's name comes first and its parameters follow as declared: Open, path, mode, so
    // three of the four places are used. The strings belong to the caller, who frees them.
    ASSERT_EQ(info->GetNames(1, got, 4, &count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(vq::com::U16FromBstr(got[0]), u"Open");
    EXPECT_EQ(vq::com::U16FromBstr(got[2]), u"mode");
    for (UINT i = 0; i < count; ++i)
        SysFreeString(got[i]);
    EXPECT_EQ(info->GetNames(9, got, 4, &count), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeLibRegistration, WritesTheLibraryAndItsInterfaces) {
    ASSERT_EQ(vq::com::RegisterTypeLib(Library(), "/opt/demo/libDemo.so", "/opt/demo"), S_OK);
    const std::string version = Key("TypeLib\\" + GuidText(kLib) + "\\1.0");
    struct Expect {
        std::string key, name, value;
    };
    // The locale 0x409 becomes the key name 409, hexadecimal without a prefix, and the control
    // flag is stored as the text 2.
    const Expect expects[] = {
        {version, "", "Demo module"},
        {version + "\\FLAGS", "", "2"},
        {version + "\\409\\win64", "", "/opt/demo/libDemo.so"},
        {version + "\\HELPDIR", "", "/opt/demo"},
        {Key("Interface\\" + GuidText(kMethods)), "", "_DDemo"},
        {Key("Interface\\" + GuidText(kEvents)), "", "_DDemoEvents"},
        {Key("Interface\\" + GuidText(kEvents) + "\\ProxyStubClsid32"), "", GuidText(CLSID_PSDispatch)},
        {Key("Interface\\" + GuidText(kEvents) + "\\TypeLib"), "", GuidText(kLib)},
        {Key("Interface\\" + GuidText(kEvents) + "\\TypeLib"), "Version", "1.0"},
    };
    for (const Expect& e : expects) {
        std::string v;
        EXPECT_TRUE(tree.GetValue(e.key, e.name, &v)) << e.key;
        EXPECT_EQ(v, e.value) << e.key;
    }
    BSTR path = nullptr;
    // Only locale 0x409 is registered, yet a query for 0x804 still finds the path. The major
    // version is not relaxed in this way: 2 fails below.
    ASSERT_EQ(QueryPathOfRegTypeLib(kLib, 1, 0, 0x804, &path), S_OK);
    EXPECT_EQ(vq::com::U16FromBstr(path), u"/opt/demo/libDemo.so");
    SysFreeString(path);
    EXPECT_EQ(QueryPathOfRegTypeLib(kLib, 2, 0, 0x409, &path), TYPE_E_LIBNOTREGISTERED);

    std::string once = tree.Text();
    // Registering again must leave the tree as it was, with no doubled or changed entries.
    ASSERT_EQ(vq::com::RegisterTypeLib(Library(), "/opt/demo/libDemo.so", "/opt/demo"), S_OK);
    EXPECT_EQ(tree.Text(), once);
}

TEST_F(TypeLibRegistration, UnregisteringRemovesOnlyWhatTheLibraryRegistered) {
    // An interface whose TypeLib value names a different library; removing the demo library has to
    // leave it alone.
    ASSERT_EQ(tree.SetValue(Key("Interface\\" + GuidText(kForeign) + "\\TypeLib"), "", GuidText(kForeign)), S_OK);
    // Registration needs this parent key. Making it first puts it in the text taken before, so the
    // comparison can hold while the key stays.
    ASSERT_EQ(tree.CreateKey(Key("TypeLib")), S_OK);
    std::string before = tree.Text();
    ASSERT_EQ(vq::com::RegisterTypeLib(Library(), "/opt/demo/libDemo.so", "/opt/demo"), S_OK);
    ASSERT_EQ(UnRegisterTypeLib(kLib, 1, 0, 0x409, SYS_WIN64), S_OK);
    EXPECT_EQ(tree.Text(), before);
    // The library is already gone, so a second removal reports an error and not success.
    EXPECT_EQ(UnRegisterTypeLib(kLib, 1, 0, 0x409, SYS_WIN64), TYPE_E_REGISTRYACCESS);
}

TEST_F(TypeLibRegistration, AnInjectedFailureStopsRegistrationBeforeAnyChange) {
    // The set top bit makes this a failure code, and getting the exact value back shows that it
    // was passed on unchanged.
    const HRESULT injected = static_cast<HRESULT>(0x80041234u);
    vq::com::FailComCall(vq::com::ComCall::RegisterTypeLib, injected);
    std::string before = tree.Text();
    EXPECT_EQ(vq::com::RegisterTypeLib(Library(), "/x.so", "/"), injected);
    EXPECT_EQ(tree.Text(), before);
    vq::com::ClearComFaults();
    ASSERT_EQ(vq::com::RegisterTypeLib(Library(), "/x.so", "/"), S_OK);
    vq::com::FailComCall(vq::com::ComCall::UnRegisterTypeLib, injected);
    EXPECT_EQ(UnRegisterTypeLib(kLib, 1, 0, 0x409, SYS_WIN64), injected);
    // The failed removal must leave the library's key in place, just as the failed registration
    // added nothing.
    EXPECT_TRUE(tree.KeyExists(Key("TypeLib\\" + GuidText(kLib))));
}

TEST(TypeLibLoad, AModuleWithoutTypeLibraryGivesNone) {
    ComPtr<ITypeLib> lib;
    vq::com::Bstr missing(u"/nonexistent/libNothing.so");
    // A file that cannot be loaded and an id with no registration give different codes, so a
    // caller can tell them apart.
    EXPECT_EQ(LoadTypeLib(missing.Get(), lib.Put()), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(LoadRegTypeLib(kForeign, 1, 0, 0, lib.Put()), TYPE_E_LIBNOTREGISTERED);
}
