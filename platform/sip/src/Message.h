#pragma once
// libosip2 messages as the stack handles them: an owning pointer, the few fields every module
// reads, and the builders of requests and answers.
#include "sip/eXosip.h"

#include <osipparser2/osip_parser.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct eXosip_t;

namespace vq::sip {

struct MessageFree {
    void operator()(osip_message_t* m) const { osip_message_free(m); }
};
// A libosip2 message owned by the holder, freed with osip_message_free.
using MessagePtr = std::unique_ptr<osip_message_t, MessageFree>;

MessagePtr newMessage();
MessagePtr cloneMessage(const osip_message_t* m);
// The message as it goes on the wire; empty when it does not serialise.
std::string toText(const osip_message_t* m);

std::string randomHex(int bytes);
// A text that goes into a header must not end it and start another.
bool breaksLine(const char* s);

std::string tagOf(const osip_from_t* f);
std::string callIdText(const osip_message_t* m);
std::string userOf(const osip_message_t* m); // user part of From
uint32_t cseqNumber(const osip_message_t* m);
void setCseqNumber(osip_message_t* m, uint32_t n);
const char* cseqMethod(const osip_message_t* m); // never null
osip_via_t* topVia(const osip_message_t* m);
std::string viaParam(const osip_via_t* v, const char* name);
// host:port of a Via as sent (port 5060 when none), used to match server transactions.
std::string sentBy(const osip_via_t* v);
// Value of the first header of that name, empty when there is none.
std::string headerValue(const osip_message_t* m, const char* name);
bool isMethod(const osip_message_t* m, const char* method);

// Where an answer to the request m goes: the top Via, with received and rport when the sender
// was behind a NAT.
bool responseDestination(const osip_message_t* m, std::string& host, int& port);
// Next hop of a request: the first Route, else the request URI.
bool nextHop(const osip_message_t* m, std::string& host, int& port);

// ---- builders (the context supplies the local address, port and user agent)

std::string localAddress(eXosip_t* c);
int localPort(eXosip_t* c);
std::string viaText(eXosip_t* c);
std::string contactFor(eXosip_t* c, const std::string& user);
void replaceVia(eXosip_t* c, osip_message_t* m);
void stripCredentials(osip_message_t* m);
void setUserAgent(eXosip_t* c, osip_message_t* m);

// A request with only its request line; null when uri does not parse.
MessagePtr requestLine(const char* method, const char* uri);
// The ACK or CANCEL of an INVITE (RFC 3261 17.1.1.3, 9.1): its request URI, top Via, From,
// Call-ID, CSeq number and Route, with the To given.
MessagePtr sameTransaction(const osip_message_t* invite, const char* method, const osip_to_t* to);
// The text of a header part (From, To, URI) by the library's printer; empty when it fails.
template <class T> std::string printed(const T* part, int (*print)(const T*, char**)) {
    char* s = nullptr;
    if (!part || print(part, &s) != 0 || !s) return {};
    std::string r(s);
    osip_free(s);
    return r;
}

// Request line, From (with a new tag), To, Call-ID, CSeq 1, Via, Max-Forwards and Route.
int newRequest(eXosip_t* c, MessagePtr& out, const char* method, const char* requestUri, const char* from,
               const char* to, const char* route);
// A new request whose request URI is the address inside the To value.
int newRequestTo(eXosip_t* c, MessagePtr& out, const char* method, const char* from, const char* to, const char* route);
// An answer to req. localTag is the To tag of the answers to it, made here when still empty.
int buildAnswer(eXosip_t* c, const osip_message_t* req, std::string& localTag, int status, MessagePtr& out);

} // namespace vq::sip
