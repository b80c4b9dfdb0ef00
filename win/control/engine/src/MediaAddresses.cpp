/*
 * Chooses the IP addresses and ports a call offers for video and audio, and writes them with a NAT
 * type into the call block. PrepareMediaAddresses tries its sources in order: back-to-back mode, a
 * camera on the local link, then STUN, with the local ports as the fallback. The look-ups go
 * through a MediaAddressServices object, so a caller can pass its own; the default one calls the
 * device table, the link probe and StunQuery. StunQuery reduces a NAT test to a numeric type, and
 * that type decides whether a mapped address may be offered.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "stun/StunClient.h"

// The Win32 socket layer last: its socket names are macros.
#include "NetUtil/NetUtil.h"
#include "engine/DebugLog.h"
#include "engine/EngineUtil.h"
#include "engine/MediaAddresses.h"

namespace {

constexpr int32_t kDeviceAddressSize = 16; // what NetUtil writes for an address

// Type 4, a symmetric NAT, is left out: such a NAT maps each destination separately, so the port
// the STUN server saw would not serve another peer.
bool isMappedType(int32_t natType) {
    return natType >= 1 && natType <= 3;
}

const char* orEmpty(const char* text) {
    return text ? text : "";
}

// Writes the offer: one address for media and video, one for audio, and the two ports.
void offer(CallBlock* block, const char* videoAddress, int32_t videoPort, const char* audioAddress, int32_t audioPort) {
    CopyText(block->mediaAddress, videoAddress);
    CopyText(block->videoAddress, videoAddress);
    block->videoPort = videoPort;
    CopyText(block->audioAddress, audioAddress);
    block->audioPort = audioPort;
}

void offerLocalPorts(CallBlock* block, const char* address) {
    offer(block, address, block->localVideoPort, address, block->localAudioPort);
}

// "Basic " and the Base64 of "user:password"; the joined text is cut to kB2BCredentialsMax.
void writeB2BAuthorization(CallBlock* block) {
    char joined[kB2BCredentialsMax + 1];
    int32_t length = 0;
    auto append = [&](const char* text, size_t capacity) {
        // Stops at the NUL, at the end of the source field or at the limit, whichever comes first,
        // so a field filled to its last byte without a NUL is not read past its end.
        for (size_t i = 0; i < capacity && text[i] && length < kB2BCredentialsMax; ++i)
            joined[length++] = text[i];
    };
    append(block->b2b.user, sizeof block->b2b.user);
    append(":", 1);
    append(block->b2b.password, sizeof block->b2b.password);
    joined[length] = '\0';
    // Base64 makes 4 characters of every started group of 3 bytes: 10 bytes need (10 + 2) / 3 * 4
    // = 16, plus one for the NUL.
    char encoded[(kB2BCredentialsMax + 2) / 3 * 4 + 1];
    // If encoding fails, the header value is still written, as "Basic " with nothing after it.
    if (Base64EncodeBuffer(joined, length, encoded, static_cast<int32_t>(sizeof encoded), nullptr) != 0)
        encoded[0] = '\0';
    snprintf(block->b2bAuthorization, sizeof block->b2bAuthorization, "Basic %s", encoded);
    // The value carries the password: wipe the working copies.
    memset(joined, 0, sizeof joined);
    memset(encoded, 0, sizeof encoded);
}

struct StunOutcome {
    bool mapped = false; // the query ran and reported a mapping (types 1 to 3)
    int32_t natType = kNatTypeLocal;
    char address[kIpTextSize] = {};
    int32_t port = 0;
};

StunOutcome queryStun(MediaAddressServices& services, const CallBlock& block, const char* localAddress,
                      int32_t localPort) {
    StunOutcome out;
    int32_t type = 0;
    const int32_t rc =
        services.QueryStun(block.server.stunServerAddress, block.server.stunServerPort, localAddress, localPort, 1,
                           &type, out.address, static_cast<int32_t>(sizeof out.address), &out.port);
    // Any type outside 1 to 3 is folded into kNatTypeLocal, so a symmetric result of 4 does not
    // reach the caller as 4.
    out.natType = isMappedType(type) ? type : kNatTypeLocal;
    // A mapping is only usable with an address in it; an empty one is never offered.
    out.mapped = rc == 0 && isMappedType(type) && out.address[0] != '\0' && out.port > 0 && out.port <= 65535;
    return out;
}

class SystemServices final : public MediaAddressServices {
public:
    int32_t QueryDeviceTable(const CameraLinkKeys& keys, char* address, int32_t addressSize) override {
        // The table's second name key (the SIP server name) is not part of the camera's identity here.
        return QueryDevManInfo(1, address, addressSize, keys.serialNumber, keys.cameraAccount, nullptr, keys.sipDomain,
                               keys.sipServerAddress, keys.sipServerPort);
    }

    int32_t ProbeLocalLink(const char* localAddress, const CameraLinkKeys& keys, int32_t timeoutMs, char* linkAddress,
                           int32_t linkAddressSize) override {
        // Cleared before the socket is opened, so the caller finds an empty text even when that
        // fails.
        if (linkAddress && linkAddressSize > 0) linkAddress[0] = '\0';
        SOCKET s = OpenUdpSocket(orEmpty(localAddress), 0, 1);
        if (s == INVALID_SOCKET) return -1;
        char device[kDeviceAddressSize];
        // A negative time-out would make the probe wait without end: it waits once instead.
        const int32_t rc = QueryLocalLinkIpAddrByRemoteSipAccountInfo(
            s, nullptr, 0, keys.serialNumber, keys.cameraAccount, nullptr, keys.sipDomain, keys.sipServerAddress,
            keys.sipServerPort, linkAddress, linkAddressSize, device, static_cast<int>(sizeof device),
            kLinkProbeSendCount, std::max(timeoutMs, 0));
        CloseUdpSocket(s);
        return rc;
    }

    int32_t QueryStun(const char* stunServer, int32_t stunPort, const char* localAddress, int32_t localPort,
                      int32_t quiet, int32_t* natType, char* mappedAddress, int32_t mappedAddressSize,
                      int32_t* mappedPort) override {
        return StunQuery(stunServer, stunPort, localAddress, localPort, quiet, natType, mappedAddress,
                         mappedAddressSize, mappedPort);
    }
};

} // namespace

MediaAddressServices& SystemMediaAddressServices() {
    static SystemServices services;
    return services;
}

// Returns -1 for a null block and 0 otherwise; a failed link probe or STUN query shows in
// localLinkResult, natType and the offered addresses, not in the return value.
int32_t PrepareMediaAddresses(CallBlock* block, const char* localAddress, const char* logPrefix, int32_t firstInvite,
                              int32_t useStun, MediaAddressServices* services) {
    if (!block) return -1;
    MediaAddressServices& svc = services ? *services : SystemMediaAddressServices();
    const char* local = orEmpty(localAddress);
    const char* prefix = orEmpty(logPrefix);

    // Back-to-back calls skip the link look-up and STUN altogether, and localLinkResult keeps its
    // earlier value.
    if (block->b2b.flag) {
        offerLocalPorts(block, local);
        block->natType = kNatTypeBackToBack;
        writeB2BAuthorization(block);
        return 0;
    }

    // Is the camera on our local link? A re-INVITE keeps the answer the call was set up with.
    int32_t linkResult = -1;
    char linkAddress[kIpTextSize] = {};
    // The stored answer is reused when all three addresses are filled in; a re-INVITE with one of
    // them empty goes through the look-up like a first INVITE.
    if (!firstInvite && block->mediaAddress[0] && block->videoAddress[0] && block->audioAddress[0]) {
        linkResult = block->localLinkResult;
        CopyText(linkAddress, block->mediaAddress);
    } else {
        const CameraLinkKeys keys{block->cameraSerial, block->cameraAccount, block->server.sipDomain,
                                  block->server.sipServerAddress, block->server.sipServerPort};
        char tableAddress[kIpTextSize] = {};
        const int32_t table = svc.QueryDeviceTable(keys, tableAddress, static_cast<int32_t>(sizeof tableAddress));
        if (table == 0 && tableAddress[0]) {
            linkResult = 0;
            CopyText(linkAddress, tableAddress);
        } else if (table > 0) {
            linkResult = table; // known, and known not to be reachable on the link: no probe
        } else {
            // Reached when the table gives a negative result, or 0 with an empty address; neither
            // settles whether the camera is on the link.
            linkResult = svc.ProbeLocalLink(local, keys, block->localQueryTimeoutMs, linkAddress,
                                            static_cast<int32_t>(sizeof linkAddress));
        }
    }
    // Whatever is offered from here on names a real address.
    if (!linkAddress[0]) CopyText(linkAddress, local);
    block->localLinkResult = linkResult;

    // On the link the camera reaches the local ports directly, so no mapping is needed; a forced
    // NAT type changes the reported type but not the addresses.
    if (linkResult == 0) {
        block->natType = block->head.forcedNat ? block->head.forcedNatType : kNatTypeLocal;
        offerLocalPorts(block, linkAddress);
        return 0;
    }
    // Without STUN the function ends here, and the block keeps the addresses, ports and natType it
    // already held.
    if (!useStun) return 0;

    StunOutcome video, audio;
    const int32_t forcedType = block->head.forcedNatType;
    // A forced type outside 1 to 3 rules out a mapped offer in advance, so the two queries and
    // their waiting are skipped.
    if (!block->head.forcedNat || isMappedType(forcedType)) {
        LogMessage("%s Stun(video/audio) - Waiting...", prefix);
        // Video and audio are queried one after the other, each from its own local port, because a
        // NAT maps each port separately.
        video = queryStun(svc, *block, local, block->localVideoPort);
        audio = queryStun(svc, *block, local, block->localAudioPort);
        LogMessage("%s Stun - video NAT Type:%d", prefix, video.natType);
        LogMessage("%s Stun - Internal video IP address/port:%s:%d", prefix, local, block->localVideoPort);
        LogMessage("%s Stun - External video IP address/port:%s:%d", prefix, video.address, video.port);
        LogMessage("%s Stun - audio NAT Type:%d", prefix, audio.natType);
        LogMessage("%s Stun - Internal audio IP address/port:%s:%d", prefix, local, block->localAudioPort);
        LogMessage("%s Stun - External audio IP address/port:%s:%d", prefix, audio.address, audio.port);
    }

    // The higher, more restrictive type stands for the whole call: video 1 and audio 3 give 3.
    int32_t natType = std::max(video.natType, audio.natType);
    if (block->head.forcedNat) natType = forcedType;
    // Mapped addresses are offered for both streams or for neither. If video is mapped and audio
    // is not, both fall back to the local ports. A forced type also has to be 1 to 3, but it
    // cannot replace a missing mapping.
    if (video.mapped && audio.mapped && isMappedType(natType))
        offer(block, video.address, video.port, audio.address, audio.port);
    else
        offerLocalPorts(block, linkAddress);
    block->natType = natType;
    return 0;
}

// Higher numbers mean a stricter NAT, which PrepareMediaAddresses relies on when it takes the
// maximum. Results without a case of their own, such as a failed test, become 0.
int32_t NatTypeFromStunResult(int32_t stunResult) {
    using vq::stun::StunResult;
    switch (static_cast<StunResult>(stunResult)) {
    case StunResult::Open:
    case StunResult::FullCone:
        return 1;
    case StunResult::RestrictedCone:
        return 2;
    case StunResult::PortRestrictedCone:
        return 3;
    case StunResult::Symmetric:
    case StunResult::SymmetricFirewall:
        return 4;
    default:
        return 0;
    }
}

// Returns -1 for a missing server, a local port above 65535 or a server text that does not parse,
// and 0 once the test has run, even if no mapping was found; callers must look at the type too.
// For type 4 the address stays empty and the port 0. Each output pointer may be null.
int32_t StunQuery(const char* stunServer, int32_t stunPort, const char* localAddress, int32_t localPort, int32_t quiet,
                  int32_t* natType, char* mappedAddress, int32_t mappedAddressSize, int32_t* mappedPort) {
    (void)localAddress; // the STUN client binds every interface and finds the routed address itself
    (void)quiet;
    // The outputs are cleared before the first early return, so a failed call leaves no values
    // from an earlier one.
    if (natType) *natType = 0;
    if (mappedAddress && mappedAddressSize > 0) memset(mappedAddress, 0, static_cast<size_t>(mappedAddressSize));
    if (mappedPort) *mappedPort = 0;
    if (!stunServer || !stunServer[0] || localPort > 65535) return -1;

    char serverText[kSipTextSize + 16];
    snprintf(serverText, sizeof serverText, "%s:%d", stunServer, stunPort > 0 ? stunPort : kStunDefaultPort);
    vq::stun::StunAddress server;
    if (!vq::stun::parseStunServer(serverText, &server)) return -1;

    // A port of 0 or less asks for a random one; the check above already limits the rest to 65535,
    // so the cast to 16 bits loses nothing.
    const int32_t fromPort = localPort > 0 ? localPort : ChooseRandomPort();
    const vq::stun::NatTestResult r = vq::stun::runNatTypeTest(server, static_cast<uint16_t>(fromPort));
    const int32_t type = NatTypeFromStunResult(static_cast<int32_t>(r.result));
    if (natType) *natType = type;
    if (isMappedType(type)) {
        const std::string mapped = vq::stun::addressText(r.mapped, false);
        if (mappedAddress && mappedAddressSize > 0)
            CopyText(mappedAddress, static_cast<size_t>(mappedAddressSize), mapped.c_str());
        if (mappedPort) *mappedPort = r.mapped.port;
    }
    return 0;
}
