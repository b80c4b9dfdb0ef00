// The script objects over a recording stand-in of the control: the method table against the
// control's dispatch map, every method reached with converted arguments, the refusals, the number
// and text conversions, the properties, and the paths the five file methods may use.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "MediaPaths.h"
#include "NpHost.h"
#include "PluginInstance.h"
#include "RecordingMethods.h"
#include "ScriptMethods.h"
#include "ctl/ScriptingMaps.h"
#include "testsupport/TempDir.h"

namespace {

using vq::nphost::Element;
using vq::nphost::NpHost;

// The members the instance uses besides the script methods.
struct ScriptControl : plugintest::RecordingMethods {
    // These do nothing and leave no entry in calls, so that list holds script calls alone even
    // though the instance uses these members as well.
    void SetHeldInPlace() {}
    void SetPluginFields(void*, void*) {}
    // Reports success without touching a window, and its counterpart below hands back no window,
    // so the tests need no window system.
    BOOL SubclassWindow(HWND) { return TRUE; }
    HWND UnsubclassWindow() { return nullptr; }
    void FreePendingNotifications() {}
};

using Instance = np::BasicPluginInstance<ScriptControl>;

NPVariant Number(int32_t value) {
    NPVariant v;
    INT32_TO_NPVARIANT(value, v);
    return v;
}
// Scripts may deliver a number as a double, so tests use this to reach the conversion to 32-bit
// integers.
NPVariant Real(double value) {
    NPVariant v;
    DOUBLE_TO_NPVARIANT(value, v);
    return v;
}
// The variant points into the text, which must outlive it.
NPVariant Text(const char* text) {
    // The length comes from strlen, so the terminator is not counted and the text ends at the
    // first zero byte.
    NPVariant v;
    STRINGN_TO_NPVARIANT(text, static_cast<uint32_t>(std::strlen(text)), v);
    return v;
}
// Borrows the string's buffer as the overload above does. Such a variant must not go to
// releasevariantvalue, which would free memory the browser never allocated.
NPVariant Text(const std::string& text) {
    NPVariant v;
    STRINGN_TO_NPVARIANT(text.data(), static_cast<uint32_t>(text.size()), v);
    return v;
}
NPVariant Boolean(bool value) {
    NPVariant v;
    BOOLEAN_TO_NPVARIANT(value, v);
    return v;
}
NPVariant Null() {
    NPVariant v;
    NULL_TO_NPVARIANT(v);
    return v;
}

// Copies by the stated length and does not rely on a terminator. The copy lets the caller release
// the variant afterwards, and a variant of another type gives a marker that makes a failed
// comparison readable.
std::string StringOf(const NPVariant& v) {
    return NPVARIANT_IS_STRING(v) ? std::string(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length)
                                  : std::string("<not a string>");
}

// Gives each test a fresh simulated browser, page element, media folder and plug-in instance.
// Tests call the window object as a page would and then look at what the control recorded.
class ScriptObjects : public ::testing::Test {
protected:
    void SetUp() override {
        // The plug-in gets the browser's function table first, because the objects created further
        // down are made through it.
        ASSERT_EQ(np::TakeBrowserFuncs(&host.BrowserTable()), NPERR_NO_ERROR);
        ASSERT_FALSE(media.path().empty());
        // Set before the instance exists, so the temporary folder applies no matter when the
        // plug-in looks the setting up.
        setenv(np::kMediaFolderSetting, media.path().c_str(), 1);
        // Keeps what the constructor prints out of the test output. The capture has to be ended
        // right after, since googletest allows only one at a time and some tests start their own.
        testing::internal::CaptureStdout();
        instance = new Instance(&element.npp);
        testing::internal::GetCapturedStdout();
        // pdata is a void pointer, so the cast to the base class must happen before the
        // assignment. Whoever reads it back as PluginScriptTarget needs the address of that base,
        // which may differ from the address of the Instance.
        element.npp.pdata = static_cast<np::PluginScriptTarget*>(instance);
        // The tests use this object without releasing it; TearDown expects it to be gone once the
        // page is closed.
        object = host.WindowPropertyObject(np::kWindowPropertyName);
        ASSERT_NE(object, nullptr);
    }
    void TearDown() override {
        // The order matters: the pointer is cleared first so that no script object can find an
        // instance that is being deleted, then the instance goes, then the page with its objects.
        element.npp.pdata = nullptr;
        delete instance;
        host.ClosePage();
        // Both counts are taken after everything has ended, so any object or browser allocation a
        // test or the plug-in forgot to release fails that test.
        EXPECT_EQ(host.LiveObjects(), 0u);
        EXPECT_EQ(host.LiveAllocations(), 0u);
        unsetenv(np::kMediaFolderSetting);
        // Undoes the switch to code page 936 that one test makes, so the results of the others do
        // not depend on the order they run in.
        W32SetACP(1252);
    }
    ScriptControl& control() { return instance->TheControl(); }
    NPIdentifier Id(const char* name) { return host.BrowserTable().getstringidentifier(name); }
    // The call on IPCAMOBJ; the result is the test's to release.
    bool Call(const char* name, const std::vector<NPVariant>& args, NPVariant* result) {
        // Starts from void, so a refused call that leaves the result alone can be recognised by
        // the type.
        VOID_TO_NPVARIANT(*result);
        // Goes through the class's function table as a browser does. An empty argument list may
        // pass a null pointer together with the count 0.
        return object->_class->invoke(object, Id(name), args.data(), static_cast<uint32_t>(args.size()), result);
    }
    // The call's number result (INT32_MIN when it was refused or is not a number).
    int32_t NumberCall(const char* name, const std::vector<NPVariant>& args) {
        NPVariant result;
        // The marker stays distinguishable because the tests set only small numbers as answers. A
        // number variant owns no memory, so nothing has to be released.
        if (!Call(name, args, &result) || !NPVARIANT_IS_INT32(result)) return std::numeric_limits<int32_t>::min();
        return NPVARIANT_TO_INT32(result);
    }
    // The call's text result, released.
    std::string TextCall(const char* name, const std::vector<NPVariant>& args) {
        NPVariant result;
        if (!Call(name, args, &result)) return "<refused>";
        // The text has to be copied before the release below frees the characters it points to.
        std::string text = StringOf(result);
        host.BrowserTable().releasevariantvalue(&result);
        return text;
    }
    // Answers an empty string when nothing was recorded, because back() on an empty vector is
    // undefined.
    std::string LastCall() { return control().calls.empty() ? std::string() : control().calls.back(); }

    NpHost host;
    Element element;
    vq::test::TempDir media{"plugin-media"};
    // Created in SetUp and deleted in TearDown. References from control() are valid only between
    // the two.
    Instance* instance = nullptr;
    NPObject* object = nullptr;
};

// The control's dispatch ids of the table's rows, in order.
std::vector<DISPID> TableDispids() {
    std::vector<DISPID> ids;
    // Ids 1 to 99 have no gaps, so the row with index 0 is id 1 and the row with index 98 is id
    // 99.
    for (DISPID id = 1; id <= 99; ++id)
        ids.push_back(id);
    // From here on ids are skipped: index 99 is id 110 and index 100 is id 112. These ten bring
    // the list to 109 entries.
    for (DISPID id : {110, 112, 113, 114, 115, 116, 117, 125, 126, 128})
        ids.push_back(id);
    return ids;
}

// Signed and unsigned numbers share one letter, so the table comparison cannot tell them apart. A
// kind that is neither number nor text becomes '?' and shows up in the compared string.
char KindLetter(VARTYPE kind) {
    return kind == vq::com::kText ? 's' : (kind == vq::com::kLong || kind == vq::com::kULong) ? 'n' : '?';
}

// Pairs each table row with the dispatch id at the same position, so inserting, removing or moving
// a row without adjusting TableDispids shifts the later pairs and fails here.
TEST(MethodTable, RowsAreTheControlsMethodsOfTheirDispatchIdsWith78OnlyInThePlugin) {
    const std::vector<DISPID> ids = TableDispids();
    // Has to stop the test on failure, because the loop indexes ids with row numbers of the table.
    ASSERT_EQ(ids.size(), np::kPluginMethodCount);
    std::set<std::string> names;
    std::vector<std::string> texts;
    for (size_t row = 0; row < np::kPluginMethodCount; ++row) {
        const np::PluginMethod& m = np::kPluginMethods[row];
        names.insert(m.name);
        if (m.result == np::MethodResult::Text) texts.push_back(m.name);
        const vq::com::DispEntry* entry = ctl::DispatchMap().Find(ids[row]);
        // The map has no entry for this id, so the row is checked against fixed values, and the
        // loop has to continue before the code below dereferences the null entry.
        if (ids[row] == 78) {
            EXPECT_EQ(entry, nullptr) << "SetRtpTimeout is a method of the plug-in's build only";
            EXPECT_STREQ(m.name, "SetRtpTimeout");
            EXPECT_STREQ(m.arguments, "n");
            continue;
        }
        ASSERT_NE(entry, nullptr) << ids[row];
        EXPECT_EQ(entry->name, m.name) << "dispid " << ids[row];
        std::string kinds;
        // Spells the parameter list in the table's own letters: one text followed by three numbers
        // becomes "snnn".
        for (VARTYPE k : entry->params)
            kinds += KindLetter(k);
        EXPECT_EQ(kinds, m.arguments) << m.name;
        EXPECT_EQ(entry->result == vq::com::kText, m.result == np::MethodResult::Text) << m.name;
    }
    // The set drops duplicates, so its size equals the row count only if no name occurs twice.
    EXPECT_EQ(names.size(), np::kPluginMethodCount) << "every name once";
    // A vector in row order, so this pins down the sequence of the text methods as well as their
    // names.
    EXPECT_EQ(texts, (std::vector<std::string>{"Invite", "RemoteConfigExport", "GetReboot", "GetVisualEffect",
                                               "GetVmdAlert", "GetDido", "QueryNumOfRtpLinks", "QueryFirmware",
                                               "GetClientVersion", "InviteEx", "GetPluginPath"}));
    // Rows the page cannot reach.
    for (const char* hidden : {"InitEx", "SetVideoPlayback", "SetVideoCallback", "GetVideoBufferingLength",
                               "ListMediaStorage", "QueryVideoRtpTraffic", "GetBorder", "GetTextColor"})
        EXPECT_EQ(names.count(hidden), 0u) << hidden;
}

// The path rows: the arguments that name files, and whether the file is a folder.
bool IsPathArgument(const std::string& method, size_t index) {
    // Indexes count from zero, so this is the third argument; the first two are expected to arrive
    // unchanged.
    if (method == "SetExceptionFilter") return index == 2;
    return index == 0 && (method == "RecordStart" || method == "SnapPicture" || method == "SetBackgroundImage" ||
                          method == "CheckDirectoryWritable");
}

// Gives every argument of every row its own value, so a row wired to the wrong method, or two
// arguments swapped, changes the recorded entry.
TEST_F(ScriptObjects, EveryMethodReachesTheControlMethodOfItsNameWithTheConvertedArguments) {
    for (size_t row = 0; row < np::kPluginMethodCount; ++row) {
        const np::PluginMethod& m = np::kPluginMethods[row];
        const std::string name = m.name;
        std::vector<std::string> texts; // alive for the call
        // The variants point into these strings. Without the reserve a growing vector would move
        // them, and short strings keep their characters inside the object, so earlier variants
        // would dangle.
        texts.reserve(np::kMaxMethodArguments);
        std::vector<NPVariant> args;
        // Two script names share one control method, so their entries begin with that method's
        // name.
        std::string expected = (name == "SetNatMode" || name == "SetNatType") ? "NotSupported(" : name + "(";
        for (size_t i = 0; m.arguments[i]; ++i) {
            if (i) expected += ", ";
            if (m.arguments[i] == 'n') {
                // Unique per row and position: row 2, index 1 gives 2 * 16 + 1 + 1 = 34. Odd
                // positions send it as a double with .75 added, here 34.75, and still expect 34,
                // which also proves the fraction is cut and not rounded.
                const int32_t value = static_cast<int32_t>(row * 16 + i + 1);
                // Integers and doubles alike.
                args.push_back(i % 2 ? Real(value + 0.75) : Number(value));
                expected += std::to_string(value);
            } else {
                texts.push_back(std::string("r").append(std::to_string(row)).append("a").append(std::to_string(i)));
                args.push_back(Text(texts.back()));
                expected += '"';
                // A relative file name is expected to arrive as a full path below the media
                // folder, while other texts arrive as sent.
                if (IsPathArgument(name, i)) expected.append(media.path()).append("/");
                expected.append(texts.back()).append("\"");
            }
        }
        expected += ")";
        control().calls.clear();
        // Differs from row to row and covers both signs: row 0 answers -50 and row 60 answers 10.
        control().numberAnswer = static_cast<int32_t>(row) - 50;
        control().textAnswer = "text " + name;
        NPVariant result;
        ASSERT_TRUE(Call(m.name, args, &result)) << name;
        ASSERT_EQ(control().calls.size(), 1u) << name;
        EXPECT_EQ(LastCall(), expected);
        if (m.result == np::MethodResult::Text) {
            EXPECT_EQ(StringOf(result), "text " + name);
        } else {
            ASSERT_TRUE(NPVARIANT_IS_INT32(result)) << name;
            EXPECT_EQ(NPVARIANT_TO_INT32(result), static_cast<int32_t>(row) - 50) << name;
        }
        // A text result belongs to the caller and would otherwise be counted as a live allocation
        // in TearDown. For a number this does nothing.
        host.BrowserTable().releasevariantvalue(&result);
        EXPECT_TRUE(object->_class->hasMethod(object, Id(m.name))) << name;
    }
    EXPECT_FALSE(object->_class->hasMethod(object, Id("InitEx")));
    EXPECT_FALSE(object->_class->hasMethod(object, Id("PluginType")));
}

TEST_F(ScriptObjects, RefusalsCallNothingAndFreeTheTextsConvertedBefore) {
    const std::string a = "account", b = "domain";
    struct Case {
        const char* name;
        std::vector<NPVariant> args;
    };
    // The argument count has to match exactly, and types are not converted into each other: "97"
    // is no number and 5 is no text. In the ten-argument case six texts come before the number in
    // last place, so the refusal happens late.
    const std::vector<Case> cases = {
        {"Init", {Number(1), Number(2)}},
        {"Init", {Number(1), Number(2), Number(3), Number(4)}},
        {"SetPayloadType", {Text("97")}},
        {"RecordStart", {Number(5)}},
        {"SetPayloadType", {Boolean(true)}},
        {"SetPayloadType", {Null()}},
        {"RecordStop", {Number(1)}},
        {"InitEx", {Number(1), Number(2), Number(3), Number(0), Number(0)}},
        // Texts converted first, then a number where a text belongs, and the reverse.
        {"SetDefaultConfigInfo",
         {Number(0), Text(a), Number(5060), Text(b), Text(a), Text(b), Number(3478), Text(a), Text(b), Number(7)}},
        {"SetTotalAlert", {Text(a), Number(1), Text(b), Real(NAN)}},
        {"SetB2BUserAuth", {Text(a), Null()}},
    };
    for (const Case& c : cases) {
        NPVariant result;
        EXPECT_FALSE(Call(c.name, c.args, &result)) << c.name << " with " << c.args.size();
        EXPECT_TRUE(NPVARIANT_IS_VOID(result));
    }
    // Checked once after the loop, since an entry from any of the cases would still be in the
    // list.
    EXPECT_TRUE(control().calls.empty());
    // An identifier of no name, and none at all.
    NPVariant result;
    EXPECT_FALSE(object->_class->invoke(object, nullptr, nullptr, 0, &result));
}

TEST_F(ScriptObjects, NumbersAreTruncatedTowardZeroAndClampedToThe32BitRange) {
    struct Case {
        NPVariant value;
        int32_t passed;
    };
    // Values beyond the range have to be clamped before the cast, because converting such a double
    // to int32_t is undefined in C++. NaN compares with nothing, so it needs a case of its own and
    // becomes 0.
    const Case cases[] = {
        {Real(97.9), 97},
        {Real(-1.5), -1},
        {Real(3e10), std::numeric_limits<int32_t>::max()},
        {Real(-3e10), std::numeric_limits<int32_t>::min()},
        {Real(NAN), 0},
        {Real(INFINITY), std::numeric_limits<int32_t>::max()},
        {Real(-0.99), 0},
        {Number(-7), -7},
    };
    for (const Case& c : cases) {
        control().calls.clear();
        EXPECT_EQ(NumberCall("SetPayloadType", {c.value}), 0);
        EXPECT_EQ(LastCall(), "SetPayloadType(" + std::to_string(c.passed) + ")");
    }
    // Unsigned parameters take the number's bits.
    control().calls.clear();
    // -1 has all 32 bits set, which read as unsigned is 4294967295.
    EXPECT_EQ(NumberCall("GetRtpAssembleMode", {Number(-1)}), 0);
    EXPECT_EQ(LastCall(), "GetRtpAssembleMode(4294967295)");
}

TEST_F(ScriptObjects, TextsReachTheControlInTheLocalCodePageAndResultsThePageInUtf8) {
    EXPECT_EQ(NumberCall("Register", {Text(""), Number(60), Number(15000)}), 0);
    EXPECT_EQ(LastCall(), "Register(\"\", 60, 15000)");
    NPVariant noCharacters;
    // A string variant may carry a null pointer with length 0. The control must still receive an
    // empty text and not a null pointer.
    STRINGN_TO_NPVARIANT(nullptr, 0, noCharacters);
    EXPECT_EQ(NumberCall("SetOEMID", {noCharacters}), 0);
    EXPECT_EQ(LastCall(), "SetOEMID(\"\")");
    // Malformed UTF-8 converts to an empty text.
    EXPECT_EQ(NumberCall("SetOEMID", {Text("\xff\xfe")}), 0);
    EXPECT_EQ(LastCall(), "SetOEMID(\"\")");

    // Three characters of three bytes each in UTF-8, and of two bytes each in the code page 936
    // form below. That is why code page 1252 gives exactly three question marks.
    const std::string name = "\xe6\x91\x84\xe5\x83\x8f\xe6\x9c\xba"; // a camera name in Chinese
    const std::string gbk = "\xc9\xe3\xcf\xf1\xbb\xfa";
    // Under code page 1252 the characters it lacks become its default character.
    EXPECT_EQ(NumberCall("DisplayMessage", {Number(0), Number(1), Text(name)}), 0);
    EXPECT_EQ(LastCall(), "DisplayMessage(0, 1, \"???\")");
    // The byte e9 is one character in code page 1252 and becomes the two bytes c3 a9 in UTF-8.
    control().textAnswer = "caf\xe9";
    EXPECT_EQ(TextCall("GetClientVersion", {}), "caf\xc3\xa9");

    ASSERT_TRUE(W32SetACP(936));
    EXPECT_EQ(NumberCall("DisplayMessage", {Number(0), Number(1), Text(name)}), 0);
    EXPECT_EQ(LastCall(), "DisplayMessage(0, 1, \"" + gbk + "\")");
    control().textAnswer = gbk;
    // Taken before the call so that the difference afterwards is exactly one, the result text;
    // anything kept from converting the argument would raise it.
    const size_t before = host.LiveAllocations();
    NPVariant result;
    ASSERT_TRUE(Call("GetDido", {Text("cam")}, &result));
    EXPECT_EQ(StringOf(result), name);
    // Reads one byte past the stated length, which is valid only because the result is allocated
    // with a terminator.
    EXPECT_EQ(result.value.stringValue.UTF8Characters[name.size()], '\0') << "zero-terminated";
    EXPECT_EQ(host.LiveAllocations(), before + 1) << "the text is in the browser's memory";
    host.BrowserTable().releasevariantvalue(&result);

    // No text, and an empty one.
    control().textAnswer.reset();
    EXPECT_EQ(TextCall("Invite", {Text("cam"), Number(60), Number(15000)}), "<NULL>");
    control().textAnswer = "";
    EXPECT_EQ(TextCall("GetPluginPath", {}), "");

    // The browser's allocator fails: the call is answered, with a void result.
    control().textAnswer = "s=0";
    // Switched on for this one call only, so the checks that follow run with a working allocator.
    // The result is void and needs no release.
    host.SetFailAllocations(true);
    ASSERT_TRUE(Call("Invite", {Text("cam"), Number(60), Number(15000)}, &result));
    host.SetFailAllocations(false);
    EXPECT_TRUE(NPVARIANT_IS_VOID(result));
}

TEST_F(ScriptObjects, PluginTypeGivesANewConstructableObjectOnEveryReadAndNew) {
    NPClass* cls = object->_class;
    EXPECT_TRUE(cls->hasProperty(object, Id("PluginType")));
    EXPECT_FALSE(cls->hasProperty(object, Id("Init")));
    // Two property reads and one construct call follow, which accounts for the three new objects
    // expected below.
    const size_t made = host.CreatedObjects();
    NPVariant first, second, third, other;
    ASSERT_TRUE(cls->getProperty(object, Id("PluginType"), &first));
    ASSERT_TRUE(cls->getProperty(object, Id("PluginType"), &second));
    ASSERT_TRUE(NPVARIANT_IS_OBJECT(first));
    ASSERT_TRUE(NPVARIANT_IS_OBJECT(second));
    EXPECT_NE(NPVARIANT_TO_OBJECT(first), NPVARIANT_TO_OBJECT(second));
    // Borrowed from first, so it must not be used after first is released at the end of the test.
    NPObject* type = NPVARIANT_TO_OBJECT(first);
    EXPECT_EQ(type->_class, np::ConstructablePluginObjectClass());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(type->_class->construct(type, nullptr, 0, &third));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Creating new ConstructablePluginObject!\n");
    ASSERT_TRUE(NPVARIANT_IS_OBJECT(third));
    EXPECT_EQ(NPVARIANT_TO_OBJECT(third)->_class, np::ConstructablePluginObjectClass());
    // Counts creations and not live objects, so a shared or reused object would show as a smaller
    // number.
    EXPECT_EQ(host.CreatedObjects(), made + 3);
    // Other names read as void; a constructable object answers nothing else.
    ASSERT_TRUE(cls->getProperty(object, Id("Other"), &other));
    EXPECT_TRUE(NPVARIANT_IS_VOID(other));
    NPVariant r;
    EXPECT_FALSE(type->_class->hasMethod(type, Id("Init")));
    EXPECT_FALSE(type->_class->invoke(type, Id("Init"), nullptr, 0, &r));
    EXPECT_FALSE(type->_class->invokeDefault(type, nullptr, 0, &r));
    EXPECT_FALSE(type->_class->hasProperty(type, Id("PluginType")));
    EXPECT_FALSE(type->_class->getProperty(type, Id("PluginType"), &r));
    // What no object does.
    NPVariant value = Number(1);
    NPIdentifier* ids = nullptr;
    uint32_t count = 0;
    EXPECT_FALSE(cls->setProperty(object, Id("PluginType"), &value));
    EXPECT_FALSE(cls->removeProperty(object, Id("PluginType")));
    EXPECT_FALSE(cls->enumerate(object, &ids, &count));
    EXPECT_FALSE(cls->construct(object, nullptr, 0, &r));
    EXPECT_FALSE(type->_class->setProperty(type, Id("x"), &value));
    // Each of these holds a reference that the caller has to give back. The variant named other is
    // void and needs nothing.
    for (NPVariant* v : {&first, &second, &third})
        host.BrowserTable().releasevariantvalue(v);
    EXPECT_TRUE(control().calls.empty());
}

TEST_F(ScriptObjects, CallingTheObjectItselfAnswersMinusOneAndACallAfterItsInstanceEndedIsRefused) {
    NPVariant result;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(object->_class->invokeDefault(object, nullptr, 0, &result));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ScriptablePluginObject default method called!\n");
    ASSERT_TRUE(NPVARIANT_IS_INT32(result));
    EXPECT_EQ(NPVARIANT_TO_INT32(result), -1);
    // The element's object behaves as IPCAMOBJ.
    NPObject* element = instance->GetScriptableObject();
    // The temporary vector lives until the end of the full expression, so its data is valid during
    // the call.
    EXPECT_EQ(element->_class->invoke(element, Id("SetNatMode"), std::vector<NPVariant>{Number(1)}.data(), 1, &result),
              true);
    EXPECT_EQ(LastCall(), "NotSupported(1)");
    host.BrowserTable().releaseobject(element);
    element = nullptr;

    // The object survives its instance and has to find out through pdata. The instance itself
    // still exists until TearDown, so the list of calls can still be read to show that nothing
    // reached the control.
    this->element.npp.pdata = nullptr; // the instance ended
    control().calls.clear();
    EXPECT_FALSE(Call("Init", {Number(0), Number(0), Number(0)}, &result));
    EXPECT_TRUE(control().calls.empty());
}

TEST(MediaPath, ConfinementTable) {
    vq::test::TempDir dir("plugin-paths");
    const std::string folder = dir.path() + "/media";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
    // A link inside the folder that leads out of it. Names below it look harmless as text, so the
    // two cases that use it can be refused only by looking at the file system.
    ASSERT_EQ(symlink("/tmp", (folder + "/out").c_str()), 0);
    struct Case {
        std::string text;
        bool isFolder;
        bool allowed;
        std::string path;
    };
    // The folder itself passes only where a folder is wanted. Components of ".." are refused even
    // if the path would come back inside, and so are empty components and control characters. A
    // sibling whose name merely starts with the folder's name is outside. Folders that do not
    // exist yet are accepted, and "./" is kept as written. An empty text is allowed and stays
    // empty.
    const std::vector<Case> cases = {
        {"clip.avi", false, true, folder + "/clip.avi"},
        {"sub/pic.jpg", false, true, folder + "/sub/pic.jpg"},
        {"new/deeper/pic.jpg", false, true, folder + "/new/deeper/pic.jpg"},
        {folder + "/sub/pic.jpg", false, true, folder + "/sub/pic.jpg"},
        {folder, true, true, folder},
        {folder, false, false, ""},
        {folder + "/", true, false, ""},
        {"", false, true, ""},
        {"../x", false, false, ""},
        {"sub/../../x", false, false, ""},
        {"..", true, false, ""},
        {folder + "/../media/x", false, false, ""},
        {folder + "x/pic.jpg", false, false, ""},
        {"/tmp/elsewhere/pic.jpg", false, false, ""},
        {"sub//pic.jpg", false, false, ""},
        {"sub/", true, false, ""},
        {"pic\x01.jpg", false, false, ""},
        {"pic\n.jpg", false, false, ""},
        {"pic\x7f.jpg", false, false, ""},
        {"out/pic.jpg", false, false, ""},
        {"out", true, false, ""},
        {"./pic.jpg", false, true, folder + "/./pic.jpg"},
    };
    for (const Case& c : cases) {
        // A value no case expects, which proves the output is written on refusal too: it is
        // emptied there and not left alone.
        std::string path = "unchanged";
        EXPECT_EQ(np::ConfineMediaPath(folder, c.text.c_str(), c.isFolder, &path), c.allowed) << c.text;
        EXPECT_EQ(path, c.path) << c.text;
    }
    std::string path;
    // MediaFolder answers an empty string when the setting is relative, so this refusal is what
    // blocks file names in that situation.
    EXPECT_FALSE(np::ConfineMediaPath("", "pic.jpg", false, &path)) << "no folder";
    EXPECT_FALSE(np::ConfineMediaPath("media", "pic.jpg", false, &path)) << "a relative folder";
}

TEST(MediaPath, TheSettingOrThePerUserDataFolder) {
    // The trailing slashes are dropped, so joining a file name with "/" gives no empty component.
    setenv(np::kMediaFolderSetting, "/srv/media//", 1);
    EXPECT_EQ(np::MediaFolder(), "/srv/media");
    // A relative setting gives no folder at all and does not fall back to the per-user one.
    setenv(np::kMediaFolderSetting, "relative", 1);
    EXPECT_EQ(np::MediaFolder(), "");
    unsetenv(np::kMediaFolderSetting);
    const char* data = getenv("XDG_DATA_HOME");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string savedData = data ? data : "";
    setenv("XDG_DATA_HOME", "/home/u/.data", 1);
    EXPECT_EQ(np::MediaFolder(), "/home/u/.data/Vistelo/npCtlQORVIpcam2");
    unsetenv("XDG_DATA_HOME");
    if (!savedData.empty()) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    setenv(np::kMediaFolderSetting, "", 1);
    // Only checks for a non-empty answer, because the per-user folder depends on the environment
    // the test runs in.
    EXPECT_NE(np::MediaFolder(), "") << "an empty setting counts as none";
    unsetenv(np::kMediaFolderSetting);
}

TEST_F(ScriptObjects, TheFiveFileMethodsReachOnlyTheMediaFolder) {
    // Shares the media folder's full path as a prefix, so a plain prefix comparison without the
    // separator would let it through.
    const std::string outside = media.path() + "-outside";
    struct Method {
        const char* name;
        size_t pathIndex;
        bool isFolder;
    };
    const Method methods[] = {{"RecordStart", 0, false},
                              {"SnapPicture", 0, false},
                              {"SetBackgroundImage", 0, false},
                              {"CheckDirectoryWritable", 0, true},
                              {"SetExceptionFilter", 2, false}};
    struct PathCase {
        std::string text;
        std::string reaches; // empty: refused with -10
    };
    // The relative and the absolute form of the same file have to reach the control as the same
    // path.
    const std::vector<PathCase> paths = {
        {"file", media.path() + "/file"},
        {media.path() + "/file", media.path() + "/file"},
        {"../x", ""},
        {outside + "/file", ""},
        {"fi\x02le", ""},
    };
    for (const Method& m : methods) {
        for (const PathCase& p : paths) {
            std::vector<NPVariant> args;
            if (std::string(m.name) == "SetExceptionFilter")
                args = {Number(1), Text("crash"), Text(p.text)};
            else
                args = {Text(p.text)};
            control().calls.clear();
            // The control would answer 0, so a -10 can only come from the check made before the
            // control is called.
            control().numberAnswer = 0;
            const int32_t answer = NumberCall(m.name, args);
            if (p.reaches.empty()) {
                EXPECT_EQ(answer, -10) << m.name << " " << p.text;
                EXPECT_TRUE(control().calls.empty()) << m.name << " " << p.text;
            } else {
                EXPECT_EQ(answer, 0) << m.name << " " << p.text;
                ASSERT_EQ(control().calls.size(), 1u);
                // Searches for the quoted path anywhere in the entry, so the check works whichever
                // argument carries it.
                EXPECT_NE(LastCall().find("\"" + p.reaches + "\""), std::string::npos) << LastCall();
            }
        }
    }
    // A refused path must not leave a trace on disk either, such as a folder created before the
    // check.
    EXPECT_FALSE(std::filesystem::exists(outside));
}

} // namespace
