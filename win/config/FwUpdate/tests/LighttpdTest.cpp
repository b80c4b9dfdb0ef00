// Upload and progress against Debian's lighttpd with the camera's two CGIs behind Basic
// authentication, on a free loopback port. lighttpd keeps connections alive, so every call here
// must end at the end of its answer, not at the close or the time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>

#include "FwTestFiles.h"
#include "FwUpdate/FwUpdate.h"
#include "LighttpdPeer.h"
#include "testsupport/Udp.h"

using namespace fwtest;
using vq::test::LighttpdPeer;

namespace {

constexpr int32_t kTimeoutMs = 30000;

class Lighttpd : public ::testing::Test {
protected:
    static LighttpdPeer::Options options() {
        LighttpdPeer::Options o;
        o.port = vq::test::freeTcpPort();
        return o;
    }
    void SetUp() override { ASSERT_TRUE(peer_.running()) << peer_.failure(); }
    int32_t upload(const std::string& path, const char* password = "secret", int32_t timeoutMs = kTimeoutMs) {
        return DoFirmwareUpdate("camera", peer_.address().c_str(), peer_.port(), "admin", password, timeoutMs,
                                path.c_str());
    }
    int32_t progress(const char* user, const char* password) {
        return CheckFirmwareUpdateStatus("camera", peer_.address().c_str(), peer_.port(), user, password, kTimeoutMs);
    }
    LighttpdPeer peer_{options()};
    FwFiles files_;
};

TEST_F(Lighttpd, TheStoredBytesAndNameAreWhatWasSent) {
    const auto old = image(false);
    const auto neu = image(true, [](ImageSpec& s) { s.data.assign(300000, 0x42); });
    struct Case {
        const char* what;
        std::string path;
        std::vector<uint8_t> bytes;
        std::string stored;
    } cases[] = {
        {"old layout, folders left out", files_.write("old-fw.bin", old), old, "old-fw.bin"},
        {"new layout, a backslash path", files_.write("C:\\cam\\new-fw.bin", neu), neu, "new-fw.bin"},
        // A path that ends with the separator names no file: the part gets the default name.
        {"a path ending in a backslash", files_.write("fw\\", old), old, "FirmwareUpdate.bin"},
        {"quotes in the name", files_.write("fw \"q\".bin", old), old, "fw %22q%22.bin"},
    };
    std::vector<std::string> names;
    for (const auto& c : cases) {
        ASSERT_EQ(upload(c.path), 0) << c.what << "\n" << peer_.log();
        const auto stored = peer_.stored(c.stored);
        ASSERT_TRUE(stored) << c.what;
        EXPECT_TRUE(*stored == c.bytes) << c.what;
        names.push_back(c.stored);
    }
    auto storedNames = peer_.storedNames();
    std::sort(storedNames.begin(), storedNames.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(storedNames, names);
}

TEST_F(Lighttpd, AWrongPasswordGivesTheStatusCode) {
    const std::string path = files_.write("fw.bin", image(true));
    EXPECT_EQ(upload(path, "wrong"), -8);
    EXPECT_EQ(upload(path, ""), -8);
    EXPECT_TRUE(peer_.storedNames().empty());
}

TEST_F(Lighttpd, OnAKeptAliveConnectionTheCallReturnsWhenTheAnswerIsComplete) {
    const std::string path = files_.write("fw.bin", image(true));
    for (int32_t timeoutMs : {120000, -1}) {
        const auto t0 = std::chrono::steady_clock::now();
        auto call = std::async(std::launch::async, [&] { return upload(path, "secret", timeoutMs); });
        // Bounded even blocking: stopping lighttpd would end a call that missed the end.
        if (call.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            peer_.stop();
            FAIL() << "no return within 60 s with time-out " << timeoutMs;
        }
        EXPECT_EQ(call.get(), 0) << timeoutMs;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30)) << timeoutMs;
    }
    // Two requests on one connection: lighttpd did keep it alive, and each answer ended at its end.
    HttpConnectionHandle h = HTTPConnect(nullptr, peer_.address().c_str(), peer_.port(), kTimeoutMs);
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(HTTPSendRequestHeaders(h, "GET", "admin", "secret", "/cgi-bin/CgiUpdateProcess", nullptr, nullptr,
                                         kTimeoutMs),
                  0)
            << i;
        char answer[4096];
        int32_t received = 0, status = 0;
        ASSERT_EQ(HTTPReceiveResponseMessage(h, -1, answer, sizeof answer, &received), 0) << i;
        ASSERT_EQ(HTTPParseResponseMessage(answer, received, &status, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                           nullptr, nullptr, nullptr, 0),
                  0);
        EXPECT_EQ(status, 200) << i;
    }
    EXPECT_EQ(HTTPClose(h), 0);
}

TEST_F(Lighttpd, TheProgressPage) {
    peer_.setUpdating(true);
    EXPECT_EQ(progress("admin", "secret"), 1);
    EXPECT_EQ(progress("admin", "wrong"), -6);
    EXPECT_EQ(progress(nullptr, nullptr), -6);
    peer_.setUpdating(false);
    EXPECT_EQ(progress("admin", "secret"), 0);
}

} // namespace
