// The cloud account connection's outcomes: the answers of SoapOperation read and mapped, the
// camera list built at login and merged at every refresh.
#include <algorithm>
#include <any>
#include <iterator>
#include <string_view>

#include "session/CamConnection.h"
#include "session/TermDeviceCamConnection.h"

namespace vq::sdk {

namespace {

// Per operation, in request-kind order: the delegate's success and failure methods. The camera
// query's success carries the answer and is called on its own.
struct Outcome {
    // Null where the success method takes a parameter and so does not fit this type; test it
    // before calling.
    void (CamConnectionDelegate::*success)();
    // Must be set in every row, since fail calls it without a null test.
    void (CamConnectionDelegate::*failure)(int64_t);
};
using D = CamConnectionDelegate;
// Indexed directly by request kind, so the order is part of the contract: row 3 serves
// kSoapOpDeviceList. Two swapped rows would still compile and would call the wrong delegate
// methods.
const Outcome kOutcomes[] = {
    {&D::onRegisterDeviceSuccess, &D::onRegisterDeviceFail},
    {&D::onLoginSuccess, &D::onLoginFail},
    {&D::onLogoutSuccess, &D::onLogoutFail},
    {&D::onRefreshNetworkDeviceListSuccess, &D::onRefreshNetworkDeviceListFail},
    {&D::onAddDeviceSuccess, &D::onAddDeviceFail},
    {&D::onRemoveDeviceSuccess, &D::onRemoveDeviceFail},
    {&D::onModifyLoginInfoSuccess, &D::onModifyLoginInfoFail},
    {&D::onClaimPasswordSuccess, &D::onClaimPasswordFail},
    {&D::onResetLoginInfoSuccess, &D::onResetLoginInfoFail},
    {nullptr, &D::onQueryDeviceInfoFail},
    {&D::onConfigureDeviceInfoSuccess, &D::onConfigureDeviceInfoFail},
    {&D::onCheckVersionSuccess, &D::onCheckVersionFail},
};
// Twelve rows for kinds 0 to 11. This catches a missing or surplus row, but not a misplaced one.
static_assert(std::size(kOutcomes) == kSoapOpCheckVersion + 1);

// Null for a kind outside the table, such as -1; callers test for it before using the row.
const Outcome* outcomeOf(int32_t op) {
    return op >= 0 && op <= kSoapOpCheckVersion ? &kOutcomes[op] : nullptr;
}

// A camera without a device number matches no serial, not even an empty one.
bool carries(const std::vector<TermDeviceRef>& list, const std::string& serial) {
    return std::any_of(list.begin(), list.end(), [&](const TermDeviceRef& d) { return d->deviceNumber == serial; });
}

} // namespace

// An outcome belongs to the pending operation; any other is stale and dropped.
#define VQ_OUTCOME(kind, name)                                                                                         \
    void CamConnection::name##AuthSuccess(const std::vector<uint8_t>& body) {                                          \
        if (isPendingOp(kind)) answered(kind, body);                                                                   \
    }                                                                                                                  \
    void CamConnection::name##AuthFail(uint64_t) {                                                                     \
        if (isPendingOp(kind)) refused(kind);                                                                          \
    }
// Each line defines the two SoapOperationDelegate overrides of one transaction, so the name must
// be the prefix used there. The kind must belong to that name, or isPendingOp would drop the real
// outcome as stale. The HTTP status given to the failure method is not used.
VQ_OUTCOME(kSoapOpRegister, registerCamera)
VQ_OUTCOME(kSoapOpLogin, login)
VQ_OUTCOME(kSoapOpLogout, logout)
VQ_OUTCOME(kSoapOpDeviceList, getDeviceList)
VQ_OUTCOME(kSoapOpAddDevice, addDevice)
VQ_OUTCOME(kSoapOpRemoveDevice, removeDevice)
VQ_OUTCOME(kSoapOpModifyUserInfo, modifyUserInfo)
VQ_OUTCOME(kSoapOpClaimPassword, claimPassword)
VQ_OUTCOME(kSoapOpResetLoginInfo, resetUserLoginInfo)
VQ_OUTCOME(kSoapOpQueryDeviceInfo, queryDeviceInfo)
VQ_OUTCOME(kSoapOpConfigureDeviceInfo, configureDeviceInfo)
VQ_OUTCOME(kSoapOpCheckVersion, checkClientVersion)
#undef VQ_OUTCOME

bool CamConnection::isPendingOp(int32_t op) const {
    // Without a timer nothing is pending, so outcomes arriving after a time-out are dropped.
    if (!opTimer_) return false;
    const auto* name = std::any_cast<std::string>(&opTimer_->userInfo());
    // An unknown name yields no kind and therefore equals none. If a login outcome arrives while a
    // logout is pending, kind 2 is compared with 1 and the outcome is dropped.
    return name && camOperationNamed(*name) == op;
}

void CamConnection::refused(int32_t op) {
    // Stopped before the delegate is called, so that it can start the next operation from its
    // failure method.
    stopTimer();
    if (op == kSoapOpLogout) isLoggedIn_ = false;
    fail(op, camRefusedCredentialError(op));
}

// Reached for any complete body whatever its HTTP status, so success is judged from the content
// alone.
void CamConnection::answered(int32_t op, const std::vector<uint8_t>& body) {
    stopTimer();
    // Done before the body is read: an error code or an unreadable answer to a logout also leaves
    // the connection logged out.
    if (op == kSoapOpLogout) isLoggedIn_ = false;
    SoapParser parser;
    // Stays kSdkOk only if the body parses and its Code is exactly "0". Well-formed XML without a
    // Code parses, but is no success, and goes to the error mapping as -1.
    SdkError code = kSdkOk;
    // An answer that cannot be read is a failure for every operation: a login must not count as
    // done without a session and without its cameras.
    if (!parser.parse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size())))
        code = kSdkErrOther;
    else if (!parser.responseSuccess())
        code = camServiceCodeToSdkError(op, parser.getErrorCode());
    if (code == kSdkOk)
        succeed(op, parser);
    else
        fail(op, code);
}

void CamConnection::fail(int32_t op, SdkError code) {
    const Outcome* o = outcomeOf(op);
    // The local d holds the delegate during the call. The raw pointer is needed because a shared
    // pointer has no ->* operator; o->failure binds first and selects the method.
    if (auto d = delegate(); d && o) (d.get()->*o->failure)(code);
}

void CamConnection::succeed(int32_t op, const SoapParser& parser) {
    // Three kinds need the answer's content; the others only have their success method called from
    // the table.
    switch (op) {
    case kSoapOpLogin:
        loginSucceeded(parser);
        return;
    case kSoapOpDeviceList:
        mergeDeviceList(parser);
        return;
    case kSoapOpQueryDeviceInfo:
        if (auto d = delegate()) d->onQueryDeviceInfoSuccess(parser.getGeneralAttribute());
        return;
    default:
        const Outcome* o = outcomeOf(op);
        if (auto d = delegate(); d && o && o->success) (d.get()->*o->success)();
    }
}

void CamConnection::loginSucceeded(const SoapParser& parser) {
    // Session and camera list are also in place before onLoginSuccess, so the delegate can read
    // the list or start a logged-in operation from inside that call.
    isLoggedIn_ = true;
    soapOp_->setSessionId(parser.getSessionId());
    std::vector<TermDeviceRef> cameras;
    for (const std::string& serial : parser.getDeviceNumberArray()) {
        TermDeviceRef d = TermDeviceCamConnection::createDeviceWithDeviceNumber(serial, parser);
        // Platform 1 gives false, any other value true. The camera's own platform, set below,
        // comes from the answer and not from platform_.
        d->platformPC = platform_ != 1;
        d->username = soapUsername_;
        d->password = soapPassowrd_;
        d->platform = parser.attributeOfDevice(serial, std::string("Platform"));
        cameras.push_back(std::move(d));
    }
    // A login replaces the whole list with new objects, unlike a refresh, which keeps the existing
    // ones.
    termArray_ = std::move(cameras);
    if (auto d = delegate()) d->onLoginSuccess();
}

// Merged into the objects there are, so that open views keep theirs.
void CamConnection::mergeDeviceList(const SoapParser& parser) {
    const std::vector<std::string> serials = parser.getDeviceNumberArray();
    // A copy, because both loops change termArray_ and iterating over it directly would invalidate
    // the iterators. It also keeps the cameras just added out of the second loop.
    const std::vector<TermDeviceRef> current = termArray_;
    // New cameras go to the end in answer order. With A and B listed and B and C answered, C is
    // appended, A is then removed and B is updated in place, leaving B and C.
    for (const std::string& serial : serials)
        if (!carries(current, serial))
            termArray_.push_back(TermDeviceCamConnection::createDeviceWithDeviceNumber(serial, parser));
    for (const TermDeviceRef& d : current) {
        // A camera without a number cannot be matched and is removed too; testing that first also
        // allows the dereference below. An answer without devices empties the list.
        if (!d->deviceNumber || std::find(serials.begin(), serials.end(), *d->deviceNumber) == serials.end()) {
            termArray_.erase(std::remove(termArray_.begin(), termArray_.end(), d), termArray_.end());
            continue;
        }
        // Serves only for comparison and as the source of new values; it never enters the list.
        const TermDeviceRef fresh = TermDeviceCamConnection::createDeviceWithDeviceNumber(*d->deviceNumber, parser);
        if (TermDeviceCamConnection::isTheSameConfigure(*fresh, *d)) {
            // The name is taken over without a change notification.
            d->deviceName = fresh->deviceName;
        } else {
            // Copied before the notification, so that whoever reacts to it reads the new
            // configuration.
            TermDeviceCamConnection::copyConfigure(*d, *fresh);
            d->notifyConfigureChange();
        }
    }
    // Reported once after the whole merge, even when nothing changed.
    if (auto d = delegate()) d->onRefreshNetworkDeviceListSuccess();
}

} // namespace vq::sdk
