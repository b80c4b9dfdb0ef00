/*
 * Runs one wireless survey from start to finish: it clears the former results, writes a request
 * under a new tag, and lets takeSurveyAnswer collect the answers into the record. The camera's own
 * result text decides the outcome.
 */
#include "devsetup/WirelessScan.h"

#include "config/ConfigError.h"
#include "devsetup/LanExchange.h"
#include "devsetup/LanRequest.h"
#include "devsetup/WirelessScanAnswer.h"

namespace devsetup {

int32_t runWirelessScan(LocalWirelessScanRecord& survey) {
    survey.tag.clear();
    survey.networks.clear();
    survey.reply = ReplyStatus{};

    WaitLimit limit(survey.timeoutMs);
    // Set before the exchange, since answers are matched against this tag.
    survey.tag = newLanTag();
    LanRequest request = requestFrom(survey, survey.tag, survey.command); // no name, no params
    int32_t code = encodeLanCredentials(survey.user, survey.password, &request.auth);
    if (code != CONFIG_OK) return code;
    std::string datagram;
    code = writeLanRequest(request, &datagram);
    if (code != CONFIG_OK) return code;

    auto onAnswer = [&](const char* data, int, WaitLimit&) { return takeSurveyAnswer(survey, data); };
    code = runLanExchange({survey.clientIp, survey.cameraAddress}, datagram, limit, onAnswer);
    if (code != CONFIG_OK) return code;
    // The exchange can succeed without any answer having been accepted.
    if (!survey.reply.valid) return CONFIG_ERROR_NO_REPLY;
    return survey.reply.result == "0" ? CONFIG_OK : CONFIG_ERROR_REFUSED;
}

} // namespace devsetup
