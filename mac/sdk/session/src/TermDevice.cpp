// The camera object's own data: its parameter sets, cameras added by address, comparisons, the
// output codes of adapter errors and the adapter it reaches.
#include "session/TermDevice.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <mutex>

#include "session/MacSDKUtils.h"

namespace vq::sdk {

namespace {

// The configuration names of each video stream; the audio, user and mirror names are shared.
const char* const kVideo1Names[] = {
    "CONFIG_VIDEO_TYPE",
    "CONFIG_VIDEO_MAXWIDTH",
    "CONFIG_VIDEO_MAXHEIGHT",
    "CONFIG_VIDEO_MAXFPS",
    "CONFIG_VIDEO_FREQ",
    "CONFIG_VIDEO_ENABLE",
    "CONFIG_VIDEO_FORMAT",
    "CONFIG_VIDEO_WIDTH",
    "CONFIG_VIDEO_HEIGHT",
    "CONFIG_VIDEO_FPS",
    "CONFIG_VIDEO_QUALITY",
    "CONFIG_VIDEO_BRIGHTNESS",
    "CONFIG_VIDEO_CONTRAST",
    "CONFIG_VIDEO_SATURATION",
    "CONFIG_VIDEO_NIGHTVIEWING",
    "CONFIG_VIDEO_BANDWIDTH",
    "CONFIG_VIDEO_RATECONTROL",
    "CONFIG_VIDEO_INPUTOSDENABLE",
    "CONFIG_VIDEO_ENABLE_RTPAUHEADER",
    "CONFIG_VIDEO_ENABLE_DELAYOPT",
};
// The second stream has no names for the type, maximum size, maximum frame rate and frequency, so
// videoParamNames(false) leaves those settings out.
const char* const kVideo2Names[] = {
    "CONFIG_VIDEO2_ENABLE",
    "CONFIG_VIDEO2_FORMAT",
    "CONFIG_VIDEO2_WIDTH",
    "CONFIG_VIDEO2_HEIGHT",
    "CONFIG_VIDEO2_FPS",
    "CONFIG_VIDEO2_QUALITY",
    "CONFIG_VIDEO2_BRIGHTNESS",
    "CONFIG_VIDEO2_CONTRAST",
    "CONFIG_VIDEO2_SATURATION",
    "CONFIG_VIDEO2_NIGHTVIEWING",
    "CONFIG_VIDEO2_BANDWIDTH",
    "CONFIG_VIDEO2_RATECONTROL",
    "CONFIG_VIDEO2_INPUTOSDENABLE",
    "CONFIG_VIDEO2_ENABLE_RTPAUHEADER",
    "CONFIG_VIDEO2_ENABLE_DELAYOPT",
};
const char* const kSharedNames[] = {
    "CONFIG_AUDIO_ENABLE",
    "CONFIG_AUDIO_ALLAVAILABLE",
    "CONFIG_AUDIO_INPUTGAIN",
    "CONFIG_AUDIO_OUTPUT_ENABLE",
    "CONFIG_AUDIO_OUTPUT_ALLAVAILABLE",
    "CONFIG_AUDIO_OUTPUTGAIN",
    "CONFIG_AUDIO_OPTIONS",
    "CONFIG_USER_EXT1",
    "CONFIG_USER_EXT2",
    "CONFIG_VIDEO_MFLIP",
};

// N is deduced from the array, so a name added to a list is picked up without a count to maintain.
// With 10 shared names the first stream's set holds 20 + 10 = 30 names and the second's 15 + 10 =
// 25.
template <size_t N> std::set<std::string> paramSet(const char* const (&names)[N]) {
    std::set<std::string> s(std::begin(names), std::end(names));
    s.insert(std::begin(kSharedNames), std::end(kSharedNames));
    return s;
}

std::mutex gAdapterSourceMu;
// A function-local static is built on first use, so setAdapterSource works even when called while
// the globals of other files are still being initialised.
TermDevice::AdapterSource& adapterSource() {
    static TermDevice::AdapterSource source;
    return source;
}

// Texts compare equal only when both are present and equal.
bool sameText(const TermDevice::Text& a, const TermDevice::Text& b) {
    return a && b && *a == *b;
}

// The IPv4 netmask of the interface carrying address ip, or nothing.
std::optional<std::string> netmaskOf(const std::string& ip) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> mask;
    for (ifaddrs* i = list; i && !mask; i = i->ifa_next) {
        // ifa_addr and ifa_netmask may be null for some interfaces, and only an AF_INET entry may
        // be read as sockaddr_in below.
        if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET) continue;
        char addr[INET_ADDRSTRLEN] = {0}, net[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, addr, sizeof addr);
        if (ip != addr) continue;
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr, net, sizeof net);
        mask = net;
    }
    // Reached on every path once the list exists: the loop ends through its !mask condition
    // instead of returning, which would leak the list.
    freeifaddrs(list);
    return mask;
}

// The interfaces the SDK may use, in the order of the local address table.
std::vector<LocalInterfaceAddress> localInterfaces() {
    std::vector<LocalInterfaceAddress> out;
    // An interface without a known mask is kept, so it can still serve as the first-interface
    // fallback of chooseSearchSourceIp.
    for (const auto& [mac, ip] : MacSDKUtils::getLocalIpAndMac())
        out.push_back({ip, netmaskOf(ip).value_or("")});
    return out;
}

} // namespace

std::string chooseSearchSourceIp(const std::vector<LocalInterfaceAddress>& interfaces, const std::string& cameraIp) {
    // front() below is undefined on an empty vector, so this check must come first.
    if (interfaces.empty()) return {};
    in_addr camera{};
    if (inet_pton(AF_INET, cameraIp.c_str(), &camera) == 1) {
        for (const LocalInterfaceAddress& i : interfaces) {
            in_addr ip{}, mask{};
            if (inet_pton(AF_INET, i.ip.c_str(), &ip) != 1 || inet_pton(AF_INET, i.mask.c_str(), &mask) != 1) continue;
            if ((ip.s_addr & mask.s_addr) == (camera.s_addr & mask.s_addr)) return i.ip;
        }
    }
    return interfaces.front().ip;
}

// Deriving Made lets make_shared build the object even if the TermDevice constructor is protected.
// A shared_ptr has to own the object, because the commands and notifyConfigureChange call
// shared_from_this.
std::shared_ptr<TermDevice> TermDevice::create() {
    struct Made : TermDevice {};
    return std::make_shared<Made>();
}

// Both copies of the serial matter: hasTheSameConfigTo reads the "sn" attribute for a local camera
// and deviceNumber for any other.
std::shared_ptr<TermDevice> TermDevice::deviceForManulWatch() {
    auto d = create();
    d->isLocalDevice = true;
    d->localAttribute["sn"] = kManualWatchSerial;
    d->deviceNumber = kManualWatchSerial;
    return d;
}

void TermDevice::setAdapterSource(AdapterSource source) {
    std::lock_guard<std::mutex> lk(gAdapterSourceMu);
    adapterSource() = std::move(source);
}

// The source is copied under the lock and called after it is released, so a source that itself
// calls setAdapterSource or adapter() does not deadlock on the non-recursive mutex. Without a
// source the result is null, which the commands check.
std::shared_ptr<TermDeviceAdapter> TermDevice::adapter() {
    AdapterSource source;
    {
        std::lock_guard<std::mutex> lk(gAdapterSourceMu);
        source = adapterSource();
    }
    return source ? source() : nullptr;
}

void TermDevice::setDelegate(const std::shared_ptr<TermDeviceDelegate>& delegate) {
    delegate_ = delegate;
}

TermDevice::Text TermDevice::localAttributeValue(const std::string& key) const {
    return optTextFor(localAttribute, key);
}

void TermDevice::configForLocalWatch(const Text& address, const Text& andPort) {
    isLocalDevice = true;
    localAttribute["sn"] = kManualWatchSerial;
    deviceNumber = kManualWatchSerial;
    setTargetIp(address, andPort);
}

void TermDevice::setTargetIp(const Text& address, const Text& andPort) {
    const std::vector<LocalInterfaceAddress> interfaces = localInterfaces();
    if (interfaces.empty()) return;
    // The interface that shares the camera's subnet reaches it; any other only by routing.
    localAttribute["searchsourceip"] = chooseSearchSourceIp(interfaces, address.value_or(""));
    // An absent address or port keeps the earlier value; the search source above is recomputed in
    // either case.
    if (address) localIp = address;
    if (andPort) localAttribute["port"] = *andPort;
}

// The other camera picks the rules: a local one is compared by local attributes, any other by its
// account and server fields. A required text that is absent on both sides makes the cameras
// differ. For local cameras one matching address, "ethip" or "wifiip", is enough.
bool TermDevice::hasTheSameConfigTo(const TermDeviceRef& other) const {
    if (!other) return false;
    if (other->isLocalDevice) {
        auto mine = [this](const char* k) { return localAttributeValue(k); };
        auto theirs = [&other](const char* k) { return other->localAttributeValue(k); };
        const bool sameAddress = sameText(mine("ethip"), theirs("ethip")) || sameText(mine("wifiip"), theirs("wifiip"));
        return sameText(mine("sn"), theirs("sn")) && sameAddress && sameText(mine("port"), theirs("port")) &&
               sameText(mine("rtp"), theirs("rtp"));
    }
    return sameText(deviceNumber, other->deviceNumber) && sameText(sipServerName, other->sipServerName) &&
           sameText(sipServerDomain, other->sipServerDomain) && sameText(sipServerIp, other->sipServerIp) &&
           sipServerPort == other->sipServerPort && sameText(sipAccount, other->sipAccount) &&
           sameText(stunServerIp, other->stunServerIp) && stunServerPort == other->stunServerPort;
}

bool TermDevice::isEqualTo(const TermDeviceRef& /*other*/) const {
    return false;
}

void TermDevice::notifyConfigureChange() {
    if (auto d = delegate()) d->onTermShouldClose(shared_from_this());
}

// An adapter number without a case of its own reaches the caller as kSdkErrOther, so a new one
// that needs a more precise code must be listed here. For example 11 gives kSdkErrTimeout and 12
// gives kSdkErrRefused.
SdkError TermDevice::adapterErrorToOutputError(int32_t adapterError) {
    switch (adapterError) {
    case 3:
    case 6:
    case 9:
    case 12:
    case 16:
    case 19:
        return kSdkErrRefused; // the camera or its server refused the request
    case 20:
        return kSdkErrClosedByCamera;
    case 11:
    case 21:
        return kSdkErrTimeout;
    default:
        return kSdkErrOther; // 1, 2, 4, 5, 7, 8, 10, 13 to 15, 17, 18 and every other number
    }
}

std::set<std::string> TermDevice::videoParamNames(bool firstStream) {
    return firstStream ? paramSet(kVideo1Names) : paramSet(kVideo2Names);
}

} // namespace vq::sdk
