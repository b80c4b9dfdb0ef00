// Digest credentials of several accounts in one stack, through the loop network: each challenge
// is answered with the entry of the request's From user, a later entry replaces only the one of
// its own user and realm; and the contact address a stack can be told to carry.
#include "LoopTestUtil.h"

#include <gtest/gtest.h>

using namespace loopt;
using vq::sip::LoopDatagram;

namespace {

constexpr const char* kRegistrar = "127.0.0.1:7300";

// Returns the registration id, which is above 0, or -1 when building or sending fails, so callers
// check for a result above 0. The null contact leaves the Contact to the stack, and no answer is
// awaited here: the caller runs the network.
int registerAs(Ua& a, const std::string& user) {
    osip_message_t* reg = nullptr;
    const int rid = eXosip_register_build_initial_register(
        a.ctx, a.uri(user).c_str(), (std::string("sip:") + kRegistrar).c_str(), nullptr, 600, &reg);
    if (rid <= 0 || eXosip_register_send_register(a.ctx, rid, reg) != 0) return -1;
    return rid;
}

// The 10 skipped characters are the length of the searched text, username=" with its quote. From
// Digest username="alice", realm="proxy" the result is alice; without that parameter it is empty.
std::string userOfAuthorization(const std::string& datagram) {
    const std::string auth = headerOf(datagram, "Authorization");
    const auto at = auth.find("username=\"");
    if (at == std::string::npos) return {};
    return auth.substr(at + 10, auth.find('"', at + 10) - at - 10);
}

} // namespace

TEST(SipAuth, EachAccountAnswersWithItsOwnCredentials) {
    World w;
    Ua& a = w.ua([](eXosip_t* ctx, eXosip_event_t* e) {
        // The default action answers the challenge by sending the REGISTER again with credentials.
        // A failure without a response carries no challenge, so it is left alone.
        if (e->type == EXOSIP_REGISTRATION_FAILURE && e->response) eXosip_default_action(ctx, e);
    });
    ASSERT_EQ(eXosip_add_authentication_info(a.ctx, "alice", "alice", "old", nullptr, nullptr), 0);
    ASSERT_EQ(eXosip_add_authentication_info(a.ctx, "bob", "bob", "pb", nullptr, nullptr), 0);
    // Replaces alice's entry only.
    ASSERT_EQ(eXosip_add_authentication_info(a.ctx, "alice", "alice", "pa", nullptr, nullptr), 0);
    auto& registrar = w.net.addPeer(kRegistrar);
    std::map<std::string, std::string> answeredBy; // From user -> Authorization user
    registrar.onReceive = [&](vq::sip::LoopNetwork::Peer& p, const LoopDatagram& d) {
        if (methodOf(d.data) != "REGISTER") return;
        const std::string from = headerOf(d.data, "From");
        const std::string user = from.substr(from.find("sip:") + 4, from.find('@') - from.find("sip:") - 4);
        // The first REGISTER of each user has no Authorization and gets the 401; the repeated one
        // is recorded and accepted. Both users see the same realm, so only the From user can tell
        // the entries apart.
        if (headerOf(d.data, "Authorization").empty()) {
            p.send(d.from, answerText(d.data, 401, "r1", {"WWW-Authenticate: Digest realm=\"proxy\", nonce=\"n1\""}));
            return;
        }
        answeredBy[user] = userOfAuthorization(d.data);
        p.send(d.from, answerText(d.data, 200, "r1", {"Contact: " + headerOf(d.data, "Contact") + ";expires=600"}));
    };
    ASSERT_GT(registerAs(a, "alice"), 0);
    ASSERT_GT(registerAs(a, "bob"), 0);
    // Both REGISTERs are sent before this wait, with both accounts' entries already stored. The
    // map is keyed by From user, so its size reaches 2 only once both have answered.
    ASSERT_TRUE(w.net.runUntil([&] { return answeredBy.size() == 2; }, 5000));
    EXPECT_EQ(answeredBy["alice"], "alice");
    EXPECT_EQ(answeredBy["bob"], "bob");
}

TEST(SipAuth, MasqueradedContactAddress) {
    World w;
    Ua& a = w.ua();
    auto& registrar = w.net.addPeer(kRegistrar);
    EXPECT_EQ(eXosip_masquerade_contact(a.ctx, "not an address", 0), OSIP_BADPARAMETER);
    ASSERT_EQ(eXosip_masquerade_contact(a.ctx, "10.9.8.7", 0), 0);
    ASSERT_GT(registerAs(a, "alice"), 0);
    ASSERT_TRUE(w.net.runUntil([&] { return !registrar.received.empty(); }, 1000));
    // This refers into the vector of received datagrams, which may move as it grows, so it is used
    // only before the next REGISTER is sent.
    const std::string& reg = registrar.received.back().data;
    EXPECT_NE(headerOf(reg, "Via").find("10.9.8.7:"), std::string::npos) << reg;
    EXPECT_NE(headerOf(reg, "Contact").find("@10.9.8.7:"), std::string::npos) << reg;
    // Cleared: the listening address again.
    ASSERT_EQ(eXosip_masquerade_contact(a.ctx, nullptr, 0), 0);
    ASSERT_GT(registerAs(a, "bob"), 0);
    ASSERT_TRUE(w.net.runUntil([&] { return registrar.received.size() >= 2; }, 1000));
    EXPECT_NE(headerOf(registrar.received.back().data, "Via").find("127.0.0.1:"), std::string::npos);
}
