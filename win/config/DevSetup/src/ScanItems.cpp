/*
 * Reads and writes the numbered items of two scan records, the device scan and the wireless
 * survey. Adding and removing touch only the caller's inputs: a target address for the first;
 * user, password and camera address for the second. Exporting also reaches the results, where
 * per-device and per-network items come from the entry the list's cursor stands on. A seek
 * therefore has to select an entry before those items can be exported.
 */
#include "devsetup/ScanItems.h"

#include "DevSetup/DeviceScan.h"
#include "DevSetup/WirelessScan.h"
#include "config/ConfigError.h"
#include "devsetup/ValueRules.h"

namespace devsetup {

// Null or empty text clears the address and succeeds. Anything else must pass isTargetAddress, and
// a refused value leaves the address held before in place.
int32_t storeTargetAddress(std::string* target, const char* value) {
    if (!value || !*value) {
        target->clear();
        return CONFIG_OK;
    }
    if (!isTargetAddress(value)) return CONFIG_ERROR_ARGUMENT;
    *target = value;
    return CONFIG_OK;
}

int32_t addScanItem(LocalDeviceScanRecord& scan, uint32_t item, const char* value) {
    // The target address is the only item of a device scan that can be set.
    return item == kScanTargetItem ? storeTargetAddress(&scan.targetAddress, value) : CONFIG_ERROR_ARGUMENT;
}

int32_t removeScanItem(LocalDeviceScanRecord& scan, uint32_t item) {
    if (item != kScanTargetItem) return CONFIG_ERROR_ARGUMENT;
    scan.targetAddress.clear();
    return CONFIG_OK;
}

int32_t exportScanItem(const LocalDeviceScanRecord& scan, uint32_t item, std::string* text) {
    // Answered before the record list is consulted, so the target can be exported even when no
    // device is selected.
    if (item == kScanTargetItem) {
        *text = scan.targetAddress;
        return CONFIG_OK;
    }
    const ScanDeviceRecord* record = scan.records.current();
    // This check comes before the item number is examined, so with no current device even an
    // unknown item gives CONFIG_ERROR_NOT_FOUND.
    if (!record) return CONFIG_ERROR_NOT_FOUND;
    const int index = scanTextIndex(item);
    if (index < 0) return CONFIG_ERROR_ARGUMENT;
    // One index serves both the rule table and the record's texts, so the two must keep the same
    // order.
    const ScanTextRule& rule = kScanTexts[index];
    const std::string& held = record->texts[index];
    switch (rule.exportAs) {
    case ExportRule::Netstatus:
        // Exports a single digit instead of the held text: '1' when the text begins with
        // kRegisteredNetstatus in either letter case, otherwise '0'.
        text->assign(1, startsWithNoCase(held.c_str(), kRegisteredNetstatus) ? '1' : '0');
        break;
    case ExportRule::HeldOrDefault:
        *text = held.empty() ? rule.fallback : held;
        break;
    default:
        *text = held;
        break;
    }
    return CONFIG_OK;
}

int32_t addSurveyItem(LocalWirelessScanRecord& survey, uint32_t item, const char* value) {
    switch (item) {
    case WIFI_SCAN_ITEM_USER:
        // Null is stored as empty text, which has the same effect as removing the item.
        survey.user = value ? value : "";
        return CONFIG_OK;
    case WIFI_SCAN_ITEM_PASSWORD:
        survey.password = value ? value : "";
        return CONFIG_OK;
    case WIFI_SCAN_ITEM_CAMERA_ADDRESS:
        return storeTargetAddress(&survey.cameraAddress, value);
    default:
        return CONFIG_ERROR_ARGUMENT;
    }
}

int32_t removeSurveyItem(LocalWirelessScanRecord& survey, uint32_t item) {
    switch (item) {
    case WIFI_SCAN_ITEM_USER:
        survey.user.clear();
        return CONFIG_OK;
    case WIFI_SCAN_ITEM_PASSWORD:
        survey.password.clear();
        return CONFIG_OK;
    case WIFI_SCAN_ITEM_CAMERA_ADDRESS:
        survey.cameraAddress.clear();
        return CONFIG_OK;
    default:
        return CONFIG_ERROR_ARGUMENT;
    }
}

void removeAllSurveyItems(LocalWirelessScanRecord& survey) {
    // These are the three items removeSurveyItem accepts; networks and reply status from an
    // earlier scan stay.
    for (uint32_t item : {WIFI_SCAN_ITEM_USER, WIFI_SCAN_ITEM_PASSWORD, WIFI_SCAN_ITEM_CAMERA_ADDRESS})
        removeSurveyItem(survey, item);
}

int32_t exportSurveyItem(const LocalWirelessScanRecord& survey, uint32_t item, std::string* text) {
    const ReplyStatus& reply = survey.reply;
    // Points at the member to export and is copied once after the switch. Each case that breaks
    // must set it, and the others return.
    const std::string* held = nullptr;
    switch (item) {
    case WIFI_SCAN_ITEM_USER:
        held = &survey.user;
        break;
    case WIFI_SCAN_ITEM_PASSWORD:
        held = &survey.password;
        break;
    case WIFI_SCAN_ITEM_CLIENT_IP:
        held = &reply.clientIp;
        break;
    case WIFI_SCAN_ITEM_CLIENT_MAC:
        held = &reply.clientMac;
        break;
    case WIFI_SCAN_ITEM_GATEWAY_IP:
        held = &reply.gatewayIp;
        break;
    case WIFI_SCAN_ITEM_GATEWAY_MAC:
        held = &reply.gatewayMac;
        break;
    case WIFI_SCAN_ITEM_CAMERA_ADDRESS:
        held = &survey.cameraAddress;
        break;
    case WIFI_SCAN_ITEM_DEV_VER:
    case WIFI_SCAN_ITEM_RESULT:
    case WIFI_SCAN_ITEM_REBOOT:
    case WIFI_SCAN_ITEM_CHARSET:
        // These four texts count only once an answer has been taken. The client and gateway texts
        // above are exported without this check.
        if (!reply.valid) return CONFIG_ERROR_ARGUMENT;
        // The last branch stands for whichever label is not named before it, so a new case label
        // needs its own comparison or it would export the charset.
        held = item == WIFI_SCAN_ITEM_DEV_VER  ? &reply.devVer
               : item == WIFI_SCAN_ITEM_RESULT ? &reply.result
               : item == WIFI_SCAN_ITEM_REBOOT ? &reply.reboot
                                               : &reply.charset;
        break;
    case WIFI_SCAN_ITEM_ESSID:
    case WIFI_SCAN_ITEM_ENCRYPTION:
    case WIFI_SCAN_ITEM_WPA:
    case WIFI_SCAN_ITEM_WPA2:
    case WIFI_SCAN_ITEM_KEY_MANAGEMENT:
    case WIFI_SCAN_ITEM_LINK_QUALITY: {
        const ScanWifiRecord* network = survey.networks.current();
        // Happens when the scan found nothing or no seek has selected a network.
        if (!network) return CONFIG_ERROR_NOT_FOUND;
        // As above, the final branch takes the remaining label, here the link quality.
        held = item == WIFI_SCAN_ITEM_ESSID            ? &network->essid
               : item == WIFI_SCAN_ITEM_ENCRYPTION     ? &network->encryption
               : item == WIFI_SCAN_ITEM_WPA            ? &network->wpa
               : item == WIFI_SCAN_ITEM_WPA2           ? &network->wpa2
               : item == WIFI_SCAN_ITEM_KEY_MANAGEMENT ? &network->keyManagement
                                                       : &network->linkQuality;
        break;
    }
    default:
        return CONFIG_ERROR_ARGUMENT;
    }
    *text = *held;
    return CONFIG_OK;
}

} // namespace devsetup
