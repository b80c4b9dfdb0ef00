// The mirror of every control kind on Qt's offscreen platform: each widget follows its control's
// state after one pass, and what a person does to it reaches the model as input, the widget then
// showing the model's answer.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTest>
#include <QWheelEvent>

#include "QtRig.h"
#include "ui/controls/ItemList.h"
#include "ui/controls/WebView.h"
#include "ui/services/Resources.h"

using namespace vq;
using namespace vq::ui;

namespace {

// PNG is lossless and the image has no alpha, so a colour put in here can be compared exactly
// after it has been decoded and painted without blending.
std::string pngOf(QColor colour, int w = 8, int h = 8) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes.toStdString();
}

// grab() renders the widget when called, so the colour is that of its present state and does not
// wait for a scheduled paint.
QColor centreOf(QWidget* w) {
    const QImage shot = w->grab().toImage();
    return QColor(shot.pixel(shot.width() / 2, shot.height() / 2));
}

// An engine that reports what the test tells it to.
struct ScriptedEngine final : WebEngine {
    WebEngineClient* client = nullptr;
    bool loading = false;
    void setClient(WebEngineClient* c) override { client = c; }
    // The flag is set before the client is told, so a client that asks isLoading() from inside the
    // callback already sees true. The client pointer is used unchecked: setClient() must have been
    // called first. The end of a load is not reported here; a test clears the flag and calls the
    // client itself.
    void load(const std::string& url) override {
        loading = true;
        client->engineWillSendRequest(url, "");
    }
    void stop() override { loading = false; }
    bool isLoading() const override { return loading; }
};

// The rig with one of each further kind in the window, images from memory resources.
struct KindsRig : QtRig {
    // Static because its address goes to the base class constructor, which runs before any member
    // of this rig exists. The local static is filled once, on the first call, and outlives the
    // rigs that point to it.
    static MemoryResources& resources() {
        static MemoryResources r = [] {
            MemoryResources m;
            m.images["btn_normal.png"] = pngOf(Qt::green);
            m.images["btn_pressed.png"] = pngOf(Qt::blue);
            m.images["btn_disabled.png"] = pngOf(Qt::gray);
            m.images["logo.png"] = pngOf(Qt::red, 16, 12);
            return m;
        }();
        return r;
    }
    // Everything is added in one pass, so each test starts with the widgets already made.
    KindsRig() : QtRig(&resources()) {
        pass([&] {
            View& c = win->contentView();
            // The group is 2 by 2 with cells numbered row by row: selectCell(1, 0) is later
            // expected to check cell 2.
            radios = add<RadioGroup>(c, "radios", Rect{220, 10, 160, 40}, 2, 2);
            for (int i = 0; i < 4; ++i)
                radios->setCellTitle(i, "cell " + std::to_string(i));
            popup = add<PopUpButton>(c, "popup", Rect{220, 60, 120, 24});
            // The tag is worked out from the count before the item is added: 0, 1 and 2 items give
            // the tags 5, 15 and 25.
            for (const char* t : {"Main", "Hidden", "Sub"})
                popup->list().add(t, int(popup->list().count()) * 10 + 5);
            // Row 1 is hidden but keeps its place, so "Sub" is still index 2.
            popup->list().setHidden(1, true);
            popup->list().selectIndex(0);
            combo = add<ComboBox>(c, "combo", Rect{220, 90, 120, 24});
            combo->list().add("640x480");
            spinner = add<Spinner>(c, "spinner", Rect{350, 60, 20, 20});
            box = add<Box>(c, "box", Rect{220, 120, 160, 60});
            tabs = add<TabView>(c, "tabs", Rect{10, 190, 200, 90});
            tabA = std::make_shared<View>("tabA");
            tabB = std::make_shared<View>("tabB");
            tabs->addTab("a", "General", tabA);
            tabs->addTab("b", "Network", tabB);
            auto eng = std::make_unique<ScriptedEngine>();
            // The raw pointer is taken before ownership moves into the web view. It lets a test
            // drive the engine and is valid as long as the view keeps it.
            engine = eng.get();
            web = std::make_shared<WebView>("web", Rect{220, 190, 160, 90}, std::move(eng));
            c.addSubview(web);
            imaged = add<Button>(c, "imaged", Rect{350, 90, 30, 24}, ButtonKind::Toggle);
            imaged->setImages("btn_normal.png", "btn_pressed.png", "btn_disabled.png");
        });
    }
    std::shared_ptr<RadioGroup> radios;
    std::shared_ptr<PopUpButton> popup;
    std::shared_ptr<ComboBox> combo;
    std::shared_ptr<Spinner> spinner;
    std::shared_ptr<Box> box;
    std::shared_ptr<TabView> tabs;
    std::shared_ptr<View> tabA, tabB;
    std::shared_ptr<WebView> web;
    ScriptedEngine* engine = nullptr;
    std::shared_ptr<Button> imaged;
};

// Hiding is a property of the combo's list view, not of its items: a hidden row still counts and
// keeps its index. The cast result is used unchecked, so the combo's view must be a QListView.
bool rowHidden(QComboBox* cb, int row) {
    return qobject_cast<QListView*>(cb->view())->isRowHidden(row);
}

} // namespace

TEST(QtKinds, EachKindsChangeIsInItsWidgetAfterOnePass) {
    KindsRig r;
    auto* radios = r.backend->widgetFor(*r.radios);
    auto* popup = r.widget<QComboBox>(*r.popup);
    auto* combo = r.widget<QComboBox>(*r.combo);
    auto* box = r.widget<QGroupBox>(*r.box);
    QWidget* spinner = r.backend->widgetFor(*r.spinner);
    QWidget* web = r.backend->widgetFor(*r.web);
    auto* imaged = r.widget<QPushButton>(*r.imaged);
    ASSERT_TRUE(radios && popup && combo && box && spinner && web && imaged);
    // The bar is searched for among the descendants of the tab view's widget, so the test does not
    // fix how that widget is built inside.
    auto* bar = r.backend->widgetFor(*r.tabs)->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    // Cells are found by object name, "cell0" to "cell3", so the mirror must name its radio
    // buttons by model index.
    auto cell = [&](int i) { return radios->findChild<QRadioButton*>(QStringLiteral("cell%1").arg(i)); };
    ASSERT_NE(cell(3), nullptr);
    // As made: hidden rows keep their index, tags ride along, the first tab is shown.
    EXPECT_EQ(popup->count(), 3);
    EXPECT_TRUE(rowHidden(popup, 1));
    EXPECT_EQ(popup->itemData(2, Qt::UserRole).toInt(), 25);
    EXPECT_EQ(popup->currentIndex(), 0);
    EXPECT_EQ(bar->count(), 2);
    EXPECT_EQ(bar->tabText(1), "Network");
    EXPECT_EQ(cell(2)->text(), "cell 2");
    // An icon cannot say which file it came from, so the mirror leaves the image's name in a
    // property of the button, and the image checks read that.
    EXPECT_EQ(imaged->property("vqImage").toString(), "btn_normal.png");
    EXPECT_FALSE(imaged->icon().isNull());
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool()> shown;
    };
    // The order of the cases matters. Row 2 is hidden before code selects it, the spinner is
    // started before it is stopped, the page loads before it finishes, and the button is already
    // on when it is disabled, so the disabled image has to win over the alternate one.
    const std::vector<Case> cases = {
        {"radio selected", [&] { r.radios->selectCell(1, 0); },
         [&] { return cell(2)->isChecked() && !cell(0)->isChecked(); }},
        {"radio cell disabled", [&] { r.radios->setCellEnabled(3, false); }, [&] { return !cell(3)->isEnabled(); }},
        {"radio cell title", [&] { r.radios->setCellTitle(0, "Off"); }, [&] { return cell(0)->text() == "Off"; }},
        {"hidden item shown", [&] { r.popup->list().setHidden(1, false); }, [&] { return !rowHidden(popup, 1); }},
        {"item hidden", [&] { r.popup->list().setHidden(2, true); }, [&] { return rowHidden(popup, 2); }},
        {"hidden item chosen by code", [&] { r.popup->list().selectIndex(2); },
         [&] { return popup->currentIndex() == 2 && popup->currentText() == "Sub"; }},
        {"item disabled", [&] { r.popup->list().setEnabled(0, false); },
         [&] {
             // Whether an item is enabled is kept in the combo's item model, not in the combo,
             // hence the cast to the standard model.
             auto* m = qobject_cast<QStandardItemModel*>(popup->model());
             return !m->item(0)->isEnabled();
         }},
        {"item added", [&] { r.combo->list().add("1280x720", 7); },
         [&] { return combo->count() == 2 && combo->itemData(1, Qt::UserRole).toInt() == 7; }},
        {"item title", [&] { r.combo->list().setTitle(0, "320x240"); },
         [&] { return combo->itemText(0) == "320x240"; }},
        {"spinner runs", [&] { r.spinner->startAnimation(); },
         [&] { return spinner->isVisible() && spinner->property("animating").toBool(); }},
        {"spinner stops", [&] { r.spinner->stopAnimation(); }, [&] { return spinner->isHidden(); }},
        {"box title", [&] { r.box->setTitle("Video"); }, [&] { return box->title() == "Video"; }},
        {"box border of its own",
         [&] {
             // The colour channels run from 0 to 1, so 186 / 255.0 has to come back as exactly 186
             // in the painted pixel.
             r.box->setBorderWidth(3);
             r.box->setBorderColour({0, 186 / 255.0, 238 / 255.0, 1});
         },
         [&] {
             // The box is 160 by 60 with a border 3 wide. Column 2 is the last one of the left
             // border and column 3 the first inside; (159, 59) is the bottom right corner and (80,
             // 30) the middle. A border one pixel too thin or too thick fails.
             const QImage g = box->grab().toImage();
             const QColor blue(0, 186, 238);
             return g.pixelColor(0, 0) == blue && g.pixelColor(2, 30) == blue && g.pixelColor(159, 59) == blue &&
                    g.pixelColor(3, 30) != blue && g.pixelColor(80, 30) != blue;
         }},
        {"box border width 0", [&] { r.box->setBorderWidth(0); },
         [&] { return box->grab().toImage().pixelColor(0, 30) != QColor(0, 186, 238); }},
        {"tab selected", [&] { r.tabs->selectTab(1); },
         [&] {
             return bar->currentIndex() == 1 && r.backend->widgetFor(*r.tabA)->isHidden() &&
                    r.backend->widgetFor(*r.tabB)->isVisible();
         }},
        {"web loading", [&] { r.web->load("http://127.0.0.1/help"); },
         [&] { return web->property("loading").toBool() && web->property("address") == "http://127.0.0.1/help"; }},
        {"web finished",
         [&] {
             // The flag is cleared before the client hears of the end, so that the engine no
             // longer says it is loading if it is asked during the call.
             r.engine->loading = false;
             r.engine->client->engineDidFinish("http://127.0.0.1/help", "Help", 200);
         },
         [&] { return !web->property("loading").toBool() && web->property("title") == "Help"; }},
        {"toggle on: the alternate image", [&] { r.imaged->setState(ButtonState::On); },
         [&] { return imaged->property("vqImage") == "btn_pressed.png"; }},
        {"disabled: the disabled image", [&] { r.imaged->setEnabled(false); },
         [&] { return imaged->property("vqImage") == "btn_disabled.png" && !imaged->isEnabled(); }},
    };
    for (const Case& c : cases) {
        r.pass(c.change);
        EXPECT_TRUE(c.shown()) << c.what;
    }
}

TEST(QtKinds, ResourceImagesAndRecordedDrawingArePainted) {
    KindsRig r;
    std::shared_ptr<View> custom;
    r.pass([&] {
        r.image->setImageNamed("logo.png");
        custom = r.add<View>(r.win->contentView(), "custom", Rect{90, 130, 40, 40});
        // The 20 by 20 image starts at (10, 10) on a 40 by 40 view. Point (3, 3) therefore shows
        // the fill and (20, 20) the image, which must be drawn after the fill to be seen.
        custom->setDrawing([](View& v, Canvas& c) {
            c.fill(v.bounds(), Colour{0, 0, 1, 1});
            c.image("logo.png", {10, 10, 20, 20});
        });
    });
    EXPECT_EQ(centreOf(r.backend->widgetFor(*r.image)), QColor(Qt::red));
    QWidget* cw = r.backend->widgetFor(*custom);
    ASSERT_NE(cw, nullptr);
    const QImage shot = cw->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(3, 3)), QColor(Qt::blue));  // the fill
    EXPECT_EQ(QColor(shot.pixel(20, 20)), QColor(Qt::red)); // the image over it
    // A name the resources lack: the placeholder, not a picture.
    r.pass([&] { r.image->setImageNamed("missing.png"); });
    EXPECT_NE(centreOf(r.backend->widgetFor(*r.image)), QColor(Qt::red));
    // The drawing changes: the widget replays the new one.
    r.pass([&] { custom->setDrawing([](View& v, Canvas& c) { c.fill(v.bounds(), Colour{0, 1, 0, 1}); }); });
    // This point was red from the image in the old drawing, so green shows that the old drawing
    // was replaced and not painted over by a leftover.
    EXPECT_EQ(QColor(cw->grab().toImage().pixel(20, 20)), QColor(Qt::green));
}

TEST(QtKinds, ATitleBarAccessoryIsInTheStripAndTakesClicks) {
    QtRig r;
    std::shared_ptr<Button> accessory;
    int clicks = 0;
    r.pass([&] {
        // The button spans x 370 to 390 and y 2 to 20, near the right end of a strip 400 wide.
        accessory = r.add<Button>(r.win->titleBarView(), "pin", Rect{370, 2, 20, 18});
        accessory->setAction([&](Button&) { ++clicks; });
    });
    QWidget* w = r.backend->widgetFor(*accessory);
    ASSERT_NE(w, nullptr);
    // The accessory's position is relative to the title bar view, so its widget must be a child of
    // the strip's widget and not of the window itself.
    EXPECT_EQ(w->parentWidget(), r.backend->widgetFor(r.win->titleBarView()));
    EXPECT_EQ(w->parentWidget()->geometry(), QRect(0, 0, 400, int(Window::kTitleBarHeight)));
    EXPECT_TRUE(w->isVisible());
    QTest::mouseClick(w, Qt::LeftButton);
    r.pass();
    EXPECT_EQ(clicks, 1);
    // A window without a title has no strip to show.
    r.pass([&] { r.win->setStyle(Borderless); });
    // The strip is read through the accessory's old widget pointer, so a change of style must hide
    // these widgets and not destroy them.
    EXPECT_FALSE(w->parentWidget()->isVisible());
}

TEST(QtKindsInput, AComboLandingOnAHiddenOrDisabledItemIsUndone) {
    KindsRig r;
    int chosen = 0;
    r.popup->setAction([&](PopUpButton&) { ++chosen; });
    auto* cb = r.widget<QComboBox>(*r.popup);
    // Row 1 is hidden by the rig and row 2 is disabled here, which leaves row 0 as the one a
    // person may choose.
    r.pass([&] { r.popup->list().setEnabled(2, false); });
    // The combo moves itself onto a row the model does not let a person choose.
    for (int row : {1, 2}) {
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user. The test sends the signal itself to make the move look like a person's.
        cb->setCurrentIndex(row);
        emit cb->activated(row);
        // Until the pass the combo shows the row Qt moved to; the correction comes with the
        // model's answer.
        EXPECT_EQ(cb->currentIndex(), row);
        r.pass();
        EXPECT_EQ(chosen, 0) << row;
        EXPECT_EQ(r.popup->list().selectedIndex(), 0) << row;
        EXPECT_EQ(cb->currentIndex(), 0) << row;
    }
    // A choosable row is the model's choice, its action run once.
    r.pass([&] { r.popup->list().setEnabled(2, true); });
    // The very row refused a moment ago is accepted once it is enabled, so the refusal follows the
    // model's present state.
    cb->setCurrentIndex(2);
    emit cb->activated(2);
    r.pass();
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(r.popup->list().selectedIndex(), 2);
    EXPECT_EQ(r.popup->list().selectedTag(), 25);
    // The keyboard, as Qt moves it: whatever row it lands on, the combo ends on the model's choice.
    r.pass([&] { r.popup->list().selectIndex(0); });
    cb->setFocus();
    QTest::keyClick(cb, Qt::Key_Down);
    r.pass();
    // Which row the key reaches is left open. What is fixed is that the hidden row 1 is not chosen
    // and that combo and model end on the same row.
    EXPECT_NE(r.popup->list().selectedIndex(), 1);
    EXPECT_EQ(cb->currentIndex(), r.popup->list().selectedIndex());
}

TEST(QtKindsInput, ARadioCellClickSelectsThroughTheModelAndADisabledCellRefuses) {
    KindsRig r;
    std::vector<int> selected;
    r.radios->setAction([&](RadioGroup& g) { selected.push_back(g.selectedIndex()); });
    r.pass([&] { r.radios->setCellEnabled(1, false); });
    QWidget* group = r.backend->widgetFor(*r.radios);
    auto cell = [&](int i) { return group->findChild<QRadioButton*>(QStringLiteral("cell%1").arg(i)); };
    QTest::mouseClick(cell(3), Qt::LeftButton);
    EXPECT_TRUE(selected.empty()); // posted
    r.pass();
    // One entry, 3, shows that the click ran the action once and that the model had already taken
    // the new selection when the action read it.
    EXPECT_EQ(selected, std::vector<int>{3});
    EXPECT_TRUE(cell(3)->isChecked());
    EXPECT_EQ(r.radios->selectedIndex(), 3);
    // Qt does not click a disabled button; the model would refuse it too.
    QTest::mouseClick(cell(1), Qt::LeftButton);
    r.pass();
    // The list is unchanged after another pass, so the click on the disabled cell left nothing
    // waiting that could run later.
    EXPECT_EQ(selected, std::vector<int>{3});
    EXPECT_FALSE(cell(1)->isChecked());
}

TEST(QtKindsInput, AClickOnATabSelectsItInTheModel) {
    KindsRig r;
    int changes = 0;
    r.tabs->setAction([&](TabView&) { ++changes; });
    auto* bar = r.backend->widgetFor(*r.tabs)->findChild<QTabBar*>();
    // tabRect() is in the bar's own coordinates, which are the ones mouseClick() takes for its
    // position.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    r.pass();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(r.tabs->selectedIndex(), 1);
    EXPECT_EQ(bar->currentIndex(), 1);
    EXPECT_TRUE(r.backend->widgetFor(*r.tabA)->isHidden());
}

TEST(QtKindsInput, ASliderDragAndKeysSetTheModelsValueAndRunItsAction) {
    QtRig r;
    std::vector<double> values;
    r.slider->setAction([&](Slider& s) { values.push_back(s.value()); });
    auto* qsl = r.widget<QSlider>(*r.slider);
    ASSERT_NE(qsl, nullptr);
    // A drag as Qt reports it: pressed on the handle, moved, released.
    qsl->setSliderDown(true);
    // The widget counts from 0 to 1000 where the model has 0 to 1, so 250 stands for 0.25 and 750
    // for 0.75. Both moves happen before the pass; the test asks that the last value reported is
    // the final one, not how many were reported.
    qsl->setSliderPosition(250);
    qsl->setSliderPosition(750);
    qsl->setSliderDown(false);
    EXPECT_TRUE(values.empty()); // posted, never run in the Qt handler
    r.pass();
    ASSERT_FALSE(values.empty());
    EXPECT_NEAR(values.back(), 0.75, 0.01);
    EXPECT_NEAR(r.slider->value(), 0.75, 0.01);
    EXPECT_EQ(qsl->value(), int(std::lround(r.slider->value() * 1000)));
    // A key moves it by Qt's step: a click at the new place.
    values.clear();
    qsl->setFocus();
    QTest::keyClick(qsl, Qt::Key_Home);
    r.pass();
    // Home jumps to the slider's minimum, and a single key press must run the action exactly once.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_NEAR(r.slider->value(), 0.0, 0.01);
    EXPECT_EQ(qsl->value(), 0);
}

TEST(QtKindsInput, AUsersMoveOrResizeBecomesTheModelFrameAndItsDelegateHears) {
    QtRig r;
    struct Hears : WindowDelegate {
        int moved = 0, resized = 0;
        void windowDidMove(Window&) override { ++moved; }
        void windowDidResize(Window&) override { ++resized; }
    } delegate;
    r.win->setDelegate(&delegate);
    QWidget* top = r.backend->widgetFor(*r.win);
    // The size stays 400 by 300 and only the origin differs from the rig's frame, so this counts
    // as a move. The next call keeps the origin and changes the size alone.
    top->setGeometry(120, 90, 400, 300);
    r.pass();
    EXPECT_EQ(r.win->frame(), (Rect{120, 90, 400, 300}));
    EXPECT_EQ(delegate.moved, 1);
    top->setGeometry(120, 90, 420, 320);
    r.pass();
    EXPECT_EQ(r.win->frame(), (Rect{120, 90, 420, 320}));
    EXPECT_EQ(delegate.resized, 1);
    // The content view gives up the title bar's height, so it has to be laid out again when a
    // person resizes the window.
    EXPECT_EQ(r.backend->widgetFor(r.win->contentView())->height(), 320 - int(Window::kTitleBarHeight));
    // The model's own moves are no user's: no echo back.
    r.pass([&] { r.win->setFrameOrigin({10, 10}); });
    // A second pass gives an echo of the program's move time to come back, if there were one.
    r.pass();
    // One move was the person's and one the program's: the delegate hears of both, and an echo
    // would have made it three.
    EXPECT_EQ(delegate.moved, 2);
    EXPECT_EQ(r.win->frame().origin(), (Point{10, 10}));
    // A window system's late report of a frame the model gave earlier is no user's move either.
    r.pass([&] { r.win->setFrameOrigin({30, 30}); });
    // This is the frame the model had before its last move: origin (10, 10), size 420 by 320.
    // Taken for a person's move it would pull the window back from (30, 30), so the mirror has to
    // recognise it as its own.
    top->setGeometry(10, 10, 420, 320);
    r.pass();
    EXPECT_EQ(r.win->frame().origin(), (Point{30, 30}));
    // The third move is the one to (30, 30); the late report added none.
    EXPECT_EQ(delegate.moved, 3);
    // The window must drop the pointer before the local delegate is destroyed, which happens ahead
    // of the rig.
    r.win->setDelegate(nullptr);
}

TEST(QtKindsInput, FocusAPersonGivesAFieldMakesItFirstResponder) {
    QtRig r;
    std::shared_ptr<TextField> second;
    r.pass([&] {
        second = r.add<TextField>(r.win->contentView(), "second", Rect{220, 40, 100, 24});
        r.win->makeFirstResponder(r.field.get());
    });
    QWidget* top = r.backend->widgetFor(*r.win);
    QApplication::setActiveWindow(top); // the offscreen platform activates nothing itself
    QApplication::processEvents();
    r.pass();
    // Activating the window moves Qt's focus as well. This makes sure that it left the model's
    // first responder alone before the real step.
    ASSERT_EQ(r.win->firstResponder(), r.field.get());
    // The focus reason separates the two cases: Tab stands for a person's move, and the
    // OtherFocusReason used further down for the program's.
    r.backend->widgetFor(*second)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(r.win->firstResponder(), r.field.get()); // posted
    r.pass();
    EXPECT_EQ(r.win->firstResponder(), second.get());
    // Focus the program moves is not a person's.
    r.backend->widgetFor(*r.field)->setFocus(Qt::OtherFocusReason);
    r.pass();
    // Qt's focus is on the first field by now, but the model keeps the second, so the two may
    // differ after a move made by the program.
    EXPECT_EQ(r.win->firstResponder(), second.get());
}

TEST(QtKindsInput, TheWheelOverAScrollViewScrollsItAndCustomViewsGetThePointer) {
    QtRig r;
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<View> doc, custom;
    r.pass([&] {
        scroll = r.add<ScrollView>(r.win->contentView(), "scroll", Rect{220, 10, 100, 100});
        // The document is 400 high in a 100 high view. Scrolling to 100 puts its widget at y =
        // -100, and the point (50, 150) of the document then appears 50 below the top of the
        // visible part.
        doc = std::make_shared<View>("doc", Rect{0, 0, 100, 400});
        scroll->setDocumentView(doc);
        scroll->scrollTo({0, 100});
        custom = r.add<View>(r.win->contentView(), "custom", Rect{220, 150, 60, 60});
        r.record(*custom, "custom", {EventType::MouseDown, EventType::MouseUp});
    });
    QWidget* sw = r.backend->widgetFor(*scroll);
    EXPECT_EQ(r.backend->widgetFor(*doc)->y(), -100);
    const QPointF at(50, 150); // in the document, inside the visible part
    // Qt reports 120 for each notch of a usual wheel, so 240 is two notches. A positive value
    // turns away from the user and scrolls up, which takes two line steps off the offset of 100.
    QWheelEvent turn(at, sw->mapToGlobal(at), {}, {0, 240}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    // The event goes to the document's widget, as the one under the pointer, and must still reach
    // the scroll view around it.
    QApplication::sendEvent(r.backend->widgetFor(*doc), &turn);
    r.pass();
    EXPECT_EQ(scroll->offset().y, 100 - 2 * ScrollView::kLineScroll);
    EXPECT_EQ(r.backend->widgetFor(*doc)->y(), -int(scroll->offset().y));
    QTest::mouseClick(r.backend->widgetFor(*custom), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_TRUE(r.log.empty());
    r.pass();
    // Both events were held back until the pass and arrive in the order they happened.
    EXPECT_EQ(r.log, (std::vector<std::string>{"custom:mouseDown", "custom:mouseUp"}));
}

TEST(QtKindsInput, AHeldImageButtonShowsItsPressedImageAndThenTheModelsState) {
    KindsRig r;
    auto* b = r.widget<QPushButton>(*r.imaged);
    auto image = [&] { return b->property("vqImage").toString().toStdString(); };
    // The pressed image is expected without a pass, so the widget shows it by itself, from its own
    // held state and the model's images.
    QTest::mousePress(b, Qt::LeftButton);
    EXPECT_EQ(image(), "btn_pressed.png");
    QTest::mouseRelease(b, Qt::LeftButton);
    EXPECT_EQ(image(), "btn_normal.png"); // the model has not answered yet: still off
    r.pass();
    EXPECT_EQ(r.imaged->state(), ButtonState::On);
    // The same file serves as pressed and as alternate image. The button has been released, so
    // here the name can come only from the model's On state.
    EXPECT_EQ(image(), "btn_pressed.png"); // on: the alternate image
}

TEST(QtKinds, AMarkedLabelShowsItsIconsAndLinksAndALinkClickRunsTheModelsLinkAction) {
    KindsRig r;
    std::vector<std::string> links;
    r.label->setLinkAction([&](const std::string& target) { links.push_back(target); });
    // The string mixes an icon the resources have, a tag the label does not treat as markup, a
    // link, and an icon that is missing. Each has its own check below.
    r.pass([&] { r.label->setMarkup("<i logo.png 2 1>cam <b>1</b> <a http://127.0.0.1/help>help</a><i none.png>"); });
    auto* ql = r.widget<QLabel>(*r.label);
    ASSERT_NE(ql, nullptr);
    EXPECT_EQ(ql->textFormat(), Qt::RichText);
    const QString html = ql->text();
    // The picture is embedded in the text as PNG data, so the label needs no file or resource
    // lookup to paint it.
    EXPECT_TRUE(html.contains("<img src=\"data:image/png;base64,")) << html.toStdString();
    EXPECT_TRUE(html.contains("cam &lt;b&gt;1&lt;/b&gt; ")) << html.toStdString(); // shown as typed
    EXPECT_TRUE(html.contains(">help</a>")) << html.toStdString();
    EXPECT_TRUE(html.contains("[none.png]")) << html.toStdString(); // the missing icon's name
    // The icon is painted: the red slice of the logo is on the label.
    const QImage shot = ql->grab().toImage();
    bool red = false;
    // The search covers the whole label because the icon's exact place is not part of the check;
    // it stops at the first pure red pixel.
    for (int y = 0; y < shot.height() && !red; ++y)
        for (int x = 0; x < shot.width() && !red; ++x)
            red = QColor(shot.pixel(x, y)) == QColor(Qt::red);
    EXPECT_TRUE(red);
    // The 6 skips the characters of href=" and leaves the index at the start of the target. The
    // target is taken just as the mirror wrote it, so the test does not depend on how it is
    // encoded.
    const qsizetype at = html.indexOf("href=\"") + 6;
    const QString href = html.mid(at, html.indexOf('"', at) - at);
    emit ql->linkActivated(href); // as QLabel does for a click on the link
    EXPECT_TRUE(links.empty());   // posted
    r.pass();
    // Whatever form the href had in the label, the action must receive the target as it was
    // written in the markup.
    EXPECT_EQ(links, std::vector<std::string>{"http://127.0.0.1/help"});
}
