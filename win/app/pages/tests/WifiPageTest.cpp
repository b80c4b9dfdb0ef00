// The Wi-Fi page over the recording DevSetup fake, on its shipped skin: what a write sends in which
// order, the checks, the restart notice, the MAC commit on the further handle, and what a security
// text outside the known ones leaves.
#include "LanPagesRig.h"
#include "pages/SetEthernet.h"
#include "pages/SetWiFi.h"

using namespace pagestest;

namespace {

using Fields = std::vector<std::string>;
// The camera's sixteen texts in field order: enable, essid, securityoption, wepauth, password,
// rtscts, fragment, bitrate, ipstatic, ipaddr, netmask, defaultgateway, dnsstatic, dns1, dns2, mac.
const Fields kWpa = {"1", "home", "WPA-PSK", "OpenSystem", "k3y", "off", "2346", "-1",
                     "0", "",     "",        "",           "0",   "",    "",     "0a:1b:2c:3d:4e:60"};

class WifiPage : public LanPageTest {
protected:
    // The field number is added to the first key, so the sixteen keys must follow one another
    // without gaps, and the list passed in must hold sixteen texts.
    void Answer(const Fields& fields) {
        for (uint32_t i = 0; i < 16; ++i)
            dev.configAnswers[pages::kLanWifiFirstField + i] = fields[i];
    }
    std::unique_ptr<pages::CSetWiFi> Shown() { return ShowPage<pages::CSetWiFi>(pages::kWifiTemplate); }
    void* WifiHandle() const { return entry->blocks[pages::kRecordWifi].handle; }
    // What the last write sent on the Wi-Fi handle, as key=value.
    Fields Sent() const {
        Fields out;
        for (const std::string& add : AddsOn(WifiHandle()))
            out.push_back(add);
        return out;
    }
    static Fields Expected(const Fields& fields) {
        Fields out;
        // Fifteen and not sixteen: the last field, the MAC, is read but is not part of this write.
        for (uint32_t i = 0; i < 15; ++i) {
            // Room for "0x", eight digits and the ending zero, which is 11 characters.
            char key[16];
            std::snprintf(key, sizeof key, "0x%08X", pages::kLanWifiFirstField + i);
            out.push_back(std::string(key) + "=" + fields[i]);
        }
        return out;
    }
};

// Unlike a page that sends just its changes, this one sends the whole group after a single edit.
// Fields with no control to edit them, such as 2346 and -1, must therefore go back exactly as
// read, or changing the name would alter the radio settings.
TEST_F(WifiPage, AWriteSendsTheFifteenTextsInOrderWithTheRadioTextsAsRead) {
    Answer(kWpa);
    auto page = Shown();
    EXPECT_TRUE(Selected(*page, "OptWpa"));
    EXPECT_TRUE(Selected(*page, "OptWIFIEnable"));
    EXPECT_FALSE(Control<DuiLib::CComboUI>(page->Skin(), "CmbType")->IsEnabled());
    EXPECT_TRUE(Control<DuiLib::CEditUI>(page->Skin(), "EdtPwd")->IsPasswordMode());
    Type(page->Skin(), "EdtEssid", "office");
    dev.calls.clear();
    EXPECT_EQ(page->ApplyPage(), TRUE);
    Fields sent = kWpa;
    // Index 1 is the ESSID, the only text in the group that differs from what the camera gave.
    sent[1] = "office";
    EXPECT_EQ(Sent(), Expected(sent));
    EXPECT_STREQ(page->Stored().essid, "office");
    EXPECT_STREQ(page->Stored().mac, "0a:1b:2c:3d:4e:60");
    // The same Apply makes a second write on the further handle, with the administrator pair ahead
    // of its one value.
    EXPECT_EQ(AddsOn(entry->furtherHandle),
              (std::vector<std::string>{"0x0C000001=admin", "0x0C000002=first-pass", "0x0C00001E="}));
    EXPECT_TRUE(messages.shown.empty());
}

// Each row gives the camera's state, the user's actions and the group expected. The expected lists
// are copies of the read one with single fields altered, so a field changed by accident fails the
// row.
TEST_F(WifiPage, WhatTheWirelessPartSends) {
    struct Row {
        const char* what;
        Fields camera;
        std::vector<const char*> choose;
        std::vector<std::pair<const char*, const char*>> typed;
        int wepAuth; // -1: CmbType left alone
        Fields sent; // empty: nothing
    };
    Fields wep = kWpa;
    wep[2] = "WEP";
    Fields none = kWpa;
    none[2] = "NONE";
    // Choosing no security also empties the key: k3y must not be sent along with NONE.
    none[4] = "";
    Fields wpaEmpty = kWpa;
    wpaEmpty[4] = "";
    Fields shared = wep;
    shared[3] = "SharedKey";
    Fields off = kWpa;
    off[0] = "0";
    Fields defaults = kWpa; // the library's texts for a camera that sent none
    defaults[5] = "off";
    defaults[6] = "off";
    defaults[7] = "auto";
    Fields defaultsSent = defaults;
    defaultsSent[1] = "lab";
    const Row rows[] = {
        {"security none clears the key", kWpa, {"OptNone"}, {}, -1, none},
        {"WPA with an empty key", kWpa, {}, {{"EdtPwd", ""}}, -1, wpaEmpty},
        {"only the WEP authentication", wep, {}, {}, 1, shared},
        {"Wi-Fi off", kWpa, {"OptWIFIEnable"}, {}, -1, off},
        {"the loaded name typed back", kWpa, {}, {{"EdtEssid", "x"}, {"EdtEssid", "home"}}, -1, {}},
        {"radio texts as read", defaults, {}, {{"EdtEssid", "lab"}}, -1, defaultsSent},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Renew();
        Answer(row.camera);
        auto page = Shown();
        for (const char* option : row.choose) {
            auto* control = Control<DuiLib::COptionUI>(page->Skin(), option);
            // Flips the option instead of setting it. OptWIFIEnable is on for this camera and goes
            // off, giving enable 0, while OptNone is off and goes on.
            if (control) control->Selected(!control->IsSelected());
        }
        for (const auto& [name, text] : row.typed)
            Type(page->Skin(), name, text);
        // Index 1 is SharedKey. This row makes no other edit, so the combo alone has to mark the
        // page as changed.
        if (row.wepAuth >= 0) Control<DuiLib::CComboUI>(page->Skin(), "CmbType")->SelectItem(row.wepAuth);
        // In the row where the name is typed back, "x" is a change but "home" equals the record
        // again. The flag must follow the last state, not the fact that something was typed.
        EXPECT_EQ(entry->blocks[pages::kRecordWifi].changed, row.sent.empty() ? 0 : 1);
        dev.calls.clear();
        EXPECT_EQ(page->ApplyPage(), TRUE);
        EXPECT_EQ(Sent(), row.sent.empty() ? Fields{} : Expected(row.sent));
    }
}

// The table marks an accepted input with 0. The row with a bad DNS address and a bad ESSID shows
// that the address part is checked first and that the first fault ends the checks with one
// message.
TEST_F(WifiPage, TheChecksRunInOrder) {
    struct Row {
        const char* what;
        std::vector<const char*> choose;
        std::vector<std::pair<const char*, const char*>> typed;
        uint32_t refused;
    };
    // Named variables, because the rows keep the pointers from c_str() and the strings have to
    // live as long as the table. The lengths stand on both sides of the limit: 32 passes and 33 is
    // refused.
    const std::string long33(33, 'n'), long32(32, 'n');
    const Row rows[] = {
        {"an ESSID of 33 bytes", {}, {{"EdtEssid", long33.c_str()}}, pages::kTextEssidTooLong},
        {"an ESSID of 32 bytes", {}, {{"EdtEssid", long32.c_str()}}, 0},
        {"special characters in the ESSID", {}, {{"EdtEssid", "a<b"}}, pages::kTextEssidSpecial},
        {"special characters in the key", {}, {{"EdtPwd", "k$y"}}, pages::kTextKeySpecial},
        {"no security: the key is not checked", {"OptNone"}, {{"EdtPwd", "k$y"}}, 0},
        {"the address part first",
         {"OptStaticDNS"},
         {{"EdtDns1", "0.0.0.0"}, {"EdtEssid", "a<b"}},
         pages::kTextDns1Invalid},
        {"a static address with 255", {"OptStaticIP"}, {{"EdtIPAddress", "10.0.0.255"}}, pages::kTextStaticIpInvalid},
        {"empty name and key pass", {}, {{"EdtEssid", ""}, {"EdtPwd", ""}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Renew();
        Answer(kWpa);
        auto page = Shown();
        // Set and not flipped, so the option is on afterwards whatever the camera reported.
        for (const char* option : row.choose)
            Control<DuiLib::COptionUI>(page->Skin(), option)->Selected(true);
        for (const auto& [name, text] : row.typed) {
            // A long name arrives as a filled-in one would: the edit shows it whole.
            if (std::string(name) == "EdtEssid") Control<DuiLib::CEditUI>(page->Skin(), name)->SetMaxChar(64);
            Type(page->Skin(), name, text);
        }
        // Leaves out whatever was shown while opening, so the single message counted below comes
        // from Apply.
        messages.shown.clear();
        const BOOL applied = page->ApplyPage();
        if (row.refused == 0) {
            EXPECT_EQ(applied, TRUE);
            EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
            continue;
        }
        EXPECT_EQ(applied, FALSE);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, LoadResString(row.refused));
        EXPECT_EQ(messages.shown[0].caption, "Wi-Fi设置提示");
        EXPECT_EQ(messages.shown[0].style, pages::kStyleRefused);
        if (row.refused == pages::kTextKeySpecial) {
            // For a refused key the focus moves to its edit, so the user can correct it at once.
            EXPECT_EQ(page->Skin()->GetManager().GetFocus(), page->Skin()->Find<DuiLib::CControlUI>("EdtPwd"));
        }
    }
}

// The notice depends on the restart value alone. The text 1 brings it up, 0 or a missing value
// does not, and a failure in the later MAC commit does not suppress it, because the Wi-Fi part is
// already written.
TEST_F(WifiPage, TheRestartNoticeFollowsTheRepliesRestartRequest) {
    struct Row {
        const char* what;
        const char* reboot; // null: the reply held none
        bool macCommitFails;
        bool notice;
    };
    const Row rows[] = {
        {"a restart asked for", "1", false, true},
        {"none asked for", "0", false, false},
        {"no restart value", nullptr, false, false},
        {"a failed MAC commit still checks it", "1", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Renew();
        // A restart answer from the row before would otherwise still be there and would give the
        // row without one a notice.
        dev.configAnswers.clear();
        Answer(kWpa);
        if (row.reboot) dev.configAnswers[pages::kLanWifiRebootKey] = row.reboot;
        auto page = Shown();
        Type(page->Skin(), "EdtEssid", "office");
        // Two commits happen in one Apply. The first, with the Wi-Fi texts, gets 0 and succeeds;
        // the second, for the MAC, gets -1 and fails.
        if (row.macCommitFails) dev.willReturn("LocalConfigCommitExecute", {0, -1});
        messages.shown.clear();
        EXPECT_EQ(page->ApplyPage(), TRUE);
        // Built in the order the messages must appear: the failure first, then the restart notice.
        // The last row expects both.
        std::vector<std::string> expected;
        if (row.macCommitFails) expected.push_back("设置失败");
        if (row.notice) expected.push_back("Wi-Fi设置成功,需重新启动后才生效!");
        std::vector<std::string> shown;
        for (const auto& m : messages.shown)
            shown.push_back(m.text);
        EXPECT_EQ(shown, expected);
        if (row.notice) {
            EXPECT_EQ(messages.shown.back().style, pages::kStyleInformation);
        }
        EXPECT_STREQ(page->Stored().essid, "office") << "written and cached";
    }
}

// The first read sets WEP with SharedKey, which is not the first item of CmbType. When the refresh
// brings two texts the page does not know, a kept choice can then be told apart from a reset to
// the start of the list.
TEST_F(WifiPage, ASecurityTextOutsideTheKnownOnesKeepsThePagesChoice) {
    Fields wep = kWpa;
    wep[2] = "WEP";
    wep[3] = "SharedKey";
    Answer(wep);
    auto page = Shown();
    EXPECT_TRUE(Selected(*page, "OptWep"));
    Fields odd = wep;
    odd[2] = "WPA3-SAE";
    odd[3] = "Auto";
    Answer(odd);
    page->RefreshPage();
    EXPECT_TRUE(Selected(*page, "OptWep"));
    // Still the index SharedKey gave; the unknown "Auto" has not moved it.
    EXPECT_EQ(Control<DuiLib::CComboUI>(page->Skin(), "CmbType")->GetCurSel(), 1);
}

TEST_F(WifiPage, ANeverReadPageSendsNothing) {
    // Set as the default and before the page is shown, so the opening read fails and so would a
    // repeat of it.
    dev.setDefault("LocalConfigQueryExecute", -1);
    auto page = Shown();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "Wi-Fi设置提示");
    Type(page->Skin(), "EdtEssid", "office");
    dev.calls.clear();
    // The result is TRUE although the edit was not sent. Without a read there are no camera texts
    // for the rest of the group, and sending it would overwrite settings the page does not know.
    EXPECT_EQ(page->ApplyPage(), TRUE);
    EXPECT_EQ(dev.count("LocalConfigAdd"), 0u);
    EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 0u);
}

} // namespace
