// HTTPConnect to HTTPClose: a connection handle is a record listed in the live-handle table, and
// every export finds it there and holds its mutex for its run. The exports never close a handle
// on failure; that is HTTPClose's alone.
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "ConnectionRecord.h"
#include "FwUpdate/FwUpdate.h"
#include "config/LiveHandles.h"
#include "fwupdate/Output.h"
#include "fwupdate/RequestText.h"
#include "fwupdate/Socket.h"

using fwupdate::ConnectionRecord;
using fwupdate::kHttpConnectionMagic;

namespace {

using Call = config::HandleCall<ConnectionRecord>;

// The record's fields start zeroed, so leaving the last byte untouched keeps the text terminated:
// 300 characters into host leave the first 255.
void copyField(char* field, size_t fieldSize, const std::string& text) {
    std::memcpy(field, text.data(), std::min(text.size(), fieldSize - 1));
}

} // namespace

FWUPDATE_API HttpConnectionHandle HTTPConnect(const char* hostName, const char* address, int32_t port,
                                              int32_t timeoutMs) {
    if (!fwupdate::given(address) || !fwupdate::staysOnItsLine(hostName)) return nullptr;
    // Until release, this object closes the socket on every early return, so the failure paths
    // below deal only with the record and its mutex.
    fwupdate::OwnedSocket s;
    if (!s.valid() || fwupdate::connectSocket(s.get(), address, port, timeoutMs) != fwupdate::ConnectResult::kConnected)
        return nullptr;
    auto* record = new (std::nothrow) ConnectionRecord;
    if (!record) return nullptr;
    // Building the strings can throw, and an exception must not leave the export. The record is
    // not listed yet, so deleting it is enough.
    try {
        copyField(record->host, sizeof record->host, fwupdate::hostValue(hostName, address, port));
        copyField(record->address, sizeof record->address, address);
    } catch (const std::exception&) {
        delete record;
        return nullptr;
    }
    record->port = port > 0 ? port : 80;
    record->mutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (!record->mutex || !config::liveHandles().add(record, kHttpConnectionMagic)) {
        if (record->mutex) CloseHandle(record->mutex);
        delete record;
        return nullptr;
    }
    // Ownership moves only when nothing can fail any more; released earlier, the socket would stay
    // open on the failure paths above.
    record->sock = s.release();
    return record;
}

FWUPDATE_API int32_t HTTPSendRequestHeaders(HttpConnectionHandle handle, const char* method, const char* user,
                                            const char* password, const char* path, const char* query,
                                            const char* extraHeaders, int32_t timeoutMs) {
    Call call(handle, kHttpConnectionMagic);
    if (!call || call->sock == INVALID_SOCKET) return -1;
    try {
        fwupdate::RequestHead head;
        head.method = method;
        head.path = path;
        head.query = query;
        head.host = call->host;
        head.user = user;
        head.password = password;
        head.extraHeaders = extraHeaders;
        const auto block = fwupdate::requestHeaderBlock(head);
        if (!block) return -1;
        // The receive export is given no method, so the record carries this over to it. Another
        // header block overwrites it, so an answer should be received before the next request is
        // sent.
        call->noBody = fwupdate::answerHasNoBody(method);
        // The piece size is the whole block, so the headers are offered in one send instead of
        // being split like a body.
        return fwupdate::sendAll(call->sock, block->data(), block->size(), timeoutMs, block->size()) ? 0 : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

FWUPDATE_API int32_t HTTPSendRequestBody(HttpConnectionHandle handle, const void* bytes, int32_t length,
                                         int32_t timeoutMs) {
    Call call(handle, kHttpConnectionMagic);
    if (!call || call->sock == INVALID_SOCKET || !bytes || length <= 0) return -1;
    // A body of 2500 bytes is offered as at most 1024 bytes at a time, so it takes at least three
    // sends.
    return fwupdate::sendAll(call->sock, static_cast<const char*>(bytes), static_cast<size_t>(length), timeoutMs,
                             fwupdate::kSendPiece)
               ? 0
               : -1;
}

FWUPDATE_API int32_t HTTPReceiveResponseMessage(HttpConnectionHandle handle, int32_t timeoutMs, char* buffer,
                                                int32_t size, int32_t* received) {
    // Cleared before the handle is checked, so the caller reads 0 after any failure.
    fwupdate::clearCount(received);
    Call call(handle, kHttpConnectionMagic);
    if (!call || call->sock == INVALID_SOCKET || !buffer || size <= 0) return -1;
    const size_t n = fwupdate::receiveAnswer(call->sock, buffer, static_cast<size_t>(size), timeoutMs, call->noBody);
    // Only an empty result fails. A wait that ran out or a full buffer after some bytes still
    // returns 0, so success does not prove that the answer is complete.
    if (n == 0) return -1;
    if (received) *received = static_cast<int32_t>(n);
    return 0;
}

FWUPDATE_API int32_t HTTPClose(HttpConnectionHandle handle) {
    // Out of the table first; the record goes once a call still running on it has let go.
    if (!handle || !config::liveHandles().retire(handle, kHttpConnectionMagic)) return -1;
    // No other export can find the record from here on, so its socket, mutex and memory can go
    // without holding the mutex.
    auto* record = static_cast<ConnectionRecord*>(handle);
    fwupdate::OwnedSocket::closeSocket(record->sock);
    CloseHandle(record->mutex);
    delete record;
    return 0;
}
