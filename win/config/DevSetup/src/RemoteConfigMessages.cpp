/*
 * Builds the XML messages of a remote configuration handle, passes them to the caller's transport
 * and judges the answers. runRemoteExecution wraps each batch of entry lines in the same head and
 * tail and sends batches until none is left or one fails. An answer comes back through the reply
 * handler, which calls takeRemoteAnswer while the transport is still running and leaves its code
 * in the record's lastError.
 */
#include <cstring>

#include "config/ConfigError.h"
#include "devsetup/LanReply.h"
#include "devsetup/RemoteConfigRecord.h"

namespace devsetup {

std::string remoteMessageHead(const RemoteConfigRecord& record, bool commit) {
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ipcam>\r\n<operation>\r\n\t<method>";
    head += commit ? record.commitMethod : record.queryMethod;
    head += "</method>\r\n\t<name>";
    head += record.name;
    head += "</name>\r\n\t<params>\r\n";
    return head;
}

std::string remoteMessageTail() {
    return "\t</params>\r\n</operation>\r\n</ipcam>\r\n";
}

int32_t runRemoteExecution(RemoteConfigRecord& record, bool commit) {
    // Reporting success for messages that went nowhere would leave the caller with stale values.
    if (!record.entries.empty() && !record.transport) return CONFIG_ERROR_SOCKET;
    record.entries.startExecution(!commit);
    const std::string head = remoteMessageHead(record, commit);
    const std::string tail = remoteMessageTail();
    // Entry lines may use only the bytes of kRemoteMessageBytes that head and tail leave over.
    const long budget = static_cast<long>(kRemoteMessageBytes - head.size() - tail.size());
    // Every round hands at least one entry to the transport or ends the call.
    for (;;) {
        std::string lines;
        int32_t code = record.entries.nextMessage(budget, commit, &lines);
        if (code != CONFIG_OK) return code;
        // No lines left means that every batch went out, or that there was nothing to send, which
        // also counts as success.
        if (lines.empty()) return CONFIG_OK;
        const std::string message = head + lines + tail;
        // Must come before the send, because the handler writes this field during the transport
        // call.
        record.lastError = CONFIG_OK; // what the reply handler makes of this message's answer
        const int32_t sent = record.transport(commit ? 1 : 0, &record, record.timeoutMs, 0, message.c_str(),
                                              static_cast<int32_t>(message.size()), record.userData);
        if (sent != 0) return CONFIG_ERROR_REFUSED;
        if (record.lastError != CONFIG_OK) return record.lastError;
    }
}

int32_t takeRemoteAnswer(RemoteConfigRecord& record, bool isSet, int32_t status, const char* text) {
    // A negative status becomes CONFIG_ERROR_REFUSED and a positive one CONFIG_ERROR_NO_REPLY; the
    // text is not looked at in either case.
    if (status != 0) return status < 0 ? CONFIG_ERROR_REFUSED : CONFIG_ERROR_NO_REPLY;
    if (isSet) return CONFIG_OK; // a commit's answer is not read
    if (!text || !*text) return CONFIG_ERROR_REFUSED;
    LanReply answer;
    if (!answer.parse(text)) return CONFIG_ERROR_REFUSED;
    std::string method, name;
    if (!answer.text("method", false, &method) || method != record.answerMethod) return CONFIG_ERROR_REFUSED;
    if (!answer.text("name", false, &name) || name.empty()) return CONFIG_ERROR_REFUSED;
    // A record named "config" takes answers of that name only; for other records any name that is
    // not empty will do.
    if (std::strcmp(record.name, "config") == 0 && name != "config") return CONFIG_ERROR_REFUSED;
    record.entries.takeAnswer(answer);
    return CONFIG_OK;
}

} // namespace devsetup
