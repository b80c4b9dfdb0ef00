// A datagram as the camera scan and the Wi-Fi survey read it, each handed over twice as a camera
// that answers every send does, then every item of every record exported. The first byte picks
// the reader (bit 0) and the scan's serial filter and acceptance of cameras without a serial
// (bits 1 and 2); the tag expected is "4242".
#include <mxml.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "devsetup/DeviceScanAnswer.h"
#include "devsetup/LanReply.h"
#include "devsetup/ScanItems.h"
#include "devsetup/WirelessScanAnswer.h"

namespace {

void quiet(const char*) {}

void exportAll(uint32_t base, uint32_t last, int32_t (*exportItem)(uint32_t, std::string*)) {
    for (uint32_t item = base; item <= last + 1; ++item) {
        std::string text;
        const int32_t code = exportItem(item, &text);
        if (code != CONFIG_OK && code != CONFIG_ERROR_ARGUMENT && code != CONFIG_ERROR_NOT_FOUND) abort();
        if (text.size() >= devsetup::kReplyBufferBytes) abort();
    }
}

devsetup::LocalDeviceScanRecord* gScan;
devsetup::LocalWirelessScanRecord* gSurvey;

void scanDatagram(uint8_t mode, const char* datagram) {
    devsetup::LocalDeviceScanRecord scan;
    scan.tag = "4242";
    if (mode & 2) scan.serialFilter = "VQCAM0001";
    scan.acceptEmptySn = (mode & 4) ? 1 : 0;
    const devsetup::ScanAdapter adapter{"10.77.0.10", "02:51:00:00:00:0a", "10.77.0.1", "02:51:00:01:00:01"};
    devsetup::readScanAnswer(scan, adapter, datagram);
    devsetup::readScanAnswer(scan, adapter, datagram);
    if (scan.records.count() > 1) abort(); // the same camera twice
    gScan = &scan;
    for (int32_t i = 0; i < scan.records.count(); ++i) {
        if (scan.records.seekToItem(i) != CONFIG_OK) abort();
        exportAll(devsetup::kScanItemBase, devsetup::kScanLastItem,
                  [](uint32_t item, std::string* text) { return devsetup::exportScanItem(*gScan, item, text); });
    }
}

void surveyDatagram(const char* datagram) {
    devsetup::LocalWirelessScanRecord survey;
    survey.tag = "4242";
    survey.deviceSn = "VQCAM0001";
    survey.clientIp = "10.77.0.10";
    const bool ends = devsetup::takeSurveyAnswer(survey, datagram);
    if (devsetup::takeSurveyAnswer(survey, datagram) != ends) abort();
    if (survey.networks.count() > 1) abort(); // the same network twice
    if (ends && !survey.reply.valid) abort();
    gSurvey = &survey;
    for (int32_t i = 0; i <= survey.networks.count(); ++i) {
        survey.networks.seekToItem(i);
        exportAll(0xFE000000, 0xFE000011,
                  [](uint32_t item, std::string* text) { return devsetup::exportSurveyItem(*gSurvey, item, text); });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (mxmlSetErrorCallback(quiet), true);
    (void)silenced;
    if (size == 0 || size > devsetup::kReplyBufferBytes) return 0;
    // The datagram as the readers get it: at most 2047 bytes in a zeroed buffer.
    char datagram[devsetup::kReplyBufferBytes] = {};
    std::memcpy(datagram, data + 1, std::min(size - 1, sizeof datagram - 1));
    if (data[0] & 1)
        surveyDatagram(datagram);
    else
        scanDatagram(data[0], datagram);
    return 0;
}
