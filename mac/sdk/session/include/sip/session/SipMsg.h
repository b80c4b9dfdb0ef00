#pragma once
// The records the SIP layer moves: a queued request (SipCmdMsg), a result for the adapter
// (SipRespMsg, whose accessors parse the stored SIP and SDP text anew on every call), and the
// event thread's memory of accepted registrations and calls (RegisterSession, InviteSession).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "session/Dict.h"

namespace vq::sdk {

// Command types; 6 to 8 appear only in response records.
enum SipCmdType : int32_t {
    kSipCmdRegister = 0,
    kSipCmdInvite = 1,
    kSipCmdInfo = 2,
    kSipCmdRequest = 3, // a request outside any call (MESSAGE)
    kSipCmdUnregister = 4,
    kSipCmdTerminate = 5, // BYE, or terminate while ringing
    kSipCmdReInvite = 6,  // made by the event thread itself
    kSipCmdIncoming = 7,  // a request from the peer outside any call
    kSipCmdCallEvent = 8, // a call ended without a request of ours
};

class SipCmdMsg {
public:
    SipCmdMsg() = default;
    SipCmdMsg(int32_t type, Dict params, Dict heads = {})
        : cmdType_(type), headDict_(std::move(heads)), paramDict_(std::move(params)) {}

    int32_t cmdType() const { return cmdType_; }
    void setCmdType(int32_t t) { cmdType_ = t; }
    // Null when the dictionary has been taken away (setXxx(std::nullopt)).
    Dict* headDict() { return headDict_ ? &*headDict_ : nullptr; }
    const Dict* headDict() const { return headDict_ ? &*headDict_ : nullptr; }
    void setHeadDict(std::optional<Dict> d) { headDict_ = std::move(d); }
    Dict* paramDict() { return paramDict_ ? &*paramDict_ : nullptr; }
    const Dict* paramDict() const { return paramDict_ ? &*paramDict_ : nullptr; }
    void setParamDict(std::optional<Dict> d) { paramDict_ = std::move(d); }

    // The text under key in paramDict, or null.
    const std::string* param(std::string_view key) const;

private:
    int32_t cmdType_ = 0;
    std::optional<Dict> headDict_ = Dict{};
    std::optional<Dict> paramDict_ = Dict{};
};
using SipCmdMsgRef = std::shared_ptr<SipCmdMsg>;

class SipRespMsg {
public:
    const std::optional<std::string>& sdpMsgStr() const { return sdpMsgStr_; }
    void setSdpMsgStr(std::optional<std::string> s) { sdpMsgStr_ = std::move(s); }
    const std::optional<std::string>& sipMsgStr() const { return sipMsgStr_; }
    void setSipMsgStr(std::optional<std::string> s) { sipMsgStr_ = std::move(s); }
    int32_t cmdType() const { return cmdType_; }
    void setCmdType(int32_t t) { cmdType_ = t; }
    int32_t sipCode() const { return sipCode_; }
    void setSipCode(int32_t c) { sipCode_ = c; }
    const SipCmdMsgRef& cmdMsg() const { return cmdMsg_; }
    void setCmdMsg(SipCmdMsgRef m) { cmdMsg_ = std::move(m); }
    int32_t error() const { return error_; }
    void setError(int32_t e) { error_ = e; }
    Dict& attrDict() { return attrDict_; }
    const Dict& attrDict() const { return attrDict_; }
    void setAttrDict(Dict d) { attrDict_ = std::move(d); }

    // SIP accessors: parse sipMsgStr; none when it is missing, unparsable or lacks the item.
    std::optional<std::string> callId() const;
    std::optional<std::string> cseq() const;
    std::optional<std::string> method() const;
    // The user part of the From address (a camera's own request names the camera there).
    std::optional<std::string> fromUser() const;
    std::optional<std::string> headAttributeForName(std::string_view name) const;
    std::optional<std::string> headAttributeForName(std::string_view name, int inPostion) const;
    std::optional<std::string> bodyType() const;
    std::optional<std::string> body() const;

    // SDP accessors: parse sdpMsgStr. Media -1 names the session-level attributes.
    std::optional<std::string> audioIp() const;
    std::optional<std::string> audioPort() const;
    std::optional<std::string> videoIp() const;
    std::optional<std::string> videoPort() const;
    std::optional<std::string> rtpSesionId() const;
    std::optional<std::string> attributeFieldInMedia(int media, int andPosition) const;
    std::optional<std::string> attributeValueInMedia(int media, int andPosition) const;

    // AdapterAddition: the fields the adapter reads from a 200 OK to an INVITE, by the positions
    // the camera's answer puts them in.
    std::optional<std::string> expire() const;
    std::optional<std::string> forwardFlags() const;
    std::optional<std::string> linkId() const;
    std::optional<std::string> securityInfo() const;
    std::optional<std::string> audioState() const;
    bool audioOn() const;
    std::optional<std::string> videoWidth() const;
    std::optional<std::string> videoHeight() const;
    std::optional<std::string> framerate() const;
    std::optional<std::string> fres() const;
    std::optional<std::string> quality() const;
    std::optional<std::string> bitrate() const;

private:
    std::optional<std::string> sdpMsgStr_;
    std::optional<std::string> sipMsgStr_;
    int32_t cmdType_ = 0;
    int32_t sipCode_ = 0;
    SipCmdMsgRef cmdMsg_;
    int32_t error_ = 0;
    Dict attrDict_;
};
using SipRespMsgRef = std::shared_ptr<SipRespMsg>;

// What a registration or call record keeps of the request that made it: its extra SIP headers
// and its parameters.
class SessionAttrs {
public:
    Dict& headAttr() { return headAttr_; }
    const Dict& headAttr() const { return headAttr_; }
    void setHeadAttr(Dict d) { headAttr_ = std::move(d); }
    Dict& attr() { return attr_; }
    const Dict& attr() const { return attr_; }
    void setAttr(Dict d) { attr_ = std::move(d); }

private:
    Dict headAttr_;
    Dict attr_;
};

class RegisterSession : public SessionAttrs {
public:
    int32_t rid() const { return rid_; }
    void setRid(int32_t r) { rid_ = r; }

private:
    int32_t rid_ = 0;
};
using RegisterSessionRef = std::shared_ptr<RegisterSession>;

class InviteSession : public SessionAttrs {
public:
    // Call record states.
    enum : int32_t { kNew = 0, kRinging = 1, kAnswered = 2, kReInviting = 3 };
    static constexpr int64_t kDefaultReInvitePeriodSec = 60;

    int32_t did() const { return did_; }
    void setDid(int32_t d) { did_ = d; }
    int32_t cid() const { return cid_; }
    void setCid(int32_t c) { cid_ = c; }
    int32_t connectionState() const { return connectionState_; }
    void setConnectionState(int32_t s) { connectionState_ = s; }
    int64_t reInvitePeriod() const { return reInvitePeriod_; }
    void setReInvitePeriod(int64_t p) { reInvitePeriod_ = p; }
    // Seconds of the last 200 OK to the INVITE or a re-INVITE. The event thread stores a
    // monotonic reading here, so a wall-clock step cannot age a call out or hold it forever.
    int64_t lastRefreshTimestamp() const { return lastRefreshTimestamp_; }
    void setLastRefreshTimestamp(int64_t t) { lastRefreshTimestamp_ = t; }

private:
    int32_t did_ = 0;
    int32_t cid_ = 0;
    int32_t connectionState_ = kNew;
    int64_t reInvitePeriod_ = kDefaultReInvitePeriodSec;
    int64_t lastRefreshTimestamp_ = 0;
};
using InviteSessionRef = std::shared_ptr<InviteSession>;

} // namespace vq::sdk
