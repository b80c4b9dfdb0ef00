#pragma once
// The cloud account connection: log in and out, the account's cameras, adding, removing, querying
// and renaming a camera, registering an account for a camera, the password operations and the
// client version check. One SOAP request at a time, each guarded by a one-shot timer; the outcome
// is one call of the delegate on the main thread. The connection owns the account's camera
// objects, and the signalling adapter singleton lives from its creation to its release.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "session/CamConnectionCodes.h"
#include "session/CamConnectionDelegate.h"
#include "session/SdkError.h"
#include "session/SoapOperation.h"
#include "session/SoapParser.h"
#include "session/TermDevice.h"

namespace vq::sdk {

class SipAdapter;

class CamConnection : public SoapOperationDelegate, public std::enable_shared_from_this<CamConnection> {
public:
    using Text = std::optional<std::string>;

    // A connection on the endpoint of the cloud settings (soapServiceSettings()), logged out, with
    // no cameras and platform 0; it makes the signalling adapter singleton if there is none.
    static std::shared_ptr<CamConnection> init();
    // Release: forgets the adapter's pending answers and destroys the adapter singleton with
    // everything it owns. Answers and time-outs still queued for this connection never run.
    ~CamConnection() override;
    CamConnection(const CamConnection&) = delete;
    CamConnection& operator=(const CamConnection&) = delete;

    // Held weakly: the delegate (the application's main window) owns the connection. Null leaves
    // the delegate unchanged.
    void setDelegate(const std::shared_ptr<CamConnectionDelegate>& delegate);
    std::shared_ptr<CamConnectionDelegate> delegate() const { return delegate_.lock(); }
    // The client platform code; changed only while logged out. 1 asks the cameras' second stream.
    void setPlatform(int32_t platform);
    int32_t platform() const { return platform_; }
    // The login filter and the vendor code every request carries; absent arguments are ignored.
    void setSID(const Text& sid);
    void setOEMID(const Text& oemId);
    bool isLoggedIn() const { return isLoggedIn_; }
    // Writes the flag only.
    void setIsLoggedIn(bool loggedIn) { isLoggedIn_ = loggedIn; }
    // The account name and password of the latest login call.
    const Text& soapUsername() const { return soapUsername_; }
    const Text& soapPassowrd() const { return soapPassowrd_; }
    // The connection's own list of the account's cameras (not a copy).
    std::vector<TermDeviceRef>& getDeviceArray() { return termArray_; }
    // Gives up the pending request; the pending operation then ends with -1 when its timer fires.
    void cancel();

    // The operations. Each returns YES when its request went out (the out-parameter is left as it
    // is) and NO with the code in error (when given) otherwise; the outcome arrives later through
    // the delegate. Time-outs are in seconds, at least 2.
    bool login(const Text& name, const Text& password, double timeoutSec, SdkError* error);
    bool logout(double timeoutSec, SdkError* errorCode);
    bool refreshNetworkDeviceList(double timeoutSec, SdkError* error);
    bool addCamera(const Text& serial, const Text& andVerificationNo, double timeoutSec, SdkError* error);
    bool removeCamera(const Text& serial, double timeoutSec, SdkError* error);
    // An absent user name or attribute is sent empty; the attribute is not sent at all.
    bool registerCamera(const Text& serial, const Text& verCode, const Text& userName, const Text& password,
                        const Text& attribute, const Text& emailBox, double timeoutSec, SdkError* error);
    bool modifyLoginInfo(const Text& oldPassword, const Text& newPasswd, const Text& email, double timeoutSec,
                         SdkError* error);
    bool claimPassword(const Text& account, double timeoutSec, SdkError* error);
    // The account name is required but not sent.
    bool resetLoginInfo(const Text& serial, const Text& verificationNo, const Text& username, const Text& password,
                        const Text& email, double timeoutSec, SdkError* error);
    bool queryDeviceInfo(const Text& serial, double timeoutSec, SdkError* error);
    // An absent name or attribute is sent empty.
    bool configureDeviceInfo(const Text& serial, const Text& deviceName, const Text& attribute, double timeoutSec,
                             SdkError* error);
    bool checkVersion(double timeoutSec, SdkError* error);

    // The pending operation's timer (its user information is the operation's name), or null.
    const TimerRef& opTimer() const { return opTimer_; }
    // The handler of opTimer: the pending request is cancelled and the operation fails with -1.
    void timeout(Timer& timer);
    SoapOperation& soapOp() { return *soapOp_; }

    // The outcomes of SoapOperation.
    void registerCameraAuthSuccess(const std::vector<uint8_t>& body) override;
    void registerCameraAuthFail(uint64_t status) override;
    void loginAuthSuccess(const std::vector<uint8_t>& body) override;
    void loginAuthFail(uint64_t status) override;
    void logoutAuthSuccess(const std::vector<uint8_t>& body) override;
    void logoutAuthFail(uint64_t status) override;
    void getDeviceListAuthSuccess(const std::vector<uint8_t>& body) override;
    void getDeviceListAuthFail(uint64_t status) override;
    void addDeviceAuthSuccess(const std::vector<uint8_t>& body) override;
    void addDeviceAuthFail(uint64_t status) override;
    void removeDeviceAuthSuccess(const std::vector<uint8_t>& body) override;
    void removeDeviceAuthFail(uint64_t status) override;
    void modifyUserInfoAuthSuccess(const std::vector<uint8_t>& body) override;
    void modifyUserInfoAuthFail(uint64_t status) override;
    void claimPasswordAuthSuccess(const std::vector<uint8_t>& body) override;
    void claimPasswordAuthFail(uint64_t status) override;
    void resetUserLoginInfoAuthSuccess(const std::vector<uint8_t>& body) override;
    void resetUserLoginInfoAuthFail(uint64_t status) override;
    void queryDeviceInfoAuthSuccess(const std::vector<uint8_t>& body) override;
    void queryDeviceInfoAuthFail(uint64_t status) override;
    void configureDeviceInfoAuthSuccess(const std::vector<uint8_t>& body) override;
    void configureDeviceInfoAuthFail(uint64_t status) override;
    void checkClientVersionAuthSuccess(const std::vector<uint8_t>& body) override;
    void checkClientVersionAuthFail(uint64_t status) override;

private:
    CamConnection() = default;

    bool pending() const { return opTimer_ != nullptr; }
    // The pending operation is op.
    bool isPendingOp(int32_t op) const;
    // Sends through the starter and schedules the timer; NO (and -2) when the starter refused.
    template <typename Send> bool start(int32_t op, double timeoutSec, SdkError* error, Send send);
    void stopTimer();
    // An answer body of operation op: the success path, or the failure method with its code.
    void answered(int32_t op, const std::vector<uint8_t>& body);
    void refused(int32_t op);
    void succeed(int32_t op, const SoapParser& parser);
    void fail(int32_t op, SdkError code);
    void loginSucceeded(const SoapParser& parser);
    void mergeDeviceList(const SoapParser& parser);

    bool isLoggedIn_ = false;
    std::weak_ptr<CamConnectionDelegate> delegate_;
    TimerRef opTimer_;
    std::shared_ptr<SoapOperation> soapOp_;
    std::vector<TermDeviceRef> termArray_;
    int32_t platform_ = 0;
    Text soapUsername_;
    Text soapPassowrd_;
    // The adapter made at creation; held weakly so that its release is the singleton's alone.
    std::weak_ptr<SipAdapter> adapter_;
};

} // namespace vq::sdk
