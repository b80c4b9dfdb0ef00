#pragma once
// Registrations: the REGISTER as last sent, what the registrar granted, and the refresh that the
// stack's own timer sends before the binding runs out, whatever the event traffic.
#include "Message.h"
#include "Timers.h"
#include "Transactions.h"

#include <cstdint>
#include <string>

namespace vq::sip {

struct Registration {
    int rid = 0;
    int expires = 0; // expiry of the REGISTER as last sent, seconds
    MessagePtr last; // the REGISTER as last sent
    uint32_t cseq = 0;
    int64_t okAtMs = -1;   // when the last 2xx arrived
    int64_t autoAtMs = -1; // when the last automatic refresh went out
    int granted = 0;       // expiry the registrar granted, seconds
    bool inProgress = false;
    TimerSlots timers;
};

} // namespace vq::sip

namespace vq::sip::registrations {

Registration* find(eXosip_t* c, int rid);
int send(eXosip_t* c, Registration& r, MessagePtr m);
int buildRefresh(eXosip_t* c, Registration& r, int expires, MessagePtr& out);
void onResponse(eXosip_t* c, Transaction& tx, osip_message_t* resp);
void onTimeout(eXosip_t* c, Transaction& tx);
// Sends the refreshes that are due now (half time on short registrations, a minute early on
// long ones; a failed refresh waits a pause before the next).
void refreshDue(eXosip_t* c);
void onTimer(eXosip_t* c, const TimerEntry& e);
// Keep-alives to every registrar we are registered with.
void keepAlive(eXosip_t* c);

} // namespace vq::sip::registrations
