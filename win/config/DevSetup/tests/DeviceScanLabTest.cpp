// The camera scan inside the network lab: cameras of the simulator in namespaces on en0's and
// en1's subnets (one of them on both), the scan's broadcasts and neighbour-table flushes in the
// client's namespace.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

#include "CameraLab.h"
#include "DevSetup/DeviceScan.h"
#include "testsupport/TempDir.h"
#include "w32/windows.h"

using namespace camera_lab;

namespace {

// A scan waits for its whole time-out; where cameras must have answered by then, this long.
constexpr int32_t kAnsweredMs = 1500;

// The role also names the namespace that prepare gives a second interface. Index 2 exists because
// the suite asks for three cameras on each subnet.
const std::string kBothSubnetsRole = Lab::camera(0, 2); // also on en1's subnet, as 10.77.1.32
const std::string kBothSubnetsSecondIp = "10.77.1.32";

// Every text of one record, by item.
using RecordTexts = std::map<uint32_t, std::string>;

struct ScanOutcome {
    // Stays -1 when no handle could be made, which is neither success nor one of the codes the
    // tests expect.
    int32_t error = -1; // 0 or the error code of Execute
    std::vector<RecordTexts> records;
    double seconds = 0;

    // Null when no record has the serial. Tests that dereference the result compare serials() by
    // ASSERT_EQ first.
    const RecordTexts* bySerial(const std::string& sn) const {
        for (const RecordTexts& r : records)
            if (r.at(SCAN_ITEM_SN) == sn) return &r;
        return nullptr;
    }
    // The order in which cameras answer can change from run to run; sorted, the serials compare
    // with a fixed list. Duplicates stay in, so a camera recorded twice is noticed.
    std::vector<std::string> serials() const {
        std::vector<std::string> out;
        for (const RecordTexts& r : records)
            out.push_back(r.at(SCAN_ITEM_SN));
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::string exported(LocalDeviceScanHandle h, uint32_t item) {
    char buffer[256];
    // A failed export turns into a text with its error code, so it fails a comparison of texts
    // visibly and can itself be the expected text.
    if (LocalDeviceScanExportInfo(h, item, buffer, sizeof buffer) != 0)
        return "<error " + std::to_string(LocalDeviceScanQueryErrorCode(h)) + ">";
    return buffer;
}

// Every record of the handle's latest scan, walked with the cursor from the first.
std::vector<RecordTexts> recordsOf(LocalDeviceScanHandle h) {
    std::vector<RecordTexts> out;
    // The walk moves the handle's cursor and leaves it on the last record; with no records it is
    // not moved at all.
    const int32_t count = LocalDeviceScanQueryCount(h);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(i == 0 ? LocalDeviceScanSeekToFirst(h) : LocalDeviceScanSeekToNext(h), 0);
        RecordTexts texts;
        // Relies on the item IDs being consecutive numbers. The target address is left out because
        // it belongs to the handle, not to a record: it can be exported even after a scan that
        // found nothing.
        for (uint32_t item = SCAN_ITEM_ADAPTER_IP; item <= SCAN_ITEM_HWCAPS; ++item)
            if (item != SCAN_ITEM_TARGET_ADDRESS) texts[item] = exported(h, item);
        out.push_back(texts);
    }
    return out;
}

ScanOutcome execute(LocalDeviceScanHandle h) {
    ScanOutcome o;
    const auto start = Clock::now();
    // The error code is read before recordsOf makes further calls on the handle, which might set
    // another one. The time covers Execute alone.
    o.error = LocalDeviceScanExecute(h) == 0 ? 0 : LocalDeviceScanQueryErrorCode(h);
    o.seconds = secondsSince(start);
    o.records = recordsOf(h);
    return o;
}

// The defaults let each adapter ask for any camera that has a serial. The pointers are only
// borrowed, so their texts must live until scan returns; a temporary string in the call itself
// lasts long enough.
struct ScanSettings {
    int32_t timeoutMs = kAnsweredMs;
    const char* adapter = nullptr;
    const char* sn = nullptr;
    const char* mac = nullptr;
    int32_t acceptEmptySn = 0;
};

ScanOutcome scan(const ScanSettings& s) {
    // A new handle for each call, so nothing carries over between scans. Tests about what a handle
    // keeps hold their own and call execute.
    LocalDeviceScanHandle h = LocalDeviceScanInit(s.timeoutMs, s.adapter, s.sn, s.mac, s.acceptEmptySn);
    EXPECT_NE(h, nullptr);
    if (!h) return {};
    ScanOutcome o = execute(h);
    EXPECT_EQ(LocalDeviceScanUninit(h), 0);
    return o;
}

// The four adapter texts of a record that came through subnet s's adapter.
void expectAdapter(const RecordTexts& r, int subnet) {
    EXPECT_EQ(r.at(SCAN_ITEM_ADAPTER_IP), Lab::clientIp(subnet));
    EXPECT_EQ(r.at(SCAN_ITEM_ADAPTER_MAC), Lab::clientMac(subnet));
    EXPECT_EQ(r.at(SCAN_ITEM_GATEWAY_IP), Lab::gatewayIp(subnet));
    EXPECT_EQ(r.at(SCAN_ITEM_GATEWAY_MAC), Lab::gatewayMac(subnet));
}

class DeviceScanLab : public LabSuite<DeviceScanLab> {
public:
    static constexpr int kCamerasPerSubnet = 3;
    // A camera on both subnets: a second adapter of cam0-2 on en1's bridge.
    static bool prepare(Lab& lab) {
        // The new pair has one end on br1, the bridge of en1's subnet, and the other, eth1,
        // directly in the camera's namespace.
        const std::string link = "ip link add vqboth type veth peer name eth1 netns " + lab.ns(kBothSubnetsRole) +
                                 " && ip link set vqboth master br1 up";
        const std::string address = "ip addr add " + kBothSubnetsSecondIp + "/24 dev eth1 && ip link set eth1 up";
        // The bridge end reports UP only when its peer is up too. The loop looks up to 100 times,
        // 0.05 s apart, so it gives up after about 5 s; a scan started earlier could lose its
        // broadcast on this link.
        const std::string forwarding = "for i in $(seq 100); do ip link show vqboth | grep -q 'state UP' && exit 0; "
                                       "sleep 0.05; done; exit 1";
        // The order matters: eth1 has to exist before it gets its address, and has to be up before
        // the wait can succeed. The first failure ends the chain and makes prepare return false.
        return lab.run("sw", link) == 0 && lab.run(kBothSubnetsRole, address) == 0 && lab.run("sw", forwarding) == 0;
    }

protected:
    // A test holds the returned pointer for as long as the camera is to answer, and checks it
    // before use, since a start may fail.
    static std::unique_ptr<Process> camera(const std::string& role, const std::string& sn,
                                           const std::string& description = "") {
        return startCamera(*lab_, role, sn, description);
    }
};

} // namespace

TEST_F(DeviceScanLab, OneRecordPerCameraWithTheAddressesOfTheAdapterItsFirstAnswerCameThrough) {
    const struct {
        const char* what;
        int slowSubnet; // answers to this adapter come 1.5 s late: long enough for a loaded machine
        int winner;     // the adapter of the camera on both subnets
    } cases[] = {{"en0's answer late", 0, 1}, {"en1's answer late", 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = camera(Lab::camera(0, 0), "VQSCAN00");
        auto b = camera(Lab::camera(1, 0), "VQSCAN10");
        auto both =
            camera(kBothSubnetsRole, "VQSCANBB",
                   "\"script\": {\"search ipcam\": [{\"delay_to\": {\"" + Lab::clientIp(c.slowSubnet) + "\": 1.5}}]}");
        ASSERT_TRUE(a && b && both);
        // The time-out leaves room for the answer held back by 1.5 s. That answer therefore
        // arrives within the scan and has to leave the record as the first answer made it.
        const ScanOutcome o = scan({.timeoutMs = 2500});
        EXPECT_EQ(o.error, 0);
        // Each camera answered each of the three sends (the one on both subnets, six of them).
        ASSERT_EQ(o.serials(), (std::vector<std::string>{"VQSCAN00", "VQSCAN10", "VQSCANBB"}));
        expectAdapter(*o.bySerial("VQSCAN00"), 0);
        expectAdapter(*o.bySerial("VQSCAN10"), 1);
        expectAdapter(*o.bySerial("VQSCANBB"), c.winner);
        for (const RecordTexts& r : o.records)
            EXPECT_EQ(r.at(SCAN_ITEM_RESULT), "0");
        EXPECT_EQ(requests(*a, 3, 2000).size(), 3u);
        // Three sends from each of two adapters. The six answers to them ended up in one record.
        EXPECT_EQ(requests(*both, 6, 2000).size(), 6u);
        EXPECT_GE(o.seconds, 2.5); // the scan takes its whole time-out
    }
}

TEST_F(DeviceScanLab, EachAdapterSendsItsOwnAddressesThreeTimes) {
    auto a = camera(Lab::camera(0, 0), "VQSCAN00");
    auto both = camera(kBothSubnetsRole, "VQSCANBB");
    ASSERT_TRUE(a && both);
    // With the variable set, each golden file is written from the current request and read back at
    // once, so the comparison cannot fail in that run; the changed files themselves have to be
    // read.
    const bool update = std::getenv("VQ_UPDATE_GOLDEN") != nullptr;
    const struct {
        const char* golden;
        ScanSettings settings;
    } cases[] = {
        {"search_ipcam", {}},
        {"search_ipcam_filtered", {.sn = "VQSCANBB", .mac = "0a:1b:2c:3d:4e:5f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        EXPECT_EQ(scan(c.settings).error, 0);
        const auto seen = requests(*both, 6, 2000);
        ASSERT_EQ(seen.size(), 6u);
        std::map<std::string, std::vector<std::string>> byAdapter; // client address: the requests from it
        for (const std::string& line : seen) {
            EXPECT_TRUE(has(line, "\"ok\": true")) << line; // the simulator's own reading
            const std::string from = field(line, "from");
            // The sender is given as address and port. Cut at the colon, it is the client's
            // address and so tells which adapter sent the request.
            byAdapter[from.substr(0, from.find(':'))].push_back(normalisedRequest(line));
        }
        ASSERT_EQ(byAdapter.size(), 2u);
        for (int subnet : {0, 1}) {
            const auto& sent = byAdapter[Lab::clientIp(subnet)];
            ASSERT_EQ(sent.size(), 3u);
            // The three sends of an adapter have to be alike once normalised, so one golden file
            // for each adapter is enough, such as search_ipcam_en0.
            EXPECT_EQ(sent[0], sent[1]);
            EXPECT_EQ(sent[0], sent[2]);
            const std::string path = goldenPath(std::string(c.golden) + "_en" + std::to_string(subnet));
            if (update) vq::test::writeFile(path, sent[0]);
            EXPECT_EQ(sent[0], vq::test::readFile(path));
        }
        // The camera on en0's subnet only hears en0's broadcast.
        const auto heard = requests(*a, 3, 2000);
        // In the filtered case too: the request is still a broadcast, so this camera hears it
        // although the filter names another serial.
        EXPECT_EQ(heard.size(), 3u);
        // The colon ends the address, so another address that merely begins with the same digits
        // does not count.
        for (const std::string& line : heard)
            EXPECT_EQ(field(line, "from").rfind(Lab::clientIp(0) + ":", 0), 0u) << line;
    }
}

TEST_F(DeviceScanLab, CamerasWithoutSerialAndTheSerialFilter) {
    // All four answer every search, whatever serial it asks for.
    const std::string any = "\"search_filter\": false";
    // Because the simulator does not filter here, a camera missing from the result was refused by
    // the scan and not just silent.
    auto none0 = camera(Lab::camera(0, 0), "", any);
    auto none1 = camera(Lab::camera(1, 0), "", any);
    auto s0 = camera(Lab::camera(0, 1), "VQSCAN01", any);
    auto s1 = camera(Lab::camera(1, 1), "VQSCAN11", any);
    ASSERT_TRUE(none0 && none1 && s0 && s1);
    const struct {
        const char* what;
        const char* sn;
        int32_t accept;
        // Records are kept one for each serial, and the empty text counts as one: two cameras
        // without a serial answer, yet a single empty entry is expected. Accepting empty serials
        // does not override the filter, as the last case shows.
        std::vector<std::string> serials;
    } cases[] = {
        {"without serial refused", nullptr, 0, {"VQSCAN01", "VQSCAN11"}},
        {"one without serial accepted", nullptr, 1, {"", "VQSCAN01", "VQSCAN11"}},
        {"the filter's camera only", "VQSCAN11", 1, {"VQSCAN11"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScanOutcome o = scan({.sn = c.sn, .acceptEmptySn = c.accept});
        EXPECT_EQ(o.error, 0);
        EXPECT_EQ(o.serials(), c.serials);
        // The filter travels in the request.
        const auto seen = requests(*s1, 3, 2000);
        // Each case takes the three requests of its own scan; left unread, they would be the first
        // ones the next case sees.
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(field(seen[0], "sn"), c.sn ? c.sn : "");
    }
}

TEST_F(DeviceScanLab, TheAdapterFilterAndScansThatSendNothing) {
    auto a = camera(Lab::camera(0, 0), "VQSCAN00");
    auto b = camera(Lab::camera(1, 0), "VQSCAN10");
    ASSERT_TRUE(a && b);
    // Only en1 asks.
    ScanOutcome o = scan({.adapter = Lab::clientIp(1).c_str()});
    EXPECT_EQ(o.error, 0);
    EXPECT_EQ(o.serials(), std::vector<std::string>{"VQSCAN10"});
    expectAdapter(o.records.at(0), 1);
    EXPECT_EQ(requests(*b, 3, 2000).size(), 3u);
    // The camera on en0's subnet hears nothing, so the adapter filter works on the sending side
    // and not by dropping answers.
    EXPECT_TRUE(requests(*a, 1, 300).empty());

    // No adapter has the address: nothing is sent and nobody waits.
    o = scan({.timeoutMs = 5000, .adapter = "10.77.5.10"});
    EXPECT_EQ(o.error, 5);
    EXPECT_TRUE(o.records.empty());
    // A scan that had sent something would have waited out the full 5 s.
    EXPECT_LT(o.seconds, 5.0);
    EXPECT_TRUE(requests(*a, 1, 300).empty());
    EXPECT_TRUE(requests(*b, 1, 300).empty());

    // A serial filter that would make the request too long: refused whole, not cut.
    const std::string longSerial(2000, 'S');
    // Cut to fit, the serial would name another camera than the caller asked for.
    o = scan({.timeoutMs = 5000, .sn = longSerial.c_str()});
    EXPECT_EQ(o.error, 3);
    EXPECT_LT(o.seconds, 5.0);
    EXPECT_TRUE(requests(*a, 1, 300).empty());
}

TEST_F(DeviceScanLab, DatagramsThatAreNoAnswerOfThisScanAreDropped) {
    // The tags take 7 + 11 + 12 + 8 = 38 characters; the script's JSON turns the escaped n into
    // one line feed, the 39th.
    const std::string short39 = "<ipcam><operation></operation></ipcam>\\n";
    const struct {
        const char* what;
        std::string script;
        int32_t error;
    } cases[] = {
        {"39 bytes, then the answer", "[{\"raw\": \"" + short39 + "\"}, {\"delay\": 0.05}]", 0},
        {"39 bytes only", "[{\"raw\": \"" + short39 + "\"}]", 8},
        {"result 1", "[{\"result\": \"1\"}]", 8},
        {"another scan's tag", "[{\"tag\": \"other\"}]", 8},
        {"direct 0", "[{\"direct\": \"0\"}]", 8},
        {"no description", "[{\"params\": false}]", 8},
        {"an empty dev_ver", "[{\"dev_ver\": \"\"}]", 8},
    };
    // The first case shows that a dropped datagram does not end the reading: the real answer 0.05
    // s later is still recorded.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto cam = camera(Lab::camera(0, 0), "VQSCAN00", "\"script\": {\"search ipcam\": " + c.script + "}");
        ASSERT_TRUE(cam);
        // A scan waits out its time-out even when it finds nothing, so the cases that expect no
        // record get a short one.
        const ScanOutcome o = scan({.timeoutMs = c.error == 0 ? kAnsweredMs : 500});
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.records.size(), c.error == 0 ? 1u : 0u);
        // The camera did answer every send.
        std::string line;
        // Without this, error 8 could just as well come from a camera that never answered.
        EXPECT_TRUE(cam->waitFor("lanconf sent", 2000, &line));
    }
}

TEST_F(DeviceScanLab, ASecondScanReplacesTheRecordsAndKeepsTheTarget) {
    LocalDeviceScanHandle h = LocalDeviceScanInit(kAnsweredMs, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(LocalDeviceScanAddInfo(h, SCAN_ITEM_TARGET_ADDRESS, "255.255.255.255"), 0);
    {
        // The cameras live in a block of their own: leaving it ends them, so they cannot answer
        // the next scan of the same handle.
        auto a = camera(Lab::camera(0, 0), "VQSCAN00");
        auto b = camera(Lab::camera(0, 1), "VQSCAN01");
        ASSERT_TRUE(a && b);
        ScanOutcome o = execute(h);
        ASSERT_EQ(o.error, 0);
        EXPECT_EQ(o.serials(), (std::vector<std::string>{"VQSCAN00", "VQSCAN01"}));
        // Moves the cursor off the first record. The next scan finds a single record, so a cursor
        // left at index 1 would point past the end.
        ASSERT_EQ(LocalDeviceScanSeekToItem(h, 1), 0);
    }
    {
        auto c = camera(Lab::camera(1, 0), "VQSCAN10");
        ASSERT_TRUE(c);
        ASSERT_EQ(LocalDeviceScanExecute(h), 0);
        EXPECT_EQ(LocalDeviceScanQueryCount(h), 1);
        EXPECT_EQ(exported(h, SCAN_ITEM_SN), "VQSCAN10"); // the cursor is back on the first
        EXPECT_EQ(requests(*c, 1, 2000).size(), 1u);
    }
    // Nobody answers: no records, error 8, and no record under the cursor.
    EXPECT_EQ(LocalDeviceScanExecute(h), -1);
    // The record of the scan before must not survive as a last good result: a scan without answers
    // empties the list.
    EXPECT_EQ(LocalDeviceScanQueryErrorCode(h), 8);
    EXPECT_EQ(LocalDeviceScanQueryCount(h), 0);
    EXPECT_EQ(exported(h, SCAN_ITEM_SN), "<error 8>");
    EXPECT_EQ(exported(h, SCAN_ITEM_TARGET_ADDRESS), "255.255.255.255");
    EXPECT_EQ(LocalDeviceScanUninit(h), 0);
}

TEST_F(DeviceScanLab, TheCursorExportsTheRecordTexts) {
    // "Caméra 中文": the name and model arrive in the ANSI code page, the essid as sent.
    const std::string name = "Cam\xC3\xA9ra \xE4\xB8\xAD\xE6\x96\x87";
    auto full = camera(Lab::camera(0, 0), "VQSCAN00",
                       "\"name\": \"" + name +
                           "\", \"netstatus\": \"sip registration succeeded, server 2\", \"search\": {\"model\": \"" +
                           name + "\", \"essid\": \"" + name +
                           "\", \"hardversion\": \"H1\", \"mode\": \"1\", \"platform\": null, \"hwcaps\": \"\"}");
    auto plain = camera(Lab::camera(0, 1), "VQSCAN01", "\"search\": {\"hwcaps\": \"0x1F\"}");
    ASSERT_TRUE(full && plain);
    const UINT page = GetACP();
    const struct {
        UINT page;
        std::string local;
    } pages[] = {{1252, "Cam\xE9ra ??"}, {936, "Cam\xA8\xA6ra \xD6\xD0\xCE\xC4"}};
    // Code page 1252 has é but no Chinese characters, so each of those becomes a question mark;
    // 936 has them all and writes é as 0xA8 0xA6. A new scan runs under each page.
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        ASSERT_TRUE(W32SetACP(p.page));
        const ScanOutcome o = scan({});
        ASSERT_EQ(o.serials(), (std::vector<std::string>{"VQSCAN00", "VQSCAN01"}));
        const RecordTexts& r = *o.bySerial("VQSCAN00");
        // The whole map is compared, so a missing or an extra item fails as well. Two values are
        // fallbacks: the null platform comes out as ZEP6710 and the empty hwcaps as 0xFFFFFFFF,
        // while the second camera's P1 and 0x1F pass through.
        const RecordTexts expected = {
            {SCAN_ITEM_ADAPTER_IP, Lab::clientIp(0)},
            {SCAN_ITEM_ADAPTER_MAC, Lab::clientMac(0)},
            {SCAN_ITEM_GATEWAY_IP, Lab::gatewayIp(0)},
            {SCAN_ITEM_GATEWAY_MAC, Lab::gatewayMac(0)},
            {SCAN_ITEM_DEV_VER, "2.1.0"},
            {SCAN_ITEM_RESULT, "0"},
            {SCAN_ITEM_REBOOT, "no"},
            {SCAN_ITEM_CHARSET, "utf-8"},
            {SCAN_ITEM_NAME, p.local},
            {SCAN_ITEM_SN, "VQSCAN00"},
            {SCAN_ITEM_MAC, "0a:1b:2c:3d:4e:5f"},
            {SCAN_ITEM_MODEL, p.local},
            {SCAN_ITEM_HARDVERSION, "H1"},
            {SCAN_ITEM_CURRENTVERSION, ""},
            {SCAN_ITEM_FACTORYVERSION, ""},
            {SCAN_ITEM_INTVERSION, ""},
            {SCAN_ITEM_OEMID, ""},
            {SCAN_ITEM_MANUFACTURER, ""},
            {SCAN_ITEM_CUSTOM, ""},
            {SCAN_ITEM_ETHIP, "0.0.0.0"}, // where the simulator listens
            {SCAN_ITEM_ETHMASK, ""},
            {SCAN_ITEM_ETHFLAGS, ""},
            {SCAN_ITEM_WIFIIP, ""},
            {SCAN_ITEM_WIFIMASK, ""},
            {SCAN_ITEM_WIFIFLAGS, ""},
            {SCAN_ITEM_ESSID, name},
            {SCAN_ITEM_PORT, "80"},
            {SCAN_ITEM_RTP, "554"},
            {SCAN_ITEM_NETSTATUS, "1"},
            {SCAN_ITEM_MODE, "1"},
            {SCAN_ITEM_PLATFORM, "ZEP6710"},
            {SCAN_ITEM_HWCAPS, "0xFFFFFFFF"},
        };
        EXPECT_EQ(r, expected);
        const RecordTexts& q = *o.bySerial("VQSCAN01");
        // The status text of the first camera, a succeeded registration, is exported as 1; this
        // camera was given no such text.
        EXPECT_EQ(q.at(SCAN_ITEM_NETSTATUS), "0");
        EXPECT_EQ(q.at(SCAN_ITEM_PLATFORM), "P1");
        EXPECT_EQ(q.at(SCAN_ITEM_HWCAPS), "0x1F");
    }
    W32SetACP(page);

    // The buffer rules with a record under the cursor.
    LocalDeviceScanHandle h = LocalDeviceScanInit(kAnsweredMs, nullptr, nullptr, nullptr, 0);
    ASSERT_EQ(LocalDeviceScanExecute(h), 0);
    ASSERT_EQ(LocalDeviceScanQueryCount(h), 2);
    ASSERT_EQ(LocalDeviceScanSeekToItem(h, 1), 0);
    // A step past the last record fails with error 8 but leaves the cursor on a record, as the
    // exports below show.
    EXPECT_EQ(LocalDeviceScanSeekToNext(h), -1);
    EXPECT_EQ(LocalDeviceScanQueryErrorCode(h), 8);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(LocalDeviceScanExportInfo(h, SCAN_ITEM_SN, buffer, 1), 0); // nothing but the terminator
    // The length is given because the text has a zero byte in it. The three x left over show that
    // nothing was written beyond the one byte allowed.
    EXPECT_EQ(std::string(buffer, 4), std::string("\0xxx", 4));
    // Fails on purpose to set error 8 again, in case the successful export cleared it. Only then
    // can the next check show that a buffer size of 0 fails without setting a code of its own.
    EXPECT_EQ(LocalDeviceScanSeekToNext(h), -1);
    EXPECT_EQ(LocalDeviceScanExportInfo(h, SCAN_ITEM_SN, buffer, 0), -1);
    EXPECT_EQ(LocalDeviceScanQueryErrorCode(h), 8); // left as it was
    EXPECT_EQ(LocalDeviceScanExportInfo(h, SCAN_ITEM_SN, buffer, 4), 0);
    // Four bytes hold three characters and the terminator: a text too long for the buffer is cut,
    // and the call still succeeds.
    EXPECT_EQ(std::string(buffer, 4), std::string("VQS\0", 4));
    for (uint32_t item : {0xFF000001u, 0xFF000002u, 0xFF000024u, 0xFE00000Du})
        EXPECT_EQ(exported(h, item), "<error 3>") << std::hex << item;
    EXPECT_EQ(LocalDeviceScanUninit(h), 0);
}

TEST_F(DeviceScanLab, ATargetAddressAsksThatCameraOnly) {
    auto a = camera(Lab::camera(0, 0), "VQSCAN00");
    auto b = camera(Lab::camera(0, 1), "VQSCAN01");
    ASSERT_TRUE(a && b);
    LocalDeviceScanHandle h = LocalDeviceScanInit(kAnsweredMs, nullptr, nullptr, nullptr, 0);
    // Both cameras are on en0's subnet, so a broadcast would reach both; only a request sent to
    // this one address leaves the other without any.
    ASSERT_EQ(LocalDeviceScanAddInfo(h, SCAN_ITEM_TARGET_ADDRESS, Lab::cameraIp(0, 1).c_str()), 0);
    const ScanOutcome o = execute(h);
    EXPECT_EQ(o.error, 0);
    EXPECT_EQ(o.serials(), std::vector<std::string>{"VQSCAN01"});
    // How many sends arrive is left open here, unlike in the broadcast tests.
    EXPECT_FALSE(requests(*b, 3, 2000).empty());
    EXPECT_TRUE(requests(*a, 1, 300).empty());
    EXPECT_EQ(LocalDeviceScanUninit(h), 0);
}

TEST_F(DeviceScanLab, ATimeOutOfZeroStillReadsWhatHasArrived) {
    auto a = camera(Lab::camera(0, 0), "VQSCAN00");
    ASSERT_TRUE(a);
    // The answer to en0's first send has the rest of the sends (at least 50 ms) to arrive; a
    // loaded machine may delay the camera past that now and then, so a few tries are allowed.
    bool recorded = false;
    for (int attempt = 0; attempt < 5 && !recorded; ++attempt) {
        const ScanOutcome o = scan({.timeoutMs = 0});
        EXPECT_LT(o.seconds, 3.0);
        recorded = o.error == 0 && o.serials() == std::vector<std::string>{"VQSCAN00"};
        if (!recorded) {
            // A single try may end in one of two ways: with the camera's record, or with error 8
            // when the answer came too late. Another outcome fails at once and is not hidden by a
            // later try.
            EXPECT_EQ(o.error, 8);
        }
    }
    EXPECT_TRUE(recorded);
}

TEST_F(DeviceScanLab, OneSocketPerAdapterWithItsOwnReceiveBuffer) {
    auto a = camera(Lab::camera(0, 0), "VQSCAN00");
    ASSERT_TRUE(a);
    // The starting value is neither a result the scan may report here nor the default of
    // ScanOutcome.
    std::atomic<int32_t> rc{-2};
    std::thread scanning([&] { rc = scan({}).error; });
    // The request has gone out: both sockets are open until the time-out.
    EXPECT_EQ(requests(*a, 1, 3000).size(), 1u);
    std::string sockets;
    // Has to run while the scan still waits, within its 1500 ms. Until the join the checks are
    // EXPECT, because leaving the function early would destroy a thread that is still joinable,
    // and that ends the process.
    EXPECT_EQ(lab_->run("client", "ss -uanmH", &sockets), 0);
    scanning.join();
    EXPECT_EQ(rc, 0);
    // One UDP socket bound to each adapter's address; Linux shows a 65,536-byte buffer doubled.
    for (int subnet : {0, 1}) {
        // Found once and not again behind that place: one socket for each adapter. The colon keeps
        // a longer address from matching.
        const size_t at = sockets.find(Lab::clientIp(subnet) + ":");
        ASSERT_NE(at, std::string::npos) << sockets;
        EXPECT_EQ(sockets.find(Lab::clientIp(subnet) + ":", at + 1), std::string::npos) << sockets;
        // Searched from the adapter's address on, so the figures are those of its own socket. The
        // commas around rb131072 make sure that the whole number matches: 2 x 65,536 = 131,072.
        const size_t memory = sockets.find("skmem:(", at);
        ASSERT_NE(memory, std::string::npos) << sockets;
        EXPECT_TRUE(has(sockets.substr(memory, sockets.find(')', memory) - memory), ",rb131072,")) << sockets;
    }
}
