/*
 * Builds the events queued on a context and turns event types and error codes into names. make
 * allocates an event, fills it from a transaction's ids and clones the messages; the longer push
 * passes its result to the shorter one, which appends it to c->events. failureType does arithmetic
 * on enum values and the name table is indexed by them, so both depend on the order of the event
 * types.
 */
#include "Events.h"

#include "Context.h"

#include <cstdio>
#include <cstdlib>

namespace vq::sip::events {

eXosip_event_t* make(eXosip_event_type_t type, const TxInfo* info, int tid, const osip_message_t* req,
                     const osip_message_t* resp) {
    // calloc leaves whatever is not set below at zero: without info the rid, cid and did stay 0,
    // and without resp so does ss_status.
    auto* e = static_cast<eXosip_event_t*>(std::calloc(1, sizeof(eXosip_event_t)));
    if (!e) return nullptr;
    e->type = type;
    std::snprintf(e->textinfo, sizeof e->textinfo, "%s", eXosip_event_type_name(type));
    e->tid = tid;
    if (info) {
        e->rid = info->rid;
        e->cid = info->cid;
        e->did = info->did;
    }
    if (req) osip_message_clone(req, &e->request);
    if (resp) {
        osip_message_clone(resp, &e->response);
        e->ss_status = resp->status_code;
    }
    return e;
}

void push(eXosip_t* c, eXosip_event_t* e) {
    // A null event, which make returns when memory runs out, is dropped without telling the
    // caller.
    if (e) c->events.push_back(e);
}

void push(eXosip_t* c, eXosip_event_type_t type, const TxInfo* info, int tid, const osip_message_t* req,
          const osip_message_t* resp) {
    push(c, make(type, info, tid, req, resp));
}

// With EXOSIP_CALL_REDIRECTED as the base, 302 gives that type itself, 486 the REQUESTFAILURE one
// after it, 503 SERVERFAILURE and 603 GLOBALFAILURE. Any status below 400 yields the base, so
// provisional and success answers must be sorted out before the call.
eXosip_event_type_t failureType(int status, eXosip_event_type_t redirected) {
    if (status < 400) return redirected;
    if (status < 500) return static_cast<eXosip_event_type_t>(redirected + 1);
    if (status < 600) return static_cast<eXosip_event_type_t>(redirected + 2);
    return static_cast<eXosip_event_type_t>(redirected + 3);
}

} // namespace vq::sip::events

extern "C" const char* eXosip_event_type_name(int type) {
    static const char* const names[] = {
        "EXOSIP_REGISTRATION_SUCCESS",
        "EXOSIP_REGISTRATION_FAILURE",
        "EXOSIP_CALL_INVITE",
        "EXOSIP_CALL_REINVITE",
        "EXOSIP_CALL_NOANSWER",
        "EXOSIP_CALL_PROCEEDING",
        "EXOSIP_CALL_RINGING",
        "EXOSIP_CALL_ANSWERED",
        "EXOSIP_CALL_REDIRECTED",
        "EXOSIP_CALL_REQUESTFAILURE",
        "EXOSIP_CALL_SERVERFAILURE",
        "EXOSIP_CALL_GLOBALFAILURE",
        "EXOSIP_CALL_ACK",
        "EXOSIP_CALL_CANCELLED",
        "EXOSIP_CALL_TIMEOUT",
        "EXOSIP_CALL_MESSAGE_NEW",
        "EXOSIP_CALL_MESSAGE_PROCEEDING",
        "EXOSIP_CALL_MESSAGE_ANSWERED",
        "EXOSIP_CALL_MESSAGE_REDIRECTED",
        "EXOSIP_CALL_MESSAGE_REQUESTFAILURE",
        "EXOSIP_CALL_MESSAGE_SERVERFAILURE",
        "EXOSIP_CALL_MESSAGE_GLOBALFAILURE",
        "EXOSIP_CALL_CLOSED",
        "EXOSIP_CALL_RELEASED",
        "EXOSIP_MESSAGE_NEW",
        "EXOSIP_MESSAGE_PROCEEDING",
        "EXOSIP_MESSAGE_ANSWERED",
        "EXOSIP_MESSAGE_REDIRECTED",
        "EXOSIP_MESSAGE_REQUESTFAILURE",
        "EXOSIP_MESSAGE_SERVERFAILURE",
        "EXOSIP_MESSAGE_GLOBALFAILURE",
    };
    // Catches a missing or surplus name, but not two names in the wrong order.
    static_assert(sizeof(names) / sizeof(names[0]) == EXOSIP_EVENT_COUNT, "one name per event type");
    if (type < 0 || type >= EXOSIP_EVENT_COUNT) return "EXOSIP_UNKNOWN";
    return names[type];
}

extern "C" const char* eXosip_error_name(int code) {
    switch (code) {
    case OSIP_SUCCESS:
        return "OSIP_SUCCESS";
    case OSIP_UNDEFINED_ERROR:
        return "OSIP_UNDEFINED_ERROR";
    case OSIP_BADPARAMETER:
        return "OSIP_BADPARAMETER";
    case OSIP_WRONG_STATE:
        return "OSIP_WRONG_STATE";
    case OSIP_NOMEM:
        return "OSIP_NOMEM";
    case OSIP_SYNTAXERROR:
        return "OSIP_SYNTAXERROR";
    case OSIP_NOTFOUND:
        return "OSIP_NOTFOUND";
    case OSIP_API_NOT_INITIALIZED:
        return "OSIP_API_NOT_INITIALIZED";
    case OSIP_NO_NETWORK:
        return "OSIP_NO_NETWORK";
    case OSIP_PORT_BUSY:
        return "OSIP_PORT_BUSY";
    case OSIP_UNKNOWN_HOST:
        return "OSIP_UNKNOWN_HOST";
    case OSIP_TIMEOUT:
        return "OSIP_TIMEOUT";
    case OSIP_RETRY_LIMIT:
        return "OSIP_RETRY_LIMIT";
    default:
        // Positive codes are named as success; only a negative code without its own case is
        // unknown.
        return code > 0 ? "OSIP_SUCCESS" : "OSIP_UNKNOWN_ERROR";
    }
}
