// The maintenance page's firmware update against lighttpd on a free loopback port with the
// camera's upload and progress pages: the real FwUpdate library, the HTTP port from the recording
// DevSetup fake, the status polls on the virtual clock.
#include <gtest/gtest.h>

#include "FirmwareImageMaker.h"
#include "LighttpdPeer.h"
#include "MaintainRig.h"
#include "testsupport/TempDir.h"
#include "testsupport/Udp.h"

using namespace maintaintest;

namespace {

// Tests here drive the rig's page against a live lighttpd peer. SetUp starts the peer, points the
// listed camera at its address and port and writes an image that passes the header checks. Upload
// opens the page and clicks the update button; the file has reached the peer by the time the click
// returns, so the peer's state is set before Upload. After that only NextCheck moves the virtual
// clock on to the next status check.
class MaintainUpload : public MaintainTest {
protected:
    void SetUp() override {
        MaintainTest::SetUp();
        vq::test::LighttpdPeer::Options options;
        options.port = vq::test::freeTcpPort();
        options.users = {{"admin", "secret"}};
        peer = std::make_unique<vq::test::LighttpdPeer>(options);
        ASSERT_TRUE(peer->running()) << peer->failure();
        VQ_ENTRY_TEXT(*entry, address, peer->address().c_str());
        // Replaces the rig's answer "80", so the page sends the upload to the port lighttpd really
        // listens on.
        dev->configAnswers[0x0C000051] = std::to_string(peer->port());
        // Version 1.0.0 lies below the image's 9.0.0, which the version check needs, and the
        // image's empty model skips the model check.
        pages::SetNameRecordIdentity(*entry, "", "1.0.0");
        vq::test::ImageSpec image;
        image.platform = "ZEP6710";
        image.model = "";
        image.version = "9.0.0";
        bytes = vq::test::makeImage(image);
        path = dir.path() + "/camera-9.0.0.bin";
        ASSERT_TRUE(vq::test::writeFile(path, bytes));
    }
    void TearDown() override {
        if (peer) peer->stop();
        MaintainTest::TearDown();
    }
    void Upload() {
        Open();
        // The path can be filled in only after Open, since the control comes with the page's
        // window.
        page->Control("EdtFilePath")->SetText(path);
        page->OnSkinClick("BtnUpdate");
    }
    bool AnyButtonEnabled() {
        for (const char* name : {"BtnBrowser", "BtnFormat", "BtnRestart", "BtnRestore", "BtnUpdate"})
            if (Enabled(name)) return true;
        return false;
    }
    // One status check: the clock moved past the spacing and the page's timer run.
    void NextCheck() { Run(pages::kFirmwareCheckSpacingMs + 1, pages::kFirmwareCheckSpacingMs + 1); }

    vq::test::TempDir dir{"vq-maintain-upload"};
    std::unique_ptr<vq::test::LighttpdPeer> peer;
    std::vector<uint8_t> bytes;
    std::string path;
};

TEST_F(MaintainUpload, TheFileIsStoredAndTheStatusSequenceEndsWithTheButtonsBack) {
    peer->setUpdating(true);
    Upload();
    const auto stored = peer->stored("camera-9.0.0.bin");
    ASSERT_TRUE(stored) << peer->log();
    // Compared as a bool, so a mismatch does not print the image's bytes.
    EXPECT_TRUE(*stored == bytes);
    EXPECT_TRUE(pages::FirmwareUpdateRunning().load());
    EXPECT_TRUE(page->Polling());
    EXPECT_EQ(page->ControlText("TxtUpdate"), Text(371));
    EXPECT_FALSE(AnyButtonEnabled());
    // Open clears the recorded calls, so this one comes from the upload alone.
    EXPECT_EQ(sheet.calls, std::vector<std::string>{"DisableButtons"});
    EXPECT_TRUE(messages.shown.empty());

    Run(pages::kFirmwareCheckSpacingMs - 10, 10); // no check within the spacing
    EXPECT_EQ(page->ControlText("TxtUpdate"), Text(371));
    NextCheck();
    // Text 371 stands until the first status check; 373 replaces it as long as the peer reports a
    // running update.
    EXPECT_EQ(page->ControlText("TxtUpdate"), Text(373));
    NextCheck();
    EXPECT_EQ(page->ControlText("TxtUpdate"), Text(373));
    EXPECT_TRUE(pages::FirmwareUpdateRunning().load());
    // Set before the clock moves, so that the next check already reads the finished state.
    peer->setUpdating(false);
    NextCheck();
    EXPECT_EQ(Texts(), std::vector<std::string>{Text(369)});
    EXPECT_EQ(page->ControlText("TxtUpdate"), "");
    EXPECT_TRUE(Enabled("BtnUpdate"));
    EXPECT_TRUE(Enabled("BtnRestore"));
    EXPECT_FALSE(pages::FirmwareUpdateRunning().load());
    EXPECT_EQ(sheet.calls, (std::vector<std::string>{"DisableButtons", "EnableButtons"}));
    EXPECT_EQ(peer->log().find("secret"), std::string::npos) << "the password is in no log line";
}

TEST_F(MaintainUpload, AWrongPasswordFailsTheUpload) {
    // The peer knows only the password "secret". The upload is refused, no poll starts, and the
    // buttons come back at once.
    VQ_ENTRY_TEXT(*entry, adminCredentials.password, "wrong");
    Upload();
    EXPECT_EQ(Texts(), std::vector<std::string>{Text(367)});
    EXPECT_FALSE(peer->stored("camera-9.0.0.bin"));
    EXPECT_EQ(page->ControlText("TxtUpdate"), "");
    EXPECT_TRUE(Enabled("BtnUpdate"));
    EXPECT_FALSE(page->Polling());
    EXPECT_FALSE(pages::FirmwareUpdateRunning().load());
    EXPECT_EQ(sheet.calls, (std::vector<std::string>{"DisableButtons", "EnableButtons"}));
}

TEST_F(MaintainUpload, AFailingProgressPageEndsThePollsWithItsCodeAndTheButtonsOff) {
    peer->setUpdating(true);
    Upload();
    // Set after the upload has gone through, so it is a status check that fails; its code -6 fills
    // the mark in text 374.
    peer->setProgressFails(true);
    NextCheck();
    EXPECT_EQ(page->ControlText("TxtUpdate"), "update failed [-6]!");
    EXPECT_FALSE(page->Polling());
    EXPECT_FALSE(AnyButtonEnabled()) << "the camera's state is unknown";
    EXPECT_FALSE(pages::FirmwareUpdateRunning().load());
    // The sheet gets its buttons back although the page's own five stay off.
    EXPECT_EQ(sheet.calls, (std::vector<std::string>{"DisableButtons", "EnableButtons"}));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MaintainUpload, ACameraThatStaysRunningEndsAtTheCap) {
    peer->setUpdating(true);
    Upload();
    int checks = 0;
    // The limit of 70 turns a page that never stops polling into a failed test instead of an
    // endless loop.
    while (page->Polling() && checks < 70) {
        NextCheck();
        ++checks;
    }
    EXPECT_FALSE(page->Polling());
    // Each round moves the clock by the spacing plus 1 ms. The division gives the rounds that fit
    // within the cap, and the one after them passes it. With an invented spacing of 999 and cap of
    // 5500, five rounds reach 5000 and the sixth, at 6000, ends the polls.
    EXPECT_EQ(checks, static_cast<int>(pages::kFirmwareWaitCapMs / (pages::kFirmwareCheckSpacingMs + 1)) + 1);
    EXPECT_EQ(page->ControlText("TxtUpdate"), Text(373)) << "the last text stays";
    EXPECT_FALSE(AnyButtonEnabled());
    EXPECT_FALSE(pages::FirmwareUpdateRunning().load());
    EXPECT_EQ(sheet.calls, (std::vector<std::string>{"DisableButtons", "EnableButtons"}));
}

} // namespace
