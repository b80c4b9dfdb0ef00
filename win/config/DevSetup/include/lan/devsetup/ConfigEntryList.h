// The general configuration entries a handle holds (LocalConfig type 12 and RemoteConfig alike),
// in the order they were first added: how they are cut into messages by a byte budget, the entry
// and value lines a message carries, and how an answer's entry list fills their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devsetup/ConfigEntryTable.h"

namespace devsetup {

class LanReply;

// What an entry reserves in a message besides its name and value: an entry line and a value
// line with a three-digit ID and no contents, each with two tabs and CR LF.
constexpr size_t kEntryLineBytes = 56;

struct ConfigEntry {
    const ConfigEntryRow* row; // id, name and maximum length
    std::string value;         // empty: none
    bool sent = false;         // placed into a message of the running execution
};

// The value as Export gives it: in the local code page for a local-text row.
std::string exportedValue(const ConfigEntry& entry);

class ConfigEntryList {
public:
    // A new entry goes to the end; a present one keeps its place and takes the value when
    // `replace` is set (CONFIG_ERROR_EXISTS otherwise).
    int32_t add(const ConfigEntryRow& row, std::string value, bool replace);
    // Add of a value given by the caller: CONFIG_ERROR_ARGUMENT for no row, or a row or value
    // that fails the row's check (checkEntryValue).
    int32_t addChecked(const ConfigEntryRow* row, const char* value, bool replace);
    bool remove(uint32_t id);
    const ConfigEntry* find(uint32_t id) const;
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    const std::vector<ConfigEntry>& entries() const { return entries_; }

    // The start of an execution: no entry sent, and for a query no value left.
    void startExecution(bool dropValues);

    // The lines of the next message, its entries numbered from 1 and marked sent: the unsent
    // entries in list order up to the first whose charge no longer fits into `budget`. The charge
    // is kEntryLineBytes, the name and the maximum length, or the value's length where a value
    // line carries more than that, so a message never outgrows its budget. Empty when every entry
    // has been sent; CONFIG_ERROR_ARGUMENT when the first unsent entry alone does not fit.
    int32_t nextMessage(long budget, bool withValues, std::string* lines);

    // An answer's entry list: for ID 1, 2, ... the first entry element of that ID (up to the
    // first missing or empty one) and the first value element of the same ID; the value goes to
    // the entry of that name (empty: none). Names the list does not hold are passed over.
    void takeAnswer(const LanReply& answer);

private:
    std::vector<ConfigEntry> entries_;
};

} // namespace devsetup
