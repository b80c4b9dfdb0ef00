// FwUpdate loaded and unloaded as the Windows application does it: sockets started on load and
// stopped on unload, and exactly its eleven exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "w32/winsock2.h"

namespace {

// The names of the defined dynamic symbols of a shared library.
std::set<std::string> definedExports(const std::string& path) {
    std::set<std::string> names;
    FILE* nm = popen(("nm -D --defined-only " + path).c_str(), "r");
    if (!nm) return names;
    char line[512];
    while (fgets(line, sizeof line, nm)) {
        char address[64], kind[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3) names.insert(name);
    }
    pclose(nm);
    return names;
}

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
    EXPECT_EQ(definedExports(std::string(FWUPDATE_DIR) + "/libFwUpdate.so"), expected);
    HMODULE m = LoadLibraryA("FwUpdate");
    ASSERT_NE(m, nullptr);
    for (const std::string& name : expected)
        EXPECT_NE(GetProcAddress(m, name.c_str()), nullptr) << name;
    FreeLibrary(m);
}

} // namespace
