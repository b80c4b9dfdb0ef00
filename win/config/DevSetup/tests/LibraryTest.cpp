// DevSetup loaded and unloaded as the Windows application does it: sockets started on load and
// stopped on unload, its exports pinned, and Base64 that is TextCodec's.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "TextCodec/TextCodec.h"
#include "configtest/LibraryChecks.h"
#include "w32/winsock2.h"

namespace {

// Loads DevSetup at run time through the Win32 loader calls and checks it from outside: a load and
// unload raise and lower the Winsock startup count by one, the exported names match a fixed set,
// and its Base64 exports behave like the ones linked from TextCodec. The fixture points the loader
// at the build directory before each test and resets it afterwards, so the module is found by its
// bare name. The Base64 test reaches the exports through GetProcAddress and these pointer types,
// while the same names called directly are TextCodec's.
typedef char* (*EncodeProc)(const void*, int);
typedef int (*ReleaseProc)(char*);
typedef int (*DecodeProc)(void*, const char*, int);

class DevSetupLibrary : public ::testing::Test {
protected:
    // Has to come before the first LoadLibraryA of a test. A fatal failure here keeps the test
    // body from running, so a wrong directory does not show up as a failed load.
    void SetUp() override { ASSERT_TRUE(SetDllDirectoryA(DEVSETUP_DIR)); }
    // Null brings back the default search order; otherwise the directory would stay set for later
    // tests in the same process.
    void TearDown() override { SetDllDirectoryA(nullptr); }
};

TEST_F(DevSetupLibrary, StartsSocketsOnLoadAndStopsThemOnUnload) {
    // Taken as a base because the count belongs to the process and need not be zero here.
    const int before = W32WinsockStartupCount();
    HMODULE m = LoadLibraryA("DevSetup.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(W32WinsockStartupCount(), before + 1);
    // The callers do not start sockets: one can be made at once.
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    EXPECT_NE(s, INVALID_SOCKET);
    // Closed while the library is still loaded, since the unload takes back the startup this
    // socket relies on.
    if (s != INVALID_SOCKET) closesocket(s);
    ASSERT_TRUE(FreeLibrary(m));
    EXPECT_EQ(W32WinsockStartupCount(), before);
}

TEST_F(DevSetupLibrary, ExportsExactlyItsFunctions) {
    // An export added or dropped on purpose has to be changed here too. The set makes the order of
    // the names irrelevant.
    const std::set<std::string> expected = {
        "Base64Decode",
        "Base64Encode",
        "Base64Release",
        "CheckTextOfChars",
        "CheckTextOfIndependentCharSet",
        "CheckTextOfList",
        "CheckTextOutOfChars",
        "DoLocalFuncTest",
        "IsListEmpty",
        "ListAdd",
        "ListAddTail",
        "ListDel",
        "ListDelInit",
        "ListMove",
        "ListMoveTail",
        "ListSplice",
        "ListSpliceInit",
        "LocalConfigAdd",
        "LocalConfigCommitExecute",
        "LocalConfigExport",
        "LocalConfigInit",
        "LocalConfigQueryErrorCode",
        "LocalConfigQueryExecute",
        "LocalConfigRemove",
        "LocalConfigRemoveAll",
        "LocalConfigUninit",
        "LocalDeviceScanAddInfo",
        "LocalDeviceScanExecute",
        "LocalDeviceScanExportInfo",
        "LocalDeviceScanInit",
        "LocalDeviceScanQueryCount",
        "LocalDeviceScanQueryErrorCode",
        "LocalDeviceScanRemoveAllInfo",
        "LocalDeviceScanRemoveInfo",
        "LocalDeviceScanSeekToFirst",
        "LocalDeviceScanSeekToItem",
        "LocalDeviceScanSeekToNext",
        "LocalDeviceScanUninit",
        "LocalWirelessScanAddInfo",
        "LocalWirelessScanExecute",
        "LocalWirelessScanExportInfo",
        "LocalWirelessScanInit",
        "LocalWirelessScanQueryCount",
        "LocalWirelessScanQueryErrorCode",
        "LocalWirelessScanRemoveAllInfo",
        "LocalWirelessScanRemoveInfo",
        "LocalWirelessScanSeekToFirst",
        "LocalWirelessScanSeekToItem",
        "LocalWirelessScanSeekToNext",
        "LocalWirelessScanUninit",
        "RemoteConfigAdd",
        "RemoteConfigCommitExecute",
        "RemoteConfigExport",
        "RemoteConfigGetReplyHandler",
        "RemoteConfigGetTransport",
        "RemoteConfigGetUserData",
        "RemoteConfigInit",
        "RemoteConfigQueryErrorCode",
        "RemoteConfigQueryExecute",
        "RemoteConfigRemove",
        "RemoteConfigRemoveAll",
        "RemoteConfigSetReplyHandler",
        "RemoteConfigSetTransport",
        "RemoteConfigSetUserData",
        "RemoteConfigUninit",
    };
    configtest::expectExactExports(std::string(DEVSETUP_DIR) + "/libDevSetup.so", "DevSetup", expected);
}

TEST_F(DevSetupLibrary, Base64IsTextCodecs) {
    HMODULE m = LoadLibraryA("DevSetup");
    ASSERT_NE(m, nullptr);
    auto encode = reinterpret_cast<EncodeProc>(GetProcAddress(m, "Base64Encode"));
    auto release = reinterpret_cast<ReleaseProc>(GetProcAddress(m, "Base64Release"));
    auto decode = reinterpret_cast<DecodeProc>(GetProcAddress(m, "Base64Decode"));
    ASSERT_TRUE(encode && release && decode);
    // Two different addresses show that the comparisons below do not set TextCodec against itself.
    EXPECT_NE(reinterpret_cast<void*>(encode), reinterpret_cast<void*>(&Base64Encode)); // its own export
    // Lengths 0 to 3 cover each Base64 padding case. The last input needs its explicit length,
    // because its leading zero byte would otherwise end the string at once.
    const std::string inputs[] = {"", "a", "ab", "abc", "admin:secret", std::string("\x00\xFF\x10", 3)};
    for (const std::string& in : inputs) {
        char* ours = encode(in.data(), static_cast<int>(in.size()));
        char* theirs = Base64Encode(in.data(), static_cast<int>(in.size()));
        ASSERT_EQ(ours == nullptr, theirs == nullptr) << in;
        if (ours) {
            EXPECT_STREQ(ours, theirs);
        }
        // Each text goes back to the release function of the side that made it, and the two return
        // values must agree, for a null pointer as well.
        EXPECT_EQ(release(ours), Base64Release(theirs));
    }
    EXPECT_EQ(release(nullptr), Base64Release(nullptr));
    for (const char* text : {"YWRtaW46c2VjcmV0", "YWI=", "Y", "Z\xC3\xA9m9v", "", static_cast<const char*>(nullptr)}) {
        char ours[32], theirs[32];
        // Both buffers start with the same filler and are compared over all 32 bytes, though
        // decode is told 16. A difference in the bytes left untouched, or in any written past the
        // limit, therefore shows too.
        std::memset(ours, 'x', sizeof ours);
        std::memset(theirs, 'x', sizeof theirs);
        EXPECT_EQ(decode(ours, text, 16), Base64Decode(theirs, text, 16)) << (text ? text : "null");
        EXPECT_EQ(std::memcmp(ours, theirs, sizeof ours), 0) << (text ? text : "null");
    }
    FreeLibrary(m);
}

} // namespace
