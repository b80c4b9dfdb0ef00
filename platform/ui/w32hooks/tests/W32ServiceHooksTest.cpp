// The UI services as the Win32 layer's shell, alerts and screens.
#include "ui/w32hooks/W32ServiceHooks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include "foundation/Clock.h"
#include "testsupport/TempDir.h"
#include "w32/windows.h"

namespace vq::ui {
namespace {

// Calls ShellExecuteA, MessageBoxA and the screen queries as Windows code would, and checks what
// the C++ services behind them receive and what comes back as a Win32 result. Each test first
// builds a W32ServiceHooks on the fixture's loop with just the service it exercises, and null for
// the other two. The Win32 calls name no hooks object, so the link between the two is state
// outside the test's own variables. The ANSI code page is process-wide as well, which is why
// TearDown sets it to 1252 after every test.
class Hooks : public ::testing::Test {
protected:
    void SetUp() override { loop = Loop::onW32Queue(clock); }
    void TearDown() override { W32SetACP(1252); }
    // Declared before the loop that is built on it, so it is destroyed after the loop.
    VirtualClock clock;
    std::unique_ptr<Loop> loop;
};

TEST_F(Hooks, ShellExecuteResultsAgainstTheRecordingShell) {
    test::TempDir dir("vq_w32hooks");
    char real[PATH_MAX];
    // The expected strings below are compared exactly, so links in the temporary path are resolved
    // first.
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    const std::string base = real;
    std::ofstream(base + "/Help.pdf") << "%PDF";
    ASSERT_EQ(mkdir((base + "/record").c_str(), 0700), 0);
    auto shell = std::make_shared<RecordingShell>();
    W32ServiceHooks hooks(shell, nullptr, nullptr, *loop);
    // Backslashes become slashes, a doubled or trailing one is dropped, and a URL passes
    // unchanged. The missing file must give its error code without the shell being asked to open
    // anything.
    struct Case {
        std::string file;
        int show;
        intptr_t result;
        std::vector<std::string> opened;
    } cases[] = {
        {base + "\\Help.pdf", SW_SHOWMAXIMIZED, 42, {base + "/Help.pdf"}},
        {base + "\\\\record\\", SW_SHOWNORMAL, 42, {base + "/record"}},
        {"https://www.example.com/", SW_SHOWNORMAL, 42, {"https://www.example.com/"}},
        {base + "\\Missing.pdf", SW_SHOWNORMAL, SE_ERR_FNF, {}},
    };
    for (const Case& c : cases) {
        // Cleared so that each case is compared with its own openings only.
        shell->opened.clear();
        // ShellExecuteA returns a number dressed as an HINSTANCE; values above 32 mean success, so
        // 42 is a success.
        EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", c.file.c_str(), nullptr, nullptr, c.show)),
                  c.result)
            << c.file;
        EXPECT_EQ(shell->opened, c.opened) << c.file;
    }
}

TEST_F(Hooks, WithoutAnOpenerTheDesktopShellGivesNoAssociation) {
    test::TempDir dir("vq_w32hooks");
    // The file must exist: otherwise the answer could be SE_ERR_FNF, and the absent opener would
    // not be what is tested.
    std::ofstream(dir.file("Help.pdf")) << "%PDF";
    DesktopShell::Options options;
    options.opener = "vq-no-such-opener";
    W32ServiceHooks hooks(std::make_shared<DesktopShell>(options), nullptr, nullptr, *loop);
    EXPECT_EQ(reinterpret_cast<intptr_t>(
                  ShellExecuteA(nullptr, "open", dir.file("Help.pdf").c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED)),
              SE_ERR_NOASSOC);
}

TEST_F(Hooks, MessageBoxGivesTheScriptedAnswer) {
    std::vector<std::string> failures;
    auto alerts = std::make_shared<ScriptedAlerts>([&](const std::string& what) { failures.push_back(what); });
    W32ServiceHooks hooks(nullptr, alerts, nullptr, *loop);
    // Makes the layer read the byte strings below as GBK: the four bytes of the message must
    // arrive as six bytes of UTF-8.
    ASSERT_TRUE(W32SetACP(936));
    // Queues two answers in the order of the boxes: the button named "No" for the box with this
    // UTF-8 message, then button index 0, which is OK in the second box.
    alerts->answerAlertButton("No", "\xE9\x94\x99\xE8\xAF\xAF").answerAlert(0);
    EXPECT_EQ(MessageBoxA(nullptr, "\xB4\xED\xCE\xF3", "\xCC\xE1\xCA\xBE", MB_YESNO | MB_ICONERROR), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "414", "Error", MB_OK), IDOK);
    ASSERT_EQ(alerts->alertsShown.size(), 2u);
    // MB_ICONERROR has to become the Critical style, and MB_YESNO the two buttons in this order.
    AlertRequest expected;
    expected.style = AlertStyle::Critical;
    expected.title = "\xE6\x8F\x90\xE7\xA4\xBA";   // 提示
    expected.message = "\xE9\x94\x99\xE8\xAF\xAF"; // 错误
    expected.buttons = {"Yes", "No"};
    EXPECT_EQ(alerts->alertsShown[0].describe(), expected.describe());
    EXPECT_EQ(alerts->alertsShown[1].buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(alerts->unusedAnswers(), 0u);
}

// The model's real alerts are answered later, by work on the loop: the box waits in a nested run.
TEST_F(Hooks, MessageBoxWaitsForTheAnswerInANestedRun) {
    auto alerts = std::make_shared<ModalAlerts>("/home");
    W32ServiceHooks hooks(nullptr, alerts, nullptr, *loop);
    // No message box button has the id 0, so a nonzero result shows that MessageBoxA has returned.
    int depthWhenAnswered = -1, result = 0;
    // A start-up step on the loop shows the box; the answer comes from work queued after it.
    loop->post([&] { result = MessageBoxA(nullptr, "Retry?", "Start", MB_RETRYCANCEL); });
    // Runs while the first step is still inside MessageBoxA, hence depth 1. Index 1 is the second
    // button, Cancel, which must come back as IDCANCEL. A failed ASSERT leaves only this lambda,
    // not the test.
    loop->post([&] {
        ASSERT_EQ(alerts->pendingAlerts().size(), 1u);
        depthWhenAnswered = loop->nestingDepth();
        EXPECT_TRUE(alerts->answerAlert(alerts->pendingAlerts()[0].id, 1));
    });
    ASSERT_TRUE(loop->runUntil([&] { return result != 0; }, 10));
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(depthWhenAnswered, 1);
    EXPECT_TRUE(alerts->pendingAlerts().empty());
}

TEST_F(Hooks, MonitorInfoFollowsAChangedScreen) {
    auto screens = std::make_shared<FixedScreens>();
    W32ServiceHooks hooks(nullptr, nullptr, screens, *loop);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.bottom, 1080);
    Screen big;
    big.frame = {0, 0, 2560, 1440};
    big.visibleFrame = {0, 0, 2560, 1400};
    Screen side;
    side.frame = {2560, 0, 1280, 1024};
    side.visibleFrame = {2560, 25, 1280, 999};
    // Replaced after the hooks were built and with no notice given, so the calls below must read
    // the list afresh. The first entry serves as the primary screen.
    screens->list = {big, side};
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 2560);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1440);
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, 2560);
    EXPECT_EQ(work.bottom, 1400);
    MONITORINFO info{};
    // Win32 requires the size to be filled in before GetMonitorInfoA is called.
    info.cbSize = sizeof info;
    // x = 3000 lies in the second screen, which spans 2560 to 3840. Screens hold position and size
    // but a RECT holds edges, so the work area's bottom is 25 + 999 = 1024.
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromPoint(POINT{3000, 100}, MONITOR_DEFAULTTONULL), &info));
    EXPECT_EQ(info.rcMonitor.left, 2560);
    EXPECT_EQ(info.rcMonitor.right, 3840);
    EXPECT_EQ(info.rcWork.top, 25);
    EXPECT_EQ(info.rcWork.bottom, 1024);
    RECT desktop{};
    // The desktop window covers the first screen only, not the 3840 pixels of both.
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
    EXPECT_EQ(desktop.right, 2560);
    EXPECT_EQ(desktop.bottom, 1440);
}

} // namespace
} // namespace vq::ui
