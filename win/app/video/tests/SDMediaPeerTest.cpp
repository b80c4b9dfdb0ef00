// The SD-card media window over the real camera control through the production host, on loopback:
// kamailio as the registrar that relays the control's MESSAGE, and the engine rig's sipp camera
// answering the media storage listing. A click on a folder fetches it and the tree shows what the
// camera listed; the request carried the folder, the first index and the filter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EngineRegistrar.h"
#include "afx/WinApp.h"
#include "com/Registry.h"
#include "comhost/Host.h"
#include "enginerig/EngineRig.h"
#include "shell/SkinWindows.h"
#include "shell/Texts.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "ui/services/Strings.h"
#include "video/SDMediaWnd.h"

using vq::com::host::UiThread;
using vq::peers::CameraScript;

namespace {

class App : public CWinApp {
public:
    App() : CWinApp("sd media peer") { SetResources(&SkinDialogTemplates); }
};

struct EntryDeleter {
    void operator()(DeviceEntry* e) const { FreeDeviceEntry(e); }
};

class MediaPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        setenv("LC_ALL", "C", 1);
        setenv("VQ_SIP_LOCAL_IP", "127.0.0.1", 1);
        setenv("XDG_DATA_HOME", (folder.path() + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder.path() + "/config").c_str(), 1);
        vq::com::RegistryTree::Instance().Open(folder.path());
        vq::test::ChildProcess regsvr;
        vq::test::ChildProcess::Options options;
        options.environment = {"XDG_DATA_HOME=" + folder.path()};
        ASSERT_TRUE(regsvr.start({VQ_REGSVR, CTL_MODULE}, options));
        ASSERT_EQ(regsvr.wait(20000), 0);
        vq::com::RegistryTree::Instance().Reload();
        UseSkinArchive(APP_PROGRAM_DIR);
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        for (uint32_t id = 100; id < 800; ++id)
            strings->table.byId[id] = std::string("t").append(std::to_string(id));
        SetResourceStrings(strings);
        entry.reset(NewDeviceEntry());
        ui = std::make_unique<UiThread>();
    }
    void TearDown() override {
        if (ui) {
            ui->Call([&] {
                // The SIP thread ends with the last UnInit, before the module can go.
                if (entry && entry->mediaWindow) entry->mediaWindow->SendMessage(WM_CLOSE);
                CoFreeUnusedLibraries();
            });
            ui.reset();
        }
        EXPECT_FALSE(entry && entry->mediaWindow) << "the window never went";
        SetResourceStrings(nullptr);
        vq::com::RegistryTree::Instance().Open("");
        unsetenv("VQ_SIP_LOCAL_IP");
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
    CSDMediaWnd* Window() const { return entry ? static_cast<CSDMediaWnd*>(entry->mediaWindow) : nullptr; }

    vq::test::TempDir folder{"vq_sd_media_peer"};
    App app;
    std::unique_ptr<UiThread> ui;
    std::unique_ptr<DeviceEntry, EntryDeleter> entry;
};

TEST_F(MediaPeer, TheCamerasListingOfAFolderBecomesItsRows) {
    ctltest::Registrar server;
    ASSERT_TRUE(server.kamailio.start());
    CameraScript script;
    script.reply = "xml";
    script.replyBody = "<ipcam><operation><method>List</method><name>MediaStorage</name></operation>"
                       "<CODE>0</CODE><FLAGS>0</FLAGS><ENC>0</ENC>"
                       "<ITEM Type=\"1\">2013-9-16</ITEM><ITEM Type=\"1\">2013-9-17</ITEM></ipcam>";
    ASSERT_TRUE(server.camera.start("engine_camera_message", script));
    VQ_ENTRY_TEXT(*entry, account, "camera");
    VQ_ENTRY_TEXT(*entry, serial, "SN0001");
    VQ_ENTRY_TEXT(*entry, name, "Hall");

    ui->Call([&] {
        MediaSetup setup;
        setup.entry = entry.get();
        setup.cloud = true;
        entry->mediaOpen = 1;
        entry->mediaWindow = OpenSDMediaWindow(nullptr, setup);
    });
    ASSERT_NE(Window(), nullptr);
    CSDMediaWnd* w = Window();
    ui->Call([&] {
        // The control's preparation belongs to playback; here the test registers it as a client.
        CCtlQORVIpcam& c = w->m_ctl;
        ASSERT_EQ(c.SetDefaultConfigInfo(0, "127.0.0.1", server.kamailio.port(), "127.0.0.1", "", "", 0, "alice",
                                         "secret-a", ""),
                  0);
        ASSERT_EQ(c.Init(0, 0, 5000), 0);
        ASSERT_EQ(c.Register("camera", 120, 15000), 0) << server.kamailio.log();
        MediaTreeNode* motion = w->List()->Root()->children.at(0).get();
        DuiLib::TNotifyUI click;
        click.sType = "itemclick";
        click.pSender = motion->row;
        w->GetSkinWindow()->Notify(click);
        ASSERT_EQ(motion->children.size(), 3u) << server.camera.log();
        EXPECT_TRUE(motion->expanded);
        EXPECT_EQ(motion->children[0]->path, "/MotionFiredEvents/2013-9-16");
        EXPECT_EQ(motion->children[0]->label, "09/16/13");
        EXPECT_EQ(motion->children[0]->index, -1);
        EXPECT_EQ(motion->children[1]->path, "/MotionFiredEvents/2013-9-17");
        EXPECT_TRUE(motion->children[1]->row->IsVisible());
        // The listing was not complete: the next page starts after the two.
        EXPECT_TRUE(motion->children[2]->more);
        EXPECT_EQ(motion->children[2]->index, 1);
    });
    ASSERT_EQ(server.camera.wait(10), 0) << server.camera.log();
    const std::string body = server.camera.captured()["message_body"];
    for (const char* part : {"<method>List</method>", "<name>MediaStorage</name>", "<DIR>/MotionFiredEvents</DIR>",
                             "<FNR>-1</FNR>", "<ALG>1</ALG>", "<Content>.avi</Content>", "<Sort>1</Sort>"})
        EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
    ui->Call([&] { w->SendMessage(WM_CLOSE); });
    EXPECT_EQ(entry->mediaWindow, nullptr);
}

} // namespace
