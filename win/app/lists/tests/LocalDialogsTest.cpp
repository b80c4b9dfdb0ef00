// The LAN window's camera account, stream key and add-by-address dialogs on the shipped skin with
// the recording DevSetup fake: the titles, the checks in order (nothing sent), the unchanged and
// unreachable cases closing silently, the exchanges and each failure, the result boxes left on the
// LAN window, and the window's disabled-window count back at 0 whichever way a dialog goes.
#include "LanRig.h"

#include "lists/LocalDialogs.h"

using lantest::BoxSeen;
using lantest::Camera;
using lantest::T;

namespace {

// The recording windows, but the LAN dialogs are the real ones (the opener's defaults).
class LanDialogWindows : public RecordingDeviceWindows {
public:
    // The base version is called by its qualified name, so the override in RecordingDeviceWindows
    // is passed over for this dialog only and the rest of that class stays in force.
    CWnd* CreateAdminPwd(CWnd* parent, DeviceEntry* entry) override {
        return DeviceWindowOpener::CreateAdminPwd(parent, entry);
    }
    // Same bypass for the stream key dialog; the serial number is passed on unchanged, which is
    // what lets KeyReadAtOpeningWithAnEmptyConfirmation check the handed-over text.
    CWnd* CreateVideoPwd(CWnd* parent, DeviceEntry* entry, const std::string& serial) override {
        return DeviceWindowOpener::CreateVideoPwd(parent, entry, serial);
    }
};

// Sends the frame's add request to the real OpenAddLocalDevice, while program settings answer
// false so that no such window opens in these tests.
struct AddDeviceOpener : app::LanWindowOpeners {
    bool OpenAddDevice(CLocalFrame& frame) override { return OpenAddLocalDevice(frame); }
    bool OpenProgramSetting(CLocalFrame&) override { return false; }
    void ActivateProgramSetting() override {}
};

// Each test opens its dialog through the frame and not by constructing it, so the disabled-window
// count and the entry's window pointer change as they do in the program. TearDown repeats the
// count and leftover checks for every test.
class LocalDialogs : public lantest::LanTest {
protected:
    void SetUp() override {
        LanTest::SetUp();
        lan = std::make_unique<LanDialogWindows>();
        frame.m_pOpeners = &openers;
    }
    // The order matters: leftover dialogs are closed and pumped first, the count is read while the
    // frame still exists, and only then does the base tear the frame down. The opener is set back
    // after lan is gone, so it is not left on a destroyed object.
    void TearDown() override {
        // WM_CLOSE is posted, not sent, so no dialog goes away while the loop is still walking the
        // list of pointers; the Pump below delivers the messages.
        for (CLanDeviceDialog* d : lantest::OpenWindows<CLanDeviceDialog>())
            ::PostMessageA(d->GetSafeHwnd(), WM_CLOSE, 0, 0);
        skinapp::Pump();
        // A test may have destroyed the frame's window already; then there is no count to read and
        // 0 stands in for it.
        EXPECT_EQ(frame.GetSafeHwnd() ? frame.DisabledWindowCount() : 0, 0);
        LanTest::TearDown();
        lan.reset();
        SetDeviceWindowOpener(&windows);
        EXPECT_EQ(CLanDeviceDialog::Alive(), 0);
        EXPECT_FALSE(app::Lan().addDeviceOpen);
    }
    // The camera, its administrator logged in with admin / oldpw1.
    DeviceEntry* LoggedIn(int row = 0) {
        // The login is written straight into the entry, without the login dialog. Level 2 is what
        // lets the administrator dialogs open at once, and the stored pair is what they later
        // compare with and authenticate with. The serial is set to SN-1 whatever the row, so a
        // test using another row must put that camera there.
        DeviceEntry* e = Entry(row);
        e->loginLevel = 2;
        VQ_ENTRY_TEXT(e->enteredCredentials, user, "admin");
        VQ_ENTRY_TEXT(e->enteredCredentials, password, "oldpw1");
        VQ_ENTRY_TEXT(*e, serial, "SN-1");
        return e;
    }
    // Returns null both when no such window is open and when there are two or more, so a null
    // result reads as "not exactly one". Tests that must tell the two apart count OpenWindows
    // themselves.
    template <class D> D* Only() {
        auto open = lantest::OpenWindows<D>();
        return open.size() == 1 ? open[0] : nullptr;
    }
    // Returns the dialog found among the open windows after pumping, not a pointer from the frame,
    // so it is null if the frame opened a login window or nothing at all.
    CAdminPwd* OpenAdmin(DeviceEntry* e) {
        frame.OpenAdminPwd(e);
        skinapp::Pump();
        return Only<CAdminPwd>();
    }
    CVideoPwd* OpenKey(DeviceEntry* e) {
        frame.OpenVideoPwd(e);
        skinapp::Pump();
        return Only<CVideoPwd>();
    }
    // Only the named fields are changed; the others keep what they hold, which the add-by-address
    // test uses to accept the offered port. OK may close the dialog, so afterwards callers must
    // ask Only again before using the pointer.
    void Type(CSkinDialog& d, std::initializer_list<std::pair<const char*, std::string>> fields) {
        for (const auto& [edit, text] : fields)
            d.Control(edit)->SetText(text);
        d.SendMessage(WM_COMMAND, IDOK, 0);
        skinapp::Pump();
    }
    // rfind with position 0 matches only at the start of the name, so this counts Init, Add,
    // Query, Commit, Export and Uninit of LocalConfig but leaves out the LocalDeviceScan calls
    // that a search makes.
    size_t ConfigCalls() const {
        size_t n = 0;
        for (const auto& c : dev.calls)
            n += c.name.rfind("LocalConfig", 0) == 0 ? 1 : 0;
        return n;
    }
    // Checks the counter and the real window state separately, because a frame could stay disabled
    // although its counter is back at 0.
    void ExpectFrameFree() {
        EXPECT_EQ(frame.DisabledWindowCount(), 0);
        EXPECT_TRUE(::IsWindowEnabled(frame.GetSafeHwnd()));
    }

    // Held by pointer so that TearDown can end its life at a chosen point, between the base's
    // tear-down and the return to the base's opener.
    std::unique_ptr<LanDialogWindows> lan;
    AddDeviceOpener openers;
};

// ---- The administrator account ------------------------------------------------------------------------------
TEST_F(LocalDialogs, AdminTitlesOneDialogAndCancel) {
    Open({Camera("SN-1", "10.0.0.2")});
    DeviceEntry* e = LoggedIn();
    CAdminPwd* d = OpenAdmin(e);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->Spec().windowClassName, "UIAdminPwd");
    EXPECT_EQ(d->Spec().templateId, 169u);
    char caption[64] = {};
    ::GetWindowTextA(d->GetSafeHwnd(), caption, sizeof caption);
    // The window caption is built from string 131 and the serial number, while the title drawn in
    // the skin has its own wording, so both are checked.
    EXPECT_STREQ(caption, (T(131) + " SN-1").c_str());
    EXPECT_EQ(d->Control("TxtTitle")->GetText(), "SN-1 Administrator account");
    // The entry already holds admin / oldpw1, yet the fields start empty: the known account is not
    // filled in for the user.
    for (const char* edit : {"EdtAdminName", "EdtAdminPwd", "EdtConfirmPwd"})
        EXPECT_EQ(d->Control(edit)->GetText(), "") << edit;
    EXPECT_TRUE(static_cast<DuiLib::CEditUI*>(d->Control("EdtAdminPwd"))->IsPasswordMode());
    EXPECT_EQ(e->adminWindow, d);
    EXPECT_EQ(frame.DisabledWindowCount(), 1);
    EXPECT_FALSE(::IsWindowEnabled(frame.GetSafeHwnd()));
    // Asked again: the open one, no second.
    frame.OpenAdminPwd(e);
    // If the second request raised the count as well, closing the single dialog would leave it at
    // 1 and the LAN window disabled for good.
    skinapp::Pump();
    EXPECT_EQ(lantest::OpenWindows<CAdminPwd>().size(), 1u);
    EXPECT_EQ(frame.DisabledWindowCount(), 1);
    // Cancel, then the close button: each lowers the count once.
    d->SendMessage(WM_COMMAND, IDCANCEL, 0);
    skinapp::Pump();
    EXPECT_EQ(Only<CAdminPwd>(), nullptr);
    EXPECT_EQ(e->adminWindow, nullptr);
    ExpectFrameFree();
    // Opening again works only because the cancel cleared the entry's adminWindow; a pointer left
    // there would make the frame take the dialog for still open.
    d = OpenAdmin(e);
    ASSERT_NE(d, nullptr);
    // The click is handed to the skin window as the kit's own notification, so this way out runs
    // through the button's handler and not through IDCANCEL directly.
    DuiLib::TNotifyUI click;
    click.sType = "click";
    click.pSender = d->Control("BtnClose");
    d->GetSkinWindow()->Notify(click);
    skinapp::Pump();
    EXPECT_EQ(Only<CAdminPwd>(), nullptr);
    ExpectFrameFree();
    EXPECT_EQ(ConfigCalls(), 0u);
}

// The rows follow the order of the checks: name, then password, then confirmation. An empty name
// gives 381 and not the length text 286, and two empty passwords give 382 and not 670 or 699, so
// emptiness is tested before length and the password before its confirmation.
TEST_F(LocalDialogs, AdminChecksInOrderSendNothing) {
    const std::string caption = T(131) + T(119);
    // Names and passwords of 3 and of 16 characters are refused for their length, while "ab&cd"
    // and "pa'sw", with 5, get past it and fail on a character. A colon has its own texts, 351 and
    // 352, and the shorter caption without string 131.
    const struct {
        std::string name, password, confirm;
        uint32_t text;
        std::string caption;
    } cases[] = {
        {"", "secret1", "secret1", 381, caption},
        {"abc", "secret1", "secret1", 286, caption},
        {"abcdefghijklmnop", "secret1", "secret1", 286, caption},
        {"ab&cd", "secret1", "secret1", 685, caption},
        {"ab>cd", "secret1", "secret1", 685, caption},
        {"ab:cd", "secret1", "secret1", 351, T(119)},
        {"ab_cde", "secret1", "secret1", 687, caption},
        {"ab-cde", "secret1", "secret1", 687, caption},
        {"1abcde", "secret1", "secret1", 687, caption},
        {"cam123", "", "", 382, caption},
        {"cam123", "abc", "abc", 670, caption},
        {"cam123", "abcdefghijklmnop", "abcdefghijklmnop", 670, caption},
        {"cam123", "pa'sw", "pa'sw", 686, caption},
        {"cam123", "pa:sw", "pa:sw", 352, T(119)},
        {"cam123", "secret1", "", 699, caption},
        {"cam123", "secret1", "secret2", 284, caption},
    };
    Open({Camera("SN-1", "10.0.0.2")});
    CAdminPwd* d = OpenAdmin(LoggedIn());
    ASSERT_NE(d, nullptr);
    // Drops what the search and the opening recorded, so the empty list at the end speaks for the
    // refused inputs alone.
    dev.calls.clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.password + " / " + c.confirm);
        // One dialog serves all rows, and each row overwrites all three fields, so no value of the
        // previous row can influence the result.
        Type(*d, {{"EdtAdminName", c.name}, {"EdtAdminPwd", c.password}, {"EdtConfirmPwd", c.confirm}});
        // Comparing the whole list means exactly one box per row: a second message for the same
        // input, or one left from the row before, fails too.
        EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(c.text), c.caption, 48, kBoxAdminPassword, 0}}));
        EXPECT_EQ(Only<CAdminPwd>(), d) << "stays open";
        EXPECT_EQ(d->Control("EdtAdminName")->GetText(), c.name) << "the typed values stay";
    }
    EXPECT_TRUE(dev.calls.empty());
    // A refused input must not cost the user the login.
    EXPECT_EQ(Entry(0)->loginLevel, 2);
}

TEST_F(LocalDialogs, AdminUnchangedOrAddedByAddressClosesWithoutRequest) {
    Open({Camera("SN-1", "10.0.0.2")});
    DeviceEntry* e = LoggedIn();
    CAdminPwd* d = OpenAdmin(e);
    ASSERT_NE(d, nullptr);
    dev.calls.clear();
    // The typed pair equals the one LoggedIn stored and passes every input check, so the dialog
    // gets as far as the comparison and finds nothing to change.
    Type(*d, {{"EdtAdminName", "admin"}, {"EdtAdminPwd", "oldpw1"}, {"EdtConfirmPwd", "oldpw1"}});
    EXPECT_EQ(Only<CAdminPwd>(), nullptr);
    EXPECT_TRUE(Boxes().empty());
    ExpectFrameFree();
    EXPECT_EQ(e->loginLevel, 2);
    // A camera typed in by address has no scan record to address it by.
    frame.AddDeviceEntry("10.0.0.7", 4060);
    DeviceEntry* manual = Entry(1);
    // LoggedIn is not used here because it would write the serial SN-1 into an entry that has none
    // from a scan; only the login level is needed to reach the dialog.
    manual->loginLevel = 2;
    d = OpenAdmin(manual);
    ASSERT_NE(d, nullptr);
    Type(*d, {{"EdtAdminName", "cam123"}, {"EdtAdminPwd", "newpw1"}, {"EdtConfirmPwd", "newpw1"}});
    EXPECT_EQ(Only<CAdminPwd>(), nullptr);
    EXPECT_TRUE(Boxes().empty());
    ExpectFrameFree();
    EXPECT_EQ(ConfigCalls(), 0u);
    // The calls were cleared before the first dialog, so this covers both halves: neither the
    // unchanged account nor the typed-in camera looks for a scan record.
    EXPECT_EQ(dev.count("LocalDeviceScanSeekToItem"), 0u);
}

TEST_F(LocalDialogs, AdminChangeSendsTypeNineAndAsksForANewLogin) {
    // The camera under test is the second record, so the seek below must carry "1"; with a single
    // camera a wrong index of 0 would go unnoticed.
    Open({Camera("SN-0", "10.0.0.1"), Camera("SN-1", "10.0.0.2")});
    DeviceEntry* e = LoggedIn(1);
    CAdminPwd* d = OpenAdmin(e);
    ASSERT_NE(d, nullptr);
    dev.calls.clear();
    Type(*d, {{"EdtAdminName", "cam123"}, {"EdtAdminPwd", "newpw1"}, {"EdtConfirmPwd", "newpw1"}});
    const auto init = dev.callsOf("LocalConfigInit");
    ASSERT_EQ(init.size(), 1u);
    // The request still logs in with admin / oldpw1, because the camera knows only the old account
    // until the commit; the typed pair appears only in the two Add calls.
    EXPECT_EQ(init[0].args, (std::vector<std::string>{"5000", "9", "10.0.0.1", "aa:aa:aa:aa:aa:aa", "10.0.0.254",
                                                      "bb:bb:bb:bb:bb:bb", "SN-1", "(null)", "admin", "oldpw1"}))
        << "authenticated with the last-entered pair";
    ASSERT_EQ(dev.callsOf("LocalDeviceScanSeekToItem").size(), 1u);
    EXPECT_EQ(dev.callsOf("LocalDeviceScanSeekToItem")[0].args[1], "1");
    const auto add = dev.callsOf("LocalConfigAdd");
    // Name and password go into one request, h2, and a single commit sends them, so the camera is
    // not asked for one without the other.
    ASSERT_EQ(add.size(), 2u);
    EXPECT_EQ(add[0].args, (std::vector<std::string>{"h2", "0x0900000D", "cam123", "1"}));
    EXPECT_EQ(add[1].args, (std::vector<std::string>{"h2", "0x0900000E", "newpw1", "1"}));
    EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 1u);
    EXPECT_EQ(dev.count("LocalConfigUninit"), 1u);
    // The stored login no longer matches the camera's account, so the level drops to 0 and the
    // next administrator action has to ask again.
    EXPECT_EQ(e->loginLevel, 0);
    EXPECT_EQ(Only<CAdminPwd>(), nullptr) << "closed";
    EXPECT_EQ(e->adminWindow, nullptr);
    // The result stays on the LAN window, not counted.
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(131) + T(121) + "!", T(131) + T(119), 0, kBoxLanDevice, 0}}));
    ExpectFrameFree();
    // The next administrator action logs in again.
    frame.RunAdminAction(e, 3);
    skinapp::Pump();
    ASSERT_NE(Login(), nullptr);
    EXPECT_EQ(Only<CAdminPwd>(), nullptr);
    Login()->SendMessage(WM_CLOSE);
    skinapp::Pump();
    ExpectFrameFree();
}

// One dialog goes through five attempts. The first four fail in ways the user can retry and keep
// it open with its box on the dialog; the last cannot make a request at all, so the dialog closes
// and the box belongs to the LAN window.
TEST_F(LocalDialogs, AdminFailuresKeepOrCloseTheDialog) {
    Open({Camera("SN-1", "10.0.0.2")});
    DeviceEntry* e = LoggedIn();
    CAdminPwd* d = OpenAdmin(e);
    ASSERT_NE(d, nullptr);
    // All three fields are typed again for each attempt, so no attempt depends on whether the
    // dialog kept them after the failure before it.
    const auto typeNew = [&] {
        Type(*d, {{"EdtAdminName", "cam123"}, {"EdtAdminPwd", "newpw1"}, {"EdtConfirmPwd", "newpw1"}});
    };
    // The camera refuses or does not answer: the error's text, the dialog stays.
    for (int32_t code : {4, 1, 5}) {
        SCOPED_TRACE(code);
        // The commit only answers -1; the reason comes from this error code. The expected text is
        // built with the same GetConfigErrorText, so the test checks that the right code is passed
        // on, not the wording.
        dev.errorCode = code;
        dev.willReturn("LocalConfigCommitExecute", {-1});
        typeNew();
        EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(131) + T(116) + " [" + GetConfigErrorText(code) + "]!",
                                                      T(131) + T(119), 0, kBoxAdminPassword, 0}}));
        EXPECT_EQ(Only<CAdminPwd>(), d);
        EXPECT_EQ(e->loginLevel, 2);
    }
    // A value the library refuses is not committed.
    dev.calls.clear();
    // The first Add, the name, is accepted and the second, the password, is refused with 3. The
    // name already sitting in the request must not be committed alone.
    dev.willReturn("LocalConfigAdd", {0, 3});
    typeNew();
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{
                               {T(131) + T(116) + " [" + T(288) + "]!", T(131) + T(119), 0, kBoxAdminPassword, 0}}));
    EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 0u);
    // The request handle is given back on this early way out as well, and once only.
    EXPECT_EQ(dev.count("LocalConfigUninit"), 1u);
    // No request can be made: the box on the LAN window, the dialog closed.
    dev.willReturn("LocalConfigInit", {0});
    // With no handle there is no error code to look up, so the text below ends in "!" without the
    // bracketed reason.
    typeNew();
    EXPECT_EQ(Only<CAdminPwd>(), nullptr);
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(131) + T(116) + "!", T(131) + T(119), 0, kBoxLanDevice, 0}}));
    // The account on the camera is still the old one, so the login remains valid.
    EXPECT_EQ(e->loginLevel, 2);
    ExpectFrameFree();
}

// ---- The stream key ----------------------------------------------------------------------------------------
TEST_F(LocalDialogs, KeyReadAtOpeningWithAnEmptyConfirmation) {
    Open({Camera("SN-1", "10.0.0.2")});
    DeviceEntry* e = LoggedIn();
    // Differs from the serial SN-1 in the scan record on purpose: the titles below show that the
    // dialog uses the text it was handed and does not read the record for it.
    VQ_ENTRY_TEXT(*e, serial, "HANDED");
    // Cleared before the opening, so the list of names below is exactly what opening the dialog
    // does.
    dev.calls.clear();
    dev.configAnswers[kItemStreamKey] = "oldkey";
    CVideoPwd* d = OpenKey(e);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Spec().templateId, 166u);
    EXPECT_STREQ(d->Spec().windowClassName, "UIVideoPwd");
    char caption[64] = {};
    ::GetWindowTextA(d->GetSafeHwnd(), caption, sizeof caption);
    EXPECT_STREQ(caption, (T(133) + " HANDED").c_str()) << "the serial number handed over";
    EXPECT_EQ(d->Control("TxtTitle")->GetText(), "HANDED Stream key");
    EXPECT_EQ(d->Control("EdtRTPKey")->GetText(), "oldkey");
    // Only the first field is filled with the key that was read, so the user has to type it a
    // second time even to keep it.
    EXPECT_EQ(d->Control("EdtConfirmRTPKey")->GetText(), "");
    EXPECT_TRUE(static_cast<DuiLib::CEditUI*>(d->Control("EdtRTPKey"))->IsPasswordMode());
    EXPECT_EQ(e->videoKeyWindow, d);
    EXPECT_EQ(frame.DisabledWindowCount(), 1);
    // The whole exchange is over before the dialog is used: the scan record is read, one request
    // is made, queried and exported, and it is released again. No request handle stays open with
    // the window.
    EXPECT_EQ(dev.names(), (std::vector<std::string>{"LocalDeviceScanSeekToItem", "LocalDeviceScanExportInfo",
                                                     "LocalDeviceScanExportInfo", "LocalDeviceScanExportInfo",
                                                     "LocalDeviceScanExportInfo", "LocalDeviceScanExportInfo",
                                                     "LocalConfigInit", "LocalConfigAdd", "LocalConfigQueryExecute",
                                                     "LocalConfigExport", "LocalConfigUninit"}));
    EXPECT_EQ(dev.callsOf("LocalConfigInit")[0].args[1], "12");
    EXPECT_EQ(dev.callsOf("LocalConfigInit")[0].args[8], "admin");
    // The item is added with no value, shown as "(null)", because the request asks for it; a write
    // passes the new text in this place.
    EXPECT_EQ(dev.callsOf("LocalConfigAdd")[0].args, (std::vector<std::string>{"h2", "0x0C000061", "(null)", "1"}));
    EXPECT_EQ(dev.callsOf("LocalConfigExport")[0].args, (std::vector<std::string>{"h2", "0x0C000061", "64"}));
    // OK without the confirmation: refused.
    dev.calls.clear();
    // The key still equals the one that was read, yet the missing confirmation is refused, so the
    // confirmation is checked before the comparison that closes an unchanged dialog.
    d->SendMessage(WM_COMMAND, IDOK, 0);
    skinapp::Pump();
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(690), T(133) + T(119), 48, kBoxVideoKey, 0}}));
    // The key unchanged: closed, nothing sent.
    Type(*d, {{"EdtRTPKey", "oldkey"}, {"EdtConfirmRTPKey", "oldkey"}});
    EXPECT_EQ(Only<CVideoPwd>(), nullptr);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(dev.calls.empty());
    EXPECT_EQ(e->videoKeyWindow, nullptr);
    EXPECT_EQ(e->loginLevel, 2) << "the login stays";
    ExpectFrameFree();
}

// Unlike the administrator dialog, an empty and a differing confirmation share one text, 690. The
// last row has 65 characters and a character from outside the allowed set; it gets the length text
// 688, so length is tested first.
TEST_F(LocalDialogs, KeyChecksInOrder) {
    const std::string caption = T(133) + T(119);
    // The two keys sit on either side of the dialog's limit of 64 characters.
    const std::string k64(64, 'k'), k65(65, 'k');
    const struct {
        std::string key, confirm;
        uint32_t text;
        std::string caption;
    } cases[] = {
        {k65, k65, 688, caption},
        {"a\"b", "a\"b", 689, caption},
        {"a$b", "a$b", 689, caption},
        {"a:b", "a:b", 352, T(119)},
        {"abc", "", 690, caption},
        {"abc", "abd", 690, caption},
        {k64 + "&", k64 + "&", 688, caption},
    };
    Open({Camera("SN-1", "10.0.0.2")});
    CVideoPwd* d = OpenKey(LoggedIn());
    ASSERT_NE(d, nullptr);
    dev.calls.clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " / " + c.confirm);
        Type(*d, {{"EdtRTPKey", c.key}, {"EdtConfirmRTPKey", c.confirm}});
        EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(c.text), c.caption, 48, kBoxVideoKey, 0}}));
        EXPECT_EQ(Only<CVideoPwd>(), d);
    }
    EXPECT_TRUE(dev.calls.empty());
}

// One dialog meets four writes in turn: too long for the entry, refused by the library, failed at
// the camera, and finally accepted with an empty key. Only the last closes it.
TEST_F(LocalDialogs, KeyWrittenEmptyOrRefusedByTheLibrary) {
    Open({Camera("SN-1", "10.0.0.2")});
    DeviceEntry* e = LoggedIn();
    // Gives the dialog a non-empty old key, so that the empty key at the end counts as a change
    // and is sent.
    dev.configAnswers[kItemStreamKey] = "oldkey";
    CVideoPwd* d = OpenKey(e);
    ASSERT_NE(d, nullptr);
    dev.configAnswers.clear();
    // A key longer than the entry holds: refused as an invalid argument, nothing sent, still open.
    dev.calls.clear();
    // The dialog's own check lets up to 64 characters through, but the entry holds 32. So 33
    // characters pass the first check and are stopped at the second, and 32 are the longest key
    // that reaches the library.
    const std::string k32(32, 'k'), k33(33, 'k');
    Type(*d, {{"EdtRTPKey", k33}, {"EdtConfirmRTPKey", k33}});
    EXPECT_EQ(TakeBoxes(),
              (std::vector<BoxSeen>{{T(133) + T(116) + " [" + T(288) + "]!", T(133) + T(119), 16, kBoxVideoKey, 0}}));
    EXPECT_EQ(Only<CVideoPwd>(), d);
    // The length is found before a request is made, so not even LocalConfigInit is called.
    EXPECT_TRUE(dev.calls.empty());
    // A value the library refuses: its code shown, nothing committed, still open.
    dev.willReturn("LocalConfigAdd", {3});
    Type(*d, {{"EdtRTPKey", k32}, {"EdtConfirmRTPKey", k32}});
    EXPECT_EQ(TakeBoxes(),
              (std::vector<BoxSeen>{{T(133) + T(116) + " [" + T(288) + "]!", T(133) + T(119), 16, kBoxVideoKey, 0}}));
    // The key arrives whole, with no character cut off at the end.
    EXPECT_EQ(dev.callsOf("LocalConfigAdd").at(0).args[2], k32) << "32 characters are the entry's own";
    EXPECT_EQ(Only<CVideoPwd>(), d);
    EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 0u);
    // Exactly one release, from the refused Add; the attempt with 33 characters had no request to
    // release.
    EXPECT_EQ(dev.count("LocalConfigUninit"), 1u);
    // The write fails at the camera: its error, still open.
    dev.willReturn("LocalConfigCommitExecute", {-1});
    dev.errorCode = 4;
    Type(*d, {{"EdtRTPKey", "newkey"}, {"EdtConfirmRTPKey", "newkey"}});
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(133) + T(116) + " [" + GetConfigErrorText(4) + "]!",
                                                  T(133) + T(119), 16, kBoxVideoKey, 0}}));
    EXPECT_EQ(Only<CVideoPwd>(), d);
    // An empty key with an empty confirmation: sent as the new value.
    dev.calls.clear();
    // No check stops an empty key when the confirmation is empty too. It reaches the library as an
    // empty text and not as "(null)", which is what a query passes.
    Type(*d, {{"EdtRTPKey", ""}, {"EdtConfirmRTPKey", ""}});
    const auto add = dev.callsOf("LocalConfigAdd");
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].args[1], "0x0C000061");
    EXPECT_EQ(add[0].args[2], "");
    EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 1u);
    EXPECT_EQ(Only<CVideoPwd>(), nullptr);
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(133) + T(121) + "!", T(133) + T(119), 0, kBoxLanDevice, 0}}));
    ExpectFrameFree();
}

// A failed read still opens the dialog, with an empty key and a box on it, so the user can set a
// new key without seeing the old one.
TEST_F(LocalDialogs, KeyReadFailuresAndACameraAddedByAddress) {
    Open({Camera("SN-1", "10.0.0.2")});
    DeviceEntry* e = LoggedIn();
    const std::string caption = T(133) + T(119);
    // The read fails: its error, an empty key.
    dev.willReturn("LocalConfigQueryExecute", {-1});
    dev.errorCode = 4;
    // Set so that a dialog which exported the value in spite of the failed query would show
    // "unseen" in the field.
    dev.configAnswers[kItemStreamKey] = "unseen";
    CVideoPwd* d = OpenKey(e);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{
                               {T(117) + T(116) + " [" + GetConfigErrorText(4) + "]!", caption, 16, kBoxVideoKey, 0}}));
    EXPECT_EQ(d->Control("EdtRTPKey")->GetText(), "");
    EXPECT_EQ(dev.count("LocalConfigExport"), 0u);
    d->SendMessage(WM_CLOSE);
    skinapp::Pump();
    ExpectFrameFree();
    // No request can be made.
    dev.willReturn("LocalConfigInit", {0});
    // The box has no bracketed reason this time, since without a request there is no error code.
    d = OpenKey(e);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(117) + T(116) + "!", caption, 16, kBoxVideoKey, 0}}));
    d->SendMessage(WM_CLOSE);
    skinapp::Pump();
    // A camera typed in by address: an empty key, and OK closes without any request.
    frame.AddDeviceEntry("10.0.0.7", 4060);
    DeviceEntry* manual = Entry(1);
    manual->loginLevel = 2;
    dev.calls.clear();
    d = OpenKey(manual);
    ASSERT_NE(d, nullptr);
    // No box here, unlike the failed reads above: for a camera without a scan record the read is
    // not attempted, so nothing has failed.
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(d->Control("EdtRTPKey")->GetText(), "");
    // The key differs from the empty one on show, yet OK closes silently, because there is no scan
    // record from which a request could be addressed.
    Type(*d, {{"EdtRTPKey", "newkey"}, {"EdtConfirmRTPKey", "newkey"}});
    EXPECT_EQ(Only<CVideoPwd>(), nullptr);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ConfigCalls(), 0u);
    ExpectFrameFree();
}

// ---- Adding a camera by address ------------------------------------------------------------------------------
TEST_F(LocalDialogs, AddByAddressChecksAndRows) {
    Open({});
    // Clears whatever the search without cameras has left on the screen, so the boxes checked
    // below come from the add dialog.
    CloseBoxes();
    frame.OnAddDevice();
    skinapp::Pump();
    CAddLocalDevice* d = Only<CAddLocalDevice>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Spec().templateId, 138u);
    EXPECT_TRUE(app::Lan().addDeviceOpen);
    EXPECT_EQ(frame.DisabledWindowCount(), 1);
    EXPECT_EQ(d->Control("EdtIPAddress")->GetText(), "");
    EXPECT_EQ(d->Control("EdtPort")->GetText(), "4060");
    // A second request while it is open: nothing more.
    frame.OnAddDevice();
    // One dialog at a time: the flag in app::Lan() is still set, so the second request ends before
    // it opens anything.
    skinapp::Pump();
    EXPECT_EQ(lantest::OpenWindows<CAddLocalDevice>().size(), 1u);
    // The first five rows fail on the address, the others on the port. 0 and 65536 lie just
    // outside the range 1 to 65535, and " 1" and "+1" show that only digits count, although a
    // lenient number parser would read both as 1.
    const struct {
        std::string address, port;
        uint32_t text;
    } refused[] = {
        {"10.0.0.255", "4060", 350}, {"255.1.1.1", "4060", 350}, {"0.0.0.0", "4060", 350},   {"10.0.0", "4060", 350},
        {"", "4060", 350},           {"10.0.0.9", "", 412},      {"10.0.0.9", "0", 412},     {"10.0.0.9", "65536", 412},
        {"10.0.0.9", " 1", 412},     {"10.0.0.9", "+1", 412},    {"10.0.0.9", "99999", 412}, {"10.0.0.9", "00000", 412},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.address + " : " + c.port);
        Type(*d, {{"EdtIPAddress", c.address}, {"EdtPort", c.port}});
        EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(c.text), T(119), 16, kBoxAddLanDevice, 0}}));
        EXPECT_EQ(Only<CAddLocalDevice>(), d) << "stays, values kept";
        // The port field keeps the text exactly as typed, even " 1" with its space, so the user
        // can correct it.
        EXPECT_EQ(d->Control("EdtPort")->GetText(), c.port);
    }
    EXPECT_EQ(frame.RowCount(), 0);
    // Cancel: the flag cleared, the count lowered, no row.
    d->SendMessage(WM_COMMAND, IDCANCEL, 0);
    // The frame's count, the open flag and the dialog are three separate things, and cancelling
    // has to undo all of them.
    skinapp::Pump();
    EXPECT_EQ(Only<CAddLocalDevice>(), nullptr);
    EXPECT_FALSE(app::Lan().addDeviceOpen);
    EXPECT_EQ(frame.RowCount(), 0);
    ExpectFrameFree();
    // The offered port, then the ends of the range, and the same address twice.
    const struct {
        const char* address;
        // Null leaves the port field untouched, so the offered 4060 is what OK takes over.
        const char* port;
        int32_t expected;
    } accepted[] = {{"10.0.0.9", nullptr, 4060}, {"10.0.0.9", "1", 1}, {"192.168.1.20", "65535", 65535}};
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.address);
        frame.OnAddDevice();
        skinapp::Pump();
        // OK closes the dialog after each accepted address, so every round works on a newly opened
        // one.
        d = Only<CAddLocalDevice>();
        ASSERT_NE(d, nullptr);
        if (c.port)
            Type(*d, {{"EdtIPAddress", c.address}, {"EdtPort", c.port}});
        else
            Type(*d, {{"EdtIPAddress", c.address}});
        EXPECT_EQ(Only<CAddLocalDevice>(), nullptr);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_FALSE(app::Lan().addDeviceOpen);
        ExpectFrameFree();
        // New rows are appended, so the last row is the one just typed in.
        DeviceEntry* row = Entry(frame.RowCount() - 1);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->address, c.address);
        EXPECT_EQ(row->port, c.expected);
        EXPECT_EQ(row->manual, 1);
    }
    EXPECT_EQ(frame.RowCount(), 3);
    EXPECT_EQ(ConfigCalls(), 0u) << "nothing is sent to the camera";
}

} // namespace
