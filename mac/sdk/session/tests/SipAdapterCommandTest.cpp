// Camera commands through the real adapter and camera object: a live SIP event thread on loopback
// (its requests go where nothing listens), answers made as that thread makes them, and the
// command time-outs on a virtual clock. The same commands against sipp and kamailio are in the
// peer tests.
#include <gtest/gtest.h>

#include "AdapterTestUtil.h"
#include "DeviceTestUtil.h"

using namespace vq::sdk;
using namespace adaptertest;
using Cam = devicetest::Camera;

namespace {

// The answer of an INFO or MESSAGE: 200 with the body, or the failure the event thread reports.
SipRespMsgRef commandAnswer(int32_t type, const std::string& callId, int status, const std::string& body = "") {
    const bool info = type == kSipCmdInfo;
    const int32_t error = status == 200 ? 0 : (info ? kSipInCallAnswerFailed : kSipRequestAnswerFailed);
    auto r = answer(type, callId, error, sipAnswer(status, callId, info ? "5 INFO" : "1 MESSAGE", "", body));
    r->setSipCode(status);
    return r;
}

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

class Commands : public AdapterTest {
protected:
    void SetUp() override {
        vq::RunLoop::main().bindToCurrentThread();
        vq::RunLoop::main().setClock(clock);
        AdapterTest::SetUp();
    }
    void TearDown() override {
        cams.clear();
        AdapterTest::TearDown();
        vq::RunLoop::main().runUntilIdle();
        vq::RunLoop::main().setClock(vq::SystemClock::instance());
    }
    // A cloud camera of the server at 127.0.0.1:port (nobody listens there).
    Cam camera(const std::string& account, uint64_t port = 9) {
        cams.push_back(devicetest::cloudCamera(account, port));
        return cams.back();
    }
    // A camera from the LAN search: its MESSAGE goes out at once.
    Cam lanCamera(const std::string& account) {
        Cam c = camera(account);
        c.dev->isLocalDevice = true;
        c.dev->localIp = "127.0.0.1";
        c.dev->localAttribute = {{"sn", account}, {"port", "9"}, {"searchsourceip", "127.0.0.1"}};
        return c;
    }
    // Opens the camera's call with the answers the event thread would deliver.
    void intoCall(const Cam& c) {
        int64_t err = 0;
        ASSERT_TRUE(adapter->openDevice(c.dev, std::nullopt, &err)) << err;
        if (c.dev->connectionState == 1) adapter->onReceiveSipMsg(answer(kSipCmdRegister, *c.dev->registerCallID));
        ASSERT_TRUE(c.dev->inviteCallID);
        adapter->onReceiveSipMsg(inviteAnswer(*c.dev->inviteCallID));
        ASSERT_EQ(c.dev->connectionState, 5);
        c.delegate->events.clear();
    }
    void advance(double sec) {
        clock.advanceSec(sec);
        vq::RunLoop::main().runUntilIdle();
    }

    vq::VirtualClock clock;
    std::vector<Cam> cams;
};

} // namespace

// One INFO command at a time under the call's call-id; its answer reaches the camera's callback
// with the tag, a read with the answer's leaves; failures fold to 9 (-50) and 21 (-1, status 408).
TEST_F(Commands, InfoCommandsAnsweredAndRead) {
    Cam c = camera("cam-i");
    intoCall(c);
    const std::string call = *c.dev->inviteCallID;
    SdkError err = 0;
    ASSERT_TRUE(c.dev->operatePTZ(8, 0, 3, 5, Value("t1"), &err)) << err;
    RespondObjRef r = adapter->responderFor(call);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "setpan");
    EXPECT_EQ(r->userParam, std::optional<Dict>(Dict{{"optag", "t1"}}));
    EXPECT_TRUE(c.dev->inInfo);
    EXPECT_FALSE(c.dev->getBitrate(5, Value("t2"), &err)); // one INFO at a time
    EXPECT_EQ(err, -44);

    adapter->onReceiveSipMsg(commandAnswer(kSipCmdInfo, call, 200));
    EXPECT_EQ(c.events(), std::vector<std::string>{"operatePTZ ok t1"});
    EXPECT_FALSE(c.dev->inInfo);
    EXPECT_FALSE(adapter->responderFor(call));
    EXPECT_EQ(adapter->callIdSet().count(call), 1u); // the call-id is the call's

    // An answer element named "userinfo" cannot stand in for the caller's dictionary.
    ASSERT_TRUE(c.dev->getFramesize(5, Value("t2"), &err));
    adapter->onReceiveSipMsg(commandAnswer(
        kSipCmdInfo, call, 200,
        kDecl + "<ipcam><operation><method>get</method><name>framesize</name><userinfo>cam</userinfo><params>"
                "<value>2</value><userinfo><optag>x</optag></userinfo></params></operation></ipcam>"));
    EXPECT_EQ(c.events().back(), "getFramesize ok t2");
    EXPECT_EQ(c.delegate->attributes, (Dict{{"method", "get"}, {"name", "framesize"}, {"value", "2"}}));

    // A read whose answer is not XML still succeeds, with nothing read.
    ASSERT_TRUE(c.dev->getPTZAbility(5, Value("t3"), &err));
    adapter->onReceiveSipMsg(commandAnswer(kSipCmdInfo, call, 200, "pan=1"));
    EXPECT_EQ(c.events().back(), "getPTZAbility ok t3");
    EXPECT_TRUE(c.delegate->attributes.empty());

    ASSERT_TRUE(c.dev->setBitrate(512, 5, Value("t4"), &err));
    adapter->onReceiveSipMsg(commandAnswer(kSipCmdInfo, call, 486));
    EXPECT_EQ(c.events().back(), "setBitrate fail t4 -50");
    ASSERT_TRUE(c.dev->getVisualEffect(5, Value("t5"), &err));
    adapter->onReceiveSipMsg(commandAnswer(kSipCmdInfo, call, 408));
    EXPECT_EQ(c.events().back(), "getVisualEffect fail t5 -1");
    EXPECT_EQ(c.events().size(), 5u);
    advance(10); // every answer stopped its timer
    EXPECT_EQ(c.events().size(), 5u);
}

// No answer: -1 after the INFO was withdrawn, a late answer finds no one, the next INFO goes out.
// An INFO the event thread would not take (no call-id) is refused with -42.
TEST_F(Commands, InfoTimeOutAndQueueRefusal) {
    Cam c = camera("cam-t");
    intoCall(c);
    const std::string call = *c.dev->inviteCallID;
    ASSERT_TRUE(c.dev->operatePTZ(0, 1, 1, 2, Value("t"), nullptr));
    advance(2);
    EXPECT_EQ(c.events(), std::vector<std::string>{"operatePTZ fail t -1"});
    EXPECT_FALSE(adapter->responderFor(call));
    EXPECT_FALSE(c.dev->inInfo);
    adapter->onReceiveSipMsg(commandAnswer(kSipCmdInfo, call, 200));
    EXPECT_EQ(c.events().size(), 1u);
    ASSERT_TRUE(c.dev->getBitrate(2, Value("u"), nullptr));
    ASSERT_TRUE(adapter->responderFor(call));
    EXPECT_EQ(adapter->responderFor(call)->method, "getbitrate");

    Cam lost = camera("cam-lost");
    lost.dev->connectionState = 5; // in call as far as it knows, with no call-id to send in
    SdkError err = 0;
    EXPECT_FALSE(lost.dev->setFrameSize(1, 5, Value("v"), &err));
    EXPECT_EQ(err, -42);
    EXPECT_FALSE(lost.dev->inInfo);
    EXPECT_FALSE(lost.dev->infoTimer);
}

// A camera whose server is not registered: the command is accepted and waits behind the
// REGISTER, and so does another camera's of the same server, without a second REGISTER and
// without marking the registration done. The REGISTER's answer sends both; each answers or times
// out on its own.
TEST_F(Commands, ConfigurationWaitsForTheRegistration) {
    Cam a = camera("cam-a"), b = camera("cam-b");
    const Dict config{{"CONFIG_VIDEO_FPS", "25"}};
    const std::vector<std::string> names{"CONFIG_AUDIO_ENABLE"};
    SdkError err = 0;
    ASSERT_TRUE(a.dev->setGeneralConfig(&config, 5, Value("a"), &err)) << err;
    EXPECT_TRUE(a.dev->messageTimer);
    ASSERT_EQ(adapter->registerClientSet().size(), 1u);
    const SipRegisterObjRef record = adapter->registerClientSet()[0];
    EXPECT_EQ(record->state, kRegistering);
    ASSERT_TRUE(b.dev->getGeneralConfig(&names, 3, Value("b"), &err)) << err;
    EXPECT_EQ(record->state, kRegistering);
    EXPECT_EQ(adapter->stats().registersQueued, 1);
    EXPECT_EQ(adapter->stats().messagesQueued, 0);
    ASSERT_EQ(adapter->messageToSendSet().size(), 2u);
    const std::string idA = adapter->messageToSendSet()[0]->callId, idB = adapter->messageToSendSet()[1]->callId;
    EXPECT_EQ(a.dev->messageCallID, idA);
    EXPECT_EQ(b.dev->messageCallID, idB);

    adapter->onReceiveSipMsg(answer(kSipCmdRegister, *a.dev->registerCallID));
    EXPECT_EQ(record->state, kRegistered);
    EXPECT_EQ(adapter->stats().messagesQueued, 2);
    EXPECT_TRUE(adapter->messageToSendSet().empty());
    ASSERT_TRUE(adapter->responderFor(idA) && adapter->responderFor(idB));
    EXPECT_EQ(adapter->responderFor(idA)->method, "setconfig");
    EXPECT_EQ(adapter->responderFor(idB)->method, "getconfig");

    adapter->onReceiveSipMsg(commandAnswer(kSipCmdRequest, idA, 200));
    EXPECT_EQ(a.events(), std::vector<std::string>{"setGeneralConfig ok a"});
    advance(3);
    EXPECT_EQ(b.events(), std::vector<std::string>{"getGeneralConfig fail b -1"});
    EXPECT_FALSE(adapter->responderFor(idB));
    EXPECT_EQ(adapter->callIdSet().count(idB), 0u);
    advance(5);
    EXPECT_EQ(a.events().size(), 1u);
    EXPECT_EQ(b.events().size(), 1u);
}

// The registrar never answers: one -1, the waiting MESSAGE and the REGISTER nothing else waits
// for are withdrawn, and a late REGISTER answer sends nothing. The next command registers anew.
TEST_F(Commands, SilentRegistrarGivesOneTimeOutAndNoMessage) {
    Cam c = camera("cam-s");
    const Dict config{{"CONFIG_VIDEO_FPS", "25"}};
    ASSERT_TRUE(c.dev->setGeneralConfig(&config, 2, Value("s"), nullptr));
    const std::string regId = *c.dev->registerCallID;
    advance(2);
    EXPECT_EQ(c.events(), std::vector<std::string>{"setGeneralConfig fail s -1"});
    EXPECT_TRUE(adapter->messageToSendSet().empty());
    EXPECT_TRUE(adapter->registerClientSet().empty());
    EXPECT_FALSE(adapter->responderFor(regId));
    EXPECT_EQ(adapter->callIdSet().count(regId), 0u);
    EXPECT_EQ(c.dev->connectionState, 0);

    adapter->onReceiveSipMsg(answer(kSipCmdRegister, regId));
    EXPECT_EQ(adapter->stats().messagesQueued, 0);
    advance(5);
    EXPECT_EQ(c.events().size(), 1u);

    ASSERT_TRUE(c.dev->setGeneralConfig(&config, 2, Value("s2"), nullptr));
    EXPECT_EQ(adapter->stats().registersQueued, 2);
}

// Commands sent at once keep their own call-ids: one times out and is withdrawn alone, the
// others are answered; a read pairs entries and values, and cannot lose the caller's dictionary.
TEST_F(Commands, SentConfigurationCommandsAnswerIndependently) {
    Cam c = lanCamera("SN-1");
    const Dict config{{"CONFIG_USER_EXT1", "a<b&c"}};
    const std::vector<std::string> names{"CONFIG_VIDEO_FPS", "CONFIG_VIDEO_QUALITY"};
    ASSERT_TRUE(c.dev->setGeneralConfig(&config, 3, Value("x"), nullptr));
    const std::string idX = *c.dev->messageCallID;
    ASSERT_TRUE(c.dev->getGeneralConfig(&names, 6, Value("y"), nullptr));
    const std::string idY = *c.dev->messageCallID;
    ASSERT_TRUE(c.dev->setGeneralConfig(&config, 6, Value("z"), nullptr));
    const std::string idZ = *c.dev->messageCallID;
    EXPECT_EQ(adapter->stats().messagesQueued, 3);
    EXPECT_EQ(adapter->stats().registersQueued, 0);
    EXPECT_NE(idX, idY);

    advance(3);
    EXPECT_EQ(c.events(), std::vector<std::string>{"setGeneralConfig fail x -1"});
    EXPECT_FALSE(adapter->responderFor(idX));
    ASSERT_TRUE(adapter->responderFor(idY));
    EXPECT_TRUE(c.dev->inMessage);

    adapter->onReceiveSipMsg(
        commandAnswer(kSipCmdRequest, idY, 200,
                      kDecl + "<ipcam><operation><method>get</method><name>config</name><params>"
                              "<entry ID=\"1\">CONFIG_VIDEO_FPS</entry><entry ID=\"2\">CONFIG_VIDEO_QUALITY</entry>"
                              "<value ID=\"2\">4</value><entry ID=\"3\">userinfo</entry><value ID=\"3\">camera</value>"
                              "</params></operation></ipcam>"));
    EXPECT_EQ(c.events().back(), "getGeneralConfig ok y");
    EXPECT_EQ(c.delegate->attributes, (Dict{{"method", "get"}, {"name", "config"}, {"CONFIG_VIDEO_QUALITY", "4"}}));
    adapter->onReceiveSipMsg(commandAnswer(kSipCmdRequest, idZ, 486));
    EXPECT_EQ(c.events().back(), "setGeneralConfig fail z -50");
    EXPECT_FALSE(c.dev->inMessage);
    advance(10);
    EXPECT_EQ(c.events().size(), 3u);
}

// A camera's own MESSAGE goes to the cameras whose SIP account is its From user, read as a
// command body; a MESSAGE from anyone else reaches no camera.
TEST_F(Commands, NotificationGoesToTheCameraOfItsFromUser) {
    Cam n = camera("cam-n"), o = camera("cam-o");
    auto incoming = [](const std::string& from, const std::string& body) {
        auto r = event(kSipCmdIncoming, "n1@127.0.0.1", 0);
        r->setSipMsgStr("MESSAGE sip:viewer@127.0.0.1:4000 SIP/2.0\r\n"
                        "Via: SIP/2.0/UDP 127.0.0.1:5090;branch=z9hG4bK7\r\n"
                        "From: <sip:" +
                        from +
                        "@127.0.0.1:5090>;tag=9\r\nTo: <sip:viewer@127.0.0.1:4000>\r\n"
                        "Call-ID: n1@127.0.0.1\r\nCSeq: 1 MESSAGE\r\nContent-Type: text/xml\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
        return r;
    };
    const std::string body =
        kDecl +
        "<ipcam><operation><method>set</method><name>alarm</name><params><type>motion</type><zone>1</zone></params>"
        "</operation></ipcam>";
    adapter->onReceiveSipMsg(incoming("cam-n", body));
    EXPECT_EQ(n.events(), std::vector<std::string>{"notified"});
    EXPECT_EQ(n.delegate->notification,
              (Dict{{"method", "set"}, {"name", "alarm"}, {"type", "motion"}, {"zone", "1"}}));
    EXPECT_TRUE(o.events().empty());
    adapter->onReceiveSipMsg(incoming("stranger", body));
    EXPECT_EQ(n.events().size(), 1u);
    EXPECT_TRUE(o.events().empty());
}
