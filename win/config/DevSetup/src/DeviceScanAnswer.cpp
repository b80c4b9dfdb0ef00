#include "devsetup/DeviceScanAnswer.h"

#include <memory>
#include <new>

#include "DevSetup/DeviceScan.h"
#include "devsetup/LanReply.h"
#include "devsetup/LocalText.h"

namespace devsetup {
namespace {

// At most one camera per serial number; one without a serial only when the scan takes such a
// camera and looks for no particular one.
bool takesSerial(const LocalDeviceScanRecord& scan, const std::string& sn) {
    if (sn.empty() ? (!scan.acceptEmptySn || !scan.serialFilter.empty())
                   : (!scan.serialFilter.empty() && sn != scan.serialFilter))
        return false;
    return !scan.records.find([&](const ScanDeviceRecord& r) { return r.text(SCAN_ITEM_SN) == sn; });
}

} // namespace

bool readScanAnswer(LocalDeviceScanRecord& scan, const ScanAdapter& adapter, const char* datagram) {
    if (adapter.ip.empty() || !datagram || !*datagram) return false;
    try {
        LanReply reply;
        if (!reply.parse(datagram)) return false;
        const ReplyExpectation expected{scan.tag, kSearchCommand, nullptr, std::string(), true};
        std::string result, sn;
        if (!answersRequest(reply, expected)) return false;
        // The camera's own description follows params; so do its result and serial number.
        if (!reply.text("result", true, &result) || result != "0") return false;
        if (!reply.text("sn", true, &sn) || !takesSerial(scan, sn)) return false;

        auto record = std::make_unique<ScanDeviceRecord>();
        record->text(SCAN_ITEM_ADAPTER_IP) = adapter.ip;
        record->text(SCAN_ITEM_ADAPTER_MAC) = adapter.mac;
        record->text(SCAN_ITEM_GATEWAY_IP) = adapter.gatewayIp;
        record->text(SCAN_ITEM_GATEWAY_MAC) = adapter.gatewayMac;
        for (int i = 0; i < kScanTextCount; ++i) {
            const ScanTextRule& rule = kScanTexts[i];
            if (!rule.element) continue;
            // The envelope's dev_ver and charset count wherever they stand.
            const bool anywhere = rule.item == SCAN_ITEM_DEV_VER || rule.item == SCAN_ITEM_CHARSET;
            std::string text;
            if (!reply.text(rule.element, !anywhere, &text)) continue;
            record->texts[i] = rule.localText && !text.empty() ? utf8ToLocal(text) : text;
        }
        scan.records.append(std::move(record));
        return true;
    } catch (const std::bad_alloc&) {
        return false; // a record that cannot be made is an answer not taken
    }
}

} // namespace devsetup
