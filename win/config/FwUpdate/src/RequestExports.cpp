// DoHTTPRequest, one request on a connection of its own, and HTTPParseResponseMessage.
#include <exception>
#include <memory>
#include <new>

#include "FwUpdate/FwUpdate.h"
#include "fwupdate/Output.h"
#include "fwupdate/RequestText.h"
#include "fwupdate/ResponseParse.h"
#include "fwupdate/Socket.h"

namespace {

// Works in the order arguments, header block, buffer, socket, connect, send, receive, and the code
// returned tells how far it came. The outputs are written only at the end; DoHTTPRequest has
// cleared them before.
int32_t request(const char* method, const char* hostName, const char* address, int32_t port, const char* user,
                const char* password, const char* path, const char* query, const char* extraHeaders, const void* body,
                int32_t bodyLength, int32_t connectTimeoutMs, int32_t sendTimeoutMs, int32_t receiveTimeoutMs,
                char* answer, int32_t answerSize, int32_t* received, int32_t* copied) {
    // The host name goes into the Host line, where a line break would start another header. A null
    // name passes, and the address is used instead.
    if (!fwupdate::given(address) || !fwupdate::staysOnItsLine(hostName)) return HTTP_REQUEST_ARGUMENT;
    fwupdate::RequestHead head;
    head.method = method;
    head.path = path;
    head.query = query;
    head.host = fwupdate::hostValue(hostName, address, port);
    head.user = user;
    head.password = password;
    head.extraHeaders = extraHeaders;
    // Made before connecting: a method, path or query that would break its line, or a block too
    // large for the working buffer, is the caller's argument.
    const auto block = fwupdate::requestHeaderBlock(head);
    if (!block) return HTTP_REQUEST_ARGUMENT;
    // With nothrow a failed allocation shows as null and is answered with a code here. The
    // unique_ptr frees the buffer on each return below.
    std::unique_ptr<char[]> work(new (std::nothrow) char[fwupdate::kWorkBufferSize]);
    if (!work) return HTTP_REQUEST_ARGUMENT;
    fwupdate::OwnedSocket s;
    // There is no socket when, for example, Windows Sockets has not been started.
    if (!s.valid()) return HTTP_REQUEST_ARGUMENT;
    // What fails before an attempt is under way, such as a port above 65535, counts as a bad
    // argument; a refused or timed-out attempt is HTTP_REQUEST_CONNECT.
    switch (fwupdate::connectSocket(s.get(), address, port, connectTimeoutMs)) {
    case fwupdate::ConnectResult::kConnected:
        break;
    case fwupdate::ConnectResult::kFailedAtOnce:
        return HTTP_REQUEST_ARGUMENT;
    case fwupdate::ConnectResult::kFailed:
        return HTTP_REQUEST_CONNECT;
    }
    // The piece size is the block's own size, so the whole header block is offered to one send;
    // the body goes in pieces of kSendPiece.
    if (!fwupdate::sendAll(s.get(), block->data(), block->size(), sendTimeoutMs, block->size()))
        return HTTP_REQUEST_SEND;
    // A null body or a length of zero or less sends the headers alone. No Content-Length is added
    // here: a caller with a body puts it into extraHeaders.
    if (body && bodyLength > 0 &&
        !fwupdate::sendAll(s.get(), static_cast<const char*>(body), static_cast<size_t>(bodyLength), sendTimeoutMs,
                           fwupdate::kSendPiece))
        return HTTP_REQUEST_SEND;
    // The method matters for the end of the answer: one to HEAD stops after its headers, whatever
    // length they name.
    const size_t n = fwupdate::receiveAnswer(s.get(), work.get(), fwupdate::kWorkBufferSize, receiveTimeoutMs,
                                             fwupdate::answerHasNoBody(method));
    if (n == 0) return HTTP_REQUEST_NO_ANSWER;
    // The two counts differ when the caller's buffer is small: 65536 bytes received with a buffer
    // of 1000 give 65536 and 1000.
    if (received) *received = static_cast<int32_t>(n);
    const size_t c = fwupdate::copyBytes(answer, answerSize, work.get(), n);
    if (copied) *copied = static_cast<int32_t>(c);
    return HTTP_REQUEST_OK;
}

} // namespace

FWUPDATE_API int32_t DoHTTPRequest(const char* method, const char* hostName, const char* address, int32_t port,
                                   const char* user, const char* password, const char* path, const char* query,
                                   const char* extraHeaders, const void* body, int32_t bodyLength,
                                   int32_t connectTimeoutMs, int32_t sendTimeoutMs, int32_t receiveTimeoutMs,
                                   char* answer, int32_t answerSize, int32_t* received, int32_t* copied) {
    // Cleared outside the try, so the counts are zero on the failing paths, the caught exception
    // included.
    fwupdate::clearOutput(answer, answerSize);
    fwupdate::clearCount(received);
    fwupdate::clearCount(copied);
    try {
        return request(method, hostName, address, port, user, password, path, query, extraHeaders, body, bodyLength,
                       connectTimeoutMs, sendTimeoutMs, receiveTimeoutMs, answer, answerSize, received, copied);
    } catch (const std::exception&) {
        return HTTP_REQUEST_ARGUMENT; // out of memory
    }
}

FWUPDATE_API int32_t HTTPParseResponseMessage(const char* answer, int32_t length, int32_t* status, char* reason,
                                              int32_t reasonSize, char* version, int32_t versionSize, char* spare1,
                                              int32_t spare1Size, char* spare2, int32_t spare2Size, int32_t* bodyLength,
                                              int32_t* copied, char* body, int32_t bodySize) {
    // The long parameter list is gathered by name, so parseResponse takes one object and two
    // neighbouring sizes cannot be swapped unnoticed.
    fwupdate::ResponseOutputs out;
    out.status = status;
    out.reason = reason;
    out.reasonSize = reasonSize;
    out.version = version;
    out.versionSize = versionSize;
    out.spare1 = spare1;
    out.spare1Size = spare1Size;
    out.spare2 = spare2;
    out.spare2Size = spare2Size;
    out.bodyLength = bodyLength;
    out.copied = copied;
    out.body = body;
    out.bodySize = bodySize;
    return fwupdate::parseResponse(answer, length, out);
}
