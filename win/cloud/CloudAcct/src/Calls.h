// What one execution hands to a WsAgent export and the room it gives for the answer. Each
// operation's call (Calls.cpp) fills the export's arguments from these and the handle's items.
#pragma once

#include <cstdint>

#include "Operations.h"
#include "WsAgent/WsAgent.h"

namespace cloudacct {

// Texts are null where nothing is stored.
struct CallInputs {
    const char* endpoint;
    const char* soapAction;
    const char* userName;
    const char* password; // as it goes out: MD5 hex, or the stored text for registration
    const char* sessionId;
    const char* localeName;
    const char* charSet;
    const char* version;
    const char* transactionName;
    const char* random;
    const char* oemId;  // the stored item, or "0"
    int32_t timeoutSec; // connect, send and receive; the accept time-out is 0
};

constexpr int32_t kSessionIdRoom = 128;
constexpr int32_t kTextRoom = 64;

struct CallOutputs {
    ErrorInfoBlock errorInfo{};
    char sessionId[kSessionIdRoom]{};
    BulletinBlock bulletin{};
    SipServerBlock sipServer{};
    StunServerBlock stunServer{};
    AccountBlock account{};
    int32_t deviceCount = 0;
    char userName[kTextRoom]{};
    char latestVersion[kTextRoom]{};
    // QueryDeviceInfo and ConfigureDeviceInfo
    char name[kTextRoom]{};
    char devAttr[kTextRoom]{};
    char platform[kTextRoom]{};
    char hwCaps[kTextRoom]{};
    char oemId[kTextRoom]{};
    char manufacturer[kTextRoom]{};
    char model[kTextRoom]{};
    char currentFirmwareVersion[kTextRoom]{};
    char latestFirmwareVersion[kTextRoom]{};
    int32_t transport = 0;
    char server[kTextRoom]{};
    char user[kTextRoom]{};
    char password[kTextRoom]{};
    char filename[kTextRoom]{};
};

int32_t callUserRegistration(const CallInputs& in, RemoteServiceRecord& record, CallOutputs& out);
int32_t callUserLogin(const CallInputs& in, RemoteServiceRecord& record, CallOutputs& out);
int32_t callUserLogout(const CallInputs& in, RemoteServiceRecord& record, CallOutputs& out);
int32_t callQueryUserDeviceList(const CallInputs& in, RemoteServiceRecord& record, CallOutputs& out);
int32_t callAddOrRemoveDevice(const CallInputs& in, RemoteServiceRecord& record, CallOutputs& out);
int32_t callUserInfoModification(const CallInputs& in, RemoteServiceRecord& record, CallOutputs& out);
int32_t callUserPasswordClaim(const CallInputs& in, RemoteServiceRecord& record, CallOutputs& out);
int32_t callUserLoginReset(const CallInputs& in, RemoteServiceRecord& record, CallOutputs& out);
int32_t callQueryOrConfigureDeviceInfo(const CallInputs& in, RemoteServiceRecord& record, CallOutputs& out);
int32_t callCheckLatestVersion(const CallInputs& in, RemoteServiceRecord& record, CallOutputs& out);

} // namespace cloudacct
