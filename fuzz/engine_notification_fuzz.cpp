// A notification MESSAGE body as the engine's SIP thread parses it. The first byte picks the kind
// of its CType (bit 0: Ad); the rest is the body.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/Notifications.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    const int32_t kind = (data[0] & 1) ? kNotifyKindAd : kNotifyKindNotify;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    NotificationRecord r{};
    const int32_t result = ParseNotification(body.c_str(), kind, &r);
    if (result != 0 && result != -1) abort();
    const char* fields[] = {r.kind, r.msgId, r.reason, r.sn, r.name, r.account, r.oemId, r.charSet, r.type, r.netmode};
    for (const char* f : fields)
        if (strnlen(f, kNotifyFieldSize) >= kNotifyFieldSize) abort();
    for (const char* f : {r.utc, r.message})
        if (strnlen(f, kNotifyWideSize) >= kNotifyWideSize) abort();
    for (const char* f : {r.zone, r.line, r.online})
        if (strnlen(f, kNotifyShortSize) >= kNotifyShortSize) abort();
    if (result == 0 && strcmp(r.kind, "Alarm") != 0 && strcmp(r.kind, "StatusChange") != 0 && strcmp(r.kind, "Ad") != 0)
        abort();
    return 0;
}
