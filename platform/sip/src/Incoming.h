#pragma once
// Requests from peers: what the UA core answers itself (RFC 3261 8.2), what goes to the
// application, the bound on live and unanswered requests, and the answers the application gives.
#include "Message.h"
#include "Transactions.h"

namespace vq::sip::incoming {

void onRequest(eXosip_t* c, MessagePtr req);
// A request the framing refused (400, 505): answered without keeping anything.
void refuse(eXosip_t* c, const osip_message_t* req, int status);
// The application's bound passed without its final answer.
void onAnswerDue(eXosip_t* c, Transaction& tx);

// A server transaction the application still owes an answer to.
Transaction* pending(eXosip_t* c, int tid);
int buildAnswer(eXosip_t* c, Transaction& tx, int status, MessagePtr& out);
int sendAnswer(eXosip_t* c, Transaction& tx, MessagePtr answer);

} // namespace vq::sip::incoming
