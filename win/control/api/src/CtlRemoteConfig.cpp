// Remote configuration of a camera over SIP: DevSetup keeps the entries and writes and reads the
// configuration texts; the control opens one session per control, carries each text to the
// camera as MESSAGE 36 (get) or 37 (set) and gives the answer to DevSetup's reply handler.
//
// Scripts hold the session as a slot number, never as DevSetup's handle: a 32-bit long cannot
// carry a 64-bit handle, and a number from a script is not to be trusted as one. The transport and
// the reply handler pass through DevSetup's typed calls only.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "BusyStatus.h"
#include "CtlModule.h"
#include "CtlQORVIpcamCtrl.h"
#include "DevSetup/RemoteConfig.h"
#include "ctl/CtlResult.h"
#include "engine/DebugLog.h"

namespace ctl {

namespace {

constexpr const char* kLogPrefix = "IEProc:";
constexpr const char* kNull = "<NULL>";
constexpr int32_t kLeastTimeoutMs = 5000;
constexpr int32_t kConfigTextMax = static_cast<int32_t>(kConfigTextSize) - 1; // 1499
constexpr int32_t kBadHandle = -1; // DevSetup's answer for a handle it does not hold

// Slots of every control of the process: each session gets a fresh one, so a closed session's or
// another control's slot never names this control's session.
std::atomic<int32_t> g_lastSlot{0};

int32_t nextSlot() {
    for (;;) {
        int32_t last = g_lastSlot.load();
        const int32_t next = last >= INT32_MAX - 1 || last < 0 ? 1 : last + 1;
        if (g_lastSlot.compare_exchange_weak(last, next)) return next;
    }
}

// The items that hold machine words (the transport, its user data, the reply handler and the
// spare word) and the reserved number: a script reaches none of them. A word stored from a
// script would be the address of the control's own copy of its text, and exporting it would
// show that address.
constexpr uint32_t kFirstWordItem = 0xFD000001u;
constexpr uint32_t kLastWordItem = 0xFD000005u;

bool scriptRefusedItem(int32_t configId) {
    const auto id = static_cast<uint32_t>(configId);
    return id >= kFirstWordItem && id <= kLastWordItem;
}

} // namespace

void* CCtlQORVIpcamCtrl::RemoteConfigHandleOf(int32_t slot) {
    std::lock_guard<std::mutex> hold(state_.remoteConfig.lock);
    if (!state_.remoteConfig.open || slot == 0 || slot != remoteSession_.slot) return nullptr;
    return remoteSession_.handle;
}

int32_t CCtlQORVIpcamCtrl::RemoteConfigInit(const char* sipAccount, int32_t timeout, int32_t remote_config_type) {
    AFX_MANAGE_STATE(CtlModule());
    if (!sipAccount || !*sipAccount) {
        LogMessage("%s [REMOTE CONFIG]---invalid parameters!", kLogPrefix);
        return 0;
    }
    if (remote_config_type != 1) return 0;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    RemoteConfigContext& context = state_.remoteConfig;
    std::lock_guard<std::mutex> hold(context.lock);
    if (!state_.initialised) return 0;
    if (context.open) return 0; // one session per control
    context.open = 1;
    RemoteConfigHandle handle = ::RemoteConfigInit(std::max(timeout, kLeastTimeoutMs), remote_config_type);
    if (!handle) return 0; // the mark stays until RemoteConfigUninit
    context.owner = this;
    CopyText(context.account, sipAccount);
    ::RemoteConfigReplyHandler reply = nullptr;
    if (::RemoteConfigGetReplyHandler(handle, &reply) != 0) reply = nullptr;
    if (::RemoteConfigSetTransport(handle, &CCtlQORVIpcamCtrl::RemoteConfigTransport) != 0 ||
        ::RemoteConfigSetUserData(handle, &context) != 0) {
        ::RemoteConfigUninit(handle);
        return 0;
    }
    remoteSession_.handle = handle;
    remoteSession_.reply = reply;
    remoteSession_.slot = nextSlot();
    return remoteSession_.slot;
}

int32_t CCtlQORVIpcamCtrl::RemoteConfigAdd(int32_t config_slot, int32_t config_id, const char* config_arg,
                                           int32_t over_write) {
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    void* handle = RemoteConfigHandleOf(config_slot);
    if (!handle) return kBadHandle;
    if (scriptRefusedItem(config_id)) return CTL_ERROR_FAILED;
    return ::RemoteConfigAdd(handle, static_cast<RemoteConfigItemId>(config_id), config_arg, over_write) == 0
               ? 0
               : CTL_ERROR_FAILED;
}

int32_t CCtlQORVIpcamCtrl::RemoteConfigRemove(int32_t config_slot, int32_t config_id) {
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    void* handle = RemoteConfigHandleOf(config_slot);
    if (!handle) return kBadHandle;
    if (scriptRefusedItem(config_id)) return CTL_ERROR_FAILED;
    return ::RemoteConfigRemove(handle, static_cast<RemoteConfigItemId>(config_id)) == 0 ? 0 : CTL_ERROR_FAILED;
}

int32_t CCtlQORVIpcamCtrl::RemoteConfigRemoveAll(int32_t config_slot) {
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    void* handle = RemoteConfigHandleOf(config_slot);
    if (!handle) return kBadHandle;
    if (::RemoteConfigRemoveAll(handle) != 0) return CTL_ERROR_FAILED;
    // RemoveAll takes the transport and its user data with the entries; the session keeps its own.
    if (::RemoteConfigSetTransport(handle, &CCtlQORVIpcamCtrl::RemoteConfigTransport) != 0 ||
        ::RemoteConfigSetUserData(handle, &state_.remoteConfig) != 0)
        return CTL_ERROR_FAILED;
    return 0;
}

int32_t CCtlQORVIpcamCtrl::RemoteConfigQuery(int32_t config_slot) {
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    void* handle = RemoteConfigHandleOf(config_slot);
    if (!handle) return kBadHandle;
    return ::RemoteConfigQueryExecute(handle) == 0 ? 0 : CTL_ERROR_FAILED;
}

std::string CCtlQORVIpcamCtrl::RemoteConfigExport(int32_t config_slot, int32_t config_id) {
    BusyStatus busy(*this);
    if (!busy.Held()) return kNull;
    void* handle = RemoteConfigHandleOf(config_slot);
    if (!handle || scriptRefusedItem(config_id)) return kNull;
    char text[kConfigTextSize] = {};
    if (::RemoteConfigExport(handle, static_cast<RemoteConfigItemId>(config_id), text, sizeof text) != 0) return kNull;
    return text;
}

int32_t CCtlQORVIpcamCtrl::RemoteConfigCommit(int32_t config_slot) {
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    void* handle = RemoteConfigHandleOf(config_slot);
    if (!handle) return kBadHandle;
    return ::RemoteConfigCommitExecute(handle) == 0 ? 0 : CTL_ERROR_FAILED;
}

int32_t CCtlQORVIpcamCtrl::RemoteConfigQueryErrorCode(int32_t config_slot) {
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    void* handle = RemoteConfigHandleOf(config_slot);
    if (!handle) return kBadHandle;
    return ::RemoteConfigQueryErrorCode(handle);
}

int32_t CCtlQORVIpcamCtrl::RemoteConfigUninit(int32_t config_slot) {
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    RemoteConfigContext& context = state_.remoteConfig;
    std::lock_guard<std::mutex> hold(context.lock);
    if (!state_.initialised) return CTL_ERROR_FAILED;
    const bool ours = context.open && config_slot != 0 && config_slot == remoteSession_.slot;
    if (!ours) {
        // A start that DevSetup refused left the mark without a session: any close clears it.
        if (context.open && !remoteSession_.handle) context.open = 0;
        return kBadHandle;
    }
    return CloseRemoteConfigSessionLocked();
}

// UnInit closes a session the script left open, so DevSetup's handle does not outlive the control.
void CCtlQORVIpcamCtrl::CloseRemoteConfigSession() {
    std::lock_guard<std::mutex> hold(state_.remoteConfig.lock);
    if (state_.remoteConfig.open && remoteSession_.handle) CloseRemoteConfigSessionLocked();
    state_.remoteConfig.open = 0;
}

int32_t CCtlQORVIpcamCtrl::CloseRemoteConfigSessionLocked() {
    RemoteConfigContext& context = state_.remoteConfig;
    void* handle = remoteSession_.handle;
    context.open = 0;
    context.owner = nullptr;
    context.replyHandler = nullptr;
    context.replyArgument = nullptr;
    remoteSession_ = RemoteSession{};
    return ::RemoteConfigUninit(handle) == 0 ? 0 : CTL_ERROR_FAILED;
}

int32_t CCtlQORVIpcamCtrl::RemoteConfigTransport(int32_t isSet, void* handle, int32_t timeoutMs, int32_t,
                                                 const char* text, int32_t length, void* userData) {
    auto* context = static_cast<RemoteConfigContext*>(userData);
    if (!context) return CTL_ERROR_FAILED;
    CCtlQORVIpcamCtrl* owner = nullptr;
    char account[kRemoteAccountSize] = {};
    ::RemoteConfigReplyHandler reply = nullptr;
    {
        std::lock_guard<std::mutex> hold(context->lock);
        owner = static_cast<CCtlQORVIpcamCtrl*>(context->owner);
        CopyText(account, context->account);
        if (owner) reply = owner->remoteSession_.reply;
    }
    if (!owner) return CTL_ERROR_FAILED;
    char answer[kConfigTextSize] = {};
    const int32_t sent = owner->SendRemoteConfigMessage(isSet, account, text, length, answer, sizeof answer);
    if (!reply) return CTL_ERROR_FAILED;
    // DevSetup's handler takes no argument of its own: the reply argument stays empty.
    return reply(isSet, handle, timeoutMs, sent, answer, 0, nullptr);
}

int32_t CCtlQORVIpcamCtrl::SendRemoteConfigMessage(int32_t isSet, const char* account, const char* text, int32_t length,
                                                   char* answer, size_t size) {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (!account || !*account || !text || !*text) {
        LogMessage("%s [MESSAGE]---invalid parameters!", kLogPrefix);
        return CTL_ERROR_ARGUMENT;
    }
    // A text the MESSAGE cannot carry whole is refused, not cut: a cut text is another setting.
    if (length < 0 || length > kConfigTextMax || strnlen(text, kConfigTextSize) > static_cast<size_t>(kConfigTextMax))
        return CTL_ERROR_ARGUMENT;
    OpConfigText params{};
    CopyText(params.text, text);
    params.length = length;
    return MessageCall(isSet ? 37 : 36, account, &params, answer, size, false);
}

} // namespace ctl
