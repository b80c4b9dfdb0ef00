// FwUpdate loaded and unloaded as the Windows application does it: sockets started on load and
// stopped on unload, and exactly its eleven exports.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testsupport/SharedLibrary.h"
#include "w32/winsock2.h"

namespace {

class FwUpdateLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SetDllDirectoryA(FWUPDATE_DIR)); }
    void TearDown() override { SetDllDirectoryA(nullptr); }
};

TEST_F(FwUpdateLibrary, StartsSocketsOnLoadAndStopsThemOnUnload) {
    const int before = W32WinsockStartupCount();
    ASSERT_EQ(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), INVALID_SOCKET); // nothing started them yet
    HMODULE m = LoadLibraryA("FwUpdate.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(W32WinsockStartupCount(), before + 1);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET);
    if (s != INVALID_SOCKET) closesocket(s);
    ASSERT_TRUE(FreeLibrary(m));
    EXPECT_EQ(W32WinsockStartupCount(), before);
}

TEST_F(FwUpdateLibrary, ExportsExactlyItsElevenFunctions) {
    const std::set<std::string> expected = {
        "CheckFirmwareUpdateStatus",
        "DoFirmwareUpdate",
        "DoHTTPRequest",
        "HTTPClose",
        "HTTPConnect",
        "HTTPParseResponseMessage",
        "HTTPReceiveResponseMessage",
        "HTTPSendRequestBody",
        "HTTPSendRequestHeaders",
        "QueryFirmwareUpdateFileInfo",
        "QueryFirmwareUpdateFileInfoEx",
    };
    EXPECT_EQ(vq::test::definedExports(std::string(FWUPDATE_DIR) + "/libFwUpdate.so"), expected);
    HMODULE m = LoadLibraryA("FwUpdate");
    ASSERT_NE(m, nullptr);
    for (const std::string& name : expected)
        EXPECT_NE(GetProcAddress(m, name.c_str()), nullptr) << name;
    FreeLibrary(m);
}

} // namespace
