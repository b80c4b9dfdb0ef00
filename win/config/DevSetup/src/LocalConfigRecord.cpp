/*
 * Picks the command and the setting name for a request, from the type's fixed texts or from the
 * text at the record's selector.
 */
#include "devsetup/LocalConfigRecord.h"

namespace devsetup {

const char* LocalConfigRecord::command(bool commit) const {
    if (type->selectorIsCommand) return type->selectorTexts[selector];
    return commit ? type->commit : type->query;
}

const char* LocalConfigRecord::settingName() const {
    // Null makes writeLanRequest leave out the name element.
    if (type->selectorIsCommand) return nullptr;
    if (type->name) return type->name;
    return type->selectorTexts ? type->selectorTexts[selector] : nullptr;
}

} // namespace devsetup
