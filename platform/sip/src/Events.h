#pragma once
// Events handed to the caller of eXosip_event_wait.
#include "Transactions.h"
#include "sip/eXosip.h"

namespace vq::sip::events {

// A new event with copies of req and resp (either may be null).
eXosip_event_t* make(eXosip_event_type_t type, const TxInfo* info, int tid, const osip_message_t* req,
                     const osip_message_t* resp);
void push(eXosip_t* c, eXosip_event_t* e);
void push(eXosip_t* c, eXosip_event_type_t type, const TxInfo* info, int tid, const osip_message_t* req,
          const osip_message_t* resp);
// Of the four failure kinds that follow each other in every family of events, the one of status.
eXosip_event_type_t failureType(int status, eXosip_event_type_t redirected);

} // namespace vq::sip::events
