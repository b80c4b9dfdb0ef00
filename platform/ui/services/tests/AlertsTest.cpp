#include <gtest/gtest.h>

#include "ui/services/Alerts.h"

namespace vq::ui {
namespace {

// Leaving out buttons gives an empty list, which the tests below use for an alert with a single
// button.
AlertRequest Alert(std::string message, std::vector<std::string> buttons = {}) {
    AlertRequest r;
    r.style = AlertStyle::Warning;
    r.title = "Prompt";
    r.message = std::move(message);
    r.buttons = std::move(buttons);
    return r;
}

// Four alerts meet three scripted answers. The third answer is delivered although its expected
// message differs, which adds a failure; the fourth alert has no answer, so its completion does
// not run. That makes three recorded answers and two failures.
TEST(ScriptedAlertsTest, AnswersInOrderAndReportsWhatNobodyScripted) {
    std::vector<std::string> failures;
    ScriptedAlerts alerts([&](const std::string& what) { failures.push_back(what); });
    // "Cancel" is looked up among the buttons of the alert being shown: in {"Delete", "Cancel"} it
    // is index 1, which is the second value expected below.
    alerts.answerAlert(1).answerAlertButton("Cancel", "Delete the camera?").answerAlert(0, "other text");
    std::vector<int> answers;
    auto record = [&](int b) { answers.push_back(b); };
    alerts.showAlert(Alert("first", {"OK", "Cancel"}), record);
    alerts.showAlert(Alert("Delete the camera?", {"Delete", "Cancel"}), record);
    alerts.showAlert(Alert("third"), record); // answered, but its message is not the expected one
    alerts.showAlert(Alert("nobody scripted this", {"OK"}), record);
    EXPECT_EQ(answers, (std::vector<int>{1, 1, 0}));
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_NE(failures[0].find("expected message \"other text\""), std::string::npos) << failures[0];
    EXPECT_NE(failures[1].find("nobody scripted this"), std::string::npos) << failures[1];
    EXPECT_EQ(alerts.alertsShown.size(), 4u);
    EXPECT_EQ(alerts.unusedAnswers(), 0u);
}

// Index 2 is out of range for two buttons, whose indices are 0 and 1, and "Retry" is not among the
// second alert's buttons. Both are reported and neither completion runs, so a wrong script cannot
// pass as an answer.
TEST(ScriptedAlertsTest, AScriptThatDoesNotFitTheAlertIsReported) {
    std::vector<std::string> failures;
    ScriptedAlerts alerts([&](const std::string& what) { failures.push_back(what); });
    alerts.answerAlert(2).answerAlertButton("Retry");
    int completions = 0;
    alerts.showAlert(Alert("two buttons", {"OK", "Cancel"}), [&](int) { ++completions; });
    alerts.showAlert(Alert("no retry here"), [&](int) { ++completions; });
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(failures.size(), 2u);
}

TEST(ScriptedAlertsTest, ChoosersStartInTheHomeFolderUnlessOneIsNamed) {
    std::vector<std::string> failures;
    ScriptedAlerts alerts([&](const std::string& what) { failures.push_back(what); }, "/home/someone");
    alerts.answerChooser({"/home/someone/fw.bin"}).cancelChooser();
    std::vector<ChooserAnswer> answers;
    ChooserRequest open;
    open.kind = ChooserKind::OpenFile;
    open.title = "Choose file :";
    alerts.showChooser(open, [&](const ChooserAnswer& a) { answers.push_back(a); });
    // Shown twice with only one scripted answer left, the cancellation. The second showing is
    // therefore the one failure, and it adds nothing to answers.
    ChooserRequest folder;
    folder.kind = ChooserKind::OpenFolder;
    folder.startFolder = "/data/snap";
    alerts.showChooser(folder, [&](const ChooserAnswer& a) { answers.push_back(a); });
    alerts.showChooser(folder, [&](const ChooserAnswer& a) { answers.push_back(a); });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].confirmed);
    EXPECT_EQ(answers[0].paths, std::vector<std::string>{"/home/someone/fw.bin"});
    EXPECT_FALSE(answers[1].confirmed);
    // The request named no start folder, so the recorded one carries the home folder given to the
    // constructor. The next request keeps the folder it named.
    EXPECT_EQ(alerts.choosersShown[0].startFolder, "/home/someone");
    EXPECT_EQ(alerts.choosersShown[1].startFolder, "/data/snap");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("open-folder"), std::string::npos);
}

// Covers the life of a pending request: listed, answered at most once, or ended with its owner.
// The shared log shows which completion ran and in what order.
TEST(ModalAlertsTest, PendingStateUntilAnsweredOnceAndDismissedWithItsOwner) {
    ModalAlerts alerts("/home/someone");
    // Owners are only compared, never reached: two distinct addresses stand for two windows.
    alignas(16) char windows[2][16];
    const Window* windowA = reinterpret_cast<const Window*>(windows[0]);
    const Window* windowB = reinterpret_cast<const Window*>(windows[1]);
    std::vector<std::string> log;
    AlertRequest sheet = Alert("sheet on A", {"OK", "Cancel"});
    sheet.owner = windowA;
    sheet.sheet = true;
    alerts.showAlert(sheet, [&](int b) { log.push_back("A:" + std::to_string(b)); });
    AlertRequest appWide = Alert("application-wide");
    alerts.showAlert(appWide, [&](int b) {
        // Runs inside answerAlert(), so the list of pending alerts changes while an answer is
        // still being delivered.
        log.push_back("app:" + std::to_string(b));
        // A completion may show the next alert.
        alerts.showAlert(Alert("follow-up"), [&](int f) { log.push_back("follow:" + std::to_string(f)); });
    });
    ChooserRequest chooser;
    chooser.owner = windowB;
    alerts.showChooser(chooser, [&](const ChooserAnswer& a) { log.push_back(a.confirmed ? "B:yes" : "B:no"); });

    // A copy taken now, so pending[1].id can still be used after that alert has been answered and
    // has left the list.
    auto pending = alerts.pendingAlerts();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_TRUE(pending[0].request.sheet);
    EXPECT_EQ(pending[0].request.owner, windowA);
    ASSERT_EQ(alerts.pendingChoosers().size(), 1u);
    EXPECT_EQ(alerts.pendingChoosers()[0].request.startFolder, "/home/someone");

    EXPECT_FALSE(alerts.answerAlert(pending[1].id, 1)); // one button only
    EXPECT_TRUE(alerts.answerAlert(pending[1].id, 0));
    EXPECT_FALSE(alerts.answerAlert(pending[1].id, 0)); // answered once
    // Still two: the answered alert went and the follow-up shown by its completion came.
    ASSERT_EQ(alerts.pendingAlerts().size(), 2u);       // A's sheet and the follow-up
    alerts.dismissOwner(windowA);
    alerts.dismissOwner(windowB);
    auto left = alerts.pendingAlerts();
    // The follow-up has no owner, so dismissing both windows leaves it pending.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(alerts.answerAlert(left[0].id, 0));
    // Dismissal completes a request instead of dropping it: the sheet gets -1, which is no
    // button's index, and the chooser gets an unconfirmed answer. The follow-up is last because it
    // is answered after both dismissals.
    EXPECT_EQ(log, (std::vector<std::string>{"app:0", "A:-1", "B:no", "follow:0"}));
    EXPECT_TRUE(alerts.pendingChoosers().empty());
}

} // namespace
} // namespace vq::ui
