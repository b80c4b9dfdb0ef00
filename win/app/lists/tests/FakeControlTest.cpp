// The fake control's own contract, which the window tests lean on: events fired inside a call
// reach the sink before the call returns, posted messages are handled inside the call, the clock
// and the UI layer's pending work move inside it, a call it holds busy makes other windows'
// brackets show the busy box and send nothing, and a call with no answer fails, naming it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "ControlRig.h"
#include "PostBox/PostBox.h"

using app::ControlArg;
using controltest::ControlTest;
using controltest::OpenBoxes;
using controltest::VideoHost;
using vq::apptest::FakeControl;

namespace {

constexpr UINT kNoted = WM_USER + 0x41;

// A live video window that notes a posted message among its events.
class NotingHost : public VideoHost {
public:
    using VideoHost::VideoHost;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kNoted) {
            heard.push_back("posted " + std::to_string(wParam));
            return 0;
        }
        return VideoHost::WindowProc(message, wParam, lParam);
    }
};

TEST_F(ControlTest, FakeEventsAndPostsInsideACallAreHandledBeforeItReturns) {
    NotingHost dialog;
    ASSERT_TRUE(dialog.Open());
    FakeControl* fake = host.Control(app::kShowVideoControlId);
    ASSERT_NE(fake, nullptr);
    fake->willReturnText(4, {"s=0"});
    fake->during(4, {FakeControl::Post(dialog.GetSafeHwnd(), kNoted, 7),
                     FakeControl::FireAction(app::kEventException,
                                             {ControlArg::Long(-4), ControlArg::Long(2), ControlArg::Text(""),
                                              ControlArg::Text(""), ControlArg::Text(""), ControlArg::Text("")}),
                     [&](FakeControl&) { dialog.heard.push_back("inside"); }});
    const std::string answer = dialog.m_ctl.Invite("cam", 60, 0);
    dialog.heard.push_back("returned " + answer);
    EXPECT_EQ(dialog.heard, (std::vector<std::string>{"posted 7", "201 -4 2 |||", "inside", "returned s=0"}));
    // The actions ran once: the next call has none.
    fake->willReturnText(4, {"s=1"});
    EXPECT_EQ(dialog.m_ctl.Invite("cam", 60, 0), "s=1");
    EXPECT_EQ(dialog.heard.size(), 4u);
    dialog.DestroyWindow();
}

TEST_F(ControlTest, FakeMovesTheVirtualClockAndRunsTheUiLayersPendingWorkInsideACall) {
    VideoHost dialog;
    ASSERT_TRUE(dialog.Open());
    FakeControl* fake = host.Control(app::kShowVideoControlId);
    ASSERT_NE(fake, nullptr);
    std::vector<std::string> order;
    [[maybe_unused]] auto timer = loop->scheduleOnce(5.0, [&](vq::ui::Timer&) { order.push_back("timer"); });
    loop->post([&] { order.push_back("posted work"); });
    fake->willReturn(2, {0});
    fake->during(2, {FakeControl::Advance(clock, 5'000'000), FakeControl::RunPending(*loop)});
    EXPECT_EQ(dialog.m_ctl.Register("cam", 3600, 5000), 0);
    order.push_back("returned");
    EXPECT_EQ(order, (std::vector<std::string>{"posted work", "timer", "returned"}));
    dialog.DestroyWindow();
}

// While one window's call holds the busy status, another window's bracket (with its own control,
// or through IdleGate) shows 323 and sends nothing; once the call is over, the bracket is taken.
TEST_F(ControlTest, FakeHoldingTheBusyStatusTurnsOtherWindowsBracketsAway) {
    VideoHost video;
    ASSERT_TRUE(video.Open());
    VideoHost media(app::kSdMediaTemplate, app::kSdMediaControlId);
    ASSERT_TRUE(media.Open());
    FakeControl* busy = host.Control(app::kShowVideoControlId);
    FakeControl* other = host.Control(app::kSdMediaControlId);
    ASSERT_TRUE(busy && other);
    other->setDefault(5, 0);
    std::vector<bool> taken;
    auto otherAction = [&](FakeControl&) {
        app::BusyBracket bracket(media.m_ctl, &media, kBoxPlayer);
        taken.push_back(bracket.Held());
        if (bracket) media.m_ctl.Bye("cam", 0);
    };
    auto gateAction = [&](FakeControl&) {
        app::BusyBracket bracket(&video, kBoxPlayer);
        taken.push_back(bracket.Held());
    };
    busy->holdBusyDuring(1);
    busy->willReturn(1, {0});
    busy->during(1, {otherAction, gateAction});
    EXPECT_EQ(video.m_ctl.Init(640, 480, 5000), 0);
    EXPECT_EQ(taken, (std::vector<bool>{false, false}));
    EXPECT_EQ(other->names(), std::vector<std::string>{"AcquireSessionIdleStatus"}) << "nothing else was sent";
    skinapp::Pump();
    const auto boxes = OpenBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (CMessageHint* box : boxes)
        EXPECT_EQ(box->Text(), "text 323");
    // The call is over: the status is free again.
    EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 0);
    otherAction(*other);
    EXPECT_EQ(taken.back(), true);
    EXPECT_EQ(other->names(), (std::vector<std::string>{"AcquireSessionIdleStatus", "AcquireSessionIdleStatus", "Bye",
                                                        "ReleaseSessionIdleStatus"}));
    video.DestroyWindow();
    media.DestroyWindow();
}

TEST_F(ControlTest, FakeAnswersFromItsTableAndACallWithNoAnswerFailsNamingIt) {
    VideoHost dialog;
    ASSERT_TRUE(dialog.Open());
    FakeControl* fake = host.Control(app::kShowVideoControlId);
    ASSERT_NE(fake, nullptr);
    fake->willReturn(27, {3, 4});
    fake->setDefault(27, 0);
    EXPECT_EQ(dialog.m_ctl.RemoteConfigInit("cam", 5000, 1), 3);
    EXPECT_EQ(dialog.m_ctl.RemoteConfigInit("cam", 5000, 1), 4);
    EXPECT_EQ(dialog.m_ctl.RemoteConfigInit("cam", 5000, 1), 0);
    EXPECT_NONFATAL_FAILURE(dialog.m_ctl.PanControlEx("cam", "left", 3, 1),
                            "unanswered control call PanControlEx(\"cam\", \"left\", 3, 1)");
    EXPECT_NONFATAL_FAILURE(dialog.m_ctl.InvokeText(131, {ControlArg::ULong(9)}),
                            "unanswered control call dispid 131(9u)");
    EXPECT_EQ(fake->count(27), 3u);
    dialog.DestroyWindow();
}

} // namespace
