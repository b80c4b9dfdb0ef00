// The Ethernet page over the recording DevSetup fake, on its shipped skin: the control states, the
// address checks in order, what a write sends, and the further handle's MAC commit after it.
#include <map>

#include "LanPagesRig.h"
#include "pages/SetEthernet.h"

using namespace pagestest;

namespace {

// The camera's answer: eight texts in field order.
using Fields = std::vector<std::string>;
// The order is the static address flag, address, mask, gateway, static DNS flag, two DNS servers
// and the MAC. Under DHCP the camera still reports the address it has.
const Fields kDhcp = {"0", "192.168.1.20", "255.255.255.0", "192.168.1.1", "0", "", "", "0a:1b:2c:3d:4e:5f"};
const Fields kStatic = {"1", "192.168.1.20", "255.255.255.0", "192.168.1.1",
                        "1", "8.8.8.8",      "8.8.4.4",       "0a:1b:2c:3d:4e:5f"};

class EthernetPage : public LanPageTest {
protected:
    // The eight texts go under consecutive keys from kLanEthernetFirstField. The list must hold at
    // least eight, as the index is not checked.
    void Answer(const Fields& fields) {
        dev.configAnswers.clear();
        for (uint32_t i = 0; i < 8; ++i)
            dev.configAnswers[pages::kLanEthernetFirstField + i] = fields[i];
    }
    std::unique_ptr<pages::CSetEthernet> Shown(bool lan = true) {
        return ShowPage<pages::CSetEthernet>(pages::kEthernetTemplate, lan);
    }
    void* EthHandle() const { return entry->blocks[pages::kRecordEthernet].handle; }
    // The eight texts the last write sent on the Ethernet handle.
    Fields Sent() const {
        // Adds with "(null)" are requests of a read, not values, and are dropped. The rest is cut
        // at its first '=', so the value stays whole. An empty result means nothing was written.
        Fields out;
        for (const std::string& add : AddsOn(EthHandle()))
            if (add.find("=(null)") == std::string::npos) out.push_back(add.substr(add.find('=') + 1));
        return out;
    }
};

TEST_F(EthernetPage, TheReadFillsThePageAndTheDhcpState) {
    Answer(kDhcp);
    auto page = Shown();
    // The Ethernet handle is opened before the further one, and the serials record that order.
    EXPECT_EQ(Serial(EthHandle()), 1);
    EXPECT_EQ(Serial(entry->furtherHandle), 2);
    const auto inits = dev.callsOf("LocalConfigInit");
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(inits[0].args[1], "2");
    EXPECT_EQ(inits[1].args[1], "12");
    EXPECT_EQ(dev.count("LocalConfigAdd"), 0u) << "a typed get adds nothing";
    EXPECT_EQ(entry->blocks[pages::kRecordEthernet].loaded, 1);
    EXPECT_STREQ(page->Stored().mac, "0a:1b:2c:3d:4e:5f");
    // Both flags came as "0", so both automatic options are on and their fields locked, though the
    // address fields are still filled with what the camera reported.
    EXPECT_TRUE(Selected(*page, "OptAutoGetIP"));
    EXPECT_TRUE(Selected(*page, "OptAutoGetDNS"));
    EXPECT_FALSE(Enabled(*page, "EdtIPAddress"));
    EXPECT_FALSE(Enabled(*page, "EdtDns1"));
    EXPECT_TRUE(Enabled(*page, "OptAutoGetDNS"));
    EXPECT_EQ(Control<DuiLib::CEditUI>(page->Skin(), "EdtIPAddress")->GetText(), "192.168.1.20");
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(EthernetPage, AStaticAddressForcesStaticDns) {
    Answer(kDhcp);
    auto page = Shown();
    Choose(page->Skin(), "OptStaticIP");
    EXPECT_TRUE(Enabled(*page, "EdtIPAddress"));
    // A static address leaves no DHCP answer to take DNS servers from, so the automatic choice is
    // dropped and locked, and the DNS fields open.
    EXPECT_FALSE(Selected(*page, "OptAutoGetDNS"));
    EXPECT_FALSE(Enabled(*page, "OptAutoGetDNS"));
    EXPECT_TRUE(Selected(*page, "OptStaticDns"));
    EXPECT_TRUE(Enabled(*page, "EdtDns1"));
    EXPECT_TRUE(Enabled(*page, "EdtDns2"));
    EXPECT_EQ(entry->blocks[pages::kRecordEthernet].changed, 1);
    // Going back to DHCP only unlocks the automatic DNS option. The DNS fields stay open until
    // that option is chosen as well.
    Choose(page->Skin(), "OptAutoGetIP");
    EXPECT_FALSE(Enabled(*page, "EdtIPAddress"));
    EXPECT_TRUE(Enabled(*page, "OptAutoGetDNS"));
    Choose(page->Skin(), "OptAutoGetDNS");
    EXPECT_FALSE(Enabled(*page, "EdtDns1"));
}

TEST_F(EthernetPage, TheAddressChecksRunInOrder) {
    struct Row {
        const char* what;
        Fields camera;
        std::vector<std::pair<const char*, const char*>> typed;
        uint32_t refused; // 0: accepted
    };
    // The whole record is checked, not just typed fields: the first row fails on the camera's own
    // value. A part of 255 is allowed in a mask but not in an address or gateway, and 256 is too
    // much for a mask. A mask is required only when there is an address, so the all-empty row
    // passes.
    const Row rows[] = {
        {"DNS 1 0.0.0.0 from the camera", {"0", "", "", "", "1", "0.0.0.0", "", "m"}, {}, pages::kTextDns1Invalid},
        {"DNS 2 with letters", kStatic, {{"EdtDns2", "8.8.a.4"}}, pages::kTextDns2Invalid},
        {"a mask of 255s", kStatic, {{"EdtSubnetMask", "255.255.255.0"}}, 0},
        {"an address with 255", kStatic, {{"EdtIPAddress", "192.168.1.255"}}, pages::kTextStaticIpInvalid},
        {"an address 0.0.0.0", kStatic, {{"EdtIPAddress", "0.0.0.0"}}, pages::kTextStaticIpInvalid},
        {"an address without mask", kStatic, {{"EdtSubnetMask", ""}}, pages::kTextMaskMissing},
        {"a mask over 255", kStatic, {{"EdtSubnetMask", "255.256.0.0"}}, pages::kTextMaskInvalid},
        {"a gateway with 255", kStatic, {{"EdtDefaultGate", "255.1.1.1"}}, pages::kTextGatewayInvalid},
        {"DNS checked before the address",
         kStatic,
         {{"EdtIPAddress", "1.2.3"}, {"EdtDns1", "x"}},
         pages::kTextDns1Invalid},
        {"DHCP skips the address checks", kDhcp, {{"EdtIPAddress", "not an address"}}, 0},
        {"empty fields pass",
         kStatic,
         {{"EdtIPAddress", ""}, {"EdtSubnetMask", ""}, {"EdtDefaultGate", ""}, {"EdtDns1", ""}, {"EdtDns2", ""}},
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh entry for each row; otherwise the page would show the values cached by the row
        // before instead of this row's answer.
        Renew();
        Answer(row.camera);
        auto page = Shown();
        for (const auto& [name, text] : row.typed)
            Type(page->Skin(), name, text);
        messages.shown.clear();
        const BOOL applied = page->ApplyPage();
        if (row.refused == 0) {
            EXPECT_EQ(applied, TRUE);
            // The streamed text is evaluated only when the check fails, that is when there is a
            // message, so index 0 is never read from an empty list.
            EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        } else {
            EXPECT_EQ(applied, FALSE);
            // An assert, not an expect, because the following lines read the first message.
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, LoadResString(row.refused));
            EXPECT_EQ(messages.shown[0].caption, "以太网设置提示");
            EXPECT_EQ(messages.shown[0].style, pages::kStyleRefused);
        }
    }
}

TEST_F(EthernetPage, WhatAWriteSends) {
    struct Row {
        const char* what;
        Fields camera;
        // Options are chosen before anything is typed, since they decide which fields count.
        std::vector<const char*> choose;
        // A list of pairs rather than a map, so one field can be typed twice in order, as in the
        // row that goes to .21 and back to .20.
        std::vector<std::pair<const char*, const char*>> typed;
        Fields sent; // empty: nothing to send
    };
    const Row rows[] = {
        {"static with all fields empty",
         kDhcp,
         {"OptStaticIP"},
         {{"EdtIPAddress", ""}, {"EdtSubnetMask", ""}, {"EdtDefaultGate", ""}},
         {"1", "", "", "", "1", "", "", "0a:1b:2c:3d:4e:5f"}},
        {"static to DHCP",
         kStatic,
         {"OptAutoGetIP"},
         {},
         {"0", "", "", "", "1", "8.8.8.8", "8.8.4.4", "0a:1b:2c:3d:4e:5f"}},
        {"static to DHCP with automatic DNS",
         kStatic,
         {"OptAutoGetIP", "OptAutoGetDNS"},
         {},
         {"0", "", "", "", "0", "", "", "0a:1b:2c:3d:4e:5f"}},
        {"the loaded text typed back",
         kStatic,
         {},
         {{"EdtIPAddress", "192.168.1.21"}, {"EdtIPAddress", "192.168.1.20"}},
         {}},
        {"a trailing space is a change",
         kStatic,
         {},
         {{"EdtDns2", "8.8.4.4 "}, {"EdtDns2", "8.8.4.4"}, {"EdtDefaultGate", "192.168.1.254"}},
         {"1", "192.168.1.20", "255.255.255.0", "192.168.1.254", "1", "8.8.8.8", "8.8.4.4", "0a:1b:2c:3d:4e:5f"}},
        {"DHCP: an address edit alone sends nothing", kDhcp, {}, {{"EdtIPAddress", "10.0.0.1"}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Renew();
        Answer(row.camera);
        auto page = Shown();
        for (const char* option : row.choose)
            Choose(page->Skin(), option);
        for (const auto& [name, text] : row.typed)
            Type(page->Skin(), name, text);
        // Checked before the apply, which resets the flag. It also shows that the mark is taken
        // back when the loaded text returns.
        EXPECT_EQ(entry->blocks[pages::kRecordEthernet].changed, row.sent.empty() ? 0 : 1);
        dev.calls.clear();
        EXPECT_EQ(page->ApplyPage(), TRUE);
        EXPECT_EQ(Sent(), row.sent);
        if (row.sent.empty()) {
            EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 0u);
            continue;
        }
        // Cached as sent, and the page filled from the cache again.
        EXPECT_STREQ(page->Stored().ipstatic, row.sent[0].c_str());
        // Index 5 is the first DNS server, so the cache holds the emptied text when automatic DNS
        // was sent, not the one loaded before.
        EXPECT_STREQ(page->Stored().dns1, row.sent[5].c_str());
        EXPECT_EQ(entry->blocks[pages::kRecordEthernet].changed, 0);
        EXPECT_EQ(Selected(*page, "OptStaticIP"), row.sent[0] == "1");
    }
}

TEST_F(EthernetPage, TheMacEntryIsCommittedAloneOnTheFurtherHandleAfterTheWrite) {
    Answer(kStatic);
    auto page = Shown();
    Type(page->Skin(), "EdtDns1", "1.1.1.1");
    // The read has used both handles already; clearing leaves only the calls of the write.
    dev.calls.clear();
    EXPECT_EQ(page->ApplyPage(), TRUE);
    const std::vector<std::string> names = dev.names();
    const std::string eth = vq::apptest::HandleArg(EthHandle());
    const std::string further = vq::apptest::HandleArg(entry->furtherHandle);
    std::vector<std::string> commits;
    for (const auto& call : dev.callsOf("LocalConfigCommitExecute"))
        commits.push_back(call.args[0]);
    // Exactly two commits, the settings first. The MAC entry goes out only after the settings were
    // taken.
    EXPECT_EQ(commits, (std::vector<std::string>{eth, further}));
    // The last entry carries an empty text, which is not the "(null)" of a read request.
    EXPECT_EQ(AddsOn(entry->furtherHandle),
              (std::vector<std::string>{"0x0C000001=admin", "0x0C000002=first-pass", "0x0C000013="}));
    EXPECT_EQ(dev.added[Serial(entry->furtherHandle)].size(), 3u) << "that entry alone";
    EXPECT_TRUE(alerts->alertsShown.empty());
}

TEST_F(EthernetPage, AFailedMacCommitShowsTheSystemBoxAndKeepsTheWrittenSettings) {
    Answer(kStatic);
    auto page = Shown();
    Type(page->Skin(), "EdtDns1", "1.1.1.1");
    // The first commit, of the settings, succeeds and the second, of the MAC entry, fails.
    dev.willReturn("LocalConfigCommitExecute", {0, -1});
    // The system box takes texts of the ANSI code page: plain ones here.
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    // The box's texts are joined from these pieces: 118 and 116 give "Set failed", 112 and 119
    // give the title "Ethernet - hint".
    for (auto [id, text] :
         {std::pair<uint32_t, const char*>{112, "Ethernet"}, {116, " failed"}, {118, "Set"}, {119, " - hint"}})
        strings->table.byId[id] = text;
    SetResourceStrings(strings);
    // Has to be prepared before the apply, because the box is shown and answered inside it.
    alerts->answerAlert(0, "Set failed");
    EXPECT_EQ(page->ApplyPage(), TRUE);
    ASSERT_EQ(alerts->alertsShown.size(), 1u);
    EXPECT_EQ(alerts->alertsShown[0].title, "Ethernet - hint");
    EXPECT_EQ(alerts->alertsShown[0].style, vq::ui::AlertStyle::Critical);
    // The settings were committed before the MAC entry failed, so cache and page keep the new
    // server and are not rolled back.
    EXPECT_STREQ(page->Stored().dns1, "1.1.1.1");
    EXPECT_EQ(Control<DuiLib::CEditUI>(page->Skin(), "EdtDns1")->GetText(), "1.1.1.1");
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(EthernetPage, AFailedWriteIsToldAndThePageShowsTheCameraValuesAgain) {
    Answer(kStatic);
    auto page = Shown();
    Type(page->Skin(), "EdtDns1", "1.1.1.1");
    // Only one failure is queued and it meets the settings' commit, the first one.
    dev.willReturn("LocalConfigCommitExecute", {-1});
    dev.errorCode = 4;
    // TRUE although the camera refused: the failure is told by message, and only a refused check
    // makes the apply return FALSE here.
    EXPECT_EQ(page->ApplyPage(), TRUE);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "设置失败 [超时]!");
    // The typed server is gone from both cache and field, and the change mark with it, so a second
    // apply has nothing to send.
    EXPECT_STREQ(page->Stored().dns1, "8.8.8.8");
    EXPECT_EQ(Control<DuiLib::CEditUI>(page->Skin(), "EdtDns1")->GetText(), "8.8.8.8");
    EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 1u) << "no MAC commit after a failed write";
    EXPECT_EQ(entry->blocks[pages::kRecordEthernet].changed, 0);
}

TEST_F(EthernetPage, ANeverReadPageSendsNothing) {
    dev.setDefault("LocalConfigQueryExecute", -1);
    auto page = Shown();
    // One message, where the date page gives two: all eight fields come with a single query.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(entry->blocks[pages::kRecordEthernet].loaded, 0);
    Choose(page->Skin(), "OptStaticIP");
    Type(page->Skin(), "EdtIPAddress", "10.0.0.9");
    dev.calls.clear();
    // The static address would pass the checks, but without a loaded record there is nothing to
    // compare or complete it with, so no write starts.
    EXPECT_EQ(page->ApplyPage(), TRUE);
    EXPECT_EQ(dev.count("LocalConfigAdd"), 0u);
    EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 0u);
}

TEST_F(EthernetPage, ACloudPageDoesNothing) {
    auto page = Shown(false);
    Choose(page->Skin(), "OptStaticIP");
    EXPECT_EQ(page->ApplyPage(), TRUE);
    page->RefreshPage();
    // Stricter than counting single functions: not even a handle may be opened for a cloud camera.
    EXPECT_TRUE(dev.calls.empty());
}

TEST(PageSkins, TheCheckPassesOnTheShippedPageSkins) {
    // Has to outlive the check below, which is given its address.
    skinapp::SettingsPagePlaceholders programSettingPages; // the other skins of the folder load too
    std::map<std::string, std::vector<std::string>> names;
    for (const char* file :
         {"QV-PROPERTY-DATETIME.xml", "QV-PROPERTY-ETH.xml", "QV-PROPERTY-WIFI.xml", "QV-SCAN-WIFI.xml"})
        names[file] = SkinNamesByFile().at(file);
    // The check returns its complaints as texts, so an empty list is a pass and a failure prints
    // what is wrong.
    EXPECT_EQ(DuiLib::CheckSkinFolder(APP_SKIN_SOURCE_DIR, names, &programSettingPages), std::vector<std::string>{});
}

} // namespace
