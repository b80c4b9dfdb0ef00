/*
 * Runs one query or commit for a handle: it clears what the last run left, builds and encodes the
 * request, sends it and turns the camera's answer into a config code. The reply handler writes
 * into the record while runLanExchange is running, so the outcome is read from record.reply
 * afterwards.
 */
#include "devsetup/LocalConfigExchange.h"

#include "config/ConfigError.h"
#include "devsetup/LanExchange.h"
#include "devsetup/LanRequest.h"
#include "devsetup/LocalConfigReply.h"

namespace devsetup {
namespace {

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

} // namespace

// auth stays unset here; runLocalConfigExchange fills it in before the request is written.
LanRequest localConfigRequest(const LocalConfigRecord& record, bool commit) {
    LanRequest request = requestFrom(record, record.requestTag, record.command(commit));
    request.name = record.settingName();
    if (commit)
        for (size_t i = 0; i < record.type->fieldCount; ++i) {
            const FieldSpec& spec = record.type->fields[i];
            if (spec.inCommit) request.params.push_back({spec.element, commitValue(record, spec)});
        }
    return request;
}

int32_t runLocalConfigExchange(LocalConfigRecord& record, bool commit) {
    const SettingType& type = *record.type;
    // Cleared before any step can fail, so a failed run does not show the reply of an earlier one.
    record.reply = ReplyStatus{};
    record.requestTag.clear();
    // A field the new reply lacks must end up absent, not keep its old text. This also drops
    // values the caller has added.
    if (!commit && queryFillsValues(type)) record.values.clear();

    WaitLimit limit(record.timeoutMs);
    // The tag has to be in the record before the request is built: localConfigRequest copies it,
    // and takeLocalConfigReply later compares replies with it.
    record.requestTag = newLanTag();
    LanRequest request = localConfigRequest(record, commit);
    int32_t code = encodeLanCredentials(record.user, record.password, &request.auth);
    if (code != CONFIG_OK) return code;
    std::string datagram;
    code = writeLanRequest(request, &datagram);
    if (code != CONFIG_OK) return code;

    auto onReply = [&](const char* data, int, WaitLimit& wait) {
        return takeLocalConfigReply(record, data, commit, wait);
    };
    code = runLanExchange({record.clientIp, record.cameraAddress}, datagram, limit, onReply);
    if (code != CONFIG_OK) return code;
    if (!record.reply.valid) return CONFIG_ERROR_NO_REPLY;
    // The result is compared as text, so only exactly "0" is success; a reply without a result was
    // given "-1" and counts as refused.
    return record.reply.result == "0" ? CONFIG_OK : CONFIG_ERROR_REFUSED;
}

} // namespace devsetup
