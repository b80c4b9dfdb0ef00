/*
 * Maps error codes to string ids and looks the texts up in one shared string set, installed by
 * SetResourceStrings and guarded by a mutex. Until a set is installed, lookups give an empty
 * string.
 */
#include "shell/Texts.h"

#include <mutex>

namespace {

std::mutex gStringsLock;
std::shared_ptr<const vq::ui::Strings> gStrings;

// One table for both: the codes 0 to 9 of the configuration and cloud libraries and -1.
uint32_t sharedTextId(int32_t code) {
    static const uint32_t kIds[] = {295, 283, 287, 288, 289, 290, 291, 292, 293, 294};
    if (code >= 0 && code <= 9) return kIds[code];
    if (code == -1) return 146;
    return 0;
}

} // namespace

void SetResourceStrings(std::shared_ptr<const vq::ui::Strings> strings) {
    std::lock_guard<std::mutex> lock(gStringsLock);
    gStrings = std::move(strings);
}

std::string LoadResString(uint32_t id) {
    std::shared_ptr<const vq::ui::Strings> strings;
    {
        // The lock covers just the pointer copy, which keeps the set alive during the lookup even
        // if another thread replaces it.
        std::lock_guard<std::mutex> lock(gStringsLock);
        strings = gStrings;
    }
    std::string text;
    if (strings) strings->loadString(id, &text);
    return text;
}

uint32_t ConfigErrorTextId(int32_t code) {
    return sharedTextId(code);
}

uint32_t RemoteServiceErrorTextId(int32_t code) {
    // Codes outside the shared table fall through to 314 or 315, so this never returns 0.
    if (uint32_t id = sharedTextId(code)) return id;
    return code == 401 ? 314 : 315;
}

std::string GetConfigErrorText(int32_t code) {
    uint32_t id = ConfigErrorTextId(code);
    return id ? LoadResString(id) : std::string();
}

std::string GetRemoteServiceErrorText(int32_t code) {
    return LoadResString(RemoteServiceErrorTextId(code));
}
