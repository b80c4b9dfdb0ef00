// The backend the environment chooses, as one table.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ui/start/UiStart.h"

using namespace vq::ui;

TEST(UiChoice, FollowsVqUiTheDisplayAndQtsPlatform) {
    // One row of the table. env holds just the variables that are set: a name not in it reads as
    // null, which is not the same input as an empty string.
    struct Case {
        std::map<std::string, std::string> env;
        UiBackend backend;
        const char* platform;
        const char* reason;
    };
    // The rows fix the precedence. VQ_UI=headless wins over a display and over Qt's own platform,
    // while VQ_UI=qt cannot make up for a missing display. An unknown VQ_UI value changes only the
    // reason. The xcb platform needs a display; offscreen and minimal do not.
    const Case cases[] = {
        {{}, UiBackend::Headless, "", "no display"},
        {{{"DISPLAY", ":3"}}, UiBackend::Qt, "xcb", "DISPLAY=:3"},
        {{{"DISPLAY", ""}}, UiBackend::Headless, "", "no display"},
        {{{"DISPLAY", ":3"}, {"VQ_UI", "headless"}}, UiBackend::Headless, "", "VQ_UI=headless"},
        {{{"DISPLAY", ":3"}, {"VQ_UI", "auto"}}, UiBackend::Qt, "xcb", "DISPLAY=:3"},
        {{{"DISPLAY", ":3"}, {"VQ_UI", "qt"}}, UiBackend::Qt, "xcb", "DISPLAY=:3"},
        {{{"VQ_UI", "qt"}}, UiBackend::Headless, "", "VQ_UI=qt but no display"},
        {{{"DISPLAY", ":3"}, {"VQ_UI", "gtk"}}, UiBackend::Qt, "xcb", "DISPLAY=:3, VQ_UI=gtk unknown"},
        {{{"VQ_UI", "gtk"}}, UiBackend::Headless, "", "no display, VQ_UI=gtk unknown"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, UiBackend::Qt, "xcb", "WAYLAND_DISPLAY=wayland-0 through XWayland"},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, UiBackend::Qt, "offscreen", "QT_QPA_PLATFORM=offscreen"},
        {{{"QT_QPA_PLATFORM", "minimal"}, {"DISPLAY", ":1"}}, UiBackend::Qt, "minimal", "QT_QPA_PLATFORM=minimal"},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":1"}}, UiBackend::Qt, "xcb", "DISPLAY=:1"},
        {{{"QT_QPA_PLATFORM", "xcb"}}, UiBackend::Headless, "", "no display"},
        {{{"QT_QPA_PLATFORM", "offscreen"}, {"VQ_UI", "headless"}}, UiBackend::Headless, "", "VQ_UI=headless"},
    };
    for (const Case& c : cases) {
        // The reader returns a pointer into the row's own map, which stays valid because cases
        // outlives the call.
        const UiChoice got = ChooseUi([&c](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        // The reason is printed on a failure to tell which row of the loop it came from.
        EXPECT_EQ(got.backend, c.backend) << c.reason;
        EXPECT_EQ(got.platform, c.platform) << c.reason;
        EXPECT_EQ(got.reason, c.reason);
    }
    EXPECT_STREQ(uiBackendName(UiBackend::Qt), "qt");
    EXPECT_STREQ(uiBackendName(UiBackend::Headless), "headless");
}
