// The media address decision over fakes of the device table, the link probe and STUN (the probe
// fake fails the test when a row did not script it), rows over NetUtil's real device table, and
// the random and text helpers.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MediaAddressTestUtil.h"
#include "stun/NatTypeTest.h"
#include "testsupport/Udp.h"

// The Win32 socket layer last: its socket names are macros.
#include "NetUtil/NetUtil.h"
#include "engine/DebugLog.h"
#include "engine/EngineUtil.h"
#include "engine/MediaAddresses.h"

using namespace mediatest;

namespace {

// The two ports also act as the keys of the STUN fake's answers, so a row can script video and
// audio separately. They must stay different from each other.
constexpr const char* kLocal = "192.168.1.20";
constexpr int32_t kVideoPort = 20000;
constexpr int32_t kAudioPort = 20002;

// What one STUN query of the fake answers.
struct StunAnswer {
    // The default is a failed query with no mapping, so a row that scripts no answer for a stream
    // gets a failure there, not an accidental success.
    int32_t rc = -1;
    int32_t type = 0;
    const char* address = "";
    int32_t port = 0;
};

// Each answer is set before PrepareMediaAddresses runs and each question is recorded for the
// checks after it. Results and addresses are scripted apart, so a row can return success with an
// empty address.
struct FakeServices final : MediaAddressServices {
    // Scripted answers.
    int32_t tableResult = -1;
    std::string tableAddress;
    bool probeScripted = false; // unscripted, a call to the probe fails the test
    int32_t probeResult = -1;
    std::string probeAddress;
    std::map<int32_t, StunAnswer> stunByLocalPort;
    // What was asked.
    int tableCalls = 0;
    int probeCalls = 0;
    // Replaced on each table call, so it holds the last query only; the STUN vectors below are
    // appended to and show count and order.
    std::vector<std::string> tableKeys;
    std::string probeLocal;
    int32_t probeTimeoutMs = 0;
    std::vector<int32_t> stunPorts;
    std::vector<std::string> stunServers;

    int32_t QueryDeviceTable(const CameraLinkKeys& k, char* address, int32_t size) override {
        ++tableCalls;
        // The five key fields are flattened to text, the port too, so that one vector comparison
        // covers the whole key and a mismatch prints all of it.
        tableKeys = {k.serialNumber, k.cameraAccount, k.sipDomain, k.sipServerAddress, std::to_string(k.sipServerPort)};
        CopyText(address, static_cast<size_t>(size), tableAddress.c_str());
        return tableResult;
    }
    int32_t ProbeLocalLink(const char* local, const CameraLinkKeys&, int32_t timeoutMs, char* link,
                           int32_t size) override {
        ++probeCalls;
        // ADD_FAILURE marks the test failed but does not return, so the call still fills its
        // outputs and the row runs to its end.
        if (!probeScripted) ADD_FAILURE() << "the link probe ran";
        probeLocal = local;
        probeTimeoutMs = timeoutMs;
        CopyText(link, static_cast<size_t>(size), probeAddress.c_str());
        return probeResult;
    }
    int32_t QueryStun(const char* server, int32_t port, const char*, int32_t localPort, int32_t, int32_t* type,
                      char* mapped, int32_t mappedSize, int32_t* mappedPort) override {
        stunPorts.push_back(localPort);
        stunServers.push_back(std::string(server) + ":" + std::to_string(port));
        // operator[] inserts a default StunAnswer for a port nobody scripted, so an unexpected
        // local port gets rc -1 and still shows up in stunPorts.
        const StunAnswer a = stunByLocalPort[localPort];
        *type = a.type;
        CopyText(mapped, static_cast<size_t>(mappedSize), a.address);
        *mappedPort = a.port;
        return a.rc;
    }
};

// A call block as the control and the SIP thread leave it before the first INVITE.
CallBlock freshBlock() {
    // The 700 is the probe timeout: DecisionTable expects the same number to arrive at
    // ProbeLocalLink. Server name and port come back joined as "stun.example.net:3479" in the STUN
    // checks.
    CallBlock b = mediatest::callBlock("stun.example.net", 3479, 700, kVideoPort, kAudioPort);
    // 77 is a marker that the scripted results never use. A field that still holds 77 after the
    // call was not written, which the back-to-back row expects of localLinkResult and the row
    // without STUN expects of natType.
    b.localLinkResult = 77; // not written yet
    b.natType = 77;
    return b;
}

// The fields are return code, NAT type, mapped address and mapped port. The type 2 and 3 answers
// map to 40000 and 40002, unlike the local ports, so an offer that mixes up local and mapped
// values fails.
const StunAnswer kVideoType2{0, 2, "203.0.113.5", 40000};
const StunAnswer kAudioType3{0, 3, "203.0.113.5", 40002};
const StunAnswer kVideoType1{0, 1, "203.0.113.5", 20000};
const StunAnswer kAudioType1{0, 1, "203.0.113.5", 20002};
const StunAnswer kFailed{-1, 0, "", 0};
// Here the query itself succeeds with rc 0 but brings no mapping. This differs from kFailed, and
// shows that a good return code alone does not make an address usable in the offer.
const StunAnswer kSymmetric{0, 4, "", 0};
const StunAnswer kBlocked{0, 0, "", 0};

const Offer kLocalOffer = offerAt(kLocal, kVideoPort, kAudioPort);
const Offer kMappedOffer = offerAt("203.0.113.5", 40000, 40002);
const Offer kMappedType1 = offerAt("203.0.113.5", 20000, 20002);

// The defaults describe a first INVITE with STUN on, no device record and the local offer
// expected, so a row names only what differs. Designated initializers must follow the order of
// declaration, so a new field has to be placed where the rows can still name it in order.
struct Row {
    const char* name;
    // Input.
    bool b2b = false;
    int32_t forcedNat = 0;
    int32_t forcedType = 0;
    int32_t firstInvite = 1;
    int32_t useStun = 1;
    bool earlierCall = false; // the block holds the first INVITE's choice
    int32_t earlierLink = -1;
    int32_t tableResult = -1;
    const char* tableAddress = "";
    bool probe = false;
    int32_t probeResult = -1;
    const char* probeAddress = "";
    // Left out by a row, both are failed queries; that alone would lead to type 4, so stunQueries
    // separately proves whether any query ran.
    StunAnswer video{}, audio{};
    // Expected.
    int32_t linkResult = 77;
    int32_t natType = 0;
    Offer offer = kLocalOffer;
    // One lookup is normal for a first INVITE; the back-to-back and re-INVITE rows set 0 because
    // they must not consult the table.
    int tableCalls = 1;
    int stunQueries = 0;
};

} // namespace

// The rows pin the order of the decision: back-to-back ends it at once, then comes the device
// table, then the probe, then STUN. Table result 1 skips the probe, while -1, or 0 with an empty
// address, leads to it. A camera found on the local link gives type 4 unless a type is forced.
TEST(PrepareMediaAddresses, DecisionTable) {
    const Offer tableOffer = offerAt("192.168.1.77", kVideoPort, kAudioPort);
    const Offer probeOffer = offerAt("192.168.7.20", kVideoPort, kAudioPort);
    const Offer earlierOffer = offerAt("198.51.100.9", 41000, 41002);
    // A re-INVITE on the local link takes the stored address but not the stored ports: the block
    // holds 41000 and 41002, yet the offer must carry 20000 and 20002, and the type changes from 3
    // to 4.
    const Offer earlierLinkOffer = offerAt("198.51.100.9", kVideoPort, kAudioPort);
    // The STUN rows expect the higher of the two types, with a failed query or type 0 counted as
    // 4: 2 and 3 give 3, 1 and a failure give 4, 0 and 3 give 4. Type 4 offers the local
    // addresses. Forcing 4 saves the queries, but forcing 2 still needs them for the mapped
    // addresses; if those are empty, the local ones are offered.
    const Row rows[] = {
        {.name = "back-to-back", .b2b = true, .natType = 0, .tableCalls = 0},
        {.name = "device table hit",
         .tableResult = 0,
         .tableAddress = "192.168.1.77",
         .linkResult = 0,
         .natType = 4,
         .offer = tableOffer},
        {.name = "device table hit, forced type",
         .forcedNat = 1,
         .forcedType = 2,
         .tableResult = 0,
         .tableAddress = "192.168.1.77",
         .linkResult = 0,
         .natType = 2,
         .offer = tableOffer},
        {.name = "record not valid: no probe, STUN runs",
         .tableResult = 1,
         .video = kVideoType1,
         .audio = kAudioType1,
         .linkResult = 1,
         .natType = 1,
         .offer = kMappedType1,
         .stunQueries = 2},
        {.name = "types 2 and 3 give 3 with the mapped addresses",
         .tableResult = 1,
         .video = kVideoType2,
         .audio = kAudioType3,
         .linkResult = 1,
         .natType = 3,
         .offer = kMappedOffer,
         .stunQueries = 2},
        {.name = "1 and a failed query give 4 and the local addresses",
         .tableResult = 1,
         .video = kVideoType1,
         .audio = kFailed,
         .linkResult = 1,
         .natType = 4,
         .stunQueries = 2},
        {.name = "a query without conclusion counts as 4",
         .tableResult = 1,
         .video = kBlocked,
         .audio = kAudioType3,
         .linkResult = 1,
         .natType = 4,
         .stunQueries = 2},
        {.name = "forced 4 queries nothing",
         .forcedNat = 1,
         .forcedType = 4,
         .tableResult = 1,
         .linkResult = 1,
         .natType = 4},
        {.name = "forced 2 queries and writes 2",
         .forcedNat = 1,
         .forcedType = 2,
         .tableResult = 1,
         .video = kVideoType2,
         .audio = kAudioType3,
         .linkResult = 1,
         .natType = 2,
         .offer = kMappedOffer,
         .stunQueries = 2},
        {.name = "forced 2 behind a symmetric NAT offers no empty mapping",
         .forcedNat = 1,
         .forcedType = 2,
         .tableResult = 1,
         .video = kSymmetric,
         .audio = kSymmetric,
         .linkResult = 1,
         .natType = 2,
         .stunQueries = 2},
        {.name = "no record: the probe finds the camera",
         .probe = true,
         .probeResult = 0,
         .probeAddress = "192.168.7.20",
         .linkResult = 0,
         .natType = 4,
         .offer = probeOffer},
        {.name = "a record without address, the probe answers without one: the local address",
         .tableResult = 0,
         .probe = true,
         .probeResult = 0,
         .linkResult = 0,
         .natType = 4},
        {.name = "the probe hears nothing: STUN",
         .probe = true,
         .probeResult = -1,
         .video = kVideoType2,
         .audio = kAudioType3,
         .linkResult = -1,
         .natType = 3,
         .offer = kMappedOffer,
         .stunQueries = 2},
        {.name = "re-INVITE keeps the earlier choice and queries nothing",
         .firstInvite = 0,
         .useStun = 0,
         .earlierCall = true,
         .earlierLink = 1,
         .linkResult = 1,
         .natType = 3,
         .offer = earlierOffer,
         .tableCalls = 0},
        {.name = "re-INVITE on the local link offers the earlier link address",
         .firstInvite = 0,
         .useStun = 0,
         .earlierCall = true,
         .earlierLink = 0,
         .linkResult = 0,
         .natType = 4,
         .offer = earlierLinkOffer,
         .tableCalls = 0},
        {.name = "without STUN the block's NAT decision stays",
         .useStun = 0,
         .tableResult = 1,
         .linkResult = 1,
         .natType = 77,
         .offer = offerAt("", 0, 0)},
    };

    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Fake and block are new for each row, so call counts start at zero and no choice leaks
        // from one row into the next.
        FakeServices fake;
        fake.tableResult = r.tableResult;
        fake.tableAddress = r.tableAddress;
        fake.probeScripted = r.probe;
        fake.probeResult = r.probeResult;
        fake.probeAddress = r.probeAddress;
        fake.stunByLocalPort[kVideoPort] = r.video;
        fake.stunByLocalPort[kAudioPort] = r.audio;
        CallBlock b = freshBlock();
        b.b2b.flag = r.b2b;
        // Credentials are filled in for every row, so the empty b2bAuthorization expected
        // elsewhere shows that the flag decides, not the presence of a user name.
        CopyText(b.b2b.user, "relay");
        CopyText(b.b2b.password, "s3cret");
        b.head.forcedNat = r.forcedNat;
        b.head.forcedNatType = r.forcedType;
        if (r.earlierCall) {
            b.localLinkResult = r.earlierLink;
            b.natType = 3;
            // In this list the arrays decay to char pointers and lose their size, so the size has
            // to be passed to CopyText explicitly.
            for (char* a : {b.mediaAddress, b.videoAddress, b.audioAddress})
                CopyText(a, kIpTextSize, "198.51.100.9");
            b.videoPort = 41000;
            b.audioPort = 41002;
        }

        // The result is 0 in all rows, even when both lookups and STUN bring nothing: the outcome
        // is in the block, not in the return value. ASSERT leaves the whole test here, so later
        // rows do not run after a failure.
        ASSERT_EQ(PrepareMediaAddresses(&b, kLocal, kLogPrefix, r.firstInvite, r.useStun, &fake), 0);

        EXPECT_EQ(b.natType, r.natType);
        EXPECT_EQ(b.localLinkResult, r.b2b ? 77 : r.linkResult);
        expectOffer(b, r.offer);
        // The text is "relay:s3cret" in Base64: 12 bytes make four groups of three, hence 16
        // characters and no padding.
        EXPECT_STREQ(b.b2bAuthorization, r.b2b ? "Basic cmVsYXk6czNjcmV0" : "");
        EXPECT_EQ(fake.tableCalls, r.tableCalls);
        EXPECT_EQ(fake.probeCalls, r.probe ? 1 : 0);
        if (r.tableCalls) {
            // These values come from the shared call block helper; RealDeviceTable registers its
            // record with the same five, so a change there must be made in both places.
            EXPECT_EQ(fake.tableKeys,
                      (std::vector<std::string>{"VQCAM0042", "cam-7", "example.net", "10.9.9.9", "5060"}));
        }
        if (r.probe) {
            EXPECT_EQ(fake.probeLocal, kLocal);
            EXPECT_EQ(fake.probeTimeoutMs, 700);
        }
        if (r.stunQueries) {
            EXPECT_EQ(fake.stunPorts, (std::vector<int32_t>{kVideoPort, kAudioPort})); // video first
            EXPECT_EQ(fake.stunServers, (std::vector<std::string>{"stun.example.net:3479", "stun.example.net:3479"}));
        } else {
            EXPECT_TRUE(fake.stunPorts.empty());
        }
    }
    EXPECT_EQ(PrepareMediaAddresses(nullptr, kLocal, "", 1, 1, nullptr), -1);
}

// The user name alone is longer than the 127 characters that are encoded, so neither the colon nor
// the password reaches the header and the expected input is nothing but 'u'.
TEST(PrepareMediaAddresses, BackToBackAuthorizationIsCutAtItsLimits) {
    FakeServices fake;
    CallBlock b = freshBlock();
    b.b2b.flag = 1;
    memset(b.b2b.user, 'u', 200);
    memset(b.b2b.password, 'p', 200);
    ASSERT_EQ(PrepareMediaAddresses(&b, kLocal, "", 1, 1, &fake), 0);
    // 127 characters of "uuu...:ppp" joined, Base64 of them after "Basic ".
    char want[256];
    std::string joined(127, 'u');
    int32_t n = 0;
    ASSERT_EQ(Base64EncodeBuffer(joined.data(), 127, want, sizeof want, &n), 0);
    EXPECT_EQ(std::string(b.b2bAuthorization), "Basic " + std::string(want));
    // 127 bytes are 42 full groups of three and one byte over, so 43 groups of four characters,
    // 172 in all, after the 6 of "Basic ".
    EXPECT_EQ(strlen(b.b2bAuthorization), 6u + 172u);
    EXPECT_EQ(fake.tableCalls, 0);
}

// The Stun lines go to the debug log; nothing there carries the B2B secret.
TEST(PrepareMediaAddresses, StunLinesInTheDebugLog) {
    // Winsock has to be started before the sink socket is created, and the sink must be bound
    // before the log is pointed at its port.
    WSADATA d;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0);
    vq::test::UdpSocket logSink;
    ASSERT_TRUE(logSink.bound());
    ASSERT_EQ(SetDebugLogDestination("127.0.0.1", logSink.port(), 1), 0);
    FakeServices fake;
    // A record that is not valid skips the probe, which this fake has not scripted, and leads
    // straight to the STUN lines under test.
    fake.tableResult = 1;
    fake.stunByLocalPort[kVideoPort] = kVideoType2;
    fake.stunByLocalPort[kAudioPort] = kFailed;
    CallBlock b = freshBlock();
    CopyText(b.b2b.password, "s3cret");
    ASSERT_EQ(PrepareMediaAddresses(&b, kLocal, kLogPrefix, 1, 1, &fake), 0);
    // Datagrams that have arrived stay in the sink's receive buffer, so they can still be read
    // once the log is closed.
    CloseDebugLog();
    // The failed audio query is logged as type 4, the value used in the decision, not the raw 0.
    // Its external line ends in "::0" because an empty address stands between the label's colon
    // and the one before port 0.
    const std::vector<std::string> want = {
        "SipProc-cam-7: Stun(video/audio) - Waiting...",
        "SipProc-cam-7: Stun - video NAT Type:2",
        "SipProc-cam-7: Stun - Internal video IP address/port:192.168.1.20:20000",
        "SipProc-cam-7: Stun - External video IP address/port:203.0.113.5:40000",
        "SipProc-cam-7: Stun - audio NAT Type:4",
        "SipProc-cam-7: Stun - Internal audio IP address/port:192.168.1.20:20002",
        "SipProc-cam-7: Stun - External audio IP address/port::0",
    };
    // One datagram is read per expected line, in order, so an extra or swapped line shows up as a
    // mismatch at its place.
    for (const std::string& line : want) {
        auto got = logSink.receive(2000);
        ASSERT_TRUE(got.has_value()) << "missing: " << line;
        EXPECT_EQ(*got, line);
        EXPECT_EQ(got->find("s3cret"), std::string::npos);
    }
    EXPECT_EQ(b.natType, 4);
    WSACleanup();
}

// The real device table (NetUtil), filled with AddToDevManList; the probe must never be reached.
namespace {
// Only the table lookup is real. STUN fails on purpose, so a call that gets that far must end with
// type 4 and the local address, without any network traffic.
struct TableOnly final : MediaAddressServices {
    int probeCalls = 0;
    int stunCalls = 0;
    int32_t QueryDeviceTable(const CameraLinkKeys& keys, char* address, int32_t size) override {
        return SystemMediaAddressServices().QueryDeviceTable(keys, address, size);
    }
    int32_t ProbeLocalLink(const char*, const CameraLinkKeys&, int32_t, char*, int32_t) override {
        ++probeCalls;
        ADD_FAILURE() << "the link probe ran";
        return -1;
    }
    int32_t QueryStun(const char*, int32_t, const char*, int32_t, int32_t, int32_t* type, char*, int32_t,
                      int32_t*) override {
        ++stunCalls;
        *type = 0;
        return -1;
    }
};
} // namespace

// The two cases differ in the record's valid flag alone: set, the record's address is offered and
// STUN stays silent; cleared, the link result is 1 and both streams are queried.
TEST(PrepareMediaAddresses, RealDeviceTable) {
    struct Case {
        const char* name;
        int valid;
        const char* domain; // of the record
        int32_t linkResult;
        const char* offered;
        int stunCalls;
    } cases[] = {
        {"valid record", 1, "example.net", 0, "127.0.0.1", 0},
        {"record not valid", 0, "example.net", 1, kLocal, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases register the same camera, so a record left from the case before could answer
        // the lookup in place of the new one.
        ASSERT_EQ(FlushDevManList(1), 0);
        ASSERT_EQ(
            AddToDevManList(1, 1, c.valid, "127.0.0.1", "VQCAM0042", "cam-7", "sipsrv", c.domain, "10.9.9.9", 5060), 0);
        TableOnly services;
        CallBlock b = freshBlock();
        ASSERT_EQ(PrepareMediaAddresses(&b, kLocal, "", 1, 1, &services), 0);
        EXPECT_EQ(b.localLinkResult, c.linkResult);
        // Type 4 has a different cause in each case: the local link in the first, two failed
        // queries in the second.
        EXPECT_EQ(b.natType, 4);
        expectOffer(b, offerAt(c.offered, kVideoPort, kAudioPort));
        EXPECT_EQ(services.stunCalls, c.stunCalls);
        EXPECT_EQ(services.probeCalls, 0);
    }
    // The table is shared state of NetUtil, not of this test, so it is emptied for whichever test
    // runs next.
    FlushDevManList(1);
}

// ---- StunQuery's mapping and arguments --------------------------------------------------------

TEST(StunQuery, MappingOfEveryClassicResult) {
    using vq::stun::StunResult;
    // Several results share a number: an open connection counts like a full cone, and a symmetric
    // firewall like a symmetric NAT. The inconclusive ones give 0, which the address decision then
    // treats as 4.
    const std::pair<StunResult, int32_t> table[] = {
        {StunResult::Unknown, 0},
        {StunResult::Open, 1},
        {StunResult::FullCone, 1},
        {StunResult::RestrictedCone, 2},
        {StunResult::PortRestrictedCone, 3},
        {StunResult::Symmetric, 4},
        {StunResult::SymmetricFirewall, 4},
        {StunResult::Blocked, 0},
        {StunResult::Failure, 0},
    };
    for (const auto& [result, type] : table)
        EXPECT_EQ(NatTypeFromStunResult(static_cast<int32_t>(result)), type) << vq::stun::stunResultName(result);
    // The argument is a plain integer and can hold values the table above does not list; these
    // must give 0 too.
    EXPECT_EQ(NatTypeFromStunResult(-1), 0);
    EXPECT_EQ(NatTypeFromStunResult(9), 0);
}

// Covers a missing server, text that is no usable address, including one with a trailing space,
// and a server or local port above 65535. Each must be refused with -1.
TEST(StunQuery, RefusedWithoutAServerAndOutsCleared) {
    struct Case {
        const char* server;
        int32_t port;
        int32_t localPort;
    } cases[] = {
        {nullptr, 3478, 0},      {"", 3478, 0},           {"no such host", 3478, 0},
        {"127.0.0.1", 70000, 0}, {"127.0.0.1 ", 3478, 0}, {"127.0.0.1", 3478, 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server ? c.server : "(null)");
        // The outputs start with junk so that the checks can tell cleared values from untouched
        // ones; a caller may read them after a failure.
        int32_t type = 9, port = 9;
        char mapped[kIpTextSize] = "junk";
        EXPECT_EQ(StunQuery(c.server, c.port, kLocal, c.localPort, 1, &type, mapped, sizeof mapped, &port), -1);
        EXPECT_EQ(type, 0);
        EXPECT_STREQ(mapped, "");
        EXPECT_EQ(port, 0);
    }
}

// ---- Random and text helpers ------------------------------------------------------------------

namespace {
// isxdigit accepts 'A' to 'F' as well, hence the second test. The casts matter because a negative
// char passed to these functions is undefined behaviour.
bool allLowerHex(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i])) || std::isupper(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}
} // namespace

TEST(RandomHelpers, Hex32WritesThirtyTwoDigitsAndNoTerminator) {
    char a[40], b[40];
    // The fill makes writes visible: '#' at index 32 proves that no terminator was added. Callers
    // therefore have to give the length, as the strings built below do.
    memset(a, '#', sizeof a);
    memset(b, '#', sizeof b);
    ASSERT_EQ(GenerateRandomHex32(a), 0);
    ASSERT_EQ(GenerateRandomHex32(b), 0);
    EXPECT_TRUE(allLowerHex(a, 32)) << std::string(a, 32);
    EXPECT_EQ(a[32], '#');
    EXPECT_NE(std::string(a, 32), std::string(b, 32)); // two calls in the same second differ
    EXPECT_EQ(GenerateRandomHex32(nullptr), -1);
}

TEST(RandomHelpers, HexGivesLengthLessOneDigitsAndATerminator) {
    // The length counts the terminator: 9 gives eight digits and a zero byte, 1 gives the zero
    // byte alone. The list mixes odd and even digit counts because one random byte yields two hex
    // digits.
    for (int32_t length : {1, 2, 3, 8, 9, 33, 64}) {
        SCOPED_TRACE(length);
        // Four spare bytes behind the stated length make a write past it visible without leaving
        // the vector.
        std::vector<char> buf(static_cast<size_t>(length) + 4, '#');
        ASSERT_EQ(GenerateRandomHex(buf.data(), length), 0);
        EXPECT_TRUE(allLowerHex(buf.data(), static_cast<size_t>(length - 1)));
        EXPECT_EQ(buf[static_cast<size_t>(length - 1)], '\0');
        EXPECT_EQ(buf[static_cast<size_t>(length)], '#'); // nothing beyond the buffer
    }
    // Refused calls must not touch the buffer, not even to terminate it, so "ab" has to survive.
    char buf[4] = "ab";
    EXPECT_EQ(GenerateRandomHex(nullptr, 8), -1);
    EXPECT_EQ(GenerateRandomHex(buf, 0), -1);
    EXPECT_EQ(GenerateRandomHex(buf, -3), -1);
    EXPECT_STREQ(buf, "ab");
    char x[33], y[33];
    GenerateRandomHex(x, sizeof x);
    GenerateRandomHex(y, sizeof y);
    EXPECT_STRNE(x, y);
}

TEST(RandomHelpers, PortsStayInTheirRangeAndSpreadOverIt) {
    std::set<int32_t> seen;
    // Draws are counted on both sides of 24576. An even spread gives about 2000 each, and the
    // limit of 1500 leaves ample room for chance while still catching a generator that favours one
    // side.
    int low = 0, high = 0;
    for (int i = 0; i < 4000; ++i) {
        const int32_t p = ChooseRandomPort();
        ASSERT_GE(p, kRandomPortFirst);
        ASSERT_LE(p, kRandomPortLast);
        seen.insert(p);
        (p < 24576 ? low : high)++;
    }
    // An even draw of 4000 from 16383 ports gives roughly 3550 different ones, so 3000 is missed
    // only by a clearly poor spread.
    EXPECT_GT(seen.size(), 3000u); // 4000 draws over 16383 ports rarely repeat much
    EXPECT_GT(low, 1500);
    EXPECT_GT(high, 1500);
}

TEST(RandomHelpers, WordsUseEveryBit) {
    uint32_t anySet = 0, anyClear = 0;
    uint32_t first = GenerateRandomWord();
    bool differs = false;
    for (int i = 0; i < 64; ++i) {
        // A bit stuck at 0 never enters anySet and a bit stuck at 1 never enters anyClear. For a
        // fair bit the chance of missing from one of them after 64 words is 1 in 2 to the 64th.
        const uint32_t w = GenerateRandomWord();
        anySet |= w;
        anyClear |= ~w;
        differs = differs || w != first;
    }
    EXPECT_EQ(anySet, 0xFFFFFFFFu);
    EXPECT_EQ(anyClear, 0xFFFFFFFFu);
    EXPECT_TRUE(differs);
}

// The call's randomness comes from the CSPRNG: the C runtime's generator is neither read nor seeded.
TEST(RandomHelpers, LeaveTheRuntimeGeneratorAlone) {
    // The same seed gives the same sequence, so a and b are what rand() must return again after
    // the second srand. A helper that called rand() would use up a value, and one that called
    // srand() would restart the sequence elsewhere.
    srand(1234);
    const int a = rand(), b = rand();
    srand(1234);
    char hex[33] = {};
    GenerateRandomHex32(hex);
    GenerateRandomHex(hex, sizeof hex);
    (void)GenerateRandomWord();
    (void)ChooseRandomPort();
    EXPECT_EQ(rand(), a);
    EXPECT_EQ(rand(), b);
}

TEST(RandomHelpers, HexDigitTable) {
    // Only the low four bits count: 0x1c gives 'c', 0xf3 gives '3' and -1, with all bits set,
    // gives 'f'. The second column changes letters only.
    const struct {
        int32_t value;
        int32_t upper;
        char digit;
    } table[] = {
        {0, 0, '0'},  {9, 0, '9'},    {10, 0, 'a'},   {15, 0, 'f'},   {10, 1, 'A'},
        {15, 1, 'F'}, {0x1c, 0, 'c'}, {0x1c, 1, 'C'}, {0xf3, 1, '3'}, {-1, 0, 'f'},
    };
    for (const auto& t : table)
        EXPECT_EQ(HexDigit(t.value, t.upper), t.digit) << t.value << " " << t.upper;
}

TEST(RandomHelpers, ContainsForbiddenCharsTable) {
    // Here 0 means acceptable and -1 means a forbidden character was found. The set is a list of
    // single characters, so "a<b" fails against "<>". Null or empty text passes, and 0x7f is the
    // highest byte allowed without being listed.
    const struct {
        const char* text;
        const char* set;
        int32_t result;
    } table[] = {
        {nullptr, "<>", 0},       {"", "<>", 0},      {"camera-1", "", 0}, {"camera-1", nullptr, 0},
        {"caf\xe4", "", -1}, // a byte of 0x80 or above, even with an empty set
        {"caf\xe4", nullptr, -1}, {"\x80", "<>", -1}, {"\x7f~", "<>", 0},  {"a<b", "<>", -1},
        {"ab>", "<>", -1},        {"ab", "<>", 0},    {"a b", " ", -1},
    };
    for (const auto& t : table)
        EXPECT_EQ(ContainsForbiddenChars(t.text, t.set), t.result)
            << (t.text ? t.text : "(null)") << " / " << (t.set ? t.set : "(null)");
}
