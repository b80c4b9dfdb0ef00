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
#include "shell/RememberedLogin.h"
#include "testsupport/TempDir.h"

using skinapp::Pump;

namespace {

class AppStartUpTest : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        vq::com::RegistryTree::Instance().Open(folder.path());
        std::filesystem::create_directory_symlink(std::string(APP_PROGRAM_DIR) + "/Skin", folder.path() + "/Skin");
        settings.programFolder = folder.path();
        settings.credentials = &store;
        settings.crashReportPath = folder.path() + "/crash-report.txt";
    }
    void TearDown() override {
        SetResourceStrings(nullptr);
        vq::com::RegistryTree::Instance().Open("");
        SkinTest::TearDown();
    }
    void WriteStrings() {
        std::ofstream(folder.path() + "/language.xml")
            << "<strings language=\"en\"><string id=\"698\">Install again</string><string id=\"119\">Prompt</string>"
               "<string id=\"437\">Vistelo</string></strings>";
    }

    vq::test::TempDir folder{"vq_app_start"};
    vq::ui::MemoryCredentialStore store;
    vq::apptest::FakeCloudAcct cloud;
    vq::apptest::FakeControlHost host;
    app::StartUpSettings settings;
};

TEST_F(AppStartUpTest, WithoutTheStringsNothingElseIsTouchedAndTheCloudModuleStillEnds) {
    alerts->answerAlert(0, "Unable to load resource DLL!");
    app::AppStartUp start(settings);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(start.InitInstance());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CoCreateInstance failed: 0x80040154\n");
    EXPECT_EQ(start.trace, (std::vector<std::string>{"crash filter", "no remembered login", "firewall profile failed",
                                                     "no strings"}));
    EXPECT_TRUE(host.created.empty()) << "no control check";
    EXPECT_EQ(cloud.count("InitAcctHubModule"), 0u);
    EXPECT_EQ(start.Login(), nullptr);
    EXPECT_EQ(start.ExitInstance(), 0);
    EXPECT_EQ(cloud.names(), std::vector<std::string>{"UninitAcctHubModule"});
}

TEST_F(AppStartUpTest, WithoutTheControlBox698ShowsAndNoLoginWindow) {
    WriteStrings();
    host.canCreate = false;
    alerts->answerAlert(0, "Install again");
    app::AppStartUp start(settings);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(start.InitInstance());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(alerts->alertsShown.size(), 1u);
    EXPECT_EQ(start.trace.back(), "no control");
    ASSERT_EQ(host.created.size(), 1u);
    EXPECT_TRUE(IsEqualCLSID(host.created[0], app::kControlClassId));
    EXPECT_EQ(cloud.count("InitAcctHubModule"), 0u);
    EXPECT_EQ(start.Login(), nullptr);
    start.ExitInstance();
    EXPECT_EQ(cloud.count("UninitAcctHubModule"), 1u);
}

TEST_F(AppStartUpTest, ARememberedLogInFillsTheLoginWindow) {
    WriteStrings();
    ASSERT_TRUE(app::WriteRememberedLogin(&store, true, false, "alice", "secret"));
    app::AppStartUp start(settings);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(start.InitInstance());
    testing::internal::GetCapturedStdout();
    Pump();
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

} // namespace
