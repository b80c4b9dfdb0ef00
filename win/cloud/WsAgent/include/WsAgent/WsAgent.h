// WsAgent: one blocking exchange with the cloud account service per call (SOAP over HTTP POST,
// one HTTP Digest retry), the answer copied into caller-owned buffers, blocks and records; and
// the MD5 digest the cloud client hashes with.
//
// Every transaction export begins with the same ten arguments and ends with the same four
// (WSAGENT_LEADING_PARAMS, WSAGENT_TRAILING_PARAMS); between them come its own request texts,
// then its outputs. Every text may be NULL and is in the code page the character set argument
// names (936 for "GBK", 1252 otherwise; the ANSI page when locale and character set are both
// NULL). A text output is a buffer followed by its size: it receives at most size - 1 bytes and
// stays zero-terminated. Every output may be NULL; a NULL output is neither cleared nor written.
// A call returns 0 when an answer was read, else the SOAP runtime's error code (an HTTP status
// such as 401 or 404, 1/2/8/12/39 for SOAP faults, 28 when no connection could be made, 30 for a
// TLS failure, -1 for a time-out or a connection closed mid-answer). The service's own verdict is
// the ErrorInfo Code that lands in the ErrorInfoBlock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define WSAGENT_API extern "C" __attribute__((visibility("default")))
#else
#define WSAGENT_API extern __attribute__((visibility("default")))
#endif

// ---- Output blocks (every text slot zero-terminated, at most one byte less than the slot) ----

typedef struct ErrorInfoBlock {
    char Code[64];
    char Description[64];
} ErrorInfoBlock;

typedef struct BulletinBlock {
    char Type[64];
    char Message[4096];
} BulletinBlock;

typedef struct SipServerBlock {
    char Name[64];
    char Domain[64];
    char IP[64];
    char Port[64];
} SipServerBlock;

typedef struct StunServerBlock {
    char Server[64];
    char Port[64];
} StunServerBlock;

typedef struct AccountBlock {
    char Account[64];
    char Password[64];
} AccountBlock;

// One cloud camera; callers allocate capacity x 1868 bytes and step by 1868. Online is 1 when the
// element's decimal value is non-zero; NAT the value when it lies in 0..4, else 4 (also when
// absent or empty); SipPort the value when above 0, else 0.
typedef struct DeviceInfoRecord {
    char EquipNo[64];
    char Name[64];
    char DevAttr[64];
    char Account[64];
    int32_t Online;
    char Platform[64];
    char HwCaps[64];
    char CurrentFirmwareVersion[64];
    char OEMID[64];
    int32_t NAT;
    char Hairpin[64];
    char LocalAddrInfo[64];
    char SipIpAddr[64];
    int32_t SipPort;
    SipServerBlock SipServer;
    SipServerBlock SipServerEx1;
    SipServerBlock SipServerEx2;
    StunServerBlock StunServer;
    StunServerBlock StunServerEx1;
    StunServerBlock StunServerEx2;
} DeviceInfoRecord;

// The record of the older exports without Ex: 1484 bytes, the same fields less six.
typedef struct CompactDeviceInfoRecord {
    char EquipNo[64];
    char Name[64];
    char Account[64];
    int32_t Online;
    char OEMID[64];
    int32_t NAT;
    char SipIpAddr[64];
    int32_t SipPort;
    SipServerBlock SipServer;
    SipServerBlock SipServerEx1;
    SipServerBlock SipServerEx2;
    StunServerBlock StunServer;
    StunServerBlock StunServerEx1;
    StunServerBlock StunServerEx2;
} CompactDeviceInfoRecord;

#ifdef __cplusplus
static_assert(sizeof(ErrorInfoBlock) == 128 && sizeof(BulletinBlock) == 4160 && sizeof(SipServerBlock) == 256 &&
              sizeof(StunServerBlock) == 128 && sizeof(AccountBlock) == 128);
static_assert(sizeof(DeviceInfoRecord) == 1868 && offsetof(DeviceInfoRecord, Account) == 192 &&
              offsetof(DeviceInfoRecord, Online) == 256 && offsetof(DeviceInfoRecord, Platform) == 260 &&
              offsetof(DeviceInfoRecord, OEMID) == 452 && offsetof(DeviceInfoRecord, NAT) == 516 &&
              offsetof(DeviceInfoRecord, Hairpin) == 520 && offsetof(DeviceInfoRecord, SipIpAddr) == 648 &&
              offsetof(DeviceInfoRecord, SipPort) == 712 && offsetof(DeviceInfoRecord, SipServer) == 716 &&
              offsetof(DeviceInfoRecord, SipServerEx1) == 972 && offsetof(DeviceInfoRecord, SipServerEx2) == 1228 &&
              offsetof(DeviceInfoRecord, StunServer) == 1484 && offsetof(DeviceInfoRecord, StunServerEx1) == 1612 &&
              offsetof(DeviceInfoRecord, StunServerEx2) == 1740);
static_assert(sizeof(CompactDeviceInfoRecord) == 1484 && offsetof(CompactDeviceInfoRecord, Account) == 128 &&
              offsetof(CompactDeviceInfoRecord, Online) == 192 && offsetof(CompactDeviceInfoRecord, OEMID) == 196 &&
              offsetof(CompactDeviceInfoRecord, NAT) == 260 && offsetof(CompactDeviceInfoRecord, SipIpAddr) == 264 &&
              offsetof(CompactDeviceInfoRecord, SipPort) == 328 &&
              offsetof(CompactDeviceInfoRecord, SipServer) == 332 &&
              offsetof(CompactDeviceInfoRecord, SipServerEx1) == 588 &&
              offsetof(CompactDeviceInfoRecord, SipServerEx2) == 844 &&
              offsetof(CompactDeviceInfoRecord, StunServer) == 1100 &&
              offsetof(CompactDeviceInfoRecord, StunServerEx1) == 1228 &&
              offsetof(CompactDeviceInfoRecord, StunServerEx2) == 1356);
#endif

// ---- The arguments every transaction export shares ----
// endpoint, soapAction: NULL or empty selects the built-in default (http, the cloud service host).
// userName, password: the credentials of the one HTTP Digest retry; the password is used as given.
// sessionId: the SessionID element in the exports that send one (NULL: left out), else ignored.
// localeName, charSetName: choose the code page of the texts; charSetName is sent as CharSet.
// version, transactionName, random: request elements (NULL: empty).
#define WSAGENT_LEADING_PARAMS                                                                                         \
    const char *endpoint, const char *soapAction, const char *userName, const char *password, const char *sessionId,   \
        const char *localeName, const char *charSetName, const char *version, const char *transactionName,             \
        const char *random
// Time-outs in seconds, applied when greater than 0 (the accept time-out has no effect on a client).
#define WSAGENT_TRAILING_PARAMS                                                                                        \
    int32_t connectTimeoutSec, int32_t sendTimeoutSec, int32_t receiveTimeoutSec, int32_t acceptTimeoutSec

// ---- Outputs that two transaction exports share ----
// Both logins, after ErrorInfo: the session, the bulletin, the three SIP and three STUN servers and
// the account, then the device array in each one's record.
#define WSAGENT_LOGIN_OUTPUT_PARAMS                                                                                    \
    char *sessionIdOut, int32_t sessionIdOutSize, BulletinBlock *bulletin, SipServerBlock *sipServer,                  \
        SipServerBlock *sipServerEx1, SipServerBlock *sipServerEx2, StunServerBlock *stunServer,                       \
        StunServerBlock *stunServerEx1, StunServerBlock *stunServerEx2, AccountBlock *account
// Both device information queries, last: the device's OEM, maker, model and firmware versions, and
// where and how its firmware is fetched.
#define WSAGENT_DEVICE_INFO_OUTPUT_PARAMS                                                                              \
    char *oemIdOut, int32_t oemIdOutSize, char *manufacturerOut, int32_t manufacturerOutSize, char *modelOut,          \
        int32_t modelOutSize, char *currentFirmwareVersionOut, int32_t currentFirmwareVersionOutSize,                  \
        char *latestFirmwareVersionOut, int32_t latestFirmwareVersionOutSize, int32_t *transport, char *serverOut,     \
        int32_t serverOutSize, char *userOut, int32_t userOutSize, char *passwordOut, int32_t passwordOutSize,         \
        char *filenameOut, int32_t filenameOutSize

// ---- Transaction exports ----
// Request texts: NULL is sent as an empty element; OEMID NULL or empty is sent as "0";
// equipAuthenticationCode is sent as the lowercase hex MD5 of its bytes (empty when NULL or empty).
// Device arrays: capacity in records; *deviceCount receives the records copied, or without an array
// the number of devices the answer listed.

WSAGENT_API int32_t CallUserRegistrationService(WSAGENT_LEADING_PARAMS, const char* soapConfigData,
                                                const char* userNameElement, const char* passwordElement,
                                                const char* confirmPassword, const char* eMailBox, const char* oemId,
                                                char* soapConfigDataOut, int32_t soapConfigDataOutSize,
                                                ErrorInfoBlock* errorInfo, WSAGENT_TRAILING_PARAMS);

WSAGENT_API int32_t CallUserRegistrationServiceEx(WSAGENT_LEADING_PARAMS, const char* name, const char* devAttr,
                                                  const char* soapConfigData, const char* userNameElement,
                                                  const char* passwordElement, const char* confirmPassword,
                                                  const char* eMailBox, const char* oemId, char* soapConfigDataOut,
                                                  int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
                                                  WSAGENT_TRAILING_PARAMS);

WSAGENT_API int32_t CallUserLoginService(WSAGENT_LEADING_PARAMS, const char* soapConfigData, const char* oemId,
                                         char* soapConfigDataOut, int32_t soapConfigDataOutSize,
                                         ErrorInfoBlock* errorInfo, WSAGENT_LOGIN_OUTPUT_PARAMS,
                                         CompactDeviceInfoRecord* devices, int32_t deviceCapacity, int32_t* deviceCount,
                                         WSAGENT_TRAILING_PARAMS);

WSAGENT_API int32_t CallUserLoginServiceEx(WSAGENT_LEADING_PARAMS, const char* filterType, const char* filterContent,
                                           const char* soapConfigData, const char* oemId, char* soapConfigDataOut,
                                           int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
                                           WSAGENT_LOGIN_OUTPUT_PARAMS, DeviceInfoRecord* devices,
                                           int32_t deviceCapacity, int32_t* deviceCount, WSAGENT_TRAILING_PARAMS);

WSAGENT_API int32_t CallUserLogoutService(WSAGENT_LEADING_PARAMS, const char* soapConfigData, const char* oemId,
                                          char* soapConfigDataOut, int32_t soapConfigDataOutSize,
                                          ErrorInfoBlock* errorInfo, WSAGENT_TRAILING_PARAMS);

WSAGENT_API int32_t CallQueryUserDeviceListService(WSAGENT_LEADING_PARAMS, const char* soapConfigData,
                                                   const char* oemId, char* soapConfigDataOut,
                                                   int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
                                                   CompactDeviceInfoRecord* devices, int32_t deviceCapacity,
                                                   int32_t* deviceCount, WSAGENT_TRAILING_PARAMS);

WSAGENT_API int32_t CallQueryUserDeviceListServiceEx(WSAGENT_LEADING_PARAMS, const char* filterType,
                                                     const char* filterContent, const char* soapConfigData,
                                                     const char* oemId, char* soapConfigDataOut,
                                                     int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
                                                     DeviceInfoRecord* devices, int32_t deviceCapacity,
                                                     int32_t* deviceCount, WSAGENT_TRAILING_PARAMS);

WSAGENT_API int32_t CallAddOrRemoveDeviceService(WSAGENT_LEADING_PARAMS, const char* soapConfigData,
                                                 const char* equipNo, const char* equipAuthenticationCode,
                                                 const char* oemId, char* soapConfigDataOut,
                                                 int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
                                                 CompactDeviceInfoRecord* device, WSAGENT_TRAILING_PARAMS);

WSAGENT_API int32_t CallAddOrRemoveDeviceServiceEx(WSAGENT_LEADING_PARAMS, const char* soapConfigData,
                                                   const char* equipNo, const char* equipAuthenticationCode,
                                                   const char* oemId, char* soapConfigDataOut,
                                                   int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
                                                   DeviceInfoRecord* device, WSAGENT_TRAILING_PARAMS);

WSAGENT_API int32_t CallUserInfoModificationService(WSAGENT_LEADING_PARAMS, const char* soapConfigData,
                                                    const char* oemId, const char* oldPassword, const char* newPassword,
                                                    const char* confirmNewPassword, const char* eMailBox,
                                                    char* soapConfigDataOut, int32_t soapConfigDataOutSize,
                                                    ErrorInfoBlock* errorInfo, WSAGENT_TRAILING_PARAMS);

// The UserName element is the userName argument (position 3).
WSAGENT_API int32_t CallUserPasswordClaimService(WSAGENT_LEADING_PARAMS, const char* soapConfigData, const char* oemId,
                                                 char* soapConfigDataOut, int32_t soapConfigDataOutSize,
                                                 ErrorInfoBlock* errorInfo, WSAGENT_TRAILING_PARAMS);

WSAGENT_API int32_t CallUserLoginResetService(WSAGENT_LEADING_PARAMS, const char* soapConfigData, const char* equipNo,
                                              const char* equipAuthenticationCode, const char* oemId,
                                              const char* newPassword, const char* confirmNewPassword,
                                              const char* eMailBox, char* soapConfigDataOut,
                                              int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
                                              char* userNameOut, int32_t userNameOutSize, WSAGENT_TRAILING_PARAMS);

WSAGENT_API int32_t CallQueryOrConfigureDeviceInfoService(WSAGENT_LEADING_PARAMS, const char* soapConfigData,
                                                          const char* equipNo, const char* oemId, const char* name,
                                                          char* soapConfigDataOut, int32_t soapConfigDataOutSize,
                                                          ErrorInfoBlock* errorInfo, char* nameOut, int32_t nameOutSize,
                                                          WSAGENT_DEVICE_INFO_OUTPUT_PARAMS, WSAGENT_TRAILING_PARAMS);

WSAGENT_API int32_t CallQueryOrConfigureDeviceInfoServiceEx(
    WSAGENT_LEADING_PARAMS, const char* soapConfigData, const char* equipNo, const char* oemId, const char* name,
    const char* devAttr, char* soapConfigDataOut, int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
    char* nameOut, int32_t nameOutSize, char* devAttrOut, int32_t devAttrOutSize, char* platformOut,
    int32_t platformOutSize, char* hwCapsOut, int32_t hwCapsOutSize, WSAGENT_DEVICE_INFO_OUTPUT_PARAMS,
    WSAGENT_TRAILING_PARAMS);

WSAGENT_API int32_t CallCheckLatestVersionService(WSAGENT_LEADING_PARAMS, const char* soapConfigData, const char* oemId,
                                                  const char* name, const char* manufacturer,
                                                  const char* currentVersion, char* soapConfigDataOut,
                                                  int32_t soapConfigDataOutSize, ErrorInfoBlock* errorInfo,
                                                  char* latestVersionOut, int32_t latestVersionOutSize,
                                                  WSAGENT_TRAILING_PARAMS);

// ---- Hashing ----
#define WSAGENT_HASH_MD5 1

// Both always return 0; MD5 needs neither.
WSAGENT_API int32_t InitCryptionModule(void);
WSAGENT_API int32_t UninitCryptionModule(void);
// Digest of length bytes at data with algorithm (WSAGENT_HASH_MD5 only) into out (up to outSize
// bytes), the full digest length into *outLength. out and *outLength are cleared first; -1 for a
// NULL data, a negative length or another algorithm.
WSAGENT_API int32_t DoHashAlgorithm(int32_t algorithm, const void* data, int32_t length, void* out, int32_t outSize,
                                    int32_t* outLength);
