/*
 * Builds the XML request of each cloud account operation, posts it over HTTP and hands the answer
 * bytes to the delegate. An operation writes its own fields and passes them to start(), which
 * wraps them in the common envelope, records the kind of request and opens the connection. The
 * connection's callbacks arrive later and use that recorded kind to pick the delegate method. One
 * request is pending at a time, since a new one cancels the one before. Session id, OEM id and
 * filter are read when the fields are written, so they have to be set before the operation is
 * called.
 */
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
// Indexed directly by opType, so the rows must stand in the order of the kSoapOp constants. The
// static_assert below checks the count but not the order: two swapped rows would still compile and
// send one operation under the other's name.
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

// Null for a kind outside the table, negative ones included. envelope() indexes the table without
// this check, so start() must be given a valid kind.
const Kind* kindOf(int32_t opType) {
    return opType >= 0 && opType <= kSoapOpCheckVersion ? &kKinds[opType] : nullptr;
}

} // namespace

SoapServiceSettings soapServiceSettingsFromEnvironment() {
    SoapServiceSettings s;
    // A variable that is unset or empty leaves the struct's default in place.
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
    // The environment is read once, on the first call; later changes to the variables have no
    // effect here.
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
    // Only a missing URL is refused; an empty string still makes an object.
    if (!url) return nullptr;
    return std::shared_ptr<SoapOperation>(new SoapOperation(*url, settings, loop));
}

SoapOperation::SoapOperation(std::string url, const SoapServiceSettings& settings, RunLoop& loop)
    : dstUrl_(std::move(url)), settings_(settings), loop_(loop) {}

SoapOperation::~SoapOperation() {
    // The connection was started with this object as its receiver, so it is cancelled before the
    // object goes.
    close();
}

void SoapOperation::setDelegate(const std::shared_ptr<SoapOperationDelegate>& d) {
    // Null is ignored, so a delegate can be replaced but not removed. It is held weakly: the
    // caller has to keep it alive to get an outcome.
    if (d) delegate_ = d;
}
void SoapOperation::setFilter(const std::optional<std::string>& f) {
    // Unlike the two ids below, a missing value is stored and clears the filter; login then sends
    // an empty FilterContent.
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
    // The search resumes behind the inserted word, so replaced text is not scanned again. With
    // "/soapservice/a" the match is at 1, the result is "/ssservice/a" and the next search starts
    // at 1 + 9 = 10.
    for (size_t p = out.find(from); p != std::string::npos; p = out.find(from, p + to.size()))
        out.replace(p, from.size(), to);
    return out;
}

void SoapOperation::storeCredential(const std::string& user, const std::string& password) {
    // Fixed fields: longer input is cut to 127 bytes.
    std::memset(authUserName_, 0, sizeof authUserName_);
    std::memset(authPassword_, 0, sizeof authPassword_);
    // At most kAuthFieldSize - 1 bytes are copied into the zeroed field, so a terminating zero
    // remains. Without the clearing, "xyz" stored over "abcdef" would read back as "xyzdef".
    std::memcpy(authUserName_, user.data(), std::min(user.size(), kAuthFieldSize - 1));
    std::memcpy(authPassword_, password.data(), std::min(password.size(), kAuthFieldSize - 1));
}

std::optional<std::string> SoapOperation::envelope(int32_t kind, XmlWriter&& fields) const {
    // Checked first because the fields' result is dereferenced further down.
    if (!fields.ok()) return std::nullopt;
    XmlWriter b;
    b.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    b.raw("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
          " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
          " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
          " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns1=\"");
    b.text(settings_.serviceNamespace).raw("\">");
    if (kind != kSoapOpLogin) b.raw("\n");
    b.raw("<SOAP-ENV:Body><ns1:UserOperation><WSRequest>");
    b.element("Version", kProtocolVersion);
    b.element("CharSet", kCharSet);
    b.element("TransactionName", kKinds[kind].transaction);
    b.element("Random", randomHex(16));
    b.raw(*std::move(fields).result());
    b.raw("</WSRequest></ns1:UserOperation></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    return std::move(b).result();
}

// kSdkOk means the request was handed to the connection, not that the service accepted it; that
// outcome comes through the delegate. The kind is recorded after the envelope is built, so a
// refused text leaves a pending request and its kind as they were.
SdkError SoapOperation::start(int32_t kind, XmlWriter&& fields) {
    auto body = envelope(kind, std::move(fields));
    if (!body) return kSdkErrInvalidArgument; // a text XML cannot carry: nothing is sent
    opType_ = kind;
    // Registration and login use the configured URL. The other kinds go to the session path, even
    // those that carry no SessionID, such as the password claim and the version check.
    bool configured = kind == kSoapOpRegister || kind == kSoapOpLogin;
    performHTTPPost(configured ? dstUrl_ : sessionPathUrl(), *body);
    return kSdkOk;
}

void SoapOperation::performHTTPPost(const std::string& url, const std::string& andBody) {
    UrlRequest rq;
    rq.method = "POST";
    rq.url = url;
    rq.headers = {{"Host", settings_.hostHeader}, {"User-Agent", kUserAgent}, {"Content-Type", kContentType}};
    rq.body = andBody;
    rq.idleTimeoutSec = settings_.requestTimeoutSec;
    rq.caFile = settings_.caFile;
    // Answer bytes and the challenge count belong to one request; left over, they would mix two
    // answers or use up the new request's single try at the credential.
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
// Ready-made markup, which is why it is written with raw() and not as an element.
const std::string kEmpty = "<SoapConfigData></SoapConfigData>";
} // namespace

// The camera's serial and verification number become the credential for the HTTP challenge, while
// the new account's name and password travel in the body.
SdkError SoapOperation::registerCamera(const std::string& serial, const std::string& verificationNo,
                                       const std::string& username, const std::string& password,
                                       const std::string& andEmail, const std::string&, const std::string&) {
    XmlWriter f;
    f.raw(kEmpty).element("OEMID", oem(oemID_)).element("UserName", username).element("Password", password);
    f.element("ConfirmPassword", password).element("EMailBox", andEmail);
    // Checked before the credential is stored, so refused fields do not overwrite the one a
    // pending request may still need.
    if (!f.ok()) return kSdkErrInvalidArgument;
    storeCredential(serial, verificationNo);
    return start(kSoapOpRegister, std::move(f));
}

// Neither user name nor password is in the body: they are used when the server challenges the
// connection, the password as its MD5 hex. That is 32 characters, so the field's limit can cut the
// user name but not the hash.
SdkError SoapOperation::login(const std::string& user, const std::string& withPassword) {
    XmlWriter f;
    f.element("FilterType", "1").element("FilterContent", filter_ ? *filter_ : "").raw(kEmpty);
    f.element("OEMID", oem(oemID_));
    if (!f.ok()) return kSdkErrInvalidArgument;
    storeCredential(user, crypto::md5Hex(withPassword));
    return start(kSoapOpLogin, std::move(f));
}

// The stored session id is sent and kept; later operations send it too until setSessionId() gives
// another.
SdkError SoapOperation::logout() {
    XmlWriter f;
    f.raw(kEmpty).element("SessionID", sid(sessionId_)).element("OEMID", oem(oemID_));
    return start(kSoapOpLogout, std::move(f));
}

SdkError SoapOperation::getDeviceList() {
    XmlWriter f;
    f.raw(kEmpty).element("SessionID", sid(sessionId_)).element("OEMID", oem(oemID_));
    return start(kSoapOpDeviceList, std::move(f));
}

SdkError SoapOperation::addDevice(const std::string& serial, const std::string& andVerificationCode) {
    XmlWriter f;
    f.raw(kEmpty).element("SessionID", sid(sessionId_)).element("EquipNo", serial);
    // The code is sent as MD5 hex here, whereas registerCamera() stores it as given for the
    // challenge.
    f.element("EquipAuthenticationCode", crypto::md5Hex(andVerificationCode)).element("OEMID", oem(oemID_));
    return start(kSoapOpAddDevice, std::move(f));
}

SdkError SoapOperation::removeDevice(const std::string& serial) {
    XmlWriter f;
    f.raw(kEmpty).element("SessionID", sid(sessionId_)).element("EquipNo", serial);
    // The element stays in the request but empty: removal takes the serial and the session, not
    // the code.
    f.element("EquipAuthenticationCode", "").element("OEMID", oem(oemID_));
    return start(kSoapOpRemoveDevice, std::move(f));
}

SdkError SoapOperation::modifyLoginInfo(const std::string& oldPassword, const std::string& newPasswd,
                                        const std::string& emailBox) {
    XmlWriter f;
    f.raw(kEmpty).element("SessionID", sid(sessionId_)).element("OEMID", oem(oemID_));
    // Both passwords go as given, not hashed, and the new one also fills the confirmation. The
    // credential kept for challenges does not change here.
    f.element("OldPassword", oldPassword).element("NewPassword", newPasswd).element("ConfirmNewPassword", newPasswd);
    f.element("EMailBox", emailBox);
    return start(kSoapOpModifyUserInfo, std::move(f));
}

SdkError SoapOperation::claimPassword(const std::string& user) {
    XmlWriter f;
    f.raw(kEmpty).element("UserName", user).element("OEMID", oem(oemID_));
    return start(kSoapOpClaimPassword, std::move(f));
}

// Carries no SessionID; the serial and the hashed verification code identify the request instead.
SdkError SoapOperation::resetLoginInfo(const std::string& serial, const std::string& verificationCode,
                                       const std::string& newPassword, const std::string& emailBox) {
    XmlWriter f;
    f.raw(kEmpty).element("EquipNo", serial);
    f.element("EquipAuthenticationCode", crypto::md5Hex(verificationCode)).element("OEMID", oem(oemID_));
    f.element("NewPassword", newPassword).element("ConfirmNewPassword", newPassword).element("EMailBox", emailBox);
    return start(kSoapOpResetLoginInfo, std::move(f));
}

SdkError SoapOperation::queryDeviceInfo(const std::string& serial) {
    XmlWriter f;
    f.raw(kEmpty).element("SessionID", sid(sessionId_)).element("EquipNo", serial).element("OEMID", oem(oemID_));
    return start(kSoapOpQueryDeviceInfo, std::move(f));
}

SdkError SoapOperation::configureDeviceInfo(const std::string& serial, const std::string& devName,
                                            const std::string& attribute) {
    XmlWriter f;
    f.raw(kEmpty).element("SessionID", sid(sessionId_)).element("EquipNo", serial).element("OEMID", oem(oemID_));
    f.element("Name", devName).element("DevAttr", attribute);
    return start(kSoapOpConfigureDeviceInfo, std::move(f));
}

SdkError SoapOperation::checkClientVersion() {
    XmlWriter f;
    f.raw(kEmpty).element("OEMID", oem(oemID_)).element("Name", kClientName).element("Manufacturer", kManufacturer);
    f.element("CurrentVersion", kClientVersion);
    return start(kSoapOpCheckVersion, std::move(f));
}

// Drops a pending request without telling the delegate. Calling it again does nothing, and a new
// operation may follow.
void SoapOperation::close() {
    if (conn_) {
        conn_->cancel();
        conn_.reset();
    }
}

std::optional<UrlCredential> SoapOperation::connectionDidReceiveAuthenticationChallenge(UrlConnection& c,
                                                                                        const UrlAuthChallenge&) {
    // Events of a connection that is no longer the current one are ignored; the callbacks below do
    // the same.
    if (&c != conn_.get()) return std::nullopt;
    ++challengeCount_;
    // The first challenge raises the count to 1 and gets the stored credential. A second one for
    // the same request raises it to 2 and falls through to the failure below.
    if (challengeCount_ == 1) return UrlCredential{authUserName_, authPassword_};
    // The credential was refused: give up this request and report it once.
    challengeCount_ = 0;
    int32_t kind = opType_;
    // Dropped before the delegate is told, so that a new request started from its failure method
    // is not reset afterwards.
    conn_.reset();
    handleAuthError(kind);
    return std::nullopt;
}

void SoapOperation::connectionDidReceiveData(UrlConnection& c, std::string_view data) {
    if (&c != conn_.get()) return;
    // An answer may arrive in several pieces, so each is appended.
    responseData_.insert(responseData_.end(), data.begin(), data.end());
}

void SoapOperation::connectionDidFinishLoading(UrlConnection& c, const std::string&) {
    if (&c != conn_.get()) return;
    // The delegate gets a copy because it may start another operation from its success method,
    // which clears responseData_ while the bytes are still being read.
    std::vector<uint8_t> copy = responseData_;
    conn_.reset();
    // Success here means the load finished; whether the service granted the operation has to be
    // read from the bytes.
    handleAuthSuccess(opType_, copy);
}

void SoapOperation::connectionDidFailWithError(UrlConnection& c, UrlError, const std::string&) {
    // No outcome for a transport failure: the owner's own timer ends the operation.
    if (&c == conn_.get()) conn_.reset();
}

void SoapOperation::handleAuthSuccess(int32_t kind, const std::vector<uint8_t>& d) {
    auto del = delegate_.lock();
    const Kind* k = kindOf(kind);
    // The locked pointer keeps the delegate alive during the call. If it is already gone, the
    // outcome is dropped silently.
    if (del && k) (del.get()->*k->success)(d);
}

void SoapOperation::handleAuthError(int32_t kind) {
    auto del = delegate_.lock();
    const Kind* k = kindOf(kind);
    // Failure methods get this fixed status, not one taken from the answer.
    if (del && k) (del.get()->*k->fail)(kAuthRefusedStatus);
}

} // namespace vq::sdk
