/*
 * Turns the raw fields of device records into text and manages the buffer of records that a handle
 * owns. A table indexed by field number tells deviceFieldText where a field lies and how to read
 * it. The two export functions reduce an item number to a record and a field, then go through that
 * same table. They give out text only while resultValid is set, which execute does after its call
 * and undoes at the start of the next run.
 */
#include "DeviceList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CloudAcct/CloudAcct.h"

namespace cloudacct {

namespace {

enum class Form : uint8_t {
    // Must stay the first enumerator: its value 0 is what a row missing from the end of the table
    // would get.
    NotExported,
    Text,
    Online,  // "1" when the number is not 0
    Nat,     // 0 to 4, any other number "4"
    SipPort, // above 0, else "0"
};

// The offset counts from the start of a DeviceInfoRecord, so one row serves every record in the
// list as well as the added device.
struct FieldForm {
    Form form;
    size_t offset;
    const char* fallback = nullptr; // for an empty text
};

// Offset of a member inside a nested block: a block at 100 with a member at 32 gives 132. The
// StunServer rows use it too.
constexpr size_t sip(size_t block, size_t member) {
    return block + member;
}

// A row's position is its field number, so the rows that are not exported must stay as
// placeholders; without the eight for 12 to 19, the StunServer rows would answer for 12 and 13
// instead of 20 and 21.
constexpr FieldForm kFieldForms[kDeviceFieldCount] = {
    {Form::Text, offsetof(DeviceInfoRecord, EquipNo)},
    {Form::Text, offsetof(DeviceInfoRecord, Name)},
    {Form::Text, offsetof(DeviceInfoRecord, Account)},
    {Form::Online, offsetof(DeviceInfoRecord, Online)},
    {Form::Text, offsetof(DeviceInfoRecord, OEMID), "0"},
    {Form::Nat, offsetof(DeviceInfoRecord, NAT)},
    {Form::Text, offsetof(DeviceInfoRecord, SipIpAddr)},
    {Form::SipPort, offsetof(DeviceInfoRecord, SipPort)},
    {Form::Text, sip(offsetof(DeviceInfoRecord, SipServer), offsetof(SipServerBlock, Name))},
    {Form::Text, sip(offsetof(DeviceInfoRecord, SipServer), offsetof(SipServerBlock, Domain))},
    {Form::Text, sip(offsetof(DeviceInfoRecord, SipServer), offsetof(SipServerBlock, IP))},
    {Form::Text, sip(offsetof(DeviceInfoRecord, SipServer), offsetof(SipServerBlock, Port))},
    {Form::NotExported, 0}, // 12 to 19: SipServerEx1, SipServerEx2
    {Form::NotExported, 0},
    {Form::NotExported, 0},
    {Form::NotExported, 0},
    {Form::NotExported, 0},
    {Form::NotExported, 0},
    {Form::NotExported, 0},
    {Form::NotExported, 0},
    {Form::Text, sip(offsetof(DeviceInfoRecord, StunServer), offsetof(StunServerBlock, Server))},
    {Form::Text, sip(offsetof(DeviceInfoRecord, StunServer), offsetof(StunServerBlock, Port))},
    {Form::NotExported, 0}, // 22 to 25: StunServerEx1, StunServerEx2
    {Form::NotExported, 0},
    {Form::NotExported, 0},
    {Form::NotExported, 0},
    {Form::Text, offsetof(DeviceInfoRecord, DevAttr)},
    {Form::Text, offsetof(DeviceInfoRecord, Platform), "ZEP6710"},
    // The default is -1 as a 32-bit word in hex.
    {Form::Text, offsetof(DeviceInfoRecord, HwCaps), "0xFFFFFFFF"},
    {Form::Text, offsetof(DeviceInfoRecord, CurrentFirmwareVersion)},
    {Form::Text, offsetof(DeviceInfoRecord, Hairpin)},
    {Form::Text, offsetof(DeviceInfoRecord, LocalAddrInfo)},
};

// Longest text taken from a field; reading stops here even if no terminator has been found.
constexpr size_t kTextFieldMax = 63;

void* allocateZeroed(size_t bytes) {
    return std::calloc(1, bytes);
}

// Copies the bytes out instead of casting the pointer, so alignment and aliasing do not matter.
// The offset must be that of a 32-bit number.
int32_t number(const DeviceInfoRecord& device, size_t offset) {
    int32_t value;
    std::memcpy(&value, reinterpret_cast<const char*>(&device) + offset, sizeof value);
    return value;
}

} // namespace

// Returned by reference, so assigning to the result changes what the next makeDeviceList uses.
DeviceAllocator& deviceAllocator() {
    static DeviceAllocator allocator = allocateZeroed;
    return allocator;
}

// For a record that has no buffer yet: the old pointer is overwritten, not freed.
void makeDeviceList(RemoteServiceRecord& record) {
    // Nine tries at most, from 256 down to 1; then 1 / 2 gives 0 and ends the loop.
    for (int32_t capacity = kDeviceListCapacity; capacity >= 1; capacity /= 2) {
        const size_t bytes = static_cast<size_t>(capacity) * sizeof(DeviceInfoRecord);
        if (void* buffer = deviceAllocator()(bytes)) {
            // An allocator put in place of the default need not zero its memory.
            std::memset(buffer, 0, bytes);
            record.devices = static_cast<DeviceInfoRecord*>(buffer);
            record.deviceCapacity = capacity;
            record.deviceCount = 0;
            return;
        }
    }
    record.devices = nullptr;
    record.deviceCapacity = 0;
}

// May be called with no buffer or a second time, as std::free accepts null and the pointer is
// cleared.
void freeDeviceList(RemoteServiceRecord& record) {
    std::free(record.devices);
    record.devices = nullptr;
    record.deviceCapacity = 0;
    record.deviceCount = 0;
}

bool deviceFieldText(const DeviceInfoRecord& device, uint32_t field, std::string* text) {
    if (field >= kDeviceFieldCount) return false;
    const FieldForm& f = kFieldForms[field];
    switch (f.form) {
    case Form::NotExported:
        return false;
    case Form::Text: {
        const char* p = reinterpret_cast<const char*>(&device) + f.offset;
        text->assign(p, strnlen(p, kTextFieldMax));
        if (text->empty() && f.fallback) *text = f.fallback;
        return true;
    }
    case Form::Online:
        text->assign(1, number(device, f.offset) != 0 ? '1' : '0');
        return true;
    case Form::Nat: {
        const int32_t nat = number(device, f.offset);
        *text = std::to_string(nat >= 0 && nat <= 4 ? nat : 4);
        return true;
    }
    case Form::SipPort:
        *text = std::to_string(std::max(number(device, f.offset), 0));
        return true;
    }
    return false;
}

int32_t exportListItem(const RemoteServiceRecord& record, uint32_t field, std::string* text) {
    if (!record.devices || record.deviceCapacity < 1) return REMOTE_SERVICE_NO_BUFFER;
    // The count comes from the answer and may exceed the buffer: 300 reported with room for 256
    // makes 255 the last index that can be read.
    const int32_t n = std::min(record.deviceCount, record.deviceCapacity);
    if (n < 1) return REMOTE_SERVICE_NO_DEVICE;
    // Base + 2 * stride + 1 gives index 2 and field 1, the Name of the third record. A field below
    // the base wraps around here and is refused by the comparison two lines down, before the index
    // is used.
    const uint32_t offset = field - record.operation->deviceListBase;
    const uint32_t index = offset / kDeviceItemStride;
    if (field < record.operation->deviceListBase || index >= static_cast<uint32_t>(n)) return REMOTE_SERVICE_INVALID;
    if (!record.resultValid) return REMOTE_SERVICE_INVALID;
    return deviceFieldText(record.devices[index], offset % kDeviceItemStride, text) ? REMOTE_SERVICE_OK
                                                                                    : REMOTE_SERVICE_INVALID;
}

// A field below the base wraps to a huge unsigned number, which deviceFieldText refuses as out of
// range.
int32_t exportAddedDeviceItem(const RemoteServiceRecord& record, uint32_t field, std::string* text) {
    if (!record.resultValid) return REMOTE_SERVICE_INVALID;
    return deviceFieldText(record.addedDevice, field - record.operation->addedDeviceBase, text)
               ? REMOTE_SERVICE_OK
               : REMOTE_SERVICE_INVALID;
}

} // namespace cloudacct
