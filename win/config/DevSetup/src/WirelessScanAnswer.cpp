/*
 * Takes one datagram of a wireless survey into the survey record. The datagram must parse and
 * match the survey's tag, command and device before anything is stored; then the status is taken
 * and, on result "0", the network it describes. The return value is true when the survey has
 * nothing more to expect, and false when further answers may follow.
 */
#include "devsetup/WirelessScanAnswer.h"

#include <mxml.h>

#include <cstdlib>
#include <memory>

#include "devsetup/LanReply.h"
#include "devsetup/LocalConfigReply.h"

namespace devsetup {
namespace {

// The answer's network, when it is one not listed yet and carries all three flags.
void addNetwork(LocalWirelessScanRecord& survey, const LanReply& reply) {
    mxml_node_t* device = reply.find("device");
    if (!device || !mxmlGetFirstChild(device)) return;
    const char* id = mxmlElementGetAttr(device, "ID");
    if (!id || !*id) return;
    // Networks are told apart by ID, so a repeated answer adds nothing and the first one stays.
    if (survey.networks.find([&](const ScanWifiRecord& r) { return r.id == id; })) return;
    auto network = std::make_unique<ScanWifiRecord>();
    network->id = id;
    const std::pair<const char*, std::string*> texts[] = {
        {"essid", &network->essid},
        {"bEncryptionEnable", &network->encryption},
        {"bWpaEnable", &network->wpa},
        {"bWpa2Enable", &network->wpa2},
        {"keyManagementProtocol", &network->keyManagement},
        {"linkQuality", &network->linkQuality},
    };
    for (const auto& [element, text] : texts)
        reply.text(element, false, text);
    // The other texts may be missing; without these three flags the network is dropped.
    if (network->encryption.empty() || network->wpa.empty() || network->wpa2.empty()) return;
    survey.networks.append(std::move(network));
}

} // namespace

bool takeSurveyAnswer(LocalWirelessScanRecord& survey, const char* datagram) {
    if (!datagram || !*datagram) return false;
    LanReply reply;
    if (!reply.parse(datagram)) return false;
    const ReplyExpectation expected{survey.tag, kSurveyCommand, nullptr, survey.deviceSn, false};
    if (!answersRequest(reply, expected)) return false;

    takeReplyStatus(survey.reply, reply, false, survey.clientIp, survey.clientMac, survey.gatewayIp, survey.gatewayMac);
    std::string text, result;
    const bool hasResult = reply.text("result", false, &result) && !result.empty();
    // A result already held is not replaced by a later answer.
    if (hasResult && survey.reply.result.empty()) survey.reply.result = result;

    // A camera that cannot survey says so once; its answer carries no network.
    if (!hasResult || result != "0") return true;
    addNetwork(survey, reply);
    // Base 0 reads "1" as well as "0x1"; a missing or zero element keeps the survey going.
    return reply.text("last", false, &text) && std::strtol(text.c_str(), nullptr, 0) != 0;
}

} // namespace devsetup
