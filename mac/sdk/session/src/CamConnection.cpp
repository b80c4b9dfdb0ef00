// The cloud account connection: creation and release, the setters, and the operations with their
// checks, each starting one request and its time-out.
#include "session/CamConnection.h"

#include <any>

#include "session/SipAdapter.h"

namespace vq::sdk {

// Runs the cloud account operations by checking the caller's arguments and state, having
// SoapOperation post the request and guarding it with a time-out timer. Each operation refuses
// with an error code or goes through start, which sends first and then stores the timer in
// opTimer_. That timer also records which operation is pending, so an outcome is matched against
// it before it counts. Objects must come from init: the SoapOperation needs a shared pointer to
// this object as its delegate, and start takes a weak one, neither of which a constructor could
// supply.
std::shared_ptr<CamConnection> CamConnection::init() {
    std::shared_ptr<CamConnection> c(new CamConnection());
    c->soapOp_ = SoapOperation::initWithUrl(soapServiceSettings().endpointUrl, RunLoop::main());
    c->soapOp_->setDelegate(c);
    c->adapter_ = SipAdapter::adapter();
    return c;
}

CamConnection::~CamConnection() {
    // The timer goes first and the request is closed next, so neither can report into an object
    // being torn down.
    stopTimer();
    if (soapOp_) soapOp_->close();
    if (auto a = adapter_.lock()) a->clearResponder();
    SipAdapter::destroyEverything();
}

void CamConnection::setDelegate(const std::shared_ptr<CamConnectionDelegate>& delegate) {
    // An absent delegate leaves the earlier one in place; it does not clear it.
    if (delegate) delegate_ = delegate;
}

void CamConnection::setPlatform(int32_t platform) {
    // Ignored while logged in, because loginSucceeded derives each camera's platformPC from this
    // value. A change made between login and its answer still takes effect.
    if (!isLoggedIn_) platform_ = platform;
}

void CamConnection::setSID(const Text& sid) {
    // The check matters: setFilter clears the filter when given an absent value, so an absent sid
    // must not reach it. An empty text does go through.
    if (sid) soapOp_->setFilter(sid);
}

void CamConnection::setOEMID(const Text& oemId) {
    if (oemId) soapOp_->setOEMID(oemId);
}

void CamConnection::cancel() {
    soapOp_->close();
}

template <typename Send> bool CamConnection::start(int32_t op, double timeoutSec, SdkError* error, Send send) {
    // The starter refuses a text XML cannot carry before anything is sent.
    if (const SdkError e = send(*soapOp_); e != kSdkOk) return refuse(error, e);
    // Captured weakly, since a strong pointer in the timer's handler would keep the connection
    // alive for as long as the timer is held.
    std::weak_ptr<CamConnection> self = weak_from_this();
    // Tied to this object: the time-out of a released connection never runs.
    opTimer_ = RunLoop::main().scheduleTimer(
        timeoutSec, self,
        [self](Timer& t) {
            if (auto c = self.lock()) c->timeout(t);
        },
        std::string(camOperationName(op)));
    // True means only that the request was posted and the timer set; the result arrives later
    // through the delegate.
    return true;
}

void CamConnection::stopTimer() {
    // Besides stopping the clock, dropping the timer ends the pending state: isPendingOp is false
    // for every kind from here on. Nothing happens when no timer is set.
    if (opTimer_) opTimer_->invalidate();
    opTimer_.reset();
}

void CamConnection::timeout(Timer& timer) {
    // A timer that has since been replaced or dropped must not end the operation now pending.
    if (&timer != opTimer_.get()) return;
    // Closed before the failure is reported, so that a late answer cannot follow the time-out.
    soapOp_->close();
    // No longer pending before the delegate hears of it, so that it may start the next operation.
    opTimer_.reset();
    // The pointer form of any_cast gives null for another type instead of throwing. It matches the
    // exact type only, which is why start wraps the name in a std::string.
    const auto* name = std::any_cast<std::string>(&timer.userInfo());
    const std::optional<int32_t> op = name ? camOperationNamed(*name) : std::nullopt;
    if (!op) return;
    // A logout that gets no answer still ends the login locally, as it does in answered and
    // refused; otherwise login would keep refusing with kSdkErrLoggedIn.
    if (*op == kSoapOpLogout) isLoggedIn_ = false;
    fail(*op, kSdkErrTimeout);
}

// ---- the operations, each with its checks in order

bool CamConnection::login(const Text& name, const Text& password, double timeoutSec, SdkError* error) {
    // The order of the checks decides which error is reported: an absent name during a pending
    // operation gives kSdkErrPending, not kSdkErrInvalidArgument.
    if (isLoggedIn_) return refuse(error, kSdkErrLoggedIn);
    if (pending()) return refuse(error, kSdkErrPending);
    if (!name || !password) return refuse(error, kSdkErrInvalidArgument);
    if (!checkTimeout(timeoutSec, error)) return false;
    // Kept because loginSucceeded copies both into every camera it creates.
    soapUsername_ = name;
    soapPassowrd_ = password;
    // Capturing by reference is possible because start calls the lambda before it returns and does
    // not store it.
    return start(kSoapOpLogin, timeoutSec, error, [&](SoapOperation& s) { return s.login(*name, *password); });
}

bool CamConnection::logout(double timeoutSec, SdkError* errorCode) {
    if (!isLoggedIn_) return refuse(errorCode, kSdkErrNotLoggedIn);
    if (pending()) return refuse(errorCode, kSdkErrInvalidArgument);
    if (!checkTimeout(timeoutSec, errorCode)) return false;
    // isLoggedIn_ stays true while the request runs; it is cleared when the logout is answered,
    // refused or timed out.
    return start(kSoapOpLogout, timeoutSec, errorCode, [](SoapOperation& s) { return s.logout(); });
}

bool CamConnection::refreshNetworkDeviceList(double timeoutSec, SdkError* error) {
    if (!isLoggedIn_) return refuse(error, kSdkErrNotLoggedIn);
    if (pending()) return refuse(error, kSdkErrPending);
    if (!checkTimeout(timeoutSec, error)) return false;
    // The answer ends up in mergeDeviceList, which updates the camera list before the delegate is
    // told.
    return start(kSoapOpDeviceList, timeoutSec, error, [](SoapOperation& s) { return s.getDeviceList(); });
}

bool CamConnection::addCamera(const Text& serial, const Text& andVerificationNo, double timeoutSec, SdkError* error) {
    if (!isLoggedIn_) return refuse(error, kSdkErrNotLoggedIn);
    if (pending()) return refuse(error, kSdkErrPending);
    if (!serial || !andVerificationNo) return refuse(error, kSdkErrInvalidArgument);
    if (!checkTimeout(timeoutSec, error)) return false;
    // Success only informs the delegate; the answer path does not add the camera to the list, so
    // it appears there with the next refresh. Removal works the same way.
    return start(kSoapOpAddDevice, timeoutSec, error,
                 [&](SoapOperation& s) { return s.addDevice(*serial, *andVerificationNo); });
}

bool CamConnection::removeCamera(const Text& serial, double timeoutSec, SdkError* error) {
    if (!isLoggedIn_) return refuse(error, kSdkErrNotLoggedIn);
    if (pending()) return refuse(error, kSdkErrPending);
    if (!serial) return refuse(error, kSdkErrInvalidArgument);
    if (!checkTimeout(timeoutSec, error)) return false;
    return start(kSoapOpRemoveDevice, timeoutSec, error, [&](SoapOperation& s) { return s.removeDevice(*serial); });
}

bool CamConnection::registerCamera(const Text& serial, const Text& verCode, const Text& userName, const Text& password,
                                   const Text& attribute, const Text& emailBox, double timeoutSec, SdkError* error) {
    // No login is required here, nor for claimPassword, resetLoginInfo and checkVersion.
    if (pending()) return refuse(error, kSdkErrPending);
    if (!serial || !verCode || !password || !emailBox) return refuse(error, kSdkErrInvalidArgument);
    if (!checkTimeout(timeoutSec, error)) return false;
    // The user name is optional and is sent twice, as the user name and as the device name. With
    // "cam1" both fields hold "cam1"; when it is absent both are empty.
    const std::string user = userName.value_or("");
    return start(kSoapOpRegister, timeoutSec, error, [&](SoapOperation& s) {
        return s.registerCamera(*serial, *verCode, user, *password, *emailBox, user, attribute.value_or(""));
    });
}

bool CamConnection::modifyLoginInfo(const Text& oldPassword, const Text& newPasswd, const Text& email,
                                    double timeoutSec, SdkError* error) {
    if (!isLoggedIn_) return refuse(error, kSdkErrNotLoggedIn);
    if (pending()) return refuse(error, kSdkErrPending);
    // Only absence is refused; an empty text passes this check and is sent.
    if (!oldPassword || !newPasswd || !email) return refuse(error, kSdkErrInvalidArgument);
    if (!checkTimeout(timeoutSec, error)) return false;
    return start(kSoapOpModifyUserInfo, timeoutSec, error,
                 [&](SoapOperation& s) { return s.modifyLoginInfo(*oldPassword, *newPasswd, *email); });
}

bool CamConnection::claimPassword(const Text& account, double timeoutSec, SdkError* error) {
    if (pending()) return refuse(error, kSdkErrPending);
    if (!account) return refuse(error, kSdkErrInvalidArgument);
    if (!checkTimeout(timeoutSec, error)) return false;
    return start(kSoapOpClaimPassword, timeoutSec, error, [&](SoapOperation& s) { return s.claimPassword(*account); });
}

bool CamConnection::resetLoginInfo(const Text& serial, const Text& verificationNo, const Text& username,
                                   const Text& password, const Text& email, double timeoutSec, SdkError* error) {
    if (pending()) return refuse(error, kSdkErrPending);
    if (!serial || !verificationNo || !username || !password || !email) return refuse(error, kSdkErrInvalidArgument);
    if (!checkTimeout(timeoutSec, error)) return false;
    return start(kSoapOpResetLoginInfo, timeoutSec, error,
                 [&](SoapOperation& s) { return s.resetLoginInfo(*serial, *verificationNo, *password, *email); });
}

bool CamConnection::queryDeviceInfo(const Text& serial, double timeoutSec, SdkError* error) {
    if (!isLoggedIn_) return refuse(error, kSdkErrNotLoggedIn);
    if (pending()) return refuse(error, kSdkErrPending);
    if (!serial) return refuse(error, kSdkErrInvalidArgument);
    if (!checkTimeout(timeoutSec, error)) return false;
    return start(kSoapOpQueryDeviceInfo, timeoutSec, error,
                 [&](SoapOperation& s) { return s.queryDeviceInfo(*serial); });
}

bool CamConnection::configureDeviceInfo(const Text& serial, const Text& deviceName, const Text& attribute,
                                        double timeoutSec, SdkError* error) {
    if (!isLoggedIn_) return refuse(error, kSdkErrNotLoggedIn);
    if (pending()) return refuse(error, kSdkErrPending);
    // Only the serial number is required. An absent name or attribute is sent as an empty text, so
    // the request does not tell absent from empty.
    if (!serial) return refuse(error, kSdkErrInvalidArgument);
    if (!checkTimeout(timeoutSec, error)) return false;
    return start(kSoapOpConfigureDeviceInfo, timeoutSec, error, [&](SoapOperation& s) {
        return s.configureDeviceInfo(*serial, deviceName.value_or(""), attribute.value_or(""));
    });
}

bool CamConnection::checkVersion(double timeoutSec, SdkError* error) {
    if (pending()) return refuse(error, kSdkErrPending);
    if (!checkTimeout(timeoutSec, error)) return false;
    return start(kSoapOpCheckVersion, timeoutSec, error, [](SoapOperation& s) { return s.checkClientVersion(); });
}

} // namespace vq::sdk
