#pragma once
// Small helpers over the SIP stack and libosip2 messages shared by the event thread's sources.
#include <initializer_list>
#include <optional>
#include <string>

#include <sip/StackLock.h>
#include <sip/eXosip.h>

#include "foundation/Random.h"
#include "session/Dict.h"

namespace vq::sdk::detail {

// Holds the stack lock for a scope (the one guard both sides share).
using StackLock = vq::sip::StackLock;

// Takes a binding away: a REGISTER with expiry 0 for registration rid (caller holds the stack lock).
inline void sendUnregister(eXosip_t* c, int rid) {
    osip_message_t* m = nullptr;
    if (eXosip_register_build_register(c, rid, 0, &m) == 0 && m) eXosip_register_send_register(c, rid, m);
}

// "number@host" (or the number alone); empty when the message has none.
inline std::string callIdOf(const osip_message_t* m) {
    if (!m || !m->call_id || !m->call_id->number) return {};
    std::string id = m->call_id->number;
    if (m->call_id->host) id += std::string("@") + m->call_id->host;
    return id;
}

// Call-ID text of an event: its answer's, else its request's.
inline std::string eventCallId(const eXosip_event_t* je) {
    std::string id = callIdOf(je->response);
    return id.empty() ? callIdOf(je->request) : id;
}

inline const osip_message_t* answerOrRequest(const eXosip_event_t* je) {
    return je->response ? je->response : je->request;
}

inline int statusOf(const eXosip_event_t* je) {
    return je->response ? je->response->status_code : 0;
}

// The message as text, when it serialises and is valid UTF-8.
inline std::optional<std::string> textOf(const osip_message_t* m) {
    if (!m) return std::nullopt;
    char* buf = nullptr;
    size_t len = 0;
    if (osip_message_to_str(const_cast<osip_message_t*>(m), &buf, &len) != 0 || !buf) return std::nullopt;
    std::string s(buf, len);
    osip_free(buf);
    if (!vq::isValidUtf8(s)) return std::nullopt;
    return s;
}

inline std::optional<std::string> sdpText(sdp_message_t* sdp) {
    char* buf = nullptr;
    if (sdp_message_to_str(sdp, &buf) != 0 || !buf) return std::nullopt;
    std::string s(buf);
    osip_free(buf);
    return s;
}

inline bool setCallId(osip_message_t* m, const std::string& id) {
    if (m->call_id) {
        osip_call_id_free(m->call_id);
        m->call_id = nullptr;
    }
    return osip_message_set_call_id(m, id.c_str()) == 0;
}

inline bool putHeaders(osip_message_t* m, const Dict* heads) {
    if (!heads) return true;
    for (const auto& [name, value] : *heads) {
        const std::string* v = value.text();
        if (!v || osip_message_replace_header(m, name.c_str(), v->c_str()) != 0) return false;
    }
    return true;
}

inline bool setContentType(osip_message_t* m, const std::string& type) {
    if (m->content_type) {
        osip_content_type_free(m->content_type);
        m->content_type = nullptr;
    }
    return osip_message_set_content_type(m, type.c_str()) == 0;
}

inline bool setBody(osip_message_t* m, const std::string& body) {
    return osip_message_set_body(m, body.data(), body.size()) == 0;
}

inline void writeCseq(const osip_message_t* m, std::string& method, std::string& number) {
    if (m && m->cseq) {
        if (m->cseq->method) method = m->cseq->method;
        if (m->cseq->number) number = m->cseq->number;
    }
}

inline std::string text(const Dict& d, const char* key) {
    const std::string* t = textFor(d, key);
    return t ? *t : std::string();
}

inline bool matches(const Dict& have, const Dict& want) {
    for (const auto& [k, v] : want) {
        const std::string* h = textFor(have, k);
        const std::string* w = v.text();
        if (!h || !w || *h != *w) return false;
    }
    return true;
}

inline bool hasAll(const Dict& d, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        if (!hasKey(d, k)) return false;
    return true;
}

inline Dict byCallId(const std::string& id) {
    return Dict{{"callid", id}};
}

} // namespace vq::sdk::detail
