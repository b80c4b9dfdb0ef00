// libCloudAcct loaded and unloaded as the Windows application does it: sockets started on load
// and stopped on unload, and exactly its ten functions exported (the text checks it carries stay
// inside).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testsupport/SharedLibrary.h"
#include "w32/winsock2.h"

namespace {

class CloudAcctLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SetDllDirectoryA(CLOUDACCT_DIR)); }
    void TearDown() override { SetDllDirectoryA(nullptr); }
};

TEST_F(CloudAcctLibrary, StartsSocketsOnLoadAndStopsThemOnUnload) {
    const int before = W32WinsockStartupCount();
    HMODULE m = LoadLibraryA("CloudAcct.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(W32WinsockStartupCount(), before + 1);
    ASSERT_TRUE(FreeLibrary(m));
    EXPECT_EQ(W32WinsockStartupCount(), before);
}

TEST_F(CloudAcctLibrary, ExportsExactlyItsFunctions) {
    const std::set<std::string> expected = {
        "InitAcctHubModule",           "UninitAcctHubModule",    "RemoteServiceInit",    "RemoteServiceAdd",
        "RemoteServiceRemove",         "RemoteServiceRemoveAll", "RemoteServiceExecute", "RemoteServiceExport",
        "RemoteServiceQueryErrorCode", "RemoteServiceUninit",
    };
    EXPECT_EQ(vq::test::definedExports(std::string(CLOUDACCT_DIR) + "/libCloudAcct.so"), expected);
    HMODULE m = LoadLibraryA("CloudAcct");
    ASSERT_NE(m, nullptr);
    for (const std::string& name : expected)
        EXPECT_NE(GetProcAddress(m, name.c_str()), nullptr) << name;
    typedef int32_t (*ModuleProc)();
    typedef void* (*InitProc)(int32_t, int32_t, const char*, const char*, const char*, const char*);
    typedef int32_t (*UninitProc)(void*);
    auto start = reinterpret_cast<ModuleProc>(GetProcAddress(m, "InitAcctHubModule"));
    auto stop = reinterpret_cast<ModuleProc>(GetProcAddress(m, "UninitAcctHubModule"));
    auto init = reinterpret_cast<InitProc>(GetProcAddress(m, "RemoteServiceInit"));
    auto uninit = reinterpret_cast<UninitProc>(GetProcAddress(m, "RemoteServiceUninit"));
    ASSERT_TRUE(start && stop && init && uninit);
    EXPECT_EQ(start(), 0);
    // Refusals that touch no handle table: the library's table outlives its unloading on purpose.
    EXPECT_EQ(init(1000, 13, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(init(1000, 2, "en_US", "GBK", nullptr, nullptr), nullptr);
    EXPECT_EQ(uninit(nullptr), -1);
    EXPECT_EQ(stop(), 0);
    FreeLibrary(m);
}

} // namespace
