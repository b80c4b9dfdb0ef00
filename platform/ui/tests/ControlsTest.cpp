// Controls as a person and the code use them: marked text, item lists around hidden items,
// button state cycles, radio cells, text fields (a secure one keeps its text), sliders, pictures,
// tabs, spinners and menus.
#include <gtest/gtest.h>

#include <sstream>

#include "UiRig.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "ui/Driver.h"
#include "ui/controls/ItemList.h"
#include "ui/controls/Menu.h"

namespace vq::ui {
namespace {

using test::UiRig;
using Kind = MarkupRun::Kind;

// A text run has no target and no image. Its 1 and 0 are the same parts and index that an image
// without slice numbers gets, so a case can spell out a whole run.
MarkupRun text(std::string t) {
    return {Kind::Text, std::move(t), {}, {}, 1, 0};
}
// The target defaults to empty, which is what "<a>help</a>" parses to; such a run is still a link
// and not text.
MarkupRun link(std::string t, std::string target = {}) {
    return {Kind::Link, std::move(t), std::move(target), {}, 1, 0};
}
// One part and index 0 stand for the whole image. "<i states.png 4 2>" gives parts 4 and index 2;
// the index counts from 0, so with 4 parts an index of 4 is already out of range.
MarkupRun image(std::string name, int parts = 1, int index = 0) {
    return {Kind::Image, {}, {}, std::move(name), parts, index};
}

// Each case pairs an input with the exact runs it must give. A tag that cannot be read goes back
// into the text around it, so "a <b> c" is one run and not three, and none of the malformed inputs
// here is an error.
TEST(Markup, ReadsTextLinksAndImagesAndLeavesWhatDoesNotReadAsText) {
    const struct {
        const char* in;
        std::vector<MarkupRun> runs;
    } cases[] = {
        {"", {}},
        {"plain", {text("plain")}},
        {"<i main-online.png>", {image("main-online.png")}},
        {"<i states.png 4 2> on", {image("states.png", 4, 2), text(" on")}},
        {"see <a>help</a>.", {text("see "), link("help"), text(".")}},
        {"<a http://x/y>site</a>", {link("site", "http://x/y")}},
        {"a <b> c", {text("a <b> c")}},             // an unknown tag is text
        {"1 < 2", {text("1 < 2")}},                 // a lone '<'
        {"<i x.png 4 4>", {text("<i x.png 4 4>")}}, // a slice that is not there
        {"<i x.png 0>", {text("<i x.png 0>")}},     // no slices
        {"<i>", {text("<i>")}},                     // no image
        {"<a>open", {link("open")}},                // unclosed: the link runs to the end
        {"</a>x", {text("</a>x")}},                 // a close without an open
        {"<a>x<a>y</a>", {link("x<a>y")}},          // links do not nest
        {"<a>x<i i.png>y</a>", {link("x"), image("i.png"), link("y")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(markup::parse(c.in), c.runs) << c.in;
    // Text and link runs are joined and images dropped: "see ", "help" and "!" with nothing in
    // place of i.png.
    EXPECT_EQ(markup::plainText(markup::parse("see <a>help</a><i i.png>!")), "see help!");
}

TEST(Label, AClickOnALinkRunCallsTheLinkActionWithItsTarget) {
    UiRig rig;
    Window w("w", {0, 0, 300, 100});
    auto label = std::make_shared<Label>("label", Rect{0, 0, 300, 20});
    w.contentView().addSubview(label);
    w.makeKeyAndOrderFront();
    label->setMarkup("<i i.png>ab<a http://t/>cd</a>");
    std::vector<std::string> clicked;
    label->setLinkAction([&](const std::string& t) { clicked.push_back(t); });
    // The mouse events take screen points, so the label's corner is carried through the window to
    // the screen once and each click is an offset from it.
    const Point origin = w.convertToScreen(label->convertToWindow({0, 0}));
    // The image is 16 wide, "ab" 14: the link starts at 30.
    for (double x : {5.0, 20.0, 33.0, 40.0, 50.0}) {
        // With "ab" 14 wide a letter is 7, so "cd" covers 30 to 44. The clicks at 33 and 40 hit
        // it; 5 is on the image, 20 on "ab" and 50 past the end, which leaves two calls.
        rig.app.mouse(EventType::MouseDown, {origin.x + x, origin.y + 5});
        rig.app.mouse(EventType::MouseUp, {origin.x + x, origin.y + 5});
    }
    EXPECT_EQ(clicked, (std::vector<std::string>{"http://t/", "http://t/"}));
    // The pass is ended before the canvas is read. The ASSERT then keeps ops()[0] off an empty
    // list, and std::get throws if the first op is not an image.
    rig.app.endPass();
    ASSERT_FALSE(label->canvas().ops().empty());
    EXPECT_EQ(std::get<ImageOp>(label->canvas().ops()[0]).image, "i.png");
}

// A pop-up's items and a combo's: selection by tag and index around hidden items, by code and by
// a person (the keys and the menu).
TEST(ItemList, HiddenItemsKeepTheirIndexesAndOnlyCodeChoosesThem) {
    UiRig rig;
    Window w("w", {100, 100, 300, 200});
    auto popup = std::make_shared<PopUpButton>("popup", Rect{10, 10, 120, 22});
    w.contentView().addSubview(popup);
    w.makeKeyAndOrderFront();
    ItemList& list = popup->list();
    for (auto [title, tag] : std::vector<std::pair<const char*, int>>{{"A", 10}, {"B", 20}, {"C", 30}, {"D", 40}})
        list.add(title, tag);
    // B at index 1 is hidden and C at index 2 is disabled, which leaves A and D as the items a
    // person can choose.
    list.setHidden(1, true);
    list.setEnabled(2, false);
    int actions = 0;
    // This counts a person's choices: the steps that select by code expect the number unchanged.
    popup->setAction([&](PopUpButton&) { ++actions; });

    // ok is the answer expected from act; index, tag and actions are the state expected after it.
    // actions is a running total, not the count for one step.
    struct Step {
        const char* what;
        std::function<bool()> act;
        bool ok;
        int index, tag, actions;
    };
    // The steps share one list and one counter and carry on from each other, so their order
    // matters: Down starts from the hidden item that the first step selected.
    const Step steps[] = {
        {"code selects the hidden item by tag", [&] { return list.selectTag(20); }, true, 1, 20, 0},
        {"its index did not move", [&] { return list.item(1).title == "B"; }, true, 1, 20, 0},
        {"Down skips the disabled item",
         [&] {
             // From 1 the next index is 2, which is disabled, so the selection lands on 3 with tag
             // 40. The action has run by the time the key call returns.
             rig.app.key(EventType::KeyDown, Key::Down);
             return true;
         },
         true, 3, 40, 1},
        {"Up skips the disabled and the hidden item",
         [&] {
             // From 3 the way up passes 2, disabled, and 1, hidden, and ends at 0 with tag 10.
             rig.app.key(EventType::KeyDown, Key::Up);
             return true;
         },
         true, 0, 10, 2},
        {"a person cannot choose the hidden item", [&] { return popup->userSelect(1); }, false, 0, 10, 2},
        {"nor the disabled one", [&] { return popup->userSelect(2); }, false, 0, 10, 2},
        {"code selects by index", [&] { return list.selectIndex(2); }, true, 2, 30, 2},
        {"an unknown tag leaves the selection", [&] { return list.selectTag(99); }, false, 2, 30, 2},
        {"an insert before keeps it on its item",
         [&] {
             // The new item pushes C from index 2 to 3. The selected index follows, the tag stays
             // 30 and no action runs. The list is now Z, A, B, C, D, and the menu rows further
             // down go by these new indexes.
             list.insert(0, {"Z", 5});
             return true;
         },
         true, 3, 30, 2},
    };
    // Keys go to the first responder, so Down and Up reach the pop-up only once it has the focus.
    ASSERT_TRUE(w.makeFirstResponder(popup.get()));
    for (const auto& s : steps) {
        // act() has to run before the three checks below, which read what it changed.
        EXPECT_EQ(s.act(), s.ok) << s.what;
        EXPECT_EQ(list.selectedIndex(), s.index) << s.what;
        EXPECT_EQ(list.selectedTag(), s.tag) << s.what;
        EXPECT_EQ(actions, s.actions) << s.what;
    }

    // The menu a click opens has a row for every shown item, named by index; a click on one is
    // posted: the action runs on the next pass.
    Driver d(rig.app);
    ASSERT_TRUE(d.click("w/popup"));
    ASSERT_NE(popup->menu(), nullptr);
    ASSERT_TRUE(popup->menu()->isOpen());
    EXPECT_EQ(d.find("popup.menu/item2"), nullptr); // the hidden "B"
    ASSERT_TRUE(d.click("popup.menu/item3"));       // disabled "C": the click goes nowhere
    EXPECT_TRUE(popup->menu()->isOpen());
    ASSERT_TRUE(d.click("popup.menu/item4")) << d.lastError();
    EXPECT_FALSE(popup->menu()->isOpen());
    // The menu has closed but the selection is still C at 3: the choice waits for the pass that
    // advance gives it, then D at 4 is selected and the action count goes from 2 to 3.
    EXPECT_EQ(list.selectedIndex(), 3);
    d.advance(0.01);
    EXPECT_EQ(list.selectedIndex(), 4);
    EXPECT_EQ(list.selectedTag(), 40);
    EXPECT_EQ(actions, 3);
}

TEST(ItemList, AComboShowsTheChosenTitleAndFollowsTypedText) {
    UiRig rig;
    Window w("w", {0, 0, 300, 200});
    auto combo = std::make_shared<ComboBox>("combo", Rect{10, 10, 150, 22});
    w.contentView().addSubview(combo);
    w.makeKeyAndOrderFront();
    combo->list().add("Low", 1);
    combo->list().add("High", 2);
    combo->list().add("Secret", 3);
    combo->list().setHidden(2, true);
    // This 2 is the tag of "High", which sits at index 1; the 2 in the line above is the index of
    // "Secret".
    combo->list().selectTag(2);
    EXPECT_EQ(combo->text(), "High");
    Driver d(rig.app);
    ASSERT_TRUE(d.click("w/combo.text"));
    // With the old text selected, typing replaces it. Otherwise "Low" would be mixed with "High"
    // and match no title.
    combo->field().selectAll();
    ASSERT_TRUE(d.type("Low"));
    EXPECT_EQ(combo->list().selectedIndex(), 0);
    combo->field().selectAll();
    ASSERT_TRUE(d.type("Secret")); // typing a hidden item's title does not choose it
    // -1 means that no item is selected: the earlier match on "Low" does not outlast the text that
    // made it.
    EXPECT_EQ(combo->list().selectedIndex(), -1);
}

TEST(Button, ClicksCycleTheStateByKind) {
    UiRig rig;
    Window w("w", {0, 0, 400, 200});
    w.makeKeyAndOrderFront();
    auto add = [&](const char* name, ButtonKind kind, double x) {
        auto b = std::make_shared<Button>(name, Rect{x, 10, 60, 20}, kind);
        w.contentView().addSubview(b);
        return b;
    };
    auto push = add("push", ButtonKind::Push, 0);
    auto check = add("check", ButtonKind::Check, 70);
    auto tri = add("tri", ButtonKind::Check, 140);
    // Same kind as check, but with a third state in its cycle.
    tri->setAllowsMixedState(true);
    auto r1 = add("r1", ButtonKind::Radio, 210);
    auto r2 = add("r2", ButtonKind::Radio, 280);
    int actions = 0;
    for (auto* b : {push.get(), check.get(), tri.get(), r1.get(), r2.get()})
        b->setAction([&](Button&) { ++actions; });
    Driver d(rig.app);
    // Clicks the button at path the given number of times and notes the state after each click, so
    // "on off on " stands for three clicks on a check button that began off.
    auto states = [&](const std::string& path, int clicks) {
        std::string out;
        for (int i = 0; i < clicks; ++i) {
            EXPECT_TRUE(d.click(path));
            out += buttonStateName(dynamic_cast<Button*>(d.find(path))->state());
            out += ' ';
        }
        return out;
    };
    // A push button keeps no state: it is off again after each click, though its action runs.
    EXPECT_EQ(states("w/push", 2), "off off ");
    EXPECT_EQ(states("w/check", 3), "on off on ");
    // The fourth click shows the cycle closing: On, Mixed, Off and On again.
    EXPECT_EQ(states("w/tri", 4), "on mixed off on ");
    // A click on a radio button that is already on leaves it on; it takes another one to turn it
    // off.
    EXPECT_EQ(states("w/r1", 2), "on on ");
    EXPECT_EQ(states("w/r2", 1), "on ");
    // No group object ties r1 to r2. They are radio buttons in the same content view, and the
    // click on r2 turned r1 off.
    EXPECT_EQ(r1->state(), ButtonState::Off);
    // 2 + 3 + 4 + 2 + 1 clicks. The second click on r1 counts although its state stayed the same,
    // while r1 being turned off by r2 adds nothing.
    EXPECT_EQ(actions, 12);
    // Code sets without an action; Mixed only where allowed.
    check->setState(ButtonState::Mixed);
    // The third click left check On, and without the mixed state allowed it reads On here and not
    // Mixed.
    EXPECT_EQ(check->state(), ButtonState::On);
    EXPECT_EQ(actions, 12);
    // A press that leaves the button before the release is no click.
    const Point c = d.screenCentre(*push);
    rig.app.mouse(EventType::MouseDown, c);
    // The button is 60 by 20, so a point 100 right of and 100 below its centre is well outside it.
    rig.app.mouse(EventType::MouseDragged, {c.x + 100, c.y + 100});
    rig.app.mouse(EventType::MouseUp, {c.x + 100, c.y + 100});
    EXPECT_EQ(actions, 12);
    // A disabled button takes no click.
    check->setEnabled(false);
    EXPECT_FALSE(check->performClick());
}

TEST(RadioGroup, ADisabledCellRefusesAClick) {
    UiRig rig;
    Window w("w", {0, 0, 400, 200});
    // Two rows of two columns, numbered along the rows: index 2 is row 1, column 0, and index 3 is
    // row 1, column 1.
    auto group = std::make_shared<RadioGroup>("modes", Rect{0, 0, 200, 40}, 2, 2);
    w.contentView().addSubview(group);
    w.makeKeyAndOrderFront();
    group->setCellEnabled(3, false);
    int actions = 0;
    group->setAction([&](RadioGroup&) { ++actions; });
    // Clicks the middle of a cell. cellRect is in the group's own coordinates, so the point goes
    // through the window to the screen before the mouse events use it.
    auto clickCell = [&](int i) {
        const Rect r = group->cellRect(i);
        const Point p = w.convertToScreen(group->convertToWindow(r.centre()));
        rig.app.mouse(EventType::MouseDown, p);
        rig.app.mouse(EventType::MouseUp, p);
    };
    clickCell(2);
    EXPECT_EQ(group->selectedRow(), 1);
    EXPECT_EQ(group->selectedColumn(), 0);
    clickCell(3);
    // Cell 3 is disabled, so the selection stays on 2 and the action count does not move.
    EXPECT_EQ(group->selectedIndex(), 2);
    clickCell(2);
    EXPECT_EQ(actions, 1);                // a click on the selected cell is no change
    EXPECT_TRUE(group->selectCell(1, 1)); // code may choose a disabled cell
    EXPECT_EQ(group->selectedIndex(), 3);
    // Rows are 0 and 1 here, so row 2 is refused.
    EXPECT_FALSE(group->selectCell(2, 0));
}

// A login window with two fields and a default button. rig is declared before w, so it is built
// first and destroyed last, and the application in it outlives the window.
struct FieldRig {
    FieldRig() : w("login", {0, 0, 400, 200}) {
        user = std::make_shared<TextField>("user", Rect{10, 10, 200, 22});
        password = std::make_shared<TextField>("password", Rect{10, 40, 200, 22});
        password->setSecure(true);
        ok = std::make_shared<Button>("ok", Rect{10, 80, 80, 24});
        ok->setDefault(true);
        // The fields and the button have different types, so the list names their common base for
        // the loop to add them.
        for (auto v : std::vector<std::shared_ptr<View>>{user, password, ok})
            w.contentView().addSubview(v);
        w.makeKeyAndOrderFront();
    }
    UiRig rig;
    Window w;
    std::shared_ptr<TextField> user, password;
    std::shared_ptr<Button> ok;
};

TEST(TextField, TypingEditsWithinTheLimitAndReturnAndFocusLossRunTheirActions) {
    FieldRig f;
    std::vector<std::string> log;
    f.user->setMaxLength(5);
    // Runs once for each character that goes in, with the text as it stands after it. A character
    // cut by the limit gives no entry.
    f.user->setTextChangedAction([&](TextField& t) { log.push_back("changed " + t.value()); });
    f.user->setEndEditingAction([&](TextField& t) { log.push_back("end " + t.value()); });
    f.ok->setAction([&](Button&) { log.push_back("ok"); });
    Driver d(f.rig.app);
    ASSERT_TRUE(d.click("login/user"));
    ASSERT_TRUE(d.type("ab"));
    // Moves the caret between "a" and "b", so that what follows is inserted in the middle and not
    // appended.
    ASSERT_TRUE(d.key(Key::Left));
    ASSERT_TRUE(d.type("\xc3\xa9xyz")); // "é" is one character: the limit of 5 cuts "z"
    EXPECT_EQ(f.user->value(), "a\xc3\xa9xyb");
    // Takes out the character before the caret, "y", and not the last one in the field.
    ASSERT_TRUE(d.key(Key::Backspace));
    EXPECT_EQ(f.user->value(), "a\xc3\xa9xb");
    ASSERT_TRUE(d.key(Key::Return)); // no Return action: the default button
    // The field still has the focus after Return, so "c" goes in at the caret, before "b".
    ASSERT_TRUE(d.type("c"));
    ASSERT_TRUE(d.key(Key::Tab)); // on to the next field: the editing ends
    EXPECT_EQ(f.w.firstResponder(), f.password.get());
    // The literal is split before "b" because b is a hex digit and would be read as part of the
    // \xa9 escape; the compiler joins the pieces again. Before "x" no split is needed. Return and
    // Tab each log an "end", and on Return it comes before "ok".
    EXPECT_EQ(log, (std::vector<std::string>{"changed a", "changed ab",
                                             "changed a\xc3\xa9"
                                             "b",
                                             "changed a\xc3\xa9xb", "changed a\xc3\xa9xyb", "changed a\xc3\xa9xb",
                                             "end a\xc3\xa9xb", "ok", "changed a\xc3\xa9xcb", "end a\xc3\xa9xcb"}));
    // The first 5 characters of the value are kept and the rest is dropped.
    f.user->setValue("toolongvalue"); // code is held to the limit too
    EXPECT_EQ(f.user->value(), "toolo");
}

TEST(Button, ReturnInTheWindowClicksTheDefaultButtonWhileItIsEnabled) {
    FieldRig f;
    // The rig's window has a default button but does not act on Return by itself; this call gives
    // it that key.
    installDefaultButtonKey(f.w);
    int clicks = 0;
    f.ok->setAction([&](Button&) { ++clicks; });
    Driver d(f.rig.app);
    ASSERT_TRUE(d.key(Key::Return)); // no first responder: the window takes it
    EXPECT_EQ(clicks, 1);
    f.ok->setEnabled(false);
    // The key is still delivered, but a disabled default button gets no click and defaultButton
    // answers null for it.
    ASSERT_TRUE(d.key(Key::Return));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(defaultButton(f.w), nullptr);
}

TEST(TextField, ASecureFieldsTextReachesNoDumpJournalDrawingOrLog) {
    FieldRig f;
    std::vector<Change> journal;
    // The sink is handed a batch of changes at a time, so the batches are appended and the whole
    // run can be searched at the end.
    f.rig.app.setJournalSink([&](const std::vector<Change>& c) { journal.insert(journal.end(), c.begin(), c.end()); });
    vq::test::TempDir dir("ui-secure");
    const std::string dumpFile = dir.file("model.json");
    // The quotes keep the space inside the typed text. The model is dumped twice, to the file and
    // to "-", and both the file and the captured output are searched below.
    std::istringstream script("click login/password\ntype \"hunter2 pass\"\nkey Return\ndump " + dumpFile +
                              "\ndump -\n");
    // Capturing starts before the driver exists, so whatever it prints while the script runs is
    // caught.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Driver d(f.rig.app);
    const auto r = d.runScript(script);
    // Fetching the text also ends the capture. This comes before the first ASSERT so that a
    // failure message is not swallowed.
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok) << r.error;
    // Ends the pass so that the drawing and the journal are brought up to date before they are
    // searched.
    f.rig.app.endPass();
    EXPECT_EQ(f.password->value(), "hunter2 pass"); // the program reads it
    const std::string dump = vq::test::readFile(dumpFile) + d.dump();
    // Shows that the field is in the dump at all; without this the search below would also pass on
    // a dump that left it out.
    ASSERT_NE(dump.find("\"SecureTextField\""), std::string::npos);
    // "hunter" is only the start of the typed text, so a shortened copy would be found as well.
    EXPECT_EQ(dump.find("hunter"), std::string::npos);
    EXPECT_EQ(out.find("hunter"), std::string::npos);
    // The ops are of several kinds; get_if gives null for those that are not text, and they are
    // passed over.
    for (const auto& op : f.password->canvas().ops())
        if (const auto* t = std::get_if<TextOp>(&op)) {
            EXPECT_EQ(t->text.find("hunter"), std::string::npos);
        }
    // The journal tells a backend that the text changed, never what it is.
    bool textChanged = false;
    for (const auto& c : journal)
        textChanged |= c.object == f.password.get() && c.property == Property::Text;
    EXPECT_TRUE(textChanged);
    View::State state;
    f.password->describe(state);
    for (const auto& [k, v] : state)
        EXPECT_EQ(v.find("hunter"), std::string::npos) << k;
    // The same field not secure shows its text: the test above can see a leak.
    f.password->setSecure(false);
    EXPECT_NE(d.dump().find("hunter2 pass"), std::string::npos);
}

TEST(Slider, PressDragWheelAndKeysSetTheValueWithinItsRange) {
    UiRig rig;
    Window w("w", {0, 0, 400, 200});
    // The range of 0 to 10 lies over a width of 100, so 10 across is one unit of value, which is
    // also the step set below.
    auto s = std::make_shared<Slider>("volume", Rect{0, 0, 100, 20}, 0, 10);
    s->setStep(1);
    w.contentView().addSubview(s);
    w.makeKeyAndOrderFront();
    std::vector<double> seen;
    s->setAction([&](Slider& sl) { seen.push_back(sl.value()); });
    Driver d(rig.app);
    // The drag presses at the middle, which sets 5, then moves 20 in two parts of 10, giving 6 and
    // 7.
    ASSERT_TRUE(d.drag("w/volume", 20, 0, 2)); // from the middle (5) to 7
    EXPECT_DOUBLE_EQ(s->value(), 7);
    ASSERT_TRUE(d.wheel("w/volume", 1));
    EXPECT_DOUBLE_EQ(s->value(), 8);
    ASSERT_TRUE(d.key(Key::Right));
    ASSERT_TRUE(d.key(Key::Right));
    ASSERT_TRUE(d.key(Key::Right)); // stops at the maximum
    EXPECT_DOUBLE_EQ(s->value(), 10);
    // The press, two moves, one wheel notch and two Right keys make six calls. The third Right
    // leaves the value at 10 and so runs no action.
    EXPECT_EQ(seen, (std::vector<double>{5, 6, 7, 8, 9, 10}));
    s->setContinuous(false);
    seen.clear();
    // The press is at the middle again, wherever the value was: 5 less 30 across is 2. With
    // continuous off, the values passed on the way are not reported.
    ASSERT_TRUE(d.drag("w/volume", -30, 0, 3));
    EXPECT_EQ(seen, (std::vector<double>{2})); // once, on release
}

TEST(Box, TheStandardBorderUntilOneOfItsOwnAndAWidthOf0DrawsNone) {
    UiRig rig;
    Box box("frame", {0, 0, 40, 30});
    // Redraws the box and returns copies of its fills, so each call shows the border as it is set
    // at that moment.
    auto fills = [&] {
        box.displayNow();
        std::vector<FillOp> out;
        for (const DrawOp& op : box.canvas().ops())
            if (auto* f = std::get_if<FillOp>(&op)) out.push_back(*f);
        return out;
    };
    EXPECT_FALSE(box.hasOwnBorder());
    std::vector<FillOp> edges = fills();
    ASSERT_EQ(edges.size(), 4u);
    // The standard border is 1 wide, so the top edge is the full 40 by 1.
    EXPECT_EQ(edges[0], (FillOp{{0, 0, 40, 1}, Box::kStandardBorderColour}));
    View::State state;
    box.describe(state);
    // A box with the standard border describes nothing; entries appear once it has a border of its
    // own.
    EXPECT_TRUE(state.empty());

    const Colour blue{0, 186 / 255.0, 238 / 255.0, 1};
    box.setBorderColour(blue);
    box.setBorderWidth(2);
    EXPECT_TRUE(box.hasOwnBorder());
    edges = fills();
    ASSERT_EQ(edges.size(), 4u);
    // Top, bottom, left and right, inside the box and not overlapping.
    EXPECT_EQ(edges[0], (FillOp{{0, 0, 40, 2}, blue}));
    // The bottom edge starts at 30 - 2 = 28. The sides run between the two, from 2 for 30 - 2 * 2
    // = 26, and the right one starts at 40 - 2 = 38.
    EXPECT_EQ(edges[1], (FillOp{{0, 28, 40, 2}, blue}));
    EXPECT_EQ(edges[2], (FillOp{{0, 2, 2, 26}, blue}));
    EXPECT_EQ(edges[3], (FillOp{{38, 2, 2, 26}, blue}));
    box.describe(state);
    // The same state was empty above, so both entries come from the colour and the width set
    // since.
    EXPECT_EQ(state.size(), 2u);

    box.setBorderWidth(0);
    EXPECT_TRUE(fills().empty());
    box.setBorderWidth(-3);
    // A negative width is held at 0.
    EXPECT_EQ(box.borderWidth(), 0);
    box.setBorderWidth(100); // never more than half the box
    edges = fills();
    ASSERT_EQ(edges.size(), 4u);
    // Half of the height of 30. The box still draws four fills at this width.
    EXPECT_EQ(edges[0].rect.height, 15);
}

TEST(ImageView, TakesANameAFileOrSharedPixelsThatHoldWhatTheirSizesSay) {
    UiRig rig;
    ImageView v("picture", {0, 0, 64, 48});
    // source() tells which kind of picture was set last. The test makes no file at the path used
    // below, so setting it does not depend on one being there.
    v.setImageNamed("DefaultCapture.png");
    EXPECT_EQ(v.source(), ImageView::Source::Resource);
    v.setImageFile("/tmp/shot.jpg");
    EXPECT_EQ(v.source(), ImageView::Source::File);
    // Room for exactly 8 rows of 16 BGR pixels: a row is 16 * 3 = 48 bytes and the stride 52, so 7
    // strides and a last row without padding make 412.
    auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(16 * 3 + 4) * 7 + 16 * 3);
    // The first case needs just those 412 bytes. A stride of 47 is shorter than a row of 48, 9
    // rows would need 8 * 52 + 48 = 464, and a width of 0 or a negative height is refused.
    const struct {
        int w, h, stride;
        bool ok;
    } cases[] = {{16, 8, 52, true}, {16, 8, 47, false}, {16, 9, 52, false}, {0, 8, 52, false}, {16, -1, 52, false}};
    // Counts accepted pictures only: a refused one must leave the view's frame counter as it was.
    uint64_t frames = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(v.setPixels({bytes, c.w, c.h, c.stride, PixelFormat::BGR24}), c.ok) << c.w << "x" << c.h;
        if (c.ok) ++frames;
        EXPECT_EQ(v.frameCounter(), frames);
    }
    EXPECT_EQ(v.source(), ImageView::Source::Pixels);
    EXPECT_EQ(v.pixels().format, PixelFormat::BGR24);
    EXPECT_EQ(v.pixels().bytes.get(), bytes.get()); // shared, not copied
}

TEST(Containers, TabsShowOneViewSpinnersTurnAndScrollViewsStayInBounds) {
    UiRig rig;
    Window w("w", {0, 0, 400, 300});
    w.makeKeyAndOrderFront();
    auto tabs = std::make_shared<TabView>("tabs", Rect{0, 0, 400, 200});
    w.contentView().addSubview(tabs);
    // The tabs are given no view, yet each can be found below by its identifier. The first one
    // added becomes the selected one.
    tabs->addTab("name", "Name", nullptr);
    tabs->addTab("time", "Date and time", nullptr);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    Driver d(rig.app);
    EXPECT_TRUE(d.isShown("w/tabs/name"));
    EXPECT_FALSE(d.isShown("w/tabs/time"));
    // Clicks the tab itself, not its content, to switch as a person would.
    const Rect second = tabs->tabRect(1);
    const Point p = w.convertToScreen(tabs->convertToWindow(second.centre()));
    rig.app.mouse(EventType::MouseDown, p);
    rig.app.mouse(EventType::MouseUp, p);
    EXPECT_EQ(tabs->identifier(tabs->selectedIndex()), "time");
    EXPECT_TRUE(d.isShown("w/tabs/time"));
    EXPECT_FALSE(d.isShown("w/tabs/name"));

    auto spinner = std::make_shared<Spinner>("spin", Rect{0, 210, 16, 16});
    w.contentView().addSubview(spinner);
    EXPECT_FALSE(d.isShown("w/spin"));
    spinner->startAnimation();
    d.advance(0.5);
    // Half a second brings 6 steps, or 12 a second. Once stopped, the spinner keeps this phase and
    // hides.
    EXPECT_EQ(spinner->phase(), 6);
    spinner->stopAnimation();
    d.advance(0.5);
    EXPECT_EQ(spinner->phase(), 6);
    EXPECT_FALSE(d.isShown("w/spin"));

    auto scroll = std::make_shared<ScrollView>("scroll", Rect{200, 210, 100, 50});
    scroll->setDocumentView(std::make_shared<View>("doc", Rect{0, 0, 100, 130}));
    w.contentView().addSubview(scroll);
    // A wheel of -5 moves the view 50 down the document, 10 for each unit.
    ASSERT_TRUE(d.wheel("w/scroll", -5));
    EXPECT_EQ(scroll->offset(), (Point{0, 50}));
    ASSERT_TRUE(d.wheel("w/scroll", -5));
    // The document is 130 tall in a view of 50, so the offset ends at 80; the second wheel alone
    // would have made it 100.
    EXPECT_EQ(scroll->offset(), (Point{0, 80})); // the document's end
    // Scrolling moves the document's frame up by the offset.
    EXPECT_EQ(scroll->documentView()->frame().y, -80);
}

TEST(Menu, APopUpClosesOnAChoiceEscapeOrFocusLossAndPostsTheChoice) {
    UiRig rig;
    Window w("w", {0, 0, 400, 300});
    w.makeKeyAndOrderFront();
    std::vector<MenuItem> items(4);
    items[0] = MenuItem::titled("open", "Open", 1);
    items[1] = MenuItem::separatorItem();
    items[2] = MenuItem::titled("hidden", "Hidden", 3);
    items[2].hidden = true;
    items[3] = MenuItem::titled("delete", "Delete", 4);
    Driver d(rig.app);
    std::vector<int> heard;
    // Opens near the bottom right corner of the screen, where the menu has no room unless it is
    // moved back. The callback gets the item's index: "Delete" is heard as 3, not as its tag 4.
    auto open = [&](PopUpMenu& m) { m.popUp({1900, 1070}, [&](int i) { heard.push_back(i); }); };

    PopUpMenu m(items);
    open(m);
    ASSERT_TRUE(m.isOpen());
    // An open menu's window takes the key status, which is why another window becoming key closes
    // it.
    EXPECT_EQ(rig.app.keyWindow(), m.window());
    // Placed inside the screen's visible area: two rows and a separator tall.
    EXPECT_LE(m.window()->frame().right(), 1920);
    // The hidden item takes no height.
    EXPECT_EQ(m.window()->frame().height, 2 * PopUpMenu::kRowHeight + PopUpMenu::kSeparatorHeight);
    EXPECT_EQ(d.find("menu/hidden"), nullptr);
    EXPECT_FALSE(m.choose(2));
    ASSERT_TRUE(d.click("menu/delete"));
    EXPECT_FALSE(m.isOpen());
    EXPECT_TRUE(heard.empty()); // posted
    d.advance(0.01);
    EXPECT_EQ(heard, (std::vector<int>{3}));

    open(m);
    ASSERT_TRUE(d.key(Key::Escape));
    // Reopened before the first dismissal is delivered. Both dismissals are kept and heard in the
    // pass further down.
    open(m);
    w.makeKeyAndOrderFront(); // focus loss
    EXPECT_FALSE(m.isOpen());
    d.advance(0.01);
    EXPECT_EQ(heard, (std::vector<int>{3, PopUpMenu::kDismissed, PopUpMenu::kDismissed}));

    // A menu that goes before its choice is delivered tells nobody.
    auto gone = std::make_unique<PopUpMenu>(items);
    open(*gone);
    // The choice is posted and the menu destroyed before the pass that would deliver it, so heard
    // stays at three entries.
    gone->choose(0);
    gone.reset();
    d.advance(0.01);
    EXPECT_EQ(heard.size(), 3u);
}

TEST(Menu, TheApplicationMenuShowsAboutAndQuitEnds) {
    UiRig rig;
    int about = 0;
    ApplicationMenu menu(rig.app, "CamPilot", [&] { ++about; });
    const auto items = menu.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].title, "About CamPilot");
    EXPECT_EQ(items[2].title, "Quit CamPilot");
    // perform answers whether it knew the command, as the 99 below shows; only Quit ends the
    // application.
    EXPECT_TRUE(menu.perform(ApplicationMenu::About));
    EXPECT_EQ(about, 1);
    EXPECT_FALSE(rig.app.isTerminated());
    EXPECT_FALSE(menu.perform(99));
    EXPECT_TRUE(menu.perform(ApplicationMenu::Quit));
    EXPECT_TRUE(rig.app.isTerminated());
}

} // namespace
} // namespace vq::ui
