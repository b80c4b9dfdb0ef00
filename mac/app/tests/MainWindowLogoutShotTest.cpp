// The grid window after a failed logout, as a person sees it through the Qt backend on an X server
// of its own (Xvfb): the cloud camera's view stopped and idle, the LAN camera's view still
// receiving the media sender's stream, the logged-out toolbar images and the logout's error
// message in its prompt window; the pictures are written where VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <set>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "MainWindowShots.h"
#include "ShotCheck.h"
#include "ShotTest.h"
#include "VideoRig.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "testsupport/Udp.h"
#include "ui/qt/QtBackend.h"

namespace vq::app {
namespace {

using test::expectLayout;
using test::inPass;
using test::mirror;

TEST(MainWindowLogoutShot, TheGridAfterALogoutWithTheLanCameraPlayingAndTheErrorPrompt) {
    std::string why;
    ASSERT_TRUE(ui::qt::shots::OpenDisplay(&why)) << why;
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 40, 10));
    const std::vector<peers::EncodedFrame> firstHalf(clip.frames.begin(), clip.frames.begin() + 20);
    vq::test::UdpSocket nowhere; // the cloud camera's media address: nothing is sent there
    ASSERT_TRUE(nowhere.bound());
    test::VideoRig rig;
    auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
    rig.services.defaults->setText(kAutoLoginDefault, "yes"); // the panel stays out of the shot
    // The rig's camera is the LAN one.
    rig.camera->isLocalDevice = true;
    rig.camera->localIp = std::string("127.0.0.1");
    rig.camera->localDeviceName = std::string("Garden");
    auto cloud = sdk::TermDevice::create();
    cloud->isOnline = true;
    cloud->deviceNumber = std::string("VQ0005678");
    cloud->deviceName = std::string("Porch");
    cloud->platform = std::string("A2000");
    ASSERT_TRUE(cloud->receiver->setLocalVideoAddress("127.0.0.1", 0));
    ASSERT_TRUE(cloud->receiver->setLocalAudioAddress("127.0.0.1", 0));

    auto c = std::make_shared<VQMultiVideoWindowController>();
    c->setLocalSearch([] {});
    ui::Window* w = nullptr;
    inPass(rig, [&] {
        w = c->window();
        if (w) w->makeKeyAndOrderFront();
    });
    ASSERT_NE(w, nullptr) << c->loadResult().failure;
    GridVideoView* lanCell = c->videoViewControllerArray().at(0).get();
    GridVideoView* cloudCell = c->videoViewControllerArray().at(1).get();
    VQVideoViewController* lanView = lanCell->controller();
    VQVideoViewController* cloudView = cloudCell->controller();
    ASSERT_TRUE(lanView && cloudView);
    lanView->setTermDevice(rig.camera);
    lanView->playVideo();
    sdk::Dict attributes;
    attributes["width"] = std::string("176");
    attributes["height"] = std::string("144");
    attributes["Forward-Flags"] = std::string("False");
    rig.answerOpen(attributes);
    cloudView->setTermDevice(cloud);
    cloudView->playVideo();
    sdk::Dict cloudAnswer;
    cloudAnswer["videoip"] = std::string("127.0.0.1");
    cloudAnswer["videoport"] = std::to_string(nowhere.port());
    cloudAnswer["audioip"] = std::string("127.0.0.1");
    cloudAnswer["audioport"] = std::to_string(nowhere.port());
    cloudAnswer["Forward-Flags"] = std::string("True");
    cloud->connectionState = 5;
    cloud->onOpenSuccess(cloudAnswer);
    peers::SenderOptions o;
    o.payloadType = sdk::kPayloadTypeFirstStream;
    // One packet sequence, sent in two parts: the first before the logout, the rest after it.
    const auto all = peers::CameraMediaSender(o).packetise(clip.frames);
    const long sent = long(peers::CameraMediaSender(o).packetise(firstHalf).size());
    rig.sender->start(std::vector<std::vector<uint8_t>>(all.begin(), all.begin() + sent));
    ASSERT_TRUE(rig.pumpUntil([&] { return lanView->videoPlayImageView->frameCounter() >= 15; }));
    ASSERT_TRUE(cloudView->isPlaying());

    // The logout's failure: the account counts as logged out, the message shows.
    // No automatic log-in from the logged-out panel (the default only kept the panel out at load).
    rig.services.defaults->remove(kAutoLoginDefault);
    inPass(rig, [&] {
        c->videoViewHasSelected(lanCell);
        c->onLogoutFail(-42);
    });
    inPass(rig, [&] {
        cloud->connectionState = 0;
        cloud->onCloseSuccess(nullptr);
    });
    EXPECT_FALSE(cloudView->isPlaying());
    EXPECT_TRUE(lanView->isPlaying());
    const uint64_t before = lanView->videoPlayImageView->frameCounter();
    rig.sender->stop();
    rig.sender->start(std::vector<std::vector<uint8_t>>(all.begin() + sent, all.end()));
    ASSERT_TRUE(rig.pumpUntil([&] { return lanView->videoPlayImageView->frameCounter() >= before + 15; }));
    mirror(rig, *backend);

    expectLayout(*backend, *w);
    EXPECT_EQ(c->upBoxUserButton->image(), "User_1.png");
    EXPECT_EQ(c->upBoxDeviceButton->image(), "ShowDevice_1.png");
    QWidget* picture = backend->widgetFor(*lanView->videoPlayImageView);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isVisible());
    ui::Window* prompt = nullptr;
    for (ui::Window* pw : rig.model.orderedWindows())
        if (auto* l = dynamic_cast<ui::Label*>(pw->findView("message")); l && pw != w && pw->isVisible()) {
            EXPECT_EQ(l->text(), rig.services.strings->text("kIPCAMErrorUnknown"));
            prompt = pw;
        }
    ASSERT_NE(prompt, nullptr);
    ui::qt::shots::savePicture(ui::qt::shots::grab(*backend, *w), "main-after-logout.png");
    // The prompt's own picture (a translucent window: the screen under Xvfb shows it black); its
    // text is drawn, so the message's box holds more than two colours.
    QWidget* promptWidget = backend->widgetFor(*prompt);
    QWidget* message = backend->widgetFor(*prompt->findView("message"));
    ASSERT_TRUE(promptWidget && message);
    const QImage box = message->grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            colours.insert(box.pixel(x, y));
    EXPECT_GT(colours.size(), 2u);
    ui::qt::shots::savePicture(promptWidget->grab().toImage(), "main-logout-error.png");

    lanView->stopVideo();
    rig.answerClose();
    rig.sender->stop();
    lanView->setTermDevice(nullptr);
    cloudView->setTermDevice(nullptr);
    c->releaseWindow();
    mirror(rig, *backend);
    backend.reset();
}

} // namespace
} // namespace vq::app
