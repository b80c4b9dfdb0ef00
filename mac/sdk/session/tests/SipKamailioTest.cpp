// The event thread registering with kamailio as the SIP server: digest realm "proxy", the account
// password handed to the stack as the precomputed hash, as the cloud service stores it.
#include <gtest/gtest.h>

#include "foundation/RunLoop.h"
#include "session/SipDialect.h"
#include "session/SipOperation.h"
#include "testsupport/Kamailio.h"

using namespace vq::sdk;

namespace {

const char* kLocal = "127.0.0.1";
const char* kHa1 = "82afdd933586393fc3a07e83e06eb250"; // MD5("alice:proxy:secret")

struct Recorder : SipOperationDelegate {
    std::vector<SipRespMsgRef> got;
    void onReceiveSipMsg(const SipRespMsgRef& m) override { got.push_back(m); }
};

} // namespace

TEST(SipKamailio, RegisterWithDigest) {
    vq::RunLoop::main().bindToCurrentThread();
    // The registrar's users: name -> HA1.
    vq::test::Kamailio k("tests/peers/kamailio/registrar.cfg", {"@PORT@"},
                         {{"@USERS@", std::string("    $sht(users=>alice) = \"") + kHa1 + "\";\n"}});
    ASSERT_TRUE(k.start()) << k.log();
    SipOperation::Settings s;
    s.listenAddress = kLocal;
    SipOperation op(s);
    auto rec = std::make_shared<Recorder>();
    op.setDelegate(rec);
    op.startEventThread();
    ASSERT_TRUE(vq::RunLoop::main().runUntil([&] { return op.localPort() != 0; }, 5));
    const SipServer server{"127.0.0.1", kLocal, k.port()};

    // Right hash: challenged, retried, registered.
    const std::string id = generateCallId(kLocal);
    auto cmd = makeRegisterCmd(server, "alice", kHa1, "cam01", kLocal, int64_t(op.localPort()), 4, id);
    ASSERT_TRUE(op.addRequest(cmd));
    ASSERT_TRUE(vq::RunLoop::main().runUntil([&] { return !rec->got.empty(); }, 10));
    auto r = rec->got[0];
    EXPECT_EQ(r->error(), 0);
    EXPECT_EQ(r->cmdMsg(), cmd);
    EXPECT_EQ(r->sipCode(), 200);
    EXPECT_EQ(r->callId(), id);
    EXPECT_EQ(op.registrationCount(), 1u);
    EXPECT_EQ(op.pendingCount(), 0u);

    // Wrong hash: the stack's bounded retries end without a result; the REGISTER stays pending
    // until the adapter withdraws it.
    const std::string bad = generateCallId(kLocal);
    ASSERT_TRUE(op.addRequest(makeRegisterCmd(server, "alice", "00000000000000000000000000000000", "cam02", kLocal,
                                              int64_t(op.localPort()), 4, bad)));
    vq::RunLoop::main().runForSec(1.5);
    EXPECT_EQ(rec->got.size(), 1u);
    EXPECT_EQ(op.pendingCount(), 1u);
    op.abortRegister(bad);
    EXPECT_EQ(op.pendingCount(), 0u);
    op.abortRegister(id);
    EXPECT_EQ(op.registrationCount(), 0u);
    op.stopEventThread();
}
