// FwUpdate: checks and uploads camera firmware images, over a small blocking HTTP/1.1 client on
// Windows Sockets that it also exports. Windows Sockets 2.2 is started when the library is loaded
// and stopped when it is unloaded. The library keeps no state besides the connection handles it
// has handed out; every export blocks its caller's thread.
//
// Texts are NUL-terminated; a null or empty optional text counts as absent. Every given output
// buffer (pointer not null, size above 0) is zeroed first, except the receive buffer of
// HTTPReceiveResponseMessage. Text outputs get at most size - 1 characters; byte outputs (the
// answer of DoHTTPRequest, the body of HTTPParseResponseMessage) at most size bytes, unterminated.
// Time-outs are milliseconds: 0 or more makes the socket non-blocking and bounds each wait
// (connect, each send, each receive); a negative value makes it blocking, without bound. An answer
// is read up to its end (Content-Length or the last chunk), the peer's close, a silence of the
// time-out, or a full buffer. The codes are in FwUpdate/FwUpdateError.h.
#pragma once

#include <cstdint>

#include "FwUpdate/FwUpdateError.h"

#define FWUPDATE_API extern "C" __attribute__((visibility("default")))

// From HTTPConnect to HTTPClose; a pointer that is not a live handle of this library gives -1.
typedef void* HttpConnectionHandle;

// The old layout only: version "%d.%d.%d" and model.
FWUPDATE_API int32_t QueryFirmwareUpdateFileInfo(const char* filePath, char* version, int32_t versionSize, char* model,
                                                 int32_t modelSize);
// Both layouts; an old-layout image reports the platform "ZEP6710".
FWUPDATE_API int32_t QueryFirmwareUpdateFileInfoEx(const char* filePath, char* version, int32_t versionSize,
                                                   char* model, int32_t modelSize, char* platform,
                                                   int32_t platformSize);
// Checks the image and uploads it to http://address:port/cgi-bin/CgiUpdateSet. 0 when the camera
// answered 200.
FWUPDATE_API int32_t DoFirmwareUpdate(const char* hostName, const char* address, int32_t port, const char* user,
                                      const char* password, int32_t timeoutMs, const char* filePath);
// Reads the progress page /cgi-bin/CgiUpdateProcess: 1 while the camera updates, 0 when it does not.
FWUPDATE_API int32_t CheckFirmwareUpdateStatus(const char* hostName, const char* address, int32_t port,
                                               const char* user, const char* password, int32_t timeoutMs);
// One request on a connection of its own; the answer (at most 65536 bytes are kept) is copied
// into answer. The host name only fills the Host header; the connection goes to the address.
FWUPDATE_API int32_t DoHTTPRequest(const char* method, const char* hostName, const char* address, int32_t port,
                                   const char* user, const char* password, const char* path, const char* query,
                                   const char* extraHeaders, const void* body, int32_t bodyLength,
                                   int32_t connectTimeoutMs, int32_t sendTimeoutMs, int32_t receiveTimeoutMs,
                                   char* answer, int32_t answerSize, int32_t* received, int32_t* copied);

// The same client a step at a time. Null on any failure.
FWUPDATE_API HttpConnectionHandle HTTPConnect(const char* hostName, const char* address, int32_t port,
                                              int32_t timeoutMs);
FWUPDATE_API int32_t HTTPSendRequestHeaders(HttpConnectionHandle handle, const char* method, const char* user,
                                            const char* password, const char* path, const char* query,
                                            const char* extraHeaders, int32_t timeoutMs);
FWUPDATE_API int32_t HTTPSendRequestBody(HttpConnectionHandle handle, const void* bytes, int32_t length,
                                         int32_t timeoutMs);
FWUPDATE_API int32_t HTTPReceiveResponseMessage(HttpConnectionHandle handle, int32_t timeoutMs, char* buffer,
                                                int32_t size, int32_t* received);
// Reads an answer: status, first word of the reason, version text ("1.1"), and the bytes after the
// blank line as the body. The two further buffers are only cleared.
FWUPDATE_API int32_t HTTPParseResponseMessage(const char* answer, int32_t length, int32_t* status, char* reason,
                                              int32_t reasonSize, char* version, int32_t versionSize, char* spare1,
                                              int32_t spare1Size, char* spare2, int32_t spare2Size, int32_t* bodyLength,
                                              int32_t* copied, char* body, int32_t bodySize);
FWUPDATE_API int32_t HTTPClose(HttpConnectionHandle handle);
