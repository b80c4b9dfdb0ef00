/*
 * Decides whether a datagram answers the running request and, if it does, stores its status and,
 * for a query, its values in the record. takeLocalConfigReply returns true when the exchange has
 * its answer and false when the wait should go on. Status texts follow a first-one-wins rule,
 * which is why the interim reply of a format has to be cleared.
 */
#include "devsetup/LocalConfigReply.h"

#include "devsetup/LanReply.h"
#include "devsetup/LocalText.h"

namespace devsetup {
namespace {

constexpr const char* kFormatUnderWay = "3";

void keepFirst(std::string& held, const std::string& text) {
    if (held.empty()) held = text;
}

// The reply status from a valid reply; texts already held from an earlier one stay.
void takeStatus(LocalConfigRecord& record, const LanReply& reply) {
    const bool afterParams = record.type->paramsInReply;
    takeReplyStatus(record.reply, reply, afterParams, record.clientIp, record.clientMac, record.gatewayIp,
                    record.gatewayMac);
    std::string text;
    // A missing or empty result becomes "-1", so after an accepted reply the result is never empty
    // and runLocalConfigExchange reports a refusal.
    keepFirst(record.reply.result, reply.text("result", afterParams, &text) && !text.empty() ? text : "-1");
}

// A query's values: each one the reply holds; the others stay absent.
void takeValues(LocalConfigRecord& record, const LanReply& reply) {
    const SettingType& type = *record.type;
    std::string text;
    for (size_t i = 0; i < type.fieldCount; ++i) {
        const FieldSpec& spec = type.fields[i];
        // A field the reply lacks is skipped, not set to empty; runLocalConfigExchange has already
        // cleared the old values.
        if (!spec.fromQuery || !reply.text(spec.element, type.paramsInReply, &text)) continue;
        record.values[spec.field] = spec.localText ? utf8ToLocal(text) : text;
    }
}

} // namespace

// The four address texts are the caller's own, not read from the reply; an accepted reply merely
// makes them part of the status.
void takeReplyStatus(ReplyStatus& status, const LanReply& reply, bool afterParams, const std::string& clientIp,
                     const std::string& clientMac, const std::string& gatewayIp, const std::string& gatewayMac) {
    status.valid = true;
    keepFirst(status.clientIp, clientIp);
    keepFirst(status.clientMac, clientMac);
    keepFirst(status.gatewayIp, gatewayIp);
    keepFirst(status.gatewayMac, gatewayMac);
    std::string text;
    if (reply.text("dev_ver", false, &text)) keepFirst(status.devVer, text);
    if (reply.text("reboot", afterParams, &text)) keepFirst(status.reboot, text);
    if (reply.text("charset", false, &text)) keepFirst(status.charset, text);
}

bool takeLocalConfigReply(LocalConfigRecord& record, const char* datagram, bool commit, WaitLimit& limit) {
    const SettingType& type = *record.type;
    LanReply reply;
    // Command and name are worked out just as localConfigRequest does it, so the record's type,
    // selector and tag must not change while the exchange runs.
    const ReplyExpectation expected{record.requestTag, record.command(commit), record.settingName(), record.deviceSn,
                                    type.paramsInReply};
    if (!reply.parse(datagram) || !answersRequest(reply, expected)) return false;
    takeStatus(record, reply);
    if (!commit) takeValues(record, reply);
    // Without the reset below, keepFirst would hold on to "3" and ignore the "0" of the final
    // reply. The reset also makes the status invalid, so a format that never reports its end is
    // not taken for an answered one.
    if (type.formatWait && record.reply.result == kFormatUnderWay) {
        // Formatting goes on: wait for the final word, once up to the format time-out longer.
        record.reply = ReplyStatus{};
        limit.raiseOnce(record.formatTimeoutMs);
        return false;
    }
    return true;
}

} // namespace devsetup
