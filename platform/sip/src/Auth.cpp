/*
 * Answers a 401 or 407 by sending the refused request again as a new transaction, with digest
 * credentials and a higher CSeq. The state lives in c->auth: the credential entries, a use count
 * per nonce, and the challenges answered per request chain. answerChallenge() checks the chain's
 * count, then copies the request, picks an entry for each challenge and sends the copy by the path
 * its kind needs. endChain() drops the count once an answer other than a challenge, or a time-out,
 * ends the chain.
 */
#include "Auth.h"

#include "Context.h"
#include <foundation/Digest.h>

namespace vq::sip::auth {

namespace {

// The CSeq number stays out of the key: each resend raises it, and the resend must count in the
// same chain.
std::string chainKey(const osip_message_t* m) {
    return callIdText(m) + "|" + cseqMethod(m);
}

// Several accounts may be registered through one stack: the request's own user comes first.
const Credential* credentialFor(eXosip_t* c, const std::string& realm, const std::string& user) {
    // Both passes for the user run before the realm alone counts: for user bob and realm r, an
    // entry {bob, empty realm} wins over {alice, r}.
    if (!user.empty()) {
        for (auto& a : c->auth.credentials)
            if (a.user == user && a.realm == realm) return &a;
        for (auto& a : c->auth.credentials)
            if (a.user == user && a.realm.empty()) return &a;
    }
    for (auto& a : c->auth.credentials)
        if (a.realm == realm) return &a;
    for (auto& a : c->auth.credentials)
        if (a.realm.empty()) return &a;
    return nullptr;
}

// Adds one Authorization (401) or Proxy-Authorization (407) per challenge that has credentials;
// false when none has.
bool addCredentials(eXosip_t* c, osip_message_t* req, const osip_message_t* resp) {
    const bool proxy = resp->status_code == 407;
    const osip_list_t* list = proxy ? &resp->proxy_authenticates : &resp->www_authenticates;
    char* uriText = nullptr;
    if (osip_uri_to_str(req->req_uri, &uriText) != 0 || !uriText) return false;
    const std::string uri = uriText;
    osip_free(uriText);
    int added = 0;
    for (int i = 0; i < osip_list_size(list); ++i) {
        char* text = nullptr;
        if (osip_www_authenticate_to_str(static_cast<osip_www_authenticate_t*>(osip_list_get(list, i)), &text) != 0 ||
            !text)
            continue;
        const auto ch = vq::digest::parseChallenge(text);
        osip_free(text);
        // SIP never answers with Basic (RFC 3261 22.1).
        if (!ch || osip_strcasecmp(ch->scheme.c_str(), "Digest") != 0) continue;
        const auto nonce = ch->param("nonce");
        const Credential* a = credentialFor(c, ch->param("realm").value_or(""), userOf(req));
        if (!a || !nonce) continue;
        // Nonce counts are kept for recent nonces only; servers change nonces often.
        auto& counts = c->auth.nonceCount;
        // A nonce already in the map never triggers the clearing, so its count goes on; with 65
        // held, the next new nonce empties the map and starts at 1.
        if (counts.size() > 64 && !counts.count(*nonce)) counts.clear();
        const auto value = vq::digest::authorization(*ch, {a->userid.empty() ? a->user : a->userid, a->passwd, a->ha1},
                                                     req->sip_method, uri, randomHex(8), counts[*nonce] + 1);
        if (!value) continue;
        // Raised only once a value was made: the first use of a nonce sends 0 + 1 = 1, and a
        // failed computation uses up no number.
        ++counts[*nonce];
        if ((proxy ? osip_message_set_proxy_authorization(req, value->c_str())
                   : osip_message_set_authorization(req, value->c_str())) == 0)
            ++added;
    }
    return added > 0;
}

} // namespace

int addCredential(eXosip_t* c, Credential cred) {
    if (cred.user.empty() || (cred.passwd.empty() && cred.ha1.empty())) return OSIP_BADPARAMETER;
    // A later entry for the same user and realm replaces the earlier one.
    for (auto& x : c->auth.credentials)
        if (x.user == cred.user && x.realm == cred.realm) {
            x = std::move(cred);
            return OSIP_SUCCESS;
        }
    c->auth.credentials.push_back(std::move(cred));
    return OSIP_SUCCESS;
}

void endChain(eXosip_t* c, const osip_message_t* req, int status) {
    // A challenge keeps the count, since answerChallenge() may carry the chain on; a time-out
    // comes here with status 0 and erases it.
    if (status != 401 && status != 407) c->auth.tries.erase(chainKey(req));
}

int answerChallenge(eXosip_t* c, const eXosip_event_t* je) {
    const int st = je->response->status_code;
    if (st != 401 && st != 407) return OSIP_WRONG_STATE;
    const std::string key = chainKey(je->request);
    auto& tries = c->auth.tries;
    if (tries.size() >= kMaxAuthChains && !tries.count(key)) tries.clear();
    int& count = tries[key];
    // With a limit of 3, counts 0, 1 and 2 are answered and the fourth challenge ends the chain;
    // erasing the key lets a later request start from 0.
    if (count >= c->authMax) {
        tries.erase(key);
        return OSIP_RETRY_LIMIT;
    }
    MessagePtr m = cloneMessage(je->request);
    if (!m) return OSIP_NOMEM;
    stripCredentials(m.get());
    if (!addCredentials(c, m.get(), je->response)) {
        tries.erase(key);
        return OSIP_NOTFOUND;
    }
    // The old branch would make the resend look like a retransmission of the refused request.
    replaceVia(c, m.get());
    ++count;
    TxInfo info;
    if (je->rid > 0) {
        Registration* r = registrations::find(c, je->rid);
        if (!r) return OSIP_NOTFOUND;
        setCseqNumber(m.get(), r->cseq + 1);
        ++c->stats.challenge_retries;
        int res = registrations::send(c, *r, std::move(m));
        return res > 0 ? OSIP_SUCCESS : res;
    }
    // A To tag marks a request inside a dialog; its number comes from the dialog's own counter, so
    // that the dialog's next request goes above it.
    if (!tagOf(m->to).empty()) {
        Dialog* dg = dialogs::findDialog(c, je->did);
        if (!dg) return OSIP_NOTFOUND;
        setCseqNumber(m.get(), ++dg->localCseq);
        info.kind = isMethod(m.get(), "INVITE") ? TxKind::Invite : TxKind::CallRequest;
        info.reinvite = isMethod(m.get(), "INVITE");
        info.cid = dg->cid;
        info.did = dg->did;
    } else if (isMethod(m.get(), "INVITE")) {
        Call* call = dialogs::findCall(c, je->cid);
        if (!call) return OSIP_NOTFOUND;
        setCseqNumber(m.get(), cseqNumber(m.get()) + 1);
        info.kind = TxKind::Invite;
        info.cid = call->cid;
        // The new INVITE has had no provisional answer yet, whatever the refused one got.
        call->gotProvisional = false;
    } else {
        setCseqNumber(m.get(), cseqNumber(m.get()) + 1);
        info.kind = TxKind::Message;
    }
    ++c->stats.challenge_retries;
    int res = c->startClient(std::move(m), info);
    return res > 0 ? OSIP_SUCCESS : res;
}

} // namespace vq::sip::auth
