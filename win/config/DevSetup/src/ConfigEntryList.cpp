/*
 * Keeps the entries a handle works on, one per id, writes them as numbered lines for the camera
 * and takes its answers back as values. An execution begins with startExecution and calls
 * nextMessage until it yields no lines; the `sent` marks carry the progress from call to call.
 * takeAnswer then matches answers to entries by name.
 */
#include "devsetup/ConfigEntryList.h"

#include <algorithm>
#include <cstring>

#include "config/ConfigError.h"
#include "devsetup/LanReply.h"
#include "devsetup/LocalText.h"
#include "devsetup/ValueRules.h"

namespace devsetup {
namespace {

void appendLine(std::string& out, const char* element, size_t number, const std::string& text) {
    out += "\t\t<";
    out += element;
    out += " ID=\"";
    out += std::to_string(number);
    out += "\">";
    out += asElementText(text);
    out += "</";
    out += element;
    out += ">\r\n";
}

// An entry is charged its row's maximum length even when no value goes out: a CONFIG_VIDEO_FREQ
// query costs kEntryLineBytes + 17 + 32. A value that is longer when written is charged in full.
size_t chargeOf(const ConfigEntry& entry, bool withValues) {
    const size_t reserved = entry.row->maxLength;
    const size_t carried = withValues ? std::max(reserved, asElementText(entry.value).size()) : reserved;
    return kEntryLineBytes + std::strlen(entry.row->name) + carried;
}

} // namespace

std::string exportedValue(const ConfigEntry& entry) {
    const bool localText = (entry.row->textFlags & kEntryLocalText) != 0;
    return localText && !entry.value.empty() ? utf8ToLocal(entry.value) : entry.value;
}

int32_t ConfigEntryList::add(const ConfigEntryRow& row, std::string value, bool replace) {
    for (ConfigEntry& entry : entries_) {
        if (entry.row->id != row.id) continue;
        if (!replace) return CONFIG_ERROR_EXISTS;
        // The entry points at the row, which must outlive the list.
        entry.row = &row;
        entry.value = std::move(value);
        return CONFIG_OK;
    }
    entries_.push_back({&row, std::move(value)});
    return CONFIG_OK;
}

int32_t ConfigEntryList::addChecked(const ConfigEntryRow* row, const char* value, bool replace) {
    if (!row) return CONFIG_ERROR_ARGUMENT;
    std::string kept;
    const int32_t code = checkEntryValue(*row, value, &kept);
    return code == CONFIG_OK ? add(*row, std::move(kept), replace) : code;
}

bool ConfigEntryList::remove(uint32_t id) {
    auto at = std::find_if(entries_.begin(), entries_.end(), [id](const ConfigEntry& e) { return e.row->id == id; });
    if (at == entries_.end()) return false;
    entries_.erase(at);
    return true;
}

const ConfigEntry* ConfigEntryList::find(uint32_t id) const {
    for (const ConfigEntry& entry : entries_)
        if (entry.row->id == id) return &entry;
    return nullptr;
}

// With values dropped, an entry the camera does not answer ends up empty instead of showing an
// older value.
void ConfigEntryList::startExecution(bool dropValues) {
    for (ConfigEntry& entry : entries_) {
        entry.sent = false;
        if (dropValues) entry.value.clear();
    }
}

// Numbers restart at 1 in each message. With a budget of 100 and charges of 60, 30 and 20, two
// entries go out and the third waits, as 110 is over. CONFIG_OK without lines means that all are
// sent; a negative budget fails while one is left.
int32_t ConfigEntryList::nextMessage(long budget, bool withValues, std::string* lines) {
    lines->clear();
    long charge = 0;
    size_t number = 0;
    for (ConfigEntry& entry : entries_) {
        if (entry.sent) continue;
        charge += static_cast<long>(chargeOf(entry, withValues));
        if (charge > budget) {
            if (number == 0) return CONFIG_ERROR_ARGUMENT; // it can never fit
            break;
        }
        // A value the camera answered goes out unescaped: one that would break out of its
        // element is not sent.
        if (withValues && !isFreeOfForbiddenBytes(entry.value.c_str())) return CONFIG_ERROR_ARGUMENT;
        entry.sent = true;
        ++number;
        appendLine(*lines, "entry", number, entry.row->name);
        if (withValues) appendLine(*lines, "value", number, entry.value);
    }
    return CONFIG_OK;
}

// Reads entries 1, 2, 3 and so on until a number has no name, so a gap ends the reading; unlisted
// names are passed over.
void ConfigEntryList::takeAnswer(const LanReply& answer) {
    for (size_t k = 1;; ++k) {
        const std::string id = std::to_string(k);
        const std::string name = LanReply::textOf(answer.findWith("entry", "ID", id.c_str()));
        if (name.empty()) return;
        const std::string value = LanReply::textOf(answer.findWith("value", "ID", id.c_str()));
        for (ConfigEntry& entry : entries_)
            if (name == entry.row->name) {
                entry.value = value;
                break;
            }
    }
}

} // namespace devsetup
