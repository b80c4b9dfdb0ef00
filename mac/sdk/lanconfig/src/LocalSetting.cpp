#include "lanconfig/LocalSetting.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <set>

#include "foundation/Random.h"
#include "foundation/NetInterfaces.h"
#include "lanconfig/LocalSettingParser.h"
#include "session/MacSDKUtils.h"

namespace vq::lan {

namespace {

// The serial number of a camera added by its address: the camera is not known by number yet.
constexpr const char* kUnknownSerial = "%20";
constexpr const char* kOnlineText = "SIP Registration Succeeded";

struct PlainRow {
    const char* kind;
    LocalSettingCallback callback;
    const char* cmd;
    const char* name; // null: no `name` element
    LanLayout layout;
};

// Request vocabulary per plain command, in the order of the command rows.
const PlainRow kRows[] = {
    {"get name status", &LocalSettingDelegate::onGetNameAndStatusFinished, "get", "name status", LanLayout::Lines},
    {"set name", &LocalSettingDelegate::onSetNameFinished, "set", "name", LanLayout::Lines},
    {"get video", &LocalSettingDelegate::onGetVideoConfigFinished, "get", "video", LanLayout::Lines},
    {"set video", &LocalSettingDelegate::onSetVideoConfigFinished, "set", "video", LanLayout::Lines},
    {"get audio", &LocalSettingDelegate::onGetAudioConfigFinished, "get", "audio", LanLayout::Lines},
    {"set audio", &LocalSettingDelegate::onSetAudioConfigFinished, "set", "audio", LanLayout::Lines},
    {"get ethernet", &LocalSettingDelegate::onGetEthernetConfigFinished, "get", "ethernet", LanLayout::Lines},
    {"set ethernet", &LocalSettingDelegate::onSetEthernetConfigFinished, "set", "ethernet", LanLayout::Lines},
    {"get wifi", &LocalSettingDelegate::onGetWifiConfigFinished, "get", "wifi", LanLayout::Lines},
    {"set wifi", &LocalSettingDelegate::onSetWifiConfigFinished, "set", "wifi", LanLayout::Lines},
    {"restore config", &LocalSettingDelegate::onRestoreConfigFinished, "set", "restore config", LanLayout::Lines},
    {"restart system", &LocalSettingDelegate::onRestartSystemFinished, "set", "restart system", LanLayout::Lines},
    {"format memeory card", &LocalSettingDelegate::onFormatMemoryCardFinished, "set", "format memory card",
     LanLayout::Lines},
    {"get video rtp key", &LocalSettingDelegate::onGetVideoRtpKeyFinished, "get", "video rtpkey", LanLayout::Lines},
    {"set video rtp key", &LocalSettingDelegate::onSetVideoRtpKeyFinished, "set", "video rtpkey", LanLayout::Lines},
    {"authadmininfo", &LocalSettingDelegate::onAuthAdminInfoFinished, "auth admin", nullptr, LanLayout::Compact},
    {"set admin info", &LocalSettingDelegate::onSetAdminInfoFinished, "set", "admin info", LanLayout::Lines},
    {"auth user", &LocalSettingDelegate::onAuthUserInfoFinished, "auth user", nullptr, LanLayout::Compact},
    {"auth user", &LocalSettingDelegate::onSetUserInfoFinished, "set", "user info", LanLayout::Lines},
    {"generalgetting", &LocalSettingDelegate::onGetGeneralConfigFinished, "get", "config", LanLayout::Compact},
    {"generatsetting", &LocalSettingDelegate::onSetGeneralConfigFinished, "set", "config", LanLayout::Compact},
    {"restart http", &LocalSettingDelegate::onRestartHttpFinished, "set", "restart http", LanLayout::Lines},
    {"restart video", &LocalSettingDelegate::onRestartVideoServiceFinished, "set", "restart video", LanLayout::Lines},
    {"restart snapshot", &LocalSettingDelegate::onRestartSnapshotFinished, "set", "restart snapshot",
     LanLayout::Lines},
    {"get mode", &LocalSettingDelegate::onGetModeFinished, "get", "mode", LanLayout::Lines},
    {"set mode", &LocalSettingDelegate::onSetModeFinished, "set", "mode", LanLayout::Lines},
    {"restore firmware", &LocalSettingDelegate::onRestoreFirmwareFinished, "set", "restore firmware",
     LanLayout::Lines},
    {"get time", &LocalSettingDelegate::onGetTimeFinished, "get", "time", LanLayout::Lines},
    {"set time", &LocalSettingDelegate::onSetTimeFinished, "set", "time", LanLayout::Lines},
    {"test", &LocalSettingDelegate::onTestFunctionFinished, "test", nullptr, LanLayout::Lines},
};

// The platform's reading of a leading decimal integer: blanks, a sign, digits; 0 when none.
long long leadingInt(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > INT_MAX) v = static_cast<long long>(INT_MAX) + 1;
    }
    v = neg ? -v : v;
    return std::clamp<long long>(v, INT_MIN, INT_MAX);
}

// The text of an argument; an entry that is not text counts as absent.
const std::string* find(const LanDict& d, const char* key) { return sdk::textFor(d, key); }

std::string valueOr(const LanDict& d, const char* key, const char* fallback = "") {
    const std::string* v = find(d, key);
    return v ? *v : std::string(fallback);
}

bool isBool(const LanDict& d, const char* key) {
    const std::string* v = find(d, key);
    return v && LocalSetting::checkBooleanString(*v, nullptr);
}

bool oneOf(const LanDict& d, const char* key, std::initializer_list<const char*> allowed) {
    const std::string* v = find(d, key);
    if (!v) return false;
    for (const char* a : allowed)
        if (*v == a) return true;
    return false;
}

bool intIn(const LanDict& d, const char* key, long long lo, long long hi, bool mustBePresent) {
    const std::string* v = find(d, key);
    if (!v && mustBePresent) return false;
    long long n = v ? leadingInt(*v) : 0;
    return n >= lo && n <= hi;
}

bool intOneOf(const LanDict& d, const char* key, std::initializer_list<long long> allowed, bool mustBePresent) {
    const std::string* v = find(d, key);
    if (!v && mustBePresent) return false;
    long long n = v ? leadingInt(*v) : 0;
    return std::find(allowed.begin(), allowed.end(), n) != allowed.end();
}

// "ipstatic"/"dnsstatic" and the addresses they need, shared by Ethernet and Wi-Fi.
bool addressesValid(const LanDict& d) {
    if (!isBool(d, "ipstatic") || !isBool(d, "dnsstatic")) return false;
    if (*find(d, "ipstatic") == "yes" && (!find(d, "ipaddr") || !find(d, "netmask"))) return false;
    if (*find(d, "dnsstatic") == "yes" && (!find(d, "dns1") || !find(d, "dns2"))) return false;
    return true;
}

std::vector<LanParam> paramsOf(const LanDict& d, std::initializer_list<const char*> keys) {
    std::vector<LanParam> out;
    for (const char* k : keys) out.push_back({k, valueOr(d, k), std::nullopt});
    return out;
}

bool isDottedQuad(const std::string& text) {
    in_addr a{};
    return net::parseDotted(text, &a);
}

bool sameAddress(const sockaddr_in& from, const std::string& dotted) {
    in_addr want{};
    return net::parseDotted(dotted, &want) && want.s_addr == from.sin_addr.s_addr;
}

std::string addressText(const sockaddr_in& from) {
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    return text;
}

bool knownSerial(const std::string& sn) { return !sn.empty() && sn != kUnknownSerial; }

// A reply naming another camera than the one asked is not its answer.
bool otherCamera(const LocalSettingRequest& record, const LocalSettingResult& reply) {
    auto sn = reply.get("sn");
    return knownSerial(record.cameraSn) && sn && *sn != record.cameraSn;
}

// A socket set up for one request: bound, broadcast allowed, request sent. -1 on bind failure,
// -2 when broadcast or the send failed (the socket is then already closed).
int openAndSend(const std::string& localIp, const std::string& target, uint16_t port, const std::string& data,
                LocalSettingStats& stats) {
    int fd = generateSocketByAddress(localIp);
    if (fd < 0) return -1;
    int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port);
    // A limited broadcast leaves by the adapter the socket is bound to.
    if (!net::parseDotted(target, &dst.sin_addr) ||
        net::sendDatagram(fd, data.data(), data.size(), dst) != static_cast<ssize_t>(data.size())) {
        ::close(fd);
        return -2;
    }
    ++stats.requestsSent;
    return fd;
}

// Waits up to sec for a datagram: 1 readable, 0 nothing (or an interrupted wait), -1 error.
int waitReadable(int fd, double sec) {
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::max(0.0, sec) * 1000));
    if (rc < 0) return errno == EINTR ? 0 : -1;
    return rc > 0 ? 1 : 0;
}

double realSec() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// How long, at most, a worker outlives its time-out when the main loop never marks it.
double hardLimit(double timeoutSec, double sliceSec) { return timeoutSec + 2 * sliceSec + 1; }

} // namespace

// ---------------------------------------------------------------- object

std::shared_ptr<LocalSetting> LocalSetting::create() { return std::shared_ptr<LocalSetting>(new LocalSetting()); }

LocalSetting::LocalSetting() : interfaceSource_(&LocalSetting::getLocalIpAndMac) { addrDict_ = interfaceSource_(); }

InterfaceTable LocalSetting::getLocalIpAndMac() { return sdk::MacSDKUtils::getLocalIpAndMac(); }

std::optional<std::string> LocalSetting::macaddress(const std::string& interfaceName) {
    return sdk::MacSDKUtils::macaddress(interfaceName);
}

LocalSetting::~LocalSetting() = default;

void LocalSetting::setInterfaceSource(std::function<InterfaceTable()> source) {
    interfaceSource_ = source ? std::move(source) : std::function<InterfaceTable()>(&LocalSetting::getLocalIpAndMac);
    addrDict_ = interfaceSource_();
}

void LocalSetting::refreshInterfaces() { addrDict_ = interfaceSource_(); }

bool LocalSetting::checkBooleanString(const std::string& text, bool* value) {
    if (text == "yes") {
        if (value) *value = true;
        return true;
    }
    return text == "no";
}

LocalSettingRequestRef LocalSetting::newRecord() const {
    auto r = std::make_shared<LocalSettingRequest>();
    r->targetPort = cameraPort_;
    r->timings = timings_;
    r->stats = stats_;
    return r;
}

void LocalSetting::sendCallback(LocalSettingCallback cb, const LocalSettingResult* result) {
    ++stats_->callbacks;
    if (auto d = delegate_.lock()) ((*d).*cb)(*this, result);
}

// ---------------------------------------------------------------- plain commands

bool LocalSetting::startPlain(Plain cmd, const TermDeviceRef& device, Group group, const Creds& creds,
                              bool furtherCheck, std::optional<std::vector<LanParam>> params,
                              std::optional<std::string> nameOverride, double timeout, SdkError* error) {
    const PlainRow& row = kRows[static_cast<int>(cmd)];
    refreshInterfaces();
    if (!sdk::checkTimeout(timeout, error)) return false;
    const bool local = device && device->isLocalDevice;
    bool ok = false;
    switch (group) {
    case Group::A: ok = local && device->localUsername && device->localPassword && furtherCheck; break;
    case Group::BAuth: ok = local && creds.user && creds.password; break;
    case Group::BSetAdmin: ok = local; break;
    case Group::BGeneral: ok = local && furtherCheck; break;
    }
    if (!ok) return sdk::refuse(error, sdk::kSdkErrInvalidArgument);

    const std::string user = creds.fromArguments ? creds.user.value_or("") : device->localUsername.value_or("");
    const std::string pass =
        creds.fromArguments ? creds.password.value_or("") : device->localPassword.value_or("");
    const std::string sn = device->localAttributeValue("sn").value_or("");
    // Every text goes into a UTF-8 document: one that is not UTF-8 is an invalid value.
    bool utf8 = isValidUtf8(user) && isValidUtf8(pass) && isValidUtf8(sn) &&
                (!nameOverride || isValidUtf8(*nameOverride));
    if (params)
        for (const LanParam& p : *params) utf8 = utf8 && isValidUtf8(p.text);
    if (!utf8) return sdk::refuse(error, sdk::kSdkErrInvalidArgument);
    if (addrDict_.empty()) return sdk::refuse(error, sdk::kSdkErrNoInterface);

    LanRequest req;
    req.layout = row.layout;
    req.auth = lanAuthText(user, pass);
    const auto source = device->localAttributeValue("searchsourceip");
    std::optional<std::string> localip;
    for (const auto& [mac, ip] : addrDict_) {
        if (source && ip == *source) {
            req.clientIp = ip;
            req.clientMac = mac;
            localip = ip;
            break;
        }
    }
    req.tag = lanRequestTag();
    req.cmd = row.cmd;
    if (nameOverride)
        req.name = *nameOverride;
    else if (row.name)
        req.name = std::string(row.name);
    req.sn = sn;
    if (params) {
        req.hasParams = true;
        req.params = std::move(*params);
    }

    auto record = newRecord();
    record->localip = localip;
    record->data = buildLanRequest(req);
    record->targetip = device->localIp.value_or("");
    record->tag = req.tag;
    record->cameraSn = sn;
    record->timings.exchangeWaitSec = std::max(0.01, record->timings.exchangeWaitSec);

    auto self = shared_from_this();
    record->timer = RunLoop::main().scheduleTimer(
        timeout,
        [self, cmd](Timer& t) {
            switch (cmd) {
#define LAN_PLAIN(id, worker, timeoutHandler, responder, callback, kind)                                      \
    case Plain::id: self->timeoutHandler(t); break;
#include "lanconfig/PlainCommands.def"
#undef LAN_PLAIN
            }
        },
        record);
    record->giveUpAtSec = realSec() + hardLimit(timeout, record->timings.exchangeWaitSec);
    ++stats_->workersStarted;
    startDetachedThread([self, record, cmd] {
        switch (cmd) {
#define LAN_PLAIN(id, worker, timeoutHandler, responder, callback, kind)                                      \
    case Plain::id: self->worker(record); break;
#include "lanconfig/PlainCommands.def"
#undef LAN_PLAIN
        }
        ++self->stats_->workersEnded;
    });
    return true;
}

void LocalSetting::runPlainWorker(const LocalSettingRequestRef& record, Plain cmd) {
    record->cmdtype = kRows[static_cast<int>(cmd)].kind;
    LocalSettingResult result = sendSingleCmd(*record);
    if (record->timeout.load()) {
        ++stats_->lateResultsDropped;
        return; // the time-out handler has answered the delegate
    }
    auto self = shared_from_this();
    RunLoop::main().post([self, record, cmd, result] {
        switch (cmd) {
#define LAN_PLAIN(id, worker, timeoutHandler, responder, callback, kind)                                      \
    case Plain::id: self->responder(record, result); break;
#include "lanconfig/PlainCommands.def"
#undef LAN_PLAIN
        }
    });
}

void LocalSetting::plainTimeout(Timer& timer, Plain cmd) {
    const auto* record = std::any_cast<LocalSettingRequestRef>(&timer.userInfo());
    if (!record || !*record) return;
    (*record)->timer.reset();
    (*record)->timeout.store(true);
    ++stats_->timeouts;
    sendCallback(kRows[static_cast<int>(cmd)].callback, nullptr);
}

void LocalSetting::plainRespond(const LocalSettingRequestRef& record, Plain cmd, const LocalSettingResult& result) {
    if (record->timeout.load()) {
        ++stats_->lateResultsDropped;
        return;
    }
    if (record->timer) {
        record->timer->invalidate();
        record->timer.reset();
    }
    sendCallback(kRows[static_cast<int>(cmd)].callback, &result);
}

LocalSettingResult LocalSetting::sendSingleCmd(LocalSettingRequest& record) {
    LocalSettingStats& stats = *record.stats;
    if (!isDottedQuad(record.targetip) || !record.localip) return {};
    int fd = openAndSend(*record.localip, record.targetip, record.targetPort, record.data, stats);
    if (fd < 0) return {};
    const std::string& kind = record.cmdtype;
    const bool finalReader = kind == "authadmininfo" || kind == "generalgetting" || kind == "generatsetting" ||
                             kind == "get name status";
    LocalSettingResult taken;
    char buf[kLanReplyBufferBytes];
    for (;;) {
        int ready = waitReadable(fd, record.timings.exchangeWaitSec);
        if (ready < 0) break;
        if (ready == 0) {
            if (record.timeout.load() || record.pastGiveUp()) break;
            continue;
        }
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) break;
        ++stats.datagramsReceived;
        std::string_view dg(buf, static_cast<size_t>(n));
        bool stop = false;
        if (!sameAddress(from, record.targetip)) {
            ++stats.ignoredOtherSender;
        } else if (!lanIsXmlDocument(dg)) {
            ++stats.ignoredMalformed;
        } else {
            ParsedReply reply;
            if (kind == "authadmininfo")
                reply = LocalSettingParser::parseAuth(dg);
            else if (kind == "generalgetting")
                reply = LocalSettingParser::parseGetGeneralConfig(dg);
            else if (kind == "generatsetting")
                reply = LocalSettingParser::parseSetGeneralConfig(dg);
            else if (kind == "get name status")
                reply = LocalSettingParser::parseGetNameStatus(dg);
            else
                reply = LocalSettingParser::parseGeneralCmd(dg);
            if (!reply || reply->get("tag") != record.tag) {
                ++stats.ignoredOtherTag;
            } else if (otherCamera(record, *reply)) {
                ++stats.ignoredOtherSn;
            } else {
                taken = std::move(*reply);
                if (!finalReader && taken.get("result") == "3")
                    ++stats.keptWaiting;
                else
                    stop = true;
            }
        }
        if (stop || record.timeout.load() || record.pastGiveUp()) break;
    }
    ::close(fd);
    return taken;
}

// ---------------------------------------------------------------- command methods

bool LocalSetting::getNameStatus(const TermDeviceRef& d, double t, SdkError* e) {
    return startPlain(Plain::GetNameStatus, d, Group::A, {}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::setName(const TermDeviceRef& d, const Text& name, double t, SdkError* e) {
    std::vector<LanParam> p{{"name", name.value_or(""), std::nullopt}};
    return startPlain(Plain::SetName, d, Group::A, {}, name.has_value(), std::move(p), std::nullopt, t, e);
}

bool LocalSetting::getVideoConfig(const TermDeviceRef& d, double t, SdkError* e) {
    return startPlain(Plain::GetVideoConfig, d, Group::A, {}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::setVideoConfig(const TermDeviceRef& d, const LanDict& c, double t, SdkError* e) {
    const bool valid = isBool(c, "enable") && oneOf(c, "format", {"MPEG4", "H264"}) &&
                       intOneOf(c, "size", {160, 320, 640, 1280}, false) && intIn(c, "fps", 1, 30, false) &&
                       intIn(c, "quality", 1, 5, false) && intIn(c, "luminance", 0, 255, true) &&
                       intIn(c, "contrast", 0, 255, true) && intIn(c, "saturation", 0, 255, true) &&
                       intIn(c, "nightvision", 0, 2, true) &&
                       intOneOf(c, "bandwidth", {0, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048}, true) &&
                       oneOf(c, "ratecontrol", {"bitrate", "quality"}) && isBool(c, "showtime") &&
                       isBool(c, "auheader") && isBool(c, "delayopt");
    auto p = paramsOf(c, {"enable", "format", "size", "fps", "quality", "luminance", "contrast", "saturation",
                          "nightvision", "bandwidth", "ratecontrol", "showtime", "auheader", "delayopt"});
    return startPlain(Plain::SetVideoConfig, d, Group::A, {}, valid, std::move(p), std::nullopt, t, e);
}

bool LocalSetting::getAudioConfig(const TermDeviceRef& d, double t, SdkError* e) {
    return startPlain(Plain::GetAudioConfig, d, Group::A, {}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::setAudioConfig(const TermDeviceRef& d, const LanDict& c, double t, SdkError* e) {
    const bool valid = isBool(c, "enable") && isBool(c, "allavailable");
    return startPlain(Plain::SetAudioConfig, d, Group::A, {}, valid, paramsOf(c, {"enable", "allavailable"}),
                      std::nullopt, t, e);
}

bool LocalSetting::getEthernetConfig(const TermDeviceRef& d, double t, SdkError* e) {
    return startPlain(Plain::GetEthernetConfig, d, Group::A, {}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::setEthernetConfig(const TermDeviceRef& d, const LanDict& c, double t, SdkError* e) {
    auto p = paramsOf(c, {"ipstatic", "ipaddr", "netmask", "defaultgateway", "dnsstatic", "dns1", "dns2", "mac"});
    return startPlain(Plain::SetEthernetConfig, d, Group::A, {}, addressesValid(c), std::move(p), std::nullopt, t,
                      e);
}

bool LocalSetting::getWifiConfig(const TermDeviceRef& d, double t, SdkError* e) {
    return startPlain(Plain::GetWifiConfig, d, Group::A, {}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::setWifiConfig(const TermDeviceRef& d, const LanDict& c, double t, SdkError* e) {
    const bool valid = isBool(c, "enable") && find(c, "essid") &&
                       oneOf(c, "securityoption", {"NONE", "WEP", "WPA-PSK"}) &&
                       oneOf(c, "wepauth", {"OpenSystem", "SharedKey"}) && addressesValid(c);
    // The dictionary gives no RTS/CTS, fragmentation or bit rate: the camera's own settings stay.
    std::vector<LanParam> p = paramsOf(c, {"enable", "essid", "securityoption", "wepauth", "password"});
    p.push_back({"rtscts", "off", std::nullopt});
    p.push_back({"fragment", "off", std::nullopt});
    p.push_back({"bitrate", "-1", std::nullopt});
    for (auto& q : paramsOf(c, {"ipstatic", "ipaddr", "netmask", "defaultgateway", "dnsstatic", "dns1", "dns2"}))
        p.push_back(std::move(q));
    return startPlain(Plain::SetWifiConfig, d, Group::A, {}, valid, std::move(p), std::nullopt, t, e);
}

bool LocalSetting::restoreConfig(const TermDeviceRef& d, double t, SdkError* e) {
    return startPlain(Plain::RestoreConfig, d, Group::A, {}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::restartSystem(const TermDeviceRef& d, double t, SdkError* e) {
    return startPlain(Plain::RestartSystem, d, Group::A, {}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::formatMemoryCard(const TermDeviceRef& d, double t, SdkError* e) {
    return startPlain(Plain::FormatMemoryCard, d, Group::A, {}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::getVideoKey(const TermDeviceRef& d, double t, SdkError* e) {
    return startPlain(Plain::GetVideoKey, d, Group::A, {}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::setVideoKey(const TermDeviceRef& d, const LanDict& c, double t, SdkError* e) {
    std::vector<LanParam> p{{"security", valueOr(c, "security", "0"), std::nullopt},
                            {"rtpkey", valueOr(c, "rtpkey"), std::nullopt}};
    return startPlain(Plain::SetVideoKey, d, Group::A, {}, true, std::move(p), std::nullopt, t, e);
}

bool LocalSetting::authenAdminInfo(const TermDeviceRef& d, const Text& u, const Text& pw, double t, SdkError* e) {
    return startPlain(Plain::AuthAdminInfo, d, Group::BAuth, {u, pw, true}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::setAdminInfo(const TermDeviceRef& d, const Text& u, const Text& pw, const LanDict& c, double t,
                                SdkError* e) {
    std::vector<LanParam> p{{"security", valueOr(c, "security", "0"), std::nullopt},
                            {"adminname", valueOr(c, "adminname"), std::nullopt},
                            {"password", valueOr(c, "password"), std::nullopt}};
    return startPlain(Plain::SetAdminInfo, d, Group::BSetAdmin, {u, pw, true}, true, std::move(p), std::nullopt, t,
                      e);
}

bool LocalSetting::authUserInfo(const TermDeviceRef& d, const Text& u, const Text& pw, double t, SdkError* e) {
    return startPlain(Plain::AuthUserInfo, d, Group::BAuth, {u, pw, true}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::setUserInfo(const TermDeviceRef& d, const Text& u, const Text& pw, const LanDict& c, double t,
                               SdkError* e) {
    std::vector<LanParam> p{{"security", valueOr(c, "security", "0"), std::nullopt},
                            {"username", valueOr(c, "username"), std::nullopt},
                            {"password", valueOr(c, "password"), std::nullopt}};
    return startPlain(Plain::SetUserInfo, d, Group::A, {u, pw, true}, true, std::move(p), std::nullopt, t, e);
}

bool LocalSetting::getGeneralConfig(const TermDeviceRef& d, const Text& u, const Text& pw,
                                    const std::vector<std::string>& keys, double t, SdkError* e) {
    std::vector<LanParam> p;
    int id = 1;
    for (const std::string& k : keys) p.push_back({"entry", k, id++});
    return startPlain(Plain::GetGeneralConfig, d, Group::BGeneral, {u, pw, true}, !keys.empty(), std::move(p),
                      std::nullopt, t, e);
}

bool LocalSetting::setGeneralConfig(const TermDeviceRef& d, const Text& u, const Text& pw, const LanDict& c,
                                    double t, SdkError* e) {
    std::vector<LanParam> p;
    int id = 1;
    bool texts = true; // a value that is not text is an invalid value
    for (const auto& [k, v] : c) {
        texts = texts && v.text();
        p.push_back({"entry", k, id});
        p.push_back({"value", v.text() ? *v.text() : std::string(), id});
        ++id;
    }
    return startPlain(Plain::SetGeneralConfig, d, Group::BGeneral, {u, pw, true}, !c.empty() && texts,
                      std::move(p), std::nullopt, t, e);
}

bool LocalSetting::restartHttp(const TermDeviceRef& d, double t, SdkError* e) {
    return startPlain(Plain::RestartHttp, d, Group::A, {}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::restartVideoService(const TermDeviceRef& d, double t, SdkError* e) {
    return startPlain(Plain::RestartVideoService, d, Group::A, {}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::restartSnapshop(const TermDeviceRef& d, double t, SdkError* e) {
    return startPlain(Plain::RestartSnapshot, d, Group::A, {}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::getMode(const TermDeviceRef& d, double t, SdkError* e) {
    return startPlain(Plain::GetMode, d, Group::A, {}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::setMode(const TermDeviceRef& d, const Text& mode, double t, SdkError* e) {
    std::vector<LanParam> p{{"mode", mode.value_or(""), std::nullopt}};
    return startPlain(Plain::SetMode, d, Group::A, {}, mode.has_value(), std::move(p), std::nullopt, t, e);
}

bool LocalSetting::restoreFirmware(const TermDeviceRef& d, double t, SdkError* e) {
    return startPlain(Plain::RestoreFirmware, d, Group::A, {}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::getTime(const TermDeviceRef& d, double t, SdkError* e) {
    return startPlain(Plain::GetTime, d, Group::A, {}, true, std::nullopt, std::nullopt, t, e);
}

bool LocalSetting::setTime(const TermDeviceRef& d, const Text& systemTime, double t, SdkError* e) {
    std::vector<LanParam> p{{"time", systemTime.value_or(""), std::nullopt}};
    return startPlain(Plain::SetTime, d, Group::A, {}, systemTime.has_value(), std::move(p), std::nullopt, t, e);
}

bool LocalSetting::testFunction(const TermDeviceRef& d, const std::string& function, double t, SdkError* e) {
    std::vector<LanParam> p{{"args", function, std::nullopt}};
    return startPlain(Plain::TestFunction, d, Group::A, {}, true, std::move(p), function, t, e);
}

// ---------------------------------------------------------------- camera search

bool LocalSetting::searchIPCam(const LanDict* filter, double timeToWait, SdkError* error) {
    const std::string sn = filter ? valueOr(*filter, "sn") : "";
    const std::string mac = filter ? valueOr(*filter, "mac") : "";
    refreshInterfaces();
    if (!sdk::checkTimeout(timeToWait, error)) return false;
    if (!isValidUtf8(sn) || !isValidUtf8(mac)) return sdk::refuse(error, sdk::kSdkErrInvalidArgument);
    if (addrDict_.empty()) return sdk::refuse(error, sdk::kSdkErrNoInterface);

    auto self = shared_from_this();
    auto shared = std::make_shared<SearchShared>();
    shared->workersLeft = static_cast<int>(addrDict_.size());
    std::vector<LocalSettingRequestRef> records;
    for (const auto& [ifMac, ip] : addrDict_) {
        LanRequest req;
        req.layout = LanLayout::Search;
        req.clientIp = ip;
        req.clientMac = ifMac;
        req.tag = lanRequestTag();
        req.cmd = "search ipcam";
        req.sn = sn;
        req.mac = mac;
        auto record = newRecord();
        record->localip = ip;
        record->data = buildLanRequest(req);
        record->cmdtype = "searchipcam";
        record->respondarray = shared;
        record->tag = req.tag;
        record->targetip = targetAddr_;
        record->timings.searchWaitSec = std::max(0.01, record->timings.searchWaitSec);
        records.push_back(record);
    }
    shared->timer = RunLoop::main().scheduleTimer(timeToWait, [self](Timer& t) { self->searchIPCamTimeout(t); },
                                                  shared);
    const double giveUpAt = realSec() + hardLimit(timeToWait, timings_.searchWaitSec);
    for (auto& record : records) {
        record->giveUpAtSec = giveUpAt;
        ++stats_->workersStarted;
        startDetachedThread([self, record] { self->searchIPCamInThread(record); });
    }
    return true;
}

void LocalSetting::searchIPCamInThread(const LocalSettingRequestRef& record) {
    SearchShared& shared = *record->respondarray;
    LocalSettingStats& stats = *record->stats;
    const std::string localip = record->localip.value_or("");
    int fd = isDottedQuad(record->targetip) ? openAndSend(localip, record->targetip, record->targetPort,
                                                          record->data, stats)
                                            : -1;
    if (fd >= 0) {
        std::set<std::string> senders;
        char buf[kLanReplyBufferBytes];
        for (;;) {
            int ready = waitReadable(fd, record->timings.searchWaitSec);
            if (ready < 0) break;
            if (ready > 0) {
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
                if (n < 0) break;
                ++stats.datagramsReceived;
                std::string_view dg(buf, static_cast<size_t>(n));
                const std::string sender = addressText(from);
                if (senders.count(sender)) {
                    ++stats.duplicatesIgnored;
                } else if (!lanIsXmlDocument(dg)) {
                    ++stats.ignoredMalformed;
                } else {
                    senders.insert(sender);
                    ParsedReply reply = LocalSettingParser::parseSearchCamera(dg);
                    std::lock_guard<std::mutex> lk(shared.mu);
                    const auto sn = reply ? reply->get("sn") : std::nullopt;
                    const bool listed = sn && std::any_of(shared.list.begin(), shared.list.end(), [&](auto& cam) {
                                            return cam->localAttributeValue("sn") == sn;
                                        });
                    if (listed) {
                        ++stats.duplicatesIgnored;
                    } else if (!reply || reply->get("tag") != record->tag) {
                        ++stats.ignoredOtherTag;
                    } else {
                        auto cam = sdk::TermDevice::create();
                        cam->localAttribute = reply->fields();
                        cam->localAttribute["searchsourceip"] = localip;
                        cam->localDeviceName = reply->get("name");
                        cam->deviceNumber = sn;
                        cam->isLocalDevice = true;
                        cam->platform = reply->get("platform");
                        if (reply->value("netstatus").find(kOnlineText) != std::string::npos)
                            cam->localDeviceIsOnline = true;
                        cam->localIp = sender;
                        shared.list.push_back(std::move(cam));
                    }
                }
            }
            if (shared.timeout.load() || record->pastGiveUp()) break;
        }
        ::close(fd);
    }
    bool last;
    {
        std::lock_guard<std::mutex> lk(shared.mu);
        last = --shared.workersLeft == 0;
    }
    ++stats.workersEnded;
    if (last) {
        auto self = shared_from_this();
        auto sharedRef = record->respondarray;
        RunLoop::main().post([self, sharedRef] { self->respondSearchCameraInMainThread(sharedRef); });
    }
}

void LocalSetting::searchIPCamTimeout(Timer& timer) {
    const auto* shared = std::any_cast<std::shared_ptr<SearchShared>>(&timer.userInfo());
    if (!shared || !*shared) return;
    (*shared)->timer.reset();
    (*shared)->timeout.store(true);
    ++stats_->timeouts;
}

void LocalSetting::respondSearchCameraInMainThread(const std::shared_ptr<SearchShared>& shared) {
    if (shared->timer) {
        shared->timer->invalidate();
        shared->timer.reset();
    }
    ++stats_->callbacks;
    if (auto d = delegate_.lock()) d->onSearchCameraFinished(*this, shared->list);
}

// ---------------------------------------------------------------- Wi-Fi survey

bool LocalSetting::searchWifi(const TermDeviceRef& device, double timeout, SdkError* error) {
    refreshInterfaces();
    if (!sdk::checkTimeout(timeout, error)) return false;
    if (!device || !device->localUsername || !device->localPassword || !device->localIp)
        return sdk::refuse(error, sdk::kSdkErrInvalidArgument);
    const std::string sn = device->localAttributeValue("sn").value_or("");
    if (!isValidUtf8(*device->localUsername) || !isValidUtf8(*device->localPassword) || !isValidUtf8(sn))
        return sdk::refuse(error, sdk::kSdkErrInvalidArgument);
    if (addrDict_.empty()) return sdk::refuse(error, sdk::kSdkErrNoInterface);

    const auto source = device->localAttributeValue("searchsourceip");
    LanRequest req;
    req.layout = LanLayout::Compact;
    for (const auto& [mac, ip] : addrDict_) {
        if (source && ip == *source) {
            req.clientIp = ip;
            req.clientMac = mac;
            break;
        }
    }
    req.auth = lanAuthText(*device->localUsername, *device->localPassword);
    req.tag = lanRequestTag();
    req.cmd = "wlan scan";
    req.sn = sn;

    auto record = newRecord();
    record->localip = source;
    record->data = buildLanRequest(req);
    record->targetip = targetAddr_;
    record->respondarray = std::make_shared<SearchShared>();
    record->tag = req.tag;
    record->cameraSn = sn;
    record->timings.surveyWaitSec = std::max(0.01, record->timings.surveyWaitSec);
    auto self = shared_from_this();
    record->timer = RunLoop::main().scheduleTimer(timeout, [self](Timer& t) { self->onSearchWifiTimeout(t); },
                                                  record);
    ++stats_->workersStarted;
    startDetachedThread([self, record] { self->searchWifiInThread(record); });
    return true;
}

void LocalSetting::searchWifiInThread(const LocalSettingRequestRef& record) {
    auto list = sendSearchWifiCmd(record->data, record->tag, record->targetip, record->localip.value_or(""), *record);
    auto self = shared_from_this();
    // The survey reports whenever its exchange ends; it waits until the delegate has heard.
    RunLoop::main().postAndWait([self, record, &list] { self->respondSearchWifiInMainThread(record, list); });
    ++stats_->workersEnded;
}

void LocalSetting::onSearchWifiTimeout(Timer& timer) {
    const auto* record = std::any_cast<LocalSettingRequestRef>(&timer.userInfo());
    if (!record || !*record) return;
    (*record)->timer.reset();
    // The caller's time-out ends the survey too, so a camera that keeps sending cannot hold it open;
    // the survey then reports the networks gathered so far.
    (*record)->timeout.store(true);
    ++stats_->timeouts;
}

void LocalSetting::respondSearchWifiInMainThread(const LocalSettingRequestRef& record,
                                                 const std::optional<std::vector<LocalSettingResult>>& list) {
    if (record->timer) {
        record->timer->invalidate();
        record->timer.reset();
    }
    ++stats_->callbacks;
    if (auto d = delegate_.lock()) d->onSearchWifiFinished(*this, list ? &*list : nullptr);
}

std::optional<std::vector<LocalSettingResult>> LocalSetting::sendSearchWifiCmd(const std::string& data,
                                                                               const std::string& tag,
                                                                               const std::string& toAddress,
                                                                               const std::string& localIp,
                                                                               const LocalSettingRequest& record) {
    LocalSettingStats& stats = *record.stats;
    if (!isDottedQuad(toAddress)) return std::nullopt;
    int fd = openAndSend(localIp, toAddress, record.targetPort, data, stats);
    if (fd == -1) return std::vector<LocalSettingResult>{};
    if (fd < 0) return std::nullopt;
    std::vector<LocalSettingResult> list;
    std::set<std::string> ids;
    char buf[kLanReplyBufferBytes];
    double idleUntil = realSec() + record.timings.surveyIdleSec;
    for (;;) {
        const double left = idleUntil - realSec();
        if (left <= 0) break;
        int ready = waitReadable(fd, std::min(left, record.timings.surveyWaitSec));
        if (ready < 0) break;
        if (ready == 0) {
            if (record.timeout.load()) break;
            continue;
        }
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0) break;
        ++stats.datagramsReceived;
        idleUntil = realSec() + record.timings.surveyIdleSec;
        ParsedReply rec = LocalSettingParser::singleParseSearchWifi2(std::string_view(buf, static_cast<size_t>(n)));
        bool stop = false;
        if (!rec) {
            ++stats.ignoredMalformed;
        } else if (rec->get("tag") != tag) {
            ++stats.ignoredOtherTag;
        } else if (!rec->has("last") || !rec->has("essid") || !rec->has("ID")) {
            ++stats.ignoredMalformed;
        } else if (otherCamera(record, *rec)) {
            ++stats.ignoredOtherSn;
        } else if (!ids.insert(rec->value("ID")).second) {
            ++stats.duplicatesIgnored;
        } else {
            stop = rec->value("last") == "1";
            list.push_back(std::move(*rec));
        }
        if (stop || record.timeout.load()) break;
    }
    ::close(fd);
    return list;
}

} // namespace vq::lan

namespace vq::lan {
bool LocalSettingRequest::pastGiveUp() const { return giveUpAtSec > 0 && realSec() > giveUpAtSec; }
} // namespace vq::lan
