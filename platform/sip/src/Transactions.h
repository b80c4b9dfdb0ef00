#pragma once
// The four transaction state machines of RFC 3261 17 over an unreliable transport (client INVITE,
// client non-INVITE, server INVITE, server non-INVITE), with their timers on the stack's clock.
// A plain engine: no socket, no thread. It sends through its user, tells its user what the
// transaction user must know, and matches messages to transactions in constant time (17.1.3,
// 17.2.3).
#include "Message.h"
#include "Timers.h"

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vq::sip {

enum class TxType : uint8_t { Ict, Nict, Ist, Nist };
enum class TxState : uint8_t { Calling, Trying, Proceeding, Completed, Confirmed, Accepted, Terminated };
// What the transaction user keeps a transaction for.
enum class TxKind : uint8_t { Register, Message, Invite, CallRequest, Cancel, Incoming };

struct TxInfo {
    TxKind kind = TxKind::Message;
    bool reinvite = false;
    int rid = 0, cid = 0, did = 0;
};

struct Destination {
    sockaddr_in addr{};
    bool known = false;
};

struct Transaction {
    static constexpr uint8_t kRetransmitSlot = 0; // timers A, E, G
    static constexpr uint8_t kLifeSlot = 1;       // timers B, D, F, H, I, J, K, L and the answer bound

    int id = 0;
    TxType type = TxType::Nict;
    TxState state = TxState::Trying;
    TxInfo info;
    bool toApplication = false; // server: handed to the application, which owes the final answer
    bool answered = false;      // server: a final answer went out
    bool counted = false;       // server: counts against the bound on live server transactions
    int64_t intervalUs = 0;     // current retransmission interval
    TimerSlots timers;
    Destination dest;
    MessagePtr request;     // client: ours as sent; server: the peer's, until the final answer
    std::string wire;       // client: the request as sent; server: the last answer sent
    std::string ack;        // client INVITE: the ACK of a failure answer, resent for its retransmissions
    std::string key;        // matching key (17.1.3, 17.2.3); the table's index points into it
    uint64_t mergeHash = 0; // server without To tag: From tag, Call-ID and CSeq (8.2.2.2), 0 for none
    std::string localTag;   // server: the To tag of our answers

    bool isClient() const { return type == TxType::Ict || type == TxType::Nict; }
    bool isInvite() const { return type == TxType::Ict || type == TxType::Ist; }
};

struct TransactionTimes {
    int64_t t1Us = 500'000;
    int64_t t2Us = 4'000'000;
    int64_t t4Us = 5'000'000;
    int64_t answerBoundUs = 32'000'000; // server: the application's time to give a final answer
};

class TransactionLayer {
public:
    // What the layer needs from the stack around it.
    class User {
    public:
        virtual ~User() = default;
        virtual int64_t nowUs() = 0;
        // One datagram out; false when it could not leave.
        virtual bool send(const sockaddr_in& to, const std::string& wire) = 0;
        // Client: every provisional answer and the first final one.
        virtual void onResponse(Transaction& tx, osip_message_t* resp) = 0;
        // Client: no final answer in time, or the request could not be sent.
        virtual void onTimeout(Transaction& tx) = 0;
        // Server: the application did not answer within the bound.
        virtual void onAnswerDue(Transaction& tx) = 0;
        // Any: the transaction ends; it is freed at the next collect().
        virtual void onTerminated(Transaction& tx) = 0;
    };

    struct Counters {
        uint64_t retransmissionsSent = 0;     // requests, answers and ACKs sent again
        uint64_t retransmissionsReceived = 0; // requests and answers a transaction absorbed
    };

    TransactionLayer(User& user, TimerQueue& timers) : user_(user), timers_(timers) {}
    TransactionLayer(const TransactionLayer&) = delete;
    TransactionLayer& operator=(const TransactionLayer&) = delete;

    TransactionTimes times;
    Counters counters;

    // ---- client
    // A transaction for req (ours); it leaves once its destination is known.
    Transaction& createClient(MessagePtr req, const TxInfo& info);
    // Handles an answer; false when no transaction has it (a stray answer).
    bool receiveResponse(osip_message_t* resp);

    // ---- server
    // The transaction req belongs to, when it is a retransmission or the ACK of a failure answer;
    // it is then handled here and true is returned.
    bool absorbRequest(const osip_message_t* req);
    // A new server transaction for req (taken); answers go to dest once known.
    Transaction& createServer(MessagePtr req, const TxInfo& info);
    // Starts the application's answer bound of tx.
    void handOver(Transaction& tx);
    // Sends an answer in tx and moves its state; the answer's text is kept for retransmissions.
    bool respond(Transaction& tx, const osip_message_t* resp);
    // RFC 3261 8.2.2.2: another live server transaction has this request's From tag, Call-ID and
    // CSeq (the request has no To tag and did not match it).
    bool merged(const osip_message_t* req) const;
    // The server INVITE transaction a CANCEL names (9.2), when one is live.
    Transaction* cancelled(const osip_message_t* cancel);

    // ---- both
    void destinationKnown(Transaction& tx, const sockaddr_in& addr);
    void destinationFailed(Transaction& tx);
    void onTimer(const TimerEntry& e);
    Transaction* find(int id);
    // Ends tx now (no further message); freed at the next collect().
    void terminate(Transaction& tx);
    // Frees the transactions that ended; no reference to them may be held across it.
    void collect();
    void clear();

    size_t live() const { return byId_.size(); }
    size_t liveServer() const { return liveServer_; }
    size_t unanswered() const { return unanswered_; }

private:
    static uint64_t mergeHashOf(const osip_message_t* m);
    std::string clientKey(const osip_message_t* m) const;
    std::string serverKey(const osip_message_t* m) const;
    Transaction& add(TxType type, TxState state, const TxInfo& info, std::string key, MessagePtr req);
    void sendWire(Transaction& tx, const std::string& wire, bool again);
    void startTimer(Transaction& tx, uint8_t slot, int64_t afterUs);
    void retransmit(Transaction& tx);
    void clientTimeout(Transaction& tx);
    void releaseServerSlot(Transaction& tx);

    User& user_;
    TimerQueue& timers_;
    int nextId_ = 1;
    size_t liveServer_ = 0, unanswered_ = 0;
    std::unordered_map<int, std::unique_ptr<Transaction>> byId_;
    // Keys are views of each transaction's own key; merged requests are found by a hash of their
    // From tag, Call-ID and CSeq (a collision can only refuse a request with 482).
    std::unordered_map<std::string_view, Transaction*> byKey_;
    std::unordered_map<uint64_t, Transaction*> byMerge_;
    std::vector<std::unique_ptr<Transaction>> ended_;
};

} // namespace vq::sip
