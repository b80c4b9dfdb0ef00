// The plug-in's build of the engine (the engine's sources under the plug-in's build policy): the
// rows in which it differs from the control module's build, each beside what that build does.
#include <gtest/gtest.h>

#include <osipparser2/sdp_message.h>

#include <string>

#include "engine/BuildPolicy.h"
#include "engine/Calls.h"
#include "engine/CameraCommands.h"
#include "engine/EngineRecords.h"
#include "engine/SipHandlers.h"

namespace {

static_assert(std::is_same_v<buildpolicy::Build, buildpolicy::PluginBuild>, "compiled with the plug-in's policy");

int32_t ParseText(const std::string& text, AnswerSdp* out) {
    sdp_message_t* sdp = nullptr;
    if (sdp_message_init(&sdp) != 0) return 99;
    if (sdp_message_parse(sdp, text.c_str()) != 0) {
        sdp_message_free(sdp);
        return 98;
    }
    const int32_t r = ParseAnswerSdp(sdp, out);
    sdp_message_free(sdp);
    return r;
}

TEST(PluginEngineBuild, TheAnswersPTimeIsPassedOver) {
    const std::string answer = "v=0\r\no=cam 7 1 IN IP4 192.0.2.2\r\ns=-\r\nc=IN IP4 192.0.2.2\r\nt=0 0\r\n"
                               "a=PTime:30\r\nm=audio 7078 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n"
                               "m=video 9078 RTP/AVP 96\r\nc=IN IP4 192.0.2.3\r\na=rtpmap:96 H264/90000\r\n";
    AnswerSdp out{};
    ASSERT_EQ(ParseText(answer, &out), ANSWER_OK);
    EXPECT_EQ(out.pTime, 0) << "the control module's build reads 30";
    EXPECT_EQ(out.videoPort, 9078) << "the rest is read as ever";
}

TEST(PluginEngineBuild, TheOfferEndsWithTheRequestsFrameSizeAndRateAndNeverNamesAMediaFile) {
    struct Case {
        int32_t code, rate;
        const char* tail;
    } cases[] = {
        {2, 15, "a=framesize:320-240\r\na=framerate:15\r\n"}, // what the plug-in's control asks first
        {1, 25, "a=framesize:640-480\r\na=framerate:25\r\n"},
        {0, 0, "a=framesize:1280-720\r\na=framerate:0\r\n"}, // a re-INVITE after an answer without them
        {3, 5, "a=framesize:160-128\r\na=framerate:5\r\n"},
        {9, 30, "a=framesize:320-240\r\na=framerate:30\r\n"},
    };
    for (const Case& c : cases) {
        CallBlock block{};
        CopyText(block.videoCodecName, "MPEG-4");
        block.videoPayloadType = 98;
        block.videoClockRate = 90000;
        CopyText(block.audioCodecName, "PCMA");
        block.audioPayloadType = 8;
        block.audioClockRate = 8000;
        block.frameSizeIndex = c.code;
        block.frameRate = c.rate;
        char body[1600];
        const int32_t n = WriteOfferSdp(OfferFromCall(block, "127.0.0.1", "link-1", 0, "rec-1.avi"), body, sizeof body);
        ASSERT_GT(n, 0);
        const std::string offer(body, static_cast<size_t>(n));
        const std::string tail = c.tail;
        ASSERT_GE(offer.size(), tail.size());
        EXPECT_EQ(offer.substr(offer.size() - tail.size()), tail) << offer;
        EXPECT_EQ(offer.find("a=MFile"), std::string::npos) << "the control module's build names the file";
        EXPECT_NE(offer.find("m=video 0 RTP/AVP 98\r\n"), std::string::npos) << "the request's payload type";
        EXPECT_NE(offer.find("a=rtpmap:98 MPEG-4/90000\r\n"), std::string::npos) << offer;
    }
}

TEST(PluginEngineBuild, MessageOperationsEndAtThirtyEight) {
    InstallCameraCommands();
    for (int32_t operation : {1, 2, 9, 16, 25, 32, 37, 38})
        EXPECT_NE(FindSipCommandOperation(SIP_COMMAND_MESSAGE, operation), nullptr) << operation;
    for (int32_t operation : {39, 40})
        EXPECT_EQ(FindSipCommandOperation(SIP_COMMAND_MESSAGE, operation), nullptr)
            << operation << ": no media storage listing or information in this build";
    EXPECT_NE(FindSipCommandOperation(SIP_COMMAND_INFO, 24), nullptr) << "the INFO operations are all there";
    SetSipCommandOperations(SIP_COMMAND_MESSAGE, nullptr, 0);
    SetSipCommandOperations(SIP_COMMAND_INFO, nullptr, 0);
}

} // namespace
