// Entry lists as DevSetup reads them from the camera: a type-12 reply datagram (the reply check,
// then the merge by name into the handle's entries) and a remote configuration answer (the
// library's reply handler). Bit 0 of the first byte picks the family, bit 1 a commit; the tag
// expected is "4242". Whatever came in, the entries stay those added, and the next messages made
// from them keep their budgets.
#include <mxml.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DevSetup/DevSetup.h"
#include "devsetup/ConfigEntryItems.h"
#include "devsetup/LanReply.h"
#include "devsetup/RemoteConfigRecord.h"
#include "devsetup/SettingTypes.h"

namespace {

void quiet(const char*) {}

// Every message of a commit must fit; none is delivered.
int32_t measure(int32_t, RemoteConfigHandle, int32_t, int32_t, const char*, int32_t length, void*) {
    if (length < 0 || static_cast<size_t>(length) > devsetup::kRemoteMessageBytes) abort();
    return 0;
}

void remoteAnswer(const char* text, bool isSet) {
    devsetup::RemoteConfigRecord record;
    for (uint32_t id : {0xFD00000Bu, 0xFD00000Fu, 0xFD000030u, 0xFD000035u})
        if (devsetup::addRemoteItem(record, id, nullptr, 0) != CONFIG_OK) abort();
    const int32_t code = devsetup::takeRemoteAnswer(record, isSet, 0, text);
    if (code != CONFIG_OK && code != CONFIG_ERROR_REFUSED) abort();
    if (record.entries.size() != 4) abort();
    for (const devsetup::ConfigEntry& e : record.entries.entries())
        if (e.value.size() > std::strlen(text)) abort();
    record.transport = measure;
    const int32_t sent = devsetup::runRemoteExecution(record, true);
    if (sent != CONFIG_OK && sent != CONFIG_ERROR_ARGUMENT) abort();
}

void localReply(const char* datagram, bool commit) {
    devsetup::LocalConfigRecord record;
    record.type = devsetup::settingType(12);
    record.requestTag = "4242";
    record.deviceSn = "VQCAM0001";
    record.clientIp = "10.77.0.10";
    for (int32_t id : {0x0C00000C, 0x0C000067, 0x0C00006B, 0x0C0000E1})
        if (devsetup::addEntryItem(record, id, nullptr, 0) != CONFIG_OK) abort();
    devsetup::WaitLimit limit(100);
    const bool ends = devsetup::takeEntryReply(record, datagram, commit, limit);
    if (ends != record.reply.valid) abort();
    if (record.entries.size() != 4) abort();
    for (const devsetup::ConfigEntry& e : record.entries.entries()) {
        std::string text;
        if (devsetup::exportEntryItem(record, static_cast<int32_t>(e.row->id), &text) != CONFIG_OK) abort();
        if (e.value.size() >= devsetup::kReplyBufferBytes) abort();
    }
    std::string lines;
    record.entries.startExecution(false);
    if (record.entries.nextMessage(devsetup::kEntryDatagramBytes, true, &lines) == CONFIG_OK &&
        static_cast<long>(lines.size()) > devsetup::kEntryDatagramBytes)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (mxmlSetErrorCallback(quiet), true);
    (void)silenced;
    if (size == 0 || size > 4 * devsetup::kReplyBufferBytes) return 0;
    const bool remote = (data[0] & 1) != 0;
    const bool commit = (data[0] & 2) != 0;
    if (remote) {
        // An answer of any length, as the caller's transport hands it over.
        const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        remoteAnswer(text.c_str(), commit);
        return 0;
    }
    // The datagram as the exchange holds it: at most 2047 bytes in a zeroed buffer.
    char datagram[devsetup::kReplyBufferBytes] = {};
    std::memcpy(datagram, data + 1, std::min(size - 1, sizeof datagram - 1));
    localReply(datagram, commit);
    return 0;
}
