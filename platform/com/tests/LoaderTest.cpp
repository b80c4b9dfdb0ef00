/*
 * Tests how COM modules are loaded, shared and ended, using a real library that counts its starts
 * and ends in the registry tree. Load hands out shared pointers, and the module ends once neither
 * a holder nor one of its objects is left. The fixture deletes the counters and the class entries
 * around a test, so counting begins at zero. The last test goes from registering the server to
 * creating its class by id.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "com/ComApi.h"
#include "com/Loader.h"
#include "com/Registry.h"
#include "com/SelfReg.h"
#include "comhost/Host.h"

using vq::com::ComPtr;
using vq::com::LoadedModule;
using vq::com::RegistryTree;

namespace {

// Key and class id must match those in the fixture module, which writes the values read here.
const char kKey[] = "HKEY_CURRENT_USER\\Software\\ComFixture";
constexpr CLSID kThing = {0x6E0C4A3B, 0x1D2F, 0x4B5A, {0x9C, 0x8D, 0x7E, 0x6F, 0x5A, 0x4B, 0x3C, 0x2D}};

// A counter that was not written yet reads as 0.
int Counted(const char* name) {
    std::string v;
    return RegistryTree::Instance().GetValue(kKey, name, &v) ? std::stoi(v) : 0;
}

class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        tree.DeleteTree(kKey);
        tree.DeleteTree(HKCR_ROOT);
    }
    void TearDown() override {
        // Comes before the deletes, because a module that ends writes its Ends value and would
        // otherwise put it back after the key was cleared.
        CoFreeUnusedLibraries();
        tree.DeleteTree(kKey);
        tree.DeleteTree(HKCR_ROOT);
    }
    RegistryTree& tree = RegistryTree::Instance();
};

} // namespace

TEST_F(Loader, StartsAModuleOnceAndEndsItWithItsLastHolder) {
    std::shared_ptr<LoadedModule> a, b;
    ASSERT_EQ(LoadedModule::Load(COM_FIXTURE_MODULE, &a), S_OK);
    ASSERT_EQ(LoadedModule::Load(COM_FIXTURE_MODULE, &b), S_OK);
    // Both loads give the same object, so there is one start, and the end waits for the second
    // reset.
    EXPECT_EQ(a.get(), b.get());
    ASSERT_NE(a->Module(), nullptr);
    EXPECT_EQ(a->Module()->Name(), "ComFixture");
    EXPECT_EQ(Counted("Starts"), 1);
    a.reset();
    EXPECT_EQ(Counted("Ends"), 0);
    b.reset();
    EXPECT_EQ(Counted("Ends"), 1);
}

TEST_F(Loader, AFailingStartFailsTheLoad) {
    ASSERT_EQ(tree.SetValue(kKey, "FailStart", "1"), S_OK);
    std::shared_ptr<LoadedModule> m;
    EXPECT_EQ(LoadedModule::Load(COM_FIXTURE_MODULE, &m), CO_E_ERRORINDLL);
    EXPECT_FALSE(m);
    EXPECT_EQ(Counted("Starts"), 0);
    // A module that refused to start is not ended either, and the next load tries the start
    // afresh.
    EXPECT_EQ(Counted("Ends"), 0);
    ASSERT_EQ(tree.SetValue(kKey, "FailStart", "0"), S_OK);
    EXPECT_EQ(LoadedModule::Load(COM_FIXTURE_MODULE, &m), S_OK);
    EXPECT_EQ(Counted("Starts"), 1);
}

TEST_F(Loader, RefusesWhatIsNoModule) {
    std::shared_ptr<LoadedModule> m;
    EXPECT_EQ(LoadedModule::Load("/nonexistent/libNothing.so", &m), CO_E_DLLNOTFOUND);
    EXPECT_EQ(LoadedModule::Load(COM_LAYER_LIBRARY, &m), CO_E_ERRORINDLL); // no entry points
    EXPECT_FALSE(m);
}

TEST_F(Loader, AModuleStaysLoadedWhileAnObjectOfItLives) {
    std::shared_ptr<LoadedModule> m;
    ASSERT_EQ(LoadedModule::Load(COM_FIXTURE_MODULE, &m), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(m->DllGetClassObject(kThing, IID_IClassFactory, factory.PutVoid()), S_OK);
    ComPtr<IUnknown> thing;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, thing.PutVoid()), S_OK);
    // With the factory released, the thing alone has to keep the module in use.
    factory.Reset();
    EXPECT_EQ(m->DllCanUnloadNow(), S_FALSE);
    m.reset();
    EXPECT_EQ(Counted("Ends"), 0);
    // Handed out again as it is, without a second start.
    ASSERT_EQ(LoadedModule::Load(COM_FIXTURE_MODULE, &m), S_OK);
    EXPECT_EQ(Counted("Starts"), 1);
    thing.Reset();
    // No object is left, but m still holds the module, so it ends at the reset that follows.
    EXPECT_EQ(m->DllCanUnloadNow(), S_OK);
    m.reset();
    EXPECT_EQ(Counted("Ends"), 1);
}

TEST_F(Loader, ClassesAreCreatedThroughTheirRegisteredServer) {
    vq::com::host::Apartment apartment;
    ComPtr<IUnknown> thing;
    EXPECT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, thing.PutVoid()),
              REGDB_E_CLASSNOTREG);
    {
        // This holder goes at the end of the block; afterwards the class is reached through its
        // registration.
        std::shared_ptr<LoadedModule> m;
        ASSERT_EQ(vq::com::host::LoadAndRegister(COM_FIXTURE_MODULE, &m), S_OK);
    }
    CLSID byName;
    ASSERT_EQ(vq::com::ClassIdFromProgId("ComFixture.Thing.1", &byName), S_OK);
    EXPECT_EQ(byName, kThing);
    EXPECT_EQ(vq::com::ClassIdFromProgId("ComFixture.Other.1", &byName), CO_E_CLASSSTRING);
    // Registering has already loaded the module and its holder is gone, so an end may have been
    // counted. The checks below therefore compare with this number and not with zero.
    int ends = Counted("Ends");
    ASSERT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, thing.PutVoid()), S_OK);
    CoFreeUnusedLibraries();
    EXPECT_EQ(Counted("Ends"), ends); // in use
    // Releasing the last object makes the module unused, so the second free call ends it where the
    // first had to leave it alone.
    thing.Reset();
    CoFreeUnusedLibraries();
    EXPECT_EQ(Counted("Ends"), ends + 1);
}
