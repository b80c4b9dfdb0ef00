#pragma once
// The one object through which camera objects speak SIP. It turns a camera's wish into SipCmdMsg
// requests for the SIP event thread, ties each answer to the camera that asked (a responder per
// call-id), keeps one registration per SIP server address and port for all cameras of that
// server, learns the NAT type and public media addresses through STUN, folds the event thread's
// result codes into its own error numbers and calls the camera back. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "session/Dict.h"
#include "session/SipAdapterDelegate.h"
#include "session/SipDialect.h"
#include "session/SipMsg.h"
#include "session/SipOperation.h"
#include "session/StunMapping.h"
#include "session/TermDevice.h"
#include "session/TermDeviceAdapter.h"

namespace vq::sdk {

// The adapter's own error number for a request the SIP event thread would not queue.
inline constexpr int64_t kAdapterErrNotQueued = 24;

// Registration record states.
enum : int32_t { kRegisterNew = 0, kRegistering = 1, kRegistered = 2 };

// One registration with a SIP server.
class SipRegisterObj {
public:
    SipRegisterObj(std::string ip, uint64_t andPort) : sipServerIp(std::move(ip)), sipServerPort(andPort) {}
    // YES when "address:port" of the record equals the same text of the camera's SIP server.
    bool adaptedToDevice(const TermDeviceRef& device) const;

    std::string sipServerIp;
    uint64_t sipServerPort = 0;
    std::string callId; // of the REGISTER once it succeeded
    int32_t state = kRegisterNew;
    std::set<TermDeviceRef> followedDevice; // cameras whose call runs through this registration
};
using SipRegisterObjRef = std::shared_ptr<SipRegisterObj>;

// One pending answer: who asked, what, and the caller's dictionary to hand back as "userinfo".
struct RespondObj {
    TermDeviceRef dev;
    std::string method; // "register", "invite", "terminate" or a command name
    std::optional<Dict> userParam;
};
using RespondObjRef = std::shared_ptr<RespondObj>;

// A MESSAGE command waiting for its server's registration.
struct SipMessageObj {
    std::string type; // content type
    std::string body;
    Dict headDict; // not filled
    TermDeviceRef dev;
    std::optional<Dict> userParam;
    // The call-id the MESSAGE goes out with, made when the command was accepted, so that the
    // command can be withdrawn while it waits; empty: a new one when it is sent.
    std::string callId;
};
using SipMessageObjRef = std::shared_ptr<SipMessageObj>;

class SipAdapter : public TermDeviceAdapter, public std::enable_shared_from_this<SipAdapter> {
public:
    // The singleton, made on first use; camera objects reach it through TermDevice::adapter().
    static std::shared_ptr<SipAdapter> adapter();
    // Stops the SIP event thread and drops the singleton; a later adapter() makes a new one.
    static void destroyEverything();
    // Settings of the SIP event thread that the next adapter() creates (listen address, ports);
    // kept for every later adapter() until set again, a clock in them included.
    static void setOperationSettings(const SipOperation::Settings& settings);
    // Where media ports are drawn: a bindable UDP port of [first, last) on ip, 0 for none. The
    // default is MacSDKUtils::generateRandomUdpPort; tests give their own to force collisions.
    using PortDraw = std::function<int(const std::string& ip, int first, int last)>;
    static void setMediaPortDraw(PortDraw draw);

    ~SipAdapter() override;
    SipAdapter(const SipAdapter&) = delete;
    SipAdapter& operator=(const SipAdapter&) = delete;

    void stopSipEvent();
    // A new call-id, never one the adapter still holds; it joins callIdSet.
    std::string generateRandomCallId();

    // STUN: YES when the query ran (see StunMapping.h).
    bool stunNatMap(const std::string& server, uint64_t serverPort, uint64_t localPort, std::string* externIp,
                    uint64_t* externPort, uint64_t* natType);

    // The worker body of stunNatMap.
    static void stunMapInThread(const std::shared_ptr<StunQuery>& query);

    SipRegisterObjRef findCurrentRegisterObjByDevice(const TermDeviceRef& device) const;
    SipRegisterObjRef findCurrentRegisterObjByCallId(const std::string& callId) const;

    bool registerClient(const TermDeviceRef& device, int64_t* error);
    bool cancelRegister(const TermDeviceRef& device, int64_t* error);
    bool sendInfo(const TermDeviceRef& device, const std::string& contentType, const std::string& andBody,
                  const Dict* otherParam, int64_t* error);
    bool sendMessage(const TermDeviceRef& device, const std::string& contentType, const std::string& andBody,
                     const Dict* otherParam, int64_t* error);

    // Folds a result code of the SIP event thread (with its answer, when there is one).
    static int64_t respErroToAdapterError(int64_t code, const SipRespMsg* respMsg);

    void clearResponder();
    // Dispatches one answer of the SIP event thread.
    void onReceiveSipMsg(const SipRespMsgRef& msg);
    void handleRegister(const SipRespMsgRef& msg);
    void handleCancelRegister(const SipRespMsgRef& msg);
    void handleMessageNew(const SipRespMsgRef& msg);
    void handleNone(const SipRespMsgRef& msg);

    // Call setup and teardown.
    bool openDevice(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) override;
    bool inviteCamera(const TermDeviceRef& device, int64_t* error);
    bool inviteLocalCamera(const TermDeviceRef& device, int64_t* error);
    bool reConnectInvite(const TermDeviceRef& device, int64_t* error);
    bool closeDevice(const TermDeviceRef& device, int64_t* error, const Dict* param) override;
    bool terminateCamera(const TermDeviceRef& device, int64_t* error);
    void cancelOpen(const TermDeviceRef& device) override;
    void cancelClose(const TermDeviceRef& device) override;
    void handleInvite(const SipRespMsgRef& msg);
    void handleReInvite(const SipRespMsgRef& msg);
    void handleCancelInvite(const SipRespMsgRef& msg);

    // Camera commands (SipAdapterCommands.cpp): INFO inside the call, one responder per camera
    // under its call's call-id; the general configuration in MESSAGE, one responder per MESSAGE.
    bool adapterSetPTZ(const TermDeviceRef& device, int32_t type, int32_t step, int32_t speed,
                       const std::optional<Dict>& param, int64_t* error) override;
    bool adapterGetPTZAbility(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) override;
    bool adapterSetFramesize(const TermDeviceRef& device, int32_t framesize, const std::optional<Dict>& param,
                             int64_t* error) override;
    bool adapterGetFramesize(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) override;
    bool adapterSetFramerate(const TermDeviceRef& device, int32_t opType, int32_t step,
                             const std::optional<Dict>& param, int64_t* error) override;
    bool adapterGetFramerate(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) override;
    bool adapterSetImageQuality(const TermDeviceRef& device, int32_t opType, int32_t value,
                                const std::optional<Dict>& param, int64_t* error) override;
    bool adapterGetImageQuality(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) override;
    bool adapterSetBitrate(const TermDeviceRef& device, int32_t bitrate, const std::optional<Dict>& param,
                           int64_t* error) override;
    bool adapterGetBitrate(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) override;
    bool adapterSetVisualEffect(const TermDeviceRef& device, int32_t resolution, int32_t quality, int32_t bitrate,
                                const std::optional<Dict>& param, int64_t* error) override;
    bool adapterGetVisualEffect(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error) override;
    // Sent at once to a camera from the LAN search or of a registered server; otherwise it waits
    // for the server's REGISTER (the one under way, or a new one) and is accepted all the same.
    bool setGeneralConfig(const TermDeviceRef& device, const Dict& config, const std::optional<Dict>& param,
                          int64_t* error) override;
    bool getGeneralConfig(const TermDeviceRef& device, const std::vector<std::string>& params,
                          const std::optional<Dict>& userParam, int64_t* error) override;
    void cancelInfo(const TermDeviceRef& device) override;
    void cancelMessage(const TermDeviceRef& device, const std::string& callId) override;
    void handleInfo(const SipRespMsgRef& msg);
    void handleRequest(const SipRespMsgRef& msg);

    // The containers, for the camera objects and for tests.
    SipOperation& operation() { return *operation_; }
    RespondObjRef responderFor(const std::string& callId) const;
    const std::map<std::string, RespondObjRef>& respondDict() const { return respondDict_; }
    const std::set<std::string>& callIdSet() const { return callIdSet_; }
    const std::vector<SipRegisterObjRef>& registerClientSet() const { return registerClientSet_; }
    const std::vector<TermDeviceRef>& deviceToInviteSet() const { return deviceToInviteSet_; }
    const std::vector<SipMessageObjRef>& messageToSendSet() const { return messageToSendSet_; }
    // Adds a MESSAGE that waits for its server's registration.
    void queueMessage(const SipMessageObjRef& message);

    // Counters the adapter keeps about itself.
    struct Stats {
        int registersQueued = 0;
        int invitesQueued = 0;
        int messagesQueued = 0;
        int refusedByQueue = 0; // requests the SIP event thread would not queue
        int answersDispatched = 0;
        int answersIgnored = 0;    // answers no handler of this adapter takes
        int staleQueueEntries = 0; // queued cameras or messages that left their set during a wait
        int byesQueued = 0;
        int unregistersQueued = 0;
        int invitesAbandoned = 0; // invites given up while being prepared (no INVITE went out)
        int mediaPortRedraws = 0; // drawn ports the receiver could not bind
    };
    const Stats& stats() const { return stats_; }

private:
    // An invite being prepared (it turns the run loop while STUN maps its ports); an open given up
    // meanwhile marks it, and the invite stops before anything is sent.
    struct InvitePreparation {
        TermDeviceRef dev;
        bool aborted = false;
    };

    SipAdapter();
    void init();

    // A camera from the LAN search as the dialect addresses it.
    static LanCamera lanCameraOf(const TermDevice& device);
    void putResponder(const std::string& callId, RespondObjRef r);
    // A new registration record for the camera's server and its REGISTER, with the responder
    // {camera, "register", param}; false (and the folded error) when the REGISTER was not queued.
    bool registerServerOf(const TermDeviceRef& device, const std::optional<Dict>& param, int64_t* error);
    void removeResponder(const std::string& callId);
    bool queue(const SipCmdMsgRef& cmd, int64_t* error);
    // Queues the BYE or un-REGISTER that ends the camera's call or registration, counts it in
    // queued and marks the camera as closing.
    bool queueEnding(const TermDeviceRef& device, const SipCmdMsgRef& cmd, int& queued, int64_t* error);
    // Queues an INVITE variant and remembers its call-id as the camera's call.
    bool queueInvite(const TermDeviceRef& device, const SipCmdMsgRef& cmd, const std::string& callId, int64_t* error);
    void registerAnswerInvites(const SipRegisterObjRef& record, const std::string& callId);
    void registerAnswerMessages(const SipRegisterObjRef& record, const std::string& callId);
    // Draws a pair of media ports and binds the receiver to them on bindIp, again while a bind
    // fails (a bounded number of times). The ports, or {0, 0}.
    std::pair<int, int> bindMediaPorts(TermDevice& device, const std::string& drawIp, const std::string& bindIp,
                                       bool videoFromAudioUpward);
    int drawPort(const std::string& ip, int first, int last, bool even) const;
    bool bindReceiver(TermDevice& device, const std::string& ip, int audioPort, int videoPort);
    void cancelRegistering(const TermDeviceRef& device);
    void byeAnswered(const TermDeviceRef& device, const SipRespMsgRef& msg);
    // MESSAGE with a call-id made beforehand.
    bool sendMessageWithCallId(const TermDeviceRef& device, const std::string& contentType, const std::string& body,
                               const std::string& callId, int64_t* error);
    bool sendInfoCommand(const TermDeviceRef& device, const char* method, const std::string& body,
                         const std::optional<Dict>& param, int64_t* error);
    bool sendConfigCommand(const TermDeviceRef& device, const char* method, const std::optional<std::string>& body,
                           const std::optional<Dict>& param, int64_t* error);
    // Withdraws a REGISTER still under way that no camera or message waits for any more.
    void dropIdleRegistration(const TermDeviceRef& device);

    std::unique_ptr<SipOperation> operation_;
    std::map<std::string, RespondObjRef> respondDict_;
    // The sets keep insertion order, so "the first record" of a lookup is the oldest one.
    std::set<std::string> callIdSet_;
    std::vector<SipRegisterObjRef> registerClientSet_;
    std::vector<TermDeviceRef> deviceToInviteSet_;
    std::vector<SipMessageObjRef> messageToSendSet_;
    std::vector<std::shared_ptr<InvitePreparation>> invitesInPreparation_;
    PortDraw portDraw_;
    Stats stats_;
};

} // namespace vq::sdk
