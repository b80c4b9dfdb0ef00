// The Qt mirror on Qt's offscreen platform: widgets follow the model once per pass, input comes
// back as model input, and a loop's waits keep Qt's events running.
#include <cstdlib>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <thread>

#include "QtRig.h"
#include "ui/controls/Controls.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtDialogs.h"
#include "w32/windows.h"

using namespace vq;
using namespace vq::ui;

// The rectangle is expected before this test makes a pass of its own, so the rig must have
// mirrored its window by the time its constructor returns.
TEST(QtMirror, ShownWindowIsATopLevelWidgetAtTheModelFrame) {
    QtRig r;
    QWidget* top = r.backend->widgetFor(*r.win);
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->isWindow());
    EXPECT_TRUE(top->isVisible());
    EXPECT_EQ(top->geometry(), QRect(40, 30, 400, 300));
    // Title and frame change in the same pass, and both are read only after it. The frame lists x,
    // y, width and height, the order QRect's constructor takes.
    r.pass([&] {
        r.win->setTitle("Cameras");
        r.win->setFrame({50, 60, 320, 240});
    });
    EXPECT_EQ(top->windowTitle(), "Cameras");
    EXPECT_EQ(top->geometry(), QRect(50, 60, 320, 240));
    // The pointer from the start is still read after the window is ordered out, so hiding must
    // keep the widget alive, not destroy it.
    r.pass([&] { r.win->orderOut(); });
    EXPECT_FALSE(top->isVisible());
}

TEST(QtMirror, EveryPropertyChangeIsInItsWidgetAfterOnePass) {
    QtRig r;
    auto* label = r.widget<QLabel>(*r.label);
    auto* field = r.widget<QLineEdit>(*r.field);
    auto* check = r.widget<QCheckBox>(*r.check);
    // The lambdas below dereference these pointers without a check of their own, so a missing
    // widget has to stop the test here.
    ASSERT_TRUE(label && field && check && r.widget<QPushButton>(*r.push));
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool()> shown;
    };
    // The cases share one rig and run in order, so their effects pile up: the label hidden by the
    // fourth case is still hidden when its cursor is set. The checks hold plain widget pointers,
    // so a change must update its widget in place; one that replaced it would leave them dangling.
    const std::vector<Case> cases = {
        {"text", [&] { r.label->setText("Living room"); }, [&] { return label->text() == "Living room"; }},
        {"value", [&] { r.field->setValue("cam-1"); }, [&] { return field->text() == "cam-1"; }},
        {"enabled", [&] { r.push->setEnabled(false); }, [&] { return !r.backend->widgetFor(*r.push)->isEnabled(); }},
        {"hidden", [&] { r.label->setHidden(true); }, [&] { return label->isHidden(); }},
        {"frame",
         [&] {
             // QWidget geometry is relative to the parent widget, so the check also holds the
             // field's parent to the same origin as the model's parent view.
             r.field->setFrame({20, 50, 150, 30});
         },
         [&] { return field->geometry() == QRect(20, 50, 150, 30); }},
        {"mixed", [&] { r.check->setState(ButtonState::Mixed); },
         [&] { return check->checkState() == Qt::PartiallyChecked; }},
        {"secure", [&] { r.field->setSecure(true); }, [&] { return field->echoMode() == QLineEdit::Password; }},
        {"read-only", [&] { r.field->setEditable(false); }, [&] { return field->isReadOnly(); }},
        {"cursor", [&] { r.label->setCursor(Cursor::PointingHand); },
         [&] { return label->cursor().shape() == Qt::PointingHandCursor; }},
        {"corner radius", [&] { r.win->setCornerRadius(8); },
         [&] {
             // With a radius of 8 the corner pixel lies outside the arc, about 11 pixels from its
             // centre at (8, 8). A widget without a mask returns an empty region, which passes the
             // first test as well; the point in the middle of the 400 by 300 window tells the two
             // apart.
             const QRegion shape = r.backend->widgetFor(*r.win)->mask();
             return !shape.contains(QPoint(0, 0)) && shape.contains(QPoint(200, 150));
         }},
    };
    // Each case gets exactly one pass, so a change that needed a second one fails under its own
    // name.
    for (const Case& c : cases) {
        r.pass(c.change);
        EXPECT_TRUE(c.shown()) << c.what;
    }
}

TEST(QtMirror, PicturesArePaintedAndAMissingImageShowsAPlaceholder) {
    QtRig r;
    // Two lines of four pixels, three bytes each, make 24 zero bytes. Setting bytes 0, 3, 6 and so
    // on gives 255, 0, 0 for each pixel.
    auto bytes = std::make_shared<std::vector<uint8_t>>(4 * 2 * 3, 0);
    for (size_t i = 0; i < bytes->size(); i += 3)
        (*bytes)[i] = 255; // red
    // A stride of 12 is 4 pixels of 3 bytes, so the lines have no padding. Taken in BGR order the
    // same bytes would be blue, and the centre check would fail.
    r.pass([&] { EXPECT_TRUE(r.image->setPixels({bytes, 4, 2, 12, PixelFormat::RGB24})); });
    QWidget* w = r.backend->widgetFor(*r.image);
    ASSERT_NE(w, nullptr);
    const QImage shot = w->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(shot.width() / 2, shot.height() / 2)), QColor(255, 0, 0));
    // The view keeps its widget when its source changes from pixels to a file. The check is that
    // the old red picture is gone, whatever the placeholder looks like.
    r.pass([&] { r.image->setImageFile("/nonexistent/picture.png"); });
    const QImage none = w->grab().toImage();
    EXPECT_NE(QColor(none.pixel(none.width() / 2, none.height() / 2)), QColor(255, 0, 0));
    // A person looks at the whole mirrored window when VQ_SCREENSHOT_DIR names a folder.
    if (const char* dir = std::getenv("VQ_SCREENSHOT_DIR")) {
        EXPECT_TRUE(w->window()->grab().save(QString::fromUtf8(dir) + "/qt_mirror_window.png"));
    }
}

TEST(QtMirror, ARemovedViewsWidgetGoesAndANewViewGetsOne) {
    QtRig r;
    // A QPointer turns null when its object is destroyed, which tells a deleted widget from one
    // that is merely hidden.
    QPointer<QWidget> label = r.backend->widgetFor(*r.label);
    ASSERT_FALSE(label.isNull());
    std::shared_ptr<Label> extra;
    // One view goes and another comes in the same pass. The rig still holds the removed label, so
    // it can be looked up afterwards and must have no widget.
    r.pass([&] {
        r.label->removeFromSuperview();
        extra = r.add<Label>(r.win->contentView(), "extra", Rect{0, 200, 50, 20});
        extra->setText("new");
    });
    EXPECT_TRUE(label.isNull());
    EXPECT_EQ(r.backend->widgetFor(*r.label), nullptr);
    auto* e = r.widget<QLabel>(*extra);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text(), "new");
}

TEST(QtMirror, AThousandChangesOfALabelInAPassAreOneWidgetUpdate) {
    QtRig r;
    // Building the rig may already have counted updates, so the test compares with this starting
    // number and not with zero.
    const uint64_t before = r.backend->updatesOf(*r.label);
    r.pass([&] {
        for (int i = 0; i < 1000; ++i)
            r.label->setText("frame " + std::to_string(i));
    });
    EXPECT_EQ(r.backend->updatesOf(*r.label), before + 1);
    EXPECT_EQ(r.widget<QLabel>(*r.label)->text(), "frame 999");
}

TEST(QtInput, AClickOnAMirroredButtonRunsItsActionOnceWithTheSender) {
    QtRig r;
    std::vector<Button*> senders;
    r.push->setAction([&](Button& b) { senders.push_back(&b); });
    // QTest delivers the press and the release before it returns, so an action run straight from
    // the Qt handler would already be in the list at the next check.
    QTest::mouseClick(r.backend->widgetFor(*r.push), Qt::LeftButton);
    EXPECT_TRUE(senders.empty()); // posted, never run inside the Qt handler
    r.pass();
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders[0], r.push.get());
}

TEST(QtInput, TypedTextAndReturnReachTheFieldsValueAndItsAction) {
    QtRig r;
    std::vector<std::string> returned;
    r.field->setReturnAction([&](TextField& f) { returned.push_back(f.value()); });
    auto* le = r.widget<QLineEdit>(*r.field);
    le->setFocus();
    QTest::keyClicks(le, "cam");
    // This pass brings the typed text to the model before Return is pressed, so the value can be
    // checked separately from the action.
    r.pass();
    EXPECT_EQ(r.field->value(), "cam");
    QTest::keyClick(le, Qt::Key_Return);
    r.pass();
    EXPECT_EQ(returned, std::vector<std::string>{"cam"});
    EXPECT_EQ(le->text(), "cam");
}

TEST(QtInput, AClickOnAWindowUnderAModalSessionDoesNothing) {
    QtRig r;
    int clicks = 0;
    r.push->setAction([&](Button&) { ++clicks; });
    Window dialog("dialog", {100, 100, 200, 100});
    // The pass returns while the session is still open, so starting a modal session here does not
    // block until its end.
    r.pass([&] { r.app.runModal(dialog, [](int) {}); });
    QTest::mouseClick(r.backend->widgetFor(*r.push), Qt::LeftButton);
    r.pass();
    EXPECT_EQ(clicks, 0);
    r.pass([&] { r.app.endModal(dialog, ModalResult::OK); });
    // The same click after the session has ended is the control: it shows that the zero above came
    // from the session and not from a dead button.
    QTest::mouseClick(r.backend->widgetFor(*r.push), Qt::LeftButton);
    r.pass();
    EXPECT_EQ(clicks, 1);
}

TEST(QtInput, ABoxTheModelRefusesToToggleShowsItsOldStateAfterThePass) {
    QtRig r;
    // The action answers by putting the state back: the model refuses the toggle.
    int refused = 0;
    // The Qt box has already checked itself when this runs. The model goes from Off to On and back
    // to Off within the pass, so comparing its state before and after would show no change, yet
    // the widget must still be set back.
    r.check->setAction([&](Button& b) {
        ++refused;
        b.setState(ButtonState::Off);
    });
    auto* box = r.widget<QCheckBox>(*r.check);
    // QCheckBox takes clicks on its indicator and text, not on the empty space after them, so the
    // click is aimed near the left edge and not at the centre.
    const QPoint indicator(6, box->height() / 2);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator);
    r.pass();
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(r.check->state(), ButtonState::Off);
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    // A box the model lets toggle shows the model's new state.
    int clicks = 0;
    r.check->setAction([&](Button&) { ++clicks; });
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator, 1000); // not a double click of the first
    r.pass();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(r.check->state(), ButtonState::On);
    EXPECT_EQ(box->checkState(), Qt::Checked);
}

TEST(QtInput, TheCloseButtonAsksShouldClose) {
    QtRig r;
    struct Refuses : WindowDelegate {
        int asked = 0;
        bool allow = false;
        bool windowShouldClose(Window&) override {
            ++asked;
            return allow;
        }
    } delegate;
    r.win->setDelegate(&delegate);
    QWidget* top = r.backend->widgetFor(*r.win);
    // Qt hides a widget whose close event is accepted. For the window to stay visible after a
    // refusal, the event must not hide it and the model's answer must decide.
    top->close();
    r.pass();
    EXPECT_EQ(delegate.asked, 1);
    EXPECT_TRUE(r.win->isVisible());
    EXPECT_TRUE(top->isVisible());
    delegate.allow = true;
    top->close();
    r.pass();
    EXPECT_EQ(delegate.asked, 2);
    EXPECT_FALSE(r.win->isVisible());
    EXPECT_FALSE(top->isVisible());
    // The delegate was declared after the rig and is destroyed before it, so the window has to let
    // go of it first.
    r.win->setDelegate(nullptr);
}

namespace {
class PaintCounter final : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::blue);
        ++paints;
    }
};
} // namespace

TEST(QtLoop, InsideAHandlersNestedHalfSecondRunQtTimersFireAndExposesArePainted) {
    qtApp();
    RunLoop runLoop; // the system clock: the waits are real
    runLoop.bindToCurrentThread();
    auto waiter = std::make_shared<qt::QtWaiter>();
    runLoop.setWaiter(waiter);
    auto loop = Loop::onRunLoop(runLoop);
    PaintCounter painted;
    painted.resize(50, 50);
    painted.show();
    // Delivers the first paint after show(), so that it is not taken for one made during the
    // nested run.
    QApplication::processEvents();
    int ticks = 0;
    int paintsInRun = 0;
    // The body is posted so that the half second is spent inside a handler, with the run loop
    // entered a second time from within it.
    loop->post([&] {
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            painted.update();
        });
        // Half a second has room for about ten ticks of 50 ms; asking for three leaves a slow
        // machine some slack. Each tick's update() merely schedules a paint, which needs Qt's
        // events to run.
        timer.start(50);
        const int before = painted.paints;
        loop->runForSec(0.5);
        paintsInRun = painted.paints - before;
    });
    loop->runReady();
    runLoop.setWaiter(nullptr);
    EXPECT_GE(ticks, 3);
    EXPECT_GE(paintsInRun, 1);
}

TEST(QtLoop, AWorkersPostWakesTheQtWaiterAtOnce) {
    qtApp();
    using namespace std::chrono;
    RunLoop runLoop;
    runLoop.bindToCurrentThread();
    runLoop.setWaiter(std::make_shared<qt::QtWaiter>());
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        // The delay gives the main thread time to be asleep in the waiter when the post arrives.
        std::this_thread::sleep_for(milliseconds(50));
        runLoop.post([&] { ran = true; });
    });
    const auto start = steady_clock::now();
    // A lost wake would leave the wait running towards the 60-second limit, so ending within 5
    // seconds shows that the post interrupted it.
    EXPECT_TRUE(runLoop.runUntil([&] { return ran.load(); }, 60.0));
    EXPECT_LT(steady_clock::now() - start, seconds(5));
    // The predicate can turn true while the worker is still returning from post(), so the thread
    // is joined before the waiter is taken off and the loop goes away.
    worker.join();
    runLoop.setWaiter(nullptr);
}

TEST(QtLoop, TheW32QueueWaitRunsQtEventsAndAPostWakesIt) {
    qtApp();
    using namespace std::chrono;
    qt::QtWaiter waiter;
    MSG m{};
    // By Win32's rules a thread has no message queue until it first calls a message function, and
    // posting to it before then fails. The peek therefore comes before the worker starts.
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
    // The queue is given a raw pointer to the waiter's state, so the hook must be removed before
    // the waiter is destroyed.
    waiter.installOnW32Queue();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    // Taken here because inside the worker the call would return the worker's own id.
    const DWORD me = GetCurrentThreadId();
    std::thread worker([&] {
        std::this_thread::sleep_for(milliseconds(200));
        PostThreadMessageA(me, WM_USER + 9, 0, 0);
    });
    const auto start = steady_clock::now();
    // GetMessageA has no time limit, so the worker's post is what ends the wait. In the 200 ms
    // before it the 20 ms timer has room for about ten ticks, of which two are asked for.
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.message, WM_USER + 9u);
    EXPECT_LT(steady_clock::now() - start, seconds(5));
    worker.join();
    qt::QtWaiter::removeFromW32Queue();
    EXPECT_GE(ticks, 2);
}

TEST(QtDialogs, AnAlertIsAQtDialogWhoseButtonEndsItOnceInTheModelsLoop) {
    QtRig r;
    ModalAlerts alerts("/tmp");
    qt::QtDialogs dialogs(*r.loop, alerts);
    std::vector<int> answers;
    r.pass([&] {
        AlertRequest a;
        a.style = AlertStyle::Warning;
        a.title = "Delete the camera?";
        a.buttons = {"Delete", "Cancel"};
        alerts.showAlert(a, [&](int b) { answers.push_back(b); });
    });
    ASSERT_EQ(alerts.pendingAlerts().size(), 1u);
    const uint64_t id = alerts.pendingAlerts()[0].id;
    auto* box = dynamic_cast<QMessageBox*>(dialogs.alertDialog(id));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "Delete the camera?");
    QAbstractButton* cancel = nullptr;
    // The button is found by its text, so the test does not depend on the order in which the
    // message box lists its buttons.
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Cancel") cancel = b;
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(answers.empty()); // posted, not answered inside the Qt handler
    r.pass();
    // Cancel is index 1 in the request's button list, and a single entry shows the alert was
    // answered once.
    EXPECT_EQ(answers, std::vector<int>{1});
    EXPECT_TRUE(alerts.pendingAlerts().empty());
    EXPECT_EQ(dialogs.alertDialog(id), nullptr);
}

TEST(QtDialogs, AChooserIsAQtFileDialogAndItsOwnerClosingTakesIt) {
    QtRig r;
    ModalAlerts alerts("/tmp");
    qt::QtDialogs dialogs(*r.loop, alerts);
    std::vector<ChooserAnswer> answers;
    auto ask = [&] {
        ChooserRequest c;
        c.kind = ChooserKind::Save;
        c.title = "Save the snapshot";
        c.startFolder = "/tmp";
        c.suggestedName = "snapshot.jpg";
        c.owner = r.win.get();
        alerts.showChooser(c, [&](const ChooserAnswer& a) { answers.push_back(a); });
    };
    r.pass(ask);
    ASSERT_EQ(alerts.pendingChoosers().size(), 1u);
    uint64_t id = alerts.pendingChoosers()[0].id;
    auto* d = dynamic_cast<QFileDialog*>(dialogs.chooserDialog(id));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    // accept() is protected in QFileDialog but public in QDialog. The call through the base is
    // virtual, so QFileDialog's version still runs.
    static_cast<QDialog*>(d)->accept(); // as the Save button does
    r.pass();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].confirmed);
    // The start folder and the suggested name joined, as nothing was typed into the dialog.
    EXPECT_EQ(answers[0].paths, std::vector<std::string>{"/tmp/snapshot.jpg"});
    // The owner closes: the model dismisses the request and its dialog goes.
    r.pass(ask);
    id = alerts.pendingChoosers().at(0).id;
    QPointer<QDialog> second = dialogs.chooserDialog(id);
    ASSERT_FALSE(second.isNull());
    r.pass([&] { alerts.dismissOwner(r.win.get()); });
    EXPECT_EQ(dialogs.chooserDialog(id), nullptr);
    // An object given to deleteLater() goes when its DeferredDelete event is delivered, so those
    // events are sent by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
    ASSERT_EQ(answers.size(), 2u);
    // Dismissal still answers the request, as not confirmed, so a caller is not left waiting.
    EXPECT_FALSE(answers[1].confirmed);
}
