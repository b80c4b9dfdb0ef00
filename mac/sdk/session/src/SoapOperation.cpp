#include "session/SoapOperation.h"

#include "session/XmlText.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "crypto/Crypto.h"
#include "foundation/Random.h"

namespace vq::sdk {

namespace {

constexpr const char* kUserAgent = "qSOAP/1.0";
constexpr const char* kContentType = "text/xml;charset=utf-8";
constexpr const char* kProtocolVersion = "1.0.0";
constexpr const char* kCharSet = "GBK"; // the name this client has always sent; the text is UTF-8
constexpr const char* kClientName = "Mac OS";
constexpr const char* kManufacturer = "qorv";
constexpr const char* kClientVersion = "1.0.0";
constexpr const char* kConfiguredPathWord = "soapservice";
constexpr const char* kSessionPathWord = "ssservice";

// Per kind (opType): the TransactionName and the delegate's success and failure methods.
struct Kind {
    const char* transaction;
    void (SoapOperationDelegate::*success)(const std::vector<uint8_t>&);
    void (SoapOperationDelegate::*fail)(uint64_t);
};
using D = SoapOperationDelegate;
const Kind kKinds[] = {
    {"UserRegistration", &D::registerCameraAuthSuccess, &D::registerCameraAuthFail},
    {"UserLogin", &D::loginAuthSuccess, &D::loginAuthFail},
    {"UserLogout", &D::logoutAuthSuccess, &D::logoutAuthFail},
    {"QueryUserDeviceList", &D::getDeviceListAuthSuccess, &D::getDeviceListAuthFail},
    {"AddDevice", &D::addDeviceAuthSuccess, &D::addDeviceAuthFail},
    {"RemoveDevice", &D::removeDeviceAuthSuccess, &D::removeDeviceAuthFail},
    {"UserInfoModification", &D::modifyUserInfoAuthSuccess, &D::modifyUserInfoAuthFail},
    {"UserPasswordClaim", &D::claimPasswordAuthSuccess, &D::claimPasswordAuthFail},
    {"UserLoginReset", &D::resetUserLoginInfoAuthSuccess, &D::resetUserLoginInfoAuthFail},
    {"QueryDeviceInfo", &D::queryDeviceInfoAuthSuccess, &D::queryDeviceInfoAuthFail},
    {"ConfigureDeviceInfo", &D::configureDeviceInfoAuthSuccess, &D::configureDeviceInfoAuthFail},
    {"CheckLatestVersion", &D::checkClientVersionAuthSuccess, &D::checkClientVersionAuthFail},
};
static_assert(std::size(kKinds) == kSoapOpCheckVersion + 1);

const Kind* kindOf(int32_t opType) {
    return opType >= 0 && opType <= kSoapOpCheckVersion ? &kKinds[opType] : nullptr;
}

std::string el(const char* name, std::string_view value) {
    return std::string("<") + name + ">" + xmlEscape(value) + "</" + name + ">";
}

} // namespace

SoapServiceSettings soapServiceSettingsFromEnvironment() {
    SoapServiceSettings s;
    auto take = [](const char* name, std::string& into) {
        const char* v = std::getenv(name);
        if (v && *v) into = v;
    };
    take("VQ_CLOUD_ENDPOINT", s.endpointUrl);
    take("VQ_CLOUD_HOST", s.hostHeader);
    take("VQ_CLOUD_NAMESPACE", s.serviceNamespace);
    take("VQ_CLOUD_CA_FILE", s.caFile);
    return s;
}

SoapServiceSettings& soapServiceSettings() {
    static SoapServiceSettings s = soapServiceSettingsFromEnvironment();
    return s;
}

const char* soapTransactionName(int32_t opType) {
    const Kind* k = kindOf(opType);
    return k ? k->transaction : nullptr;
}

std::shared_ptr<SoapOperation> SoapOperation::initWithUrl(const std::optional<std::string>& url, RunLoop& loop) {
    return initWithUrl(url, soapServiceSettings(), loop);
}

std::shared_ptr<SoapOperation> SoapOperation::initWithUrl(const std::optional<std::string>& url,
                                                          const SoapServiceSettings& settings, RunLoop& loop) {
    if (!url) return nullptr;
    return std::shared_ptr<SoapOperation>(new SoapOperation(*url, settings, loop));
}

SoapOperation::SoapOperation(std::string url, const SoapServiceSettings& settings, RunLoop& loop)
    : dstUrl_(std::move(url)), settings_(settings), loop_(loop) {}

SoapOperation::~SoapOperation() {
    close();
}

void SoapOperation::setDelegate(const std::shared_ptr<SoapOperationDelegate>& d) {
    if (d) delegate_ = d;
}
void SoapOperation::setFilter(const std::optional<std::string>& f) {
    filter_ = f;
}
void SoapOperation::setSessionId(const std::optional<std::string>& s) {
    if (s) sessionId_ = s;
}
void SoapOperation::setOEMID(const std::optional<std::string>& oem) {
    if (oem) oemID_ = oem;
}

std::string SoapOperation::sessionPathUrl() const {
    std::string out = dstUrl_;
    const std::string from = kConfiguredPathWord, to = kSessionPathWord;
    for (size_t p = out.find(from); p != std::string::npos; p = out.find(from, p + to.size()))
        out.replace(p, from.size(), to);
    return out;
}

void SoapOperation::storeCredential(const std::string& user, const std::string& password) {
    // Fixed fields: longer input is cut to 127 bytes.
    std::memset(authUserName_, 0, sizeof authUserName_);
    std::memset(authPassword_, 0, sizeof authPassword_);
    std::memcpy(authUserName_, user.data(), std::min(user.size(), kAuthFieldSize - 1));
    std::memcpy(authPassword_, password.data(), std::min(password.size(), kAuthFieldSize - 1));
}

std::string SoapOperation::envelope(int32_t kind, const std::string& fields) const {
    std::string b;
    b.reserve(1024 + fields.size());
    b += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    b += "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
         " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns1=\"";
    b += xmlEscape(settings_.serviceNamespace);
    b += "\">";
    if (kind != kSoapOpLogin) b += "\n";
    b += "<SOAP-ENV:Body><ns1:UserOperation><WSRequest>";
    b += el("Version", kProtocolVersion);
    b += el("CharSet", kCharSet);
    b += el("TransactionName", kKinds[kind].transaction);
    b += el("Random", randomHex(16));
    b += fields;
    b += "</WSRequest></ns1:UserOperation></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return b;
}

void SoapOperation::start(int32_t kind, const std::string& fields) {
    opType_ = kind;
    std::string body = envelope(kind, fields);
    bool configured = kind == kSoapOpRegister || kind == kSoapOpLogin;
    performHTTPPost(configured ? dstUrl_ : sessionPathUrl(), body);
}

void SoapOperation::performHTTPPost(const std::string& url, const std::string& andBody) {
    UrlRequest rq;
    rq.method = "POST";
    rq.url = url;
    rq.headers = {{"Host", settings_.hostHeader}, {"User-Agent", kUserAgent}, {"Content-Type", kContentType}};
    rq.body = andBody;
    rq.idleTimeoutSec = settings_.requestTimeoutSec;
    rq.caFile = settings_.caFile;
    responseData_.clear();
    challengeCount_ = 0;
    lastBody_ = andBody;
    // A connection still pending is abandoned with its reference: its outcome must never be
    // delivered under the new request's kind.
    if (conn_) conn_->cancel();
    conn_ = UrlConnection::start(std::move(rq), this, loop_);
}

namespace {
std::string oem(const std::optional<std::string>& o) {
    return o ? *o : "0";
}
std::string sid(const std::optional<std::string>& s) {
    return s ? *s : "";
}
const std::string kEmpty = "<SoapConfigData></SoapConfigData>";
} // namespace

void SoapOperation::registerCamera(const std::string& serial, const std::string& verificationNo,
                                   const std::string& username, const std::string& password,
                                   const std::string& andEmail, const std::string&, const std::string&) {
    storeCredential(serial, verificationNo);
    start(kSoapOpRegister, kEmpty + el("OEMID", oem(oemID_)) + el("UserName", username) + el("Password", password) +
                               el("ConfirmPassword", password) + el("EMailBox", andEmail));
}

void SoapOperation::login(const std::string& user, const std::string& withPassword) {
    storeCredential(user, crypto::md5Hex(withPassword));
    start(kSoapOpLogin,
          el("FilterType", "1") + el("FilterContent", filter_ ? *filter_ : "") + kEmpty + el("OEMID", oem(oemID_)));
}

void SoapOperation::logout() {
    start(kSoapOpLogout, kEmpty + el("SessionID", sid(sessionId_)) + el("OEMID", oem(oemID_)));
}

void SoapOperation::getDeviceList() {
    start(kSoapOpDeviceList, kEmpty + el("SessionID", sid(sessionId_)) + el("OEMID", oem(oemID_)));
}

void SoapOperation::addDevice(const std::string& serial, const std::string& andVerificationCode) {
    start(kSoapOpAddDevice, kEmpty + el("SessionID", sid(sessionId_)) + el("EquipNo", serial) +
                                el("EquipAuthenticationCode", crypto::md5Hex(andVerificationCode)) +
                                el("OEMID", oem(oemID_)));
}

void SoapOperation::removeDevice(const std::string& serial) {
    start(kSoapOpRemoveDevice, kEmpty + el("SessionID", sid(sessionId_)) + el("EquipNo", serial) +
                                   el("EquipAuthenticationCode", "") + el("OEMID", oem(oemID_)));
}

void SoapOperation::modifyLoginInfo(const std::string& oldPassword, const std::string& newPasswd,
                                    const std::string& emailBox) {
    start(kSoapOpModifyUserInfo, kEmpty + el("SessionID", sid(sessionId_)) + el("OEMID", oem(oemID_)) +
                                     el("OldPassword", oldPassword) + el("NewPassword", newPasswd) +
                                     el("ConfirmNewPassword", newPasswd) + el("EMailBox", emailBox));
}

void SoapOperation::claimPassword(const std::string& user) {
    start(kSoapOpClaimPassword, kEmpty + el("UserName", user) + el("OEMID", oem(oemID_)));
}

void SoapOperation::resetLoginInfo(const std::string& serial, const std::string& verificationCode,
                                   const std::string& newPassword, const std::string& emailBox) {
    start(kSoapOpResetLoginInfo, kEmpty + el("EquipNo", serial) +
                                     el("EquipAuthenticationCode", crypto::md5Hex(verificationCode)) +
                                     el("OEMID", oem(oemID_)) + el("NewPassword", newPassword) +
                                     el("ConfirmNewPassword", newPassword) + el("EMailBox", emailBox));
}

void SoapOperation::queryDeviceInfo(const std::string& serial) {
    start(kSoapOpQueryDeviceInfo,
          kEmpty + el("SessionID", sid(sessionId_)) + el("EquipNo", serial) + el("OEMID", oem(oemID_)));
}

void SoapOperation::configureDeviceInfo(const std::string& serial, const std::string& devName,
                                        const std::string& attribute) {
    start(kSoapOpConfigureDeviceInfo, kEmpty + el("SessionID", sid(sessionId_)) + el("EquipNo", serial) +
                                          el("OEMID", oem(oemID_)) + el("Name", devName) + el("DevAttr", attribute));
}

void SoapOperation::checkClientVersion() {
    start(kSoapOpCheckVersion, kEmpty + el("OEMID", oem(oemID_)) + el("Name", kClientName) +
                                   el("Manufacturer", kManufacturer) + el("CurrentVersion", kClientVersion));
}

void SoapOperation::close() {
    if (conn_) {
        conn_->cancel();
        conn_.reset();
    }
}

std::optional<UrlCredential> SoapOperation::connectionDidReceiveAuthenticationChallenge(UrlConnection& c,
                                                                                        const UrlAuthChallenge&) {
    if (&c != conn_.get()) return std::nullopt;
    ++challengeCount_;
    if (challengeCount_ == 1) return UrlCredential{authUserName_, authPassword_};
    // The credential was refused: give up this request and report it once.
    challengeCount_ = 0;
    int32_t kind = opType_;
    conn_.reset();
    handleAuthError(kind);
    return std::nullopt;
}

void SoapOperation::connectionDidReceiveResponse(UrlConnection& c, const UrlResponse& r) {
    if (&c != conn_.get() || r.statusCode != static_cast<long>(kAuthRefusedStatus)) return;
    // A 401 that reaches us carried no challenge we could answer: the service refused the request,
    // which is the failure with that status, not an answer body.
    int32_t kind = opType_;
    conn_->cancel();
    conn_.reset();
    handleAuthError(kind);
}

void SoapOperation::connectionDidReceiveData(UrlConnection& c, std::string_view data) {
    if (&c != conn_.get()) return;
    responseData_.insert(responseData_.end(), data.begin(), data.end());
}

void SoapOperation::connectionDidFinishLoading(UrlConnection& c, const std::string&) {
    if (&c != conn_.get()) return;
    std::vector<uint8_t> copy = responseData_;
    conn_.reset();
    handleAuthSuccess(opType_, copy);
}

void SoapOperation::connectionDidFailWithError(UrlConnection& c, UrlError, const std::string&) {
    // No outcome for a transport failure: the owner's own timer ends the operation.
    if (&c == conn_.get()) conn_.reset();
}

void SoapOperation::handleAuthSuccess(int32_t kind, const std::vector<uint8_t>& d) {
    auto del = delegate_.lock();
    const Kind* k = kindOf(kind);
    if (del && k) (del.get()->*k->success)(d);
}

void SoapOperation::handleAuthError(int32_t kind) {
    auto del = delegate_.lock();
    const Kind* k = kindOf(kind);
    if (del && k) (del.get()->*k->fail)(kAuthRefusedStatus);
}

} // namespace vq::sdk
