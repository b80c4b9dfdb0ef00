// FwUpdate loaded and unloaded as the Windows application does it: sockets started on load and
// stopped on unload, and exactly its eleven exports.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "configtest/LibraryChecks.h"

using namespace configtest;

namespace {

class FwUpdateLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SetDllDirectoryA(FWUPDATE_DIR)); }
    void TearDown() override { SetDllDirectoryA(nullptr); }
};

TEST_F(FwUpdateLibrary, StartsSocketsOnLoadAndStopsThemOnUnload) {
    expectSocketsFollowTheLoad("FwUpdate.dll");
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
    expectExactExports(std::string(FWUPDATE_DIR) + "/libFwUpdate.so", "FwUpdate", expected);
}

} // namespace
