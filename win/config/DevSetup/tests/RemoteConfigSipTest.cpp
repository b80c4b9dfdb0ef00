// Remote configuration as the camera control carries it: a transport that sends each message as
// the body of a SIP MESSAGE through our SIP stack and hands the body of the 200 OK to the
// library's reply handler. sipp plays the camera: it checks every body and answers with a
// "return" document (tests/peers/sipp/uas_remote_config_*.xml).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "DevSetup/RemoteConfig.h"
#include "sip/eXosip.h"
#include "testsupport/Sipp.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string bodyOf(const osip_message_t* m) {
    osip_body_t* b = nullptr;
    if (!m || osip_message_get_body(m, 0, &b) != 0 || !b || !b->body) return {};
    return std::string(b->body, b->length);
}

// Our side of the signalling: one stack on loopback, and the camera's address.
struct SipCarrier {
    eXosip_t* ctx = nullptr;
    std::string from, to;
    RemoteConfigReplyHandler handler = nullptr;
    int messages = 0;
};

// Sends the text, waits for the final answer up to the time-out and gives the reply handler the
// answer's body (status 0), the failure status negated, or 1 when nothing came in time.
int32_t sipTransport(int32_t isSet, RemoteConfigHandle handle, int32_t timeoutMs, int32_t, const char* text,
                     int32_t length, void* userData) {
    SipCarrier& c = *static_cast<SipCarrier*>(userData);
    ++c.messages;
    int32_t status = 1;
    std::string answer;
    osip_message_t* message = nullptr;
    int tid = -1;
    if (eXosip_message_build_request(c.ctx, &message, "MESSAGE", c.to.c_str(), c.from.c_str(), nullptr) == 0) {
        osip_message_set_content_type(message, "text/xml");
        osip_message_set_body(message, text, static_cast<size_t>(length));
        tid = eXosip_message_send_request(c.ctx, message);
    }
    if (tid <= 0) status = -1;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (tid > 0 && status == 1 && Clock::now() < end) {
        eXosip_event_t* e = eXosip_event_wait(c.ctx, 0, 50);
        if (!e) continue;
        if (e->tid == tid && e->type == EXOSIP_MESSAGE_ANSWERED) {
            status = 0;
            answer = bodyOf(e->response);
        } else if (e->tid == tid && e->type != EXOSIP_MESSAGE_PROCEEDING) {
            status = e->response ? -e->response->status_code : -1;
        }
        eXosip_event_free(e);
    }
    return c.handler(isSet, handle, timeoutMs, status, answer.c_str(), 0, nullptr);
}

class RemoteConfigOverSip : public ::testing::Test {
protected:
    void SetUp() override {
        carrier.ctx = eXosip_malloc();
        ASSERT_EQ(eXosip_init(carrier.ctx), 0);
        ASSERT_EQ(eXosip_listen_addr(carrier.ctx, IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0), 0);
        carrier.from = "sip:control@127.0.0.1:" + std::to_string(eXosip_get_local_port(carrier.ctx));
        h = RemoteConfigInit(5000, 1);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(RemoteConfigGetReplyHandler(h, &carrier.handler), 0);
        ASSERT_EQ(RemoteConfigSetTransport(h, sipTransport), 0);
        ASSERT_EQ(RemoteConfigSetUserData(h, &carrier), 0);
        for (uint32_t id : kEntries)
            ASSERT_EQ(RemoteConfigAdd(h, id, "no", 0), 0);
    }
    void TearDown() override {
        if (h) RemoteConfigUninit(h);
        if (carrier.ctx) eXosip_quit(carrier.ctx);
    }

    // sipp on one scenario for `calls` messages; the camera's address goes to the carrier.
    bool startCamera(vq::test::Sipp& sipp, const std::string& scenario, int calls) {
        vq::test::Sipp::Run run;
        run.values = {{"@VALUE@", "yes"}};
        run.calls = calls;
        run.extra = {"-trace_logs", "-log_file", sipp.dir() + "/camera.log"};
        if (!sipp.startWith(scenario, run)) return false;
        carrier.to = "sip:camera@127.0.0.1:" + std::to_string(sipp.port());
        return true;
    }

    // Six entries of at most 110 bytes: messages of four and two.
    static constexpr uint32_t kEntries[] = {0xFD00000B, 0xFD00001A, 0xFD000029, 0xFD000032, 0xFD000033, 0xFD000034};
    SipCarrier carrier;
    RemoteConfigHandle h = nullptr;
};

TEST_F(RemoteConfigOverSip, AQueryIsAnsweredByTheCameraThroughMessages) {
    vq::test::Sipp sipp;
    ASSERT_TRUE(startCamera(sipp, "uas_remote_config_get", 2)) << sipp.log();
    ASSERT_EQ(RemoteConfigQueryExecute(h), 0) << RemoteConfigQueryErrorCode(h) << sipp.log();
    EXPECT_EQ(carrier.messages, 2);
    ASSERT_EQ(sipp.wait(10), 0) << sipp.log(); // every body passed the camera's check
    for (uint32_t id : kEntries) {
        char value[8];
        ASSERT_EQ(RemoteConfigExport(h, id, value, sizeof value), 0);
        EXPECT_STREQ(value, "yes") << std::hex << id; // the camera's, the "no" added was dropped
    }
    const std::string log = vq::test::readFile(sipp.dir() + "/camera.log");
    EXPECT_NE(log.find("asked CONFIG_VIDEO_ENABLE CONFIG_VIDEO2_ENABLE CONFIG_AUDIO_ENABLE CONFIG_ALARM_ENABLE"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("asked CONFIG_ALARM_BYDIDO CONFIG_ALARM_BYMOTION  "), std::string::npos) << log;
}

TEST_F(RemoteConfigOverSip, ACommitCarriesTheValues) {
    vq::test::Sipp sipp;
    ASSERT_TRUE(startCamera(sipp, "uas_remote_config_set", 2)) << sipp.log();
    ASSERT_EQ(RemoteConfigAdd(h, kEntries[1], "yes", 1), 0);
    ASSERT_EQ(RemoteConfigCommitExecute(h), 0) << RemoteConfigQueryErrorCode(h) << sipp.log();
    ASSERT_EQ(sipp.wait(10), 0) << sipp.log();
    const std::string log = vq::test::readFile(sipp.dir() + "/camera.log");
    EXPECT_NE(log.find("set CONFIG_VIDEO_ENABLE=no CONFIG_VIDEO2_ENABLE=yes CONFIG_AUDIO_ENABLE=no "
                       "CONFIG_ALARM_ENABLE=no"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("set CONFIG_ALARM_BYDIDO=no CONFIG_ALARM_BYMOTION=no ="), std::string::npos) << log;
}

TEST_F(RemoteConfigOverSip, ACameraThatRefusesTheMessageFailsTheQuery) {
    // A camera that answers 404: the handler records error 1 and the query fails with it.
    vq::test::Sipp sipp;
    ASSERT_TRUE(sipp.start("uas_message", {{"@STATUS@", "404"}, {"@REASON@", "Not Found"}})) << sipp.log();
    carrier.to = "sip:camera@127.0.0.1:" + std::to_string(sipp.port());
    EXPECT_EQ(RemoteConfigQueryExecute(h), -1);
    EXPECT_EQ(RemoteConfigQueryErrorCode(h), CONFIG_ERROR_REFUSED);
    EXPECT_EQ(carrier.messages, 1);
    EXPECT_EQ(sipp.wait(10), 0) << sipp.log();
}

} // namespace
