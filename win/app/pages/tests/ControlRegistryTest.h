// The fixture of the pages' tests with the real control module: registered by vq_regsvr in a
// registry of the suite's own (Suite::kRegistryFolder names its folder) before each test and
// unregistered after it, with the application object and the UI thread the host runs on.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PagesRig.h"
#include "SkinTestRig.h"
#include "com/Registry.h"
#include "comhost/Host.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"

namespace pagestest {

template <class Suite> class ControlRegistryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new vq::test::TempDir(Suite::kRegistryFolder);
        vq::com::RegistryTree::Instance().Open(folder->path());
    }
    static void TearDownTestSuite() {
        vq::com::RegistryTree::Instance().Open("");
        delete folder;
        folder = nullptr;
    }
    // vq_regsvr on the suite's registry; its exit status.
    static int RegSvr(std::vector<std::string> args) {
        args.insert(args.begin(), VQ_REGSVR);
        vq::test::ChildProcess child;
        vq::test::ChildProcess::Options options;
        options.environment = {"XDG_DATA_HOME=" + folder->path()};
        if (!child.start(args, options)) return -1;
        const int status = child.wait(20000);
        if (status < 0) child.stop();
        vq::com::RegistryTree::Instance().Reload();
        return status;
    }
    // The control registered, its SIP side on loopback.
    void RegisterControl() {
        setenv("VQ_SIP_LOCAL_IP", "127.0.0.1", 1);
        ASSERT_EQ(RegSvr({CTL_MODULE}), 0);
    }
    void UnregisterControl() { EXPECT_EQ(RegSvr({"/u", CTL_MODULE}), 0); }
    // On the UI thread: the properties window's host made, its control sending straight to the
    // camera on port of loopback (back-to-back); null when it failed.
    CCtlQORVIpcam* OpenBackToBackHost(uint16_t port) {
        window = std::make_unique<PropertyHost>();
        const bool opened = window->Open();
        EXPECT_TRUE(opened);
        if (!opened) return nullptr;
        CCtlQORVIpcam& ctl = window->m_ctl;
        const int mode = ctl.SetBack2BackMode(1);
        EXPECT_EQ(mode, 0);
        if (mode != 0) return nullptr;
        const int config = ctl.SetDefaultConfigInfo(0, "127.0.0.1", port, "127.0.0.1", "", "", 0, "client", "pw", "");
        EXPECT_EQ(config, 0);
        return config == 0 ? &ctl : nullptr;
    }
    // The video record's context of a cloud camera's page through ctl.
    static pages::PageContext CloudVideoContext(DeviceEntry* entry, CCtlQORVIpcam* ctl, pages::RecordingSheet* sheet,
                                                pages::RecordingMessenger* messages) {
        pages::PageContext c;
        c.entry = entry;
        c.record = pages::kRecordVideo;
        c.titleId = pages::kTitleVideo;
        c.offlineTextId = pages::kTextVideoOffline;
        c.control = ctl;
        c.sheet = sheet;
        c.messenger = messages;
        return c;
    }

    static inline vq::test::TempDir* folder = nullptr;
    skinapp::App app;
    vq::com::host::UiThread ui;
    std::unique_ptr<PropertyHost> window;
};

} // namespace pagestest
