/*
 * Holds the constant tables that drive every operation and the look-ups over them. A number
 * selects a row of kOperations, whose span points at an item table and whose last member is the
 * function that makes the call. findItem then resolves a field within that row, while the two
 * device tests recognise fields that belong to device records instead of the table. Everything is
 * constant with static storage, so the returned pointers stay valid and need no lock or release.
 */
#include "Operations.h"

#include "Calls.h"

namespace cloudacct {

namespace {

using K = ItemKind;
using S = Source;

constexpr const char* kSessionPath = "/ipcam/ssservice";   // every other operation
constexpr const char* kAccountPath = "/ipcam/soapservice"; // registration and login

// Fields 1 to 5; 5 only where the operation lists it.
constexpr Item kCommonItems[] = {
    {kEndpointField, K::Request, "endpoint"},        {kSoapActionField, K::Request, "SOAP action"},
    {kAccountNameField, K::Request, "account name"}, {kAccountPasswordField, K::Request, "account password"},
    {kSessionIdField, K::Request, "SessionID"},
};

// Fields 14 and 15 are not listed, so findItem gives null for them. Kind, not position, decides
// what may be stored: 18 and 19 are request items although they follow the results.
constexpr Item kUserRegistration[] = {
    {9, K::Request, "UserName"},
    {10, K::Request, "Password"},
    {11, K::Request, "ConfirmPassword"},
    {12, K::Request, "EMailBox"},
    {13, K::Request, "OEMID"},
    {16, K::Result, "Code", S::ErrorCode},
    {17, K::Result, "Description", S::ErrorDescription},
    {18, K::RequestAnyCodePage, "Name"},
    {19, K::RequestAnyCodePage, "DevAttr"},
};

// The two filter fields lie far above the device list's first field, 0x27 (39), and stay request
// items only because they are listed here. The plain result fields must stay below 39, or they
// would take ids away from the list.
constexpr Item kUserLogin[] = {
    {9, K::Request, "OEMID"},
    {0xF00001, K::RequestAnyCodePage, "FilterType"},
    {0xF00002, K::RequestAnyCodePage, "FilterContent"},
    {11, K::Result, "SessionID", S::SessionId},
    {13, K::Result, "Code", S::ErrorCode},
    {14, K::Result, "Description", S::ErrorDescription},
    {15, K::Result, "Bulletin Type", S::BulletinType},
    {16, K::Result, "Bulletin Message", S::BulletinMessage},
    {17, K::Result, "SipServer Name", S::SipServerName},
    {18, K::Result, "SipServer Domain", S::SipServerDomain},
    {19, K::Result, "SipServer IP", S::SipServerIp},
    {20, K::Result, "SipServer Port", S::SipServerPort},
    {29, K::Result, "StunServer Server", S::StunServer},
    {30, K::Result, "StunServer Port", S::StunPort},
    {35, K::Result, "Account", S::Account},
    {36, K::Result, "Password", S::AccountPassword},
    {37, K::Result, "device-list capacity", S::ListCapacity},
    {38, K::Result, "device count", S::ListCount},
};

// Field 5 is missing on purpose in the tables of session operations: their row sets listsSessionId
// and findItem serves it from the common table.
constexpr Item kUserLogout[] = {
    {9, K::Request, "OEMID"},
    {12, K::Result, "Code", S::ErrorCode},
    {13, K::Result, "Description", S::ErrorDescription},
};

// The last result is field 15, and the device list starts right behind it at 0x10 (16).
constexpr Item kQueryUserDeviceList[] = {
    {9, K::Request, "OEMID"},
    {0xF00001, K::RequestAnyCodePage, "FilterType"},
    {0xF00002, K::RequestAnyCodePage, "FilterContent"},
    {12, K::Result, "Code", S::ErrorCode},
    {13, K::Result, "Description", S::ErrorDescription},
    {14, K::Result, "device-list capacity", S::ListCapacity},
    {15, K::Result, "device count", S::ListCount},
};

// Operations 5 and 6 share this table. For AddDevice the answered device takes fields 16 to 47,
// and exportItem tests that range before this table, so an item added here with such a number
// could not be exported there. RemoveDevice has no device range and refuses those fields.
constexpr Item kAddOrRemoveDevice[] = {
    {9, K::Request, "EquipNo"},
    {10, K::Request, "EquipAuthenticationCode"},
    {11, K::Request, "OEMID"},
    {14, K::Result, "Code", S::ErrorCode},
    {15, K::Result, "Description", S::ErrorDescription},
};

// The row of operation 7 requires fields 10 to 12 and wants 11 and 12 equal; the mail address may
// stay unset.
constexpr Item kUserInfoModification[] = {
    {9, K::Request, "OEMID"},
    {10, K::Request, "OldPassword"},
    {11, K::Request, "NewPassword"},
    {12, K::Request, "ConfirmNewPassword"},
    {13, K::Request, "EMailBox"},
    {16, K::Result, "Code", S::ErrorCode},
    {17, K::Result, "Description", S::ErrorDescription},
};

constexpr Item kUserPasswordClaim[] = {
    {9, K::Request, "OEMID"},
    {12, K::Result, "Code", S::ErrorCode},
    {13, K::Result, "Description", S::ErrorDescription},
};

// OEMID is field 11 here, not 9 as in most tables, so the row's oemIdField must say 11 for the "0"
// default to reach the right item.
constexpr Item kUserLoginReset[] = {
    {9, K::Request, "EquipNo"},
    {10, K::Request, "EquipAuthenticationCode"},
    {11, K::Request, "OEMID"},
    {12, K::Request, "NewPassword"},
    {13, K::Request, "ConfirmNewPassword"},
    {14, K::Request, "EMailBox"},
    {17, K::Result, "Code", S::ErrorCode},
    {18, K::Result, "Description", S::ErrorDescription},
    {19, K::Result, "UserName", S::UserName},
};

// OEMID appears twice: field 9 is what the request sends, field 16 what the answer returns. Only
// 27 and 28 have a fallback; the other results export as empty text when the answer lacks them.
constexpr Item kQueryDeviceInfo[] = {
    {9, K::Request, "OEMID"},
    {12, K::Result, "Code", S::ErrorCode},
    {13, K::Result, "Description", S::ErrorDescription},
    {14, K::Request, "EquipNo"},
    {15, K::Result, "Name", S::DeviceName},
    {16, K::Result, "OEMID", S::OemId},
    {17, K::Result, "Manufacturer", S::Manufacturer},
    {18, K::Result, "Model", S::Model},
    {19, K::Result, "CurrentFirmwareVersion", S::CurrentFirmwareVersion},
    {20, K::Result, "LatestFirmwareVersion", S::LatestFirmwareVersion},
    {21, K::Result, "Transport", S::Transport},
    {22, K::Result, "Server", S::Server},
    {23, K::Result, "User", S::User},
    {24, K::Result, "Password", S::Password},
    {25, K::Result, "Filename", S::Filename},
    {26, K::Result, "DevAttr", S::DevAttr},
    {27, K::Result, "Platform", S::Platform, "ZEP6710"},
    // -1 as a 32-bit word in hex.
    {28, K::Result, "HwCaps", S::HwCaps, "0xFFFFFFFF"},
};

// Fields 14, 15 and 26 keep the numbers they have in kQueryDeviceInfo, but Name and DevAttr are
// request items here. Fields 16 to 25 are not listed and are refused.
constexpr Item kConfigureDeviceInfo[] = {
    {9, K::Request, "OEMID"},
    {12, K::Result, "Code", S::ErrorCode},
    {13, K::Result, "Description", S::ErrorDescription},
    {14, K::Request, "EquipNo"},
    {15, K::RequestAnyCodePage, "Name"},
    {26, K::RequestAnyCodePage, "DevAttr"},
};

// Only the current version, field 12, is required by the row. Manufacturer may hold local code
// page bytes, whereas Name is held to 7-bit text.
constexpr Item kCheckLatestVersion[] = {
    {9, K::Request, "OEMID"},
    {10, K::Request, "Name"},
    {11, K::RequestAnyCodePage, "Manufacturer"},
    {12, K::Request, "CurrentVersion"},
    {15, K::Result, "Code", S::ErrorCode},
    {16, K::Result, "Description", S::ErrorDescription},
    {17, K::Result, "LatestVersion", S::LatestVersion},
};

// number, TransactionName, path, field 5, items, OEMID, required, confirmation, MD5 password,
// device list, answered device, call
constexpr Operation kOperations[kOperationCount] = {
    {1,
     "UserRegistration",
     kAccountPath,
     false,
     kUserRegistration,
     13,
     {3, 4, 9, 10, 11},
     {10, 11},
     false,
     0,
     0,
     callUserRegistration},
    {2, "UserLogin", kAccountPath, false, kUserLogin, 9, {3, 4}, {0, 0}, true, 0x27, 0, callUserLogin},
    {3, "UserLogout", kSessionPath, true, kUserLogout, 9, {5}, {0, 0}, true, 0, 0, callUserLogout},
    {4,
     "QueryUserDeviceList",
     kSessionPath,
     true,
     kQueryUserDeviceList,
     9,
     {5},
     {0, 0},
     true,
     0x10,
     0,
     callQueryUserDeviceList},
    {5,
     "AddDevice",
     kSessionPath,
     true,
     kAddOrRemoveDevice,
     11,
     {5, 9, 10},
     {0, 0},
     true,
     0,
     0x10,
     callAddOrRemoveDevice},
    {6, "RemoveDevice", kSessionPath, true, kAddOrRemoveDevice, 11, {5, 9}, {0, 0}, true, 0, 0, callAddOrRemoveDevice},
    {7,
     "UserInfoModification",
     kSessionPath,
     true,
     kUserInfoModification,
     9,
     {5, 10, 11, 12},
     {11, 12},
     true,
     0,
     0,
     callUserInfoModification},
    {8,
     "UserPasswordClaim",
     kSessionPath,
     false,
     kUserPasswordClaim,
     9,
     {3},
     {0, 0},
     true,
     0,
     0,
     callUserPasswordClaim},
    {9,
     "UserLoginReset",
     kSessionPath,
     false,
     kUserLoginReset,
     11,
     {9, 10, 12, 13},
     {12, 13},
     true,
     0,
     0,
     callUserLoginReset},
    {10,
     "QueryDeviceInfo",
     kSessionPath,
     true,
     kQueryDeviceInfo,
     9,
     {5, 14},
     {0, 0},
     true,
     0,
     0,
     callQueryOrConfigureDeviceInfo},
    {11,
     "ConfigureDeviceInfo",
     kSessionPath,
     true,
     kConfigureDeviceInfo,
     9,
     {5, 14},
     {0, 0},
     true,
     0,
     0,
     callQueryOrConfigureDeviceInfo},
    {12,
     "CheckLatestVersion",
     kSessionPath,
     false,
     kCheckLatestVersion,
     9,
     {12},
     {0, 0},
     true,
     0,
     0,
     callCheckLatestVersion},
};

constexpr uint32_t kAddedDeviceFields = 32; // fields 16 to 47 of AddDevice

} // namespace

// The number doubles as the index, so rows must stay in number order without gaps: 1 reads row 0
// and 12 reads row 11. The range test comes first, so 0 or 13 gives null instead of a read outside
// the table.
const Operation* findOperation(int32_t number) {
    if (number < 1 || number > kOperationCount) return nullptr;
    return &kOperations[number - 1];
}

// Fields 1 to 5 never reach the operation's own table, so an entry with such a number there would
// have no effect. Field 5 gives null for operations 1, 2, 8, 9 and 12, which do not list a
// session.
const Item* findItem(const Operation& op, uint32_t field) {
    if (field >= kEndpointField && field <= kSessionIdField) {
        if (field == kSessionIdField && !op.listsSessionId) return nullptr;
        // The common table is indexed by field minus 1, so its entries must keep the order of the
        // CommonField values.
        return &kCommonItems[field - kEndpointField];
    }
    for (const Item& item : op.items)
        if (item.field == field) return &item;
    return nullptr;
}

// There is no upper limit here: each unlisted field from the base on counts as part of the list.
// For operation 2, 0x27 is a list field, while 38 is below the base and 0xF00001 is a listed item.
bool isDeviceListField(const Operation& op, uint32_t field) {
    return op.deviceListBase != 0 && field >= op.deviceListBase && !findItem(op, field);
}

// Unlike the list this range is closed above: with base 16, field 47 belongs to the answered
// device and 48 does not. A base of 0 turns the range off, which holds for each operation but 5.
bool isAddedDeviceField(const Operation& op, uint32_t field) {
    return op.addedDeviceBase != 0 && field >= op.addedDeviceBase && field < op.addedDeviceBase + kAddedDeviceFields;
}

} // namespace cloudacct
