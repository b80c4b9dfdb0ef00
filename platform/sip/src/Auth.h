#pragma once
// Digest credentials and the answers to 401/407 challenges: the credentials are matched by realm,
// the request is resent with one Authorization per challenge, and each request chain (Call-ID and
// method) answers a bounded number of challenges.
#include "sip/eXosip.h"

#include <map>
#include <string>
#include <vector>

namespace vq::sip {

struct Credential {
    std::string user, userid, passwd, ha1, realm;
};

struct AuthState {
    std::vector<Credential> credentials;
    std::map<std::string, unsigned> nonceCount;
    std::map<std::string, int> tries; // "Call-ID|method" -> challenges answered
};

} // namespace vq::sip

namespace vq::sip::auth {

int addCredential(eXosip_t* c, Credential cred);
// Resends the request of a 401/407 event with credentials (eXosip_default_action).
int answerChallenge(eXosip_t* c, const eXosip_event_t* je);
// The chain of req is over (a final answer other than a challenge, or no answer).
void endChain(eXosip_t* c, const osip_message_t* req, int status);

} // namespace vq::sip::auth
