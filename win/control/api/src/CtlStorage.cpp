// The camera's storage card and firmware over MESSAGE: the recording list of a directory, the
// storage's size and use, the firmware query and the firmware update order.
#include <cstring>

#include "CameraMethods.h"
#include "CtlQORVIpcamCtrl.h"
#include "ctl/CtlResult.h"
#include "engine/DebugLog.h"

#include "engine/MediaAddresses.h" // last: its socket names are macros

namespace ctl {

namespace {

static_assert(sizeof(OpRecordingList) == 323 * 4, "MESSAGE 39");

constexpr const char* kLogPrefix = "IEProc:";
constexpr const char* kNull = "<NULL>";
constexpr const char* kForbidden = "'\"<>&$";
constexpr size_t kFirmwareTextSize = 128;
constexpr size_t kListTextSize = 2304;
constexpr size_t kStorageTextSize = 256;

bool filled(const char* text) {
    return text && *text;
}

// A request that could not be built (-2, -4, -7) is none of the camera's answers; the SIP
// thread's own results are 1, -17, -8, -1 and negated SIP statuses.
bool notBuilt(int32_t code) {
    return code == CTL_ERROR_NOT_INITIALISED || code == CTL_ERROR_NOT_REGISTERED || code == CTL_ERROR_NO_SERVER_DATA;
}

} // namespace

std::string CCtlQORVIpcamCtrl::QueryFirmware(const char* sipAccount, const char* manufacturer, const char* model,
                                             const char* latestVersion) {
    if (!state_.initialised) return kNull;
    if (!filled(sipAccount)) {
        LogMessage("%s [MESSAGE]---invalid parameters!", kLogPrefix);
        return kNull;
    }
    if (!filled(manufacturer) || !filled(model) || !filled(latestVersion)) return kNull;
    // The request builder copies the operation's whole word count: the parameters sit in a full area.
    MessageParams area{};
    OpFirmwareQuery& p = area.firmwareQuery;
    CopyText(p.manufacturer, manufacturer);
    CopyText(p.model, model);
    CopyText(p.latestVersion, latestVersion);
    char text[kFirmwareTextSize] = {};
    return TextOrNull(MessageCall(23, sipAccount, &area, text, sizeof text), text);
}

int32_t CCtlQORVIpcamCtrl::UpdateFirmware(const char* sipAccount, int32_t transport, const char* server,
                                          const char* user, const char* password, const char* manufacturer,
                                          const char* model, const char* version, const char* fileName) {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (!filled(sipAccount)) {
        LogMessage("%s [MESSAGE]---invalid parameters!", kLogPrefix);
        return CTL_ERROR_ARGUMENT;
    }
    for (const char* t : {server, user, password, manufacturer, model, version, fileName})
        if (!filled(t)) return CTL_ERROR_ARGUMENT;
    if (transport < 0 || transport > 2) return CTL_ERROR_ARGUMENT;
    MessageParams area{};
    OpFirmwareUpdate& p = area.firmwareUpdate;
    p.transport = transport;
    CopyText(p.server, server);
    CopyText(p.user, user);
    // The password travels in the MESSAGE body only; no line of this control names it.
    CopyText(p.password, password);
    CopyText(p.manufacturer, manufacturer);
    CopyText(p.model, model);
    CopyText(p.version, version);
    CopyText(p.fileName, fileName);
    const int32_t result = MessageCall(24, sipAccount, &area, nullptr, 0);
    explicit_bzero(&area, sizeof area);
    return result;
}

std::string CCtlQORVIpcamCtrl::ListMediaStorage(const char* sipAccount, const char* fDir, int32_t fFNR,
                                                int32_t fFilterAlg, const char* fFilterContent, int32_t fSort) {
    if (!state_.initialised) return kNull;
    if (!filled(sipAccount)) {
        LogMessage("%s [INFO]---invalid parameters!", kLogPrefix);
        return kNull;
    }
    if (ContainsForbiddenChars(fDir, kForbidden) != 0 || ContainsForbiddenChars(fFilterContent, kForbidden) != 0)
        return kNull;
    if ((fFilterAlg != 0 && fFilterAlg != 1) || (fSort != 0 && fSort != 1)) return kNull;
    OpRecordingList p{};
    CopyText(p.directory, fDir);
    p.firstNumber = fFNR;
    p.filterAlgorithm = fFilterAlg;
    CopyText(p.filterContent, fFilterContent);
    p.sort = fSort;
    std::string text(kListTextSize, '\0');
    const int32_t result = MessageCall(39, sipAccount, &p, text.data(), text.size());
    if (notBuilt(result)) return "";
    return TextOrNull(result, text.c_str());
}

std::string CCtlQORVIpcamCtrl::QueryMediaStorageInfo(const char* sipAccount, const char* dummy) {
    if (!state_.initialised) return kNull;
    if (!filled(sipAccount)) {
        LogMessage("%s [INFO]---invalid parameters!", kLogPrefix);
        return kNull;
    }
    if (filled(dummy)) return kNull;
    MessageParams area{}; // the dummy text, empty
    char text[kStorageTextSize] = {};
    const int32_t result = MessageCall(40, sipAccount, &area, text, sizeof text);
    if (notBuilt(result)) return "";
    return TextOrNull(result, text);
}

} // namespace ctl
