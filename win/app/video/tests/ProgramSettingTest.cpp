// The program settings window on the shipped skin archive, headless, over the recording CloudAcct
// fake and a registry of the test's own: the pages and their controls, the values shown when it
// opens, LAN mode, the notifications, the account checks, the folder and play saves with their
// boxes and what they write, the folder chooser, the keys and each way the window closes.
#include <algorithm>
#include <filesystem>

#include "BoxRig.h"
#include "SettingsRig.h"
#include "apptest/FakeCloudAcct.h"
#include "lists/AppMessages.h"
#include "shell/AboutTemplate.h"

namespace settingstest {
namespace {

using skinapp::Pump;

// Drives the program settings window the way a user would and compares what it shows, holds and
// writes. Each test opens the window through the slot over a live owner window, changes controls,
// presses a button and then reads three places: the boxes shown, the window's working values, and
// the registry or config.ini. The cloud fake records the account requests, and the owner records
// the messages posted to it. Nearly every step needs a Pump before its result is read. The two
// suites at the end call the account checks directly, with no window.
class WindowTest : public SettingsTest {
protected:
    // The base goes first, and the owner must be open before a test runs, because Open passes it
    // to the slot as the window's parent. The last Pump clears what opening it left in the queue.
    void SetUp() override {
        SettingsTest::SetUp();
        owner = std::make_unique<boxtest::Owner>(Spec("CBulletin"));
        ASSERT_TRUE(owner->Open());
        Pump();
    }
    // Takes things down from the top: boxes first, since a box keeps the settings window disabled,
    // then the settings window, then its owner, and the base last. The Pump after each stage lets
    // queued messages run while the windows below still exist. A test may therefore end with its
    // window still open.
    void TearDown() override {
        CloseBoxes();
        if (CSkinDialog* open = slot.OpenChild()) open->SendMessage(WM_CLOSE);
        Pump();
        owner.reset();
        Pump();
        SettingsTest::TearDown();
    }
    // The slot calls the factory with this fixture's owner, and lan selects the LAN form of the
    // window. The slot keeps the window, so the reference is good only until the window closes;
    // after that tests ask IsOpen() or the slot instead.
    CProgramSetting& Open(bool lan = false) {
        CSkinDialog* d = slot.Show(*owner, [&] { return MakeProgramSettingWindow(owner.get(), lan); });
        EXPECT_NE(d, nullptr);
        Pump();
        return *static_cast<CProgramSetting*>(d);
    }
    bool IsOpen() const { return slot.IsOpen(); }
    // The posts the owner received of the closed message.
    size_t ClosedMessages() const {
        // Counts over the owner's whole life, since nothing here clears its messages. A check for
        // 0 at the end of a test thus covers each window that test opened and closed.
        return size_t(std::count(owner->messages.begin(), owner->messages.end(), WM_PROGRAM_SETTING_CLOSED));
    }
    void PressOK(CProgramSetting& w) {
        Click(w, "BtnOK");
        Pump();
    }
    // A key with every value the folder and play pages write.
    void KeyWith(const std::string& snap, DWORD length, DWORD hint, DWORD fluency, DWORD style) {
        // The one path goes into both snapPath and recPath, as the window has a single folder edit
        // for the two. Values are stored as given, without a check that the folder exists; a test
        // that saves must create it first.
        HKEY key = MakeKey();
        RegSetValueExA(key, "snapPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(snap.c_str()), DWORD(snap.size()));
        RegSetValueExA(key, "recPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(snap.c_str()), DWORD(snap.size()));
        for (const auto& [name, v] : {std::pair<const char*, DWORD>{"recTimeLength", length},
                                      {"HintCaptureMsgEnable", hint},
                                      {"VideoFluencyEnable", fluency},
                                      {"VideoShowStyle", style}})
            RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
        RegCloseKey(key);
    }
    // Ends in a separator, the form in which the window stores folders, so it can be compared
    // directly with a registry value. It only builds the text and creates nothing on disk.
    std::string Shots() const { return folder.path() + "/shots/"; }

    std::unique_ptr<boxtest::Owner> owner;
    ModelessChildSlot slot;
    // New for each test, so call counts start at zero. A test that sends two requests has to clear
    // the calls between them to count the second alone.
    vq::apptest::FakeCloudAcct cloud;
};

TEST_F(WindowTest, TheCallbackMakesTheFourPagesFromTheirSkins) {
    CDialogBuilderCallbackEx callback;
    const struct {
        const char* name;
        const char* control; // a control of its page skin
    } pages[] = {{"ModiUserInfo", "EditOldPwd"},
                 {"SaveDirectory", "EditSnapPath"},
                 {"PlaySet", "ComboSowStyle"},
                 {"ProgrameVersion", "TextVersion"}};
    // The pages are added to one root before AttachDialog, so that FindControl can then look
    // through all four by control name. The root is handed to the manager and is not deleted here.
    DuiLib::CPaintManagerUI pm;
    auto* root = new DuiLib::CVerticalLayoutUI;
    for (const auto& p : pages) {
        DuiLib::CControlUI* page = callback.CreateControl(p.name);
        ASSERT_NE(page, nullptr) << p.name;
        EXPECT_EQ(page->GetCount(), 1) << p.name;
        root->Add(page);
    }
    pm.AttachDialog(root);
    for (const auto& p : pages)
        EXPECT_NE(pm.FindControl(p.control), nullptr) << p.control;
    // The indexes follow the order of the pages table: 0 is ModiUserInfo and 3 is ProgrameVersion.
    // Reordering the table breaks these two casts.
    EXPECT_EQ(dynamic_cast<ModiUserInfoUI*>(root->GetItemAt(0)) != nullptr, true);
    EXPECT_EQ(dynamic_cast<ProgrameVerUI*>(root->GetItemAt(3)) != nullptr, true);
    // The callback answers to the skin's tag names only. An unknown tag gives null, and so does
    // the C++ class name with its UI ending.
    EXPECT_EQ(callback.CreateControl("Other"), nullptr);
    EXPECT_EQ(callback.CreateControl("ModiUserInfoUI"), nullptr);
    // A page skin that cannot be built leaves its container empty.
    CSettingsPageUI missing("TabNoSuchPage.xml");
    EXPECT_EQ(missing.GetCount(), 0);
}

TEST_F(WindowTest, OpensOnTheAccountPageWithTheStoredValues) {
    // The arguments are length 25, hint 0, fluency 1 and style 2. Below they come back as the text
    // "25", an unticked hint option, a ticked fluency option and combo entry 2.
    KeyWith("/srv/shots/", 25, 0, 1, 2);
    CProgramSetting& w = Open();
    EXPECT_EQ(CSkinWnd::Alive(), 2); // the owner's and this one's
    EXPECT_STREQ(w.GetSkinWindow()->ClassName(), "UIProgramSetting");
    EXPECT_EQ(w.ShownPage(), 0);
    EXPECT_EQ(w.PageControl("EditSnapPath")->GetText(), "/srv/shots/");
    EXPECT_EQ(w.PageControl("EditRecTimeLen")->GetText(), "25");
    auto selected = [&](const char* name) {
        return dynamic_cast<DuiLib::COptionUI*>(w.PageControl(name))->IsSelected();
    };
    EXPECT_FALSE(selected("OptHintCapture"));
    EXPECT_TRUE(selected("OptVideoFluency"));
    // No config.ini: the lost-packet option unticked, the other four ticked.
    EXPECT_FALSE(selected("OptCheckLostPackets"));
    for (const char* name : {"OptCheckWarningPop", "OptIntelligentCorrect", "OptP2POptimization", "OptAutoByeVideo"})
        EXPECT_TRUE(selected(name)) << name;
    EXPECT_EQ(w.PageControl("TextVersion")->GetText(), "1.1.0");
    EXPECT_EQ(app::ProgramVersionText(), std::string(kProgramVersion));
    EXPECT_TRUE(w.Control("OptModiUserInfo")->IsVisible());
    EXPECT_TRUE(w.PageControl("OptAutoByeVideo")->IsVisible());
    EXPECT_EQ(w.GetSkinWindow()->GetManager().GetFocus(), w.Control("BtnOK"));
    // The combo shows the stored style when the play page is chosen.
    ShowPage(w, 2);
    EXPECT_EQ(w.ShownPage(), 2);
    EXPECT_EQ(dynamic_cast<DuiLib::CComboUI*>(w.PageControl("ComboSowStyle"))->GetCurSel(), 2);
}

TEST_F(WindowTest, FromTheLanWindowTheFolderPageComesFirstWithoutAccount) {
    CProgramSetting& w = Open(true);
    EXPECT_TRUE(w.m_bLanMode);
    EXPECT_EQ(w.ShownPage(), 1);
    EXPECT_EQ(w.m_nCurPage, 1);
    EXPECT_FALSE(w.Control("OptModiUserInfo")->IsVisible());
    EXPECT_TRUE(dynamic_cast<DuiLib::COptionUI*>(w.Control("OptSaveDirectory"))->IsSelected());
    EXPECT_FALSE(w.PageControl("OptAutoByeVideo")->IsVisible());
    // No key: the per-user data folder.
    EXPECT_EQ(w.PageControl("EditSnapPath")->GetText(), Media());
    // OK on the account page does nothing in LAN mode.
    ShowPage(w, 0);
    PressOK(w);
    EXPECT_TRUE(IsOpen());
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(cloud.count("RemoteServiceInit"), 0u);
}

TEST_F(WindowTest, NotificationsMoveThePagesAndTheWorkingValues) {
    CProgramSetting& w = Open();
    // The window opens on page 0, so that page comes last in the list; each step is then a real
    // change of page.
    for (int page : {1, 2, 3, 0}) {
        ShowPage(w, page);
        EXPECT_EQ(w.ShownPage(), page);
        EXPECT_EQ(w.m_nCurPage, page);
    }
    Tick(w, "OptHintCapture", false);
    Tick(w, "OptVideoFluency", true);
    // Ticking this option sets disableCheckLostPackets to true: despite the control's name, a tick
    // turns the check off. The other option here maps straight, unticked giving enableAutoByeVideo
    // false.
    Tick(w, "OptCheckLostPackets", true);
    Tick(w, "OptAutoByeVideo", false);
    EXPECT_EQ(w.m_nHintCapture, 0);
    EXPECT_EQ(w.m_nFluency, 1);
    EXPECT_TRUE(w.m_options.disableCheckLostPackets);
    EXPECT_FALSE(w.m_options.enableAutoByeVideo);
    auto* combo = dynamic_cast<DuiLib::CComboUI*>(w.PageControl("ComboSowStyle"));
    combo->SelectItem(1);
    Pump();
    EXPECT_EQ(w.m_nShowStyle, 1);
    // Nothing was written by any of it.
    EXPECT_FALSE(KeyExists());
    EXPECT_FALSE(FileExists(app::ConfigIniPath().c_str()));
}

TEST_F(WindowTest, TheAccountChecksStopAtTheFirstFailureAndSendNothing) {
    CProgramSetting& w = Open();
    Set(w.PageControl("EditOldPwd"), "old1");
    Set(w.PageControl("EditNewPwd"), "New1");
    // Differs from the new password only in the case of its first letter, which shows that the
    // comparison is case-sensitive: "New1" against "new1" gives text 680.
    Set(w.PageControl("EditConfirmNewPwd"), "new1");
    Set(w.PageControl("EditEmail"), "alice@example.com");
    PressOK(w);
    // Has to be read before TakeBoxes, which dismisses the box and so enables the window again.
    EXPECT_FALSE(w.IsWindowEnabled()) << "the box holds the window";
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(680), T(141) + T(119), 48}}));
    EXPECT_EQ(cloud.count("RemoteServiceInit"), 0u);
    EXPECT_TRUE(IsOpen());
    EXPECT_TRUE(w.IsWindowEnabled()) << "enabled again once the box is dismissed";
    EXPECT_EQ(w.m_strOldPwd, "old1"); // held as typed
}

TEST_F(WindowTest, TheAccountChangeSendsItsItemsAndClosesWhenTheSuccessIsConfirmed) {
    CProgramSetting& w = Open();
    w.m_strSessionId = "session-9";
    Set(w.PageControl("EditOldPwd"), "old1");
    Set(w.PageControl("EditNewPwd"), "New1");
    Set(w.PageControl("EditConfirmNewPwd"), "New1");
    Set(w.PageControl("EditEmail"), "alice@example.com");
    // A service refusal: its code's text, the window stays.
    cloud.willReturn("RemoteServiceExecute", {-1});
    cloud.willReturn("RemoteServiceQueryErrorCode", {1});
    // The key works out as 0x07000010, in the same 0x07000000 range as the item numbers sent
    // below. The answer "-412" is what leads to text 433.
    cloud.answers[(7 << 24) | 16] = "-412";
    PressOK(w);
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(433), T(141) + T(119), 0}}));
    EXPECT_TRUE(IsOpen());
    EXPECT_FALSE(w.m_bAccountChanged);
    ASSERT_EQ(cloud.callsOf("RemoteServiceInit").size(), 1u);
    EXPECT_EQ(cloud.callsOf("RemoteServiceInit")[0].args[1], "7");
    // Success: 706, the window stays open until the box is confirmed.
    cloud.calls.clear();
    PressOK(w);
    std::vector<std::string> items;
    for (const vq::apptest::Call& c : cloud.callsOf("RemoteServiceAdd"))
        items.push_back(c.args[1] + "=" + c.args[2]);
    // Fatal, because the lines below index the first item and build a range from the second one
    // on.
    ASSERT_EQ(items.size(), 7u);
    // The prefix "0x07000001=" is 11 characters long. Of the address after it only the path is
    // checked, so the test does not depend on the server part.
    EXPECT_EQ(items[0].substr(0, 11), "0x07000001=");
    EXPECT_NE(items[0].find("/ipcam/ssservice"), std::string::npos);
    // Checks order as well as content: the session set at the top, a 0, then old password, new
    // password, confirmation and e-mail as 0x0700000A to 0x0700000D.
    EXPECT_EQ(std::vector<std::string>(items.begin() + 1, items.end()),
              (std::vector<std::string>{"0x07000005=session-9", "0x07000009=0", "0x0700000A=old1", "0x0700000B=New1",
                                        "0x0700000C=New1", "0x0700000D=alice@example.com"}));
    EXPECT_EQ(cloud.count("RemoteServiceUninit"), 1u);
    EXPECT_TRUE(w.m_bAccountChanged);
    EXPECT_TRUE(IsOpen());
    // Boxes() is used here in place of TakeBoxes(), since the box must stay up: the test inspects
    // its action and then confirms it itself. Until that happens the settings window stays open
    // and the owner has received nothing.
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->Text(), T(706));
    EXPECT_EQ(boxes[0]->Caption(), T(119));
    EXPECT_EQ(boxes[0]->m_nOwnerKind, kBoxProgramSetting);
    EXPECT_EQ(boxes[0]->m_nAction, kActionCloseSettings);
    EXPECT_FALSE(w.IsWindowEnabled()) << "the box holds the window";
    EXPECT_EQ(ClosedMessages(), 0u);
    ::PostMessageA(boxes[0]->GetSafeHwnd(), WM_COMMAND, IDOK, 0);
    // Runs the posted IDOK. The box's kActionCloseSettings then closes the settings window, and
    // since the account was changed the owner gets exactly one closed message.
    Pump();
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(ClosedMessages(), 1u);
    EXPECT_EQ(owner->OpenChildCount(), 0);
}

TEST_F(WindowTest, ARequestThatCannotStartFailsSilentlyAndARequestErrorShowsItsText) {
    CProgramSetting& w = Open();
    Set(w.PageControl("EditOldPwd"), "old1");
    Set(w.PageControl("EditNewPwd"), "New1");
    Set(w.PageControl("EditConfirmNewPwd"), "New1");
    Set(w.PageControl("EditEmail"), "alice@example.com");
    // A 0 from RemoteServiceInit means the request never started. The user gets no box, and the
    // window stays open for another try.
    cloud.willReturn("RemoteServiceInit", {0});
    PressOK(w);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_TRUE(IsOpen());
    cloud.willReturn("RemoteServiceExecute", {-1});
    // Here the error code itself picks the text: 401 gives text 314, set in brackets after text
    // 116. In the account change test code 1 led to the service's own answer instead.
    cloud.willReturn("RemoteServiceQueryErrorCode", {401});
    PressOK(w);
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(141) + T(116) + " [" + T(314) + "]!", T(141) + T(119), 0}}));
    EXPECT_FALSE(w.m_bAccountChanged);
    // Closed unchanged: no log-out asked of the frame.
    Click(w, "BtnCancel");
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(ClosedMessages(), 0u);
}

// The folder save's cases, each on a fresh window; the play save follows each.
TEST_F(WindowTest, TheFolderSaveByCase) {
    // Both folders have to exist, since the save refuses one that does not, as the
    // "/srv/none/gone/" case shows with text 356 and the old path kept.
    const std::string shots = Shots(), other = folder.path() + "/other/";
    std::filesystem::create_directories(shots);
    std::filesystem::create_directories(other);
    struct Case {
        const char* what;
        bool key;
        const char* length; // typed
        std::string folder; // typed ("" keeps the shown one)
        bool changeFluency;
        std::vector<uint32_t> boxes;
        bool staysOpen;
        std::string length_after, folder_after, fluency_after; // registry afterwards
    } cases[] = {
        {"length with a space", true, "10 ", "", false, {380}, true, "10", shots, "0"},
        {"length not digits", true, "-5", "", false, {380}, true, "10", shots, "0"},
        {"nothing changed", true, "10", "", false, {}, false, "10", shots, "0"},
        {"empty length keeps the previous", true, "", other, false, {}, false, "10", other, "0"},
        {"new length", true, "30", "", false, {}, false, "30", shots, "0"},
        {"a typed folder gets its separator", true, "10", folder.path() + "/other", false, {}, false, "10", other, "0"},
        {"a folder that is gone, the play save still runs",
         true,
         "10",
         "/srv/none/gone/",
         true,
         {356},
         true,
         "10",
         shots,
         "1"},
        {"no key", false, "12", other, false, {357}, true, "-", "-", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case saved. The case without a key depends on this, and it
        // expects the key to be still absent after the save.
        W32RegDeleteTree(HKEY_CURRENT_USER, app::kAppRegistryKey);
        if (c.key) KeyWith(shots, 10, 1, 0, 0);
        CProgramSetting& w = Open();
        // The case that changes the fluency presses OK on the play page. Its box 356 shows that
        // the folder save runs from there too, while the fluency value still reaches the registry.
        ShowPage(w, c.changeFluency ? 2 : 1);
        Set(w.PageControl("EditRecTimeLen"), c.length);
        if (!c.folder.empty()) Set(w.PageControl("EditSnapPath"), c.folder);
        if (c.changeFluency) Tick(w, "OptVideoFluency", true);
        PressOK(w);
        std::vector<BoxSeen> expected;
        // Each entry in boxes is a text number, and the order counts. The list is empty for the
        // saves that succeed, and in this table those are the ones that close the window.
        for (uint32_t text : c.boxes)
            expected.push_back({T(text), T(119), 48});
        EXPECT_EQ(TakeBoxes(), expected);
        EXPECT_EQ(IsOpen(), c.staysOpen);
        EXPECT_EQ(Value("recTimeLength"), c.length_after);
        EXPECT_EQ(Value("snapPath"), c.folder_after);
        // The same expected value as for snapPath: the one edit sets both folders, and they must
        // not drift apart.
        EXPECT_EQ(Value("recPath"), c.folder_after);
        EXPECT_EQ(Value("VideoFluencyEnable"), c.fluency_after);
        EXPECT_EQ(KeyExists(), c.key);
        // A refused save leaves its window open. It is closed here so that the next case opens a
        // fresh one that loads that case's registry values. It is reached through the slot, as w
        // may already be gone.
        if (IsOpen()) slot.OpenChild()->SendMessage(WM_CLOSE);
        Pump();
    }
}

TEST_F(WindowTest, ThePlaySaveWritesWhatChanged) {
    // The folder must exist and the key must be there, so that the folder save finds nothing to
    // refuse and the results below come from the play save alone.
    std::filesystem::create_directories(Shots());
    KeyWith(Shots(), 10, 1, 0, 0);
    {
        // The style only: both registry values, no config.ini.
        CProgramSetting& w = Open();
        ShowPage(w, 2);
        dynamic_cast<DuiLib::CComboUI*>(w.PageControl("ComboSowStyle"))->SelectItem(2);
        Pump();
        PressOK(w);
        EXPECT_TRUE(TakeBoxes().empty());
        EXPECT_FALSE(IsOpen());
        EXPECT_EQ(Value("VideoShowStyle"), "2");
        EXPECT_EQ(Value("VideoFluencyEnable"), "0");
        EXPECT_FALSE(FileExists(app::ConfigIniPath().c_str()));
    }
    {
        // One option: all five keys.
        CProgramSetting& w = Open();
        ShowPage(w, 2);
        Tick(w, "OptP2POptimization", false);
        PressOK(w);
        EXPECT_FALSE(IsOpen());
        // The fourth value is the option just unticked. The first is false because the lost-packet
        // option starts unticked, and the other three keep their ticks.
        EXPECT_EQ(app::ReadVideoOptions(app::ConfigIniPath(), app::SettingsReader::ShowVideo),
                  (app::VideoOptions{false, true, true, false, true}));
        char text[32]{};
        // Reads the raw entry with "missing" as the fallback. ReadVideoOptions could not tell the
        // difference, since this option also counts as false when nothing is stored.
        GetPrivateProfileStringA("VideoOption", "disableCheckLostPackets", "missing", text, sizeof text,
                                 app::ConfigIniPath().c_str());
        EXPECT_STREQ(text, "false");
    }
    {
        // No key: 357, and config.ini is not written either.
        std::filesystem::remove(app::ConfigIniPath());
        W32RegDeleteTree(HKEY_CURRENT_USER, app::kAppRegistryKey);
        CProgramSetting& w = Open();
        ShowPage(w, 2);
        Tick(w, "OptVideoFluency", false); // loaded 0 without a key: ticking on changes it
        Tick(w, "OptVideoFluency", true);
        Tick(w, "OptCheckLostPackets", true);
        PressOK(w);
        // Registry values and an option were both changed, yet there is one box: the failed
        // registry save ends the play save before config.ini is reached.
        EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(357), T(119), 48}}));
        EXPECT_TRUE(IsOpen());
        EXPECT_FALSE(KeyExists());
        EXPECT_FALSE(FileExists(app::ConfigIniPath().c_str()));
    }
}

TEST_F(WindowTest, TheChooserSetsBothFoldersWithTheSeparatorAndCancelKeepsThem) {
    CProgramSetting& w = Open();
    ShowPage(w, 1);
    // Two answers are queued in order: the first chooser returns a folder without a separator, the
    // second is cancelled.
    alerts->answerChooser({"/home/tester/Pictures"}).cancelChooser();
    Click(w, "BtnSnapBrowse");
    Pump();
    ASSERT_EQ(alerts->choosersShown.size(), 1u);
    EXPECT_EQ(alerts->choosersShown[0].kind, vq::ui::ChooserKind::OpenFolder);
    EXPECT_EQ(alerts->choosersShown[0].title, T(438));
    EXPECT_EQ(alerts->choosersShown[0].startFolder, Media());
    EXPECT_EQ(w.m_strSnapPath, "/home/tester/Pictures/");
    EXPECT_EQ(w.m_strRecPath, "/home/tester/Pictures/");
    EXPECT_EQ(w.PageControl("EditSnapPath")->GetText(), "/home/tester/Pictures/");
    Click(w, "BtnSnapBrowse");
    Pump();
    ASSERT_EQ(alerts->choosersShown.size(), 2u);
    // The second chooser starts from the working value, which by now has its separator, although
    // nothing has been saved. Cancelling then leaves the members and the edit as they were.
    EXPECT_EQ(alerts->choosersShown[1].startFolder, "/home/tester/Pictures/");
    EXPECT_EQ(w.m_strSnapPath, "/home/tester/Pictures/");
    EXPECT_EQ(w.PageControl("EditSnapPath")->GetText(), "/home/tester/Pictures/");
    EXPECT_FALSE(KeyExists());
}

TEST_F(WindowTest, OkOnTheVersionPageAndCancelCloseWithoutSaving) {
    std::filesystem::create_directories(Shots());
    // Written once for all four rounds, which works only because no way of closing in the list
    // saves anything: each round must find 10 and 0 again.
    KeyWith(Shots(), 10, 1, 0, 0);
    for (const char* how : {"version OK", "BtnCancel", "BtnClose", "WM_CLOSE"}) {
        SCOPED_TRACE(how);
        CProgramSetting& w = Open();
        ShowPage(w, 1);
        Set(w.PageControl("EditRecTimeLen"), "44");
        Tick(w, "OptVideoFluency", true);
        EXPECT_EQ(owner->OpenChildCount(), 1);
        if (std::string(how) == "version OK") {
            // The edits were made on the folder and play pages, but OK acts by the page shown. On
            // page 3 it just closes the window and drops them.
            ShowPage(w, 3);
            PressOK(w);
        } else if (std::string(how) == "WM_CLOSE") {
            w.SendMessage(WM_CLOSE);
        } else {
            Click(w, how);
        }
        Pump();
        EXPECT_FALSE(IsOpen());
        EXPECT_EQ(owner->OpenChildCount(), 0);
        EXPECT_EQ(Value("recTimeLength"), "10");
        EXPECT_EQ(Value("VideoFluencyEnable"), "0");
    }
    EXPECT_EQ(ClosedMessages(), 0u);
}

TEST_F(WindowTest, TabStaysInsideTheShownPageAndEscapeIsSwallowed) {
    CProgramSetting& w = Open();
    DuiLib::CPaintManagerUI& pm = w.GetSkinWindow()->GetManager();
    auto tab = [&] {
        // Goes through the application's PreTranslateMessage, as the message loop would do. TRUE
        // means the key was used up there and is not dispatched further.
        MSG msg{};
        msg.hwnd = w.GetSafeHwnd();
        msg.message = WM_KEYDOWN;
        msg.wParam = VK_TAB;
        EXPECT_TRUE(AfxGetApp()->PreTranslateMessage(&msg));
        return pm.GetFocus() ? pm.GetFocus()->GetName() : std::string();
    };
    std::vector<std::string> seen;
    // Five presses for a page of four controls: the fifth must wrap to the first. Focus starts on
    // BtnOK, outside the page, and the first Tab moves into it.
    for (int i = 0; i < 5; ++i)
        seen.push_back(tab());
    EXPECT_EQ(seen,
              (std::vector<std::string>{"EditOldPwd", "EditNewPwd", "EditConfirmNewPwd", "EditEmail", "EditOldPwd"}));
    ShowPage(w, 1);
    seen.clear();
    for (int i = 0; i < 5; ++i)
        seen.push_back(tab());
    EXPECT_EQ(seen, (std::vector<std::string>{"EditSnapPath", "BtnSnapBrowse", "EditRecTimeLen", "OptHintCapture",
                                              "EditSnapPath"}));
    MSG esc{};
    esc.hwnd = w.GetSafeHwnd();
    esc.message = WM_KEYDOWN;
    esc.wParam = VK_ESCAPE;
    EXPECT_TRUE(AfxGetApp()->PreTranslateMessage(&esc));
    // Lets any close that Escape might have queued run first; without it the check below could
    // pass too early.
    Pump();
    EXPECT_TRUE(IsOpen());
}

// ---- The checks, apart from the window ----------------------------------------------------------------
TEST(AccountChangeChecks, EachRowInOrder) {
    const app::AccountChangeInput good{"old1", "New1", "New1", "alice@example.com"};
    // Each row changes one field of this input, so it must pass by itself, or a row's text could
    // come from another field.
    ASSERT_EQ(app::AccountChangeInputTextId(good), 0u);
    // The limit is 64 characters: 64 pass and 65 do not. The 64 are tried on the old password
    // only, because a new password of that length would also need a matching confirmation to give
    // 0.
    const std::string max64(64, 'a'), long65(65, 'a');
    using F = std::string app::AccountChangeInput::*;
    // The order within a field shows as well: "New!" differs from the new password but gives 679
    // for its character, not 680 for the mismatch. The long e-mail has 54 + 12 = 66 characters,
    // over the limit, and gives 682.
    const struct {
        F field;
        std::string value;
        uint32_t text;
    } rows[] = {
        {&app::AccountChangeInput::oldPassword, "", 671},
        {&app::AccountChangeInput::oldPassword, max64, 0},
        {&app::AccountChangeInput::oldPassword, long65, 672},
        {&app::AccountChangeInput::oldPassword, "old 1", 673},
        {&app::AccountChangeInput::oldPassword, "old.1", 673},
        {&app::AccountChangeInput::newPassword, "", 674},
        {&app::AccountChangeInput::newPassword, long65, 675},
        {&app::AccountChangeInput::newPassword, " ", 676},
        {&app::AccountChangeInput::confirmation, "", 677},
        {&app::AccountChangeInput::confirmation, long65, 678},
        {&app::AccountChangeInput::confirmation, "New!", 679},
        {&app::AccountChangeInput::confirmation, "new1", 680},
        {&app::AccountChangeInput::email, "", 681},
        {&app::AccountChangeInput::email, std::string(54, 'a') + "@example.com", 682},
        {&app::AccountChangeInput::email, "al\"ice@example.com", 683},
        {&app::AccountChangeInput::email, "alice$@example.com", 683},
        {&app::AccountChangeInput::email, "alice.example.com", 684},
    };
    for (const auto& r : rows) {
        app::AccountChangeInput in = good;
        in.*r.field = r.value;
        EXPECT_EQ(app::AccountChangeInputTextId(in), r.text) << r.value;
    }
    // The first failing field wins.
    EXPECT_EQ(app::AccountChangeInputTextId({"", "", "", ""}), 671u);
    EXPECT_EQ(app::AccountChangeInputTextId({"old1", "New1", "New1", ""}), 681u);
}

TEST(AccountChangeChecks, TheServicesCodes) {
    // Codes are matched whole: "-412" gives 433, while "-4120", which begins the same way, falls
    // to the general text 420.
    const struct {
        const char* code;
        uint32_t text;
    } codes[] = {{"0", 416}, {"-401", 422}, {"-411", 432}, {"-412", 433}, {"-500", 425}, {"-4120", 420}, {"", 420}};
    for (const auto& c : codes)
        EXPECT_EQ(app::AccountChangeCodeTextId(c.code), c.text) << c.code;
}

} // namespace
} // namespace settingstest
