#include <cstdio>

#include "config/ConfigError.h"
#include "devsetup/RemoteConfigRecord.h"

namespace devsetup {
namespace {

// Items that Add, Remove and Export refuse: the code addresses and their word have typed calls of
// their own, and the reserved number is no item.
bool refusedWord(RemoteConfigItemId itemId) {
    return itemId == REMOTE_CONFIG_TRANSPORT || itemId == REMOTE_CONFIG_USER_DATA ||
           itemId == REMOTE_CONFIG_REPLY_HANDLER || itemId == REMOTE_CONFIG_RESERVED;
}

} // namespace

int32_t addRemoteItem(RemoteConfigRecord& record, RemoteConfigItemId itemId, const char* value, int32_t replace) {
    if (refusedWord(itemId)) return CONFIG_ERROR_ARGUMENT;
    if (itemId == REMOTE_CONFIG_SPARE) {
        record.spare = reinterpret_cast<uintptr_t>(value); // a plain word in the place of the text
        return CONFIG_OK;
    }
    return record.entries.addChecked(remoteEntryRow(itemId), value, replace != 0);
}

int32_t removeRemoteItem(RemoteConfigRecord& record, RemoteConfigItemId itemId) {
    if (refusedWord(itemId)) return CONFIG_ERROR_ARGUMENT;
    if (itemId == REMOTE_CONFIG_SPARE) {
        record.spare = 0;
        return CONFIG_OK;
    }
    return record.entries.remove(itemId) ? CONFIG_OK : CONFIG_ERROR_NOT_FOUND;
}

int32_t exportRemoteItem(const RemoteConfigRecord& record, RemoteConfigItemId itemId, std::string* text) {
    if (refusedWord(itemId)) return CONFIG_ERROR_ARGUMENT;
    if (itemId == REMOTE_CONFIG_SPARE) {
        char word[2 + 2 * sizeof(uintptr_t) + 1] = "";
        if (record.spare) std::snprintf(word, sizeof word, "0x%lx", static_cast<unsigned long>(record.spare));
        *text = word;
        return CONFIG_OK;
    }
    const ConfigEntry* entry = record.entries.find(itemId);
    if (!entry) return CONFIG_ERROR_NOT_FOUND;
    *text = exportedValue(*entry);
    return CONFIG_OK;
}

} // namespace devsetup
