// What the RtpCore tests share: a session owned by the test, its port, RTP datagrams by hand, and a
// hook that records what it was shown.
#pragma once

#include "rtpcore/RtpCore.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace rtpt {

// A created session on a free port, freed at the end of the test.
struct Session {
    explicit Session(bool ex = true) : handle(ex ? InitRTPsessionEx() : InitRTPsession()) {
        if (handle && CreateRTPsession(handle, 1.0 / 90000, 0) != 0) {
            UnInitRTPsessionEx(handle);
            handle = nullptr;
        }
    }
    ~Session() {
        if (handle) UnInitRTPsessionEx(handle);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::uint16_t port() const {
        sockaddr_in a{};
        socklen_t l = sizeof a;
        if (getsockname(GetRTPSocketEx(handle), reinterpret_cast<sockaddr*>(&a), &l) != 0) return 0;
        return ntohs(a.sin_port);
    }
    RtpCoreStats stats() const {
        RtpCoreStats s{};
        QueryRTPSessionStats(handle, &s);
        return s;
    }
    RTPSESSION handle;
};

inline std::vector<std::uint8_t> rtpPacket(std::uint8_t first, std::uint8_t second, std::uint16_t seq,
                                           std::uint32_t ssrc, const std::vector<std::uint8_t>& rest = {},
                                           std::uint32_t timestamp = 0) {
    const std::uint8_t header[] = {first,
                                   second,
                                   static_cast<std::uint8_t>(seq >> 8),
                                   static_cast<std::uint8_t>(seq),
                                   static_cast<std::uint8_t>(timestamp >> 24),
                                   static_cast<std::uint8_t>(timestamp >> 16),
                                   static_cast<std::uint8_t>(timestamp >> 8),
                                   static_cast<std::uint8_t>(timestamp),
                                   static_cast<std::uint8_t>(ssrc >> 24),
                                   static_cast<std::uint8_t>(ssrc >> 16),
                                   static_cast<std::uint8_t>(ssrc >> 8),
                                   static_cast<std::uint8_t>(ssrc)};
    // Sized once: growing a vector made from a list draws a false -Warray-bounds from g++ 12.
    std::vector<std::uint8_t> d(sizeof header + rest.size());
    std::copy(std::begin(header), std::end(header), d.begin());
    std::copy(rest.begin(), rest.end(), d.begin() + sizeof header);
    return d;
}

// One hook call as the hook saw it through the packet calls.
struct HookSeen {
    std::vector<std::uint8_t> bytes;
    bool rtp = false;
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
};

inline std::int32_t recordHook(RTPPACKET packet, void* argument) {
    auto* seen = static_cast<std::vector<HookSeen>*>(argument);
    HookSeen h;
    const std::uint8_t* data = QueryPacketDataContent(packet);
    const std::int32_t len = QueryPacketDataLength(packet);
    if (data && len > 0) h.bytes.assign(data, data + len);
    h.rtp = IsRTPPacket(packet) != 0;
    RTPADDRESS from = QueryPacketSourceAddr(packet);
    h.ip = GetRTPIP(from);
    h.port = GetPort(from);
    seen->push_back(std::move(h));
    return 0;
}

// A packet taken from the current source, as bytes and fields.
struct Taken {
    std::uint32_t ssrc = 0;
    std::int32_t seq = -1;
    std::int32_t payloadType = -1;
    bool marker = false;
    std::uint32_t timestamp = 0;
    std::vector<std::uint8_t> payload;
    std::int32_t packetLength = -1;
};

// Every packet of every source, source by source; deletes them.
struct SourcePackets {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    std::vector<Taken> packets;
};
inline std::vector<SourcePackets> drainAll(RTPSESSION s) {
    std::vector<SourcePackets> out;
    BeginRTPDataAccess(s);
    for (int more = GotoFirstRTPSourceWithDataEx(s); more && out.size() < 1000; more = GotoNextRTPSourceWithDataEx(s)) {
        SourcePackets sp;
        RTPADDRESS a = GetRTPAddressEx(s, GetRTPCurrentSourceInfoEx(s));
        sp.ip = GetRTPIPEx(a);
        sp.port = GetPortEx(a);
        for (RTPPACKET p = GetNextRTPPacketEx(s); p; p = GetNextRTPPacketEx(s)) {
            Taken t;
            t.ssrc = GetRTPSSRC(p);
            t.seq = GetRTPRecvSequenceNumber(p);
            t.payloadType = GetRTPPayloadType(p);
            t.marker = CheckRTPHasMark(p) != 0;
            t.timestamp = GetRTPTimestamp(p);
            const std::uint8_t* pl = GetRTPPayloadData(p);
            const std::int32_t n = GetRTPPayloadLength(p);
            if (pl && n > 0) t.payload.assign(pl, pl + n);
            t.packetLength = GetRTPPacketLength(p);
            DeleteRTPPacket(s, p);
            sp.packets.push_back(std::move(t));
        }
        out.push_back(std::move(sp));
    }
    EndRTPDataAccess(s);
    return out;
}

constexpr std::uint32_t kLoopback = 0x7F000001;

} // namespace rtpt
