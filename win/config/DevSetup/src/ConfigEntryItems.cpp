/*
 * Routes each item of a handle to one of two stores: the common items go to the general item
 * functions, other ids to the record's entry list, where the id must have a row in the entry table
 * before it can be added. The id alone decides, so callers use one set of functions for both.
 */
#include "devsetup/ConfigEntryItems.h"

#include "DevSetup/DevSetup.h"
#include "devsetup/LocalConfigItems.h"

namespace devsetup {
namespace {

// True for the keys of the common items 1 to 11 of a type-12 handle.
bool isCommonItem(const LocalConfigRecord& record, int32_t itemId) {
    // Unsigned, so that the shift gives 0xFD for an id such as 0xFD000006 and not a negative
    // number.
    const uint32_t key = static_cast<uint32_t>(itemId);
    const uint32_t field = key & 0xFFFFFF;
    return static_cast<int32_t>(key >> 24) == record.type->type && field >= LOCAL_CONFIG_USER &&
           field < LOCAL_CONFIG_FIRST_TYPE_FIELD;
}

} // namespace

// `replace` counts for entries only; an id without a table row ends as CONFIG_ERROR_ARGUMENT.
int32_t addEntryItem(LocalConfigRecord& record, int32_t itemId, const char* value, int32_t replace) {
    if (isCommonItem(record, itemId)) return addItem(record, itemId, value);
    return record.entries.addChecked(localEntryRow(static_cast<uint32_t>(itemId)), value, replace != 0);
}

int32_t removeEntryItem(LocalConfigRecord& record, int32_t itemId) {
    if (isCommonItem(record, itemId)) return removeItem(record, itemId);
    return record.entries.remove(static_cast<uint32_t>(itemId)) ? CONFIG_OK : CONFIG_ERROR_NOT_FOUND;
}

int32_t exportEntryItem(const LocalConfigRecord& record, int32_t itemId, std::string* text) {
    if (isCommonItem(record, itemId)) return exportItem(record, itemId, text);
    const ConfigEntry* entry = record.entries.find(static_cast<uint32_t>(itemId));
    if (!entry) return CONFIG_ERROR_NOT_FOUND;
    *text = exportedValue(*entry);
    return CONFIG_OK;
}

void removeAllEntryItems(LocalConfigRecord& record) {
    removeAllItems(record);
    record.entries.clear();
}

} // namespace devsetup
