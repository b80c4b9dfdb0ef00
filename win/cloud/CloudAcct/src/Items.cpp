/*
 * Stores, drops and reads back the texts behind item ids for one handle. Adding and removing
 * resolve the id against the table of the handle's operation, then change the record's request
 * map; exporting also reaches the answer's results and device records. The record's operation
 * pointer must be set before an id is resolved.
 */
#include "Items.h"

#include "CloudAcct/CloudAcct.h"
#include "DeviceList.h"
#include "config/TextCheck.h"

namespace cloudacct {

namespace {

constexpr uint32_t kFieldMask = 0xFFFFFF;

// The field of an id of the handle's operation; false for an id of another operation.
bool fieldOf(const RemoteServiceRecord& record, int32_t itemId, uint32_t* field) {
    // An id carries the operation number in its top 8 bits and the field below: 0x0A00000E splits
    // into operation 10 and field 14. The unsigned cast keeps the shift from spreading a sign bit.
    const uint32_t id = static_cast<uint32_t>(itemId);
    if (static_cast<int32_t>(id >> 24) != record.operation->number) return false;
    *field = id & kFieldMask;
    return true;
}

const Item* requestItem(const RemoteServiceRecord& record, int32_t itemId) {
    uint32_t field;
    if (!fieldOf(record, itemId, &field)) return nullptr;
    const Item* item = findItem(*record.operation, field);
    return item && item->kind != ItemKind::Result ? item : nullptr;
}

// Every text goes into a request unescaped by us: no quote, angle bracket, ampersand or dollar,
// and only 7-bit bytes where the item is not allowed the local code page.
bool textAccepted(const Item& item, const char* text) {
    if (item.kind == ItemKind::Request && CheckTextOfIndependentCharSet(text) != 0) return false;
    return CheckTextOutOfChars(text, CONFIG_FORBIDDEN_CHARS) == 0;
}

} // namespace

int32_t addItem(RemoteServiceRecord& record, int32_t itemId, const char* text) {
    const Item* item = requestItem(record, itemId);
    if (!item) return REMOTE_SERVICE_INVALID;
    // Null or empty text unsets the item, so this routine never stores an empty string.
    if (!text || !*text) {
        record.requests.erase(item->field);
        return REMOTE_SERVICE_OK;
    }
    if (!textAccepted(*item, text)) return REMOTE_SERVICE_INVALID;
    record.requests[item->field] = text;
    return REMOTE_SERVICE_OK;
}

int32_t removeItem(RemoteServiceRecord& record, int32_t itemId) {
    const Item* item = requestItem(record, itemId);
    if (!item) return REMOTE_SERVICE_INVALID;
    record.requests.erase(item->field);
    return REMOTE_SERVICE_OK;
}

void removeAllItems(RemoteServiceRecord& record) {
    record.requests.clear();
}

int32_t exportItem(const RemoteServiceRecord& record, int32_t itemId, std::string* text) {
    const Operation& op = *record.operation;
    uint32_t field;
    if (!fieldOf(record, itemId, &field)) return REMOTE_SERVICE_INVALID;
    // Device fields are sorted out first because findItem knows none of them and would end in the
    // invalid answer.
    if (isDeviceListField(op, field)) return exportListItem(record, field, text);
    if (isAddedDeviceField(op, field)) return exportAddedDeviceItem(record, field, text);
    const Item* item = findItem(op, field);
    if (!item) return REMOTE_SERVICE_INVALID;
    if (item->kind != ItemKind::Result) {
        const char* stored = record.request(field);
        *text = stored ? stored : field == op.oemIdField ? "0" : "";
        return REMOTE_SERVICE_OK;
    }
    if (!record.resultValid) return REMOTE_SERVICE_INVALID;
    // A missing entry means the answer held no text there: field 27 of operation 10 then exports
    // as ZEP6710, a field without a fallback as an empty string.
    auto found = record.results.find(field);
    *text = found != record.results.end() ? found->second : item->fallback ? item->fallback : "";
    return REMOTE_SERVICE_OK;
}

} // namespace cloudacct
