// The call frame over a memory wire: what it writes for a shape and how it bounds what it reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Frame.h"
#include "WsAgent/WsAgent.h"

using namespace vq::wsagent;

namespace {

// Runs a whole call through runTransaction with a MemoryWire in place of a connection. A test
// queues an HTTP answer built by envelope and answerOf, LogoutCall passes the arguments of the
// CallUserLogoutService shape, and the checks then read the return value, the two output blocks
// and what the wire recorded. The tests that queue an answer first unset VQ_CLOUD_NAMESPACE, since
// envelope has its namespace written in.
const Shape& logoutShape() {
    for (const Shape& s : allShapes())
        if (std::string(s.name) == "CallUserLogoutService") return s;
    throw std::runtime_error("no logout shape");
}

std::string answerOf(const std::string& body) {
    // The length is counted from the body, so even the oversized answer is well formed and can't
    // be refused for a wrong Content-Length.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string envelope(const std::string& wsResponseInner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:ns1=\"http://www.vistelo-cloud.example/UserService/\"><SOAP-ENV:Body><ns1:UserOperationResponse>"
           "<WSResponse>" +
           wsResponseInner + "</WSResponse></ns1:UserOperationResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

struct LogoutCall {
    char config[32];
    ErrorInfoBlock error;
    int32_t run(MemoryWire& wire) {
        // Filling both outputs with 'Z' lets a later check for '\0' prove that the call cleared
        // them, not that they started empty.
        std::memset(config, 'Z', sizeof config);
        std::memset(&error, 'Z', sizeof error);
        // Matched to the shape by position, so order and count matter; the config buffer is
        // followed directly by its size, 32.
        const Arg args[] = {"http://cloud.test/ipcam/soapservice",
                            "act",
                            "",
                            "",
                            "s",
                            "en_US",
                            "ISO-8859-1",
                            "1",
                            "t",
                            "r",
                            "",
                            "0",
                            config,
                            static_cast<int32_t>(sizeof config),
                            &error,
                            0,
                            0,
                            0,
                            0};
        return runTransaction(logoutShape(), args, &wire);
    }
};

TEST(Frame, AMemoryWireCarriesTheRequestAndTheAnswer) {
    unsetenv("VQ_CLOUD_NAMESPACE");
    const std::string answer =
        answerOf(envelope("<ErrorInfo><Code>0</Code></ErrorInfo><SoapConfigData>cfg</SoapConfigData>"));
    MemoryWire wire;
    wire.answers = {answer};
    LogoutCall call;
    ASSERT_EQ(call.run(wire), 0);
    EXPECT_STREQ(call.config, "cfg");
    EXPECT_STREQ(call.error.Code, "0");
    EXPECT_EQ(wire.connections, 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(wire.sent.rfind("POST /ipcam/soapservice HTTP/1.1\r\nHost: cloud.test\r\n", 0), 0u);
    EXPECT_NE(wire.sent.find("<SessionID>s</SessionID><OEMID>0</OEMID>"), std::string::npos);
}

TEST(Frame, AnAnswerAbove16MiBIsRefused) {
    unsetenv("VQ_CLOUD_NAMESPACE");
    // 17u << 20 is 17825792 bytes of x, 1 MiB over the limit of 16777216.
    const std::string answer = answerOf(envelope("<ErrorInfo><Code>0</Code></ErrorInfo><SoapConfigData>" +
                                                 std::string(17u << 20, 'x') + "</SoapConfigData>"));
    MemoryWire wire;
    wire.answers = {answer};
    LogoutCall call;
    EXPECT_NE(call.run(wire), 0);
    EXPECT_EQ(call.config[0], '\0');
    EXPECT_EQ(call.error.Code[0], '\0');
}

TEST(Frame, ArgumentsThatDoNotFitTheShapeAreRefused) {
    MemoryWire wire;
    const Arg tooFew[] = {"http://cloud.test/", nullptr};
    EXPECT_NE(runTransaction(logoutShape(), tooFew, &wire), 0);
    // The two arguments, against the nineteen that run passes, are refused before the wire is
    // opened.
    EXPECT_EQ(wire.connections, 0u);
}

} // namespace
