// The exports: each finds its handle among the live ones before it reads a byte of it, holds the
// handle's mutex for its whole run and keeps the outcome as the handle's last error.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "CloudAcct/CloudAcct.h"
#include "DeviceList.h"
#include "Execute.h"
#include "HandleRecord.h"
#include "Items.h"
#include "Settings.h"
#include "WsAgentCalls.h"
#include "config/LiveHandles.h"

using cloudacct::kRemoteServiceMagic;
using cloudacct::RemoteServiceRecord;

namespace {

bool given(const char* text) {
    return text && *text;
}

bool same(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

// Both absent or empty, or exactly one of the two pairs WsAgent's code pages serve.
bool localePairAccepted(const char* localeName, const char* charSet) {
    if (!given(localeName)) return !given(charSet);
    if (!given(charSet)) return false;
    return (same(localeName, "en_US") && same(charSet, "ISO-8859-1")) ||
           (same(localeName, "zh_CN") && same(charSet, "GBK"));
}

// The frame of every export that works on a handle: -1 for a pointer that is not a live handle;
// otherwise last error 0, the routine, and its code kept when it fails. The configuration
// libraries' frame serves, as its codes for success and for no memory are this family's too.
static_assert(int32_t{REMOTE_SERVICE_OK} == int32_t{CONFIG_OK} &&
              int32_t{REMOTE_SERVICE_NO_BUFFER} == int32_t{CONFIG_ERROR_MEMORY});
template <class Routine> int32_t onHandle(RemoteServiceHandle handle, Routine routine) {
    return config::onLiveHandle<RemoteServiceRecord>(handle, kRemoteServiceMagic, routine);
}

RemoteServiceRecord* makeRecord(int32_t timeoutMs, const cloudacct::Operation& op, const char* localeName,
                                const char* charSet, const char* endpoint, const char* soapAction) {
    auto* record = new RemoteServiceRecord;
    try {
        record->timeoutMs = timeoutMs;
        if (given(localeName)) record->localeName = localeName;
        if (given(charSet)) record->charSet = charSet;
        record->operation = &op;
        const std::string host = "http://" + cloudacct::cloudServiceHost();
        record->requests[cloudacct::kEndpointField] = given(endpoint) ? endpoint : host + op.defaultPath;
        record->requests[cloudacct::kSoapActionField] =
            given(soapAction) ? soapAction : host + cloudacct::kSoapActionPath;
    } catch (const std::exception&) {
        delete record;
        return nullptr;
    }
    if (op.deviceListBase) cloudacct::makeDeviceList(*record); // none at all still makes the handle
    return record;
}

} // namespace

CLOUDACCT_API int32_t InitAcctHubModule(void) {
    return cloudacct::wsAgentCalls().initCryption();
}

CLOUDACCT_API int32_t UninitAcctHubModule(void) {
    return cloudacct::wsAgentCalls().uninitCryption();
}

CLOUDACCT_API RemoteServiceHandle RemoteServiceInit(int32_t timeoutMs, int32_t operation, const char* localeName,
                                                    const char* charSet, const char* endpoint, const char* soapAction) {
    if (!localePairAccepted(localeName, charSet)) return nullptr;
    const cloudacct::Operation* op = cloudacct::findOperation(operation);
    if (!op) return nullptr;
    RemoteServiceRecord* record = nullptr;
    try {
        record = makeRecord(timeoutMs, *op, localeName, charSet, endpoint, soapAction);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!record) return nullptr;
    // Without its lock a handle could not keep two threads apart.
    record->mutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (!record->mutex || !config::liveHandles().add(record, kRemoteServiceMagic)) {
        delete record;
        return nullptr;
    }
    return record;
}

CLOUDACCT_API int32_t RemoteServiceAdd(RemoteServiceHandle handle, RemoteServiceItemId itemId, const char* text,
                                       int32_t /*not read*/) {
    return onHandle(handle, [&](RemoteServiceRecord& r) { return cloudacct::addItem(r, itemId, text); });
}

CLOUDACCT_API int32_t RemoteServiceRemove(RemoteServiceHandle handle, RemoteServiceItemId itemId) {
    return onHandle(handle, [&](RemoteServiceRecord& r) { return cloudacct::removeItem(r, itemId); });
}

CLOUDACCT_API int32_t RemoteServiceRemoveAll(RemoteServiceHandle handle) {
    return onHandle(handle, [](RemoteServiceRecord& r) {
        cloudacct::removeAllItems(r);
        return static_cast<int32_t>(REMOTE_SERVICE_OK);
    });
}

CLOUDACCT_API int32_t RemoteServiceExecute(RemoteServiceHandle handle) {
    return onHandle(handle, [](RemoteServiceRecord& r) { return cloudacct::execute(r); });
}

CLOUDACCT_API int32_t RemoteServiceExport(RemoteServiceHandle handle, RemoteServiceItemId itemId, char* buffer,
                                          int32_t size) {
    return onHandle(handle, [&](RemoteServiceRecord& r) -> int32_t {
        if (buffer && size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
        if (!buffer || size < 1) return REMOTE_SERVICE_INVALID;
        std::string text;
        const int32_t code = cloudacct::exportItem(r, itemId, &text);
        if (code != REMOTE_SERVICE_OK) return code;
        std::memcpy(buffer, text.data(), std::min(text.size(), static_cast<size_t>(size) - 1));
        return REMOTE_SERVICE_OK;
    });
}

CLOUDACCT_API int32_t RemoteServiceQueryErrorCode(RemoteServiceHandle handle) {
    return config::lastErrorOf<RemoteServiceRecord>(handle, kRemoteServiceMagic);
}

CLOUDACCT_API int32_t RemoteServiceUninit(RemoteServiceHandle handle) {
    // Out of the table first, so no new call finds it; then the mutex once a call still running on
    // another thread has let go; then the record goes.
    if (!handle || !config::liveHandles().retire(handle, kRemoteServiceMagic)) return -1;
    auto* record = static_cast<RemoteServiceRecord*>(handle);
    WaitForSingleObject(record->mutex, INFINITE);
    record->lastError = REMOTE_SERVICE_OK;
    ReleaseMutex(record->mutex);
    delete record; // closes the mutex and frees the device list
    return 0;
}
