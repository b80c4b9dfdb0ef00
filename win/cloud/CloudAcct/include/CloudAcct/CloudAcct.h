// CloudAcct: the cloud account transactions as request handles. A handle serves one operation:
// the caller stores the request's texts under item ids, executes (one blocking exchange through
// WsAgent on the caller's thread) and reads the answer back item by item as texts.
//
// Every export but Init, QueryErrorCode and Uninit returns 0 on success and -1 on failure; the
// reason is then the handle's last error (RemoteServiceErrorCode). A pointer that is not a live
// handle (null, never handed out, already released) gives -1 and records nothing. Texts are in the
// ANSI code page; exports are cut to size - 1 bytes and always zero-terminated.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#define CLOUDACCT_API extern "C" __attribute__((visibility("default")))
#else
#define CLOUDACCT_API extern __attribute__((visibility("default")))
#endif

typedef void* RemoteServiceHandle;
typedef int32_t RemoteServiceItemId; // (operation << 24) | field

typedef enum RemoteServiceOperation {
    REMOTE_SERVICE_USER_REGISTRATION = 1,
    REMOTE_SERVICE_USER_LOGIN = 2,
    REMOTE_SERVICE_USER_LOGOUT = 3,
    REMOTE_SERVICE_QUERY_USER_DEVICE_LIST = 4,
    REMOTE_SERVICE_ADD_DEVICE = 5,
    REMOTE_SERVICE_REMOVE_DEVICE = 6,
    REMOTE_SERVICE_USER_INFO_MODIFICATION = 7,
    REMOTE_SERVICE_USER_PASSWORD_CLAIM = 8,
    REMOTE_SERVICE_USER_LOGIN_RESET = 9,
    REMOTE_SERVICE_QUERY_DEVICE_INFO = 10,
    REMOTE_SERVICE_CONFIGURE_DEVICE_INFO = 11,
    REMOTE_SERVICE_CHECK_LATEST_VERSION = 12,
} RemoteServiceOperation;

// Any other non-zero code is the failed WsAgent call's result: an HTTP status (401 when the Digest
// credentials were refused) or a SOAP runtime error number.
typedef enum RemoteServiceErrorCode {
    REMOTE_SERVICE_OK = 0,
    REMOTE_SERVICE_REFUSED = 1,   // the service answered with an ErrorInfo Code other than "0"
    REMOTE_SERVICE_INVALID = 3,   // id not listed, text refused, bad buffer, no answer yet, out of range,
                                  // required item missing, confirmation unequal
    REMOTE_SERVICE_NO_BUFFER = 6, // no device-list buffer (or no memory for the request)
    REMOTE_SERVICE_NO_DEVICE = 8, // the device list holds no device
} RemoteServiceErrorCode;

#define REMOTE_SERVICE_ITEM(operation, field) ((RemoteServiceItemId)(((uint32_t)(operation) << 24) | (uint32_t)(field)))

// Fields 1 to 4 are listed by every operation, 5 by operations 3, 4, 5, 6, 7, 10 and 11.
enum RemoteServiceCommonField {
    REMOTE_SERVICE_ENDPOINT = 1,
    REMOTE_SERVICE_SOAP_ACTION = 2,
    REMOTE_SERVICE_ACCOUNT_NAME = 3,     // the HTTP Digest user
    REMOTE_SERVICE_ACCOUNT_PASSWORD = 4, // the HTTP Digest password (sent as MD5 hex but for registration)
    REMOTE_SERVICE_SESSION_ID = 5,
};

// The fields of one device as the lists and the AddDevice record export them.
typedef enum DeviceField {
    DEVICE_FIELD_EQUIP_NO = 0,
    DEVICE_FIELD_NAME = 1,
    DEVICE_FIELD_ACCOUNT = 2,
    DEVICE_FIELD_ONLINE = 3, // "1" or "0"
    DEVICE_FIELD_OEMID = 4,  // "0" when empty
    DEVICE_FIELD_NAT = 5,    // "0" to "4"
    DEVICE_FIELD_SIP_IP_ADDR = 6,
    DEVICE_FIELD_SIP_PORT = 7, // "0" when not above 0
    DEVICE_FIELD_SIP_SERVER_NAME = 8,
    DEVICE_FIELD_SIP_SERVER_DOMAIN = 9,
    DEVICE_FIELD_SIP_SERVER_IP = 10,
    DEVICE_FIELD_SIP_SERVER_PORT = 11,
    // 12 to 19: the two further SIP servers, not exported
    DEVICE_FIELD_STUN_SERVER = 20,
    DEVICE_FIELD_STUN_PORT = 21,
    // 22 to 25: the two further STUN servers, not exported
    DEVICE_FIELD_DEV_ATTR = 26,
    DEVICE_FIELD_PLATFORM = 27, // "ZEP6710" when empty
    DEVICE_FIELD_HW_CAPS = 28,  // "0xFFFFFFFF" when empty
    DEVICE_FIELD_CURRENT_FIRMWARE_VERSION = 29,
    DEVICE_FIELD_HAIRPIN = 30,
    DEVICE_FIELD_LOCAL_ADDR_INFO = 31,
} DeviceField;

// Device items: a list's base + index x 64 + field; the AddDevice record's base + field.
#define REMOTE_SERVICE_LOGIN_DEVICE(index, field) ((RemoteServiceItemId)(0x2000027 + (index)*64 + (field)))
#define REMOTE_SERVICE_LIST_DEVICE(index, field) ((RemoteServiceItemId)(0x4000010 + (index)*64 + (field)))
#define REMOTE_SERVICE_ADDED_DEVICE(field) ((RemoteServiceItemId)(0x5000010 + (field)))

// Once when the application starts and once when it ends; both return 0.
CLOUDACCT_API int32_t InitAcctHubModule(void);
CLOUDACCT_API int32_t UninitAcctHubModule(void);

// A handle for one operation (1 to 12), or null. localeName and charSet are both absent or empty,
// or exactly ("en_US", "ISO-8859-1") or ("zh_CN", "GBK"). An absent or empty endpoint or SOAP
// action is the built-in default on the cloud host setting (VQ_CLOUD_SERVICE_HOST).
CLOUDACCT_API RemoteServiceHandle RemoteServiceInit(int32_t timeoutMs, int32_t operation, const char* localeName,
                                                    const char* charSet, const char* endpoint, const char* soapAction);
// Stores a request item (an absent or empty text removes it). The fourth argument is not read.
CLOUDACCT_API int32_t RemoteServiceAdd(RemoteServiceHandle handle, RemoteServiceItemId itemId, const char* text,
                                       int32_t unused);
CLOUDACCT_API int32_t RemoteServiceRemove(RemoteServiceHandle handle, RemoteServiceItemId itemId);
// Drops every stored request item, the endpoint and SOAP action included.
CLOUDACCT_API int32_t RemoteServiceRemoveAll(RemoteServiceHandle handle);
CLOUDACCT_API int32_t RemoteServiceExecute(RemoteServiceHandle handle);
CLOUDACCT_API int32_t RemoteServiceExport(RemoteServiceHandle handle, RemoteServiceItemId itemId, char* buffer,
                                          int32_t size);
// The handle's last error, or -1 for a pointer that is not a live handle.
CLOUDACCT_API int32_t RemoteServiceQueryErrorCode(RemoteServiceHandle handle);
// Releases the handle once a call still running on it on another thread has ended.
CLOUDACCT_API int32_t RemoteServiceUninit(RemoteServiceHandle handle);
