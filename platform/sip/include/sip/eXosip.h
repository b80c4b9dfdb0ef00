#pragma once
// Our SIP user agent: a small eXosip-style API (registrations, calls, dialogs, out-of-dialog
// requests, digest authentication, events), driven by eXosip_event_wait on the caller's thread.
// libosip2 supplies the parser and the message and SDP model; the stack keeps its own transaction
// state machines, with every timer on the clock set by EXOSIP_OPT_SET_CLOCK.
//
// Conventions: functions return OSIP_SUCCESS (0) or a negative OSIP_* code (eXosip_error_name
// names them); build functions hand out a message the caller owns until it passes it to the
// matching send function (which takes it, even on failure). Ids (rid, cid, did, tid) are positive.
// Every function takes the stack lock itself; the lock is recursive, so a caller may hold it
// around a sequence of calls.
#include <sys/time.h>
#include <time.h>

#include <osip2/osip.h>
#include <osipparser2/osip_parser.h>
#include <osipparser2/sdp_message.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct eXosip_t;

// Kinds of events, named as the stack's users know them.
typedef enum eXosip_event_type {
    EXOSIP_REGISTRATION_SUCCESS = 0, // 2xx to a REGISTER (initial, refresh or removal)
    EXOSIP_REGISTRATION_FAILURE,     // 3xx-6xx to a REGISTER, or no answer (response NULL)

    EXOSIP_CALL_INVITE,         // new INVITE outside any dialog
    EXOSIP_CALL_REINVITE,       // INVITE inside a dialog
    EXOSIP_CALL_NOANSWER,       // initial INVITE: no final answer before the transaction timers ran out
    EXOSIP_CALL_PROCEEDING,     // 1xx other than 180/183
    EXOSIP_CALL_RINGING,        // 180 or 183
    EXOSIP_CALL_ANSWERED,       // 2xx to an INVITE or a re-INVITE
    EXOSIP_CALL_REDIRECTED,     // 3xx to an INVITE
    EXOSIP_CALL_REQUESTFAILURE, // 4xx to an INVITE (401/407 included)
    EXOSIP_CALL_SERVERFAILURE,  // 5xx to an INVITE
    EXOSIP_CALL_GLOBALFAILURE,  // 6xx to an INVITE
    EXOSIP_CALL_ACK,            // ACK received for a 2xx we sent
    EXOSIP_CALL_CANCELLED,      // the peer cancelled its INVITE
    EXOSIP_CALL_TIMEOUT,        // re-INVITE: no answer before the transaction timers ran out

    EXOSIP_CALL_MESSAGE_NEW,            // request other than INVITE/BYE/ACK/CANCEL inside a dialog
    EXOSIP_CALL_MESSAGE_PROCEEDING,     // 1xx to a request inside a dialog
    EXOSIP_CALL_MESSAGE_ANSWERED,       // 2xx to a request inside a dialog (INFO, BYE, ...)
    EXOSIP_CALL_MESSAGE_REDIRECTED,     // 3xx to it
    EXOSIP_CALL_MESSAGE_REQUESTFAILURE, // 4xx to it, or no answer (response NULL)
    EXOSIP_CALL_MESSAGE_SERVERFAILURE,  // 5xx to it
    EXOSIP_CALL_MESSAGE_GLOBALFAILURE,  // 6xx to it

    EXOSIP_CALL_CLOSED,   // BYE received from the peer; the caller answers it (tid)
    EXOSIP_CALL_RELEASED, // the call's resources are gone; its ids are no longer valid

    EXOSIP_MESSAGE_NEW,            // request outside any dialog (MESSAGE, OPTIONS, ...)
    EXOSIP_MESSAGE_PROCEEDING,     // 1xx to our request outside a dialog
    EXOSIP_MESSAGE_ANSWERED,       // 2xx to it
    EXOSIP_MESSAGE_REDIRECTED,     // 3xx to it
    EXOSIP_MESSAGE_REQUESTFAILURE, // 4xx to it, or no answer (response NULL)
    EXOSIP_MESSAGE_SERVERFAILURE,  // 5xx to it
    EXOSIP_MESSAGE_GLOBALFAILURE,  // 6xx to it

    EXOSIP_EVENT_COUNT
} eXosip_event_type_t;

// One event; owned by the caller once returned, released with eXosip_event_free.
// request/response/ack are copies that belong to the event.
typedef struct eXosip_event {
    eXosip_event_type_t type;
    char textinfo[256];
    void* external_reference;
    osip_message_t* request;  // the request the event is about (ours or the peer's)
    osip_message_t* response; // the answer, NULL when there is none (time-out, new request)
    osip_message_t* ack;      // the ACK, for EXOSIP_CALL_ACK
    int tid;                  // transaction id
    int did;                  // dialog id (0 when none)
    int rid;                  // registration id (0 when none)
    int cid;                  // call id (0 when none)
    int sid, nid;             // unused (no subscriptions); always 0
    int ss_status, ss_reason;
} eXosip_event_t;

// Options for eXosip_set_option.
enum {
    EXOSIP_OPT_UDP_KEEP_ALIVE = 1,     // const int*: ms between CRLF keep-alives to each registrar (0 off)
    EXOSIP_OPT_DONT_SEND_101 = 2,      // const int*: 1 = never send "101 Dialog Establishment" (we never do)
    EXOSIP_OPT_SET_T1 = 100,           // const int*: transaction timer T1 in ms (default 500); timers scale with it
    EXOSIP_OPT_AUTH_MAX_RETRIES = 101, // const int*: challenges answered per request chain (default 3)
    EXOSIP_OPT_SET_CLOCK = 102,        // const vq::Clock*: clock of every timer of the stack (default system); set it
                                       // before any request is sent
    EXOSIP_OPT_MAX_DATAGRAM = 103,     // const int*: largest datagram accepted, bytes (default 65507)
    EXOSIP_OPT_MAX_TRANSACTIONS = 104, // const int*: live server transactions, answered ones included, beyond
                                       // which a new request gets 503 at once (default 200000)
    EXOSIP_OPT_ANSWER_BOUND = 105,     // const int*: ms the caller has to answer a request it was given; then the
                                       // stack answers it (480 to a new INVITE, else 500) (default 32000)
};

// Counters of one stack (eXosip_get_stats).
typedef struct eXosip_stats {
    unsigned long long datagrams_in;             // datagrams handed to the stack
    unsigned long long datagrams_out;            // datagrams that left
    unsigned long long malformed;                // datagrams dropped as unreadable
    unsigned long long refused_503;              // new requests refused for want of room
    unsigned long long retransmissions_sent;     // requests, answers and ACKs we sent again
    unsigned long long retransmissions_received; // retransmitted requests and answers we absorbed
    unsigned long long challenge_retries;        // requests sent again with credentials
    unsigned long long live_transactions;        // transactions alive now
    unsigned long long live_server_transactions; // of which server transactions
    unsigned long long unanswered;               // requests handed to the caller and not answered yet
    unsigned long long timers;                   // entries in the timer structure (some may be stale)
} eXosip_stats_t;

// Pluggable datagram transport: every datagram the stack sends and receives passes these calls,
// so a layer (scrambling, test knobs) can sit between the stack and its socket. The hooks return
// what sendto/recvfrom would (byte count, or -1). NULL hooks restore the plain socket calls.
typedef struct eXosip_transport_hooks {
    int (*recvfrom)(int sock, void* buf, int size, int flags, struct sockaddr* from, socklen_t* fromlen, void* user);
    int (*sendto)(int sock, const void* data, int len, int flags, const struct sockaddr* to, socklen_t tolen,
                  void* user);
    void* user;
} eXosip_transport_hooks_t;

// ---- stack context
struct eXosip_t* eXosip_malloc(void);
int eXosip_init(struct eXosip_t* excontext);
// Stops the stack and frees everything, the context included.
void eXosip_quit(struct eXosip_t* excontext);
// transport IPPROTO_UDP only, family AF_INET only, secure 0 only. addr NULL or "0.0.0.0" listens on
// every address (Via/Contact then carry the guessed local address). port 0 picks a free port.
int eXosip_listen_addr(struct eXosip_t* excontext, int transport, const char* addr, int port, int family, int secure);
// The port actually bound (after eXosip_listen_addr), or -1.
int eXosip_get_local_port(struct eXosip_t* excontext);
// The local IPv4 address toward the default route; "127.0.0.1" and OSIP_NO_NETWORK when none.
int eXosip_guess_localip(struct eXosip_t* excontext, int family, char* address, int size);
void eXosip_set_user_agent(struct eXosip_t* excontext, const char* user_agent);
// The address Via and Contact carry instead of the listening or guessed one (a dotted quad; NULL
// or empty restores the default). port is not used: they carry the listening port.
int eXosip_masquerade_contact(struct eXosip_t* excontext, const char* public_address, int port);
int eXosip_set_option(struct eXosip_t* excontext, int opt, const void* value);
int eXosip_set_transport_hooks(struct eXosip_t* excontext, const eXosip_transport_hooks_t* hooks);
int eXosip_lock(struct eXosip_t* excontext);
int eXosip_unlock(struct eXosip_t* excontext);

// Waits up to tv_s seconds + tv_ms ms: runs the timers that are due, receives datagrams one at a
// time (answers to one go out before the next is read), and returns at most one event (NULL when
// none came) as soon as there is one.
eXosip_event_t* eXosip_event_wait(struct eXosip_t* excontext, int tv_s, int tv_ms);
void eXosip_event_free(eXosip_event_t* je);
// Refreshes registrations that are close to expiry (half time on short ones, a minute early on
// long ones); a refresh that failed is tried again after a pause, not on every call.
void eXosip_automatic_refresh(struct eXosip_t* excontext);
// Automatic work that needs no decision: registration refreshes and keep-alives.
void eXosip_automatic_action(struct eXosip_t* excontext);
// Default answer to an event: for a 401/407 challenge, resends the request with credentials
// (bounded retries). OSIP_SUCCESS when something was sent, else a negative code.
int eXosip_default_action(struct eXosip_t* excontext, eXosip_event_t* je);

// ---- digest credentials: a challenge is answered with the entry of the request's From user for
// the challenge's realm (or an empty realm), else with the entry of that realm, else with one of
// an empty realm. An entry replaces the earlier one of the same user and realm.
int eXosip_clear_authentication_info(struct eXosip_t* excontext);
// ha1, when not empty, is used as HA1 as given (MD5(user:realm:password) is not computed).
int eXosip_add_authentication_info(struct eXosip_t* excontext, const char* username, const char* userid,
                                   const char* passwd, const char* ha1, const char* realm);

// ---- registrations
// Returns the registration id (> 0) or a negative code. contact NULL: built from the local address.
int eXosip_register_build_initial_register(struct eXosip_t* excontext, const char* from, const char* proxy,
                                           const char* contact, int expires, osip_message_t** reg);
// A refresh of the REGISTER as last sent for rid (same Call-ID and headers, CSeq raised) with a new
// expiry (0 removes the binding; -1 keeps the previous one).
int eXosip_register_build_register(struct eXosip_t* excontext, int rid, int expires, osip_message_t** reg);
// reg NULL sends a refresh built as above with the registration's expiry.
int eXosip_register_send_register(struct eXosip_t* excontext, int rid, osip_message_t* reg);
// Forgets the registration (no request is sent).
int eXosip_register_remove(struct eXosip_t* excontext, int rid);

// ---- requests outside a dialog (MESSAGE, OPTIONS, ...)
// route may be NULL or empty; when given, the request goes to it and carries it as Route header.
int eXosip_message_build_request(struct eXosip_t* excontext, osip_message_t** message, const char* method,
                                 const char* to, const char* from, const char* route);
// Returns the transaction id (> 0) or a negative code.
int eXosip_message_send_request(struct eXosip_t* excontext, osip_message_t* message);
// Answers of a request received outside a dialog (tid of EXOSIP_MESSAGE_NEW).
int eXosip_message_build_answer(struct eXosip_t* excontext, int tid, int status, osip_message_t** answer);
// answer NULL sends a bare answer with status.
int eXosip_message_send_answer(struct eXosip_t* excontext, int tid, int status, osip_message_t* answer);

// ---- calls
// route may be NULL or empty; when given (with or without ";lr") the request URI stays the To
// address, the Route header carries route and the INVITE is sent to it.
int eXosip_call_build_initial_invite(struct eXosip_t* excontext, osip_message_t** invite, const char* to,
                                     const char* from, const char* route, const char* subject);
// Returns the call id (> 0) or a negative code.
int eXosip_call_send_initial_invite(struct eXosip_t* excontext, osip_message_t* invite);
int eXosip_call_build_info(struct eXosip_t* excontext, int did, osip_message_t** request);
// Request inside the dialog did by method ("INVITE" for a re-INVITE, "BYE", "INFO", ...).
int eXosip_call_build_request(struct eXosip_t* excontext, int did, const char* method, osip_message_t** request);
// Returns the transaction id (> 0) or a negative code.
int eXosip_call_send_request(struct eXosip_t* excontext, int did, osip_message_t* request);
// ACK for the last 2xx received in dialog did (never sent automatically).
int eXosip_call_build_ack(struct eXosip_t* excontext, int did, osip_message_t** ack);
int eXosip_call_send_ack(struct eXosip_t* excontext, int did, osip_message_t* ack);
// Answers of a request received inside a call (tid of EXOSIP_CALL_CLOSED, _MESSAGE_NEW, _INVITE...).
int eXosip_call_build_answer(struct eXosip_t* excontext, int tid, int status, osip_message_t** answer);
int eXosip_call_send_answer(struct eXosip_t* excontext, int tid, int status, osip_message_t* answer);
// Ends a call: CANCEL while only provisional answers came, BYE once a dialog is confirmed.
int eXosip_call_terminate(struct eXosip_t* excontext, int cid, int did);
// The remote SDP of dialog did (from the last answer that carried one: 2xx, or 1xx before it);
// the caller frees it with sdp_message_free. NULL when none came.
sdp_message_t* eXosip_get_remote_sdp(struct eXosip_t* excontext, int did);
// The first audio (video) media of an SDP; points into sdp.
sdp_media_t* eXosip_get_audio_media(sdp_message_t* sdp);
sdp_media_t* eXosip_get_video_media(sdp_message_t* sdp);

// ---- datagram entry (tests, fuzzing): processes buf as if it had arrived from `from` (may be NULL),
// then runs the timers that are due. A negative code when the datagram was dropped or refused.
int eXosip_process_datagram(struct eXosip_t* excontext, const char* buf, size_t len, const struct sockaddr* from,
                            socklen_t fromlen);

// Name of an event type ("EXOSIP_CALL_ANSWERED"), for logs and tests.
const char* eXosip_event_type_name(int type);
// Name of an OSIP_* result code ("OSIP_NOTFOUND"), for logs and tests.
const char* eXosip_error_name(int code);
int eXosip_get_stats(struct eXosip_t* excontext, eXosip_stats_t* stats);

#ifdef __cplusplus
}
#endif
