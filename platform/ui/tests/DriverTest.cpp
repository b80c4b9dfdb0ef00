// The driver: advance in due order, acting by name, scripts with bounded waits, bad lines reported
// by number, the dump read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "UiRig.h"
#include "testsupport/TempDir.h"
#include "ui/Driver.h"

namespace vq::ui {
namespace {

using test::UiRig;

// A window whose button shows a panel half a second after a click, with a field, a slider that
// follows drags, a list that takes the wheel, a hidden view and one covered by another.
struct Demo {
    // Lays out the views at fixed places that the tests count on. The handlers capture this, so a
    // Demo must stay where it is and outlive the timers its button starts.
    explicit Demo(UiRig& r) : rig(r), window("main", {50, 50, 500, 400}) {
        window.setTitle("Main \"window\"");
        button = rig.addView(window.contentView(), "button", {10, 10, 80, 24});
        panel = rig.addView(window.contentView(), "panel", {10, 50, 200, 100});
        panel->setHidden(true);
        field = rig.addView(*panel, "field", {10, 10, 150, 20});
        field->setAcceptsFirstResponder(true);
        slider = rig.addView(window.contentView(), "slider", {250, 10, 100, 20});
        list = rig.addView(window.contentView(), "list", {250, 50, 200, 200});
        hidden = rig.addView(window.contentView(), "secret", {10, 300, 50, 20});
        hidden->setHidden(true);
        // Covers 100 to 150 across and 300 to 320 down. "cover", added after it, spans 90 to 170
        // and 290 to 330, so it lies on top of the whole view.
        under = rig.addView(window.contentView(), "under", {100, 300, 50, 20});
        rig.addView(window.contentView(), "cover", {90, 290, 80, 40});
        // The press is not taken here; only the release counts as a click, and it starts the timer
        // on the rig's loop.
        button->setEventHandler([this](const Event& e) {
            if (e.type != EventType::MouseUp) return false;
            ++clicks;
            rig.loop->scheduleOnce(0.5, [this](Timer&) { panel->setHidden(false); });
            return true;
        });
        // Key::None marks a key that brings characters. Named keys such as Tab are left for others
        // to handle.
        field->setEventHandler([this](const Event& e) {
            if (e.type != EventType::KeyDown || e.key != Key::None) return false;
            typed += e.characters;
            return true;
        });
        // Takes the press and release too, but adds up only the drag events, so moved is the whole
        // distance however many moves it came in.
        slider->setEventHandler([this](const Event& e) {
            if (e.type == EventType::MouseDragged) moved += e.deltaX;
            return true;
        });
        list->setEventHandler([this](const Event& e) {
            if (e.type == EventType::ScrollWheel) scrolled += e.deltaY;
            return e.type == EventType::ScrollWheel;
        });
        window.makeKeyAndOrderFront();
    }
    UiRig& rig;
    Window window;
    std::shared_ptr<View> button, panel, field, slider, list, hidden, under;
    int clicks = 0;
    std::string typed;
    double moved = 0, scrolled = 0;
};

TEST(Driver, AdvanceDispatchesAtEachDueTimeInOrder) {
    UiRig rig;
    Driver driver(rig.app);
    // Times are measured from here, as the rig's clock need not start at 0.
    const int64_t start = rig.clock.nowUs();
    std::vector<int64_t> at;
    for (double d : {0.3, 0.1, 0.2, 0.1})
        rig.loop->scheduleOnce(d, [&](Timer&) { at.push_back((rig.clock.nowUs() - start) / 1000); });
    // The repeating timer writes its times as negative numbers, which tells them apart from those
    // of the single timers.
    rig.loop->scheduleRepeating(0.25, [&](Timer&) { at.push_back(-(rig.clock.nowUs() - start) / 1000); });
    driver.advance(0.6);
    // Both timers of 0.1 run at 100, and the repeating one falls between 200 and 300 and again at
    // 500. Its next time, 750, is past the end.
    EXPECT_EQ(at, (std::vector<int64_t>{100, 100, 200, -250, 300, -500}));
    // The clock goes on to the full 0.6 s, though the last timer ran at 0.5.
    EXPECT_EQ(rig.clock.nowUs() - start, 600000);
}

// A quit during a script's wait or waitfor ends it there: the program does not linger for the
// rest of the wait, and the script stops after that command.
TEST(Driver, AQuitEndsTheScriptsWaitWhereItHappens) {
    for (const char* script : {"wait 30\nwait 30\n", "waitfor main/nothing 30\nwait 30\n"}) {
        UiRig rig;
        Driver driver(rig.app);
        const int64_t start = rig.clock.nowUs();
        // Due well inside the first wait of 30 seconds, so that command is the one cut short.
        rig.loop->scheduleOnce(2.0, [&](Timer&) { rig.app.terminate(); });
        std::istringstream in(script);
        const Driver::ScriptResult r = driver.runScript(in);
        EXPECT_TRUE(r.ok) << script << r.error;
        // The command that was cut short counts as done and the second wait is not begun. Ending a
        // waitfor this way is not reported as a timeout.
        EXPECT_EQ(r.commands, 1) << script;
        EXPECT_EQ((rig.clock.nowUs() - start) / 1000, 2000) << script;
    }
}

TEST(Driver, AScriptActsByNamesWithBoundedWaitsAndDumpsTheModel) {
    UiRig rig;
    Demo demo(rig);
    vq::test::TempDir dir("ui-driver");
    const std::string dumpFile = dir.file("model.json");
    std::istringstream script("# the demo's first steps\n"
                              "click main/button\n"
                              "waitfor main/panel 2   # shows half a second later\n"
                              "click main/panel/field\n"
                              "type \"hello, w\\\"orld\" again\n"
                              "drag main/slider 30 0\n"
                              "wheel main/list -3\n"
                              "waitgone main/secret\n"
                              "dump " +
                              dumpFile + "\n");
    Driver driver(rig.app);
    const int64_t start = rig.clock.nowUs();
    const Driver::ScriptResult r = driver.runScript(script);
    ASSERT_TRUE(r.ok) << "line " << r.line << ": " << r.error;
    // The comment line is not counted, and neither is the comment after waitfor.
    EXPECT_EQ(r.commands, 8);
    EXPECT_EQ(demo.clicks, 1);
    EXPECT_FALSE(demo.panel->isHidden());
    EXPECT_EQ(rig.clock.nowUs() - start, 500000); // the wait ended when the panel showed
    // The quoted part keeps its comma and its escaped quote, and the word after it is joined on
    // with a space.
    EXPECT_EQ(demo.typed, "hello, w\"orld again");
    EXPECT_DOUBLE_EQ(demo.moved, 30);
    EXPECT_DOUBLE_EQ(demo.scrolled, -3);

    std::ifstream in(dumpFile);
    std::stringstream json;
    json << in.rdbuf();
    const std::string text = json.str();
    // Pieces of the JSON, looked for in no order. The title's quotes must be escaped, frames are
    // relative to the view's parent, and timeSec holds the half second waited on top of a start at
    // 1.
    for (const char* expected :
         {"\"name\":\"main\"", "\"title\":\"Main \\\"window\\\"\"", "\"frame\":[50,50,500,400]", "\"shown\":true",
          "\"key\":true", "\"name\":\"field\"", "\"frame\":[10,50,200,100]", "\"hidden\":true", "\"timeSec\":1.5"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
    int depth = 0, minDepth = 0;
    for (char c : text) {
        // Adds 1 for an opening bracket and takes 1 away for a closing one. Ending at 0 means they
        // balance, and a lowest depth of 0 means none closed before it was opened.
        depth += (c == '{' || c == '[') - (c == '}' || c == ']');
        minDepth = std::min(minDepth, depth);
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(minDepth, 0);
}

TEST(Driver, ABadLineIsReportedWithItsNumber) {
    struct Case {
        const char* script;
        int line;
        const char* error;
        int64_t advancedMs;
    } cases[] = {
        {"wait 1\nfly away\n", 2, "unknown command 'fly'", 1000},
        {"\n# a comment\nclick main/nothing\n", 3, "no view 'main/nothing'", 0},
        {"click main/secret", 1, "'main/secret' is not shown", 0},
        {"click main/under", 1, "'main/under' is covered by 'cover'", 0},
        {"wait -1", 1, "'-1' is not a number of seconds", 0},
        {"wait 5000", 1, "is not a number of seconds from 0 to 3600", 0},
        {"waitfor main/panel 0.25", 1, "timed out waiting for 'main/panel' to show", 250},
        {"type \"open", 1, "unterminated quote", 0},
        {"key Fly", 1, "unknown key 'Fly'", 0},
        {"key Tab hyper", 1, "unknown modifier 'hyper'", 0},
        {"drag main/slider 10", 1, "'drag' takes 3 arguments", 0},
        {"wheel main/list x", 1, "'x' is not a distance", 0},
        {"close nowhere", 1, "no shown window 'nowhere'", 0},
        {"wait 0.5\nquit\nfly\n", 0, "", 500}, // quit ends the script before the bad line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // A fresh rig and demo for each case, so no time, click or shown panel carries over to the
        // next.
        UiRig rig;
        Demo demo(rig);
        Driver driver(rig.app);
        std::istringstream in(c.script);
        const int64_t start = rig.clock.nowUs();
        const Driver::ScriptResult r = driver.runScript(in);
        EXPECT_EQ(r.ok, c.line == 0);
        EXPECT_EQ(r.line, c.line);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        EXPECT_EQ((rig.clock.nowUs() - start) / 1000, c.advancedMs);
    }
}

TEST(Driver, TheProgramsReadTheScriptThatTheSettingNames) {
    UiRig rig;
    Demo demo(rig);
    vq::test::TempDir dir("ui-script");
    const std::string path = dir.file("demo.script");
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before the script is read.
    std::ofstream(path) << "click main/button\nwait 1\nclick main/gone\n";
    ASSERT_EQ(setenv("VQ_UI_SCRIPT", path.c_str(), 1), 0);
    testing::internal::CaptureStderr();
    const Driver::ScriptResult r = Driver::runFromEnvironment(rig.app);
    const std::string err = testing::internal::GetCapturedStderr();
    // Cleared before the checks, so that the last call finds no script and later tests do not run
    // this one.
    unsetenv("VQ_UI_SCRIPT");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.line, 3);
    EXPECT_EQ(demo.clicks, 1);
    // The message gives the file, the line and the error, in that order.
    EXPECT_NE(err.find(path + ":3: no view 'main/gone'"), std::string::npos) << err;
    EXPECT_TRUE(Driver::runFromEnvironment(rig.app).ok); // no script set
}

// Several windows of one name (one window class): a path is taken in the first made that holds
// it, so each of them can be reached by a name only it has.
TEST(Driver, WindowsOfOneNameAreTriedInMakingOrder) {
    UiRig rig;
    Window older("AfxWnd", {0, 0, 200, 200}), newer("AfxWnd", {300, 0, 200, 200});
    auto list = rig.addView(older.contentView(), "list", {10, 10, 50, 20});
    auto first = rig.addView(newer.contentView(), "listen", {10, 10, 50, 20});
    Window newest("AfxWnd", {0, 300, 200, 200});
    auto second = rig.addView(newest.contentView(), "listen", {10, 10, 50, 20});
    // The window made last ends up in front, yet the lookups below still go by the order of
    // making.
    for (Window* w : {&older, &newer, &newest})
        w->makeKeyAndOrderFront();
    Driver driver(rig.app);
    EXPECT_EQ(driver.find("AfxWnd/list"), list.get());
    EXPECT_EQ(driver.find("AfxWnd/listen"), first.get());
    EXPECT_EQ(driver.find("AfxWnd/nothing"), nullptr);
    // The Nth of those holding the path, counted in making order.
    EXPECT_EQ(driver.find("AfxWnd[1]/listen"), first.get());
    // The oldest window has no "listen" and is not counted, so the newest, third to be made, is
    // number 2.
    EXPECT_EQ(driver.find("AfxWnd[2]/listen"), second.get());
    EXPECT_EQ(driver.find("AfxWnd[3]/listen"), nullptr);
    // Counting starts at 1, so 0 finds nothing.
    EXPECT_EQ(driver.find("AfxWnd[0]/listen"), nullptr);
    EXPECT_EQ(driver.find("AfxWnd[1]/list"), list.get());
    int clicks = 0;
    // Takes and counts the release only; the comparison after ++clicks is there to return true.
    first->setEventHandler([&](const Event& e) { return e.type == EventType::MouseUp && ++clicks > 0; });
    EXPECT_TRUE(driver.click("AfxWnd/listen")) << driver.lastError();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(driver.isShown("AfxWnd[2]/listen"));
    // And in a script, where '#' would start a comment.
    std::istringstream script("waitfor AfxWnd[2]/listen 1\nclick AfxWnd[1]/listen\n");
    EXPECT_TRUE(driver.runScript(script).ok);
    // The script's click went to the same view as the first one, while its waitfor looked at the
    // other window.
    EXPECT_EQ(clicks, 2);
}

} // namespace
} // namespace vq::ui
