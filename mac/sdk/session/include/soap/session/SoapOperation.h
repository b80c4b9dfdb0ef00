#pragma once
// The cloud account protocol's request side: SoapOperation writes one SOAP request at a time,
// posts it, answers the service's HTTP digest challenge and hands the raw answer (or a refused
// credential) to its delegate, on the run loop it was created with (the main loop by default).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "foundation/UrlLoader.h"
#include "session/SdkError.h"
#include "session/XmlText.h"

namespace vq::sdk {

// Deployment settings of the cloud service. The endpoint carries passwords in its body, so a
// deployment should give an https endpoint; the protocol itself is unchanged by that.
struct SoapServiceSettings {
    std::string endpointUrl = "http://soap.vistelo-cloud.example/ipcam/soapservice";
    std::string hostHeader = "www.vistelo-cloud.example"; // the service's virtual host name
    std::string serviceNamespace = "http://www.vistelo-cloud.example/UserService/";
    double requestTimeoutSec = 5; // seconds without progress
    std::string caFile;           // https: trusted certificates (PEM); empty: the system's
};
// The defaults above, each replaced by its environment variable when that is set and not empty:
// VQ_CLOUD_ENDPOINT, VQ_CLOUD_HOST, VQ_CLOUD_NAMESPACE, VQ_CLOUD_CA_FILE.
SoapServiceSettings soapServiceSettingsFromEnvironment();
// Process-wide settings (from the environment at first use); each SoapOperation takes a copy
// when it is created.
SoapServiceSettings& soapServiceSettings();

// Outcomes, one pair per transaction. A success method receives the complete answer body (a
// private copy) whatever its HTTP status, a 401 without a challenge included; a failure method
// receives 401 only when the credential was refused (a second challenge within one request).
// Methods not overridden receive nothing.
class SoapOperationDelegate {
public:
    virtual ~SoapOperationDelegate() = default;
    virtual void registerCameraAuthSuccess(const std::vector<uint8_t>&) {}
    virtual void registerCameraAuthFail(uint64_t) {}
    virtual void loginAuthSuccess(const std::vector<uint8_t>&) {}
    virtual void loginAuthFail(uint64_t) {}
    virtual void logoutAuthSuccess(const std::vector<uint8_t>&) {}
    virtual void logoutAuthFail(uint64_t) {}
    virtual void getDeviceListAuthSuccess(const std::vector<uint8_t>&) {}
    virtual void getDeviceListAuthFail(uint64_t) {}
    virtual void addDeviceAuthSuccess(const std::vector<uint8_t>&) {}
    virtual void addDeviceAuthFail(uint64_t) {}
    virtual void removeDeviceAuthSuccess(const std::vector<uint8_t>&) {}
    virtual void removeDeviceAuthFail(uint64_t) {}
    virtual void modifyUserInfoAuthSuccess(const std::vector<uint8_t>&) {}
    virtual void modifyUserInfoAuthFail(uint64_t) {}
    virtual void claimPasswordAuthSuccess(const std::vector<uint8_t>&) {}
    virtual void claimPasswordAuthFail(uint64_t) {}
    virtual void resetUserLoginInfoAuthSuccess(const std::vector<uint8_t>&) {}
    virtual void resetUserLoginInfoAuthFail(uint64_t) {}
    virtual void queryDeviceInfoAuthSuccess(const std::vector<uint8_t>&) {}
    virtual void queryDeviceInfoAuthFail(uint64_t) {}
    virtual void configureDeviceInfoAuthSuccess(const std::vector<uint8_t>&) {}
    virtual void configureDeviceInfoAuthFail(uint64_t) {}
    virtual void checkClientVersionAuthSuccess(const std::vector<uint8_t>&) {}
    virtual void checkClientVersionAuthFail(uint64_t) {}
};

// Request kinds (opType).
enum SoapOpType : int32_t {
    kSoapOpRegister = 0,
    kSoapOpLogin = 1,
    kSoapOpLogout = 2,
    kSoapOpDeviceList = 3,
    kSoapOpAddDevice = 4,
    kSoapOpRemoveDevice = 5,
    kSoapOpModifyUserInfo = 6,
    kSoapOpClaimPassword = 7,
    kSoapOpResetLoginInfo = 8,
    kSoapOpQueryDeviceInfo = 9,
    kSoapOpConfigureDeviceInfo = 10,
    kSoapOpCheckVersion = 11,
};
// The TransactionName of a kind, or nothing outside 0..11.
const char* soapTransactionName(int32_t opType);

class SoapOperation : private UrlConnectionDelegate {
public:
    static constexpr size_t kAuthFieldSize = 128; // 127 bytes of UTF-8 and a zero
    static constexpr uint64_t kAuthRefusedStatus = 401;

    // The object on url, or nothing when url is absent. Settings other than the URL come from
    // soapServiceSettings() (or the given copy).
    static std::shared_ptr<SoapOperation> initWithUrl(const std::optional<std::string>& url,
                                                      RunLoop& loop = RunLoop::main());
    static std::shared_ptr<SoapOperation> initWithUrl(const std::optional<std::string>& url,
                                                      const SoapServiceSettings& settings,
                                                      RunLoop& loop = RunLoop::main());
    ~SoapOperation() override;
    SoapOperation(const SoapOperation&) = delete;
    SoapOperation& operator=(const SoapOperation&) = delete;

    // Absent (null) leaves the delegate unchanged. Held weakly: outcomes for a delegate that is
    // gone are dropped (the delegate usually owns this object).
    void setDelegate(const std::shared_ptr<SoapOperationDelegate>& d);
    void setFilter(const std::optional<std::string>& f);    // absent clears
    void setSessionId(const std::optional<std::string>& s); // absent: unchanged
    void setOEMID(const std::optional<std::string>& oem);   // absent: unchanged

    // The starters: each builds its body and posts it at once. They return 0, or -2 (nothing is
    // sent, nothing stored) when a text is one XML cannot carry (a C0 control other than tab, line
    // feed and carriage return, or not UTF-8): a request never carries other data than the caller's.
    SdkError registerCamera(const std::string& serial, const std::string& verificationNo, const std::string& username,
                            const std::string& password, const std::string& andEmail, const std::string& devName,
                            const std::string& atribute);
    SdkError login(const std::string& user, const std::string& withPassword);
    SdkError logout();
    SdkError getDeviceList();
    SdkError addDevice(const std::string& serial, const std::string& andVerificationCode);
    SdkError removeDevice(const std::string& serial);
    SdkError modifyLoginInfo(const std::string& oldPassword, const std::string& newPasswd, const std::string& emailBox);
    SdkError claimPassword(const std::string& user);
    SdkError resetLoginInfo(const std::string& serial, const std::string& verificationCode,
                            const std::string& newPassword, const std::string& emailBox);
    SdkError queryDeviceInfo(const std::string& serial);
    SdkError configureDeviceInfo(const std::string& serial, const std::string& devName, const std::string& attribute);
    SdkError checkClientVersion();
    // Cancels the pending request; no delegate method follows.
    void close();

    // Inner steps.
    void performHTTPPost(const std::string& url, const std::string& andBody);
    void handleAuthSuccess(int32_t kind, const std::vector<uint8_t>& andData);
    void handleAuthError(int32_t kind);

    // State, for the owner and tests.
    const std::string& dstUrl() const { return dstUrl_; }
    std::string sessionPathUrl() const;
    const char* authUserName() const { return authUserName_; }
    const char* authPassword() const { return authPassword_; }
    const std::optional<std::string>& sessionId() const { return sessionId_; }
    int32_t challengeCount() const { return challengeCount_; }
    int32_t opType() const { return opType_; }
    bool isPending() const { return conn_ != nullptr; }
    const std::string& lastRequestBody() const { return lastBody_; }
    SoapServiceSettings& settings() { return settings_; }

private:
    SoapOperation(std::string url, const SoapServiceSettings& settings, RunLoop& loop);
    SdkError start(int32_t kind, XmlWriter&& fields);
    std::optional<std::string> envelope(int32_t kind, XmlWriter&& fields) const;
    void storeCredential(const std::string& user, const std::string& password);

    std::optional<UrlCredential> connectionDidReceiveAuthenticationChallenge(UrlConnection& c,
                                                                             const UrlAuthChallenge& ch) override;
    void connectionDidReceiveData(UrlConnection& c, std::string_view data) override;
    void connectionDidFinishLoading(UrlConnection& c, const std::string& body) override;
    void connectionDidFailWithError(UrlConnection& c, UrlError e, const std::string& detail) override;

    std::string dstUrl_;
    char authUserName_[kAuthFieldSize] = {};
    char authPassword_[kAuthFieldSize] = {};
    std::optional<std::string> sessionId_;
    std::optional<std::string> oemID_;
    std::optional<std::string> filter_;
    std::weak_ptr<SoapOperationDelegate> delegate_;
    std::shared_ptr<UrlConnection> conn_;
    std::vector<uint8_t> responseData_;
    int32_t challengeCount_ = 0;
    int32_t opType_ = -1;
    SoapServiceSettings settings_;
    RunLoop& loop_;
    std::string lastBody_;
};

} // namespace vq::sdk
