#pragma once
// Calls and their dialogs, as caller (UAC) and as called side (UAS): dialog state of RFC 3261 12,
// requests inside a dialog, the ACK of a 2xx and, as called side, the 2xx resent until its ACK
// (13.3.1.4).
#include "Message.h"
#include "Timers.h"
#include "Transactions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vq::sip {

struct Dialog {
    static constexpr uint8_t kResendSlot = 0; // our 2xx, resent until the ACK
    static constexpr uint8_t kGiveUpSlot = 1; // no ACK within 64*T1: BYE

    int did = 0, cid = 0;
    bool uas = false;       // we answered the INVITE that made it
    bool confirmed = false; // a 2xx made it
    std::string callId, localTag, remoteTag;
    std::string localUri, remoteUri; // From and To of our requests in it, tags included
    std::string remoteTarget;        // request URI of our requests in it
    std::vector<std::string> routeSet;
    uint32_t localCseq = 0;
    uint32_t remoteCseq = 0;
    bool remoteCseqKnown = false;
    std::string remoteSdp;
    uint32_t inviteCseq = 0; // CSeq of the INVITE whose 2xx the ACK answers
    std::string ackWire;     // the last ACK we sent, resent for a retransmitted 2xx
    Destination ackDest;
    // As called side: our 2xx to the INVITE, resent while its ACK is missing.
    std::string okWire;
    Destination okDest;
    int64_t okIntervalUs = 0;
    bool awaitingAck = false;
    TimerSlots timers;
};

struct Call {
    int cid = 0;
    int ictId = 0;         // the current initial INVITE transaction
    std::vector<int> dids; // its dialogs, one per To tag of the answers
    bool gotProvisional = false;
    bool cancelWanted = false; // asked to end before any provisional answer: CANCEL goes with the first
    bool cancelSent = false;
    bool answered = false;
};

} // namespace vq::sip

namespace vq::sip::dialogs {

Call* findCall(eXosip_t* c, int cid);
Dialog* findDialog(eXosip_t* c, int did);
// The dialog a request belongs to (RFC 3261 12.2.2), or null.
Dialog* forRequest(eXosip_t* c, const osip_message_t* req);
void releaseCall(eXosip_t* c, int cid);
int newCall(eXosip_t* c);

// Answers to our INVITEs and to our requests inside a dialog.
void onInviteResponse(eXosip_t* c, Transaction& tx, osip_message_t* resp);
void onRequestResponse(eXosip_t* c, Transaction& tx, osip_message_t* resp);
void onTimeout(eXosip_t* c, Transaction& tx);
void onTerminated(eXosip_t* c, Transaction& tx);
// A 2xx to an INVITE that no transaction holds: a retransmission, answered with our ACK again.
void onStrayResponse(eXosip_t* c, const osip_message_t* resp);

int buildRequest(eXosip_t* c, Dialog& dg, const char* method, uint32_t cseq, MessagePtr& out);
void sendCancel(eXosip_t* c, Call& call);
int terminate(eXosip_t* c, int cid, int did);
// The ACK of the last 2xx received in dg.
int buildAck(eXosip_t* c, Dialog& dg, MessagePtr& out);
int sendAck(eXosip_t* c, Dialog& dg, MessagePtr ack);

// As called side: the dialog our 2xx to the INVITE in tx makes, and its resending.
Dialog* acceptInvite(eXosip_t* c, Transaction& tx, const osip_message_t* ok);
// The ACK of our 2xx arrived: stops its resending.
void onAck(eXosip_t* c, Dialog& dg, const osip_message_t* ack);
void onTimer(eXosip_t* c, const TimerEntry& e);

} // namespace vq::sip::dialogs
