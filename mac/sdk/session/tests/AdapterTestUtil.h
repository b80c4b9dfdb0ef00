#pragma once
// Shared by the adapter tests: a camera object that records its callbacks, and answers made as the
// SIP event thread makes them.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Clock.h"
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

    int opened = 0;
    Dict openAnswer;
    std::vector<int64_t> openFails;
    int closed = 0;
    bool closeHadDict = false;
    std::vector<int64_t> configFails;
    std::vector<std::string> callsClosed;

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

// A SIP answer's text with the given status, CSeq and headers.
inline std::string sipAnswer(int status, const std::string& callId, const std::string& cseq,
                             const std::string& extra = "") {
    std::ostringstream s;
    s << "SIP/2.0 " << status << " Whatever\r\n"
      << "Via: SIP/2.0/UDP 127.0.0.1:4000;branch=z9hG4bK1\r\n"
      << "From: <sip:viewer@127.0.0.1>;tag=1\r\n"
      << "To: <sip:viewer@127.0.0.1>;tag=2\r\n"
      << "Call-ID: " << callId << "\r\n"
      << "CSeq: " << cseq << "\r\n"
      << extra << "Content-Length: 0\r\n\r\n";
    return s.str();
}

} // namespace adaptertest
