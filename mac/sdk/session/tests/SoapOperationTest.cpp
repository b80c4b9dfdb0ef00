/*
 * Checks what a SOAP operation object writes and keeps, and how it reports an answer. The tests on
 * the fixture's own operation call a request method and read back the body, stored credentials and
 * pending state without turning the run loop. The delivery test instead starts a one-shot HTTP
 * server on its own thread, turns the loop until the request is over, and compares the calls a
 * recording delegate received. The fixture closes its operation after each test.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "session/SoapOperation.h"

using namespace vq;
using namespace vq::sdk;

namespace {

// Requests here go to a loopback port nobody listens on: only what the object writes and keeps
// is looked at.
struct SoapOperationTest : ::testing::Test {
    // Declared before op because op's initializer uses it; members are destroyed in reverse order,
    // so the loop goes last.
    RunLoop loop;
    std::shared_ptr<SoapOperation> op =
        SoapOperation::initWithUrl(std::string("http://127.0.0.1:9/ipcam/soapservice"), loop);
    void TearDown() override {
        if (op) op->close();
    }
};

// Returns the text after the first a up to the next b. If b does not follow, the count is clamped
// and the rest of s is returned. The marker for an absent a makes a comparison with a real value
// fail instead of throwing.
std::string between(const std::string& s, const std::string& a, const std::string& b) {
    size_t p = s.find(a);
    if (p == std::string::npos) return "<missing>";
    p += a.size();
    return s.substr(p, s.find(b, p) - p);
}

} // namespace

TEST_F(SoapOperationTest, AbsentUrlGivesNoObject) {
    EXPECT_EQ(SoapOperation::initWithUrl(std::nullopt, loop), nullptr);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->dstUrl(), "http://127.0.0.1:9/ipcam/soapservice");
    EXPECT_EQ(op->sessionPathUrl(), "http://127.0.0.1:9/ipcam/ssservice");
    auto odd = SoapOperation::initWithUrl(std::string("http://soapservice.example/soapservice/x"), loop);
    EXPECT_EQ(odd->sessionPathUrl(), "http://ssservice.example/ssservice/x"); // every occurrence
}

// The rows share one op and run in order, so a row may rely on what the one before it stored:
// getDeviceList still shows bob, and claimPassword still shows SER1. Names and passwords are cut
// to 127 characters (130 and 200 go in). Login stores the MD5 hex of its password, registration
// stores the verification text as given.
TEST_F(SoapOperationTest, CredentialsAreStoredByLoginAndRegistrationOnly) {
    struct Case {
        std::function<void()> call;
        std::string user, password;
    } cases[] = {
        {[&] { op->login(std::string(130, 'u'), ""); }, std::string(127, 'u'), urlauth::md5Hex("")},
        {[&] { op->login("bob", "pw"); }, "bob", urlauth::md5Hex("pw")},
        {[&] { op->getDeviceList(); }, "bob", urlauth::md5Hex("pw")},
        {[&] { op->registerCamera("SER1", "verif", "u", "p", "e", "d", "a"); }, "SER1", "verif"},
        {[&] { op->claimPassword("x"); }, "SER1", "verif"},
        {[&] { op->registerCamera("S", std::string(200, 'v'), "u", "p", "e", "d", "a"); }, "S", std::string(127, 'v')},
    };
    for (const auto& c : cases) {
        c.call();
        EXPECT_EQ(std::string(op->authUserName()), c.user);
        EXPECT_EQ(std::string(op->authPassword()), c.password);
        // The loop is not turned between rows, so each call is made while the previous request is
        // still pending.
        EXPECT_TRUE(op->isPending());
        EXPECT_EQ(op->challengeCount(), 0);
    }
}

TEST_F(SoapOperationTest, EnvelopeShapeAndDefaults) {
    op->login("bob", "pw");
    const std::string login = op->lastRequestBody();
    EXPECT_EQ(op->opType(), kSoapOpLogin);
    // rfind with position 0 can match only at the start, so this is a prefix test; the body is
    // printed if it fails.
    EXPECT_EQ(
        login.rfind(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/"
            "soap/envelope/\" xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:xsi=\"http://"
            "www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns1=\"" +
                soapServiceSettings().serviceNamespace + "\"><SOAP-ENV:Body><ns1:UserOperation><WSRequest>",
            0),
        0u)
        << login;
    EXPECT_EQ(login.find('\n'), std::string::npos); // the one request without the line feed
    EXPECT_EQ(between(login, "<FilterType>", "<"), "1");
    EXPECT_NE(login.find("<FilterContent></FilterContent><SoapConfigData></SoapConfigData><OEMID>0</OEMID>"),
              std::string::npos);
    const std::string tail = "</OEMID></WSRequest></ns1:UserOperation></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    EXPECT_EQ(login.substr(login.size() - tail.size()), tail);

    // An absent value means different things to the two setters: the session id survives it, as
    // the logout body shows, while the filter is emptied.
    op->setSessionId(std::string("S1"));
    op->setSessionId(std::nullopt); // absent: unchanged
    op->setOEMID(std::string("7"));
    op->setFilter(std::string("f"));
    op->setFilter(std::nullopt); // absent: cleared
    op->logout();
    const std::string logout = op->lastRequestBody();
    EXPECT_EQ(op->opType(), kSoapOpLogout);
    EXPECT_EQ(std::count(logout.begin(), logout.end(), '\n'), 1);
    // Together with the count of one, this fixes where the single line feed stands: between the
    // Envelope start tag and the Body.
    EXPECT_NE(logout.find("\">\n<SOAP-ENV:Body>"), std::string::npos);
    EXPECT_EQ(between(logout, "<SessionID>", "<"), "S1");
    EXPECT_EQ(between(logout, "<OEMID>", "<"), "7");
    // Login is sent again because its body is known to carry FilterContent; the element must be
    // empty although a filter was set in between.
    op->login("bob", "pw");
    EXPECT_NE(op->lastRequestBody().find("<FilterContent></FilterContent>"), std::string::npos);
    // Two requests must carry different Random values. If the element were absent from both, both
    // sides would be the same marker text and this would fail.
    EXPECT_NE(between(logout, "<Random>", "<"), between(op->lastRequestBody(), "<Random>", "<"));
    for (int32_t k = 0; k <= kSoapOpCheckVersion; ++k)
        EXPECT_NE(soapTransactionName(k), nullptr);
    EXPECT_EQ(soapTransactionName(12), nullptr);
}

TEST(SoapServiceSettings, EnvironmentReplacesDefaults) {
    const SoapServiceSettings defaults;
    EXPECT_TRUE(defaults.endpointUrl.ends_with("/ipcam/soapservice"));
    EXPECT_EQ(defaults.requestTimeoutSec, 5);
    setenv("VQ_CLOUD_ENDPOINT", "https://cloud.test/ipcam/soapservice", 1);
    setenv("VQ_CLOUD_HOST", "", 1); // empty: the default stays
    auto s = soapServiceSettingsFromEnvironment();
    // Unset before the checks, so the variables do not stay behind for tests that run later in the
    // process.
    unsetenv("VQ_CLOUD_ENDPOINT");
    unsetenv("VQ_CLOUD_HOST");
    EXPECT_EQ(s.endpointUrl, "https://cloud.test/ipcam/soapservice");
    EXPECT_EQ(s.hostHeader, defaults.hostHeader);
    EXPECT_EQ(s.serviceNamespace, defaults.serviceNamespace);
}

namespace {

// One HTTP answer on a free loopback port: reads the request's head and body, writes the answer.
class OneAnswer {
public:
    // The address is zeroed, so the port asked for is 0 and the system picks a free one, which
    // getsockname reads back. Listening starts before the thread does, so a client can connect as
    // soon as the constructor returns. The answer is captured by value because the parameter is
    // gone before the thread ends.
    explicit OneAnswer(std::string answer) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(fd_, 1);
        socklen_t len = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        thread_ = std::thread([this, answer] {
            pollfd p{fd_, POLLIN, 0};
            // Without a client the thread gives up after 10 seconds, so the join in the destructor
            // cannot hang.
            if (poll(&p, 1, 10000) <= 0) return;
            int c = accept(fd_, nullptr, nullptr);
            std::string req;
            char buf[4096];
            for (int i = 0; i < 200; ++i) { // bounded: 200 reads of at most 50 ms each
                // The request is complete once it holds the head, the four bytes of the blank line
                // and the announced body: with the head ending at 300 and a length of 50, that is
                // 354 bytes. Closing a socket with unread input can reset the connection and lose
                // the answer.
                size_t end = req.find("\r\n\r\n");
                size_t cl = req.find("Content-Length: ");
                if (end != std::string::npos && cl != std::string::npos &&
                    req.size() >= end + 4 + std::stoul(req.substr(cl + 16)))
                    break;
                pollfd q{c, POLLIN, 0};
                // A quiet 50 ms uses up one of the 200 rounds.
                if (poll(&q, 1, 50) <= 0) continue;
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            close(c);
        });
    }
    // The thread uses fd_, so it must have ended before the descriptor is closed.
    ~OneAnswer() {
        thread_.join();
        close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ipcam/soapservice"; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

// Records each outcome as text in order of arrival, so one vector comparison checks the kind, the
// content and the number of calls.
struct Outcomes : SoapOperationDelegate {
    std::vector<std::string> calls;
    void loginAuthSuccess(const std::vector<uint8_t>& d) override {
        calls.push_back("success " + std::string(d.begin(), d.end()));
    }
    void loginAuthFail(uint64_t status) override { calls.push_back("fail " + std::to_string(status)); }
};

} // namespace

// The status is not examined: a 401 that carries no challenge is a completed request, its body
// the answer of the request's kind.
TEST_F(SoapOperationTest, A401WithoutAChallengeDeliversItsBodyToTheSuccessMethod) {
    OneAnswer service("HTTP/1.1 401 Unauthorized\r\nContent-Length: 6\r\nConnection: close\r\n\r\ndenied");
    auto rec = std::make_shared<Outcomes>();
    auto o = SoapOperation::initWithUrl(service.url(), loop);
    o->setDelegate(rec);
    o->login("bob", "pw");
    ASSERT_TRUE(loop.runUntil([&] { return !o->isPending(); }, 10));
    // Turns the loop a little longer so that a second or late delegate call would be recorded too.
    loop.runForSec(0.05);
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"success denied"}));
}

TEST_F(SoapOperationTest, TextsGoOutAsGivenAndATextXmlCannotCarryIsRefusedUnsent) {
    ASSERT_EQ(op->configureDeviceInfo("SER", "tab\there\r\nand <amp> &", "a'b"), kSdkOk);
    const std::string sent = op->lastRequestBody();
    EXPECT_NE(sent.find("<Name>tab\there&#13;\nand &lt;amp&gt; &amp;</Name><DevAttr>a&apos;b</DevAttr>"),
              std::string::npos)
        << sent;
    // Ends the accepted request, so that isPending being false below shows that the refused calls
    // started nothing.
    op->close();
    // The first literal is split because b is a hex digit and would join the \x escape. The second
    // needs its length given, or it would end at the NUL. In the third, \xc3 opens a two-byte
    // UTF-8 character that the parenthesis does not continue.
    const std::string refused[] = {std::string("a\x01"
                                               "b"),
                                   std::string("nul\0", 4), "bad\xc3("};
    for (const auto& text : refused) {
        EXPECT_EQ(op->configureDeviceInfo("SER", text, ""), kSdkErrInvalidArgument);
        // Here login's own arguments are fine; the stored filter alone must get the request
        // refused.
        op->setFilter(text);
        EXPECT_EQ(op->login("bob", "pw"), kSdkErrInvalidArgument);
        // Cleared so that claimPassword below is refused for its own text and not for the filter.
        op->setFilter(std::nullopt);
        EXPECT_STREQ(op->authUserName(), ""); // and nothing was stored
        EXPECT_EQ(op->claimPassword(text), kSdkErrInvalidArgument);
        EXPECT_FALSE(op->isPending());
        EXPECT_EQ(op->lastRequestBody(), sent); // nothing was posted
    }
}
