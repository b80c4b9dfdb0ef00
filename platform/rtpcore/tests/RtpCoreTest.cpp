// RtpCore over loopback datagrams sent by the test: header rules, filing per source, the bound,
// the pool, handles, the data lock, the traffic window and closing a session under other threads.
#include "RtpCoreTestUtil.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Udp.h"
#include "w32/windows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

using namespace rtpt;
using vq::test::UdpSocket;

namespace {

// Sends each datagram to the session and reads them all with one wait: loopback delivers a
// datagram into the receiving socket before sendto returns.
void sendAll(const UdpSocket& from, const Session& to, const std::vector<std::vector<std::uint8_t>>& datagrams) {
    // ASSERT_TRUE leaves just this function when it fails, not the test that called it. The
    // failure is still recorded, and the caller goes on with fewer datagrams than it asked for.
    for (const auto& d : datagrams)
        ASSERT_TRUE(from.sendTo(to.port(), d.data(), d.size()));
    // The result must be 1, so at least one datagram of the batch has to end up on a list; a batch
    // of malformed datagrams alone would not fit this helper.
    ASSERT_EQ(WaitForIncomingDataNotification(to.handle, 5000), 1);
}

// The two flags differ on purpose: a datagram of another version still counts as RTP in the hook
// but is not filed, while a malformed version 2 header is neither. The payload is compared for
// filed cases alone.
struct LayoutCase {
    const char* name;
    std::vector<std::uint8_t> datagram;
    bool rtp;   // IsRTPPacket in the hook
    bool filed; // on a list afterwards
    std::vector<std::uint8_t> payload;
};

// Takes the left side by value, so the result grows in a copy and both operands stay as they were.
// The layout table uses it to put CSRCs or an extension before a body and padding after it.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// Sends 15 datagrams in one batch and matches what the hook saw by index, so hook calls must come
// in sending order. Five of them must reach the lists, and the statistics must account for all 15.
TEST(RtpCoreLayout, HookSeesEveryDatagramAndOnlyWellFormedVersionTwoIsFiled) {
    const std::vector<std::uint8_t> body = {1, 2, 3, 4, 5};
    // The first byte carries the version, padding, extension and CSRC count. 0x82 means two CSRCs,
    // so 12 + 8 header bytes come before the body, while 0x83 asks for 12 CSRC bytes where 8
    // follow. With 0x90 the extension length counts 32-bit words after its own four bytes: 1 fits
    // the four bytes present, 2 does not. With 0xA0 the last byte is the padding count including
    // itself, so 0, 0, 3 leaves the five body bytes, and a 9 at the end of two bytes is refused.
    const std::vector<LayoutCase> cases = {
        {"plain", rtpPacket(0x80, 96, 1, 7, body), true, true, body},
        {"empty payload", rtpPacket(0x80, 96, 2, 7), true, true, {}},
        {"two CSRCs", rtpPacket(0x82, 96, 3, 7, std::vector<std::uint8_t>(8, 0xCC) + body), true, true, body},
        {"CSRCs past the end", rtpPacket(0x83, 96, 4, 7, std::vector<std::uint8_t>(8, 0xCC)), false, false, {}},
        {"extension of one word",
         rtpPacket(0x90, 96, 5, 7, std::vector<std::uint8_t>{0xBE, 0xDE, 0, 1, 9, 9, 9, 9} + body), true, true, body},
        {"extension past the end", rtpPacket(0x90, 96, 6, 7, {0xBE, 0xDE, 0, 2, 9, 9, 9, 9}), false, false, {}},
        {"extension header cut", rtpPacket(0x90, 96, 7, 7, {0xBE, 0xDE}), false, false, {}},
        {"padding of three", rtpPacket(0xA0, 96, 8, 7, body + std::vector<std::uint8_t>{0, 0, 3}), true, true, body},
        {"padding count 0", rtpPacket(0xA0, 96, 9, 7, body + std::vector<std::uint8_t>{0}), false, false, {}},
        {"padding over the payload", rtpPacket(0xA0, 96, 10, 7, {1, 9}), false, false, {}},
        {"version 1 probe", rtpPacket(0x40, 112, 11, 7, body), true, false, {}},
        {"version 0", rtpPacket(0x00, 96, 12, 7, body), true, false, {}},
        {"version 3", rtpPacket(0xC0, 96, 13, 7, body), true, false, {}},
        {"11 bytes", std::vector<std::uint8_t>(11, 0x80), false, false, {}},
        {"the keep-alive byte", {0x40}, false, false, {}},
    };
    Session s;
    ASSERT_TRUE(s.handle);
    std::vector<HookSeen> seen;
    ASSERT_EQ(SetReceiveHook(s.handle, recordHook, &seen), 0);
    UdpSocket peer;
    std::vector<std::vector<std::uint8_t>> all;
    for (const auto& c : cases)
        all.push_back(c.datagram);
    sendAll(peer, s, all);

    // Stops here on a mismatch, because the loop below indexes seen with the positions of cases.
    ASSERT_EQ(seen.size(), cases.size());
    // Holds pointers into cases, which stay valid because that vector is const and is not resized.
    std::vector<const LayoutCase*> filed;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The hook is given the whole datagram whether or not it is RTP, down to the single
        // keep-alive byte.
        EXPECT_EQ(seen[i].bytes, cases[i].datagram);
        EXPECT_EQ(seen[i].rtp, cases[i].rtp);
        EXPECT_EQ(seen[i].ip, kLoopback);
        EXPECT_EQ(seen[i].port, peer.port());
        if (cases[i].filed) filed.push_back(&cases[i]);
    }
    const auto sources = drainAll(s.handle);
    // The five filed packets share one socket and SSRC 7, so they form a single source and its
    // packets line up with filed by index.
    ASSERT_EQ(sources.size(), 1u);
    ASSERT_EQ(sources[0].packets.size(), filed.size());
    for (std::size_t i = 0; i < filed.size(); ++i) {
        SCOPED_TRACE(filed[i]->name);
        const Taken& t = sources[0].packets[i];
        EXPECT_EQ(t.payload, filed[i]->payload);
        // The packet length covers the whole datagram, not just the payload: the case with padding
        // of three has 12 + 5 + 3 = 20 bytes but a payload of 5.
        EXPECT_EQ(t.packetLength, static_cast<std::int32_t>(filed[i]->datagram.size()));
        // Rebuilds the sequence number from header bytes 2 and 3, high byte first; the shift binds
        // tighter than the bitwise or.
        EXPECT_EQ(t.seq, filed[i]->datagram[2] << 8 | filed[i]->datagram[3]);
        EXPECT_EQ(t.ssrc, 7u);
        EXPECT_EQ(t.payloadType, 96);
    }
    const RtpCoreStats st = s.stats();
    EXPECT_EQ(st.datagrams, cases.size());
    EXPECT_EQ(st.hookCalls, cases.size());
    EXPECT_EQ(st.filed, filed.size());
    EXPECT_EQ(st.otherVersion, 3u);
    // The three groups must add up to the total: 15 datagrams less 5 filed less 3 of another
    // version leaves 7 malformed or short ones.
    EXPECT_EQ(st.notRtp, cases.size() - filed.size() - 3);
}

TEST(RtpCoreLayout, HeaderFieldsOfATakenPacket) {
    Session s;
    UdpSocket peer;
    // The second byte is 0x80 | 97 = 0xE1, marker bit plus payload type, and the two must come
    // back apart. 0xFFFE and 0xDEADBEEF have their top bits set, so a sign extension or a swapped
    // byte would show.
    sendAll(peer, s, {rtpPacket(0x80, 0x80 | 97, 0xFFFE, 0xDEADBEEF, {0x42}, 0x01020304)});
    const auto sources = drainAll(s.handle);
    ASSERT_EQ(sources.size(), 1u);
    ASSERT_EQ(sources[0].packets.size(), 1u);
    const Taken& t = sources[0].packets[0];
    EXPECT_EQ(t.ssrc, 0xDEADBEEFu);
    EXPECT_EQ(t.seq, 0xFFFE);
    EXPECT_EQ(t.payloadType, 97);
    EXPECT_TRUE(t.marker);
    EXPECT_EQ(t.timestamp, 0x01020304u);
    EXPECT_EQ(t.payload, std::vector<std::uint8_t>{0x42});
}

TEST(RtpCoreLists, SourcesBySsrcAndAddressEachInArrivalOrder) {
    Session s;
    UdpSocket a, b;
    // a/1, b/1, a/2 are three sources; each gets its packets in the order they were sent.
    const std::vector<std::pair<const UdpSocket*, std::uint32_t>> order = {{&a, 1}, {&b, 1}, {&a, 2}, {&a, 1},
                                                                           {&b, 1}, {&a, 1}, {&a, 2}, {&b, 1}};
    // Stepping down by 7 from 900 gives a/1 the sequences 900, 879, 865, b/1 gets 893, 872, 851
    // and a/2 gets 886, 858. Sorting by sequence number anywhere would turn these lists round and
    // fail the comparison.
    std::uint16_t seq = 900;
    std::map<std::pair<std::uint16_t, std::uint32_t>, std::vector<std::int32_t>> expected;
    for (const auto& [sock, ssrc] : order) {
        ASSERT_TRUE(sock->sendTo(s.port(), rtpPacket(0x80, 96, seq, ssrc)));
        expected[{sock->port(), ssrc}].push_back(seq);
        seq = static_cast<std::uint16_t>(seq - 7); // arrival order, not sequence order
    }
    // A single wait has to read all eight datagrams, since no further wait follows before the
    // walk.
    ASSERT_EQ(WaitForIncomingDataNotification(s.handle, 5000), 1);
    const auto sources = drainAll(s.handle);
    ASSERT_EQ(sources.size(), 3u);
    for (const auto& src : sources) {
        // The checks below read packets[0], so an empty source has to end the test first.
        ASSERT_FALSE(src.packets.empty());
        EXPECT_EQ(src.ip, kLoopback);
        std::vector<std::int32_t> seqs;
        for (const auto& p : src.packets)
            seqs.push_back(p.seq);
        // A port and SSRC that were not sent make operator[] insert an empty list, which then
        // fails the comparison. The extra parentheses keep the macro from splitting its argument
        // at the comma inside the braces.
        EXPECT_EQ(seqs, (expected[{src.port, src.packets[0].ssrc}])) << "source port " << src.port;
        for (const auto& p : src.packets)
            EXPECT_EQ(p.ssrc, src.packets[0].ssrc);
    }
    EXPECT_EQ(GotoFirstRTPSourceWithDataEx(s.handle), 0); // all taken
}

// The sequences of calls the receivers make (a wait, a walk, a wait of no time) and a walker that
// never waits: a packet is found whenever it came, although a read that just found the socket empty
// is not repeated at once.
TEST(RtpCoreLists, APacketIsFoundWhicheverCallsLookForIt) {
    Session s;
    UdpSocket peer;
    // Drains the session as well as reporting, so each step below starts with empty lists and sees
    // just what it sent.
    auto seqsOf = [&] {
        std::vector<std::int32_t> seqs;
        for (const auto& src : drainAll(s.handle))
            for (const auto& p : src.packets)
                seqs.push_back(p.seq);
        return seqs;
    };
    sendAll(peer, s, {rtpPacket(0x80, 96, 1, 5)});
    EXPECT_EQ(seqsOf(), (std::vector<std::int32_t>{1}));
    // Sent right after the walk: a wait of no time finds it, or the wait after it does.
    ASSERT_TRUE(peer.sendTo(s.port(), rtpPacket(0x80, 96, 2, 5)));
    // A wait of no time may answer 0 although the datagram has already arrived, so both answers
    // are accepted; after a 0, a real wait must find it.
    if (WaitForIncomingDataNotification(s.handle, 0) != 1) {
        ASSERT_EQ(WaitForIncomingDataNotification(s.handle, 5000), 1);
    }
    EXPECT_EQ(seqsOf(), (std::vector<std::int32_t>{2}));
    // Nothing more: a wait of no time and a short one both say so.
    EXPECT_EQ(WaitForIncomingDataNotification(s.handle, 0), 0);
    EXPECT_EQ(WaitForIncomingDataNotification(s.handle, 20), 0);
    EXPECT_TRUE(seqsOf().empty());
    // A walker that never waits still reads what comes (within a bounded number of looks).
    ASSERT_TRUE(peer.sendTo(s.port(), rtpPacket(0x80, 96, 3, 5)));
    std::vector<std::int32_t> found;
    // No wait is called here, so the walk itself has to read the socket. 500 looks with 2 ms
    // between them give it about a second before the check below fails.
    for (int look = 0; look < 500 && found.empty(); ++look) {
        found = seqsOf();
        if (found.empty()) usleep(2000);
    }
    EXPECT_EQ(found, (std::vector<std::int32_t>{3}));
    // Packets still on the lists make a wait return at once, having read what came meanwhile.
    sendAll(peer, s, {rtpPacket(0x80, 96, 4, 5)});
    ASSERT_TRUE(peer.sendTo(s.port(), rtpPacket(0x80, 96, 5, 5)));
    // Packet 4 was filed by the wait inside sendAll, while packet 5 has merely been sent. The wait
    // could return on the strength of packet 4 alone, but it must also pick up packet 5, or the
    // next line would see just {4}.
    ASSERT_EQ(WaitForIncomingDataNotification(s.handle, 5000), 1);
    EXPECT_EQ(seqsOf(), (std::vector<std::int32_t>{4, 5}));
}

TEST(RtpCoreLists, TheBoundCountsTakenPacketsAndDropsTheExcess) {
    // The bound is a setting outside any session and is copied when a session is created. It is
    // therefore lowered just around the creation of s and put back to 256 at once, so that later
    // sessions get 256 while s keeps 8.
    ASSERT_EQ(ConfigureMaxRecvPacketListInSystem(8), 0);
    Session s; // takes the bound in force now
    ASSERT_EQ(ConfigureMaxRecvPacketListInSystem(256), 0);
    std::vector<HookSeen> seen;
    SetReceiveHook(s.handle, recordHook, &seen);
    UdpSocket peer;
    std::vector<std::vector<std::uint8_t>> burst;
    for (std::uint16_t i = 0; i < 20; ++i)
        burst.push_back(rtpPacket(0x80, 96, i, 5));
    sendAll(peer, s, burst);
    EXPECT_EQ(seen.size(), 20u); // the hook sees the dropped ones too
    RtpCoreStats st = s.stats();
    EXPECT_EQ(st.filed, 8u);
    // Of 20 datagrams the first 8 fill the bound and the other 12 are counted here instead of
    // being filed.
    EXPECT_EQ(st.overBound, 12u);

    // Three taken, two of them deleted: the session holds seven, so two more fit.
    ASSERT_EQ(GotoFirstRTPSourceWithData(s.handle), 1);
    // Taking a packet moves it off the list but does not free its place; deleting it does. After
    // the two deletions, five listed packets and p2 make six of eight, which leaves room for two.
    RTPPACKET p0 = GetNextRTPPacket(s.handle);
    RTPPACKET p1 = GetNextRTPPacket(s.handle);
    RTPPACKET p2 = GetNextRTPPacket(s.handle);
    EXPECT_EQ(GetRTPRecvSequenceNumber(p0), 0); // the first ones were kept, the later ones dropped
    EXPECT_EQ(GetRTPRecvSequenceNumber(p2), 2);
    EXPECT_EQ(DeleteRTPPacket(s.handle, p0), 0);
    EXPECT_EQ(DeleteRTPPacket(s.handle, p1), 0);
    burst.clear();
    for (std::uint16_t i = 100; i < 105; ++i)
        burst.push_back(rtpPacket(0x80, 96, i, 5));
    sendAll(peer, s, burst);
    st = s.stats();
    // Of the five new datagrams 100 and 101 fit and three are dropped, so the totals go from 8 to
    // 10 filed and from 12 to 15 over the bound.
    EXPECT_EQ(st.filed, 10u);
    EXPECT_EQ(st.overBound, 15u);
    // A taken packet is no longer on a list, so drainAll would not return p2 or delete it; the
    // expected sequences below therefore start at 3.
    EXPECT_EQ(DeleteRTPPacket(s.handle, p2), 0);
    const auto sources = drainAll(s.handle);
    ASSERT_EQ(sources.size(), 1u);
    std::vector<std::int32_t> seqs;
    for (const auto& p : sources[0].packets)
        seqs.push_back(p.seq);
    EXPECT_EQ(seqs, (std::vector<std::int32_t>{3, 4, 5, 6, 7, 100, 101}));
}

TEST(RtpCoreLists, ThePoolDoesNotGrowOnceWarm) {
    Session s;
    UdpSocket peer;
    // Sends 200 packets of 12 + 1200 bytes, then takes and deletes them all, so every slot is free
    // again before the next round. 200 stays under the bound of 256; a lost packet shows in the
    // returned count.
    auto round = [&] {
        std::vector<std::vector<std::uint8_t>> burst;
        for (std::uint16_t i = 0; i < 200; ++i)
            burst.push_back(rtpPacket(0x80, 96, i, 5, std::vector<std::uint8_t>(1200, 1)));
        sendAll(peer, s, burst);
        std::size_t n = 0;
        for (const auto& src : drainAll(s.handle))
            n += src.packets.size();
        return n;
    };
    ASSERT_EQ(round(), 200u);
    const std::uint64_t warm = s.stats().poolSlots;
    EXPECT_GT(warm, 0u);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(round(), 200u);
    // Ten more rounds of the same size must be served from the slots of the first one; a slot that
    // did not come back after a deletion would raise this number.
    EXPECT_EQ(s.stats().poolSlots, warm);
}

TEST(RtpCoreHandles, EveryCallRefusesABadOrFreedHandle) {
    // A freed session, a deleted packet, a source that went with its session, a packet of another
    // kind than asked, and values never handed out.
    RTPSESSION freed = InitRTPsessionEx();
    // A bare handle rather than a Session, because it is freed halfway through the test and used
    // afterwards.
    ASSERT_TRUE(freed);
    ASSERT_EQ(CreateRTPsession(freed, 1.0 / 8000, 0), 0);
    UdpSocket peer;
    sockaddr_in a{};
    socklen_t l = sizeof a;
    getsockname(GetRTPSocketEx(freed), reinterpret_cast<sockaddr*>(&a), &l);
    ASSERT_TRUE(peer.sendTo(ntohs(a.sin_port), rtpPacket(0x80, 8, 1, 9, {1})));
    ASSERT_TRUE(peer.sendTo(ntohs(a.sin_port), rtpPacket(0x80, 8, 2, 9, {1})));
    ASSERT_EQ(WaitForIncomingDataNotification(freed, 5000), 1);
    ASSERT_EQ(GotoFirstRTPSourceWithData(freed), 1);
    RTPSOURCE oldSource = GetRTPCurrentSourceInfo(freed);
    RTPADDRESS oldAddress = GetRTPAddress(freed, oldSource);
    ASSERT_EQ(GetRTPIP(oldAddress), kLoopback);
    // Two packets go stale in different ways: this one by being deleted, the next by still being
    // taken when its session is freed. The address is read before the deletion to prove that it
    // was valid once.
    RTPPACKET deleted = GetNextRTPPacket(freed);
    RTPPACKET takenThenFreed = GetNextRTPPacket(freed);
    RTPADDRESS deletedAddress = QueryPacketSourceAddr(deleted);
    ASSERT_EQ(GetRTPIP(deletedAddress), kLoopback);
    ASSERT_EQ(DeleteRTPPacket(freed, deleted), 0);
    ASSERT_EQ(UnInitRTPsession(freed), 0);

    // Stays valid to the end, so when DeleteRTPPacket refuses below, the packet handle is the
    // reason and not the session.
    Session live;
    const std::vector<std::pair<const char*, RTPSESSION>> sessions = {
        {"null", nullptr},
        {"freed", freed},
        {"invented", reinterpret_cast<RTPSESSION>(std::uintptr_t{0x1234})},
        {"a packet", reinterpret_cast<RTPSESSION>(deleted)},
    };
    // A refusal looks different by kind of call: setup, wait and lock calls give -1, calls that
    // return a handle give null, and the walk and traffic queries give 0. A walk like the one in
    // drainAll therefore ends at once on a bad session.
    for (const auto& [name, s] : sessions) {
        SCOPED_TRACE(name);
        RtpCoreStats st;
        EXPECT_EQ(ConfigureRTPSessionOptionEx(s, 0), -1);
        EXPECT_EQ(CreateRTPsession(s, 1.0 / 8000, 0), -1);
        EXPECT_EQ(ConfigureRTPSessionAttrEx(s, 1, 96, 48, "x"), -1);
        EXPECT_EQ(UpdateRTPSessionIdEx(s, 1), -1);
        EXPECT_EQ(SetReceiveHook(s, recordHook, nullptr), -1);
        EXPECT_EQ(WaitForIncomingDataNotification(s, 0), -1);
        EXPECT_EQ(GetRTPSocketEx(s), -1);
        EXPECT_EQ(QueryRTPSessionStats(s, &st), -1);
        EXPECT_EQ(BeginRTPDataAccess(s), -1);
        EXPECT_EQ(EndRTPDataAccess(s), -1);
        EXPECT_EQ(GotoFirstRTPSourceWithData(s), 0);
        EXPECT_EQ(GotoNextRTPSourceWithDataEx(s), 0);
        EXPECT_EQ(GetRTPCurrentSourceInfo(s), nullptr);
        EXPECT_EQ(GetRTPAddressEx(s, oldSource), nullptr);
        EXPECT_EQ(GetNextRTPPacketEx(s), nullptr);
        EXPECT_EQ(DeleteRTPPacket(s, takenThenFreed), -1);
        EXPECT_EQ(QueryCurrentTimeOfRtpTraffic(s), 0u);
        EXPECT_EQ(QueryStartTimeOfRtpTraffic(s), 0u);
        EXPECT_EQ(QueryInstantLengthOfRtpTraffic(s), 0u);
        EXPECT_EQ(ResetStatisticOfRtpTraffic(s), -1);
        EXPECT_EQ(DestroyRTPsession(s), -1);
        EXPECT_EQ(UnInitRTPsessionEx(s), -1);
    }
    const std::vector<std::pair<const char*, RTPPACKET>> packets = {
        {"null", nullptr},
        {"deleted", deleted},
        {"freed with its session", takenThenFreed},
        {"a session", reinterpret_cast<RTPPACKET>(live.handle)},
    };
    for (const auto& [name, p] : packets) {
        SCOPED_TRACE(name);
        EXPECT_EQ(IsRTPPacket(p), 0);
        EXPECT_EQ(QueryPacketDataContent(p), nullptr);
        EXPECT_EQ(QueryPacketDataLength(p), -1);
        EXPECT_EQ(QueryPacketSourceAddr(p), nullptr);
        EXPECT_EQ(GetRTPSSRC(p), 0u);
        EXPECT_EQ(GetRTPPayloadType(p), -1);
        EXPECT_EQ(GetRTPRecvSequenceNumber(p), -1);
        EXPECT_EQ(GetRTPTimestamp(p), 0u);
        EXPECT_EQ(CheckRTPHasMark(p), 0);
        EXPECT_EQ(GetRTPPayloadLength(p), -1);
        EXPECT_EQ(GetRTPPayloadData(p), nullptr);
        EXPECT_EQ(GetRTPPacketLength(p), -1);
        EXPECT_EQ(DeleteRTPPacket(live.handle, p), -1);
    }
    // The last entry is a source handle passed as an address, so the kind of a handle is checked
    // as well as its age.
    for (RTPADDRESS addr :
         {static_cast<RTPADDRESS>(nullptr), oldAddress, deletedAddress, reinterpret_cast<RTPADDRESS>(oldSource)}) {
        EXPECT_EQ(GetRTPIP(addr), 0u);
        EXPECT_EQ(GetPortEx(addr), 0u);
    }
    // The session is good here but the source belongs to the freed one, so the lookup must not
    // hand out an address.
    EXPECT_EQ(GetRTPAddress(live.handle, oldSource), nullptr);
    // 0 and 65537 are both refused, and a refused value must not be taken as the new bound.
    EXPECT_EQ(ConfigureMaxRecvPacketListInSystem(0), -1);
    EXPECT_EQ(ConfigureMaxRecvPacketListInSystem(65537), -1);
    EXPECT_EQ(ConfigureDisableBuiltInSeqNrProcessingFlags(2), -1);
    EXPECT_EQ(ConfigureDisableBuiltInSeqNrProcessingFlags(1), 0);
}

TEST(RtpCoreSession, SetUpRefusals) {
    RTPSESSION s = InitRTPsession();
    ASSERT_TRUE(s);
    EXPECT_EQ(WaitForIncomingDataNotification(s, 0), -1); // no socket yet
    EXPECT_EQ(GetRTPSocketEx(s), -1);
    EXPECT_EQ(DestroyRTPsession(s), -1);
    // Both 0 and 2 are refused as the second argument; the sessions in these tests pass small
    // fractions such as 1.0 / 8000.
    EXPECT_EQ(CreateRTPsession(s, 0, 0), -1);
    EXPECT_EQ(CreateRTPsession(s, 2, 0), -1);
    EXPECT_EQ(ConfigureRTPSessionOptionEx(s, 2), -1);
    // An RTP payload type has seven bits, so 128 is the first value that does not fit.
    EXPECT_EQ(ConfigureRTPSessionAttrEx(s, 1, 128, 48, "x"), -1);
    EXPECT_EQ(ConfigureRTPSessionAttrEx(s, 1, 96, 48, std::string(300, 'l').c_str()), 0); // cut
    EXPECT_EQ(UpdateRTPSessionIdEx(s, 2), 0);
    Session other;
    // A failed creation must leave the session without a socket, or the creation on a free port in
    // the next line would be refused too.
    EXPECT_EQ(CreateRTPsession(s, 1.0 / 8000, other.port()), -1); // the port is taken
    ASSERT_EQ(CreateRTPsession(s, 1.0 / 8000, 0), 0);
    EXPECT_EQ(CreateRTPsession(s, 1.0 / 8000, 0), -1); // it has a socket
    EXPECT_GE(GetRTPSocketEx(s), 0);
    // With a socket, no data gives 0, which callers can tell from the -1 of a session that has
    // none.
    EXPECT_EQ(WaitForIncomingDataNotification(s, 0), 0);
    EXPECT_EQ(DestroyRTPsession(s), 0);
    EXPECT_EQ(GetRTPSocketEx(s), -1);
    EXPECT_EQ(WaitForIncomingDataNotification(s, 0), -1);
    ASSERT_EQ(CreateRTPsession(s, 1.0 / 8000, 0), 0); // a destroyed session can be created again
    EXPECT_EQ(UnInitRTPsession(s), 0);
    EXPECT_EQ(UnInitRTPsession(s), -1);
}

TEST(RtpCoreSession, DataAccessBelongsToTheThreadThatBeganIt) {
    Session s;
    EXPECT_EQ(EndRTPDataAccess(s.handle), -1);
    ASSERT_EQ(BeginRTPDataAccess(s.handle), 0);
    // The lock nests: two begins by one thread need two ends, and a third end is refused.
    ASSERT_EQ(BeginRTPDataAccess(s.handle), 0);
    std::int32_t otherEnd = 0;
    // The result starts at 0, so -1 can come just from the call. Joining at once lets this thread
    // read the plain integer without a race.
    std::thread([&] { otherEnd = EndRTPDataAccess(s.handle); }).join();
    EXPECT_EQ(otherEnd, -1);
    EXPECT_EQ(EndRTPDataAccess(s.handle), 0);
    EXPECT_EQ(EndRTPDataAccess(s.handle), 0);
    EXPECT_EQ(EndRTPDataAccess(s.handle), -1);
    // Once ended, another thread can take it.
    std::int32_t otherBegin = -1, otherEnd2 = -1;
    std::thread([&] {
        otherBegin = BeginRTPDataAccess(s.handle);
        otherEnd2 = EndRTPDataAccess(s.handle);
    }).join();
    EXPECT_EQ(otherBegin, 0);
    EXPECT_EQ(otherEnd2, 0);
    // Freeing a session whose lock the freeing thread holds gives the lock back first.
    RTPSESSION held = InitRTPsessionEx();
    ASSERT_EQ(BeginRTPDataAccess(held), 0);
    EXPECT_EQ(UnInitRTPsessionEx(held), 0);
}

namespace {

// Passed to the hook as its argument. destroyResult starts at 0, the success value, so finding -1
// proves that the call was made and refused.
struct HookProbe {
    RTPSESSION session = nullptr;
    std::int32_t destroyResult = 0;
    int calls = 0;
};

// Runs inside the session's own receive call, on the thread that waits in sendAll, and tries to
// close the session from there.
std::int32_t destroyingHook(RTPPACKET, void* argument) {
    auto* h = static_cast<HookProbe*>(argument);
    ++h->calls;
    h->destroyResult = DestroyRTPsession(h->session);
    return 0;
}

} // namespace

TEST(RtpCoreSession, AHookCannotCloseItsSessionAndCanBeRemoved) {
    Session s;
    HookProbe probe{s.handle};
    ASSERT_EQ(SetReceiveHook(s.handle, destroyingHook, &probe), 0);
    UdpSocket peer;
    sendAll(peer, s, {rtpPacket(0x80, 96, 1, 1)});
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.destroyResult, -1);
    // The refused call must leave the socket open, since the second datagram below is received on
    // it.
    EXPECT_GE(GetRTPSocketEx(s.handle), 0);
    ASSERT_EQ(SetReceiveHook(s.handle, nullptr, nullptr), 0);
    sendAll(peer, s, {rtpPacket(0x80, 96, 2, 1)});
    EXPECT_EQ(probe.calls, 1);
    // Without a hook the second packet is still filed, so filed reaches 2 while the hook calls
    // stay at 1.
    EXPECT_EQ(s.stats().hookCalls, 1u);
    EXPECT_EQ(s.stats().filed, 2u);
}

TEST(RtpCoreTraffic, WindowAcrossAMovedTick) {
    // The tick a little before its 32-bit wrap; after the traffic it is moved 1500 ms on, past it.
    const DWORD real = GetTickCount(); // no offset yet
    // Added to the real tick, this offset puts the clock at 0xFFFFFF00, 256 ms before the wrap.
    const DWORD nearWrap = 0xFFFFFF00u - real;
    // The offset outlives the test body unless it is reset. A destructor does that on every way
    // out, including the early return of a failed ASSERT.
    struct Restore {
        ~Restore() { W32SetTickCountOffset(0); }
    } restore;
    for (const int option : {0, 1}) {
        SCOPED_TRACE(option);
        W32SetTickCountOffset(nearWrap);
        Session s;
        ASSERT_EQ(ConfigureRTPSessionOptionEx(s.handle, option), 0);
        EXPECT_EQ(QueryStartTimeOfRtpTraffic(s.handle), 0u); // no window before the first reset
        ASSERT_EQ(ResetStatisticOfRtpTraffic(s.handle), 0);
        const std::uint32_t start = QueryStartTimeOfRtpTraffic(s.handle);
        EXPECT_GE(start, 0xFFFFFF00u);
        UdpSocket peer;
        sendAll(peer, s,
                {rtpPacket(0x80, 96, 1, 1, std::vector<std::uint8_t>(100)), {0x40}, std::vector<std::uint8_t>(33, 7)});
        const std::uint32_t before = QueryCurrentTimeOfRtpTraffic(s.handle);
        // From 0xFFFFFF00, 1500 ms more passes the wrap and lands near 0x4DC, which is 1500 - 256
        // = 1244.
        W32SetTickCountOffset(nearWrap + 1500);
        const std::uint32_t current = QueryCurrentTimeOfRtpTraffic(s.handle);
        EXPECT_LT(current, 0x00100000u); // wrapped
        // Unsigned subtraction wraps too, so the difference is right across the wrap: 0x4DC -
        // 0xFFFFFF00 gives 1500. Comparing current with start directly would put the end before
        // the beginning.
        const std::uint32_t window = current - start;
        EXPECT_GE(window, 1500u);
        EXPECT_LT(window, 1500u + 60000u); // plus the real time the test took
        EXPECT_GE(current - before, 1500u);
        // With option 0 the length counts the bytes of every datagram, filed or not: 12 + 100 for
        // the RTP packet, 1 and 33 for the others, 146 in all. With option 1 the same traffic
        // counts as 0.
        EXPECT_EQ(QueryInstantLengthOfRtpTraffic(s.handle), option == 0 ? 112u + 1u + 33u : 0u);
        ASSERT_EQ(ResetStatisticOfRtpTraffic(s.handle), 0);
        EXPECT_EQ(QueryInstantLengthOfRtpTraffic(s.handle), 0u);
        EXPECT_GE(QueryStartTimeOfRtpTraffic(s.handle), current);
    }
}

TEST(RtpCoreSession, DestroyWhileAnotherThreadSendsOnTheSocket) {
    UdpSocket sink;
    for (int round = 0; round < 20; ++round) {
        RTPSESSION s = InitRTPsessionEx();
        ASSERT_EQ(CreateRTPsession(s, 1.0 / 8000, 0), 0);
        std::atomic<int> sent{0};
        std::atomic<bool> ended{false};
        std::thread talk([&] {
            const auto packet = rtpPacket(0x80, 8, 1, 1, std::vector<std::uint8_t>(1024, 0xD5));
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(kLoopback);
            to.sin_port = htons(sink.port());
            // The count ends the thread even if the socket were never reported closed, so the join
            // below cannot hang on this loop.
            for (int i = 0; i < 1000000; ++i) {
                // The descriptor is asked for again before each send, and -1 is the signal to
                // stop. It also has to come back once the session handle itself has been freed.
                const int fd = GetRTPSocketEx(s);
                if (fd < 0) break;
                if (sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
                    ++sent;
            }
            ended = true;
        });
        const std::int64_t until = vq::test::nowMs() + 10000;
        // Lets at least ten sends succeed first, so that the destroy falls into running traffic.
        // The deadline and the ended flag stop this loop if sending does not get going.
        while (sent.load() < 10 && !ended && vq::test::nowMs() < until)
            std::this_thread::yield();
        EXPECT_EQ(DestroyRTPsession(s), 0);
        EXPECT_EQ(UnInitRTPsessionEx(s), 0);
        // The thread uses s, sent and ended by reference, so it must be joined before the round
        // ends and they go out of scope.
        talk.join();
        EXPECT_TRUE(ended);
        EXPECT_GE(sent.load(), 10);
        // Empties the sink, so datagrams from this round do not fill its receive buffer in the
        // next one.
        while (sink.receiveBytes(0).size() > 0) {
        }
    }
}

TEST(RtpCoreSession, DestroyWakesAThreadThatWaits) {
    RTPSESSION s = InitRTPsessionEx();
    ASSERT_EQ(CreateRTPsession(s, 1.0 / 90000, 0), 0);
    // Starts at 2, a value the wait is not expected to return, so a thread that did not finish its
    // call would show.
    std::atomic<int> result{2};
    std::atomic<bool> waiting{false};
    const std::int64_t t0 = vq::test::nowMs();
    std::thread reader([&] {
        // Set just before the call, so the session may be freed shortly before the wait begins or
        // during it; both must give -1.
        waiting = true;
        result = WaitForIncomingDataNotification(s, 60000);
    });
    const std::int64_t until = vq::test::nowMs() + 10000;
    while (!waiting && vq::test::nowMs() < until)
        std::this_thread::yield();
    EXPECT_EQ(UnInitRTPsessionEx(s), 0);
    reader.join();
    EXPECT_EQ(result.load(), -1);
    // The wait was given 60 s, so finishing in under 30 s shows that the free ended it and not its
    // timeout.
    EXPECT_LT(vq::test::nowMs() - t0, 30000); // woken, not timed out
}
