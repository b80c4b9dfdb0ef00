/*
 * Exercises component category registration: helper functions and the standard categories manager
 * are called, and their effect is read back from the registry tree under HKCR_ROOT. The fixture
 * empties that tree and clears injected faults before and after a test, since both outlive a
 * single test. The last test uses the fault hook, which makes one chosen manager call return a
 * given error.
 */
#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"
#include "com/CatRegister.h"
#include "com/ComApi.h"
#include "com/Faults.h"
#include "com/Registry.h"
#include "comhost/Host.h"

using vq::com::ComCall;
using vq::com::ComPtr;
using vq::com::GuidText;
using vq::com::RegistryTree;

namespace {

constexpr CLSID kClass = {0xCCCC0001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CATID kCategory = {0xCCCC0002, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};

class Categories : public ::testing::Test {
protected:
    void SetUp() override {
        // Creating the manager needs a working apartment; a fatal failure here keeps the test body
        // from running without one.
        ASSERT_EQ(apartment.Result(), S_OK);
        tree.DeleteTree(HKCR_ROOT);
        vq::com::ClearComFaults();
    }
    void TearDown() override {
        vq::com::ClearComFaults();
        tree.DeleteTree(HKCR_ROOT);
    }
    // Constructed before SetUp and destroyed after TearDown, so the apartment spans the whole
    // test.
    vq::com::host::Apartment apartment;
    RegistryTree& tree = RegistryTree::Instance();
};

// The value is named after the locale in hexadecimal, so the text for 0x409 is found under "409".
std::string Description(REFCATID catid) {
    std::string v;
    RegistryTree::Instance().GetValue(HKCR_ROOT "\\Component Categories\\" + GuidText(catid), "409", &v);
    return v;
}

} // namespace

TEST_F(Categories, DescriptionsAreCutTo127Characters) {
    const std::string longText(200, 'd');
    ASSERT_EQ(vq::com::CreateComponentCategory(kCategory, longText.c_str()), S_OK);
    // The description field has 128 units and the last is kept for the terminator, so 200
    // characters are cut to 127.
    EXPECT_EQ(Description(kCategory), std::string(127, 'd'));
    ASSERT_EQ(vq::com::CreateComponentCategory(kCategory, "Controls safely scriptable!"), S_OK);
    EXPECT_EQ(Description(kCategory), "Controls safely scriptable!");

    // The manager itself never reads past 127 units of the field.
    CATEGORYINFO info;
    info.catid = kCategory;
    info.lcid = 0x409;
    // Fills the field to its end with no terminator, so the manager has to stop by itself after
    // 127 units.
    for (OLECHAR& c : info.szDescription)
        c = 'x';
    ComPtr<ICatRegister> manager;
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                               manager.PutVoid()),
              S_OK);
    ASSERT_EQ(manager->RegisterCategories(1, &info), S_OK);
    EXPECT_EQ(Description(kCategory), std::string(127, 'x'));
}

TEST_F(Categories, ClassesAreListedUnderTheCategoriesTheyImplement) {
    const std::string list = HKCR_ROOT "\\CLSID\\" + GuidText(kClass) + "\\Implemented Categories";
    ASSERT_EQ(vq::com::RegisterCLSIDInCategory(kClass, kCategory), S_OK);
    ASSERT_EQ(vq::com::RegisterCLSIDInCategory(kClass, CATID_SafeForScripting), S_OK);
    EXPECT_TRUE(tree.KeyExists(list + "\\" + GuidText(kCategory)));
    EXPECT_TRUE(tree.KeyExists(list + "\\" + GuidText(CATID_SafeForScripting)));
    ASSERT_EQ(vq::com::UnRegisterCLSIDInCategory(kClass, kCategory), S_OK);
    EXPECT_FALSE(tree.KeyExists(list + "\\" + GuidText(kCategory)));
    // The list key stays while another category is in it and goes with the last one.
    EXPECT_TRUE(tree.KeyExists(list));
    ASSERT_EQ(vq::com::UnRegisterCLSIDInCategory(kClass, CATID_SafeForScripting), S_OK);
    EXPECT_FALSE(tree.KeyExists(list));
}

TEST_F(Categories, TheHookFailsExactlyTheChosenCall) {
    const HRESULT injected = static_cast<HRESULT>(0x80049999u);
    ComPtr<ICatRegister> m;
    ASSERT_EQ(
        CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister, m.PutVoid()),
        S_OK);
    CATEGORYINFO info;
    vq::com::FillCategoryInfo(&info, kCategory, 0x409, "demo");
    CATID id = kCategory;
    struct Call {
        ComCall which;
        std::function<HRESULT()> run;
    };
    // The lambdas capture m, info and id by reference, so they may run only while these locals
    // live.
    const std::vector<Call> calls = {
        {ComCall::RegisterCategories, [&] { return m->RegisterCategories(1, &info); }},
        {ComCall::UnRegisterCategories, [&] { return m->UnRegisterCategories(1, &id); }},
        {ComCall::RegisterClassImplCategories, [&] { return m->RegisterClassImplCategories(kClass, 1, &id); }},
        {ComCall::UnRegisterClassImplCategories, [&] { return m->UnRegisterClassImplCategories(kClass, 1, &id); }},
        {ComCall::RegisterClassReqCategories, [&] { return m->RegisterClassReqCategories(kClass, 1, &id); }},
        {ComCall::UnRegisterClassReqCategories, [&] { return m->UnRegisterClassReqCategories(kClass, 1, &id); }},
    };
    // Each of the six calls is chosen once while all six run, which gives 36 results, six of them
    // the injected code. An unregister must return S_OK even when the register before it was the
    // one made to fail and there is nothing to remove.
    for (const Call& chosen : calls) {
        // Keeps the fault of the previous round from affecting this one.
        vq::com::ClearComFaults();
        vq::com::FailComCall(chosen.which, injected);
        for (const Call& c : calls)
            EXPECT_EQ(c.run(), c.which == chosen.which ? injected : S_OK) << static_cast<int>(c.which);
    }
}
