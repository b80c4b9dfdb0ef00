// The properties window of an online cloud camera with the real control on loopback: the module
// registered by vq_regsvr in a registry of the test's own, made by the production host in the
// window's hidden place; its preparation from the login values registers at kamailio.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SkinTestRig.h"
#include "com/Registry.h"
#include "comhost/Host.h"
#include "crypto/Crypto.h"
#include "lists/DeviceEntry.h"
#include "property/DeviceProperty.h"
#include "property/SetPropertySheet.h"
#include "shell/CloudLogIn.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Kamailio.h"
#include "testsupport/TempDir.h"

using vq::com::RegistryTree;
using vq::com::host::UiThread;

namespace {

// The steps depend on each other: the registry is opened on the temporary folder, the module is
// registered there by a child process, and only then may the UI thread make a window that needs
// the control. TearDown goes back in the opposite order.
class PropertyLoopback : public ::testing::Test {
protected:
    // Runs the registration program on the folder the registry tree has open and gives its exit
    // status, or -1 when it cannot be started. A negative status after the 20 second wait stops
    // the child. The reload is needed because another process did the writing.
    static int RegSvr(const vq::test::TempDir& folder, std::vector<std::string> args) {
        args.insert(args.begin(), VQ_REGSVR);
        vq::test::ChildProcess child;
        vq::test::ChildProcess::Options options;
        options.environment = {"XDG_DATA_HOME=" + folder.path()};
        if (!child.start(args, options)) return -1;
        const int status = child.wait(20000);
        if (status < 0) child.stop();
        RegistryTree::Instance().Reload();
        return status;
    }
    void SetUp() override {
        setenv("VQ_SIP_LOCAL_IP", "127.0.0.1", 1);
        RegistryTree::Instance().Open(folder.path());
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_EQ(RegSvr(folder, {CTL_MODULE}), 0);
        UseSkinArchive(APP_PROGRAM_DIR);
        // No kind gets a page, so the test is left with the window, its sheet and the control.
        property::SetPageFactory([](property::PageKind, const pages::PageContext&) { return nullptr; });
    }
    void TearDown() override {
        // The window is closed on the thread that made it. COM can then unload the module there,
        // once its objects are released and before it is unregistered below.
        ui.Call([&] {
            if (window && ::IsWindow(window)) ::SendMessageA(window, WM_CLOSE, 0, 0);
            CoFreeUnusedLibraries();
        });
        property::SetPageFactory({});
        app::Session() = app::CloudSession{};
        // This must come before the tree leaves the folder, because RegSvr reloads the tree and
        // the registration lives in that folder.
        EXPECT_EQ(RegSvr(folder, {"/u", CTL_MODULE}), 0);
        RegistryTree::Instance().Open("");
        unsetenv("VQ_SIP_LOCAL_IP");
    }

    vq::test::TempDir folder{"vq_app_property_loopback"};
    skinapp::App app;
    UiThread ui;
    // Kept as a handle, not a pointer, so IsWindow can still be asked after the window object is
    // gone.
    HWND window = nullptr;
};

TEST_F(PropertyLoopback, AnOnlineCloudCameraRegistersWithTheLoginValues) {
    // The digest scheme's hash of user, realm and password. The user and password must match the
    // login values set below, or the registrar would refuse them.
    const std::string ha1 = vq::crypto::md5Hex(std::string("alice:proxy:secret-a"));
    vq::test::Kamailio kamailio("tests/peers/kamailio/engine_registrar.cfg", {"@PORT@"},
                                {{"@USERS@", "    $sht(users=>alice) = \"" + ha1 + "\";\n"}, {"@CAMERA_PORT@", "9"}});
    ASSERT_TRUE(kamailio.start());
    const std::string port = std::to_string(kamailio.port());
    app::CloudSession& login = app::Session();
    login.sipServerIp = "127.0.0.1";
    login.sipServerPort = port;
    login.sipServerDomain = "127.0.0.1";
    login.configuredAccount = "alice";
    login.typedPassword = "secret-a";
    DeviceEntry* entry = NewDeviceEntry();
    ASSERT_NE(entry, nullptr);
    VQ_ENTRY_TEXT(*entry, name, "Hall");
    VQ_ENTRY_TEXT(*entry, serial, "SN0001");
    // This differs from the login's alice on purpose: a request with auth=alice can then only have
    // taken its account from the login values.
    VQ_ENTRY_TEXT(*entry, account, "camera");
    VQ_ENTRY_TEXT(*entry, sipServerIp, "127.0.0.1");
    VQ_ENTRY_TEXT(*entry, sipServerPort, port.c_str());
    VQ_ENTRY_TEXT(*entry, sipServerDomain, "127.0.0.1");
    entry->online = 1;
    // A fatal assertion inside the lambda leaves only the lambda, so the checks after the call run
    // even when no window was made.
    ui.Call([&] {
        CWnd* made = property::CreatePropertyWindow(nullptr, entry, true);
        ASSERT_NE(made, nullptr);
        window = made->GetSafeHwnd();
        auto* property = static_cast<property::CDeviceProperty*>(made);
        EXPECT_NE(property->Sheet(), nullptr);
    });
    EXPECT_EQ(entry->initResult, 0);
    EXPECT_EQ(entry->registerResult, 0) << kamailio.log();
    const std::vector<std::string> seen = kamailio.logLines("REG-SEEN");
    ASSERT_FALSE(seen.empty()) << kamailio.log();
    bool withLogin = false;
    // One matching line is enough, so a request sent without credentials before the registrar's
    // challenge does no harm.
    for (const std::string& line : seen)
        withLogin = withLogin || line.find("auth=alice") != std::string::npos;
    EXPECT_TRUE(withLogin) << seen.back();
    // The sheet's Close (the busy status taken around it) ends the control; the entry forgets the
    // window.
    ui.Call([&] {
        // The permanent handle map belongs to a thread, so the lookup has to run on the UI thread.
        // It gives null once the window has gone.
        auto* property = static_cast<property::CDeviceProperty*>(CWnd::FromHandlePermanent(window));
        ASSERT_NE(property, nullptr);
        ASSERT_NE(property->Sheet(), nullptr);
        property->Sheet()->OnSkinClick("BtnClose");
        MSG msg;
        // The loop ends when the window is gone, when the queue is empty or after 200 messages.
        // PeekMessage does not wait, so a close that never finishes fails the check below instead
        // of hanging.
        for (int i = 0; i < 200 && ::IsWindow(window) && ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        EXPECT_FALSE(::IsWindow(window));
    });
    EXPECT_EQ(entry->propertyWindow, nullptr);
    // Freed by hand, and only after the window has let go of it.
    FreeDeviceEntry(entry);
}

} // namespace
