/*
 * Runs a handle's operation once and turns the answer into items that can be exported later.
 * execute drives the helpers in a fixed order, and each reads or changes the one
 * RemoteServiceRecord. The call receives pointers into that record and into locals of execute, so
 * neither may change until it returns. No lock is taken here; the exported function holds the
 * handle's mutex around the whole run.
 */
#include "Execute.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Calls.h"
#include "CloudAcct/CloudAcct.h"
#include "WsAgentCalls.h"
#include "foundation/Random.h"

namespace cloudacct {

namespace {

constexpr int32_t kUnappliedTimeoutSec = -10;
constexpr size_t kRandomBytes = 16;
constexpr int32_t kDigestRoom = 64;          // the largest digest WsAgent makes
constexpr size_t kUnhashedPasswordMax = 129; // what goes out when hashing fails

// Two digits for each byte, high half first: 0x0A becomes "0a".
std::string hex(const unsigned char* bytes, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// A nonce of the kernel's CSPRNG: unlike a generator seeded with the time, two executions in one
// second differ and nothing about it can be guessed.
bool makeRandom(std::string* random) {
    // 16 bytes become 32 hex digits. On failure the target is left as it was, which is empty after
    // dropAnswer.
    unsigned char bytes[kRandomBytes];
    if (!vq::randomBytes(bytes, sizeof bytes)) return false;
    *random = hex(bytes, sizeof bytes);
    return true;
}

// Runs before any check, so an execution that is refused early leaves no older answer to export.
// The device buffer is kept and zeroed over its whole capacity, not just over the last count.
void dropAnswer(RemoteServiceRecord& r) {
    r.random.clear();
    r.resultValid = false;
    r.results.clear();
    r.addedDevice = DeviceInfoRecord{};
    if (r.devices) std::memset(r.devices, 0, static_cast<size_t>(r.deviceCapacity) * sizeof(DeviceInfoRecord));
    r.deviceCount = 0;
}

bool given(const char* text) {
    return text && *text;
}

bool requiredPresent(const Operation& op, const RemoteServiceRecord& r) {
    // A 0 in the list is an unused place. An item stored as empty text counts as missing.
    for (uint32_t field : op.required)
        if (field && !given(r.request(field))) return false;
    // The two items must match exactly. A missing one is compared as empty text, because strcmp
    // must not be given null.
    if (op.confirmation[0]) {
        const char* a = r.request(op.confirmation[0]);
        const char* b = r.request(op.confirmation[1]);
        if (std::strcmp(a ? a : "", b ? b : "") != 0) return false;
    }
    return true;
}

// The Digest password: the lower-case hex MD5 of field 4, or the text itself for registration
// and when hashing fails.
std::string passwordSent(const Operation& op, const RemoteServiceRecord& r) {
    const char* stored = r.request(kAccountPasswordField);
    if (!given(stored)) return "";
    if (!op.hashesPassword) return stored;
    const size_t length = std::strlen(stored);
    unsigned char digest[kDigestRoom];
    int32_t digestLength = 0;
    // The order matters: the length is checked before it is narrowed to 32 bits, and the digest
    // length before hex reads that many bytes. An MD5 digest of 16 bytes goes out as 32 digits.
    if (length <= INT32_MAX &&
        wsAgentCalls().hash(WSAGENT_HASH_MD5, stored, static_cast<int32_t>(length), digest, kDigestRoom,
                            &digestLength) == 0 &&
        digestLength >= 0 && digestLength <= kDigestRoom)
        return hex(digest, static_cast<size_t>(digestLength));
    // A stored text of 200 characters is cut to its first 129; a shorter one goes out whole.
    return std::string(stored, std::min(length, kUnhashedPasswordMax));
}

// Takes the array by reference so that its size is known. A 64-byte room filled without a
// terminator gives 63 characters and is not read past its end.
template <size_t N> std::string slot(const char (&text)[N]) {
    return std::string(text, strnlen(text, N - 1));
}

// Numbers become decimal text, so a 0 is stored as "0" while an empty text is left out by
// storeAnswer. The list capacity comes from the record, as the answer does not carry it.
std::string sourceText(Source source, const CallOutputs& out, const RemoteServiceRecord& r) {
    switch (source) {
    case Source::ErrorCode:
        return slot(out.errorInfo.Code);
    case Source::ErrorDescription:
        return slot(out.errorInfo.Description);
    case Source::SessionId:
        return slot(out.sessionId);
    case Source::BulletinType:
        return slot(out.bulletin.Type);
    case Source::BulletinMessage:
        return slot(out.bulletin.Message);
    case Source::SipServerName:
        return slot(out.sipServer.Name);
    case Source::SipServerDomain:
        return slot(out.sipServer.Domain);
    case Source::SipServerIp:
        return slot(out.sipServer.IP);
    case Source::SipServerPort:
        return slot(out.sipServer.Port);
    case Source::StunServer:
        return slot(out.stunServer.Server);
    case Source::StunPort:
        return slot(out.stunServer.Port);
    case Source::Account:
        return slot(out.account.Account);
    case Source::AccountPassword:
        return slot(out.account.Password);
    case Source::ListCapacity:
        return std::to_string(r.deviceCapacity);
    case Source::ListCount:
        return std::to_string(out.deviceCount);
    case Source::UserName:
        return slot(out.userName);
    case Source::LatestVersion:
        return slot(out.latestVersion);
    case Source::DeviceName:
        return slot(out.name);
    case Source::DevAttr:
        return slot(out.devAttr);
    case Source::Platform:
        return slot(out.platform);
    case Source::HwCaps:
        return slot(out.hwCaps);
    case Source::OemId:
        return slot(out.oemId);
    case Source::Manufacturer:
        return slot(out.manufacturer);
    case Source::Model:
        return slot(out.model);
    case Source::CurrentFirmwareVersion:
        return slot(out.currentFirmwareVersion);
    case Source::LatestFirmwareVersion:
        return slot(out.latestFirmwareVersion);
    case Source::Transport:
        return std::to_string(out.transport);
    case Source::Server:
        return slot(out.server);
    case Source::User:
        return slot(out.user);
    case Source::Password:
        return slot(out.password);
    case Source::Filename:
        return slot(out.filename);
    }
    return "";
}

void storeAnswer(const Operation& op, const CallOutputs& out, RemoteServiceRecord& r) {
    for (const Item& item : op.items) {
        if (item.kind != ItemKind::Result) continue;
        std::string text = sourceText(item.source, out, r);
        // An empty answer leaves the field absent from the results instead of storing an empty
        // text.
        if (!text.empty()) r.results[item.field] = std::move(text);
    }
    // The count is kept as reported; exportListItem limits it to the capacity.
    if (op.deviceListBase) r.deviceCount = out.deviceCount;
    r.resultValid = true;
}

// The pointer belongs to the string inside the optional and is good only while that string is
// unchanged.
const char* textOrNull(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

} // namespace

int32_t timeoutSeconds(int32_t timeoutMs) {
    if (timeoutMs == 0) return kUnappliedTimeoutSec;
    if (timeoutMs < 0) return INT32_MAX;
    if (timeoutMs < 1000) return 1;
    // The fraction is dropped: 1999 ms gives 1 second.
    return timeoutMs / 1000;
}

int32_t execute(RemoteServiceRecord& r) {
    const Operation& op = *r.operation;
    dropAnswer(r);
    const int32_t timeoutSec = timeoutSeconds(r.timeoutMs);
    if (!makeRandom(&r.random)) return REMOTE_SERVICE_NO_BUFFER;
    // Only a missing item is replaced by "0" below; one stored as empty text goes out empty.
    const char* oemId = r.request(op.oemIdField);
    // Checked ahead of the required items, so a handle that lacks both reports the missing buffer.
    if (op.deviceListBase && (!r.devices || r.deviceCapacity < 1)) return REMOTE_SERVICE_NO_BUFFER;
    if (!requiredPresent(op, r)) return REMOTE_SERVICE_INVALID;
    // Kept in a named local because in.password points into it until the call has returned.
    const std::string password = passwordSent(op, r);

    const CallInputs in = {
        r.request(kEndpointField),
        r.request(kSoapActionField),
        r.request(kAccountNameField),
        password.c_str(),
        op.listsSessionId ? r.request(kSessionIdField) : nullptr,
        textOrNull(r.localeName),
        textOrNull(r.charSet),
        r.version.c_str(),
        op.transactionName,
        r.random.c_str(),
        oemId ? oemId : "0",
        timeoutSec,
    };
    // Starts zeroed, so a room the call does not write reads as empty text.
    CallOutputs out;
    const int32_t result = op.call(in, r, out);
    // Comes before the result is looked at, so the error items of a failed call can still be
    // exported.
    storeAnswer(op, out, r);
    // A failure of the call itself is passed on with its own code; the service's error code counts
    // only when the call returned 0.
    if (result != 0) return result;
    return slot(out.errorInfo.Code) == "0" ? REMOTE_SERVICE_OK : REMOTE_SERVICE_REFUSED; // exactly "0"
}

} // namespace cloudacct
