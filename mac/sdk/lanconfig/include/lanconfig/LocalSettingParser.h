#pragma once
// Readers of the LAN configuration replies. Each takes the bytes of one reply datagram and returns
// a new record, or nothing ("nil"): text that is not UTF-8 gives nothing (an empty record for the
// entry/value pairing); a document that does not parse gives an empty record (nothing for the two
// survey readers). The readers keep no state and may run on any thread at once.
#include <optional>
#include <string_view>
#include <vector>

#include "lanconfig/LocalSettingResult.h"

namespace vq::lan {

using ParsedReply = std::optional<LocalSettingResult>;

class LocalSettingParser {
public:
    LocalSettingParser() = delete;

    // General reader: the single-node children of /ipcam/operation by name, then those of
    // /ipcam/operation/params, which replace operation entries of the same name.
    static ParsedReply parseGetWifi(std::string_view datagram);
    static ParsedReply parseSearchCamera(std::string_view datagram);
    static ParsedReply parseSetWifi(std::string_view datagram);
    // As the general reader, but a params `name` (the camera's name) is entered as "device name".
    static ParsedReply parseGetNameStatus(std::string_view datagram);
    // Entry/value pairing by `ID`: configuration key name mapped to its value.
    static ParsedReply parseGetGeneralConfig(std::string_view datagram);
    static ParsedReply parseSetGeneralConfig(std::string_view datagram);
    // One survey datagram as one flat record: envelope, params, the device's `ID` and its fields.
    static ParsedReply singleParseSearchWifi2(std::string_view datagram);
    // One survey datagram with its networks under "RouterList".
    static ParsedReply singleParseSearchWifi(std::string_view datagram);
    // Several survey datagrams merged: the first network of each, one per `essid`.
    static ParsedReply parseSearchWifi(const std::vector<std::string_view>& datagrams);

    // These read with the general reader.
    static ParsedReply parseAuth(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseGeneralCmd(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseSetName(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseGetVideoConfig(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseSetVideoConfig(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseGetAudioConfig(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseSetAudioConfig(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseGetEthernetConfig(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseSetEthernetConfig(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseRestoreConfig(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseRestartSystem(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseFormatMemoryCard(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseGetVideoKey(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseSetVideoKey(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseSetAdminInfo(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseAuthUserInfo(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseSetUserInfo(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parserRestartHttp(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseRestartVideoService(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseRestartSnapshot(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseGetMode(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseSetMode(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseRestoreFirmware(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseGetTime(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseSetTime(std::string_view d) { return parseGetWifi(d); }
    static ParsedReply parseTestFunction(std::string_view d) { return parseGetWifi(d); }
};

} // namespace vq::lan

namespace vq::lan {
// True when the bytes are UTF-8 and a well-formed XML document (the exchanges ignore anything else).
bool lanIsXmlDocument(std::string_view datagram);
} // namespace vq::lan
