// Every reader of LocalSettingParser on one datagram (cut at the receive buffer's 2048 bytes, as
// the exchanges read it), plus the survey merger on the datagram split in two.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lanconfig/LocalSettingParser.h"

using vq::lan::LocalSettingParser;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) size = 2048;
    std::string_view d(reinterpret_cast<const char*>(data), size);
    (void)LocalSettingParser::parseGetWifi(d);
    (void)LocalSettingParser::parseGetNameStatus(d);
    (void)LocalSettingParser::parseGetGeneralConfig(d);
    (void)LocalSettingParser::singleParseSearchWifi2(d);
    (void)LocalSettingParser::singleParseSearchWifi(d);
    (void)vq::lan::lanIsXmlDocument(d);
    (void)LocalSettingParser::parseSearchWifi({d.substr(0, size / 2), d.substr(size / 2)});
    return 0;
}
