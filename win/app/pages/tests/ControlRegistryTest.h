// The fixture of the pages' tests with the real control module: registered by vq_regsvr in a
// registry of the suite's own (Suite::kRegistryFolder names its folder) before each test and
// unregistered after it, with the application object and the UI thread the host runs on.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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

    static inline vq::test::TempDir* folder = nullptr;
    skinapp::App app;
    vq::com::host::UiThread ui;
};

} // namespace pagestest
