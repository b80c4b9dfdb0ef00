// The plug-in library in the test browser: its exports and tables, instances with their controls
// on the element windows, the page's IPCAMOBJ, and the references every object made balances.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "NpHost.h"
#include "PostBox/PostBox.h"
#include "engine/EngineMessages.h"
#include "engine/EngineRecords.h"
#include "npapi/npapi.h"
#include "testsupport/TempDir.h"
#include "w32/winsock2.h"
#include "w32/winwndext.h"

namespace {

// Raised only while one test loads its copy of the library; at other times the socket library
// starts as usual.
std::atomic<bool> gFailWinSock{false};

} // namespace

// Exported by the test program: the module's socket library start binds here first.
extern "C" int WSAStartup(WORD version, LPWSADATA data) {
    using Start = int (*)(WORD, LPWSADATA);
    // RTLD_NEXT skips this definition and finds the next one in load order; a plain look-up by
    // name could come back here and call itself. The address is looked up once and kept.
    static const Start real = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "WSAStartup"));
    // A missing real function is reported as a failed start too, so the null pointer is never
    // called.
    if (gFailWinSock.load() || !real) return WSASYSNOTREADY;
    return real(version, data);
}

namespace {

using vq::nphost::Element;
using vq::nphost::NpHost;

class Plugin : public ::testing::Test {
protected:
    // Only loads the library. Start is left to the tests, because those on the tables and on the
    // failed start call the entry points themselves.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host.Load(PLUGIN_MODULE, &error)) << error;
    }
    void TearDown() override {
        // The page still holds the IPCAMOBJ property at this point, so it has to be closed before
        // the counts can reach 0.
        host.ClosePage();
        EXPECT_EQ(host.LiveObjects(), 0u) << "objects made through the browser and never deallocated";
        EXPECT_EQ(host.LiveAllocations(), 0u);
    }
    void Start() { ASSERT_TRUE(host.Start()); }
    // An instance bound to a new element window.
    HWND NewBound(Element& element) {
        // EXPECT is used and not ASSERT, since a fatal assertion returns without a value and this
        // function has to return the window.
        EXPECT_EQ(host.NewInstance(element), NPERR_NO_ERROR);
        HWND window = host.CreateElementWindow();
        EXPECT_NE(window, nullptr);
        EXPECT_EQ(host.SetWindow(element, window), NPERR_NO_ERROR);
        return window;
    }
    // Comparing this with the browser's own procedure shows whether a control has taken over the
    // window.
    static WNDPROC ProcedureOf(HWND window) {
        return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    }
    size_t Received(HWND window, UINT message) const {
        size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise, so only messages that reached the
        // browser's procedure for this very window are counted.
        for (const auto& r : host.ElementMessages())
            n += r.window == window && r.message == message;
        return n;
    }
    NpHost host;
};

// Tables made exactly as large as the size field says, so a read past it is the sanitizer's.
template <class Table> Table* tableOfSize(size_t size) {
    // A size below the full structure still gets all of it, zeroed, so the checks can read the
    // version and entries of a refused table. A larger size gets the extra bytes. The caller frees
    // the table.
    auto* table = static_cast<Table*>(std::calloc(1, size < sizeof(Table) ? sizeof(Table) : size));
    table->size = static_cast<uint16_t>(size);
    return table;
}

// The three sizes are one byte too small, just enough, and eight bytes more than the structure.
// The last stands for a browser with a longer table, whose size field must come back unchanged.
TEST_F(Plugin, PluginTableIsRefusedBelowItsLastEntryAndFilledFromThereWithTheSizeKept) {
    EXPECT_EQ(host.getEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    struct Case {
        size_t size;
        NPError expected;
    } cases[] = {{kNPPluginFuncsMinSize - 1, NPERR_INVALID_FUNCTABLE_ERROR},
                 {kNPPluginFuncsMinSize, NPERR_NO_ERROR},
                 {sizeof(NPPluginFuncs) + 8, NPERR_NO_ERROR}};
    for (const Case& c : cases) {
        NPPluginFuncs* table = tableOfSize<NPPluginFuncs>(c.size);
        EXPECT_EQ(host.getEntryPoints(table), c.expected) << c.size;
        EXPECT_EQ(table->size, c.size);
        if (c.expected == NPERR_NO_ERROR) {
            EXPECT_EQ(table->version, 27);
            for (const void* entry :
                 {(void*)table->newp, (void*)table->destroy, (void*)table->setwindow, (void*)table->newstream,
                  (void*)table->destroystream, (void*)table->setvalue, (void*)table->asfile, (void*)table->writeready,
                  (void*)table->write, (void*)table->print, (void*)table->event, (void*)table->urlnotify,
                  (void*)table->getvalue})
                EXPECT_NE(entry, nullptr);
            EXPECT_EQ(table->javaClass, nullptr);
            // The stream, value and write entries are routines of their own.
            EXPECT_NE((void*)table->destroystream, (void*)table->newstream);
            EXPECT_NE((void*)table->setvalue, (void*)table->newstream);
        } else {
            // A refused table is left as it was: the zeros from the allocation are still there.
            EXPECT_EQ(table->version, 0);
            EXPECT_EQ(table->newp, nullptr);
        }
        std::free(table);
    }
}

TEST_F(Plugin, BrowserTableIsCheckedForSizeAndMajorVersionAndReadOnlyAsFarAsItsSize) {
    EXPECT_EQ(host.initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    struct Case {
        size_t size;
        uint16_t version;
        NPError expected;
    } cases[] = {
        {kNPNetscapeFuncsMinSize - 1, 27, NPERR_INVALID_FUNCTABLE_ERROR},
        {kNPNetscapeFuncsMinSize, 27, NPERR_NO_ERROR},
        {sizeof(NPNetscapeFuncs), 27, NPERR_NO_ERROR},
        {sizeof(NPNetscapeFuncs), (1 << 8) | 27, NPERR_INCOMPATIBLE_VERSION_ERROR},
        {sizeof(NPNetscapeFuncs), (0 << 8) | 99, NPERR_NO_ERROR},
    };
    // The high byte of the version is the major number and the low byte the minor. The value for 1
    // and 27 is refused for its major number, while 0 and 99 is accepted although the minor number
    // is higher than 27.
    for (const Case& c : cases) {
        // Exactly the bytes the size names: the copy reads no entry beyond them.
        auto* table = static_cast<NPNetscapeFuncs*>(std::malloc(c.size));
        std::memcpy(table, &host.BrowserTable(), c.size);
        // The copied bytes carry the host's own size and version, so both are overwritten after
        // the copy with those of the row.
        table->size = static_cast<uint16_t>(c.size);
        table->version = c.version;
        EXPECT_EQ(host.initialize(table), c.expected) << c.size << " " << c.version;
        std::free(table);
    }
    // The tables of the rows are freed by now, so the host's lasting table is handed over before
    // the library is shut down.
    ASSERT_EQ(host.initialize(&host.BrowserTable()), NPERR_NO_ERROR);
    EXPECT_EQ(host.npShutdown(), NPERR_NO_ERROR);
}

// None of this needs Start or an instance: the type, name and description are answered by the
// library as soon as it is loaded.
TEST_F(Plugin, AUnixHostReadsTheTypeAndTheModulesNameAndDescription) {
    ASSERT_NE(host.getMimeDescription, nullptr);
    ASSERT_NE(host.getValue, nullptr);
    EXPECT_STREQ(host.getMimeDescription(), "application/npCtlQORVIpcam2:dll:npCtlQORVIpcam2");
    const char* text = nullptr;
    EXPECT_EQ(host.getValue(nullptr, NPPVpluginNameString, &text), NPERR_NO_ERROR);
    EXPECT_STREQ(text, "NPAPI plugin of CtlQORVIpcam2");
    EXPECT_EQ(host.getValue(nullptr, NPPVpluginDescriptionString, &text), NPERR_NO_ERROR);
    EXPECT_STREQ(text, "npCtlQORVIpcam2");
    // The script object belongs to an instance, so asking the library for it gives an error, as
    // does a null place for the answer.
    EXPECT_EQ(host.getValue(nullptr, NPPVpluginScriptableNPObject, &text), NPERR_GENERIC_ERROR);
    EXPECT_EQ(host.getValue(nullptr, NPPVpluginNameString, nullptr), NPERR_GENERIC_ERROR);
}

TEST_F(Plugin, ASocketLibraryThatWillNotStartMakesEveryEntryPointAnswerAGenericError) {
    // SetUp has loaded the library with a working socket start, so that copy is let go before the
    // failing one is loaded.
    host.Unload();
    vq::test::TempDir dir("npfail");
    const std::string copy = dir.file("npCtlQORVIpcam2.so"); // a library of its own, loaded afresh
    std::filesystem::copy_file(PLUGIN_MODULE, copy);
    gFailWinSock = true;
    std::string error;
    const bool loaded = host.Load(copy, &error);
    // Lowered before the assertion, which could leave the test early and let the flag spoil the
    // tests after it. The socket start is tried during the load, so the calls below meet a failure
    // the library remembers.
    gFailWinSock = false;
    ASSERT_TRUE(loaded) << error;
    NPPluginFuncs plugin{};
    plugin.size = sizeof plugin;
    EXPECT_EQ(host.getEntryPoints(&plugin), NPERR_GENERIC_ERROR);
    // The table has a valid size, so only the failed start can explain that it is refused and left
    // empty.
    EXPECT_EQ(plugin.newp, nullptr);
    EXPECT_EQ(plugin.version, 0);
    EXPECT_EQ(host.initialize(&host.BrowserTable()), NPERR_GENERIC_ERROR);
    EXPECT_EQ(host.npShutdown(), NPERR_GENERIC_ERROR);
    EXPECT_EQ(host.getMimeDescription(), nullptr);
    const char* text = nullptr;
    EXPECT_EQ(host.getValue(nullptr, NPPVpluginNameString, &text), NPERR_GENERIC_ERROR);
    EXPECT_EQ(text, nullptr);
    // Unloaded while the temporary folder still exists, since dir is removed when the test body
    // ends.
    host.Unload();
}

// Goes through the routines three ways: with no instance, with a live one, and with a record whose
// pdata is null. The error differs, as a null instance is an invalid instance and an empty record
// a generic error.
TEST_F(Plugin, RoutinesWithAndWithoutAnInstance) {
    Start();
    const NPPluginFuncs& t = host.PluginTable();
    EXPECT_EQ(t.newp(nullptr, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(t.destroy(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    NPWindow record{};
    EXPECT_EQ(t.setwindow(nullptr, &record), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(t.getvalue(nullptr, NPPVpluginNameString, nullptr), NPERR_INVALID_INSTANCE_ERROR);

    Element element;
    testing::internal::CaptureStdout();
    ASSERT_EQ(host.NewInstance(element), NPERR_NO_ERROR);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Object set/get test succeeded!\n");
    ASSERT_NE(element.npp.pdata, nullptr);
    NPP npp = &element.npp;

    NPStream stream{};
    uint16_t type = 0;
    char bytes[100] = {};
    // The calls are made while the array is being filled, row by row, so each routine runs with
    // the instance first and then without it.
    struct Case {
        const char* name;
        int32_t withInstance, without;
    } cases[] = {
        {"new stream", t.newstream(npp, nullptr, &stream, 0, &type), t.newstream(nullptr, nullptr, &stream, 0, &type)},
        {"destroy stream", t.destroystream(npp, &stream, 0), t.destroystream(nullptr, &stream, 0)},
        {"set value", t.setvalue(npp, NPNVWindowNPObject, nullptr), t.setvalue(nullptr, NPNVWindowNPObject, nullptr)},
        {"write ready", t.writeready(npp, &stream), t.writeready(nullptr, &stream)},
        {"write", t.write(npp, &stream, 0, 100, bytes), t.write(nullptr, &stream, 0, 100, bytes)},
        {"handle event", t.event(npp, nullptr), t.event(nullptr, nullptr)},
    };
    // Both arrays follow the order of the rows above and must be changed with them. With an
    // instance, write ready offers 0x0FFFFFFF bytes and write takes all 100. Without one the 2 is
    // NPERR_INVALID_INSTANCE_ERROR, also from the two that return a byte count; the event routine
    // answers 0 either way.
    const int32_t expectedWith[] = {0, 0, 0, 0x0FFFFFFF, 100, 0};
    const int32_t expectedWithout[] = {2, 2, 2, 2, 2, 0};
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].withInstance, expectedWith[i]) << cases[i].name;
        EXPECT_EQ(cases[i].without, expectedWithout[i]) << cases[i].name;
    }
    // These three return nothing, so the test only shows that they can be called with a live
    // instance.
    t.asfile(npp, &stream, "file");
    t.print(npp, nullptr);
    t.urlnotify(npp, "url", 0, nullptr);

    // The instance's name and description, its script object, other variables.
    const char* text = nullptr;
    // The texts differ from those the library gives without an instance: the same variable is
    // answered in two places.
    EXPECT_EQ(t.getvalue(npp, NPPVpluginNameString, &text), NPERR_NO_ERROR);
    EXPECT_STREQ(text, "NPRuntimeTest");
    EXPECT_EQ(t.getvalue(npp, NPPVpluginDescriptionString, &text), NPERR_NO_ERROR);
    EXPECT_STREQ(text, "NPRuntime scriptability API test plugin");
    EXPECT_EQ(t.getvalue(npp, static_cast<NPPVariable>(3), &text), NPERR_GENERIC_ERROR);
    NPObject* first = nullptr;
    NPObject* second = nullptr;
    ASSERT_EQ(t.getvalue(npp, NPPVpluginScriptableNPObject, &first), NPERR_NO_ERROR);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->referenceCount, 2u); // the instance's and this caller's
    ASSERT_EQ(t.getvalue(npp, NPPVpluginScriptableNPObject, &second), NPERR_NO_ERROR);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->referenceCount, 3u);
    EXPECT_NE(first, host.WindowPropertyObject("IPCAMOBJ")); // the element's object is its own
    // The count falls from 3 to 1, which leaves the instance's own reference.
    host.BrowserTable().releaseobject(first);
    host.BrowserTable().releaseobject(second);
    EXPECT_TRUE(host.IsLive(first)); // the instance still holds it

    // An instance record without the plug-in's data.
    NPP_t bare{};
    EXPECT_EQ(t.getvalue(&bare, NPPVpluginNameString, &text), NPERR_GENERIC_ERROR);
    EXPECT_EQ(t.setwindow(&bare, &record), NPERR_GENERIC_ERROR);
    // With no data behind the record there is nothing to destroy, and that counts as success.
    EXPECT_EQ(t.destroy(&bare, nullptr), NPERR_NO_ERROR);

    EXPECT_EQ(host.DestroyInstance(element), NPERR_NO_ERROR);
    // The routine also clears the record's pointer, so a later call with it finds no instance
    // data.
    EXPECT_EQ(element.npp.pdata, nullptr);
    EXPECT_FALSE(host.IsLive(first));
}

TEST_F(Plugin, EveryInstanceAsksForTheSameHundredAndElevenNames) {
    Start();
    Element a, b;
    ASSERT_EQ(host.NewInstance(a), NPERR_NO_ERROR);
    const std::vector<std::string> names = host.IdentifierNames();
    EXPECT_EQ(names.size(), 111u);
    for (const char* name : {"PluginType", "IPCAMOBJ", "Init", "SetRtpTimeout", "GetPluginPath", "SetTextColor"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    // As many requests as names, so one instance asks for each name once.
    EXPECT_EQ(host.IdentifierRequests(), 111u);
    ASSERT_EQ(host.NewInstance(b), NPERR_NO_ERROR);
    // The second instance asks for all of them again, 111 more requests, but the names are the
    // same and the list of distinct ones stays at 111.
    EXPECT_EQ(host.IdentifierRequests(), 222u);
    EXPECT_EQ(host.IdentifierNames().size(), 111u);
    EXPECT_EQ(host.DestroyInstance(a), NPERR_NO_ERROR);
    EXPECT_EQ(host.DestroyInstance(b), NPERR_NO_ERROR);
}

TEST_F(Plugin, TheFirstWindowBindsOnceAndMessagesTheControlLeavesReachTheBrowsersProcedure) {
    Start();
    Element element;
    ASSERT_EQ(host.NewInstance(element), NPERR_NO_ERROR);
    // A null record is an error, while a record whose window is null is accepted and binds
    // nothing.
    EXPECT_EQ(host.PluginTable().setwindow(&element.npp, nullptr), NPERR_GENERIC_ERROR);
    EXPECT_EQ(host.SetWindow(element, nullptr), NPERR_NO_ERROR); // a record without a window: nothing bound
    HWND first = host.CreateElementWindow();
    HWND second = host.CreateElementWindow();
    // Taken before binding, as it is the value the window must have again after the instance is
    // destroyed.
    const WNDPROC browser = ProcedureOf(first);
    ASSERT_EQ(browser, NpHost::ElementProcedure());
    ASSERT_EQ(host.SetWindow(element, first), NPERR_NO_ERROR);
    EXPECT_NE(ProcedureOf(first), browser); // the control's procedure took over
    // A second window and a resize change nothing: the control stays on the first.
    ASSERT_EQ(host.SetWindow(element, second), NPERR_NO_ERROR);
    EXPECT_EQ(ProcedureOf(second), browser);
    ASSERT_EQ(host.SetWindow(element, first, 640, 480), NPERR_NO_ERROR);
    // A null window after binding does not unbind either; only destroying the instance gives the
    // window back.
    ASSERT_EQ(host.SetWindow(element, nullptr), NPERR_NO_ERROR);
    EXPECT_NE(ProcedureOf(first), browser);

    // A message the control's map does not handle goes on to the browser's procedure.
    constexpr UINT kUnhandled = WM_USER + 0x77;
    // One message goes straight to the procedure and the other through the queue, so the second
    // arrives only with the pump; together they make 2.
    SendMessageA(first, kUnhandled, 5, 6);
    PostMessageA(first, kUnhandled, 7, 8);
    host.Pump();
    EXPECT_EQ(Received(first, kUnhandled), 2u);

    EXPECT_EQ(host.DestroyInstance(element), NPERR_NO_ERROR);
    EXPECT_EQ(ProcedureOf(first), browser); // given back
    EXPECT_TRUE(IsWindow(first));           // and not destroyed with the control
    SendMessageA(first, kUnhandled, 9, 10);
    // The third message arrives without the control, which shows that the procedure given back
    // works.
    EXPECT_EQ(Received(first, kUnhandled), 3u);
}

TEST_F(Plugin, DestroyLeavesNoNotificationOfTheControlQueuedForTheWindow) {
    Start();
    Element element;
    HWND window = NewBound(element);
    ASSERT_NE(window, nullptr);
    for (int i = 0; i < 3; ++i) {
        // Once posted, the record belongs to the message and nothing here frees it. Destroying the
        // instance has to take the messages out of the queue and free each record with them.
        auto* record = static_cast<NotificationRecord*>(std::calloc(1, sizeof(NotificationRecord)));
        std::strcpy(record->kind, "Alarm");
        ASSERT_NE(LocalPostMessage(window, WM_CAM_NOTIFY, reinterpret_cast<WPARAM>(record), 0, nullptr, 0, 0, 0), 0);
    }
    EXPECT_EQ(host.DestroyInstance(element), NPERR_NO_ERROR);
    LocalMessage m{};
    // Nothing is left for the window (and the sanitizer's leak check finds no record).
    EXPECT_EQ(LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, window, WM_CAM_NOTIFY, WM_CAM_NOTIFY, 0, 0,
                               POSTBOX_PM_REMOVE),
              0);
}

TEST_F(Plugin, TwoElementsOnOnePageHoldTheirOwnReferencesAndTheLastNamesIPCAMOBJ) {
    Start();
    NPObject* page = host.WindowObject();
    // The count before either instance exists; the later checks are relative to it, so the host's
    // own references do not matter.
    const uint32_t pageRefs = page->referenceCount;
    Element a, b;
    testing::internal::CaptureStdout();
    HWND windowA = NewBound(a);
    NPObject* objectA = host.WindowPropertyObject("IPCAMOBJ");
    HWND windowB = NewBound(b);
    NPObject* objectB = host.WindowPropertyObject("IPCAMOBJ");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Object set/get test succeeded!\nObject set/get test succeeded!\n");
    ASSERT_NE(objectB, nullptr);
    EXPECT_NE(objectA, objectB);
    // Setting the property for the second element released the first object, and that was its last
    // reference. An instance therefore keeps none on its IPCAMOBJ.
    EXPECT_FALSE(host.IsLive(objectA));     // the property held the first one alone
    EXPECT_EQ(objectB->referenceCount, 1u); // the property alone holds the second
    EXPECT_EQ(page->referenceCount, pageRefs + 2);

    EXPECT_EQ(host.DestroyInstance(a), NPERR_NO_ERROR);
    // Each instance holds one reference to the page's window and gives back only its own: from two
    // above the start to one, then to none.
    EXPECT_EQ(page->referenceCount, pageRefs + 1); // the second's reference stays
    EXPECT_EQ(ProcedureOf(windowA), NpHost::ElementProcedure());
    EXPECT_NE(ProcedureOf(windowB), NpHost::ElementProcedure()); // the second still works the window
    constexpr UINT kUnhandled = WM_USER + 0x78;
    SendMessageA(windowB, kUnhandled, 0, 0);
    EXPECT_EQ(Received(windowB, kUnhandled), 1u);
    // Destroying the first instance must not take away the property, which by now names the second
    // one's object.
    EXPECT_TRUE(host.IsLive(objectB));

    EXPECT_EQ(host.DestroyInstance(b), NPERR_NO_ERROR);
    EXPECT_EQ(page->referenceCount, pageRefs);
    EXPECT_TRUE(host.IsLive(objectB)); // until the page lets the property go (TearDown)
}

TEST_F(Plugin, APageWithoutAWindowObjectStillGetsAnInstance) {
    Start();
    // Set before the instance is made, because the constructor is what asks the browser for the
    // window object. The printed check fails, but the instance is still created.
    host.SetOfferWindowObject(false);
    Element element;
    testing::internal::CaptureStdout();
    ASSERT_EQ(host.NewInstance(element), NPERR_NO_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Object set/get test FAILED!\n");
    EXPECT_EQ(host.WindowPropertyObject("IPCAMOBJ"), nullptr);
    EXPECT_EQ(host.DestroyInstance(element), NPERR_NO_ERROR);
}

// The page's calls on IPCAMOBJ reach the real control: the rows it has no method for, the file
// methods held below the media folder, and nothing once the instance ended.
TEST_F(Plugin, IpcamobjCallsTheControlAndKeepsItsFilesBelowTheMediaFolder) {
    vq::test::TempDir media("plugin-module-media");
    vq::test::TempDir outside("plugin-module-outside");
    // Set before the library starts and the control is built, so that the whole test runs with
    // this folder. It is a process-wide setting and is removed at the end.
    setenv("VQ_PLUGIN_MEDIA_FOLDER", media.path().c_str(), 1);
    Start();
    Element element;
    testing::internal::CaptureStdout();
    NewBound(element);
    testing::internal::GetCapturedStdout();
    NPObject* ipcam = host.WindowPropertyObject("IPCAMOBJ");
    ASSERT_NE(ipcam, nullptr);
    auto call = [&](const char* name, std::vector<NPVariant> args, NPVariant* result) {
        // The result starts as void, so a call that fails leaves no old value behind to be
        // mistaken for an answer.
        VOID_TO_NPVARIANT(*result);
        return ipcam->_class->invoke(ipcam, host.BrowserTable().getstringidentifier(name), args.data(),
                                     static_cast<uint32_t>(args.size()), result);
    };
    auto number = [](int32_t value) {
        NPVariant v;
        INT32_TO_NPVARIANT(value, v);
        return v;
    };
    // The variant only points at the characters, so the string has to live until the call is over.
    auto text = [](const std::string& s) {
        NPVariant v;
        STRINGN_TO_NPVARIANT(s.data(), static_cast<uint32_t>(s.size()), v);
        return v;
    };
    // INT32_MIN stands for a refused call or a result that is no integer. None of the expected
    // answers has that value, so -1 and -10 prove that the method was found and answered.
    auto answer = [&](const char* name, std::vector<NPVariant> args) {
        NPVariant result;
        if (!call(name, std::move(args), &result) || !NPVARIANT_IS_INT32(result)) return INT32_MIN;
        return NPVARIANT_TO_INT32(result);
    };
    // The control has no such method in this build, yet the page's call succeeds and brings -1
    // back instead of raising an error.
    EXPECT_EQ(answer("SetNatMode", {number(1)}), -1);
    EXPECT_EQ(answer("SetNatType", {number(2)}), -1);
    const std::string oem = "oem", crash = "crash";
    EXPECT_EQ(answer("SetOEMID", {text(oem)}), -1);
    EXPECT_EQ(answer("SetRtpTimeout", {number(3000)}), 0) << "a method of the plug-in's build of the control";
    EXPECT_EQ(answer("SetPayloadType", {number(98)}), 0);

    const std::string inside = media.path(), out = outside.path(), up = "../x.jpg", dump = outside.file("dump");
    // Two further kinds of refused name: one with a control character in it, and a full path that
    // lies outside the folder.
    const std::string bad = "pic\x01.jpg", image = outside.file("x.bmp");
    EXPECT_EQ(answer("CheckDirectoryWritable", {text(inside)}), 0);
    // The folder exists and can be written to, so -10 comes from its place outside the media
    // folder. The relative name with two dots is refused in the same way.
    EXPECT_EQ(answer("CheckDirectoryWritable", {text(out)}), -10);
    EXPECT_EQ(answer("SnapPicture", {text(up)}), -10);
    EXPECT_EQ(answer("RecordStart", {text(bad)}), -10);
    EXPECT_EQ(answer("SetBackgroundImage", {text(image)}), -10);
    EXPECT_EQ(answer("SetExceptionFilter", {number(1), text(crash), text(dump)}), -10);
    EXPECT_TRUE(std::filesystem::is_empty(outside.path())) << "nothing made outside the media folder";
    EXPECT_TRUE(std::filesystem::is_empty(media.path())) << "the folder's test write left nothing";

    NPVariant result;
    ASSERT_TRUE(call("GetPluginPath", {}, &result));
    ASSERT_TRUE(NPVARIANT_IS_STRING(result));
    EXPECT_GT(result.value.stringValue.UTF8Length, 0u);
    // The returned string belongs to the caller; without this release TearDown would still count a
    // live allocation.
    host.BrowserTable().releasevariantvalue(&result);

    // This extra reference keeps the object valid for the call after its instance is destroyed,
    // and the release below balances it.
    host.BrowserTable().retainobject(ipcam); // the page keeps its property
    EXPECT_EQ(host.DestroyInstance(element), NPERR_NO_ERROR);
    // Here invoke itself fails, unlike the missing methods above, which succeed with -1.
    EXPECT_FALSE(call("SetPayloadType", {number(97)}, &result)) << "its instance ended";
    host.BrowserTable().releaseobject(ipcam);
    unsetenv("VQ_PLUGIN_MEDIA_FOLDER");
}

} // namespace
