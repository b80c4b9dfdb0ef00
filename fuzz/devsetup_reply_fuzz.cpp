// A reply datagram as DevSetup's exchange reads it, for every setting type, as the answer to a
// query and to a commit: the reply check, the reply status and the values a query keeps, then
// every item exported. The first byte picks the type; the tag expected is "4242".
#include <mxml.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DevSetup/DevSetup.h"
#include "devsetup/LanReply.h"
#include "devsetup/LocalConfigItems.h"
#include "devsetup/LocalConfigReply.h"

namespace {

void quiet(const char*) {}

const int32_t kTypes[] = {1, 2, 4, 5, 6, 7, 8, 9, 11};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (mxmlSetErrorCallback(quiet), true);
    (void)silenced;
    if (size == 0 || size > devsetup::kReplyBufferBytes) return 0;
    const devsetup::SettingType* type = devsetup::settingType(kTypes[data[0] % std::size(kTypes)]);
    // The datagram as the exchange holds it: at most 2047 bytes in a zeroed buffer.
    char datagram[devsetup::kReplyBufferBytes] = {};
    std::memcpy(datagram, data + 1, std::min(size - 1, sizeof datagram - 1));
    for (bool commit : {false, true}) {
        if (!(commit ? type->commitRuns : type->queryRuns)) continue;
        devsetup::LocalConfigRecord record;
        record.type = type;
        record.requestTag = "4242";
        record.deviceSn = "VQCAM0001";
        record.clientIp = "10.77.0.10";
        devsetup::WaitLimit limit(100);
        const bool ends = devsetup::takeLocalConfigReply(record, datagram, commit, limit);
        if (ends && (!record.reply.valid || record.reply.devVer.empty() || record.reply.result.empty())) abort();
        if (!ends && record.reply.valid && !type->formatWait) abort();
        for (int32_t field = 1; field <= 24; ++field) {
            std::string text;
            const int32_t code = devsetup::exportItem(record, LOCAL_CONFIG_ITEM(type->type, field), &text);
            if (code != CONFIG_OK && code != CONFIG_ERROR_ARGUMENT) abort();
            if (text.size() >= devsetup::kReplyBufferBytes) abort();
        }
    }
    return 0;
}
