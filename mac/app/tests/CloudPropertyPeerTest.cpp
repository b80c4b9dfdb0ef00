// The cloud property window end to end on loopback: the gSOAP cloud service answers the device
// tab's record query and takes its renames, with the main window as the connection's delegate
// routing the answers to the window that asked; the video and audio tabs' reads and writes reach
// the listed camera (sipp behind kamailio) as MESSAGE bodies its scenario checks whole, the answers
// coming back through the live view and the grid window while the camera plays, and through the
// main window as the idle camera's delegate otherwise.
#include <gtest/gtest.h>

#include "CloudPropertyWorld.h"

namespace vq::app {
namespace {

using test::CloudPropertyWorld;
using Strings = std::vector<std::string>;

// The video tab read and written, then the audio tab, as the scenario expects them.
void videoAndAudioRoundTrips(CloudPropertyWorld& p) {
    auto& w = *p.window;
    w.showVideoView(nullptr);
    ASSERT_TRUE(p.pumpUntil([&] { return w.videoProtertyDict.size() == 10; }));
    EXPECT_EQ(w.videoViewCompressPupUpButton->list().selectedTag(), 1);
    EXPECT_EQ(w.videoViewResolutionPopUpButton->list().selectedTag(), 2);
    EXPECT_EQ(w.videoViewMaxFrameRate->value(), "15");
    EXPECT_EQ(w.videoViewBandwidthPopUpButton->list().selectedTag(), 4);
    EXPECT_EQ(w.videoViewQualityPopUpButton->list().selectedTag(), 2);
    EXPECT_EQ(w.videoViewPowerFrequencyPopUpButton->list().selectedTag(), 0);
    EXPECT_EQ(w.videoViewVariableCodeStream->selectedRow(), 1);
    EXPECT_EQ(w.showTimeLabel->state(), ui::ButtonState::On);
    EXPECT_EQ(w.startAccessUnit->state(), ui::ButtonState::Off);
    EXPECT_EQ(w.startVideoDelayedEffect->state(), ui::ButtonState::On);
    w.videoViewMaxFrameRate->setValue("26"); // refused at 50 Hz: nothing goes out
    w.videoViewApply(nullptr);
    w.videoViewMaxFrameRate->setValue("20");
    w.videoViewApply(nullptr);
    ASSERT_TRUE(p.pumpUntil([&] { return w.videoProtertyDict.at("CONFIG_VIDEO_FPS") == "20"; }));

    w.showAudioView(nullptr);
    ASSERT_TRUE(p.pumpUntil([&] { return w.audioProtertyDict.size() == 6; }));
    EXPECT_EQ(w.enableAudioInput->state(), ui::ButtonState::On);
    EXPECT_EQ(w.enableAllAccessAudioInput->state(), ui::ButtonState::Off);
    EXPECT_DOUBLE_EQ(w.audioInputSlider->value(), 60);
    EXPECT_DOUBLE_EQ(w.audioOutputSlider->value(), 35);
    w.audioInputSlider->setValue(75);
    w.audioViewApply(nullptr);
    ASSERT_TRUE(p.pumpUntil([&] { return w.audioProtertyDict.at("CONFIG_AUDIO_INPUTGAIN") == "75"; }));
    // The camera took the four bodies in order, each once, and nothing else.
    EXPECT_EQ(p.cameraMessages(), (Strings{"video_get", "video_set", "audio_get", "audio_set"}));
}

TEST(CloudPropertyPeers, DeviceTabAtTheServiceVideoAndAudioTabsAtAPlayingCamera) {
    CloudPropertyWorld p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.play());
    ASSERT_TRUE(p.openWindow());
    auto& w = *p.window;
    EXPECT_EQ(w.equipNO->value(), "VQ0009876");
    EXPECT_EQ(w.equipName->value(), "<b>Hall</b> & porch");
    EXPECT_EQ(w.currentVersion->value(), "3.2.1");
    auto queries = p.requestsOf("QueryDeviceInfo");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].field("EquipNo"), "VQ0009876");

    videoAndAudioRoundTrips(p);
    if (HasFatalFailure()) return;

    // Back on the device tab, read again; an empty name is sent as it is, by Apply and by Done.
    w.showUserView(nullptr);
    ASSERT_TRUE(p.pumpUntil([&] { return p.requestsOf("QueryDeviceInfo").size() == 2; }));
    ASSERT_TRUE(p.pumpUntil([&] { return !p.connection->opTimer(); }));
    w.equipName->setValue("");
    w.userProtertyViewApply(nullptr);
    ASSERT_TRUE(p.pumpUntil([&] { return w.userProtertyDict.at("Name").empty(); }));
    auto renames = p.requestsOf("ConfigureDeviceInfo");
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(renames[0].field("EquipNo"), "VQ0009876");
    EXPECT_EQ(renames[0].field("Name").value_or("absent"), "");
    // The list's refresh after a change, then Done.
    ASSERT_TRUE(p.pumpUntil([&] { return !p.connection->opTimer(); }, 20000));
    w.userProtertyViewDone(nullptr);
    EXPECT_EQ(p.routing->got, Strings{"done"});
    ASSERT_TRUE(p.pumpUntil([&] { return p.requestsOf("ConfigureDeviceInfo").size() == 2; }));
    EXPECT_EQ(p.requestsOf("ConfigureDeviceInfo")[1].field("Name").value_or("absent"), "");
    ASSERT_TRUE(p.pumpUntil([&] { return !p.connection->opTimer(); }, 20000));
    p.stopWindows();
}

TEST(CloudPropertyPeers, VideoAndAudioTabsAtAnIdleCamera) {
    CloudPropertyWorld p;
    ASSERT_TRUE(p.start());
    auto relay = std::make_shared<test::IdleCameraRelay>(*p.main); // held weakly by the camera
    p.listed->setDelegate(relay);
    ASSERT_TRUE(p.openWindow());
    videoAndAudioRoundTrips(p);
    p.listed->setDelegate(nullptr);
    p.stopWindows();
}

} // namespace
} // namespace vq::app
