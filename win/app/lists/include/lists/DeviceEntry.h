// One camera of a device list: a single zero-filled heap record hung on its list row as the row's
// tag and handed to every window opened for the camera. Texts sit in fixed buffers and are cut to
// the buffer's width minus one; window pointers and handles are pointer-sized. The record ends
// with the sixteen page records the property pages keep for the camera and one further handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/AppExports.h"

class CWnd;
namespace DuiLib {
class CListUI;
class CListTextElementUI;
} // namespace DuiLib

// Large enough for the largest page's values (the name record's 1344 bytes, the alarm page's).
inline constexpr size_t kPageValuesSize = 4096;
inline constexpr int kPageBlockCount = 16;

struct PageBlock {
    int32_t loaded;  // 1 once the page's values were read and stored below
    int32_t changed; // 1 while the page holds edits not yet sent
    void* handle;    // LAN: the record's LocalConfig handle; cloud: the request handle or slot
    char values[kPageValuesSize];
};

// A 4-byte word, then a user name and a password (each at most 31 characters).
struct EntryCredentials {
    int32_t word;
    char user[32];
    char password[32];
};

struct DeviceEntry {
    int32_t index;  // position of the row when it was added
    int32_t manual; // 1: entered by address
    int32_t port;
    char address[32];
    char serial[64];
    char name[128];
    char account[32];
    char oemId[128];
    char devAttr[128];
    char firmwareVersion[128];
    char platform[128];
    char hwCaps[128];
    char hairpin[128];
    char localAddrInfo[128];
    int32_t online;     // 1 online, 2 unknown, else offline
    int32_t loginLevel; // 0 none, 1 user, 2 administrator
    CWnd* propertyWindow;
    CWnd* videoWindow;
    CWnd* mediaWindow;
    CWnd* videoKeyWindow;
    CWnd* adminWindow;
    int32_t videoOpen;
    int32_t mediaOpen;
    int32_t propertyOpen;
    int32_t initResult;     // -1 before the first attempt
    int32_t registerResult; // -1 before the first attempt
    int32_t netMode;        // the live video window's net mode: 1 relayed, 2 peer-to-peer, -1 none
    char lanAddress[32];
    char mac[32];
    char sipServerName[64];
    char sipServerDomain[64];
    char sipServerIp[64];
    char sipServerPort[64];
    char stunServer[64];
    char stunPort[64];
    EntryCredentials enteredCredentials;
    EntryCredentials userCredentials;
    EntryCredentials adminCredentials;
    PageBlock blocks[kPageBlockCount];
    void* furtherHandle;
};

// The key bases of a cloud device list: key = base + 64 * i + device field.
inline constexpr uint32_t kCloudLoginListBase = 0x2000027;
inline constexpr uint32_t kCloudRefreshListBase = 0x4000010;
inline constexpr uint32_t kCloudDeviceCountKey = 0x2000026;

// A zeroed record (the results and the net mode at -1), or null when memory is short; freed whole.
DeviceEntry* NewDeviceEntry();
void FreeDeviceEntry(DeviceEntry* entry);

// Copies text into a buffer of width bytes, cut to width - 1 and zero-padded; null gives "".
void CopyEntryText(char* field, size_t width, const char* text);
#define VQ_ENTRY_TEXT(entry, field, text) CopyEntryText((entry).field, sizeof((entry).field), (text))

// Device i of a CloudAcct device list; the OEM id is read from the login reply's list only.
void FillFromCloud(DeviceEntry& entry, RemoteServiceHandle reply, uint32_t listBase, int32_t i);
// The scan record under the handle's cursor, as the index-th row.
void FillFromScan(DeviceEntry& entry, LocalDeviceScanHandle scan, int32_t index);
// A camera typed in by address, inserted after rowsBefore rows.
void FillByAddress(DeviceEntry& entry, int32_t rowsBefore, const char* address, int32_t port);

// ---- The list row -------------------------------------------------------------------------------------
inline constexpr int kDeviceRowHeight = 48;
// A row of fixed height whose tag is the entry.
DuiLib::CListTextElementUI* MakeDeviceRow(DeviceEntry* entry);
// The row's cell text as GetItemText returns it, kept as the row's user data while the list draws.
const char* KeepRowText(DuiLib::CListTextElementUI* row, const std::string& text);
// The live entry of the list whose address is value (a message parameter), or null: a refresh or
// a new search may have freed the entry a queued message names.
DeviceEntry* FindLiveEntry(DuiLib::CListUI* list, uintptr_t value);
