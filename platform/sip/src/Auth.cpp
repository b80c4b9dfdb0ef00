#include "Auth.h"

#include "Context.h"
#include "Digest.h"

#include <cstdio>

namespace vq::sip::auth {

namespace {

std::string chainKey(const osip_message_t* m) {
    return callIdText(m) + "|" + cseqMethod(m);
}

const Credential* credentialFor(eXosip_t* c, const std::string& realm) {
    for (auto& a : c->auth.credentials)
        if (a.realm == realm) return &a;
    for (auto& a : c->auth.credentials)
        if (a.realm.empty()) return &a;
    return nullptr;
}

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// Adds one Authorization (401) or Proxy-Authorization (407) per challenge; false when no
// challenge has usable credentials.
bool addCredentials(eXosip_t* c, osip_message_t* req, const osip_message_t* resp) {
    const bool proxy = resp->status_code == 407;
    const osip_list_t* list = proxy ? &resp->proxy_authenticates : &resp->www_authenticates;
    const int n = osip_list_size(list);
    if (n <= 0) return false;
    char* uriText = nullptr;
    if (osip_uri_to_str(req->req_uri, &uriText) != 0 || !uriText) return false;
    const std::string uri = uriText;
    osip_free(uriText);
    int added = 0;
    for (int i = 0; i < n; ++i) {
        auto* ch = static_cast<osip_www_authenticate_t*>(osip_list_get(list, i));
        if (!ch || !ch->auth_type || osip_strcasecmp(ch->auth_type, "Digest") != 0 || !ch->nonce) continue;
        const std::string algo = unquote(ch->algorithm);
        if (!algo.empty() && osip_strcasecmp(algo.c_str(), "MD5") != 0) continue;
        const std::string realm = unquote(ch->realm);
        const Credential* a = credentialFor(c, realm);
        if (!a) continue;
        const std::string user = a->userid.empty() ? a->user : a->userid;
        DigestInput in;
        in.ha1 = a->ha1.empty() ? md5Hex(user + ":" + realm + ":" + a->passwd) : a->ha1;
        in.nonce = unquote(ch->nonce);
        in.method = req->sip_method;
        in.uri = uri;
        const bool qop = ch->qop_options && qopOffersAuth(ch->qop_options);
        if (qop) {
            // Nonce counts are kept for recent nonces only; servers change nonces often.
            auto& counts = c->auth.nonceCount;
            if (counts.size() > 64 && !counts.count(in.nonce)) counts.clear();
            char nc[16];
            std::snprintf(nc, sizeof nc, "%08x", ++counts[in.nonce]);
            in.qop = "auth";
            in.nc = nc;
            in.cnonce = randomHex(8);
        }
        osip_authorization_t* h = nullptr;
        if (osip_authorization_init(&h) != 0) continue;
        osip_authorization_set_auth_type(h, osip_strdup("Digest"));
        osip_authorization_set_username(h, osip_strdup(quoted(user).c_str()));
        osip_authorization_set_realm(h, osip_strdup(quoted(realm).c_str()));
        osip_authorization_set_nonce(h, osip_strdup(quoted(in.nonce).c_str()));
        osip_authorization_set_uri(h, osip_strdup(quoted(uri).c_str()));
        osip_authorization_set_response(h, osip_strdup(quoted(digestResponse(in)).c_str()));
        osip_authorization_set_algorithm(h, osip_strdup("MD5"));
        if (ch->opaque) osip_authorization_set_opaque(h, osip_strdup(ch->opaque));
        if (qop) {
            osip_authorization_set_message_qop(h, osip_strdup("auth"));
            osip_authorization_set_nonce_count(h, osip_strdup(in.nc.c_str()));
            osip_authorization_set_cnonce(h, osip_strdup(quoted(in.cnonce).c_str()));
        }
        osip_list_add(proxy ? &req->proxy_authorizations : &req->authorizations, h, -1);
        ++added;
    }
    return added > 0;
}

} // namespace

int addCredential(eXosip_t* c, Credential cred) {
    if (cred.user.empty() || (cred.passwd.empty() && cred.ha1.empty())) return OSIP_BADPARAMETER;
    // A later entry for the same realm replaces the earlier one.
    for (auto& x : c->auth.credentials)
        if (x.realm == cred.realm) {
            x = std::move(cred);
            return OSIP_SUCCESS;
        }
    c->auth.credentials.push_back(std::move(cred));
    return OSIP_SUCCESS;
}

void endChain(eXosip_t* c, const osip_message_t* req, int status) {
    if (status != 401 && status != 407) c->auth.tries.erase(chainKey(req));
}

int answerChallenge(eXosip_t* c, const eXosip_event_t* je) {
    const int st = je->response->status_code;
    if (st != 401 && st != 407) return OSIP_WRONG_STATE;
    const std::string key = chainKey(je->request);
    auto& tries = c->auth.tries;
    if (tries.size() >= kMaxAuthChains && !tries.count(key)) tries.clear();
    int& count = tries[key];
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
