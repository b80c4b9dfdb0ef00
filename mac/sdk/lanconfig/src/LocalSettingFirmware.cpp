// The firmware part of LocalSetting: the image check of a file, the multipart upload to the
// camera's web server (TCP port 112) and the progress query, each through an UpdateFirmConnection.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "foundation/NetInterfaces.h"
#include "foundation/Random.h"
#include "fwimage/FirmwareImage.h"
#include "lanconfig/LocalSetting.h"

namespace vq::lan {

namespace {

constexpr const char* kUploadUrl = "http://%s:112/cgi-bin/CgiUpdateSet";
constexpr const char* kProgressUrl = "http://%s:112/cgi-bin/CgiUpdateProcess";
constexpr double kRequestTimeoutSec = 5; // without a byte moved either way, not for the whole transfer
constexpr const char* kDashes = "-----------------------------"; // 29: two of the delimiter, 27 of the boundary

std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string lastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name in the part header as browsers write it: a double quote, CR and LF percent-encoded,
// so no name can end the quoted text or the header line.
std::string partHeaderName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

std::string urlFor(const char* format, const std::string& ip) {
    char url[96];
    std::snprintf(url, sizeof url, format, ip.c_str());
    return url;
}

LanDict record(const std::optional<fw::FirmwareInfo>& info, const std::string& path) {
    LanDict r{{"query firm result", info.has_value()}};
    if (!info) return r;
    r["firm model"] = info->model;
    r["firm version"] = info->version;
    if (info->platform) r["firm platform"] = *info->platform;
    r["firm file name"] = lastComponent(path);
    return r;
}

std::string basicAuthorization(const sdk::TermDevice& device) {
    return "Basic " + lanAuthText(device.localUsername.value_or(""), device.localPassword.value_or(""));
}

bool isDottedQuad(const std::string& text) {
    in_addr a{};
    return net::parseDotted(text, &a);
}

} // namespace

LanDict LocalSetting::queryFirmInfoOld(const std::string& firmPath) {
    auto bytes = readWholeFile(firmPath);
    return record(bytes ? fw::checkOldImage(*bytes) : std::nullopt, firmPath);
}

LanDict LocalSetting::queryFirmInfo(const std::string& firmPath) {
    auto bytes = readWholeFile(firmPath);
    return record(bytes ? fw::checkImage(*bytes) : std::nullopt, firmPath);
}

bool LocalSetting::updateFirm(const TermDeviceRef& device, const std::string& firmPath, SdkError* error) {
    // The address goes into the URL: only a dotted quad, so nothing else can be addressed.
    if (!device || !device->localIp || !device->localUsername || !device->localPassword ||
        !isDottedQuad(*device->localIp))
        return sdk::refuse(error, sdk::kSdkErrInvalidArgument);
    struct stat st {};
    if (::stat(firmPath.c_str(), &st) != 0) return sdk::refuse(error, sdk::kSdkErrNoFile);
    // Read once: the bytes that pass the check are the bytes sent, whatever happens to the file.
    auto bytes = readWholeFile(firmPath);
    if (!bytes || !fw::checkImage(*bytes)) return sdk::refuse(error, sdk::kSdkErrNotFirmware);

    uint8_t r[5] = {};
    randomBytes(r, sizeof r);
    char token[16];
    std::snprintf(token, sizeof token, "%02lx%02x%02x%02x%02x%02x", 0x7DL, r[0], r[1], r[2], r[3], r[4]);

    std::string body;
    body.reserve(bytes->size() + 512);
    body.append(kDashes).append(token).append("\r\nContent-Disposition: form-data; name=\"Language\"\r\n\r\n1\r\n");
    body.append(kDashes).append(token).append("\r\nContent-Disposition: form-data; name=\"filename\"; filename=\"");
    body.append(partHeaderName(lastComponent(firmPath)));
    body.append("\"\r\nContent-Type: application/octet-stream\r\n\r\n");
    body.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    body.append("\r\n").append(kDashes).append(token).append("--\r\n");

    const HeaderList head = {{"Content-Type", std::string("multipart/form-data; boundary=") + (kDashes + 2) + token},
                             {"Authorization", basicAuthorization(*device)},
                             {"Accept-Language", "en-US"}};
    performHTTPPost(urlFor(kUploadUrl, *device->localIp), head, std::move(body), UpdateFirmConnection::kUpdateFirm,
                    device);
    return true;
}

void LocalSetting::queryUpdateState(const TermDeviceRef& device) {
    if (!device || !device->localIp || !isDottedQuad(*device->localIp)) return;
    performHTTPGet(urlFor(kProgressUrl, *device->localIp), {}, UpdateFirmConnection::kQueryState, device);
    updateStateResponse_.clear();
}

void LocalSetting::queryInTimer(Timer& timer) {
    const auto* device = std::any_cast<TermDeviceRef>(&timer.userInfo());
    if (!device || !*device || !(*device)->localIp || !isDottedQuad(*(*device)->localIp)) return;
    performHTTPGet(urlFor(kProgressUrl, *(*device)->localIp), {{"Authorization", basicAuthorization(**device)}},
                   UpdateFirmConnection::kQueryState, *device);
}

void LocalSetting::performHTTPPost(const std::string& url, const HeaderList& head, std::string body,
                                   const std::string& andTag, const TermDeviceRef& device) {
    UrlRequest rq;
    rq.method = "POST";
    rq.url = url;
    rq.headers = head;
    rq.body = std::move(body);
    startHttp(std::move(rq), andTag, device);
}

void LocalSetting::performHTTPGet(const std::string& url, const HeaderList& head, const std::string& andTag,
                                  const TermDeviceRef& device) {
    UrlRequest rq;
    rq.method = "GET";
    rq.url = url;
    rq.headers = head;
    startHttp(std::move(rq), andTag, device);
}

void LocalSetting::startHttp(UrlRequest request, const std::string& tag, const TermDeviceRef& device) {
    request.idleTimeoutSec = kRequestTimeoutSec;
    request.answerChallenges = false; // the request carries its credentials; a 401 is the camera's answer
    bufferOf(tag).clear();
    auto c = std::make_shared<UpdateFirmConnection>(weak_from_this(), tag, device);
    firmConnections_.push_back(c);
    c->connection = UrlConnection::start(std::move(request), c.get(), RunLoop::main());
}

std::string& LocalSetting::bufferOf(const std::string& tag) {
    return tag == UpdateFirmConnection::kQueryState ? updateStateResponse_ : updateResponse_;
}

void LocalSetting::firmAnswered(UpdateFirmConnection& c, const UrlResponse& response) {
    if (c.reported) return;
    c.reported = true;
    ++stats_->callbacks;
    const bool ok = response.statusCode == 200;
    if (auto d = delegate_.lock()) d->onUpdateFirmwareFinished(*this, ok, ok ? sdk::kSdkOk : sdk::kSdkErrHttpStatus);
}

void LocalSetting::firmData(UpdateFirmConnection& c, std::string_view data) {
    bufferOf(c.tag).append(data);
}

void LocalSetting::firmEnded(UpdateFirmConnection& c, std::optional<UrlError> failure) {
    // A transport failure is the upload's failure, reported once: -1 when nothing moved for the
    // request's time-out, -42 for a refused, unreachable or broken connection.
    if (failure && !c.reported) {
        c.reported = true;
        ++stats_->callbacks;
        const SdkError code = *failure == UrlError::kTimedOut ? sdk::kSdkErrTimeout : sdk::kSdkErrOther;
        if (auto d = delegate_.lock()) d->onUpdateFirmwareFinished(*this, false, code);
    }
    // Dropped later on the loop: the connection is still reporting from inside its callback.
    std::shared_ptr<UpdateFirmConnection> keep;
    for (auto it = firmConnections_.begin(); it != firmConnections_.end(); ++it)
        if (it->get() == &c) {
            keep = *it;
            firmConnections_.erase(it);
            break;
        }
    if (keep) RunLoop::main().post([keep] {});
}

void UpdateFirmConnection::connectionDidReceiveResponse(UrlConnection&, const UrlResponse& r) {
    if (auto d = delegate_.lock()) d->firmAnswered(*this, r);
}

void UpdateFirmConnection::connectionDidReceiveData(UrlConnection&, std::string_view data) {
    if (auto d = delegate_.lock()) d->firmData(*this, data);
}

void UpdateFirmConnection::connectionDidFinishLoading(UrlConnection&, const std::string&) {
    if (auto d = delegate_.lock()) d->firmEnded(*this, std::nullopt);
}

void UpdateFirmConnection::connectionDidFailWithError(UrlConnection&, UrlError e, const std::string&) {
    if (auto d = delegate_.lock()) d->firmEnded(*this, e);
}

} // namespace vq::lan
