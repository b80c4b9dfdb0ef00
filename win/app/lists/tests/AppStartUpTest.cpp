// Start-up and exit as a recorded trace with fakes: the strings table missing, the camera control
// missing, and a start with a remembered log-in that shows the login window; the firewall step's
// printed line; the cloud module ended whatever happened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SkinTestRig.h"
#include "apptest/FakeCloudAcct.h"
#include "apptest/FakeControl.h"
#include "com/Registry.h"
#include "lists/AppStartUp.h"
#include "shell/ControlCodes.h"
#include "shell/Firewall.h"
#include "shell/RememberedLogin.h"
#include "testsupport/TempDir.h"

using skinapp::Pump;

namespace {

// Runs the real start-up in a temporary program folder, with fakes for the cloud module and the
// camera control and a credential store in memory. Tests read the outcome from the start-up's
// trace and from what the fakes recorded.
class AppStartUpTest : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        // The registry opens on the test's own folder, so a test starts without registered classes
        // and leaves nothing for the next.
        vq::com::RegistryTree::Instance().Open(folder.path());
        // A link brings in the real skins without copying them. The strings file is left out, so
        // each test decides whether it exists.
        std::filesystem::create_directory_symlink(std::string(APP_PROGRAM_DIR) + "/Skin", folder.path() + "/Skin");
        settings.programFolder = folder.path();
        settings.credentials = &store;
        settings.crashReportPath = folder.path() + "/crash-report.txt";
    }
    void TearDown() override {
        SetResourceStrings(nullptr);
        // Moves the registry off the folder while the folder member still exists; members go only
        // after TearDown.
        vq::com::RegistryTree::Instance().Open("");
        SkinTest::TearDown();
    }
    // Writes the strings that a start needs to get past the strings step. The temporary stream
    // closes at the end of the statement, so the file is complete on return.
    void WriteStrings() {
        std::ofstream(folder.path() + "/language.xml")
            << "<strings language=\"en\"><string id=\"698\">Install again</string><string id=\"119\">Prompt</string>"
               "<string id=\"437\">Vistelo</string></strings>";
    }

    // Declared first and so destroyed last, after the store and the fakes.
    vq::test::TempDir folder{"vq_app_start"};
    vq::ui::MemoryCredentialStore store;
    vq::apptest::FakeCloudAcct cloud;
    vq::apptest::FakeControlHost host;
    app::StartUpSettings settings;
};

TEST_F(AppStartUpTest, WithoutTheStringsNothingElseIsTouchedAndTheCloudModuleStillEnds) {
    // Has to be set before InitInstance, because the box opens and waits for its answer inside
    // that call.
    alerts->answerAlert(0, "Unable to load resource DLL!");
    app::AppStartUp start(settings);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(start.InitInstance());
    // The fresh registry has no firewall class, so the step fails at its first object and prints
    // this one line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CoCreateInstance failed: 0x80040154\n");
    // A failed firewall step does not end the start: the strings are still tried after it, and
    // their absence is what stops it.
    EXPECT_EQ(start.trace, (std::vector<std::string>{"crash filter", "no remembered login", "firewall profile failed",
                                                     "no strings"}));
    EXPECT_TRUE(host.created.empty()) << "no control check";
    EXPECT_EQ(cloud.count("InitAcctHubModule"), 0u);
    EXPECT_EQ(start.Login(), nullptr);
    EXPECT_EQ(start.ExitInstance(), 0);
    // The end call is the only one the cloud module gets, although InitAcctHubModule never ran.
    EXPECT_EQ(cloud.names(), std::vector<std::string>{"UninitAcctHubModule"});
}

TEST_F(AppStartUpTest, WithoutTheControlBox698ShowsAndNoLoginWindow) {
    WriteStrings();
    host.canCreate = false;
    alerts->answerAlert(0, "Install again");
    app::AppStartUp start(settings);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(start.InitInstance());
    // Ends the capture and drops the text; the firewall's printed lines are checked in other
    // tests.
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(alerts->alertsShown.size(), 1u);
    EXPECT_EQ(start.trace.back(), "no control");
    // The fake records the attempt even though it refuses to create the control, so one entry
    // proves that the check ran.
    ASSERT_EQ(host.created.size(), 1u);
    EXPECT_TRUE(IsEqualCLSID(host.created[0], app::kControlClassId));
    EXPECT_EQ(cloud.count("InitAcctHubModule"), 0u);
    EXPECT_EQ(start.Login(), nullptr);
    start.ExitInstance();
    EXPECT_EQ(cloud.count("UninitAcctHubModule"), 1u);
}

TEST_F(AppStartUpTest, ARememberedLogInFillsTheLoginWindow) {
    WriteStrings();
    // With these two flags the login is remembered but not started by itself: the fields are
    // filled, m_nAutoLoginNow is 0 and RemoteServiceInit is not called.
    ASSERT_TRUE(app::WriteRememberedLogin(&store, true, false, "alice", "secret"));
    app::AppStartUp start(settings);
    testing::internal::CaptureStdout();
    // False here too, although the start went through and the login window is up. The return value
    // does not tell success from failure; the trace does.
    EXPECT_FALSE(start.InitInstance());
    testing::internal::GetCapturedStdout();
    Pump();
    // The full order of a start that reaches its end. The cloud module comes after the control
    // check, which is why a missing control leaves it uninitialised.
    EXPECT_EQ(start.trace, (std::vector<std::string>{"crash filter", "remembered login", "firewall profile failed",
                                                     "strings", "control", "cloud module", "skin", "login window"}));
    ASSERT_NE(start.Login(), nullptr);
    CUserLogin& login = *start.Login();
    EXPECT_TRUE(::IsWindowVisible(login.GetSafeHwnd()));
    EXPECT_EQ(login.Control("EditUserName")->GetText(), "alice");
    EXPECT_EQ(login.Control("EditPassword")->GetText(), "secret");
    EXPECT_EQ(login.m_nAutoLoginNow, 0);
    EXPECT_EQ(cloud.count("RemoteServiceInit"), 0u) << "no auto-login";
    EXPECT_EQ(cloud.count("InitAcctHubModule"), 1u);
    login.EndDialog(IDCANCEL);
    Pump();
    start.ExitInstance();
    EXPECT_EQ(cloud.count("UninitAcctHubModule"), 1u);
}

// The firewall step against the recording fake of the manager's classes, registered for this test
// by absolute path: each branch's printed lines, what the fake was asked and what it was given.
class FirewallStepTest : public AppStartUpTest {
protected:
    // The base goes first, because it opens the registry that the class entries below are written
    // to.
    void SetUp() override {
        AppStartUpTest::SetUp();
        auto& tree = vq::com::RegistryTree::Instance();
        // CoCreateInstance finds a class's module through the unnamed value of its InprocServer32
        // key, so these two entries bring in the fake for the manager and for the application
        // entry.
        for (const CLSID& clsid : {CLSID_NetFwMgr, CLSID_NetFwAuthorizedApplication})
            ASSERT_EQ(tree.SetValue(HKCR_ROOT "\\CLSID\\" + vq::com::GuidText(clsid) + "\\InprocServer32", "",
                                    FAKE_FIREWALL_MODULE),
                      S_OK);
        settings.programPath = "/opt/vistelo/Vistelo.bin";
    }
    // Reads what the fake left in the registry. A missing value and an empty one both give an
    // empty string.
    static std::string Fake(const char* name) {
        std::string v;
        return vq::com::RegistryTree::Instance().GetValue(kFakeKey, name, &v) ? v : std::string();
    }
    // Test and fake talk through this key: Fail, Known and Enabled tell the fake how to behave,
    // Added and Calls report what it was given and asked.
    static void SetFake(const char* name, const std::string& value) {
        ASSERT_EQ(vq::com::RegistryTree::Instance().SetValue(kFakeKey, name, value), S_OK);
    }
    static constexpr const char* kFakeKey = "HKEY_CURRENT_USER\\Software\\FakeFirewall";
};

TEST_F(FirewallStepTest, EachBranchPrintsItsLinesAndAddsOnlyWhatIsNotEnabled) {
    const std::string path = "/opt/vistelo/Vistelo.bin";
    const std::string disabled = "Authorized application " + path + " is disabled in the firewall.\n";
    const std::string added = "Authorized application " + path + " is now enabled in the firewall.\n";
    // fail names the call that the fake refuses, known the path it already lists, and enabled that
    // entry's flag. A known but disabled program is added again just like an unknown one. When the
    // check itself fails, adding is still tried, so "flag fails" prints three lines: the call, the
    // check and the add.
    struct Case {
        const char* name;
        std::string fail, known, enabled;
        std::string printed;
        std::string step;  // the trace's firewall entry
        std::string added; // what the fake's collection was given
    } cases[] = {
        {"policy fails", "get_LocalPolicy", "", "", "get_LocalPolicy failed: 0x80070005\n", "firewall profile failed",
         ""},
        {"profile fails", "get_CurrentProfile", "", "", "get_CurrentProfile failed: 0x80070005\n",
         "firewall profile failed", ""},
        {"enabled: nothing added", "", path, "1", "Authorized application " + path + " is enabled in the firewall.\n",
         "firewall app enabled", ""},
        {"not found: added", "", "", "", disabled + added, "firewall app enabled", path + "|Vistelo"},
        {"found disabled: added", "", path, "0", disabled + added, "firewall app enabled", path + "|Vistelo"},
        {"collection fails", "get_AuthorizedApplications", "", "",
         "get_AuthorizedApplications failed: 0x80070005\nWindowsFirewallAppIsEnabled failed: "
         "0x80070005\nWindowsFirewallAddApp failed: 0x80070005\n",
         "firewall add failed", ""},
        {"flag fails", "get_Enabled", path, "1",
         "get_Enabled failed: 0x80070005\nWindowsFirewallAppIsEnabled failed: 0x80070005\nWindowsFirewallAddApp "
         "failed: 0x80070005\n",
         "firewall add failed", ""},
        {"entry not made", "CreateApplication", "", "",
         disabled + "CoCreateInstance failed: 0x80070005\nWindowsFirewallAddApp failed: 0x80070005\n",
         "firewall add failed", ""},
        {"path refused", "put_ProcessImageFileName", "", "",
         disabled + "put_ProcessImageFileName failed: 0x80070005\nWindowsFirewallAddApp failed: 0x80070005\n",
         "firewall add failed", ""},
        {"name refused", "put_Name", "", "",
         disabled + "put_Name failed: 0x80070005\nWindowsFirewallAddApp failed: 0x80070005\n", "firewall add failed",
         ""},
        {"add refused", "Add", "", "", disabled + "Add failed: 0x80070005\nWindowsFirewallAddApp failed: 0x80070005\n",
         "firewall add failed", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the whole key, so Added and Calls from the case before cannot satisfy this one.
        vq::com::RegistryTree::Instance().DeleteTree(kFakeKey);
        SetFake("Fail", c.fail);
        SetFake("Known", c.known);
        SetFake("Enabled", c.enabled);
        alerts->answerAlert(0, "Unable to load resource DLL!"); // start-up ends after the firewall step
        app::AppStartUp start(settings);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(start.InitInstance());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        // Guards the index below. Entry 2 is the firewall step, after the crash filter and the
        // remembered login.
        ASSERT_GE(start.trace.size(), 3u);
        EXPECT_EQ(start.trace[2], c.step);
        EXPECT_EQ(Fake("Added"), c.added);
        // rfind with position 0 tests for a prefix: the recorded calls must begin with
        // CreateManager.
        EXPECT_EQ(Fake("Calls").rfind("CreateManager", 0), 0u) << Fake("Calls");
        start.ExitInstance();
    }
}

TEST_F(FirewallStepTest, TheProgramsNameIsItsFileNameWithoutExtensionAndAnEmptyNameIsRefused) {
    const app::FirewallProgram p = app::FirewallProgramOf("/opt/vistelo/Vistelo.exe");
    EXPECT_EQ(p.path, u"/opt/vistelo/Vistelo.exe");
    EXPECT_EQ(p.name, u"Vistelo");
    // The name is cut to 31 characters, here from 40.
    EXPECT_EQ(app::FirewallProgramOf("/opt/" + std::string(40, 'n')).name, std::u16string(31, u'n'));
    // The path is cut to 260: "/opt/" and 300 letters make 305.
    EXPECT_EQ(app::FirewallProgramOf("/opt/" + std::string(300, 'p')).path.size(), 260u);
    // Nothing stands between the last slash and the dot, so the program's name comes out empty.
    settings.programPath = "/opt/vistelo/.exe";
    alerts->answerAlert(0, "Unable to load resource DLL!");
    app::AppStartUp start(settings);
    testing::internal::CaptureStdout();
    start.InitInstance();
    // The program counts as not enabled, so adding begins, but the empty name stops it at
    // SysAllocString, before the collection is given anything.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Authorized application /opt/vistelo/.exe is disabled in the firewall.\nSysAllocString failed: "
              "0x8007000e\nWindowsFirewallAddApp failed: 0x8007000e\n");
    EXPECT_EQ(Fake("Added"), "");
    start.ExitInstance();
}

} // namespace
