// The event thread registering with kamailio as the SIP server: digest realm "proxy", the account
// password handed to the stack as the precomputed hash, as the cloud service stores it.
#include <gtest/gtest.h>

#include <sip/EventPtr.h>
#include <sip/eXosip.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "session/SipDialect.h"
#include "session/SipOperation.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"

using namespace vq::sdk;

namespace {

const char* kLocal = "127.0.0.1";
const char* kHa1 = "82afdd933586393fc3a07e83e06eb250"; // MD5("alice:proxy:secret")

struct Recorder : SipOperationDelegate {
    std::vector<SipRespMsgRef> got;
    void onReceiveSipMsg(const SipRespMsgRef& m) override { got.push_back(m); }
};

// Counts what the event thread reports: incoming requests apart, everything else kept.
struct Counter : SipOperationDelegate {
    size_t incoming = 0;
    std::vector<SipRespMsgRef> others;
    void onReceiveSipMsg(const SipRespMsgRef& m) override {
        if (m->cmdType() == kSipCmdIncoming)
            ++incoming;
        else
            others.push_back(m);
    }
};

// The first registration outcome of a stack of the test's own, within 5 s.
vq::sip::EventPtr registrationOutcome(eXosip_t* q) {
    const int64_t end = vq::monotonicMs() + 5000;
    do {
        vq::sip::EventPtr e(eXosip_event_wait(q, 0, 50));
        if (e && (e->type == EXOSIP_REGISTRATION_SUCCESS || e->type == EXOSIP_REGISTRATION_FAILURE)) return e;
    } while (vq::monotonicMs() < end);
    return vq::sip::EventPtr();
}

// The bindings kamailio holds for alice, asked with a REGISTER without Contact (RFC 3261 10.2.3):
// the expiry left of the binding whose contact names port, -1 when there is none, -2 when the
// question got no answer.
int bindingLeft(vq::test::Kamailio& k, int port) {
    std::unique_ptr<eXosip_t, void (*)(eXosip_t*)> q(eXosip_malloc(), eXosip_quit);
    eXosip_init(q.get());
    eXosip_listen_addr(q.get(), IPPROTO_UDP, kLocal, 0, AF_INET, 0);
    eXosip_add_authentication_info(q.get(), "alice", "alice", kHa1, kHa1, "proxy");
    osip_message_t* reg = nullptr;
    const int rid =
        eXosip_register_build_initial_register(q.get(), k.uri("alice").c_str(), k.uri().c_str(), nullptr, 60, &reg);
    if (rid <= 0) return -2;
    osip_list_special_free(&reg->contacts, (void (*)(void*))osip_contact_free);
    osip_list_special_free(&reg->headers, (void (*)(void*))osip_header_free); // no Expires either
    if (eXosip_register_send_register(q.get(), rid, reg) != 0) return -2;
    for (int i = 0; i < 3; ++i) {
        vq::sip::EventPtr e = registrationOutcome(q.get());
        if (!e || !e->response) return -2;
        if (e->type == EXOSIP_REGISTRATION_FAILURE) {
            if (eXosip_default_action(q.get(), e.e) != 0) return -2;
            continue;
        }
        for (int c = 0;; ++c) {
            osip_contact_t* ct = nullptr;
            if (osip_message_get_contact(e->response, c, &ct) < 0 || !ct) return -1;
            if (!ct->url || !ct->url->port || std::atoi(ct->url->port) != port) continue;
            osip_generic_param_t* p = nullptr;
            if (osip_contact_param_get_byname(ct, (char*)"expires", &p) == 0 && p && p->gvalue)
                return std::atoi(p->gvalue);
            return -1;
        }
    }
    return -2;
}

// kamailio as the SIP server of an event thread listening on loopback.
class SipKamailio : public ::testing::Test {
protected:
    void SetUp() override {
        vq::RunLoop::main().bindToCurrentThread();
        ASSERT_TRUE(k.start()) << k.log();
        SipOperation::Settings s;
        s.listenAddress = kLocal;
        operation = std::make_unique<SipOperation>(s);
    }
    void start(std::shared_ptr<SipOperationDelegate> delegate) {
        operation->setDelegate(std::move(delegate));
        operation->startEventThread();
        ASSERT_TRUE(vq::RunLoop::main().runUntil([&] { return operation->localPort() != 0; }, 5));
    }
    SipServer server() const { return SipServer{"127.0.0.1", kLocal, k.port()}; }

    // The registrar's users: name -> HA1.
    vq::test::Kamailio k{"tests/peers/kamailio/registrar.cfg",
                         {"@PORT@"},
                         {{"@USERS@", std::string("    $sht(users=>alice) = \"") + kHa1 + "\";\n"}}};
    std::unique_ptr<SipOperation> operation;
};

} // namespace

TEST_F(SipKamailio, RegisterWithDigest) {
    auto rec = std::make_shared<Recorder>();
    start(rec);
    SipOperation& op = *operation;
    const SipServer server = this->server();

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

// A camera sends 200 MESSAGE/s to the client for three minutes while its registration of
// expiry 60 runs: the stack's own timer refreshes it in time, so kamailio holds the binding
// throughout, and every MESSAGE is answered.
TEST_F(SipKamailio, RegistrationKeptUnderSteadyTraffic) {
    auto rec = std::make_shared<Counter>();
    start(rec);
    SipOperation& op = *operation;
    const int port = int(op.localPort());
    auto cmd = makeRegisterCmd(server(), "alice", kHa1, "cam01", kLocal, port, 4, generateCallId(kLocal));
    (*cmd->paramDict())["registerexpire"] = "60";
    ASSERT_TRUE(op.addRequest(cmd));
    ASSERT_TRUE(vq::RunLoop::main().runUntil([&] { return !rec->others.empty(); }, 10));
    ASSERT_EQ(rec->others[0]->error(), 0);

    const int seconds = 180, rate = 200;
    vq::test::Sipp camera;
    vq::test::Sipp::Run run;
    run.remote = "127.0.0.1:" + std::to_string(port);
    run.calls = rate * seconds;
    run.timeoutSec = seconds + 30;
    run.extra = {"-r", std::to_string(rate)};
    ASSERT_TRUE(camera.startWith("uac_message", run)) << camera.log();
    // Asked every 10 s: refreshed at half time, the binding always has more than 20 of its 60 s left.
    for (int t = 10; t <= seconds; t += 10) {
        vq::RunLoop::main().runForSec(10);
        const int left = bindingLeft(k, port);
        EXPECT_GT(left, 20) << "at " << t << " s";
    }
    EXPECT_EQ(camera.wait(60), 0) << camera.log();
    vq::RunLoop::main().runUntil([&] { return rec->incoming >= size_t(rate * seconds); }, 10);
    EXPECT_EQ(rec->incoming, size_t(rate * seconds));
    EXPECT_EQ(rec->others.size(), 1u); // refreshes report nothing
    op.stopEventThread();
}
