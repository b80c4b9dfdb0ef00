#pragma once
// Shared by the adapter tests: a camera object that records its callbacks, and answers made as the
// SIP event thread makes them.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/NetInterfaces.h"
#include "foundation/RunLoop.h"
#include "session/SipAdapter.h"

namespace adaptertest {

using namespace vq::sdk;

class TestCamera : public TermDevice {
public:
    static std::shared_ptr<TestCamera> make(const std::string& account, const std::string& serverIp, uint64_t port,
                                            const std::string& stunServer = "no such host", uint64_t stunPort = 3478) {
        auto c = std::shared_ptr<TestCamera>(new TestCamera());
        c->sipAccount = account;
        c->deviceNumber = account;
        c->sipServerIp = serverIp;
        c->sipServerPort = port;
        c->sipServerDomain = serverIp;
        c->username = "viewer";
        c->password = "secret";
        c->stunServerIp = stunServer;
        c->stunServerPort = stunPort;
        return c;
    }

    void onOpenSuccess(const Dict& d) override {
        ++opened;
        openAnswer = d;
    }
    void onOpenFail(int64_t e) override { openFails.push_back(e); }
    void onCloseSuccess(const Dict* d) override {
        ++closed;
        closeHadDict = d != nullptr;
    }
    void onSetConfigFail(const Dict&, int64_t e) override { configFails.push_back(e); }
    void onGetConfigFail(const Dict&, int64_t e) override { configFails.push_back(e); }
    void onCallClosed(const std::string& callId) override { callsClosed.push_back(callId); }
    void onCloseFail(int64_t e) override { closeFails.push_back(e); }
    void onReInviteSuccess(const Dict& d) override { reInviteAnswers.push_back(d); }
    void onReInviteFail(int64_t e) override { reInviteFails.push_back(e); }

    int opened = 0;
    Dict openAnswer;
    std::vector<int64_t> openFails;
    int closed = 0;
    bool closeHadDict = false;
    std::vector<int64_t> configFails;
    std::vector<std::string> callsClosed;
    std::vector<int64_t> closeFails;
    std::vector<Dict> reInviteAnswers;
    std::vector<int64_t> reInviteFails;

private:
    TestCamera() = default;
};

// An answer of the SIP event thread: with its request (an answer of the peer) or without.
inline SipRespMsgRef answer(int32_t requestType, const std::string& callId, int32_t error = 0,
                            const std::string& sipText = "") {
    auto r = std::make_shared<SipRespMsg>();
    r->setCmdMsg(std::make_shared<SipCmdMsg>(requestType, Dict{{"callid", callId}}));
    r->setError(error);
    r->attrDict()["callid"] = callId;
    if (!sipText.empty()) r->setSipMsgStr(sipText);
    return r;
}
inline SipRespMsgRef event(int32_t type, const std::string& callId, int32_t error) {
    auto r = std::make_shared<SipRespMsg>();
    r->setCmdType(type);
    r->setError(error);
    r->attrDict()["callid"] = callId;
    return r;
}

// A SIP answer's text with the given status, CSeq, headers and XML body.
inline std::string sipAnswer(int status, const std::string& callId, const std::string& cseq,
                             const std::string& extra = "", const std::string& body = "") {
    std::ostringstream s;
    s << "SIP/2.0 " << status << " Whatever\r\n"
      << "Via: SIP/2.0/UDP 127.0.0.1:4000;branch=z9hG4bK1\r\n"
      << "From: <sip:viewer@127.0.0.1>;tag=1\r\n"
      << "To: <sip:viewer@127.0.0.1>;tag=2\r\n"
      << "Call-ID: " << callId << "\r\n"
      << "CSeq: " << cseq << "\r\n"
      << extra << (body.empty() ? "" : "Content-Type: text/xml\r\n") << "Content-Length: " << body.size() << "\r\n\r\n"
      << body;
    return s.str();
}

// The SDP a camera answers an INVITE with, as cameras lay it out.
inline const char* kAnswerSdp =
    "v=0\r\no=camera 7788 0 IN IP4 127.0.0.1\r\ns=conversation\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "a=Link-ID:L1\r\na=Netmode:Normal\r\na=Localmode:False\r\na=Nattype:4\r\n"
    "a=Video-Security-Info:0&\r\nm=audio 20000 RTP/AVP 8\r\nc=IN IP4 127.0.0.1\r\n"
    "a=rtpmap:8 PCMA/8000\r\na=audioenable:1\r\nm=video 20002 RTP/AVP 97\r\n"
    "c=IN IP4 127.0.0.1\r\na=rtpmap:97 MPEG-4/90000\r\na=framesize:640-480\r\n"
    "a=framerate:15\r\na=fres:2\r\na=quality:3\r\na=bitrate:512\r\n";

// The camera's 200 OK to its INVITE (or to a re-INVITE: type kSipCmdReInvite, no request).
inline SipRespMsgRef inviteAnswer(const std::string& callId, int32_t requestType = kSipCmdInvite,
                                  const char* sdp = kAnswerSdp) {
    auto r = requestType == kSipCmdInvite ? answer(kSipCmdInvite, callId, 0, sipAnswer(200, callId, "20 INVITE"))
                                          : event(requestType, callId, 0);
    if (requestType != kSipCmdInvite) r->setSipMsgStr(sipAnswer(200, callId, "21 INVITE"));
    r->setSdpMsgStr(std::string(sdp));
    return r;
}

// A live adapter whose event thread listens on loopback; requests go wherever the cameras name.
class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No interface the LAN probe may use: its broadcasts belong in the network lab.
        vq::net::setLanInterfaceNames("vq-none");
        start();
    }
    void TearDown() override {
        adapter.reset();
        SipAdapter::destroyEverything();
        SipAdapter::setMediaPortDraw(nullptr);
        vq::net::setLanInterfaceNames(vq::net::kDefaultLanInterfaceNames);
    }
    // A fresh adapter that draws its media ports from draw (null: the system's free ports).
    void start(SipAdapter::PortDraw draw = nullptr) {
        adapter.reset();
        SipAdapter::destroyEverything();
        SipAdapter::setMediaPortDraw(std::move(draw));
        SipOperation::Settings s;
        s.listenAddress = "127.0.0.1";
        SipAdapter::setOperationSettings(s);
        adapter = SipAdapter::adapter();
        // The event thread picks its address and port on its own thread.
        ASSERT_TRUE(vq::RunLoop::main().runUntil([&] { return adapter->operation().localPort() != 0; }, 5));
    }
    // Opens a cloud camera as far as its call, with the answers the event thread would deliver.
    void bringIntoCall(const std::shared_ptr<TestCamera>& c) {
        int64_t err = 0;
        ASSERT_TRUE(adapter->openDevice(c, std::nullopt, &err)) << err;
        if (c->connectionState == 1) adapter->onReceiveSipMsg(answer(kSipCmdRegister, *c->registerCallID));
        ASSERT_EQ(c->connectionState, 4);
        ASSERT_TRUE(c->inviteCallID);
        adapter->onReceiveSipMsg(inviteAnswer(*c->inviteCallID));
        ASSERT_EQ(c->connectionState, 5);
    }

    std::shared_ptr<SipAdapter> adapter;
};

} // namespace adaptertest
