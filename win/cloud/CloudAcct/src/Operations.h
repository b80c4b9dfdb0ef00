// The twelve operations as data: what each sends as TransactionName and where by default, the
// items it lists (request items with or without the byte test, result items and where their
// value comes from), what it requires before a call, and which WsAgent export it calls.
#pragma once

#include <cstdint>
#include <span>

namespace cloudacct {

struct CallOutputs;
struct RemoteServiceRecord;
struct CallInputs;

enum class ItemKind : uint8_t {
    Request,            // byte test (all bytes below 0x80) and character test
    RequestAnyCodePage, // character test only
    Result,
};

// Where a result item's value comes from in the call's outputs.
enum class Source : uint8_t {
    ErrorCode,
    ErrorDescription,
    SessionId,
    BulletinType,
    BulletinMessage,
    SipServerName,
    SipServerDomain,
    SipServerIp,
    SipServerPort,
    StunServer,
    StunPort,
    Account,
    AccountPassword,
    ListCapacity, // of the handle's device-list buffer
    ListCount,    // as the call reported it
    UserName,
    LatestVersion,
    DeviceName,
    DevAttr,
    Platform,
    HwCaps,
    OemId,
    Manufacturer,
    Model,
    CurrentFirmwareVersion,
    LatestFirmwareVersion,
    Transport,
    Server,
    User,
    Password,
    Filename,
};

struct Item {
    uint32_t field;
    ItemKind kind;
    const char* element;               // the request or answer element, for people and tests
    Source source = Source::ErrorCode; // result items only
    const char* fallback = nullptr;    // what a result the answer did not hold exports as
};

// Fields of the items common to the operations.
enum CommonField : uint32_t {
    kEndpointField = 1,
    kSoapActionField = 2,
    kAccountNameField = 3,
    kAccountPasswordField = 4,
    kSessionIdField = 5,
};

constexpr int kMaxRequired = 5;

// One call of the operation's WsAgent export; the outputs it was given hold the answer.
using CallProc = int32_t (*)(const CallInputs& in, RemoteServiceRecord& record, CallOutputs& out);

struct Operation {
    int32_t number;
    const char* transactionName;
    const char* defaultPath;
    bool listsSessionId;             // field 5
    std::span<const Item> items;     // beside fields 1 to 5
    uint32_t oemIdField;             // "0" when none is stored
    uint32_t required[kMaxRequired]; // fields that must be non-empty (0 ends the list)
    uint32_t confirmation[2];        // two fields that must be equal ({0, 0}: none)
    bool hashesPassword;             // field 4 goes out as MD5 hex
    uint32_t deviceListBase;         // first field of the device list (0: no list)
    uint32_t addedDeviceBase;        // first field of the answered device record (0: none)
    CallProc call;
};

constexpr int32_t kOperationCount = 12;
constexpr uint32_t kDeviceItemStride = 64; // item ids a list reserves for one device
constexpr uint32_t kDeviceFieldCount = 32;

// The operation with that number, or null.
const Operation* findOperation(int32_t number);

// The listed item of the field, or null; fields 1 to 5 come from the common table.
const Item* findItem(const Operation& op, uint32_t field);

// True for a field of the device list or of the answered device record.
bool isDeviceListField(const Operation& op, uint32_t field);
bool isAddedDeviceField(const Operation& op, uint32_t field);

} // namespace cloudacct
