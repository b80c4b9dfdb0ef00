// DevProbe loaded and unloaded as a factory program does it: sockets started on load and stopped
// on unload, exactly its thirteen exports, and text checks that are those of the other
// configuration libraries.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/TextCheck.h"
#include "configtest/LibraryChecks.h"

using namespace configtest;

namespace {

// These three types must match the exported functions exactly. The casts from GetProcAddress are
// not checked, so a wrong signature would only show when the call goes wrong.
typedef int32_t (*CheckProc)(const char*);
typedef int32_t (*CheckSetProc)(const char*, const char*);
typedef int32_t (*CheckListProc)(const char*, const char*, int32_t);

// Puts the library's directory on the search path for each test, so that it loads by its bare
// name. Passing null afterwards restores the default search order for other tests in the process.
class DevProbeLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SetDllDirectoryA(DEVPROBE_DIR)); }
    void TearDown() override { SetDllDirectoryA(nullptr); }
};

TEST_F(DevProbeLibrary, StartsSocketsOnLoadAndStopsThemOnUnload) {
    expectSocketsFollowTheLoad("DevProbe.dll");
}

TEST_F(DevProbeLibrary, ExportsExactlyItsFunctions) {
    // The comparison works both ways: an export added or dropped in the library needs the same
    // change here.
    const std::set<std::string> expected = {
        "CheckTextOfChars",    "CheckTextOfIndependentCharSet",
        "CheckTextOfList",     "CheckTextOutOfChars",
        "DoGenericConfigTest", "TestServiceAdd",
        "TestServiceExecute",  "TestServiceExport",
        "TestServiceInit",     "TestServiceQueryErrorCode",
        "TestServiceRemove",   "TestServiceRemoveAll",
        "TestServiceUninit",
    };
    expectExactExports(std::string(DEVPROBE_DIR) + "/libDevProbe.so", "DevProbe", expected);
}

TEST_F(DevProbeLibrary, TheTextChecksAreTheCommonOnes) {
    // The name has no extension; LoadLibrary adds ".dll" itself.
    HMODULE m = LoadLibraryA("DevProbe");
    ASSERT_NE(m, nullptr);
    auto independent = reinterpret_cast<CheckProc>(GetProcAddress(m, "CheckTextOfIndependentCharSet"));
    auto of = reinterpret_cast<CheckSetProc>(GetProcAddress(m, "CheckTextOfChars"));
    auto outOf = reinterpret_cast<CheckSetProc>(GetProcAddress(m, "CheckTextOutOfChars"));
    auto list = reinterpret_cast<CheckListProc>(GetProcAddress(m, "CheckTextOfList"));
    // GetProcAddress gives null for a missing name, so the test stops here before calling through
    // it.
    ASSERT_TRUE(independent && of && outOf && list);
    // If both pointers led to the same function, the comparisons below would only compare it with
    // itself.
    EXPECT_NE(reinterpret_cast<void*>(list), reinterpret_cast<void*>(&CheckTextOfList)); // its own export
    const char* texts[] = {nullptr, "", "10.77.0.1", "10.77.0.1 ", "a$b", "caf\xC3\xA9", "YES", "0x10", "31", "abc"};
    const char* sets[] = {nullptr, "", "0123456789.", CONFIG_FORBIDDEN_CHARS};
    const char* lists[] = {nullptr, "", "<1-30>", "yes|no", "a||b|", "<0-255>"};
    // Each text, null included, meets each set and each list, the lists with and without regard to
    // case. That makes 10 x 6 x 2 = 120 list comparisons.
    for (const char* t : texts) {
        const std::string trace = t ? t : "null";
        EXPECT_EQ(independent(t), CheckTextOfIndependentCharSet(t)) << trace;
        for (const char* s : sets) {
            EXPECT_EQ(of(t, s), CheckTextOfChars(t, s)) << trace;
            EXPECT_EQ(outOf(t, s), CheckTextOutOfChars(t, s)) << trace;
        }
        for (const char* l : lists)
            for (int32_t ignoreCase : {0, 1})
                EXPECT_EQ(list(t, l, ignoreCase), CheckTextOfList(t, l, ignoreCase)) << trace << " " << (l ? l : "");
    }
    // Results that tell the checks apart, not only agree.
    EXPECT_EQ(list("0x10", "<1-30>", 0), 0);
    // Only the last argument differs from the next line: "YES" matches "yes" once case is ignored.
    EXPECT_EQ(list("YES", "yes|no", 0), -1);
    EXPECT_EQ(list("YES", "yes|no", 1), 0);
    // The trailing space is the one character outside the set, so a single stray character refuses
    // the whole text.
    EXPECT_EQ(of("10.77.0.1 ", "0123456789."), -1);
    EXPECT_EQ(outOf("a$b", CONFIG_FORBIDDEN_CHARS), -1);
    EXPECT_EQ(independent("caf\xC3\xA9"), -1);
    // The four function pointers point into the library and must not be called after this.
    FreeLibrary(m);
}

} // namespace
