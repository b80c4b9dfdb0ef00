// The exported calls: each checks its handles and passes on to the session or the packet pool.
#include "Registry.h"
#include "rtpcore/RtpCore.h"

#include "w32/windows.h"

#include <utility>

using namespace vq::rtpcore;

namespace {

// A handle is a number dressed as a pointer: it is taken apart, never dereferenced.
std::uint64_t bits(const void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

// The shared_ptr keeps the session object alive for the whole call, even when another thread
// removes its handle meanwhile. Null for a bad handle.
std::shared_ptr<Session> sessionOf(RTPSESSION session) {
    return Registry::instance().find(bits(session));
}

// A packet shown to a hook or taken by the caller.
const PacketSlot* livePacket(RTPPACKET packet) {
    // A Filed slot is refused even when the generation matches, so a handle kept from the hook
    // gives nothing while its packet waits on a source's list.
    return PacketPool::instance().resolve(bits(packet), HandleKind::Packet, SlotState::InHook, SlotState::Taken);
}

// The header getters go through here, because the layout's fields count only for a well-formed
// header. The raw content and length calls use livePacket instead and so also serve datagrams that
// are not RTP.
const PacketSlot* wellFormedPacket(RTPPACKET packet) {
    const PacketSlot* s = livePacket(packet);
    return s && s->layout.wellFormed ? s : nullptr;
}

// Serves both kinds of address handle: a packet's address is read from its slot and goes stale
// with the packet, a source's is looked up in its session. Use the outputs only on true.
bool endpointOf(RTPADDRESS address, std::uint32_t* ip, std::uint16_t* port) {
    const std::uint64_t value = bits(address);
    if (const PacketSlot* s =
            PacketPool::instance().resolve(value, HandleKind::PacketAddress, SlotState::InHook, SlotState::Taken)) {
        *ip = s->ip;
        *port = s->port;
        return true;
    }
    HandleParts parts;
    if (!splitHandle(value, HandleKind::SourceAddress, &parts)) return false;
    // A source address packs the session's index in the high 16 bits and the source's in the low
    // 16: 0x00030005 is source 5 of session index 3. This lookup takes no generation, so the
    // handle's is passed on with the source index.
    std::shared_ptr<Session> s = Registry::instance().findByIndex(parts.index >> 16);
    return s && s->sourceEndpoint(parts.index & 0xFFFF, parts.generation, ip, port);
}

RTPSESSION initSession() {
    return reinterpret_cast<RTPSESSION>(Registry::instance().add());
}

// The result comes from remove alone, because destroy also gives -1 for a session that merely has
// no socket. The local pointer keeps the object alive past remove, until this call returns.
int32_t uninitSession(RTPSESSION session) {
    std::shared_ptr<Session> s = sessionOf(session);
    if (!s) return -1;
    s->destroy();
    s->endAllOfThisThread();
    return Registry::instance().remove(bits(session)) ? 0 : -1;
}

// Runs f on the session while a local shared_ptr holds it. The type of failure follows from what f
// returns, so a plain -1 or 0 converts at the call and both arms of the conditional agree.
template <typename F>
auto withSession(RTPSESSION session, decltype(std::declval<F>()(std::declval<Session&>())) failure, F&& f) {
    std::shared_ptr<Session> s = sessionOf(session);
    return s ? f(*s) : failure;
}

} // namespace

RTPCORE_API int32_t ConfigureMaxRecvPacketListInSystem(int32_t maxPackets) {
    // Zero and negatives go out first, so the cast to unsigned sees only positive values.
    if (maxPackets < 1 || static_cast<std::uint32_t>(maxPackets) > kMaxPacketBound) return -1;
    Registry::instance().packetBound.store(static_cast<std::uint32_t>(maxPackets));
    return 0;
}

RTPCORE_API int32_t ConfigureDisableBuiltInSeqNrProcessingFlags(int32_t flags) {
    if (flags != 0 && flags != 1) return -1;
    Registry::instance().seqNrProcessingFlags.store(flags);
    return 0;
}

RTPCORE_API RTPSESSION InitRTPsession(void) {
    return initSession();
}
RTPCORE_API RTPSESSION InitRTPsessionEx(void) {
    return initSession();
}

RTPCORE_API int32_t ConfigureRTPSessionOptionEx(RTPSESSION session, int32_t option) {
    return withSession(session, -1, [&](Session& s) { return s.setOption(option); });
}

RTPCORE_API int32_t CreateRTPsession(RTPSESSION session, double timestampUnit, uint16_t localPort) {
    return withSession(session, -1, [&](Session& s) { return s.create(timestampUnit, localPort); });
}

RTPCORE_API int32_t ConfigureRTPSessionAttrEx(RTPSESSION session, uint32_t ssrc, int32_t payloadType,
                                              int32_t controlPayloadType, const char* linkId) {
    return withSession(session, -1,
                       [&](Session& s) { return s.setAttributes(ssrc, payloadType, controlPayloadType, linkId); });
}

RTPCORE_API int32_t UpdateRTPSessionIdEx(RTPSESSION session, uint32_t ssrc) {
    return withSession(session, -1, [&](Session& s) { return s.updateSsrc(ssrc); });
}

RTPCORE_API int32_t SetReceiveHook(RTPSESSION session, RtpReceiveHook hook, void* argument) {
    return withSession(session, -1, [&](Session& s) { return s.setHook(hook, argument); });
}

RTPCORE_API int32_t WaitForIncomingDataNotification(RTPSESSION session, uint32_t waitMs) {
    return withSession(session, -1, [&](Session& s) { return s.wait(waitMs); });
}

// The descriptor is a bare number that holds nothing open: threads sending on it must stop before
// DestroyRTPsession closes it.
RTPCORE_API int GetRTPSocketEx(RTPSESSION session) {
    return withSession(session, -1, [](Session& s) { return s.socketFd(); });
}

RTPCORE_API int32_t DestroyRTPsession(RTPSESSION session) {
    return withSession(session, -1, [](Session& s) { return s.destroy(); });
}

RTPCORE_API int32_t UnInitRTPsession(RTPSESSION session) {
    return uninitSession(session);
}
RTPCORE_API int32_t UnInitRTPsessionEx(RTPSESSION session) {
    return uninitSession(session);
}

RTPCORE_API int32_t QueryRTPSessionStats(RTPSESSION session, RtpCoreStats* stats) {
    if (stats == nullptr) return -1;
    // On a bad handle the caller's struct is left as it was, so check the result before reading
    // it.
    return withSession(session, -1, [&](Session& s) {
        *stats = s.stats();
        return 0;
    });
}

RTPCORE_API int32_t BeginRTPDataAccess(RTPSESSION session) {
    return withSession(session, -1, [](Session& s) { return s.begin(); });
}
RTPCORE_API int32_t EndRTPDataAccess(RTPSESSION session) {
    return withSession(session, -1, [](Session& s) { return s.end(); });
}

RTPCORE_API int32_t GotoFirstRTPSourceWithData(RTPSESSION session) {
    return withSession(session, 0, [](Session& s) { return s.gotoFirst(); });
}
RTPCORE_API int32_t GotoNextRTPSourceWithData(RTPSESSION session) {
    return withSession(session, 0, [](Session& s) { return s.gotoNext(); });
}
RTPCORE_API int32_t GotoFirstRTPSourceWithDataEx(RTPSESSION session) {
    return GotoFirstRTPSourceWithData(session);
}
RTPCORE_API int32_t GotoNextRTPSourceWithDataEx(RTPSESSION session) {
    return GotoNextRTPSourceWithData(session);
}

RTPCORE_API RTPSOURCE GetRTPCurrentSourceInfo(RTPSESSION session) {
    return reinterpret_cast<RTPSOURCE>(
        withSession(session, std::uint64_t{0}, [](Session& s) { return s.currentSource(); }));
}
RTPCORE_API RTPSOURCE GetRTPCurrentSourceInfoEx(RTPSESSION session) {
    return GetRTPCurrentSourceInfo(session);
}

RTPCORE_API RTPADDRESS GetRTPAddress(RTPSESSION session, RTPSOURCE source) {
    return reinterpret_cast<RTPADDRESS>(
        withSession(session, std::uint64_t{0}, [&](Session& s) { return s.sourceAddress(bits(source)); }));
}
RTPCORE_API RTPADDRESS GetRTPAddressEx(RTPSESSION session, RTPSOURCE source) {
    return GetRTPAddress(session, source);
}

RTPCORE_API RTPPACKET GetNextRTPPacket(RTPSESSION session) {
    return reinterpret_cast<RTPPACKET>(
        withSession(session, std::uint64_t{0}, [](Session& s) { return s.nextPacket(); }));
}
RTPCORE_API RTPPACKET GetNextRTPPacketEx(RTPSESSION session) {
    return GetNextRTPPacket(session);
}

// The packet handle goes down as a raw word and is not resolved here; the check is left to the
// session's deletePacket.
RTPCORE_API int32_t DeleteRTPPacket(RTPSESSION session, RTPPACKET packet) {
    return withSession(session, -1, [&](Session& s) { return s.deletePacket(bits(packet)); });
}

RTPCORE_API int32_t IsRTPPacket(RTPPACKET packet) {
    return wellFormedPacket(packet) ? 1 : 0;
}

RTPCORE_API const uint8_t* QueryPacketDataContent(RTPPACKET packet) {
    const PacketSlot* s = livePacket(packet);
    return s ? s->data : nullptr;
}

RTPCORE_API int32_t QueryPacketDataLength(RTPPACKET packet) {
    const PacketSlot* s = livePacket(packet);
    return s ? static_cast<int32_t>(s->length) : -1;
}

RTPCORE_API RTPADDRESS QueryPacketSourceAddr(RTPPACKET packet) {
    if (livePacket(packet) == nullptr) return nullptr;
    HandleParts parts;
    // Cannot fail after the livePacket check, so the result is not looked at.
    splitHandle(bits(packet), HandleKind::Packet, &parts);
    // Same generation and index under another kind, so only the top four bits change: packet
    // 0x2000000700000102 gives address 0x3000000700000102. Nothing is allocated, and releasing the
    // packet makes both stale at once.
    return reinterpret_cast<RTPADDRESS>(makeHandle(HandleKind::PacketAddress, parts.generation, parts.index));
}

// 0 is also a legal SSRC, so a caller that must tell it from a failure asks IsRTPPacket first. The
// same holds for GetRTPTimestamp.
RTPCORE_API uint32_t GetRTPSSRC(RTPPACKET packet) {
    const PacketSlot* s = wellFormedPacket(packet);
    return s ? s->layout.ssrc : 0;
}

RTPCORE_API int32_t GetRTPPayloadType(RTPPACKET packet) {
    const PacketSlot* s = wellFormedPacket(packet);
    return s ? s->layout.payloadType : -1;
}

// Sequence numbers are 16 bits wide (0 to 65535), so -1 cannot be mistaken for one.
RTPCORE_API int32_t GetRTPRecvSequenceNumber(RTPPACKET packet) {
    const PacketSlot* s = wellFormedPacket(packet);
    return s ? s->layout.seq : -1;
}

RTPCORE_API uint32_t GetRTPTimestamp(RTPPACKET packet) {
    const PacketSlot* s = wellFormedPacket(packet);
    return s ? s->layout.timestamp : 0;
}

RTPCORE_API int32_t CheckRTPHasMark(RTPPACKET packet) {
    const PacketSlot* s = wellFormedPacket(packet);
    return s && s->layout.marker ? 1 : 0;
}

// A packet may carry no payload: 0 is then a valid length, and only -1 means failure.
RTPCORE_API int32_t GetRTPPayloadLength(RTPPACKET packet) {
    const PacketSlot* s = wellFormedPacket(packet);
    return s ? s->layout.payloadLength : -1;
}

// Points into the pool slot, not to a copy. Slots are reused and their memory is never given back,
// so a pointer kept after the packet is deleted may show another datagram's bytes.
RTPCORE_API const uint8_t* GetRTPPayloadData(RTPPACKET packet) {
    const PacketSlot* s = wellFormedPacket(packet);
    return s ? s->data + s->layout.payloadOffset : nullptr;
}

RTPCORE_API int32_t GetRTPPacketLength(RTPPACKET packet) {
    const PacketSlot* s = wellFormedPacket(packet);
    return s ? static_cast<int32_t>(s->length) : -1;
}

RTPCORE_API uint32_t GetRTPIP(RTPADDRESS address) {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    return endpointOf(address, &ip, &port) ? ip : 0;
}

RTPCORE_API uint16_t GetPort(RTPADDRESS address) {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    return endpointOf(address, &ip, &port) ? port : 0;
}

RTPCORE_API uint32_t GetRTPIPEx(RTPADDRESS address) {
    return GetRTPIP(address);
}
RTPCORE_API uint16_t GetPortEx(RTPADDRESS address) {
    return GetPort(address);
}

// A tick of 0 is given as 1, because 0 means a bad handle. The tick wraps after about 49.7 days,
// so take differences in uint32_t: from 4294967000 to 200 is 496 ms.
RTPCORE_API uint32_t QueryCurrentTimeOfRtpTraffic(RTPSESSION session) {
    return withSession(session, std::uint32_t{0}, [](Session&) {
        const DWORD now = GetTickCount();
        return now == 0 ? std::uint32_t{1} : now;
    });
}

RTPCORE_API uint32_t QueryStartTimeOfRtpTraffic(RTPSESSION session) {
    return withSession(session, std::uint32_t{0}, [](Session& s) { return s.trafficStart(); });
}

RTPCORE_API uint64_t QueryInstantLengthOfRtpTraffic(RTPSESSION session) {
    return withSession(session, std::uint64_t{0}, [](Session& s) { return s.trafficBytes(); });
}

// Gives 0 for every handle that is found; -1 comes only from a failed lookup.
RTPCORE_API int32_t ResetStatisticOfRtpTraffic(RTPSESSION session) {
    return withSession(session, -1, [](Session& s) {
        s.resetTraffic(GetTickCount());
        return 0;
    });
}
