#include "LocalConfigExchange.h"

#include "LanExchange.h"
#include "LanReply.h"
#include "LanRequest.h"
#include "LocalText.h"
#include "config/ConfigError.h"

namespace devsetup {
namespace {

constexpr const char* kFormatUnderWay = "3";

bool queryFillsValues(const SettingType& type) {
    for (size_t i = 0; i < type.fieldCount; ++i)
        if (type.fields[i].fromQuery) return true;
    return false;
}

// What a commit sends for a field: the held text, else its fallback, else empty.
std::string commitValue(const LocalConfigRecord& record, const FieldSpec& spec) {
    auto held = record.values.find(spec.field);
    if (held != record.values.end() && !held->second.empty()) return held->second;
    return spec.fallback ? spec.fallback : "";
}

LanRequest requestOf(const LocalConfigRecord& record, bool commit) {
    LanRequest request;
    request.clientIp = record.clientIp;
    request.clientMac = record.clientMac;
    request.gatewayIp = record.gatewayIp;
    request.gatewayMac = record.gatewayMac;
    request.tag = record.requestTag;
    request.cmd = record.command(commit);
    request.name = record.settingName();
    request.sn = record.deviceSn;
    request.mac = record.deviceMac;
    if (commit)
        for (size_t i = 0; i < record.type->fieldCount; ++i) {
            const FieldSpec& spec = record.type->fields[i];
            if (spec.inCommit) request.params.push_back({spec.element, commitValue(record, spec)});
        }
    return request;
}

void keepFirst(std::string& held, const std::string& text) {
    if (held.empty()) held = text;
}

// The reply status from a valid reply; texts already held from an earlier one stay.
void takeStatus(LocalConfigRecord& record, const LanReply& reply) {
    const bool afterParams = record.type->paramsInReply;
    ReplyStatus& status = record.reply;
    status.valid = true;
    keepFirst(status.clientIp, record.clientIp);
    keepFirst(status.clientMac, record.clientMac);
    keepFirst(status.gatewayIp, record.gatewayIp);
    keepFirst(status.gatewayMac, record.gatewayMac);
    std::string text;
    if (reply.text("dev_ver", false, &text)) keepFirst(status.devVer, text);
    text.clear();
    keepFirst(status.result, reply.text("result", afterParams, &text) && !text.empty() ? text : "-1");
    if (reply.text("reboot", afterParams, &text)) keepFirst(status.reboot, text);
    if (reply.text("charset", false, &text)) keepFirst(status.charset, text);
}

// A query's values: each one the reply holds; the others stay absent.
void takeValues(LocalConfigRecord& record, const LanReply& reply) {
    const SettingType& type = *record.type;
    std::string text;
    for (size_t i = 0; i < type.fieldCount; ++i) {
        const FieldSpec& spec = type.fields[i];
        if (!spec.fromQuery || !reply.text(spec.element, type.paramsInReply, &text)) continue;
        record.values[spec.field] = spec.localText ? utf8ToLocal(text) : text;
    }
}

} // namespace

int32_t runLocalConfigExchange(LocalConfigRecord& record, bool commit) {
    const SettingType& type = *record.type;
    record.reply = ReplyStatus{};
    record.requestTag.clear();
    if (!commit && queryFillsValues(type)) record.values.clear();

    WaitLimit limit(record.timeoutMs);
    record.requestTag = newLanTag();
    LanRequest request = requestOf(record, commit);
    int32_t code = encodeLanCredentials(record.user, record.password, &request.auth);
    if (code != CONFIG_OK) return code;
    std::string datagram;
    code = writeLanRequest(request, &datagram);
    if (code != CONFIG_OK) return code;

    const ReplyExpectation expected{record.requestTag, request.cmd.c_str(), request.name, record.deviceSn,
                                    type.paramsInReply};
    auto onReply = [&](const char* data, int, WaitLimit& wait) {
        LanReply reply;
        if (!reply.parse(data) || !answersRequest(reply, expected)) return false;
        takeStatus(record, reply);
        if (!commit) takeValues(record, reply);
        if (type.formatWait && record.reply.result == kFormatUnderWay) {
            // Formatting goes on: wait for the final word, once up to the format time-out longer.
            record.reply = ReplyStatus{};
            wait.raiseOnce(record.formatTimeoutMs);
            return false;
        }
        return true;
    };
    code = runLanExchange({record.clientIp, record.cameraAddress}, datagram, limit, onReply);
    if (code != CONFIG_OK) return code;
    if (!record.reply.valid) return CONFIG_ERROR_NO_REPLY;
    return record.reply.result == "0" ? CONFIG_OK : CONFIG_ERROR_REFUSED;
}

} // namespace devsetup
