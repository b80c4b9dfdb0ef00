// Where the servers are and who the user is: the default configuration, the device service
// records and the look-up between them, B2B mode and its credentials, the payload type, the LAN
// query time-out, the video password check, the debug log address and the small read-outs.
#include <algorithm>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "BusyStatus.h"
#include "CryptKit/CryptKit.h"
#include "ctl/CtlResult.h"
#include "engine/DebugLog.h"
#include "engine/FifoList.h"

namespace ctl {

namespace {

constexpr uint32_t kHashMd5 = 0x8003;
constexpr size_t kNonceTextMax = 127; // password ":" nonce
// Longest hex text md5Hex produces, so a digest above 32 bytes is refused; SetVideoEncryptionInfo
// makes its buffer one byte larger for the terminator.
constexpr size_t kDigestTextMax = 64;

const char* orEmpty(const char* text) {
    return text ? text : "";
}
// Folds a number outside 1 to 65535 to 0, so callers can test a port for truth: 70000 and -1
// become 0, 5060 stays.
int32_t portOrUnset(int32_t port) {
    return port >= 1 && port <= 65535 ? port : 0;
}

// Match callback for ListFind and ListRemoveFirstMatch: non-zero means found, the reverse of
// strcmp's own result. The comparison is case-sensitive.
int matchAccount(void* data, void* key) {
    return strcmp(static_cast<const DeviceServiceRecord*>(data)->account, static_cast<const char*>(key)) == 0;
}

// Writes the hash of the text as lower-case hex and, when digest is given, copies the first 16 raw
// bytes there. On false neither output has been touched.
bool md5Hex(void* context, const char* text, char* hex, size_t hexSize, uint8_t digest[16]) {
    uint8_t raw[64] = {};
    int32_t length = 0;
    if (!context ||
        HashAlgorithm(context, kHashMd5, text, static_cast<int32_t>(strlen(text)), raw, sizeof raw, &length) != 0)
        return false;
    // Equality is refused as well, because the terminator needs a byte: 32 bytes give 64 digits,
    // which fit a 65-byte buffer but not one of 64.
    if (length < 16 || static_cast<size_t>(length) * 2 > kDigestTextMax || static_cast<size_t>(length) * 2 >= hexSize)
        return false;
    // Each pass writes two digits and a terminator; the next pass overwrites that terminator and
    // the last one ends the string.
    for (int32_t i = 0; i < length; ++i)
        snprintf(hex + 2 * i, 3, "%02x", raw[i]);
    if (digest) memcpy(digest, raw, 16);
    return true;
}

// The local setting's hosts: dotted IPv4 addresses separated by commas.
bool listedDebugHost(const uint8_t parts[4]) {
    const char* setting = getenv(kDebugLogHostsSetting);
    if (!setting) return false;
    char list[1024];
    // strtok_r writes terminators into the text it splits, so it works on a copy and leaves the
    // environment's own string alone.
    CopyText(list, setting);
    char* save = nullptr;
    for (char* item = strtok_r(list, ", ", &save); item; item = strtok_r(nullptr, ", ", &save)) {
        uint8_t listed[4];
        // An entry that does not parse is passed over and the search goes on. The parsed bytes are
        // compared, so leading zeros in the setting make no difference.
        if (CheckIpv4Address(item, listed) == 0 && memcmp(listed, parts, 4) == 0) return true;
    }
    return false;
}

} // namespace

// Reads exactly four decimal parts and returns 0 or CTL_ERROR_FAILED. parts may be null when only
// the check is wanted, and it is written only on success.
int32_t CheckIpv4Address(const char* text, uint8_t parts[4]) {
    char copy[32];
    CopyText(copy, text); // the first 31 characters
    int count = 0;
    uint8_t read[4] = {};
    for (const char* p = copy; *p;) {
        if (*p == '.') {
            ++p; // empty parts are skipped
            continue;
        }
        const char* end = strchr(p, '.');
        const size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        // The count test keeps a fifth part from being written past read[3]; the three-digit limit
        // keeps value at 999 or less.
        if (count == 4 || n > 3) return CTL_ERROR_FAILED;
        int value = 0;
        for (size_t i = 0; i < n; ++i) {
            if (p[i] < '0' || p[i] > '9') return CTL_ERROR_FAILED;
            value = value * 10 + (p[i] - '0');
        }
        // Parts are read as decimal even with leading zeros: "010" gives 10, while "256" is
        // refused here.
        if (value > 255) return CTL_ERROR_FAILED;
        read[count++] = static_cast<uint8_t>(value);
        p += n;
    }
    // Too few parts end here, and so does an empty text, for which the loop does not run at all.
    if (count != 4) return CTL_ERROR_FAILED;
    if (parts) memcpy(parts, read, 4);
    return 0;
}

// With bClear set the other arguments are ignored and the stored values are reset. Otherwise
// everything is checked before the first copy, so a refused call leaves the old configuration as
// it was. Account and password are kept twice, in defaultConfig and in state_.secrets.
int32_t CCtlQORVIpcamCtrl::SetDefaultConfigInfo(int32_t bClear, const char* sipServerIp, int32_t sipServerPort,
                                                const char* sipServerDomain, const char* sipServerName,
                                                const char* stunServerIp, int32_t stunServerPort,
                                                const char* clientAccount, const char* clientPassword,
                                                const char* clientOEMID) {
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    DefaultConfig& c = state_.defaultConfig;
    if (bClear) {
        c = DefaultConfig{};
        // state_.secrets is guarded by the session mutex, which PostCall and ByeInternal also take
        // when they read the B2B credentials from it.
        HeldMutex hold(state_.sessionState.mutex);
        state_.secrets.clientAccount[0] = state_.secrets.clientPassword[0] = '\0';
        return 0;
    }
    const char* oem = clientOEMID && *clientOEMID ? clientOEMID : "0";
    sipServerIp = orEmpty(sipServerIp);
    clientAccount = orEmpty(clientAccount);
    clientPassword = orEmpty(clientPassword);
    sipServerPort = portOrUnset(sipServerPort);
    stunServerPort = portOrUnset(stunServerPort);
    const bool serverSet = *sipServerIp && sipServerPort;
    // B2B mode needs only the server's address and port; otherwise account and password are
    // required too. A port of 70000 has become 0 by now, so it is refused in both modes.
    if (state_.b2bMode ? !serverSet : !(serverSet && *clientAccount && *clientPassword)) return CTL_ERROR_ARGUMENT;
    CopyText(c.sipServerAddress, sipServerIp);
    c.sipServerPort = sipServerPort;
    CopyText(c.sipDomain, orEmpty(sipServerDomain));
    CopyText(c.sipServerName, orEmpty(sipServerName));
    CopyText(c.stunServerAddress, orEmpty(stunServerIp));
    c.stunServerPort = stunServerPort;
    CopyText(c.clientAccount, clientAccount);
    CopyText(c.clientPassword, clientPassword);
    CopyText(c.oemId, oem);
    HeldMutex hold(state_.sessionState.mutex);
    CopyText(state_.secrets.clientAccount, clientAccount);
    CopyText(state_.secrets.clientPassword, clientPassword);
    return 0;
}

// A known account has its record replaced when bOverwrite is set and is otherwise left alone, with
// 0 returned either way. A new account gets a record with resolved server data. Incomplete data
// without a usable default is refused before the list is looked at, so also for a known account.
int32_t CCtlQORVIpcamCtrl::AddDeviceServiceInfo(int32_t bOverwrite, const char* sipAccount, const char* serialNo,
                                                const char* sipServerIp, int32_t sipServerPort,
                                                const char* sipServerDomain, const char* sipServerName,
                                                const char* stunServerIp, int32_t stunServerPort,
                                                const char* sipOEMID) {
    if (!sipAccount || !*sipAccount) return CTL_ERROR_ARGUMENT;
    DeviceServiceRecord given{};
    CopyText(given.account, sipAccount);
    CopyText(given.serialNumber, orEmpty(serialNo));
    CopyText(given.sipServerAddress, orEmpty(sipServerIp));
    given.sipServerPort = portOrUnset(sipServerPort);
    CopyText(given.sipDomain, orEmpty(sipServerDomain));
    CopyText(given.sipServerName, orEmpty(sipServerName));
    CopyText(given.stunServerAddress, orEmpty(stunServerIp));
    given.stunServerPort = portOrUnset(stunServerPort);
    CopyText(given.oemId, sipOEMID && *sipOEMID ? sipOEMID : "0");

    // The server data of a new record: as given when complete, else the default configuration's.
    DeviceServiceRecord resolved = given;
    // Address, domain and port count as one unit. If one is missing, all three and the STUN pair
    // are taken from the default configuration, even those that were given; server name, serial
    // number and OEM id stay as given.
    if (!(*given.sipServerAddress && *given.sipDomain && given.sipServerPort)) {
        const DefaultConfig& c = state_.defaultConfig;
        if (!*c.sipServerAddress || !*c.sipDomain || !c.sipServerPort) return CTL_ERROR_ARGUMENT;
        CopyText(resolved.sipServerAddress, c.sipServerAddress);
        resolved.sipServerPort = c.sipServerPort;
        CopyText(resolved.sipDomain, c.sipDomain);
        CopyText(resolved.stunServerAddress, c.stunServerAddress);
        resolved.stunServerPort = c.stunServerPort;
    }
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    FifoList* list = state_.deviceServices;
    if (!list) return CTL_ERROR_FAILED;
    // Look-up and append share one hold of the list's mutex, so no other holder can add the same
    // account in between.
    HeldMutex hold(list->mutex);
    if (FifoNode* node = ListFind(list, const_cast<char*>(sipAccount), matchAccount)) {
        // The values are stored as given, not as resolved: a record left without an address makes
        // FindSipServerConfig fall back to the default configuration of that later moment.
        if (bOverwrite) *static_cast<DeviceServiceRecord*>(node->data) = given;
        return 0;
    }
    if (!*resolved.sipServerAddress || !*resolved.sipDomain) return CTL_ERROR_FAILED;
    auto* record = static_cast<DeviceServiceRecord*>(malloc(sizeof(DeviceServiceRecord)));
    if (!record) return CTL_ERROR_FAILED;
    *record = resolved;
    // Once appended, the record belongs to the list and is released with free, hence the malloc
    // above. If the append fails it is still owned here.
    if (!ListAppend(list, record, sizeof *record)) {
        free(record);
        return CTL_ERROR_FAILED;
    }
    return 0;
}

// An account must be given even when bDelAll asks for the whole list, where it selects nothing. An
// account that is not listed also returns 0.
int32_t CCtlQORVIpcamCtrl::DelDeviceServiceInfo(int32_t bDelAll, const char* sipAccount) {
    if (!sipAccount || !*sipAccount) return CTL_ERROR_ARGUMENT;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    if (bDelAll > 0) {
        ListClear(state_.deviceServices);
    } else if (FifoNode* node =
                   ListRemoveFirstMatch(state_.deviceServices, const_cast<char*>(sipAccount), matchAccount)) {
        // The unlinked node and its record are separate allocations; the record goes first because
        // its pointer is read from the node.
        free(node->data);
        free(node);
    }
    return 0;
}

// Looks for the device's own record first and then the default configuration, taking the first
// that is usable; B2B mode does without a domain. Fields with no source are left as they were in
// out, so callers pass a zeroed record.
int32_t CCtlQORVIpcamCtrl::FindSipServerConfig(const char* account, DeviceServiceRecord* out) {
    if (!account || !*account || !out) return CTL_ERROR_ARGUMENT;
    const bool b2b = state_.b2bMode != 0;
    {
        FifoList* list = state_.deviceServices;
        // The fields are copied out under the list's mutex, so the caller gets its own copy and
        // not a pointer into a record that DelDeviceServiceInfo may free.
        HeldMutex hold(list ? list->mutex : nullptr);
        FifoNode* node = ListFind(list, const_cast<char*>(account), matchAccount);
        const auto* r = node ? static_cast<const DeviceServiceRecord*>(node->data) : nullptr;
        if (r && *r->sipServerAddress && portOrUnset(r->sipServerPort) && (b2b || *r->sipDomain)) {
            CopyText(out->serialNumber, r->serialNumber);
            CopyText(out->sipServerAddress, r->sipServerAddress);
            out->sipServerPort = r->sipServerPort;
            CopyText(out->sipDomain, r->sipDomain);
            if (!b2b) CopyText(out->sipServerName, r->sipServerName);
            CopyText(out->stunServerAddress, r->stunServerAddress);
            out->stunServerPort = r->stunServerPort;
            return 0;
        }
    }
    // This path leaves serialNumber and sipServerName untouched: a device known only through the
    // defaults has an empty serial number in a zeroed record.
    const DefaultConfig& c = state_.defaultConfig;
    if (*c.sipServerAddress && portOrUnset(c.sipServerPort) && (b2b || *c.sipDomain)) {
        CopyText(out->sipServerAddress, c.sipServerAddress);
        out->sipServerPort = c.sipServerPort;
        CopyText(out->sipDomain, c.sipDomain);
        CopyText(out->stunServerAddress, c.stunServerAddress);
        out->stunServerPort = c.stunServerPort;
        return 0;
    }
    return CTL_ERROR_ARGUMENT;
}

int32_t CCtlQORVIpcamCtrl::SetBack2BackMode(int32_t mode) {
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    // Any non-zero mode is stored as 1. The session state keeps a second copy, written under its
    // mutex, and both must change together.
    state_.b2bMode = mode ? 1 : 0;
    HeldMutex hold(state_.sessionState.mutex);
    state_.sessionState.b2bMode = state_.b2bMode;
    return 0;
}

int32_t CCtlQORVIpcamCtrl::SetB2BUserAuth(const char* username, const char* userpass) {
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    HeldMutex hold(state_.sessionState.mutex);
    // Null clears the entry. PostCall and ByeInternal copy these into each request, so a change
    // counts from the next request on.
    CopyText(state_.secrets.b2bUser, orEmpty(username));
    CopyText(state_.secrets.b2bPassword, orEmpty(userpass));
    return 0;
}

int32_t CCtlQORVIpcamCtrl::SetPayloadType(int32_t payloadType) {
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    // A value out of range becomes 97 and is not moved to the nearest limit: 98 is kept, 120 gives
    // 97.
    const int32_t kept = payloadType >= Build::kLowestVideoPayloadType && payloadType <= 98 ? payloadType : 97;
    state_.videoPayloadType = kept;
    HeldMutex hold(state_.sessionState.mutex);
    state_.sessionState.videoPayloadType = kept;
    return 0;
}

int32_t CCtlQORVIpcamCtrl::StoreRtpTimeout(int32_t timeout) {
    constexpr int32_t kShortestRtpTimeoutMs = 10000;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    HeldMutex hold(state_.sessionState.mutex);
    // 25000 is kept, while 3000, zero and negative values all become 10000.
    state_.sessionState.noVideoTimeoutMs = std::max(timeout, kShortestRtpTimeoutMs);
    return 0;
}

int32_t CCtlQORVIpcamCtrl::SetLocalQueryTimeout(int32_t timeout) {
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    // Zero and negative values select 1500. PostCall later caps the value at the wait of the call
    // itself.
    state_.localQueryTimeoutMs = timeout > 0 ? timeout : 1500;
    return 0;
}

int32_t CCtlQORVIpcamCtrl::SetVideoEncryptionInfo(int32_t encryptType, const char* password) {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (encryptType != 1) return CTL_ERROR_ARGUMENT;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    state_.videoEncryptionType = encryptType;
    password = orEmpty(password);
    SessionStateRecord& s = state_.sessionState;
    HeldMutex hold(s.mutex);
    // With no encryption announced there is nothing to check a password against: an empty one
    // counts as ready and returns 0, any other returns -1 and leaves keyReady at 0.
    if (!s.videoEncrypted) {
        s.keyReady = *password ? 0 : 1;
        return *password ? -1 : 0;
    }
    // The camera announced MD5(password ":" nonce); the key and vector come from MD5(password).
    char challenge[kNonceTextMax + 1];
    snprintf(challenge, sizeof challenge, "%s:%s", password, s.securityTexts[1]);
    char hex[kDigestTextMax + 1] = {};
    uint8_t digest[16] = {};
    // The tests run in order: the password itself is hashed only after the challenge has matched,
    // and that second hash reuses hex. Case is ignored because md5Hex writes lower case and the
    // announced text may not.
    if (!md5Hex(state_.hashContext, challenge, hex, sizeof hex, nullptr) || strcasecmp(hex, s.securityTexts[2]) != 0 ||
        !md5Hex(state_.hashContext, password, hex, sizeof hex, digest)) {
        s.keyReady = 0;
        return CTL_ERROR_FAILED;
    }
    CopyText(s.securityTexts[0], s.securityTexts[2]);
    // The 16 digest bytes are split in two halves, so kDesKeyBytes must not exceed 8 or the copy
    // for the vector would read past the digest. keyReady is set last, when both are in place.
    memcpy(s.desKey, digest, kDesKeyBytes);
    memcpy(s.desIv, digest + 8, kDesKeyBytes);
    s.keyReady = 1;
    return 0;
}

// The current log is closed before anything is checked, so a refused address also ends logging.
// Address and port are tested before the level, so switching off with level 0 needs a valid
// destination too if CTL_DEBUG_LOG_OFF is to be returned.
int32_t CCtlQORVIpcamCtrl::SetDebugMessage(const char* destIP, int32_t destPort, int32_t msgLevel) {
    CloseDebugLog();
    uint8_t parts[4];
    if (CheckIpv4Address(orEmpty(destIP), parts) != 0 || destPort < 1 || destPort > 65535)
        return CTL_DEBUG_LOG_BAD_ADDRESS;
    if (msgLevel <= 0) return CTL_DEBUG_LOG_OFF;
    // The log names accounts, serial numbers and servers: loopback always, other hosts only when
    // the local setting lists them.
    if (parts[0] != 127 && !listedDebugHost(parts)) return CTL_DEBUG_LOG_BAD_ADDRESS;
    char address[16];
    // The text is rebuilt from the parsed bytes, which drops any empty parts the caller wrote.
    // Four three-digit parts and three dots make 15 characters plus the terminator.
    snprintf(address, sizeof address, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
    return SetDebugLogDestination(address, destPort, msgLevel);
}

int32_t CCtlQORVIpcamCtrl::GetRtpPacketLostRate(const char* sipAccount) {
    if (!sipAccount || !*sipAccount) return CTL_ERROR_ARGUMENT;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    HeldMutex hold(state_.sessionState.mutex);
    // The account is only checked for being present; the figure is that of the control's one
    // session, which PostCall sets back to 0 for a new call.
    return state_.sessionState.lossPercent;
}

int32_t CCtlQORVIpcamCtrl::GetRtpStyle(const char* sipAccount) {
    if (!sipAccount || !*sipAccount) return CTL_ERROR_ARGUMENT;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    HeldMutex hold(state_.sessionState.mutex);
    return state_.sessionState.forwardMode;
}

std::string CCtlQORVIpcamCtrl::GetClientVersion() {
    return Build::kClientVersion;
}

// A string result has no room for an error code, so the text "<NULL>" stands for a refusal. The
// name is copied under the session mutex.
std::string CCtlQORVIpcamCtrl::GetMFileAttr(const char* sipAccount) {
    if (!state_.initialised) return "<NULL>";
    if (!sipAccount || !*sipAccount) {
        LogMessage("%s [INFO]---invalid parameters!", "IEProc:");
        return "<NULL>";
    }
    BusyStatus busy(*this);
    if (!busy.Held()) return "<NULL>";
    HeldMutex hold(state_.sessionState.mutex);
    char name[kMediaFileNameSize];
    CopyText(name, state_.sessionState.mediaFileName);
    return name;
}

std::string CCtlQORVIpcamCtrl::GetPluginPath() {
    Dl_info info{};
    // dladdr names the module that contains a given address; CheckIpv4Address serves as an address
    // inside this one.
    if (!dladdr(reinterpret_cast<void*>(&CheckIpv4Address), &info) || !info.dli_fname) return Build::kPluginPathUnknown;
    std::string path = info.dli_fname;
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return Build::kPluginPathEndsWithSeparator ? Build::kPluginPathUnknown : path;
    // For "/opt/x/lib.so" the last separator is at index 6, which gives "/opt/x/" or "/opt/x"
    // depending on the build setting.
    return path.substr(0, Build::kPluginPathEndsWithSeparator ? cut + 1 : cut);
}

} // namespace ctl
