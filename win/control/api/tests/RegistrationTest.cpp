// The control module as a host meets it: loaded, started, registered and unregistered.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "WinSockFault.h"
#include "com/Faults.h"
#include "com/Registry.h"
#include "com/SelfReg.h"
#include "comhost/Host.h"
#include "comwnd/ExecutionState.h"
#include "ctl/CtlGuids.h"
#include "ctl/ScriptingMaps.h"
#include "testsupport/TempDir.h"
#include "w32/winsock2.h"

using vq::com::ComCall;
using vq::com::ComPtr;
using vq::com::GuidText;
using vq::com::LoadedModule;
using vq::com::RegistryTree;
using vq::com::host::Arg;
using vq::com::host::Result;

namespace {

// Puts the classes root in front of a key path, giving the full path that the registry tree looks
// up.
std::string Key(const std::string& tail) {
    return HKCR_ROOT "\\" + tail;
}
// The three keys are built from the same GUID constants the module uses, so an id does not have to
// be kept as text here as well.
const std::string kControlKey = Key("CLSID\\" + GuidText(CLSID_CtlQORVIpcam));
const std::string kPageKey = Key("CLSID\\" + GuidText(CLSID_CtlQORVIpcamPropPage));
const std::string kTypeLibKey = Key("TypeLib\\" + GuidText(LIBID_CTLQORVIPCAMLib));

// Reads the registry file from disk byte for byte. Compared with the tree's own text, it shows
// whether a change was really saved and not just held in memory. A file that cannot be opened
// gives an empty string.
std::string SavedTree() {
    std::ifstream f(RegistryTree::Instance().FilePath(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Resolves links and relative parts, because the tests expect the module to register its resolved
// path. If the path cannot be resolved it comes back as given.
std::string RealPath(const char* path) {
    char real[PATH_MAX];
    return realpath(path, real) ? real : path;
}

// Holds a COM apartment, the process-wide registry tree and the loaded module for one test. SetUp
// empties the tree and clears injected faults, a test then goes through Load or Register, and
// TearDown undoes the global switches a test may have set. As `module` is declared after
// `apartment`, it is also destroyed before it.
class Module : public ::testing::Test {
protected:
    // The suite's registry file lives in a folder of its own; each test starts from an empty tree.
    static void SetUpTestSuite() {
        folder = new vq::test::TempDir("vq_ctl");
        // The tree is one object for the whole process, so opening it here points the module's
        // registration at the temporary folder as well.
        RegistryTree::Instance().Open(folder->path());
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        // The apartment is a member and so is entered before SetUp runs; without it the COM calls
        // in the tests could not work.
        ASSERT_EQ(apartment.Result(), S_OK);
        vq::com::ClearComFaults();
        ASSERT_EQ(tree.DeleteTree(HKCR_ROOT), S_OK);
    }
    void TearDown() override {
        // Faults and the WinSock switch outlive a test. They are reset here and not at the end of
        // the test body, because a failed ASSERT leaves the body early.
        vq::com::ClearComFaults();
        ctltest::gWinSockStart = ctltest::WinSockStart::AsAsked;
        // The test's own hold on the module is dropped first, so that COM can then free libraries
        // that nothing uses any more.
        module.reset();
        CoFreeUnusedLibraries();
    }
    HRESULT Load() { return LoadedModule::Load(CTL_MODULE, &module); }
    // A load that fails is returned as it is and nothing gets registered. Otherwise the result is
    // that of the module's DllRegisterServer, and the module stays loaded for the test.
    HRESULT Register() {
        HRESULT hr = Load();
        return FAILED(hr) ? hr : module->DllRegisterServer();
    }
    bool Has(const std::string& key) const { return tree.KeyExists(key); }
    // An empty name reads the key's default value. A missing value records a failure with its key
    // and gives an empty string, so the caller's comparison can still run.
    std::string Value(const std::string& key, const std::string& name = "") const {
        std::string v;
        EXPECT_TRUE(tree.GetValue(key, name, &v)) << key << " " << name;
        return v;
    }

    static vq::test::TempDir* folder;
    vq::com::host::Apartment apartment;
    RegistryTree& tree = RegistryTree::Instance();
    std::shared_ptr<LoadedModule> module;
};

vq::test::TempDir* Module::folder = nullptr;

} // namespace

TEST_F(Module, RegistersTheClassesTheTypeLibraryAndBothCategories) {
    ASSERT_EQ(Register(), S_OK);
    const std::string path = RealPath(CTL_MODULE);
    struct Entry {
        std::string key, name, value;
    };
    // Each row is a key, a value name and the text expected there. The toolbox entry is the
    // module's path followed by bitmap 223, which the Resources test looks up, and the library's
    // FLAGS value 2 is LIBFLAG_FCONTROL.
    const Entry entries[] = {
        {kControlKey, "", "CtlQORVIpcam2 Control"},
        {kControlKey + "\\InprocServer32", "", path},
        {kControlKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {kControlKey + "\\ProgID", "", "CTLQORVIPCAM.CtlQORVIpcamCtrl2.1"},
        {kControlKey + "\\MiscStatus\\1", "", "131473"},
        {kControlKey + "\\ToolboxBitmap32", "", path + ", 223"},
        {kControlKey + "\\TypeLib", "", GuidText(LIBID_CTLQORVIPCAMLib)},
        {kControlKey + "\\Version", "", "1.0"},
        {kPageKey, "", "CtlQORVIpcam2 Property Page"},
        {kPageKey + "\\InprocServer32", "", path},
        {kTypeLibKey + "\\1.0", "", "CtlQORVIpcam2 ActiveX Control module"},
        {kTypeLibKey + "\\1.0\\FLAGS", "", "2"},
        {kTypeLibKey + "\\1.0\\409\\win64", "", path},
        {Key("Interface\\" + GuidText(DIID__DCtlQORVIpcam)), "", "_DCtlQORVIpcam"},
        {Key("Interface\\" + GuidText(DIID__DCtlQORVIpcamEvents)), "", "_DCtlQORVIpcamEvents"},
        {Key("Component Categories\\" + GuidText(CATID_SafeForScripting)), "409", "Controls safely scriptable!"},
        {Key("Component Categories\\" + GuidText(CATID_SafeForInitializing)), "409",
         "Controls safely initializable from persistent data!"},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(Value(e.key, e.name), e.value) << e.key << " " << e.name;
    // This key is a marker: its presence counts, so no value is read from it.
    EXPECT_TRUE(Has(kControlKey + "\\Control"));
    for (const CATID& c : {CATID_SafeForScripting, CATID_SafeForInitializing})
        EXPECT_TRUE(Has(kControlKey + "\\Implemented Categories\\" + GuidText(c))) << GuidText(c);

    struct ProgId {
        const char16_t* name;
        CLSID clsid;
    };
    // Goes through COM's own lookup from program id to class id, which shows that the keys work
    // together and not just that they exist.
    for (const ProgId& p : {ProgId{u"CTLQORVIPCAM.CtlQORVIpcamCtrl2.1", CLSID_CtlQORVIpcam},
                            ProgId{u"CTLQORVIPCAM.CtlQORVIpcamPropPage.1", CLSID_CtlQORVIpcamPropPage}}) {
        CLSID got{};
        vq::com::Bstr name(p.name);
        ASSERT_EQ(CLSIDFromProgID(name.Get(), &got), S_OK);
        EXPECT_EQ(got, p.clsid);
    }
}

// A second registration must overwrite and not add: the saved file has to be byte for byte the
// same, and equal to the tree in memory.
TEST_F(Module, RegisteringTwiceSavesTheSameTree) {
    ASSERT_EQ(Register(), S_OK);
    std::string first = SavedTree();
    ASSERT_EQ(module->DllRegisterServer(), S_OK);
    EXPECT_EQ(SavedTree(), first);
    EXPECT_EQ(first, tree.Text());
}

TEST_F(Module, AFailingTypeLibraryRegistrationStopsBeforeTheClasses) {
    // The fault has to be set before Register, as the module registers its type library first. Its
    // E_ACCESSDENIED is not passed on; the caller gets the general SELFREG_E_TYPELIB.
    vq::com::FailComCall(ComCall::RegisterTypeLib, E_ACCESSDENIED);
    EXPECT_EQ(Register(), SELFREG_E_TYPELIB);
    EXPECT_FALSE(Has(kControlKey));
    // Neither key exists, so a failure at the first step leaves none of the later steps done.
    EXPECT_FALSE(Has(kTypeLibKey));
}

TEST_F(Module, AFailingCategoryCallComesBackUnchanged) {
    // A code that no real call would be likely to give, so finding it in the result shows it was
    // passed through and not replaced.
    const HRESULT injected = static_cast<HRESULT>(0x80045555u);
    for (ComCall call : {ComCall::RegisterCategories, ComCall::RegisterClassImplCategories}) {
        // Takes away the fault of the round before, so that exactly one of the two category calls
        // fails at a time.
        vq::com::ClearComFaults();
        vq::com::FailComCall(call, injected);
        EXPECT_EQ(Register(), injected) << static_cast<int>(call);
        EXPECT_TRUE(Has(kControlKey)); // the classes were registered before the categories
        // Whether creating the categories or tying the class to them fails, the class must not end
        // up listed under a category.
        EXPECT_FALSE(Has(kControlKey + "\\Implemented Categories"));
    }
}

TEST_F(Module, UnregisteringRemovesClassesAndTypeLibraryAndLeavesTheCategories) {
    ASSERT_EQ(Register(), S_OK);
    ASSERT_EQ(module->DllUnregisterServer(), S_OK);
    // Removal covers the class, page and library keys, both program ids and both interface
    // entries, so no key is left that names a class the module no longer offers.
    for (const std::string& gone :
         {kControlKey, kPageKey, kTypeLibKey, Key("CTLQORVIPCAM.CtlQORVIpcamCtrl2.1"),
          Key("CTLQORVIPCAM.CtlQORVIpcamPropPage.1"), Key("Interface\\" + GuidText(DIID__DCtlQORVIpcam)),
          Key("Interface\\" + GuidText(DIID__DCtlQORVIpcamEvents))})
        EXPECT_FALSE(Has(gone)) << gone;
    // A component category is shared by all controls that use it, so unregistering one control has
    // to leave its description in place.
    EXPECT_TRUE(Has(Key("Component Categories\\" + GuidText(CATID_SafeForScripting))));
    // The removal must have reached the file as well as the tree in memory.
    EXPECT_EQ(SavedTree(), tree.Text());
}

// Registration stops at its first failure, but removal goes on: the category error is kept and
// returned after the classes and the library have been taken out.
TEST_F(Module, AFailingCategoryRemovalStillRemovesTheRestAndIsReturned) {
    ASSERT_EQ(Register(), S_OK);
    const HRESULT injected = static_cast<HRESULT>(0x80046666u);
    vq::com::FailComCall(ComCall::UnRegisterClassImplCategories, injected);
    EXPECT_EQ(module->DllUnregisterServer(), injected);
    EXPECT_FALSE(Has(kControlKey));
    EXPECT_FALSE(Has(kPageKey));
    EXPECT_FALSE(Has(kTypeLibKey));
    EXPECT_FALSE(Has(Key("CTLQORVIPCAM.CtlQORVIpcamCtrl2.1")));
}

TEST_F(Module, ServesItsTwoClassesAndCountsObjectsAndLocks) {
    ASSERT_EQ(Load(), S_OK);
    constexpr CLSID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Starts as a non-null value, so the check below proves that the refused call wrote null into
    // it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(module->DllGetClassObject(other, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(module->DllCanUnloadNow(), S_OK);

    // Both factories are held until the end of the test, yet DllCanUnloadNow answers S_OK in
    // between. A factory pointer therefore does not keep the module in use; a made object or a
    // server lock does.
    ComPtr<IClassFactory> control, page;
    ASSERT_EQ(module->DllGetClassObject(CLSID_CtlQORVIpcam, IID_IClassFactory, control.PutVoid()), S_OK);
    ASSERT_EQ(module->DllGetClassObject(CLSID_CtlQORVIpcamPropPage, IID_IClassFactory, page.PutVoid()), S_OK);
    ComPtr<IUnknown> made;
    ASSERT_EQ(control->CreateInstance(nullptr, IID_IUnknown, made.PutVoid()), S_OK);
    EXPECT_EQ(module->DllCanUnloadNow(), S_FALSE); // while a control lives
    made.Reset();
    EXPECT_EQ(module->DllCanUnloadNow(), S_OK);

    // Locks are counted like objects: one lock with no object alive is enough to refuse unloading,
    // and the matching unlock allows it again.
    ASSERT_EQ(control->LockServer(TRUE), S_OK);
    EXPECT_EQ(module->DllCanUnloadNow(), S_FALSE);
    ASSERT_EQ(control->LockServer(FALSE), S_OK);
    EXPECT_EQ(module->DllCanUnloadNow(), S_OK);

    // The page's objects go into the same count as the control's. `made` was reset before, so it
    // is empty when it is filled again.
    ASSERT_EQ(page->CreateInstance(nullptr, IID_IUnknown, made.PutVoid()), S_OK);
    EXPECT_EQ(module->DllCanUnloadNow(), S_FALSE);
    made.Reset();
    EXPECT_EQ(module->DllCanUnloadNow(), S_OK);
}

TEST_F(Module, TheRegisteredPageAndControlAreCreatedFromTheirClassIds) {
    ASSERT_EQ(Register(), S_OK);
    // Drops the directly loaded module, so that the two creations below have to find it through
    // the registered class ids.
    module.reset();
    ComPtr<IUnknown> page;
    ASSERT_EQ(CoCreateInstance(CLSID_CtlQORVIpcamPropPage, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, page.PutVoid()),
              S_OK);
    ComPtr<IDispatch> control;
    ASSERT_EQ(CoCreateInstance(CLSID_CtlQORVIpcam, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control.PutVoid()),
              S_OK);
    Result r;
    // Method 134 is GetPanMode, whose stub answers -1; a call that comes back with it shows the
    // created object is the working control.
    ASSERT_EQ(vq::com::host::Invoke(control.Get(), 134, {}, &r), S_OK);
    EXPECT_EQ(r.value.lVal, -1);
}

TEST_F(Module, TheRegisteredTypeLibraryDescribesSetRtpTimeoutWhichTheMapRefuses) {
    ASSERT_EQ(Register(), S_OK);
    ComPtr<ITypeLib> lib;
    // Asks for version 1.0 in language 0x409, the pair under which the library was registered.
    ASSERT_EQ(LoadRegTypeLib(LIBID_CTLQORVIPCAMLib, 1, 0, 0x409, lib.Put()), S_OK);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(DIID__DCtlQORVIpcam, info.Put()), S_OK);
    vq::com::Bstr name(u"SetRtpTimeout"), param(u"timeout"), pan(u"GetPanMode");
    LPOLESTR names[2] = {name.Get(), param.Get()};
    MEMBERID ids[2];
    // The first name is a method and the following ones are its parameters, so ids[0] is the
    // dispatch id 78 and ids[1] the zero-based position of `timeout`.
    ASSERT_EQ(info->GetIDsOfNames(names, 2, ids), S_OK);
    EXPECT_EQ(ids[0], 78);
    EXPECT_EQ(ids[1], 0);
    names[0] = pan.Get();
    // GetPanMode stands in the dispatch map but not in the type library, the opposite case to
    // SetRtpTimeout.
    EXPECT_EQ(info->GetIDsOfNames(names, 1, ids), DISP_E_UNKNOWNNAME);

    ComPtr<IDispatch> map;
    // Built without type information, so names and ids can be resolved from the dispatch map
    // alone.
    ASSERT_EQ(vq::com::CreateTableDispatch(vq::com::LayerModule(), ctl::DispatchMap(), nullptr, nullptr, map.Put()),
              S_OK);
    EXPECT_EQ(vq::com::host::Invoke(map.Get(), 78, {Arg::Long(5000)}), DISP_E_MEMBERNOTFOUND);
    Result r;
    DISPID id = 0;
    ASSERT_EQ(vq::com::host::InvokeByName(map.Get(), "GetPanMode", {}, &r, &id), S_OK);
    EXPECT_EQ(id, 134);
    EXPECT_EQ(r.value.lVal, -1);
}

TEST_F(Module, ItsStartTakesWinSockAndItsEndGivesItBack) {
    int before = W32WinsockStartupCount();
    // Sets a known starting state. SetThreadExecutionState returns the state before the call, so
    // the call after loading reads what the module's start asked for, and at the same time clears
    // it again.
    SetThreadExecutionState(ES_CONTINUOUS);
    ASSERT_EQ(Load(), S_OK);
    EXPECT_EQ(W32WinsockStartupCount(), before + 1);
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
    module.reset();
    // Measured against the count taken at the start, because something else in the process may
    // hold WinSock too.
    EXPECT_EQ(W32WinsockStartupCount(), before);
}

TEST_F(Module, AWinSockStartThatFailsOrGivesAnotherVersionFailsTheLoadAndLeavesOthersStarted) {
    // Someone else in the process holds WinSock; the failed loads must not take that away.
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    int before = W32WinsockStartupCount();
    // By WinSock's rules a start that succeeds with another version still has to be given back,
    // while one that failed must not be. An unchanged count checks both: a missing cleanup would
    // leave it one too high, an extra one would leave it one too low.
    for (ctltest::WinSockStart how : {ctltest::WinSockStart::Fail, ctltest::WinSockStart::OldVersion}) {
        ctltest::gWinSockStart = how;
        EXPECT_EQ(Load(), CO_E_ERRORINDLL) << static_cast<int>(how);
        EXPECT_FALSE(module);
        EXPECT_EQ(W32WinsockStartupCount(), before) << static_cast<int>(how);
    }
    ctltest::gWinSockStart = ctltest::WinSockStart::AsAsked;
    // After two refused loads a normal one succeeds, so the failures left nothing behind that
    // blocks the module.
    EXPECT_EQ(Load(), S_OK);
    // Gives back the test's own start. The module still holds the one it took, until TearDown
    // releases it.
    WSACleanup();
}
