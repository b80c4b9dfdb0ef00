// The start call in a real program: windows on an X server (Xvfb) that xdotool acts on, the
// headless model without a display or when VQ_UI says so, and no abort when the display is gone.
#include <gtest/gtest.h>

#include <sstream>

#include "testsupport/ChildProcess.h"
#include "testsupport/Xvfb.h"

using vq::test::ChildProcess;
using vq::test::Xvfb;

namespace {

struct Demo {
    explicit Demo(std::vector<std::string> env, double seconds = 20) {
        ChildProcess::Options o;
        o.output = ChildProcess::Output::Lines;
        o.keepStderr = false;
        o.environment = std::move(env);
        o.environment.push_back(std::string("LSAN_OPTIONS=suppressions=") + VQ_LSAN_SUPP + ":print_suppressions=0");
        started = process.start({VQ_UI_START_DEMO, "--seconds", std::to_string(seconds)}, o);
    }
    bool saw(const std::string& line, int timeoutMs = 15000) {
        return process.waitLine([&](const std::string& l) { return l == line; }, timeoutMs).has_value();
    }
    // "<what> at X Y" as the demo printed it.
    std::pair<int, int> placeOf(const std::string& what) {
        auto l = process.waitLine([&](const std::string& s) { return s.rfind(what + " at ", 0) == 0; }, 15000);
        std::pair<int, int> p{-1, -1};
        if (l) std::istringstream(l->substr(what.size() + 4)) >> p.first >> p.second;
        return p;
    }
    ChildProcess process;
    bool started = false;
};

class UiStart : public testing::Test {
protected:
    void SetUp() override {
        if (!vq::test::ProgramOnPath("Xvfb") || !vq::test::ProgramOnPath("xdotool"))
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        ASSERT_TRUE(x.start(1280, 800, 24));
    }
    Xvfb x;
};

TEST_F(UiStart, WithADisplayTheWindowIsRealAndTakesXdotoolsClicksAndTyping) {
    Demo demo(x.environment());
    ASSERT_TRUE(demo.started);
    ASSERT_TRUE(demo.saw("backend qt")) << demo.process.text();
    EXPECT_TRUE(demo.saw("screen 1280x800")) << demo.process.text();
    const auto field = demo.placeOf("field");
    const auto button = demo.placeOf("button");
    ASSERT_TRUE(demo.saw("shown"));
    std::string found;
    ASSERT_EQ(x.xdotool({"search", "--sync", "--onlyvisible", "--name", "^Start demo$"}, &found), 0) << found;
    EXPECT_FALSE(found.empty());
    // Typing into the field: the model's text-changed action sees it.
    // The click's focus settles (in Qt and in the model) before the keys come. Under a heavy load
    // the window can still be inactive when the keys arrive and X drops them: the field is then
    // clicked again and its text replaced, a bounded number of times.
    bool typed = false;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
        ASSERT_EQ(x.xdotool({"mousemove", "--sync", std::to_string(field.first), std::to_string(field.second), "click",
                             "1", "sleep", "0.3", "key", "ctrl+a"}),
                  0);
        ASSERT_EQ(x.xdotool({"type", "--delay", "60", "cam"}), 0);
        typed = demo.saw("typed cam", 5000);
    }
    EXPECT_TRUE(typed) << demo.process.text();
    ASSERT_EQ(
        x.xdotool({"mousemove", "--sync", std::to_string(button.first), std::to_string(button.second), "click", "1"}),
        0);
    EXPECT_TRUE(demo.saw("clicked")) << demo.process.text();
    EXPECT_TRUE(demo.saw("ended clicked"));
    EXPECT_EQ(demo.process.wait(15000), 0) << demo.process.text();
}

TEST_F(UiStart, HeadlessWhenAskedWithoutADisplayOrWhenTheDisplayDoesNotAnswer) {
    struct Case {
        std::vector<std::string> env;
        std::string log;
    } cases[] = {
        {{"DISPLAY=" + x.display(), "VQ_UI=headless"}, "ui: headless (VQ_UI=headless)"},
        {{"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}, "ui: headless (no display)"},
        {{"DISPLAY=:4093", "QT_QPA_PLATFORM="}, "ui: headless (DISPLAY=:4093, but its X server does not answer)"},
    };
    for (const Case& c : cases) {
        Demo demo(c.env, 0.3);
        ASSERT_TRUE(demo.started);
        EXPECT_TRUE(demo.saw(c.log)) << demo.process.text();
        EXPECT_TRUE(demo.saw("backend headless")) << demo.process.text();
        EXPECT_TRUE(demo.saw("screen 1920x1080")) << demo.process.text();
        EXPECT_TRUE(demo.saw("ended time"));
        EXPECT_EQ(demo.process.wait(15000), 0) << demo.process.text();
    }
    // Qt's own platform choice is kept: offscreen opens no display and still mirrors.
    Demo offscreen({"DISPLAY=", "QT_QPA_PLATFORM=offscreen"}, 0.3);
    EXPECT_TRUE(offscreen.saw("ui: qt (QT_QPA_PLATFORM=offscreen)")) << offscreen.process.text();
    EXPECT_EQ(offscreen.process.wait(15000), 0) << offscreen.process.text();
}

} // namespace
