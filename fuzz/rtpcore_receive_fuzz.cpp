// RtpCore's receive path over arbitrary datagrams: each is handed to a session as if read from
// its socket (the hook runs every packet call on it), then every source is walked and every
// packet read through all of its calls and deleted. Input: records of [port byte][length byte]
// [bytes]; a small list bound makes drops part of the run.
#include "Registry.h"
#include "rtpcore/RtpCore.h"

#include <cstdint>
#include <cstring>

namespace {

volatile std::uint64_t sink;

void touch(RTPPACKET p) {
    const std::uint8_t* d = QueryPacketDataContent(p);
    const std::int32_t n = QueryPacketDataLength(p);
    std::uint64_t sum = 0;
    for (std::int32_t i = 0; d && i < n; ++i)
        sum += d[i];
    const std::uint8_t* pl = GetRTPPayloadData(p);
    const std::int32_t pn = GetRTPPayloadLength(p);
    for (std::int32_t i = 0; pl && i < pn; ++i)
        sum += pl[i];
    RTPADDRESS a = QueryPacketSourceAddr(p);
    sum += IsRTPPacket(p) + GetRTPSSRC(p) + GetRTPPayloadType(p) + GetRTPRecvSequenceNumber(p) + GetRTPTimestamp(p) +
           CheckRTPHasMark(p) + GetRTPPacketLength(p) + GetRTPIP(a) + GetPort(a);
    sink = sink + sum;
}

std::int32_t hook(RTPPACKET p, void*) {
    touch(p);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ConfigureMaxRecvPacketListInSystem(8);
    RTPSESSION s = InitRTPsessionEx();
    ConfigureMaxRecvPacketListInSystem(256);
    std::shared_ptr<vq::rtpcore::Session> session =
        vq::rtpcore::Registry::instance().find(reinterpret_cast<std::uintptr_t>(s));
    if (!session) return 0;
    SetReceiveHook(s, hook, nullptr);
    std::size_t at = 0;
    for (int round = 0; round < 64 && at + 2 <= size; ++round) {
        const std::uint16_t port = static_cast<std::uint16_t>(5000 + data[at] % 4);
        const std::size_t len = std::min<std::size_t>(data[at + 1] * 8u + (data[at] >> 4), size - at - 2);
        session->deliverBytes(data + at + 2, len, 0x7F000002, port);
        at += 2 + len;
        if (data[at - 1 < size ? at - 1 : 0] & 1) { // now and then read what was filed
            for (int more = GotoFirstRTPSourceWithDataEx(s); more; more = GotoNextRTPSourceWithDataEx(s)) {
                RTPADDRESS a = GetRTPAddressEx(s, GetRTPCurrentSourceInfoEx(s));
                sink = sink + GetRTPIPEx(a) + GetPortEx(a);
                for (RTPPACKET p = GetNextRTPPacketEx(s); p; p = GetNextRTPPacketEx(s)) {
                    touch(p);
                    if (DeleteRTPPacket(s, p) != 0) __builtin_trap();
                }
            }
        }
    }
    RtpCoreStats st{};
    QueryRTPSessionStats(s, &st);
    if (st.datagrams != st.notRtp + st.otherVersion + st.filed + st.overBound + st.overSources) __builtin_trap();
    UnInitRTPsessionEx(s);
    return 0;
}
