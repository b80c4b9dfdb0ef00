// The camera login dialogs on the shipped skin with the recording DevSetup fake: the titles, the
// checks in order (nothing sent), the authentication exchange and each of its failures, the
// order of closing and running the pending action, Cancel and every other way out lowering the
// LAN window's counts once, and the levels the two logins leave for the gates.
#include "LanRig.h"

#include "shell/Texts.h"

using lantest::BoxSeen;
using lantest::Camera;
using lantest::T;

namespace {

// The recording windows, with a look at the login dialogs whenever a camera window is made.
class ProbedWindows : public RecordingDeviceWindows {
public:
    // One line per live video or property window created. Log() empties the call log but not this
    // list, so a test that looks twice clears it itself.
    std::vector<std::string> seen;
    CWnd* CreateLiveVideo(CWnd* parent, const LiveVideoSetup& setup) override {
        // The snapshot comes before the base class records the window, so it shows the dialog and
        // flags as they were when the pending action began.
        look();
        return RecordingDeviceWindows::CreateLiveVideo(parent, setup);
    }
    CWnd* CreateProperty(CWnd* parent, DeviceEntry* entry, bool cloud) override {
        look();
        return RecordingDeviceWindows::CreateProperty(parent, entry, cloud);
    }

private:
    // Puts the dialog count and both flags into one text, so a single comparison shows whether the
    // action ran before or after the dialog closed: "dialogs shown 1, admin flag 1, user flag 0"
    // means that the administrator dialog was still open.
    void look() {
        const auto open = lantest::OpenWindows<CLocalLoginDialog>();
        seen.push_back("dialogs shown " + std::to_string(open.size()) + ", admin flag " +
                       std::to_string(app::Lan().adminLoginOpen) + ", user flag " +
                       std::to_string(app::Lan().userLoginOpen));
    }
};

class LocalLogin : public lantest::LanTest {
protected:
    void SetUp() override {
        LanTest::SetUp();
        probe = std::make_unique<ProbedWindows>();
    }
    void TearDown() override {
        // The base teardown runs while the probe still exists, so windows closed there can still
        // reach it. Afterwards the opener is pointed at windows, so that it does not keep the
        // address of the freed probe.
        LanTest::TearDown();
        probe.reset();
        SetDeviceWindowOpener(&windows);
    }
    // Asks for an administrator action on a row and returns the login dialog that it brings up, or
    // null if none is open. Code 2 ends in the property window and code 3 in the "admin pwd" entry
    // of the log.
    CLocalLoginDialog* OpenAdmin(int32_t code = 2, int row = 0) {
        frame.RunAdminAction(Entry(row), code);
        skinapp::Pump();
        return Login();
    }
    // The same for the user gate, where code 1 ends in live video and code 6 in the SD media
    // window.
    CLocalLoginDialog* OpenUser(int32_t code = 1, int row = 0) {
        frame.RunUserAction(Entry(row), code);
        skinapp::Pump();
        return Login();
    }
    std::string Typed(CLocalLoginDialog& d, const char* edit) { return d.Control(edit)->GetText(); }
    // Hands over the recorded lines and empties the log, so that a check covers just what happened
    // since the previous call.
    std::vector<std::string> Log() {
        std::vector<std::string> log = probe->log;
        probe->log.clear();
        return log;
    }
    std::unique_ptr<ProbedWindows> probe;
};

TEST_F(LocalLogin, TitlesAndEmptyFields) {
    Open({Camera("SN-1", "10.0.0.2")});
    CLocalLoginDialog* admin = OpenAdmin();
    ASSERT_NE(admin, nullptr);
    char caption[64] = {};
    ::GetWindowTextA(admin->GetSafeHwnd(), caption, sizeof caption);
    EXPECT_STREQ(caption, (T(129) + " SN-1").c_str());
    EXPECT_EQ(admin->Control("TxtTitle")->GetText(), "SN-1 Administrator login");
    EXPECT_EQ(Typed(*admin, "EdtUserName"), "");
    EXPECT_EQ(Typed(*admin, "EdtPassWord"), "");
    EXPECT_STREQ(admin->Spec().windowClassName, "UILocalLogin");
    EXPECT_EQ(admin->Spec().templateId, 188u);
    // The dialog holds the LAN window disabled while it is open, as a modal one would.
    EXPECT_FALSE(::IsWindowEnabled(frame.GetSafeHwnd()));
    // Both openers return the same Login(), so the administrator dialog has to be gone before the
    // user dialog is looked for.
    admin->SendMessage(WM_CLOSE);
    skinapp::Pump();
    // The user dialog's serial number is the entry's, handed over.
    VQ_ENTRY_TEXT(*Entry(0), serial, "HANDED");
    // The entry now says HANDED while the scan answer still says SN-1, so the caption shows which
    // of the two the user dialog reads.
    CLocalLoginDialog* user = OpenUser();
    ASSERT_NE(user, nullptr);
    ::GetWindowTextA(user->GetSafeHwnd(), caption, sizeof caption);
    EXPECT_STREQ(caption, (T(149) + " HANDED").c_str());
    EXPECT_EQ(user->Spec().templateId, 206u);
    EXPECT_STREQ(user->Spec().skinFile, "QV-LOCAL-USERLOGIN-AUTH.xml");
}

TEST_F(LocalLogin, EnterRunsOKAndEscapeIsSwallowed) {
    Open({Camera("SN-1", "10.0.0.2")});
    CLocalLoginDialog* d = OpenAdmin();
    ASSERT_NE(d, nullptr);
    const HWND self = d->GetSafeHwnd();
    ::SetActiveWindow(self);
    ::SetFocus(self);
    // Keyboard input goes to the window with the focus, which is why the dialog is made active and
    // focused first.
    W32InputKey(VK_ESCAPE, TRUE);
    W32InputKey(VK_ESCAPE, FALSE);
    skinapp::Pump();
    EXPECT_TRUE(::IsWindow(self)) << "Escape is swallowed";
    EXPECT_TRUE(Boxes().empty());
    // Both fields are still empty, so the empty user name box is enough to prove that Enter
    // reached OK, with no camera answer needed.
    W32InputKey(VK_RETURN, TRUE);
    W32InputKey(VK_RETURN, FALSE);
    skinapp::Pump();
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(381), T(129) + T(119), 48, kBoxLanLogin, 0}})) << "OK ran";
    EXPECT_TRUE(::IsWindow(self));
}

TEST_F(LocalLogin, ChecksInOrderSendNothing) {
    const std::string caption = T(129) + T(119);
    // One fault per row, except where two compete. An empty field has its own text (381, 382),
    // ahead of the length check (286, 670). Lengths 3 and 16 are refused, while "admin" with 5
    // passes. "abcdefghijklmno:" has 16 characters and a colon and gets 286, so length wins. A
    // colon has its own text too, under the shorter caption T(119).
    const struct {
        std::string user, password;
        uint32_t text;
        std::string caption;
    } cases[] = {
        {"", "secret", 381, caption},
        {"abc", "secret", 286, caption},
        {"abcdefghijklmnop", "secret", 286, caption},
        {"a&b", "secret", 286, caption}, // the length before any character check
        {"abcdefghijklmno:", "secret", 286, caption},
        {"ab\"cd", "secret", 385, caption},
        {"ab$cd", "secret", 385, caption},
        {"ab:cd", "secret", 351, T(119)},
        {"admin", "", 382, caption},
        {"admin", "abc", 670, caption},
        {"admin", "abcdefghijklmnop", 670, caption},
        {"admin", "pa<sw", 386, caption},
        {"admin", "pa:sw", 352, T(119)},
    };
    Open({Camera("SN-1", "10.0.0.2")});
    CLocalLoginDialog* d = OpenAdmin();
    ASSERT_NE(d, nullptr);
    // Filling the list has already made calls, so they are dropped here and the empty check after
    // the loop speaks for the refused input alone.
    dev.calls.clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + " / " + c.password);
        TypeAndOK(*d, c.user, c.password);
        EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(c.text), c.caption, 48, kBoxLanLogin, 0}}));
        EXPECT_EQ(Login(), d) << "stays open";
        EXPECT_EQ(Typed(*d, "EdtUserName"), c.user) << "the typed values stay";
    }
    EXPECT_TRUE(dev.calls.empty());
    EXPECT_EQ(Entry(0)->loginLevel, 0);
    // A pair refused by these checks is not even kept as the last entered one, unlike a pair that
    // fails in the exchange.
    EXPECT_EQ(Entry(0)->enteredCredentials.user[0], '\0');
    d->SendMessage(WM_CLOSE);
    skinapp::Pump();
    // The user dialog's boxes: its own title and owner kind.
    d = OpenUser();
    ASSERT_NE(d, nullptr);
    TypeAndOK(*d, "", "secret");
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(381), T(149) + T(119), 48, kBoxLanUserLogin, 0}}));
}

TEST_F(LocalLogin, TheExchangeSetsTheLevelOnlyOnResultZero) {
    // Two cameras, with the login on the second, so a request that wrongly used row 0 would show
    // in the seek index and in the serial number.
    Open({Camera("SN-0", "10.0.0.1"), Camera("SN-1", "10.0.0.2")});
    DeviceEntry* e = Entry(1);
    CLocalLoginDialog* d = OpenAdmin(2, 1);
    ASSERT_NE(d, nullptr);
    dev.calls.clear();
    // This is the result that the dialog reads back after the commit; the text "0" stands for
    // success.
    dev.configAnswers[0x01000009] = "0";
    TypeAndOK(*d, "admin", "s3cret");
    // The request: addressed through the scan record, authenticated with the typed pair.
    const auto init = dev.callsOf("LocalConfigInit");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].args, (std::vector<std::string>{"5000", "1", "10.0.0.1", "aa:aa:aa:aa:aa:aa", "10.0.0.254",
                                                      "bb:bb:bb:bb:bb:bb", "SN-1", "(null)", "admin", "s3cret"}));
    const auto seek = dev.callsOf("LocalDeviceScanSeekToItem");
    ASSERT_EQ(seek.size(), 1u);
    EXPECT_EQ(seek[0].args[1], "1");
    const auto add = dev.callsOf("LocalConfigAdd");
    ASSERT_EQ(add.size(), 1u);
    // The third argument is the authentication kind: "0" here for the administrator, "1" in the
    // user dialog's request further down.
    EXPECT_EQ(add[0].args, (std::vector<std::string>{"h2", "0x0100000C", "0", "1"}));
    const auto result = dev.callsOf("LocalConfigExport");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].args, (std::vector<std::string>{"h2", "0x01000009", "128"}));
    EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 1u);
    // One LocalConfigInit is matched by one LocalConfigUninit, so the handle is given back on the
    // successful path as well.
    EXPECT_EQ(dev.count("LocalConfigUninit"), 1u);
    EXPECT_EQ(e->loginLevel, 2);
    EXPECT_STREQ(e->adminCredentials.user, "admin");
    EXPECT_STREQ(e->adminCredentials.password, "s3cret");
    // The accepted pair is stored twice, as the last entered one and as the administrator's; the
    // user's pair stays empty.
    EXPECT_STREQ(e->enteredCredentials.user, "admin");
    EXPECT_STREQ(e->enteredCredentials.password, "s3cret");
    EXPECT_EQ(e->userCredentials.user[0], '\0');
    EXPECT_EQ(Login(), nullptr) << "closed";
    // The action that was waiting for the login, code 2, has run once and on the right camera.
    EXPECT_EQ(Log(), std::vector<std::string>{"property SN-1 lan"});
    EXPECT_TRUE(Boxes().empty());
    // Both counts have to be back at 0 for the LAN window to be usable again, with its search
    // button.
    EXPECT_EQ(frame.OpenChildCount(), 0);
    EXPECT_EQ(frame.DisabledWindowCount(), 0);
    EXPECT_TRUE(::IsWindowEnabled(frame.GetSafeHwnd()));
    EXPECT_TRUE(frame.Control("BtnSearch")->IsEnabled());
}

TEST_F(LocalLogin, FailedExchangesKeepTheDialogAndTheTypedValues) {
    const std::string caption = T(129) + T(119);
    const std::string timeoutText = GetConfigErrorText(4), refusedText = GetConfigErrorText(1);
    // The time-out row below spells its text with T(289), so the link from error 4 to id 289 is
    // pinned first.
    ASSERT_EQ(ConfigErrorTextId(4), 289u);
    // The commit can succeed while the login still fails: rows 1 and 4 commit with 0 but read back
    // "1" and an empty text. The box then quotes the text for errorCode in brackets. Without a
    // handle there is no such text, and T(120) is shown instead.
    const struct {
        const char* what;
        int32_t initHandle, commit, errorCode;
        const char* result;
        std::vector<BoxSeen> boxes;
    } cases[] = {
        {"the camera refused", 1, 0, 1, "1", {{T(129) + T(116) + " [" + refusedText + "]!", caption, 48, 11, 0}}},
        {"time-out", 1, -1, 4, nullptr, {{T(129) + T(116) + " [" + T(289) + "]!", caption, 48, 11, 0}}},
        {"no handle", 0, 0, 0, nullptr, {{T(129) + T(120) + "!", caption, 0, 11, 0}}},
        {"an empty result is not 0", 1, 0, 1, "", {{T(129) + T(116) + " [" + refusedText + "]!", caption, 48, 11, 0}}},
    };
    Open({Camera("SN-1", "10.0.0.2")});
    CLocalLoginDialog* d = OpenAdmin();
    ASSERT_NE(d, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dev.calls.clear();
        // Answers outlive a row, so they are cleared here; otherwise the time-out row, which sets
        // none, would still find the "1" of the row before it.
        dev.configAnswers.clear();
        if (c.result) dev.configAnswers[0x01000009] = c.result;
        dev.errorCode = c.errorCode;
        if (!c.initHandle) dev.willReturn("LocalConfigInit", {0});
        dev.willReturn("LocalConfigCommitExecute", {c.commit});
        TypeAndOK(*d, "admin", "wrong1");
        EXPECT_EQ(TakeBoxes(), c.boxes);
        EXPECT_EQ(Login(), d);
        EXPECT_EQ(Typed(*d, "EdtUserName"), "admin");
        EXPECT_EQ(Typed(*d, "EdtPassWord"), "wrong1");
        EXPECT_EQ(Entry(0)->loginLevel, 0);
        EXPECT_EQ(Entry(0)->adminCredentials.user[0], '\0');
        EXPECT_STREQ(Entry(0)->enteredCredentials.password, "wrong1") << "kept as the last entered";
        // A handle is released exactly when one was obtained; the row whose init returns 0 must
        // not call LocalConfigUninit.
        EXPECT_EQ(dev.count("LocalConfigUninit"), c.initHandle ? 1u : 0u);
        EXPECT_TRUE(Log().empty());
    }
    // The scan record is gone: no message, no request, the dialog stays.
    dev.calls.clear();
    dev.willReturn("LocalDeviceScanSeekToItem", {-1});
    TypeAndOK(*d, "admin", "right1");
    EXPECT_TRUE(Boxes().empty());
    // The scan record is looked up before the connection is opened, so a seek that returns -1 ends
    // the attempt with no handle to release.
    EXPECT_EQ(dev.count("LocalConfigInit"), 0u);
    EXPECT_EQ(Login(), d);
    // The user dialog: a result other than 0 gets its own box.
    d->SendMessage(WM_CLOSE);
    skinapp::Pump();
    d = OpenUser();
    ASSERT_NE(d, nullptr);
    dev.calls.clear();
    dev.configAnswers[0x01000009] = "2";
    TypeAndOK(*d, "guest", "guest1");
    EXPECT_EQ(dev.callsOf("LocalConfigAdd").at(0).args.at(2), "1") << "the user's authentication kind";
    // Unlike the administrator's refusal, this box carries no error text in brackets, although the
    // error code left by the last row is still set.
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(149) + T(120) + "!", T(149) + T(119), 0, kBoxLanUserLogin, 0}}));
    EXPECT_EQ(Login(), d);
    EXPECT_EQ(Entry(0)->loginLevel, 0);
}

TEST_F(LocalLogin, OrderAtSuccessAndTheLevelsLeftForTheGates) {
    Open({Camera("SN-1", "10.0.0.2")});
    DeviceEntry* e = Entry(0);
    dev.configAnswers[0x01000009] = "0";
    // The user dialog closes, hides and then runs live video.
    CLocalLoginDialog* d = OpenUser(1);
    ASSERT_NE(d, nullptr);
    TypeAndOK(*d, "guest", "guest1");
    // By the time the video window is created the user dialog is no longer shown and its flag is
    // down. The administrator dialog further down does it the other way round.
    EXPECT_EQ(probe->seen, std::vector<std::string>{"dialogs shown 0, admin flag 0, user flag 0"});
    EXPECT_EQ(e->loginLevel, 1);
    EXPECT_STREQ(e->userCredentials.user, "guest");
    EXPECT_EQ(e->adminCredentials.user[0], '\0');
    EXPECT_EQ(Log(), std::vector<std::string>{"video SN-1 account SN-1 lan"});
    EXPECT_EQ(Login(), nullptr);
    EXPECT_EQ(frame.OpenChildCount(), 0);
    EXPECT_EQ(frame.DisabledWindowCount(), 0);
    // After a user login: live video and SD media at once, the administrator actions still ask.
    frame.CloseVideoWindow(e);
    // Level 1 is enough for the user gate, so code 6 runs directly.
    frame.RunUserAction(e, 6);
    EXPECT_EQ(Login(), nullptr);
    // The closing of the video window is in the list because the log was last emptied before
    // CloseVideoWindow.
    EXPECT_EQ(Log(), (std::vector<std::string>{"WM_CLOSE video SN-1", "media SN-1 lan"}));
    probe->seen.clear();
    // Level 1 does not satisfy the administrator gate, so a dialog must appear here.
    d = OpenAdmin(2);
    ASSERT_NE(d, nullptr);
    // The administrator dialog runs the action while it is still open, then closes.
    TypeAndOK(*d, "admin", "s3cret");
    EXPECT_EQ(probe->seen, std::vector<std::string>{"dialogs shown 1, admin flag 1, user flag 0"});
    EXPECT_EQ(e->loginLevel, 2);
    EXPECT_STREQ(e->userCredentials.user, "guest") << "kept";
    EXPECT_EQ(Login(), nullptr);
    EXPECT_EQ(Log(), std::vector<std::string>{"property SN-1 lan"});
    // After an administrator login no dialog is shown for either gate.
    frame.RunUserAction(e, 1);
    frame.RunAdminAction(e, 3);
    EXPECT_EQ(Login(), nullptr);
    EXPECT_EQ(Log(), (std::vector<std::string>{"video SN-1 account SN-1 lan", "admin pwd SN-1"}));
    EXPECT_EQ(frame.OpenChildCount(), 0);
}

TEST_F(LocalLogin, EveryWayOutLowersTheCountsOnceAndCancelRunsNothing) {
    Open({Camera("SN-1", "10.0.0.2")});
    DeviceEntry* e = Entry(0);
    // Starting from level 1 lets the later check tell an untouched level from one reset to 0, and
    // the administrator gate still asks.
    e->loginLevel = 1;
    // The ways range from clicks on the skin's buttons to posted messages and a direct
    // DestroyWindow. The last sends no cancel command, so the clean-up cannot depend on one.
    const struct {
        const char* way;
        std::function<void(CLocalLoginDialog&)> close;
    } ways[] = {
        {"BtnCancel",
         [](CLocalLoginDialog& d) {
             skinapp::ClickAt(skinapp::CentreOnScreen(d.GetSafeHwnd(), d.Control("BtnCancel")->GetPos()));
         }},
        {"BtnClose",
         [](CLocalLoginDialog& d) {
             skinapp::ClickAt(skinapp::CentreOnScreen(d.GetSafeHwnd(), d.Control("BtnClose")->GetPos()));
         }},
        {"WM_CLOSE", [](CLocalLoginDialog& d) { d.PostMessage(WM_CLOSE); }},
        {"IDCANCEL", [](CLocalLoginDialog& d) { d.PostMessage(WM_COMMAND, IDCANCEL); }},
        {"destroyed", [](CLocalLoginDialog& d) { d.DestroyWindow(); }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        // A box of the frame is open too, so the counts must fall by exactly one.
        frame.RaiseBoxCount();
        // With both counts raised to 1 here, the dialog takes them to 2 and its closing back to 1.
        // A second lowering would give 0 and be caught.
        frame.RaiseDisabledWindowCount();
        CLocalLoginDialog* d = OpenAdmin(3);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(frame.OpenChildCount(), 2);
        EXPECT_EQ(frame.DisabledWindowCount(), 2);
        d->Control("EdtUserName")->SetText("admin");
        w.close(*d);
        skinapp::Pump();
        EXPECT_EQ(Login(), nullptr);
        // The dialog object itself must be gone too, not merely its window.
        EXPECT_EQ(CLocalLoginDialog::Alive(), 0);
        EXPECT_FALSE(app::Lan().adminLoginOpen);
        EXPECT_EQ(frame.OpenChildCount(), 1);
        EXPECT_EQ(frame.DisabledWindowCount(), 1);
        EXPECT_EQ(e->loginLevel, 1) << "unchanged";
        EXPECT_TRUE(Log().empty()) << "nothing runs";
        // Takes back the test's own raise, so the counts return to 0, the frame is enabled again
        // and the next way starts from the same state.
        frame.LowerBoxCount();
        frame.LowerDisabledWindowCount();
        EXPECT_TRUE(::IsWindowEnabled(frame.GetSafeHwnd()));
    }
    EXPECT_EQ(dev.count("LocalConfigInit"), 0u);
}

TEST_F(LocalLogin, ACameraAddedByAddressTakesAnyValidPairWithoutAnExchange) {
    Open({Camera("SN-1", "10.0.0.2")});
    // The new entry lands in row 1, behind the scanned camera, and is marked manual. That mark is
    // what sets it apart from an entry with a scan record.
    frame.AddDeviceEntry("172.16.0.9", 8080);
    DeviceEntry* e = Entry(1);
    ASSERT_EQ(e->manual, 1);
    CLocalLoginDialog* d = OpenAdmin(2, 1);
    ASSERT_NE(d, nullptr);
    char caption[64] = {};
    ::GetWindowTextA(d->GetSafeHwnd(), caption, sizeof caption);
    EXPECT_STREQ(caption, (T(129) + " ").c_str()) << "no scan record, no serial number";
    // Cleared after the dialog is open, so the check below covers the login alone.
    dev.calls.clear();
    TypeAndOK(*d, "anyone", "anything");
    EXPECT_TRUE(dev.calls.empty()) << "nothing asked of the camera";
    // The level and the pair are set as after a successful exchange, though no camera has
    // confirmed them.
    EXPECT_EQ(e->loginLevel, 2);
    EXPECT_STREQ(e->adminCredentials.user, "anyone");
    EXPECT_EQ(Login(), nullptr);
    // Compared with "property SN-1 lan", a single space stands where the serial number would be,
    // hence three spaces in a row.
    EXPECT_EQ(Log(), std::vector<std::string>{"property   lan"});
    EXPECT_EQ(frame.OpenChildCount(), 0);
}

} // namespace
