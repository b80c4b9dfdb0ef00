// The instance over a recording stand-in of the control: the order of what it asks of the
// control while it is built, bound, unbound and destroyed, and its references.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "NpHost.h"
#include "PluginInstance.h"
#include "RecordingMethods.h"

namespace {

// The test program supplies the module object and the started flag itself, so the instance can be
// built here without the plug-in library being loaded.
class TestModule : public vq::com::ComModule {
public:
    TestModule() : ComModule("plugin_instance_tests", nullptr) {}
};

} // namespace

namespace np {
vq::com::ComModule& PluginModule() {
    // Built at the first call and then kept, so every caller gets the same module.
    static TestModule module;
    return module;
}
bool ModuleStarted() {
    return true;
}
} // namespace np

namespace {

using vq::nphost::Element;
using vq::nphost::NpHost;

// Kept outside the control so that the entries written by its destructor can still be read after
// the instance is gone.
std::vector<std::string> gCalls;

// The members the instance uses, with the calls recorded in order, and the script methods.
struct StandInControl : plugintest::RecordingMethods {
    StandInControl() { gCalls.push_back("construct"); }
    ~StandInControl() { gCalls.push_back("destroy"); }
    void SetHeldInPlace() { gCalls.push_back("held in place"); }
    void SetPluginFields(void* instance, void* window) {
        // The instance pointer alone decides the entry: a null one is recorded as cleared,
        // whatever the window is.
        gCalls.push_back(instance ? "fields set" : "fields cleared");
        fieldInstance = instance;
        fieldWindow = window;
    }
    BOOL SubclassWindow(HWND window) {
        // Recorded before the refusal, so a refused attempt also shows in the list, while
        // subclassed stays null.
        gCalls.push_back("subclass");
        if (refuseSubclass) return FALSE;
        subclassed = window;
        return TRUE;
    }
    HWND UnsubclassWindow() {
        gCalls.push_back("unsubclass");
        // Hands the window back and forgets it in one step; a second call would return null.
        return std::exchange(subclassed, nullptr);
    }
    void FreePendingNotifications() { gCalls.push_back("free notifications"); }

    void* fieldInstance = nullptr;
    void* fieldWindow = nullptr;
    HWND subclassed = nullptr;
    bool refuseSubclass = false;
};

using Instance = np::BasicPluginInstance<StandInControl>;

class PluginInstance : public ::testing::Test {
protected:
    void SetUp() override {
        // The list is shared by all tests, so it is emptied before each one.
        gCalls.clear();
        // Each test has its own host, so the instance code must be given this host's table before
        // an instance is built.
        ASSERT_EQ(np::TakeBrowserFuncs(&host.BrowserTable()), NPERR_NO_ERROR);
    }
    void TearDown() override {
        // The page has to let go of its objects first; only then does a count of 0 show that the
        // instance gave back every reference it took.
        host.ClosePage();
        EXPECT_EQ(host.LiveObjects(), 0u);
    }
    NpHost host;
    Element element;
};

TEST_F(PluginInstance, BuildsTheControlInPlaceThenGivesItTheInstanceAndThePageWindow) {
    // The constructor prints its own check of the page objects, so the output is captured around
    // it and compared.
    testing::internal::CaptureStdout();
    {
        Instance instance(&element.npp);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Object set/get test succeeded!\n");
        EXPECT_EQ(gCalls, (std::vector<std::string>{"construct", "held in place", "fields set"}));
        EXPECT_EQ(instance.TheControl().fieldInstance, &element.npp);
        EXPECT_EQ(instance.TheControl().fieldWindow, host.WindowObject());
        EXPECT_EQ(instance.PageWindowObject(), host.WindowObject());
        EXPECT_FALSE(instance.IsInitialised());
        // Emptied as the block ends, so the comparison below holds the destructor's calls alone.
        gCalls.clear();
    }
    EXPECT_EQ(gCalls, (std::vector<std::string>{"fields cleared", "destroy"}));
}

TEST_F(PluginInstance, BindsOnlyARecordWithAWindowTheControlTakesAndUnbindsFreeingNotificationsFirst) {
    HWND window = host.CreateElementWindow();
    testing::internal::CaptureStdout();
    Instance instance(&element.npp);
    testing::internal::GetCapturedStdout();
    gCalls.clear();
    // A record that exists but whose window is null is refused just like a null record, before the
    // control hears of it.
    NPWindow none{};
    EXPECT_FALSE(instance.Init(nullptr));
    EXPECT_FALSE(instance.Init(&none));
    EXPECT_TRUE(gCalls.empty()); // the control was not asked
    instance.TheControl().refuseSubclass = true;
    NPWindow record{};
    record.window = window;
    // A refusal by the control leaves the instance unbound with no window kept, so the same record
    // can be offered again and is then accepted.
    EXPECT_FALSE(instance.Init(&record));
    EXPECT_FALSE(instance.IsInitialised());
    EXPECT_EQ(instance.Window(), nullptr);
    instance.TheControl().refuseSubclass = false;
    EXPECT_TRUE(instance.Init(&record));
    EXPECT_TRUE(instance.IsInitialised());
    EXPECT_EQ(instance.Window(), window);
    // The instance keeps the address of the caller's record and not a copy.
    EXPECT_EQ(instance.WindowRecord(), &record);
    EXPECT_EQ(instance.TheControl().subclassed, window);
    gCalls.clear();
    instance.Shut();
    // The notifications go first, while the window is still the control's; unsubclassing gives
    // that window away.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"free notifications", "unsubclass"}));
    EXPECT_FALSE(instance.IsInitialised());
    EXPECT_EQ(instance.Window(), nullptr);
}

TEST_F(PluginInstance, DestroyedWhileBoundItGivesTheWindowBackBeforeTheControlGoes) {
    HWND window = host.CreateElementWindow();
    testing::internal::CaptureStdout();
    {
        Instance instance(&element.npp);
        NPWindow record{};
        record.window = window;
        ASSERT_TRUE(instance.Init(&record));
        gCalls.clear();
    }
    testing::internal::GetCapturedStdout();
    // The destructor does the work of Shut before its own: the first two entries are those of
    // unbinding, the last two those of an instance that was never bound.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"free notifications", "unsubclass", "fields cleared", "destroy"}));
}

TEST_F(PluginInstance, TheElementObjectIsMadeOnceAndRetainedForEveryCaller) {
    testing::internal::CaptureStdout();
    NPObject* object = nullptr;
    {
        Instance instance(&element.npp);
        // Counted after construction, because building the instance creates objects of its own
        // that must not be mixed with the element object.
        const size_t before = host.CreatedObjects();
        object = instance.GetScriptableObject();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(instance.GetScriptableObject(), object);
        EXPECT_EQ(host.CreatedObjects(), before + 1);
        // One reference is the instance's and one belongs to each of the two callers. Releasing
        // the callers' two leaves the object alive on the instance's alone.
        EXPECT_EQ(object->referenceCount, 3u);
        host.BrowserTable().releaseobject(object);
        host.BrowserTable().releaseobject(object);
        EXPECT_TRUE(host.IsLive(object));
        EXPECT_EQ(host.WindowObject()->referenceCount, 2u); // the host's and the instance's
    }
    testing::internal::GetCapturedStdout();
    // With the instance gone its last reference went too. The pointer is only looked up here,
    // never followed.
    EXPECT_FALSE(host.IsLive(object));
    EXPECT_EQ(host.WindowObject()->referenceCount, 1u);
}

} // namespace
