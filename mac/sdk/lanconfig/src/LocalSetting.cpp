/*
 * Sends configuration commands to LAN cameras over UDP, searches for cameras and surveys Wi-Fi
 * networks, and reports to the delegate. A command method turns its arguments into parameters and
 * a validity check; startPlain applies the table row's rules, builds the request and starts a
 * timer on the main loop and a detached worker. The worker runs the socket loop through a
 * LanExchange and posts the result to the main loop; a plain command that has timed out drops it.
 * A request record carries this state between the threads, and captured shared pointers keep the
 * object alive.
 */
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
#include <iterator>
#include <thread>

#include "foundation/NetInterfaces.h"
#include "foundation/Random.h"
#include "lanconfig/LocalSettingParser.h"
#include "session/MacSDKUtils.h"
#include "session/XmlText.h"

namespace vq::lan {

// Where a command's credentials and checks come from (its group of commands).
enum class Group {
    A,         // the camera's credentials; a LAN camera with both; plus the command's own check
    BAuth,     // the caller's credentials, both given; a LAN camera
    BSetAdmin, // the caller's credentials; a LAN camera
    BGeneral,  // the caller's credentials; a LAN camera; a key list or dictionary that is not empty
};

// One row per single-reply command: its kind mark (which also chooses the reply reader; it never
// travels), delegate callback, reader, check group and request vocabulary.
struct LanCommandRow {
    const char* kind;
    LocalSettingCallback callback;
    // sendSingleCmd finds the reader again through kind, taking the first row that has it, so rows
    // that share a kind must share a reader.
    ReplyReader reader;
    Group group;
    const char* cmd;
    const char* name; // null: no `name` element
    LanLayout layout;
};

namespace {

using D = LocalSettingDelegate;
using P = LocalSettingParser;
using Row = LanCommandRow;

// Each value is the index of its row in kCommands, so a new command goes in at the same place in
// both.
enum Cmd : size_t {
    kGetNameStatus,
    kSetName,
    kGetVideoConfig,
    kSetVideoConfig,
    kGetAudioConfig,
    kSetAudioConfig,
    kGetEthernetConfig,
    kSetEthernetConfig,
    kGetWifiConfig,
    kSetWifiConfig,
    kRestoreConfig,
    kRestartSystem,
    kFormatMemoryCard,
    kGetVideoKey,
    kSetVideoKey,
    kAuthAdminInfo,
    kSetAdminInfo,
    kAuthUserInfo,
    kSetUserInfo,
    kGetGeneralConfig,
    kSetGeneralConfig,
    kRestartHttp,
    kRestartVideoService,
    kRestartSnapshot,
    kGetMode,
    kSetMode,
    kRestoreFirmware,
    kGetTime,
    kSetTime,
    kTestFunction,
    kCommandCount
};

constexpr LanLayout kLines = LanLayout::Lines;
constexpr LanLayout kCompact = LanLayout::Compact;

// In the order of Cmd.
const Row kCommands[] = {
    {"get name status", &D::onGetNameAndStatusFinished, &P::parseGetNameStatus, Group::A, "get", "name status", kLines},
    {"set name", &D::onSetNameFinished, &P::parseGeneralCmd, Group::A, "set", "name", kLines},
    {"get video", &D::onGetVideoConfigFinished, &P::parseGeneralCmd, Group::A, "get", "video", kLines},
    {"set video", &D::onSetVideoConfigFinished, &P::parseGeneralCmd, Group::A, "set", "video", kLines},
    {"get audio", &D::onGetAudioConfigFinished, &P::parseGeneralCmd, Group::A, "get", "audio", kLines},
    {"set audio", &D::onSetAudioConfigFinished, &P::parseGeneralCmd, Group::A, "set", "audio", kLines},
    {"get ethernet", &D::onGetEthernetConfigFinished, &P::parseGeneralCmd, Group::A, "get", "ethernet", kLines},
    {"set ethernet", &D::onSetEthernetConfigFinished, &P::parseGeneralCmd, Group::A, "set", "ethernet", kLines},
    {"get wifi", &D::onGetWifiConfigFinished, &P::parseGeneralCmd, Group::A, "get", "wifi", kLines},
    {"set wifi", &D::onSetWifiConfigFinished, &P::parseGeneralCmd, Group::A, "set", "wifi", kLines},
    {"restore config", &D::onRestoreConfigFinished, &P::parseGeneralCmd, Group::A, "set", "restore config", kLines},
    {"restart system", &D::onRestartSystemFinished, &P::parseGeneralCmd, Group::A, "set", "restart system", kLines},
    {"format memeory card", &D::onFormatMemoryCardFinished, &P::parseGeneralCmd, Group::A, "set", "format memory card",
     kLines},
    {"get video rtp key", &D::onGetVideoRtpKeyFinished, &P::parseGeneralCmd, Group::A, "get", "video rtpkey", kLines},
    {"set video rtp key", &D::onSetVideoRtpKeyFinished, &P::parseGeneralCmd, Group::A, "set", "video rtpkey", kLines},
    {"authadmininfo", &D::onAuthAdminInfoFinished, &P::parseAuth, Group::BAuth, "auth admin", nullptr, kCompact},
    {"set admin info", &D::onSetAdminInfoFinished, &P::parseGeneralCmd, Group::BSetAdmin, "set", "admin info", kLines},
    {"auth user", &D::onAuthUserInfoFinished, &P::parseGeneralCmd, Group::BAuth, "auth user", nullptr, kCompact},
    // Its own credentials from the arguments, but the camera checks of group A.
    {"auth user", &D::onSetUserInfoFinished, &P::parseGeneralCmd, Group::A, "set", "user info", kLines},
    {"generalgetting", &D::onGetGeneralConfigFinished, &P::parseGetGeneralConfig, Group::BGeneral, "get", "config",
     kCompact},
    {"generatsetting", &D::onSetGeneralConfigFinished, &P::parseSetGeneralConfig, Group::BGeneral, "set", "config",
     kCompact},
    {"restart http", &D::onRestartHttpFinished, &P::parseGeneralCmd, Group::A, "set", "restart http", kLines},
    {"restart video", &D::onRestartVideoServiceFinished, &P::parseGeneralCmd, Group::A, "set", "restart video", kLines},
    {"restart snapshot", &D::onRestartSnapshotFinished, &P::parseGeneralCmd, Group::A, "set", "restart snapshot",
     kLines},
    {"get mode", &D::onGetModeFinished, &P::parseGeneralCmd, Group::A, "get", "mode", kLines},
    {"set mode", &D::onSetModeFinished, &P::parseGeneralCmd, Group::A, "set", "mode", kLines},
    {"restore firmware", &D::onRestoreFirmwareFinished, &P::parseGeneralCmd, Group::A, "set", "restore firmware",
     kLines},
    {"get time", &D::onGetTimeFinished, &P::parseGeneralCmd, Group::A, "get", "time", kLines},
    {"set time", &D::onSetTimeFinished, &P::parseGeneralCmd, Group::A, "set", "time", kLines},
    {"test", &D::onTestFunctionFinished, &P::parseGeneralCmd, Group::A, "test", nullptr, kLines},
};
// Catches a missing or extra row, but not two rows in the wrong order, which would make a method
// send its neighbour's command.
static_assert(std::size(kCommands) == kCommandCount);

const Row& row(Cmd c) {
    return kCommands[c];
}

// The reader of a kind mark: the first row that has it; any other mark reads with the general reader.
const Row* rowOfKind(const std::string& kind) {
    for (const Row& r : kCommands)
        if (kind == r.kind) return &r;
    return nullptr;
}

// The platform's reading of a leading decimal integer: blanks, a sign, digits; 0 when none.
long long leadingInt(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    // Once the value passes INT_MAX it is held at INT_MAX + 1, so a long row of digits cannot
    // overflow it. "99999999999" gives 2147483647, the same with a minus sign gives -2147483648, "
    // 12px" gives 12 and "abc" gives 0.
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > INT_MAX) v = static_cast<long long>(INT_MAX) + 1;
    }
    v = neg ? -v : v;
    return std::clamp<long long>(v, INT_MIN, INT_MAX);
}

// The text of an argument; an entry that is not text counts as absent.
const std::string* find(const LanDict& d, const char* key) {
    return sdk::textFor(d, key);
}

// Absent and non-text entries take the fallback, so an optional argument travels as an empty
// element and is not left out.
std::string valueOr(const LanDict& d, const char* key, const char* fallback = "") {
    const std::string* v = find(d, key);
    return v ? *v : std::string(fallback);
}

bool isBool(const LanDict& d, const char* key) {
    const std::string* v = find(d, key);
    return v && LocalSetting::checkBooleanString(*v, nullptr);
}

// The match is exact and case-sensitive: for format, "H264" passes and "h264" does not. An absent
// entry fails.
bool oneOf(const LanDict& d, const char* key, std::initializer_list<const char*> allowed) {
    const std::string* v = find(d, key);
    if (!v) return false;
    for (const char* a : allowed)
        if (*v == a) return true;
    return false;
}

// An absent entry that need not be present counts as 0, so it passes only when 0 lies in the
// range: an absent fps fails 1 to 30.
bool intIn(const LanDict& d, const char* key, long long lo, long long hi, bool mustBePresent) {
    const std::string* v = find(d, key);
    if (!v && mustBePresent) return false;
    long long n = v ? leadingInt(*v) : 0;
    return n >= lo && n <= hi;
}

// Same rule for an absent entry as in intIn. The number must equal one of the listed values: a
// size of 320 passes, 321 does not.
bool intOneOf(const LanDict& d, const char* key, std::initializer_list<long long> allowed, bool mustBePresent) {
    const std::string* v = find(d, key);
    if (!v && mustBePresent) return false;
    long long n = v ? leadingInt(*v) : 0;
    return std::find(allowed.begin(), allowed.end(), n) != allowed.end();
}

// "ipstatic"/"dnsstatic" and the addresses they need, shared by Ethernet and Wi-Fi.
bool addressesValid(const LanDict& d) {
    // This line also makes the dereferences below valid: after it both entries are known to be
    // present and either "yes" or "no".
    if (!isBool(d, "ipstatic") || !isBool(d, "dnsstatic")) return false;
    // With "no" the address entries may be absent; paramsOf then sends them as empty elements.
    if (*find(d, "ipstatic") == "yes" && (!find(d, "ipaddr") || !find(d, "netmask"))) return false;
    if (*find(d, "dnsstatic") == "yes" && (!find(d, "dns1") || !find(d, "dns2"))) return false;
    return true;
}

std::vector<LanParam> paramsOf(const LanDict& d, std::initializer_list<const char*> keys) {
    std::vector<LanParam> out;
    for (const char* k : keys)
        out.push_back({k, valueOr(d, k), std::nullopt});
    return out;
}

bool isDottedQuad(const std::string& text) {
    in_addr a{};
    return net::parseDotted(text, &a);
}

// The dotted text made here is what LanExchange compares as a string with the camera's address in
// a single exchange, and what a search stores as a camera's localIp.
std::string addressText(const sockaddr_in& from) {
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    return text;
}

// A socket set up for one request: bound, broadcast allowed, request sent. -1 when it cannot be
// bound or set to broadcast, -2 when the send failed (the socket is then already closed).
int openAndSend(const std::string& localIp, const std::string& target, uint16_t port, const std::string& data,
                LocalSettingStats& stats) {
    // From here the descriptor belongs to this function until it is returned, and each failing
    // path closes it first.
    int fd = generateSocketByAddress(localIp);
    if (fd < 0) return -1;
    int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        ::close(fd);
        return -1;
    }
    // A target that does not parse, or a datagram sent only in part, counts as a failed send.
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

// Waits up to sec for a datagram: true when one is there. An interrupted or failed wait is a wait
// that saw nothing, so the caller looks at its time-out and waits again; a failed one first waits
// out its slice, so a wait that keeps failing cannot spin.
bool waitReadable(int fd, double sec) {
    // The end is fixed before poll, so the sleep after a failure covers only what is left of the
    // slice.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<int64_t>(sec * 1e6));
    pollfd p{fd, POLLIN, 0};
    // The wait is cut to whole milliseconds: 0.2 s gives 200, while anything under 0.001 s gives 0
    // and returns at once.
    const int rc = ::poll(&p, 1, static_cast<int>(std::max(0.0, sec) * 1000));
    if (rc < 0 && errno != EINTR) std::this_thread::sleep_until(until);
    return rc > 0;
}

// The one socket loop of every exchange: wait, receive, hand over, until the exchange is over. A
// receive error ends it.
void runExchange(int fd, LanExchange& exchange, double sliceSec, const std::atomic<bool>& timeoutMark) {
    // recvfrom cuts a datagram longer than this buffer, and the rest of it is lost.
    char buf[kLanReplyBufferBytes];
    for (;;) {
        if (waitReadable(fd, exchange.nextWaitSec(sliceSec))) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            // An interrupted receive is treated as a wait that saw nothing. On any other error the
            // loop ends, and what the exchange has gathered so far stands as its result.
            if (n < 0 && errno != EINTR) break;
            if (n >= 0) exchange.offer(std::string_view(buf, static_cast<size_t>(n)), addressText(from));
        }
        // Asked after every round, also one that received nothing, so the timeout mark is noticed
        // within about one slice.
        if (exchange.over(timeoutMark.load())) break;
    }
}

Clock& loopClock() {
    return RunLoop::main().clock();
}

// On the loop's clock: when a worker gives up at the latest if the main loop never marks it.
int64_t giveUpAtUs(double timeoutSec, double sliceSec) {
    // The exchanges run on this same clock, so LanExchange::over can compare the moment directly.
    // The two slices and the extra second leave the main loop's timer time to act first: 10 s with
    // a 0.5 s slice gives 12 s from now. The cap of 1e6 s keeps a huge timeout from overflowing
    // the conversion to int64_t.
    return loopClock().nowUs() + static_cast<int64_t>((std::min(timeoutSec, 1e6) + 2 * sliceSec + 1) * 1e6);
}

} // namespace

// ---------------------------------------------------------------- object

std::shared_ptr<LocalSetting> LocalSetting::create() {
    // Commands call shared_from_this, which needs the object to be owned by a shared_ptr from the
    // start.
    return std::shared_ptr<LocalSetting>(new LocalSetting());
}

LocalSetting::LocalSetting() : interfaceSource_(&LocalSetting::getLocalIpAndMac) {
    addrDict_ = interfaceSource_();
}

InterfaceTable LocalSetting::getLocalIpAndMac() {
    return sdk::MacSDKUtils::getLocalIpAndMac();
}

std::optional<std::string> LocalSetting::macaddress(const std::string& interfaceName) {
    return sdk::MacSDKUtils::macaddress(interfaceName);
}

LocalSetting::~LocalSetting() = default;

void LocalSetting::setInterfaceSource(std::function<InterfaceTable()> source) {
    // An empty function brings back the platform's own table. The table is read again at once, so
    // addrDict_ already belongs to the new source when this returns.
    interfaceSource_ = source ? std::move(source) : std::function<InterfaceTable()>(&LocalSetting::getLocalIpAndMac);
    addrDict_ = interfaceSource_();
}

void LocalSetting::refreshInterfaces() {
    addrDict_ = interfaceSource_();
}

bool LocalSetting::checkBooleanString(const std::string& text, bool* value) {
    // Exactly "yes" and "no" are accepted; "Yes", "true" or an empty text is not a boolean here.
    if (text == "yes") {
        if (value) *value = true;
        return true;
    }
    return text == "no";
}

LocalSettingRequestRef LocalSetting::newRecord() const {
    // The port and timings are taken over when a command starts, so changing them later does not
    // disturb a running worker. The counters are shared: stats_ and the record point to the same
    // object.
    auto r = std::make_shared<LocalSettingRequest>();
    r->targetPort = cameraPort_;
    r->timings = timings_;
    r->stats = stats_;
    return r;
}

void LocalSetting::sendCallback(LocalSettingCallback callback, const LocalSettingResult* result) {
    // Counted before the delegate is looked up, so a command whose delegate is gone still counts.
    ++stats_->callbacks;
    if (auto d = delegate_.lock()) ((*d).*callback)(*this, result);
}

// The first interface whose address is the camera's "searchsourceip": its MAC and address.
std::optional<std::pair<std::string, std::string>> LocalSetting::sourceInterface(const TermDeviceRef& device) const {
    // A camera without this attribute, or one whose interface has since changed address, has no
    // source. startPlain then sets no client address, MAC or localip, so sendSingleCmd sends
    // nothing and the delegate gets an empty record.
    const auto source = device->localAttributeValue("searchsourceip");
    if (!source) return std::nullopt;
    for (const auto& [mac, ip] : addrDict_)
        if (ip == *source) return std::make_pair(mac, ip);
    return std::nullopt;
}

// ---------------------------------------------------------------- plain commands

bool LocalSetting::startPlain(const LanCommandRow& row, PlainArgs args) {
    // Everything that can be refused is checked before the record, timer and thread exist, so a
    // false return leaves nothing to undo and brings no callback. After true, either plainTimeout
    // or plainRespond calls the delegate, not both.
    SdkError* error = args.error;
    const TermDeviceRef& device = args.device;
    // Addresses may have changed since the last command, and both sourceInterface and the
    // empty-table check below read addrDict_.
    refreshInterfaces();
    if (!sdk::checkTimeout(args.timeoutSec, error)) return false;
    const bool local = device && device->isLocalDevice;
    const bool given = args.credentials && args.credentials->first && args.credentials->second;
    bool ok = false;
    switch (row.group) {
    case Group::A:
        // furtherCheck is the method's own verdict on its arguments. BAuth and BSetAdmin do not
        // look at it, so a check passed in for those rows would have no effect.
        ok = local && device->localUsername && device->localPassword && args.furtherCheck;
        break;
    case Group::BAuth:
        ok = local && given;
        break;
    case Group::BSetAdmin:
        ok = local;
        break;
    case Group::BGeneral:
        ok = local && args.furtherCheck;
        break;
    }
    // Every accepted case requires local, so device is not null from here on.
    if (!ok) return sdk::refuse(error, sdk::kSdkErrInvalidArgument);

    // The caller's credentials win whenever the pair was passed. Under BSetAdmin and BGeneral a
    // missing half is sent as empty text, since those groups do not ask for both.
    const std::string user =
        args.credentials ? args.credentials->first.value_or("") : device->localUsername.value_or("");
    const std::string password =
        args.credentials ? args.credentials->second.value_or("") : device->localPassword.value_or("");
    // The credentials travel as Base64 of their UTF-8 bytes: they must be UTF-8.
    if (!isValidUtf8(user) || !isValidUtf8(password)) return sdk::refuse(error, sdk::kSdkErrInvalidArgument);

    LanRequest req;
    req.layout = row.layout;
    req.auth = lanAuthText(user, password);
    const auto source = sourceInterface(device);
    if (source) std::tie(req.clientMac, req.clientIp) = *source;
    req.tag = lanRequestTag();
    req.cmd = row.cmd;
    // args.name replaces the row's name and is the way testFunction, whose row has none, sends
    // one. The two auth rows have neither, so their requests carry no name element.
    if (args.name)
        req.name = *args.name;
    else if (row.name)
        req.name = std::string(row.name);
    req.sn = device->localAttributeValue("sn").value_or("");
    if (args.params) {
        req.hasParams = true;
        req.params = std::move(*args.params);
    }
    // A text XML cannot carry is an invalid value: nothing is sent.
    auto data = buildLanRequest(req);
    if (!data) return sdk::refuse(error, sdk::kSdkErrInvalidArgument);
    // Checked last, so a bad argument is reported as such even when the machine has no network.
    if (addrDict_.empty()) return sdk::refuse(error, sdk::kSdkErrNoInterface);

    auto record = newRecord();
    if (source) record->localip = source->second;
    record->data = std::move(*data);
    record->targetip = device->localIp.value_or("");
    record->tag = req.tag;
    record->cameraSn = req.sn;
    // Below a millisecond poll would not wait at all and the worker would spin, so 10 ms is the
    // least.
    record->timings.exchangeWaitSec = std::max(0.01, record->timings.exchangeWaitSec);

    auto self = shared_from_this();
    const LanCommandRow* r = &row;
    // The timer carries the record and the record holds the timer, a ring that plainTimeout or
    // plainRespond breaks by resetting record->timer.
    record->timer = RunLoop::main().scheduleTimer(
        args.timeoutSec, [self, r](Timer& t) { self->plainTimeout(t, *r); }, record);
    // Has to be set before the thread starts, since the worker reads it without a lock.
    record->giveUpAtUs = giveUpAtUs(args.timeoutSec, record->timings.exchangeWaitSec);
    ++stats_->workersStarted;
    startDetachedThread([self, record, r] {
        self->runPlainWorker(record, *r);
        ++self->stats_->workersEnded;
    });
    return true;
}

void LocalSetting::runPlainWorker(const LocalSettingRequestRef& record, const LanCommandRow& row) {
    record->cmdtype = row.kind;
    LocalSettingResult result = sendSingleCmd(*record);
    // Saves a post when the answer is already too late; plainRespond checks again because the
    // timer can still fire between the post and its turn.
    if (record->timeout.load()) {
        ++stats_->lateResultsDropped;
        return; // the time-out handler has answered the delegate
    }
    auto self = shared_from_this();
    const LanCommandRow* r = &row;
    RunLoop::main().post([self, record, r, result] { self->plainRespond(record, *r, result); });
}

void LocalSetting::plainTimeout(Timer& timer, const LanCommandRow& row) {
    // The record travels as the timer's user info, so the cast must name the exact type given to
    // scheduleTimer; any other type gives null and the timeout would be lost.
    const auto* record = std::any_cast<LocalSettingRequestRef>(&timer.userInfo());
    if (!record || !*record) return;
    (*record)->timer.reset();
    (*record)->timeout.store(true);
    // The mark is set before the delegate is called, so a result already queued is dropped by
    // plainRespond, and the worker's loop ends at its next check.
    ++stats_->timeouts;
    sendCallback(row.callback, nullptr);
}

void LocalSetting::plainRespond(const LocalSettingRequestRef& record, const LanCommandRow& row,
                                const LocalSettingResult& result) {
    // Both handlers run on the main loop one after the other, so no lock is needed between this
    // check and the callback.
    if (record->timeout.load()) {
        ++stats_->lateResultsDropped;
        return;
    }
    // Invalidated as well as released, so that the timer cannot fire and report null after this
    // result.
    if (record->timer) {
        record->timer->invalidate();
        record->timer.reset();
    }
    sendCallback(row.callback, &result);
}

LocalSettingResult LocalSetting::sendSingleCmd(LocalSettingRequest& record) {
    // Nothing can be sent without a dotted camera address and a source interface. The empty record
    // returned here goes the normal way through plainRespond, so the delegate hears at once and
    // not at the timeout.
    if (!isDottedQuad(record.targetip) || !record.localip) return {};
    int fd = openAndSend(*record.localip, record.targetip, record.targetPort, record.data, *record.stats);
    if (fd < 0) return {};
    const LanCommandRow* kind = rowOfKind(record.cmdtype);
    LanExchange::Setup setup;
    setup.mode = LanExchange::Mode::Single;
    setup.tag = record.tag;
    setup.sender = record.targetip;
    setup.cameraSn = record.cameraSn;
    setup.reader = kind ? kind->reader : &LocalSettingParser::parseGeneralCmd;
    // Rows with parseGeneralCmd keep waiting after a result of 3; the others, parseGetNameStatus,
    // parseAuth and the two general-config readers, take the first match as final. So "set name"
    // waits on through a 3, while "get name status" ends with it.
    setup.finalReader = setup.reader != &LocalSettingParser::parseGeneralCmd;
    setup.giveUpAtUs = record.giveUpAtUs;
    LanExchange exchange(std::move(setup), loopClock(), *record.stats);
    runExchange(fd, exchange, record.timings.exchangeWaitSec, record.timeout);
    ::close(fd);
    return exchange.result();
}

// ---------------------------------------------------------------- command methods

bool LocalSetting::getNameStatus(const TermDeviceRef& device, double timeoutSec, SdkError* error) {
    return startPlain(row(kGetNameStatus), {.device = device, .timeoutSec = timeoutSec, .error = error});
}

bool LocalSetting::setName(const TermDeviceRef& device, const Text& name, double timeoutSec, SdkError* error) {
    // The empty text only fills the parameter list; a missing name fails furtherCheck and nothing
    // is sent. An empty name that is present passes.
    return startPlain(row(kSetName), {.device = device,
                                      .furtherCheck = name.has_value(),
                                      .params = std::vector<LanParam>{{"name", name.value_or(""), std::nullopt}},
                                      .timeoutSec = timeoutSec,
                                      .error = error});
}

bool LocalSetting::getVideoConfig(const TermDeviceRef& device, double timeoutSec, SdkError* error) {
    return startPlain(row(kGetVideoConfig), {.device = device, .timeoutSec = timeoutSec, .error = error});
}

bool LocalSetting::setVideoConfig(const TermDeviceRef& device, const LanDict& config, double timeoutSec,
                                  SdkError* error) {
    const LanDict& c = config;
    // In effect all fourteen entries must be there: an absent size, fps or quality reads as 0,
    // which its check does not allow. A bandwidth of 0 is allowed but has to be written out.
    const bool valid = isBool(c, "enable") && oneOf(c, "format", {"MPEG4", "H264"}) &&
                       intOneOf(c, "size", {160, 320, 640, 1280}, false) && intIn(c, "fps", 1, 30, false) &&
                       intIn(c, "quality", 1, 5, false) && intIn(c, "luminance", 0, 255, true) &&
                       intIn(c, "contrast", 0, 255, true) && intIn(c, "saturation", 0, 255, true) &&
                       intIn(c, "nightvision", 0, 2, true) &&
                       intOneOf(c, "bandwidth", {0, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048}, true) &&
                       oneOf(c, "ratecontrol", {"bitrate", "quality"}) && isBool(c, "showtime") &&
                       isBool(c, "auheader") && isBool(c, "delayopt");
    auto params = paramsOf(c, {"enable", "format", "size", "fps", "quality", "luminance", "contrast", "saturation",
                               "nightvision", "bandwidth", "ratecontrol", "showtime", "auheader", "delayopt"});
    return startPlain(row(kSetVideoConfig), {.device = device,
                                             .furtherCheck = valid,
                                             .params = std::move(params),
                                             .timeoutSec = timeoutSec,
                                             .error = error});
}

bool LocalSetting::getAudioConfig(const TermDeviceRef& device, double timeoutSec, SdkError* error) {
    return startPlain(row(kGetAudioConfig), {.device = device, .timeoutSec = timeoutSec, .error = error});
}

bool LocalSetting::setAudioConfig(const TermDeviceRef& device, const LanDict& config, double timeoutSec,
                                  SdkError* error) {
    return startPlain(row(kSetAudioConfig), {.device = device,
                                             .furtherCheck = isBool(config, "enable") && isBool(config, "allavailable"),
                                             .params = paramsOf(config, {"enable", "allavailable"}),
                                             .timeoutSec = timeoutSec,
                                             .error = error});
}

bool LocalSetting::getEthernetConfig(const TermDeviceRef& device, double timeoutSec, SdkError* error) {
    return startPlain(row(kGetEthernetConfig), {.device = device, .timeoutSec = timeoutSec, .error = error});
}

bool LocalSetting::setEthernetConfig(const TermDeviceRef& device, const LanDict& config, double timeoutSec,
                                     SdkError* error) {
    // mac and defaultgateway are sent but not checked; when absent they go as empty elements.
    auto params =
        paramsOf(config, {"ipstatic", "ipaddr", "netmask", "defaultgateway", "dnsstatic", "dns1", "dns2", "mac"});
    return startPlain(row(kSetEthernetConfig), {.device = device,
                                                .furtherCheck = addressesValid(config),
                                                .params = std::move(params),
                                                .timeoutSec = timeoutSec,
                                                .error = error});
}

bool LocalSetting::getWifiConfig(const TermDeviceRef& device, double timeoutSec, SdkError* error) {
    return startPlain(row(kGetWifiConfig), {.device = device, .timeoutSec = timeoutSec, .error = error});
}

bool LocalSetting::setWifiConfig(const TermDeviceRef& device, const LanDict& config, double timeoutSec,
                                 SdkError* error) {
    const LanDict& c = config;
    // wepauth is required whatever securityoption says, so a network with NONE or WPA-PSK still
    // has to name OpenSystem or SharedKey. essid must be present; password is not checked.
    const bool valid = isBool(c, "enable") && find(c, "essid") &&
                       oneOf(c, "securityoption", {"NONE", "WEP", "WPA-PSK"}) &&
                       oneOf(c, "wepauth", {"OpenSystem", "SharedKey"}) && addressesValid(c);
    // The dictionary gives no RTS/CTS, fragmentation or bit rate: the camera's own settings stay.
    std::vector<LanParam> params = paramsOf(c, {"enable", "essid", "securityoption", "wepauth", "password"});
    params.push_back({"rtscts", "off", std::nullopt});
    params.push_back({"fragment", "off", std::nullopt});
    params.push_back({"bitrate", "-1", std::nullopt});
    // Appended in a second step so that the three fixed elements stand between password and
    // ipstatic.
    for (auto& q : paramsOf(c, {"ipstatic", "ipaddr", "netmask", "defaultgateway", "dnsstatic", "dns1", "dns2"}))
        params.push_back(std::move(q));
    return startPlain(row(kSetWifiConfig), {.device = device,
                                            .furtherCheck = valid,
                                            .params = std::move(params),
                                            .timeoutSec = timeoutSec,
                                            .error = error});
}

bool LocalSetting::restoreConfig(const TermDeviceRef& device, double timeoutSec, SdkError* error) {
    return startPlain(row(kRestoreConfig), {.device = device, .timeoutSec = timeoutSec, .error = error});
}

bool LocalSetting::restartSystem(const TermDeviceRef& device, double timeoutSec, SdkError* error) {
    return startPlain(row(kRestartSystem), {.device = device, .timeoutSec = timeoutSec, .error = error});
}

bool LocalSetting::formatMemoryCard(const TermDeviceRef& device, double timeoutSec, SdkError* error) {
    return startPlain(row(kFormatMemoryCard), {.device = device, .timeoutSec = timeoutSec, .error = error});
}

bool LocalSetting::getVideoKey(const TermDeviceRef& device, double timeoutSec, SdkError* error) {
    return startPlain(row(kGetVideoKey), {.device = device, .timeoutSec = timeoutSec, .error = error});
}

bool LocalSetting::setVideoKey(const TermDeviceRef& device, const LanDict& config, double timeoutSec, SdkError* error) {
    // No entry is required: an absent security goes as "0" and an absent rtpkey as an empty
    // element. Group A still asks for the camera's stored credentials.
    std::vector<LanParam> params{{"security", valueOr(config, "security", "0"), std::nullopt},
                                 {"rtpkey", valueOr(config, "rtpkey"), std::nullopt}};
    return startPlain(row(kSetVideoKey),
                      {.device = device, .params = std::move(params), .timeoutSec = timeoutSec, .error = error});
}

bool LocalSetting::authenAdminInfo(const TermDeviceRef& device, const Text& username, const Text& password,
                                   double timeoutSec, SdkError* error) {
    // The credentials under test go in the auth element, not in params, and the camera's stored
    // ones are not read.
    return startPlain(row(kAuthAdminInfo), {.device = device,
                                            .credentials = std::make_pair(username, password),
                                            .timeoutSec = timeoutSec,
                                            .error = error});
}

bool LocalSetting::setAdminInfo(const TermDeviceRef& device, const Text& username, const Text& passowrd,
                                const LanDict& config, double timeoutSec, SdkError* error) {
    // Two sets of credentials are in play: username and passowrd go into auth, while adminname and
    // password from config are the values sent to be set.
    std::vector<LanParam> params{{"security", valueOr(config, "security", "0"), std::nullopt},
                                 {"adminname", valueOr(config, "adminname"), std::nullopt},
                                 {"password", valueOr(config, "password"), std::nullopt}};
    return startPlain(row(kSetAdminInfo), {.device = device,
                                           .credentials = std::make_pair(username, passowrd),
                                           .params = std::move(params),
                                           .timeoutSec = timeoutSec,
                                           .error = error});
}

bool LocalSetting::authUserInfo(const TermDeviceRef& device, const Text& username, const Text& password,
                                double timeoutSec, SdkError* error) {
    return startPlain(row(kAuthUserInfo), {.device = device,
                                           .credentials = std::make_pair(username, password),
                                           .timeoutSec = timeoutSec,
                                           .error = error});
}

bool LocalSetting::setUserInfo(const TermDeviceRef& device, const Text& username, const Text& password,
                               const LanDict& config, double timeoutSec, SdkError* error) {
    // As in setAdminInfo, the call's username and password go into auth and those in config travel
    // as parameters. A camera without stored credentials is refused even though the stored ones
    // are not sent.
    std::vector<LanParam> params{{"security", valueOr(config, "security", "0"), std::nullopt},
                                 {"username", valueOr(config, "username"), std::nullopt},
                                 {"password", valueOr(config, "password"), std::nullopt}};
    return startPlain(row(kSetUserInfo), {.device = device,
                                          .credentials = std::make_pair(username, password),
                                          .params = std::move(params),
                                          .timeoutSec = timeoutSec,
                                          .error = error});
}

bool LocalSetting::getGeneralConfig(const TermDeviceRef& device, const Text& username, const Text& password,
                                    const std::vector<std::string>& config, double timeoutSec, SdkError* error) {
    std::vector<LanParam> params;
    int id = 1;
    // IDs count from 1 in list order. Keys a and b go out as entry 1 with text a and entry 2 with
    // text b; a key given twice gets two entries.
    for (const std::string& key : config)
        params.push_back({"entry", key, id++});
    return startPlain(row(kGetGeneralConfig), {.device = device,
                                               .credentials = std::make_pair(username, password),
                                               .furtherCheck = !config.empty(),
                                               .params = std::move(params),
                                               .timeoutSec = timeoutSec,
                                               .error = error});
}

bool LocalSetting::setGeneralConfig(const TermDeviceRef& device, const Text& username, const Text& password,
                                    const LanDict& config, double timeoutSec, SdkError* error) {
    std::vector<LanParam> params;
    int id = 1;
    bool written = true; // a number goes as its decimal text; any other kind but text is an invalid value
    for (const auto& [key, value] : config) {
        auto text = sdk::valueText(value);
        written = written && text;
        // The key and its value share one ID, which is how they are paired: fps with 15 gives
        // entry 1 holding fps and value 1 holding 15.
        params.push_back({"entry", key, id});
        params.push_back({"value", text.value_or(""), id});
        ++id;
    }
    return startPlain(row(kSetGeneralConfig), {.device = device,
                                               .credentials = std::make_pair(username, password),
                                               .furtherCheck = !config.empty() && written,
                                               .params = std::move(params),
                                               .timeoutSec = timeoutSec,
                                               .error = error});
}

bool LocalSetting::restartHttp(const TermDeviceRef& device, double timeoutSec, SdkError* error) {
    return startPlain(row(kRestartHttp), {.device = device, .timeoutSec = timeoutSec, .error = error});
}

bool LocalSetting::restartVideoService(const TermDeviceRef& device, double timeoutSec, SdkError* error) {
    return startPlain(row(kRestartVideoService), {.device = device, .timeoutSec = timeoutSec, .error = error});
}

bool LocalSetting::restartSnapshop(const TermDeviceRef& device, double timeoutSec, SdkError* error) {
    return startPlain(row(kRestartSnapshot), {.device = device, .timeoutSec = timeoutSec, .error = error});
}

bool LocalSetting::getMode(const TermDeviceRef& device, double timeoutSec, SdkError* error) {
    return startPlain(row(kGetMode), {.device = device, .timeoutSec = timeoutSec, .error = error});
}

bool LocalSetting::setMode(const TermDeviceRef& device, const Text& mode, double timeoutSec, SdkError* error) {
    return startPlain(row(kSetMode), {.device = device,
                                      .furtherCheck = mode.has_value(),
                                      .params = std::vector<LanParam>{{"mode", mode.value_or(""), std::nullopt}},
                                      .timeoutSec = timeoutSec,
                                      .error = error});
}

bool LocalSetting::restoreFirmware(const TermDeviceRef& device, double timeoutSec, SdkError* error) {
    return startPlain(row(kRestoreFirmware), {.device = device, .timeoutSec = timeoutSec, .error = error});
}

bool LocalSetting::getTime(const TermDeviceRef& device, double timeoutSec, SdkError* error) {
    return startPlain(row(kGetTime), {.device = device, .timeoutSec = timeoutSec, .error = error});
}

bool LocalSetting::setTime(const TermDeviceRef& device, const Text& systemTime, double timeoutSec, SdkError* error) {
    return startPlain(row(kSetTime), {.device = device,
                                      .furtherCheck = systemTime.has_value(),
                                      .params = std::vector<LanParam>{{"time", systemTime.value_or(""), std::nullopt}},
                                      .timeoutSec = timeoutSec,
                                      .error = error});
}

bool LocalSetting::testFunction(const TermDeviceRef& device, const std::string& function, double timeoutSec,
                                SdkError* error) {
    // The same text travels twice: as the name element, where the row has none, and as the args
    // parameter.
    return startPlain(row(kTestFunction), {.device = device,
                                           .params = std::vector<LanParam>{{"args", function, std::nullopt}},
                                           .name = function,
                                           .timeoutSec = timeoutSec,
                                           .error = error});
}

// ---------------------------------------------------------------- camera search

bool LocalSetting::searchIPCam(const LanDict* filter, double timeToWait, SdkError* error) {
    const std::string sn = filter ? valueOr(*filter, "sn") : "";
    const std::string mac = filter ? valueOr(*filter, "mac") : "";
    refreshInterfaces();
    if (!sdk::checkTimeout(timeToWait, error)) return false;
    if (!sdk::xmlCanCarry(sn) || !sdk::xmlCanCarry(mac)) return sdk::refuse(error, sdk::kSdkErrInvalidArgument);
    if (addrDict_.empty()) return sdk::refuse(error, sdk::kSdkErrNoInterface);

    auto self = shared_from_this();
    auto shared = std::make_shared<SearchShared>();
    std::vector<LocalSettingRequestRef> records;
    // One request per interface, each with a tag of its own, so a worker accepts only replies to
    // its own request. All the records share one SearchShared, whose list gathers the cameras.
    for (const auto& [ifMac, ip] : addrDict_) {
        LanRequest req;
        req.layout = LanLayout::Search;
        req.clientIp = ip;
        req.clientMac = ifMac;
        req.tag = lanRequestTag();
        req.cmd = "search ipcam";
        req.sn = sn;
        req.mac = mac;
        auto data = buildLanRequest(req);
        if (!data) return sdk::refuse(error, sdk::kSdkErrInvalidArgument); // a filter XML cannot carry
        auto record = newRecord();
        record->localip = ip;
        record->data = std::move(*data);
        record->cmdtype = "searchipcam";
        record->respondarray = shared;
        record->tag = req.tag;
        record->targetip = targetAddr_;
        record->timings.searchWaitSec = std::max(0.01, record->timings.searchWaitSec);
        records.push_back(record);
    }
    // Set before the first thread starts: a worker that finished early would otherwise count down
    // from too small a number and report before the others are done.
    shared->workersLeft = static_cast<int>(records.size());
    // One timer serves the whole search. A search has no final reply, so normally it runs until
    // this timer marks it.
    shared->timer = RunLoop::main().scheduleTimer(
        timeToWait, [self](Timer& t) { self->searchIPCamTimeout(t); }, shared);
    const int64_t giveUpAt = giveUpAtUs(timeToWait, timings_.searchWaitSec);
    for (auto& record : records) {
        record->giveUpAtUs = giveUpAt;
        ++stats_->workersStarted;
        startDetachedThread([self, record] { self->searchIPCamInThread(record); });
    }
    return true;
}

void LocalSetting::searchIPCamInThread(const LocalSettingRequestRef& record) {
    SearchShared& shared = *record->respondarray;
    LocalSettingStats& stats = *record->stats;
    const std::string localip = record->localip.value_or("");
    // A worker that cannot open its socket skips the exchange but still counts down below,
    // otherwise the delegate would never hear of the search.
    int fd = isDottedQuad(record->targetip)
                 ? openAndSend(localip, record->targetip, record->targetPort, record->data, stats)
                 : -1;
    if (fd >= 0) {
        LanExchange::Setup setup;
        setup.mode = LanExchange::Mode::Search;
        // No sender is set, since any camera may answer; the tag tells replies to this request
        // from others.
        setup.tag = record->tag;
        setup.localIp = localip;
        setup.shared = record->respondarray;
        setup.giveUpAtUs = record->giveUpAtUs;
        LanExchange exchange(std::move(setup), loopClock(), stats);
        runExchange(fd, exchange, record->timings.searchWaitSec, shared.timeout);
        ::close(fd);
    }
    bool last;
    {
        // Additions to the list are made under this same mutex, so the worker that brings the
        // count to 0 knows the list is complete, and the main loop can read it without the lock.
        std::lock_guard<std::mutex> lk(shared.mu);
        last = --shared.workersLeft == 0;
    }
    ++stats.workersEnded;
    // Just one worker sees 0, so the delegate hears once however many interfaces were searched.
    if (last) {
        auto self = shared_from_this();
        auto sharedRef = record->respondarray;
        RunLoop::main().post([self, sharedRef] { self->respondSearchCameraInMainThread(sharedRef); });
    }
}

void LocalSetting::searchIPCamTimeout(Timer& timer) {
    // Only marks the end; the workers notice it within about a slice, and the last one reports the
    // cameras found. The delegate is not called here, unlike in plainTimeout.
    const auto* shared = std::any_cast<std::shared_ptr<SearchShared>>(&timer.userInfo());
    if (!shared || !*shared) return;
    (*shared)->timer.reset();
    (*shared)->timeout.store(true);
    ++stats_->timeouts;
}

void LocalSetting::respondSearchCameraInMainThread(const std::shared_ptr<SearchShared>& shared) {
    // The timer is still set when the workers ended early, after failed sends or receive errors
    // for instance, and must not fire later.
    if (shared->timer) {
        shared->timer->invalidate();
        shared->timer.reset();
    }
    ++stats_->callbacks;
    if (auto d = delegate_.lock()) d->onSearchCameraFinished(*this, shared->list);
}

// ---------------------------------------------------------------- Wi-Fi survey

bool LocalSetting::searchWifi(const TermDeviceRef& device, double timeoutSec, SdkError* error) {
    refreshInterfaces();
    if (!sdk::checkTimeout(timeoutSec, error)) return false;
    if (!device || !device->localUsername || !device->localPassword || !device->localIp)
        return sdk::refuse(error, sdk::kSdkErrInvalidArgument);
    if (!isValidUtf8(*device->localUsername) || !isValidUtf8(*device->localPassword))
        return sdk::refuse(error, sdk::kSdkErrInvalidArgument);

    LanRequest req;
    req.layout = LanLayout::Compact;
    if (auto source = sourceInterface(device)) std::tie(req.clientMac, req.clientIp) = *source;
    req.auth = lanAuthText(*device->localUsername, *device->localPassword);
    req.tag = lanRequestTag();
    req.cmd = "wlan scan";
    req.sn = device->localAttributeValue("sn").value_or("");
    auto data = buildLanRequest(req);
    if (!data) return sdk::refuse(error, sdk::kSdkErrInvalidArgument);
    if (addrDict_.empty()) return sdk::refuse(error, sdk::kSdkErrNoInterface);

    auto record = newRecord();
    record->localip = device->localAttributeValue("searchsourceip");
    record->data = std::move(*data);
    // The request goes to targetAddr_, not to the camera's own address; the camera is picked out
    // by sn, in the request and again when LanExchange compares the replies.
    record->targetip = targetAddr_;
    record->respondarray = std::make_shared<SearchShared>();
    record->tag = req.tag;
    record->cameraSn = req.sn;
    record->timings.surveyWaitSec = std::max(0.01, record->timings.surveyWaitSec);
    auto self = shared_from_this();
    // This timer only sets the mark; respondSearchWifiInMainThread makes the one report.
    // giveUpAtUs is left unset here: a survey that hears nothing ends by its idle time.
    record->timer = RunLoop::main().scheduleTimer(
        timeoutSec, [self](Timer& t) { self->onSearchWifiTimeout(t); }, record);
    ++stats_->workersStarted;
    startDetachedThread([self, record] { self->searchWifiInThread(record); });
    return true;
}

void LocalSetting::searchWifiInThread(const LocalSettingRequestRef& record) {
    auto list = sendSearchWifiCmd(record->data, record->tag, record->targetip, record->localip.value_or(""), *record);
    // The posted block refers to list on this thread's stack, so it has to be postAndWait: with
    // post the list could be gone before the main loop reads it.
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
    // No timeout check as in plainRespond: the survey reports either way, with whatever was
    // gathered.
    if (record->timer) {
        record->timer->invalidate();
        record->timer.reset();
    }
    ++stats_->callbacks;
    if (auto d = delegate_.lock()) d->onSearchWifiFinished(*this, list ? &*list : nullptr);
}

std::optional<std::vector<LocalSettingResult>>
LocalSetting::sendSearchWifiCmd(const std::string& data, const std::string& tag, const std::string& toAddress,
                                const std::string& localIp, const LocalSettingRequest& record) {
    if (!isDottedQuad(toAddress)) return std::nullopt;
    int fd = openAndSend(localIp, toAddress, record.targetPort, data, *record.stats);
    // -1 means no socket could be set up for the address and counts as a survey that found
    // nothing; -2 means the send failed and reaches the delegate as null.
    if (fd == -1) return std::vector<LocalSettingResult>{};
    if (fd < 0) return std::nullopt;
    LanExchange::Setup setup;
    setup.mode = LanExchange::Mode::Survey;
    setup.tag = tag;
    setup.cameraSn = record.cameraSn;
    // This is the longest silence the survey accepts, counted from the last datagram or, before
    // the first, from the creation of the exchange. 1.5 s becomes 1500000.
    setup.surveyIdleUs = static_cast<int64_t>(record.timings.surveyIdleSec * 1e6);
    LanExchange exchange(std::move(setup), loopClock(), *record.stats);
    // The slice bounds one wait only, so it sets how soon the mark is noticed, not how long the
    // survey lasts.
    runExchange(fd, exchange, record.timings.surveyWaitSec, record.timeout);
    ::close(fd);
    return exchange.takeNetworks();
}

} // namespace vq::lan
