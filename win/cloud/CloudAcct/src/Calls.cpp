// Each operation's WsAgent call: the shared leading and trailing arguments, the operation's own
// request items by field, and the room for the answer. The answer's SoapConfigData is not asked for.
#include "Calls.h"

#include "CloudAcct/CloudAcct.h"
#include "HandleRecord.h"
#include "WsAgentCalls.h"

// Expands to ten arguments in the order of the export's parameters, so it fits only inside an
// argument list. All ten are const char*, so the compiler accepts two of them swapped; keep the
// order when editing.
#define LEADING(in)                                                                                                    \
    in.endpoint, in.soapAction, in.userName, in.password, in.sessionId, in.localeName, in.charSet, in.version,         \
        in.transactionName, in.random
// One value serves connect, send and receive, and the accept time-out is a fixed 0. A handle
// time-out of 5000 ms arrives here as 5 and expands to 5, 5, 5, 0.
#define TRAILING(in) in.timeoutSec, in.timeoutSec, in.timeoutSec, 0
// Passes a buffer with its full size in bytes. The argument must be a true array such as
// out.sessionId, which gives 128; for a pointer, sizeof would give the size of the pointer.
#define ROOM(buffer) buffer, static_cast<int32_t>(sizeof buffer)

namespace cloudacct {

namespace {
constexpr const char* kSoapConfigData = ""; // no item sets it
} // namespace

// An item that was never stored goes out as null, because request gives null for it. The OEM id is
// taken from in rather than from request, as only there has the default "0" replaced a missing
// item.
int32_t callUserRegistration(const CallInputs& in, RemoteServiceRecord& r, CallOutputs& out) {
    return wsAgentCalls().userRegistration(LEADING(in), r.request(18), r.request(19), kSoapConfigData, r.request(9),
                                           r.request(10), r.request(11), r.request(12), in.oemId, nullptr, 0,
                                           &out.errorInfo, TRAILING(in));
}

// The devices are written straight into the handle's own buffer, while their count goes to out and
// reaches the record only in storeAnswer. execute has already refused a list operation without a
// buffer, so the capacity passed for one is at least 1.
int32_t callUserLogin(const CallInputs& in, RemoteServiceRecord& r, CallOutputs& out) {
    return wsAgentCalls().userLogin(LEADING(in), r.request(0xF00001), r.request(0xF00002), kSoapConfigData, in.oemId,
                                    nullptr, 0, &out.errorInfo, ROOM(out.sessionId), &out.bulletin, &out.sipServer,
                                    nullptr, nullptr, &out.stunServer, nullptr, nullptr, &out.account, r.devices,
                                    r.deviceCapacity, &out.deviceCount, TRAILING(in));
}

int32_t callUserLogout(const CallInputs& in, RemoteServiceRecord&, CallOutputs& out) {
    return wsAgentCalls().userLogout(LEADING(in), kSoapConfigData, in.oemId, nullptr, 0, &out.errorInfo, TRAILING(in));
}

int32_t callQueryUserDeviceList(const CallInputs& in, RemoteServiceRecord& r, CallOutputs& out) {
    return wsAgentCalls().queryUserDeviceList(LEADING(in), r.request(0xF00001), r.request(0xF00002), kSoapConfigData,
                                              in.oemId, nullptr, 0, &out.errorInfo, r.devices, r.deviceCapacity,
                                              &out.deviceCount, TRAILING(in));
}

int32_t callAddOrRemoveDevice(const CallInputs& in, RemoteServiceRecord& r, CallOutputs& out) {
    DeviceInfoRecord discarded{};
    // The export is given a place to write a device in either case. Only an operation with an
    // added-device base keeps it in the handle for exportAddedDeviceItem; otherwise it lands in a
    // local that ends with this call.
    DeviceInfoRecord* device = r.operation->addedDeviceBase ? &r.addedDevice : &discarded;
    return wsAgentCalls().addOrRemoveDevice(LEADING(in), kSoapConfigData, r.request(9), r.request(10), in.oemId,
                                            nullptr, 0, &out.errorInfo, device, TRAILING(in));
}

int32_t callUserInfoModification(const CallInputs& in, RemoteServiceRecord& r, CallOutputs& out) {
    return wsAgentCalls().userInfoModification(LEADING(in), kSoapConfigData, in.oemId, r.request(10), r.request(11),
                                               r.request(12), r.request(13), nullptr, 0, &out.errorInfo, TRAILING(in));
}

int32_t callUserPasswordClaim(const CallInputs& in, RemoteServiceRecord&, CallOutputs& out) {
    return wsAgentCalls().userPasswordClaim(LEADING(in), kSoapConfigData, in.oemId, nullptr, 0, &out.errorInfo,
                                            TRAILING(in));
}

int32_t callUserLoginReset(const CallInputs& in, RemoteServiceRecord& r, CallOutputs& out) {
    return wsAgentCalls().userLoginReset(LEADING(in), kSoapConfigData, r.request(9), r.request(10), in.oemId,
                                         r.request(12), r.request(13), r.request(14), nullptr, 0, &out.errorInfo,
                                         ROOM(out.userName), TRAILING(in));
}

// QueryDeviceInfo sends no Name and DevAttr; ConfigureDeviceInfo sends its fields 15 and 26.
int32_t callQueryOrConfigureDeviceInfo(const CallInputs& in, RemoteServiceRecord& r, CallOutputs& out) {
    // Both operations share one export, so the number in the handle's operation decides. On a
    // query the two arguments stay null even if the handle holds items 15 and 26.
    const bool configure = r.operation->number == REMOTE_SERVICE_CONFIGURE_DEVICE_INFO;
    return wsAgentCalls().queryOrConfigureDeviceInfo(
        LEADING(in), kSoapConfigData, r.request(14), in.oemId, configure ? r.request(15) : nullptr,
        configure ? r.request(26) : nullptr, nullptr, 0, &out.errorInfo, ROOM(out.name), ROOM(out.devAttr),
        ROOM(out.platform), ROOM(out.hwCaps), ROOM(out.oemId), ROOM(out.manufacturer), ROOM(out.model),
        ROOM(out.currentFirmwareVersion), ROOM(out.latestFirmwareVersion), &out.transport, ROOM(out.server),
        ROOM(out.user), ROOM(out.password), ROOM(out.filename), TRAILING(in));
}

// The version text comes back in a 64-byte room, of which storeAnswer keeps at most 63 characters.
int32_t callCheckLatestVersion(const CallInputs& in, RemoteServiceRecord& r, CallOutputs& out) {
    return wsAgentCalls().checkLatestVersion(LEADING(in), kSoapConfigData, in.oemId, r.request(10), r.request(11),
                                             r.request(12), nullptr, 0, &out.errorInfo, ROOM(out.latestVersion),
                                             TRAILING(in));
}

} // namespace cloudacct
