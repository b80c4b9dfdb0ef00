// Registrations against kamailio as registrar: digest with realm "proxy" and the stored value
// taken as HA1 (the SDK hands the same value in as password and as ha1).
#include "SipTestUtil.h"
#include "sip/LossyTransport.h"

#include <foundation/Clock.h>

#include <gtest/gtest.h>

using namespace sipt;

namespace {

const char* kHa1 = "82cc81e006c2596a0c5919e6308bbce4"; // MD5("alice:proxy:secret")

// Waits for the outcome of a REGISTER, answering challenges through the default action.
EventPtr registerOutcome(Stack& s, int* challenges = nullptr, int* lastDefault = nullptr) {
    // Each pass handles one event. Success, a failure other than 401, a failure without a response
    // and a timeout go straight back to the caller. Ten challenges answered in a row give an empty
    // result, so a registrar that keeps challenging cannot hold the test forever.
    for (int i = 0; i < 10; ++i) {
        EventPtr e = s.waitFor([](const eXosip_event_t* e) {
            return e->type == EXOSIP_REGISTRATION_SUCCESS || e->type == EXOSIP_REGISTRATION_FAILURE;
        });
        if (!e || e->type == EXOSIP_REGISTRATION_SUCCESS || !e->response || e->response->status_code != 401) return e;
        // Counted before the default action runs, so a challenge the stack declines to answer is
        // counted too.
        if (challenges) ++*challenges;
        int r = eXosip_default_action(s.ctx, e.e);
        if (lastDefault) *lastDefault = r;
        // The stack did not answer this challenge, so no further outcome would follow. The 401
        // event itself is returned for the caller to inspect.
        if (r != 0) return e;
    }
    return EventPtr();
}

// Sends a refresh or removal of rid and waits for its outcome, which must be a success under the
// test's Call-ID.
EventPtr registered(Stack& s, int rid, osip_message_t* reg) {
    // A failed send, a missing event, a failure and a foreign Call-ID all give an empty pointer,
    // so callers need a single check.
    if (eXosip_register_send_register(s.ctx, rid, reg) != 0) return EventPtr();
    EventPtr e = registerOutcome(s);
    if (!e || e->type != EXOSIP_REGISTRATION_SUCCESS || callId(e->request) != "regtest-1234@127.0.0.1")
        return EventPtr();
    return e;
}

// Walks the Contact list until the index passes its end. A registrar's 200 lists the current
// bindings of the user, and the port picks out the one of this stack; a contact without a port
// never matches.
bool hasContact(const osip_message_t* m, int port) {
    for (int i = 0;; ++i) {
        osip_contact_t* c = nullptr;
        if (osip_message_get_contact(m, i, &c) < 0 || !c) return false;
        if (c->url && c->url->port && std::atoi(c->url->port) == port) return true;
    }
}

} // namespace

TEST(SipRegisterPeer, ChallengedAcceptedRefreshedAndRemoved) {
    auto k = registrar(std::vector<std::pair<std::string, std::string>>{{"alice", kHa1}});
    ASSERT_TRUE(k->start()) << k->log();
    Stack s;
    ASSERT_EQ(eXosip_add_authentication_info(s.ctx, "alice", "alice", kHa1, kHa1, "proxy"), 0);

    osip_message_t* reg = nullptr;
    const std::string uri = s.uri("alice");
    const std::string contact = "<" + uri + ">";
    int rid = eXosip_register_build_initial_register(s.ctx, k->uri("alice").c_str(), k->uri().c_str(), contact.c_str(),
                                                     60, &reg);
    ASSERT_GT(rid, 0);
    // The caller edits the REGISTER between build and send: Call-ID, a header and a body.
    osip_call_id_free(reg->call_id);
    // The old Call-ID has just been freed; clearing the pointer keeps the message from holding a
    // dangling one when the new value is set.
    reg->call_id = nullptr;
    ASSERT_EQ(osip_message_set_call_id(reg, "regtest-1234@127.0.0.1"), 0);
    ASSERT_EQ(osip_message_replace_header(reg, "CType", "Client"), 0);
    osip_message_set_content_type(reg, "text/xml");
    // 11 is the length of <register/> without a terminating NUL.
    osip_message_set_body(reg, "<register/>", 11);
    ASSERT_EQ(eXosip_register_send_register(s.ctx, rid, reg), 0);

    int challenges = 0;
    EventPtr ok = registerOutcome(s, &challenges);
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->type, EXOSIP_REGISTRATION_SUCCESS) << (ok->response ? ok->response->status_code : 0);
    // One 401 and then the 200: the first REGISTER goes out without usable credentials, and the
    // first answer to the challenge is accepted.
    EXPECT_EQ(challenges, 1);
    EXPECT_EQ(ok->rid, rid);
    EXPECT_EQ(ok->response->status_code, 200);
    EXPECT_EQ(callId(ok->request), "regtest-1234@127.0.0.1");
    EXPECT_TRUE(hasContact(ok->response, s.port));
    // Taken from the request that got the 200, the one sent after the challenge, so the refresh
    // has to go beyond that number and not just beyond the first REGISTER's.
    const int firstCseq = std::atoi(ok->request->cseq->number);

    // Refresh: same Call-ID and extra header, CSeq raised.
    osip_message_t* ref = nullptr;
    // The refresh is built from the registration kept under rid. The edits made to the first
    // REGISTER must have been kept with it, because nothing sets them again here.
    ASSERT_EQ(eXosip_register_build_register(s.ctx, rid, 60, &ref), 0);
    EXPECT_EQ(callId(ref), "regtest-1234@127.0.0.1");
    EXPECT_EQ(header(ref, "ctype"), "Client");
    EXPECT_EQ(body(ref), "<register/>");
    EXPECT_GT(std::atoi(ref->cseq->number), firstCseq);
    EventPtr ok2 = registered(s, rid, ref);
    ASSERT_TRUE(ok2);
    EXPECT_TRUE(hasContact(ok2->response, s.port));

    // Expiry 0 removes the binding: the registrar's answer lists no contact of ours any more.
    osip_message_t* un = nullptr;
    ASSERT_EQ(eXosip_register_build_register(s.ctx, rid, 0, &un), 0);
    EXPECT_EQ(header(un, "expires"), "0");
    EventPtr gone = registered(s, rid, un);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(hasContact(gone->response, s.port));
    EXPECT_EQ(eXosip_register_remove(s.ctx, rid), 0);
    // Once removed, the id is unknown to the stack and no further REGISTER can be built for it.
    EXPECT_LT(eXosip_register_build_register(s.ctx, rid, 60, &un), 0);
}

TEST(SipRegisterPeer, WrongPasswordEndsInFailureAfterBoundedRetries) {
    auto k = registrar(std::vector<std::pair<std::string, std::string>>{{"alice", kHa1}});
    ASSERT_TRUE(k->start()) << k->log();
    Stack s;
    const int maxRetries = 2;
    ASSERT_EQ(eXosip_set_option(s.ctx, EXOSIP_OPT_AUTH_MAX_RETRIES, &maxRetries), 0);
    const char* wrong = "00000000000000000000000000000000";
    ASSERT_EQ(eXosip_add_authentication_info(s.ctx, "alice", "alice", wrong, wrong, "proxy"), 0);
    osip_message_t* reg = nullptr;
    int rid =
        eXosip_register_build_initial_register(s.ctx, k->uri("alice").c_str(), k->uri().c_str(), nullptr, 60, &reg);
    ASSERT_GT(rid, 0);
    ASSERT_EQ(eXosip_register_send_register(s.ctx, rid, reg), 0);
    int challenges = 0, last = 0;
    EventPtr e = registerOutcome(s, &challenges, &last);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, EXOSIP_REGISTRATION_FAILURE);
    EXPECT_EQ(e->response->status_code, 401);
    // With a limit of 2, the first REGISTER and its two retries each get a 401. The third
    // challenge is counted but not answered, which gives 3 challenges and OSIP_RETRY_LIMIT as the
    // last result.
    EXPECT_EQ(challenges, maxRetries + 1);
    EXPECT_EQ(last, OSIP_RETRY_LIMIT);
}

TEST(SipRegisterPeer, AutomaticRefreshBeforeExpiry) {
    auto k = registrar(std::vector<std::pair<std::string, std::string>>{{"alice", kHa1}});
    ASSERT_TRUE(k->start()) << k->log();
    Stack s;
    vq::VirtualClock clock;
    // Set before the REGISTER is built, so the registration's times are taken from this clock. It
    // moves only when the test advances it, and no real half minute has to pass.
    ASSERT_EQ(eXosip_set_option(s.ctx, EXOSIP_OPT_SET_CLOCK, &clock), 0);
    ASSERT_EQ(eXosip_add_authentication_info(s.ctx, "alice", "alice", kHa1, kHa1, "proxy"), 0);
    osip_message_t* reg = nullptr;
    int rid =
        eXosip_register_build_initial_register(s.ctx, k->uri("alice").c_str(), k->uri().c_str(), nullptr, 60, &reg);
    ASSERT_EQ(eXosip_register_send_register(s.ctx, rid, reg), 0);
    EventPtr ok = registerOutcome(s);
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->type, EXOSIP_REGISTRATION_SUCCESS);
    const std::string cid = callId(ok->request);

    clock.advanceSec(29); // not yet: a 60 s registration refreshes at half time
    eXosip_automatic_refresh(s.ctx);
    // The predicate accepts every event, so an empty result means that nothing at all was reported
    // within the wait.
    EXPECT_FALSE(s.waitFor([](const eXosip_event_t*) { return true; }, 200));
    // 29 + 2 = 31 s, just past the half time of 30 s, so the next call sends the refresh.
    clock.advanceSec(2);
    eXosip_automatic_refresh(s.ctx);
    EventPtr again = registerOutcome(s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->type, EXOSIP_REGISTRATION_SUCCESS);
    EXPECT_EQ(callId(again->request), cid);

    // A refresh that fails (no credentials any more) is not repeated on every turn.
    vq::sip::LossyTransport t;
    // The transport is put in here for its count of sent datagrams, which shows whether a refresh
    // went out even when no event reports it.
    eXosip_set_transport_hooks(s.ctx, &t.hooks());
    eXosip_clear_authentication_info(s.ctx);
    // The successful refresh started a new period of 60 s, so 31 s are again just past its half.
    clock.advanceSec(31);
    eXosip_automatic_refresh(s.ctx);
    EventPtr failed = s.waitType(EXOSIP_REGISTRATION_FAILURE);
    ASSERT_TRUE(failed);
    EXPECT_LT(eXosip_default_action(s.ctx, failed.e), 0); // nothing to answer the challenge with
    // Read after the failure has been reported, so the refused refresh is already in the count and
    // whatever is added later is a new attempt.
    const uint64_t sent = t.stats().sent;
    for (int i = 0; i < 5; ++i)
        eXosip_automatic_refresh(s.ctx);
    s.runFor(100);
    // The virtual clock has stood still since the failure, so five more calls and 100 ms of
    // running must send nothing.
    EXPECT_EQ(t.stats().sent, sent);
    // Ten seconds later the refresh is due once more, and exactly one datagram goes out: a failure
    // delays the next attempt but does not end refreshing.
    clock.advanceSec(10);
    eXosip_automatic_refresh(s.ctx);
    EXPECT_EQ(t.stats().sent, sent + 1);
}
