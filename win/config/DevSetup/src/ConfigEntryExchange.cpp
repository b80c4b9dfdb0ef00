#include "config/ConfigError.h"
#include "devsetup/ConfigEntryItems.h"
#include "devsetup/LanExchange.h"
#include "devsetup/LanReply.h"
#include "devsetup/LanRequest.h"
#include "devsetup/LocalConfigExchange.h"
#include "devsetup/LocalConfigReply.h"

namespace devsetup {
namespace {

// The params element's opening and closing lines around the entry lines.
constexpr long kParamsLinesBytes = sizeof("\t<params>\r\n") - 1 + sizeof("\t</params>\r\n") - 1;

} // namespace

bool takeEntryReply(LocalConfigRecord& record, const char* datagram, bool commit, WaitLimit& limit) {
    if (!takeLocalConfigReply(record, datagram, commit, limit)) return false;
    LanReply answer;
    if (!commit && answer.parse(datagram)) record.entries.takeAnswer(answer);
    return true;
}

int32_t runEntryExecution(LocalConfigRecord& record, bool commit) {
    record.entries.startExecution(!commit);
    record.reply = ReplyStatus{};
    record.requestTag.clear();
    LanRequest request = localConfigRequest(record, commit);
    int32_t code = encodeLanCredentials(record.user, record.password, &request.auth);
    if (code != CONFIG_OK) return code;

    auto onReply = [&](const char* data, int, WaitLimit& wait) { return takeEntryReply(record, data, commit, wait); };
    // Every round sends at least one entry or ends the execution.
    for (;;) {
        request.tag = newLanTag();
        request.entryLines.clear();
        std::string fixed;
        const long budget = writeLanRequest(request, &fixed) == CONFIG_OK
                                ? kEntryDatagramBytes - static_cast<long>(fixed.size()) - kParamsLinesBytes
                                : -1;
        code = record.entries.nextMessage(budget, commit, &request.entryLines);
        if (code != CONFIG_OK) return code;
        if (request.entryLines.empty()) return CONFIG_OK; // the status is the last datagram's
        // Each datagram is judged by its own reply, not by what an earlier one left behind.
        record.reply = ReplyStatus{};
        record.requestTag = request.tag;
        std::string datagram;
        code = writeLanRequest(request, &datagram);
        if (code != CONFIG_OK) return code;

        WaitLimit limit(record.timeoutMs);
        code = runLanExchange({record.clientIp, record.cameraAddress}, datagram, limit, onReply);
        if (code != CONFIG_OK) return code;
        if (!record.reply.valid) return CONFIG_ERROR_NO_REPLY;
        if (record.reply.result != "0") return CONFIG_ERROR_REFUSED;
    }
}

} // namespace devsetup
