// The firmware upload and the progress query, on the library's own HTTP exports.
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "FwUpdate/FwUpdate.h"
#include "fwupdate/ImageCheck.h"
#include "fwupdate/Multipart.h"
#include "fwupdate/Output.h"
#include "fwupdate/RequestText.h"

namespace {

constexpr const char* kUploadPath = "/cgi-bin/CgiUpdateSet";
constexpr const char* kProgressPath = "/cgi-bin/CgiUpdateProcess";
// What the progress page holds while the camera still updates: it reloads itself.
constexpr std::string_view kStillUpdating = "<script>setTimeout";
// The answer buffers of both exports.
constexpr int32_t kAnswerSize = 4095;
constexpr int32_t kLineTextSize = 256;

// Turns an empty text into null, so the HTTP exports see a single form of "not given".
const char* optional(const char* text) {
    return fwupdate::given(text) ? text : nullptr;
}

// Closes the connection on each return of upload that follows a successful connect. Copying is
// deleted because two copies would close the same handle twice.
class HandleCloser {
public:
    explicit HandleCloser(HttpConnectionHandle h) : handle_(h) {}
    ~HandleCloser() { HTTPClose(handle_); }
    HandleCloser(const HandleCloser&) = delete;
    HandleCloser& operator=(const HandleCloser&) = delete;

private:
    HttpConnectionHandle handle_;
};

// Holds the parsed answer and the buffers it is parsed into. The arrays have no content until
// parse has run, which clears them first.
struct Answer {
    int32_t status = 0;
    char reason[kLineTextSize];
    char version[kLineTextSize];
    int32_t bodyLength = 0;
    int32_t copied = 0;
    char body[kAnswerSize];

    int32_t parse(const char* bytes, int32_t length) {
        return HTTPParseResponseMessage(bytes, length, &status, reason, sizeof reason, version, sizeof version, nullptr,
                                        0, nullptr, 0, &bodyLength, &copied, body, sizeof body);
    }
};

// Does the local work first: mapping, texts, size and image check come before HTTPConnect, so a
// file that is refused opens no connection.
int32_t upload(const char* hostName, const char* address, int32_t port, const char* user, const char* password,
               int32_t timeoutMs, const char* filePath) {
    const fwupdate::MappedFile file(filePath);
    if (const int32_t code = fwupdate::mappedFileCode(file)) return code;
    const std::string token = fwupdate::freshBoundaryToken();
    // The texts depend on the token and the file name, and their length is part of Content-Length,
    // so they are made before any header.
    const fwupdate::MultipartTexts texts = fwupdate::multipartTexts(token, fwupdate::partFileName(filePath));
    // In 64 bits, so a file near 2 GiB cannot wrap the length into something that looks fine.
    const uint64_t bodyLength = uint64_t(texts.textLength()) + file.size();
    // A total within 32 bits also means that each part is, which the casts in the sends below rely
    // on.
    if (bodyLength > uint64_t(INT32_MAX)) return FW_UPDATE_BAD_SIZE;
    // The check runs over the very bytes that are sent next.
    vq::fw::FirmwareInfo info;
    // The various codes of the check become one here, and info is not used further.
    if (fwupdate::checkEitherLayout(file.bytes(), info) != 0) return FW_UPDATE_NOT_FIRMWARE;

    HttpConnectionHandle handle = HTTPConnect(hostName, address, port, timeoutMs);
    if (!handle) return FW_UPDATE_NO_CONNECTION;
    const HandleCloser closer(handle);
    const std::string headerLines = fwupdate::uploadHeaderLines(token, static_cast<int64_t>(bodyLength));
    // The order of the calls is the order on the wire: headers, Language field, file header, file,
    // closing delimiter. The chain stops at the first failure, and the four body pieces add up to
    // the announced length.
    if (HTTPSendRequestHeaders(handle, "POST", user, password, kUploadPath, nullptr, headerLines.c_str(), timeoutMs) !=
            0 ||
        HTTPSendRequestBody(handle, texts.first.data(), static_cast<int32_t>(texts.first.size()), timeoutMs) != 0 ||
        HTTPSendRequestBody(handle, texts.second.data(), static_cast<int32_t>(texts.second.size()), timeoutMs) != 0 ||
        HTTPSendRequestBody(handle, file.bytes().data(), static_cast<int32_t>(file.size()), timeoutMs) != 0 ||
        HTTPSendRequestBody(handle, texts.last.data(), static_cast<int32_t>(texts.last.size()), timeoutMs) != 0)
        return FW_UPDATE_SEND_FAILED;

    char bytes[kAnswerSize];
    int32_t received = 0;
    // An answer longer than the buffer is cut at 4095 bytes, which is enough where only the status
    // is used.
    if (HTTPReceiveResponseMessage(handle, timeoutMs, bytes, sizeof bytes, &received) != 0 || received <= 0)
        return FW_UPDATE_NO_ANSWER;
    Answer answer;
    if (answer.parse(bytes, received) != 0) return FW_UPDATE_BAD_ANSWER;
    // Only 200 counts as success; a 201, for example, gives FW_UPDATE_STATUS.
    return answer.status == 200 ? FW_UPDATE_OK : FW_UPDATE_STATUS;
}

} // namespace

FWUPDATE_API int32_t DoFirmwareUpdate(const char* hostName, const char* address, int32_t port, const char* user,
                                      const char* password, int32_t timeoutMs, const char* filePath) {
    // The host name is checked here so that a line break in it is reported as an argument error,
    // not as a missing connection.
    if (!fwupdate::given(address) || !fwupdate::given(filePath) || !fwupdate::staysOnItsLine(hostName))
        return FW_UPDATE_ARGUMENT;
    try {
        return upload(optional(hostName), address, port, optional(user), optional(password), timeoutMs, filePath);
    } catch (const std::exception&) {
        return FW_UPDATE_ARGUMENT; // out of memory, as DoHTTPRequest reports it
    }
}

FWUPDATE_API int32_t CheckFirmwareUpdateStatus(const char* hostName, const char* address, int32_t port,
                                               const char* user, const char* password, int32_t timeoutMs) {
    // A line break in the host name needs no check here: DoHTTPRequest refuses it with the same
    // code.
    if (!fwupdate::given(address)) return HTTP_REQUEST_ARGUMENT;
    char bytes[kAnswerSize];
    int32_t received = 0, copied = 0;
    // The one time-out is passed for connecting, sending and receiving, and each wait gets it
    // anew, so the whole call can last longer than timeoutMs.
    const int32_t code = DoHTTPRequest("GET", optional(hostName), address, port, optional(user), optional(password),
                                       kProgressPath, nullptr, nullptr, nullptr, 0, timeoutMs, timeoutMs, timeoutMs,
                                       bytes, sizeof bytes, &received, &copied);
    if (code != 0) return code;
    Answer answer;
    // Takes copied, not received: received can exceed the 4095 bytes held here, and parsing that
    // many would read past the buffer.
    if (answer.parse(bytes, copied) != 0) return FW_STATUS_BAD_ANSWER;
    // A 200 without a body is not taken as "done", since there is no page to judge by.
    if (answer.status != 200 || answer.copied <= 0) return FW_STATUS_NOT_OK;
    // Over the copied bytes only: the body buffer holds no terminator when the body fills it.
    const std::string_view body(answer.body, static_cast<size_t>(answer.copied));
    // Done is concluded from the missing marker, so another page with status 200 and some content
    // also counts as done.
    return body.find(kStillUpdating) != std::string_view::npos ? FW_STATUS_UPDATING : FW_STATUS_DONE;
}
