// The RemoteConfig family of DevSetup: a camera's general configuration entries read and written
// through the SIP signalling path. The library sends nothing itself: Query and Commit cut the
// entries into messages of at most 600 bytes and hand each one to the caller's transport, which
// carries it to the camera, waits for the answer and gives that to the reply handler before it
// returns.
//
// The transport, its user data and the reply handler are set and read only through the typed
// calls below; Add, Remove and Export of their item numbers are refused (error 3), so that a value
// forwarded from a script can neither plant nor read a code address.
//
// Every export but Init, QueryErrorCode and Uninit returns 0 on success and -1 on failure, the
// reason then being the handle's last error (config/ConfigError.h). A pointer that is not a live
// RemoteConfig handle gives -1 and records nothing.
#pragma once

#include <cstdint>

#include "DevSetup/DevSetup.h"

typedef void* RemoteConfigHandle;
typedef uint32_t RemoteConfigItemId;

// Item numbers: 1 to 4 are the callback words, 6 to 0x35 the entries of the config entry table's
// first block (CONFIG_VIDEO_TYPE to CONFIG_VIDEO_MFLIP).
#define REMOTE_CONFIG_TRANSPORT ((RemoteConfigItemId)0xFD000001u)     // refused: RemoteConfigSetTransport
#define REMOTE_CONFIG_USER_DATA ((RemoteConfigItemId)0xFD000002u)     // refused: RemoteConfigSetUserData
#define REMOTE_CONFIG_REPLY_HANDLER ((RemoteConfigItemId)0xFD000003u) // refused: RemoteConfigSetReplyHandler
#define REMOTE_CONFIG_SPARE ((RemoteConfigItemId)0xFD000004u)         // a word, stored and given back
#define REMOTE_CONFIG_RESERVED ((RemoteConfigItemId)0xFD000005u)      // refused by every call
#define REMOTE_CONFIG_FIRST_ENTRY ((RemoteConfigItemId)0xFD000006u)
#define REMOTE_CONFIG_LAST_ENTRY ((RemoteConfigItemId)0xFD000035u)

// The transport: called once per message on the thread of Query or Commit, with the handle's lock
// held. isSet is 0 for a query and 1 for a commit; status is 0; text (length bytes, no terminator
// counted) belongs to the library and lives for the call only. It returns 0 when the message was
// delivered and its answer given to the reply handler; anything else ends the call with error 1.
typedef int32_t (*RemoteConfigTransport)(int32_t isSet, RemoteConfigHandle handle, int32_t timeoutMs, int32_t status,
                                         const char* text, int32_t length, void* userData);
// The reply handler, in the same shape: status 0 when an answer came (text), negative for a
// failure (error 1) and positive for a time-out (error 4); the length is not read. It runs on the
// transport's thread without taking the handle's lock.
typedef RemoteConfigTransport RemoteConfigReplyHandler;

// Only type 1 ("config"); null for any other type or when memory runs out.
DEVSETUP_API RemoteConfigHandle RemoteConfigInit(int32_t timeoutMs, int32_t type);
// An entry id: its value is checked by the entry's rule and held (cut to 127 bytes); an empty or
// absent value leaves the entry without one. The spare word takes `value` as a plain word.
DEVSETUP_API int32_t RemoteConfigAdd(RemoteConfigHandle handle, RemoteConfigItemId itemId, const char* value,
                                     int32_t replace);
DEVSETUP_API int32_t RemoteConfigRemove(RemoteConfigHandle handle, RemoteConfigItemId itemId);
// Every entry, the transport, its user data and the spare word; the library's own reply handler back.
DEVSETUP_API int32_t RemoteConfigRemoveAll(RemoteConfigHandle handle);
// An entry's value (after a query: the camera's answer), or the spare word as "0x%lx" (nothing
// when 0); cut to size - 1 bytes, the buffer zeroed first.
DEVSETUP_API int32_t RemoteConfigExport(RemoteConfigHandle handle, RemoteConfigItemId itemId, char* buffer,
                                        int32_t size);
DEVSETUP_API int32_t RemoteConfigQueryErrorCode(RemoteConfigHandle handle);
// Both fail with error 5 when there are entries to send and no transport. When the reply handler
// failed inside a transport call that returned 0, they stop there and return -1 with the
// handler's code as the last error.
DEVSETUP_API int32_t RemoteConfigQueryExecute(RemoteConfigHandle handle);
DEVSETUP_API int32_t RemoteConfigCommitExecute(RemoteConfigHandle handle);
DEVSETUP_API int32_t RemoteConfigUninit(RemoteConfigHandle handle);

// A null transport removes it; a null reply handler puts the library's own back. A getter with a
// null out-pointer is error 3.
DEVSETUP_API int32_t RemoteConfigSetTransport(RemoteConfigHandle handle, RemoteConfigTransport transport);
DEVSETUP_API int32_t RemoteConfigGetTransport(RemoteConfigHandle handle, RemoteConfigTransport* transport);
DEVSETUP_API int32_t RemoteConfigSetUserData(RemoteConfigHandle handle, void* userData);
DEVSETUP_API int32_t RemoteConfigGetUserData(RemoteConfigHandle handle, void** userData);
DEVSETUP_API int32_t RemoteConfigSetReplyHandler(RemoteConfigHandle handle, RemoteConfigReplyHandler handler);
// The handler in use: by default the library's own, which the caller's transport calls with each answer.
DEVSETUP_API int32_t RemoteConfigGetReplyHandler(RemoteConfigHandle handle, RemoteConfigReplyHandler* handler);
