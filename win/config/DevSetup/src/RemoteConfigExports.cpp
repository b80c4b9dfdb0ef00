// The RemoteConfig exports: each finds its handle among the live ones, holds the handle's mutex
// for its whole run and keeps the outcome as the handle's last error. The library's own reply
// handler runs inside the transport, on the thread that holds the mutex already, so it takes none.
#include <exception>

#include "DevSetup/RemoteConfig.h"
#include "HandleFrame.h"
#include "devsetup/RemoteConfigRecord.h"

using devsetup::kRemoteConfigMagic;
using devsetup::RemoteConfigRecord;

namespace {

// Fixes the record type and magic for this family, so each export below supplies only its work on
// the record and the code that work returns.
template <class Work> int32_t onHandle(RemoteConfigHandle handle, Work work) {
    return devsetup::onLiveHandle<RemoteConfigRecord>(handle, kRemoteConfigMagic, work);
}

// A live handle of the family, counted as in use but not locked.
class Unlocked {
public:
    // The record stays null when the handle is null or enter refuses it, so test the object with
    // operator bool before using -> or *.
    explicit Unlocked(void* handle) {
        if (handle && config::liveHandles().enter(handle, kRemoteConfigMagic))
            record_ = static_cast<RemoteConfigRecord*>(handle);
    }
    // Leaves only what the constructor entered; a refused handle was never counted and must not be
    // counted down.
    ~Unlocked() {
        if (record_) config::liveHandles().leave(record_);
    }
    // A copy would call leave a second time for a single enter.
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;
    RemoteConfigRecord* operator->() const { return record_; }
    RemoteConfigRecord& operator*() const { return *record_; }
    explicit operator bool() const { return record_ != nullptr; }

private:
    RemoteConfigRecord* record_ = nullptr;
};

// Default reply handler. The transport gets only 0 or -1 from it; the exact code travels through
// lastError, which runRemoteExecution reads once the transport has returned.
int32_t ownReplyHandler(int32_t isSet, RemoteConfigHandle handle, int32_t /*timeoutMs*/, int32_t status,
                        const char* text, int32_t /*length*/, void* /*userData*/) {
    Unlocked record(handle);
    // Without a live record there is nowhere to keep a code, so the refusal shows only in the
    // return value.
    if (!record) return -1;
    int32_t code;
    try {
        // Parsing and storing the answer can throw, for instance when memory runs out. The
        // exception is turned into a code here so that it does not unwind through the transport
        // that made the call.
        code = devsetup::takeRemoteAnswer(*record, isSet != 0, status, text);
    } catch (const std::exception&) {
        code = CONFIG_ERROR_MEMORY;
    }
    // runRemoteExecution sets lastError to CONFIG_OK before each message, so any other value found
    // after the send comes from that message's answer and ends the execution.
    record->lastError = code;
    return code == CONFIG_OK ? 0 : -1;
}

// Callbacks back to their first state, entries kept.
void resetCallbacks(RemoteConfigRecord& r) {
    // With no transport, an execution that has entries to send returns CONFIG_ERROR_SOCKET until
    // RemoteConfigSetTransport supplies one.
    r.transport = nullptr;
    r.userData = nullptr;
    r.replyHandler = ownReplyHandler;
    r.spare = 0;
}

} // namespace

DEVSETUP_API RemoteConfigHandle RemoteConfigInit(int32_t timeoutMs, int32_t type) {
    // One type value is accepted; any other gives a null handle, which leaves no record to ask for
    // an error code.
    if (type != devsetup::kRemoteConfigType) return nullptr;
    return devsetup::newHandle<RemoteConfigRecord>(kRemoteConfigMagic, [&](RemoteConfigRecord& r) {
        r.timeoutMs = timeoutMs;
        resetCallbacks(r);
    });
}

DEVSETUP_API int32_t RemoteConfigAdd(RemoteConfigHandle handle, RemoteConfigItemId itemId, const char* value,
                                     int32_t replace) {
    // Any nonzero replace counts as true. For the spare item the value pointer itself is stored as
    // a word and replace is ignored.
    return onHandle(handle, [&](RemoteConfigRecord& r) { return devsetup::addRemoteItem(r, itemId, value, replace); });
}

DEVSETUP_API int32_t RemoteConfigRemove(RemoteConfigHandle handle, RemoteConfigItemId itemId) {
    return onHandle(handle, [&](RemoteConfigRecord& r) { return devsetup::removeRemoteItem(r, itemId); });
}

DEVSETUP_API int32_t RemoteConfigRemoveAll(RemoteConfigHandle handle) {
    return onHandle(handle, [](RemoteConfigRecord& r) {
        // Removing everything also drops the caller's transport, user data and reply handler, so
        // they must be set again before the next execution with entries. The timeout given to
        // RemoteConfigInit stays.
        resetCallbacks(r);
        r.entries.clear();
        return static_cast<int32_t>(CONFIG_OK);
    });
}

DEVSETUP_API int32_t RemoteConfigExport(RemoteConfigHandle handle, RemoteConfigItemId itemId, char* buffer,
                                        int32_t size) {
    return onHandle(handle, [&](RemoteConfigRecord& r) {
        // The lambda produces the item's text and its code; textIntoBuffer deals with the caller's
        // buffer and size.
        return devsetup::textIntoBuffer(buffer, size,
                                        [&](std::string* text) { return devsetup::exportRemoteItem(r, itemId, text); });
    });
}

DEVSETUP_API int32_t RemoteConfigQueryErrorCode(RemoteConfigHandle handle) {
    // Does not go through onHandle, which would keep this call's own outcome as the last error and
    // so replace the code being asked for.
    return devsetup::lastErrorOf<RemoteConfigRecord>(handle, kRemoteConfigMagic);
}

DEVSETUP_API int32_t RemoteConfigQueryExecute(RemoteConfigHandle handle) {
    // False selects the query method and makes the transport's first argument 0.
    return onHandle(handle, [](RemoteConfigRecord& r) { return devsetup::runRemoteExecution(r, false); });
}

DEVSETUP_API int32_t RemoteConfigCommitExecute(RemoteConfigHandle handle) {
    // True selects the commit method and makes the transport's first argument 1; the text of a
    // commit's answer is not read.
    return onHandle(handle, [](RemoteConfigRecord& r) { return devsetup::runRemoteExecution(r, true); });
}

DEVSETUP_API int32_t RemoteConfigUninit(RemoteConfigHandle handle) {
    return devsetup::releaseHandle<RemoteConfigRecord>(handle, kRemoteConfigMagic);
}

DEVSETUP_API int32_t RemoteConfigSetTransport(RemoteConfigHandle handle, RemoteConfigTransport transport) {
    return onHandle(handle, [&](RemoteConfigRecord& r) {
        // Null is accepted and takes the transport away again.
        r.transport = transport;
        return static_cast<int32_t>(CONFIG_OK);
    });
}

DEVSETUP_API int32_t RemoteConfigGetTransport(RemoteConfigHandle handle, RemoteConfigTransport* transport) {
    return onHandle(handle, [&](RemoteConfigRecord& r) -> int32_t {
        // The missing out pointer is reported like any other failure, so it also becomes the
        // handle's last error.
        if (!transport) return CONFIG_ERROR_ARGUMENT;
        *transport = r.transport;
        return CONFIG_OK;
    });
}

DEVSETUP_API int32_t RemoteConfigSetUserData(RemoteConfigHandle handle, void* userData) {
    return onHandle(handle, [&](RemoteConfigRecord& r) {
        // The pointer is only stored and handed to the transport as its last argument. Nothing
        // here frees it, neither on replacement nor in RemoteConfigRemoveAll, so it stays the
        // caller's.
        r.userData = userData;
        return static_cast<int32_t>(CONFIG_OK);
    });
}

DEVSETUP_API int32_t RemoteConfigGetUserData(RemoteConfigHandle handle, void** userData) {
    return onHandle(handle, [&](RemoteConfigRecord& r) -> int32_t {
        if (!userData) return CONFIG_ERROR_ARGUMENT;
        *userData = r.userData;
        return CONFIG_OK;
    });
}

DEVSETUP_API int32_t RemoteConfigSetReplyHandler(RemoteConfigHandle handle, RemoteConfigReplyHandler handler) {
    return onHandle(handle, [&](RemoteConfigRecord& r) {
        // Null restores the library's own handler, so these exports never leave the field null.
        r.replyHandler = handler ? handler : ownReplyHandler;
        return static_cast<int32_t>(CONFIG_OK);
    });
}

DEVSETUP_API int32_t RemoteConfigGetReplyHandler(RemoteConfigHandle handle, RemoteConfigReplyHandler* handler) {
    return onHandle(handle, [&](RemoteConfigRecord& r) -> int32_t {
        // A caller that has set no handler gets ownReplyHandler here, not null.
        if (!handler) return CONFIG_ERROR_ARGUMENT;
        *handler = r.replyHandler;
        return CONFIG_OK;
    });
}
