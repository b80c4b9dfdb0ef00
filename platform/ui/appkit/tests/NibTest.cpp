// Interface files: outlets and actions by member name, named load failures, cell views loaded
// again with awakeFromNib again, sheets and alerts with completions, and the folder check.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "AppKitRig.h"
#include "ui/Driver.h"
#include "ui/appkit/Animator.h"

namespace vq::ui::appkit {
namespace {

using idioms::IdiomsCellView;
using idioms::IdiomsWindowController;
using test::AppKitRig;

// Showing the window is what makes the controller load its file. The load is checked with EXPECT,
// not ASSERT, so a failed load prints its reason and the controller is still returned; callers
// that need the window assert on it themselves.
std::shared_ptr<IdiomsWindowController> openIdioms(AppKitRig&) {
    auto c = std::make_shared<IdiomsWindowController>();
    c->showWindow();
    EXPECT_TRUE(c->loadResult().ok()) << c->loadResult().failure;
    return c;
}

TEST(Nib, TheIdiomsFileBindsEveryOutletAndWiresTheControls) {
    AppKitRig rig;
    auto c = openIdioms(rig);
    Window* w = c->window();
    ASSERT_NE(w, nullptr);
    // The outlets have different types, so they are compared as plain addresses; one left null
    // means the file did not bind that member.
    for (const void* outlet : std::initializer_list<const void*>{c->outline, c->quality, c->mirror, c->mode, c->alias,
                                                                 c->tabs, c->stage, c->panel})
        EXPECT_NE(outlet, nullptr);
    EXPECT_EQ(c->nibContents().windows.size(), 2u); // the panel comes from the same file
    EXPECT_FALSE(c->panel->isVisible());
    EXPECT_EQ(c->panel->level(), WindowLevel::Floating);
    EXPECT_EQ(w->style(), unsigned(Titled | Closable | Resizable));

    // Pop-up tags and a hidden item a person cannot choose.
    ItemList& items = c->quality->list();
    EXPECT_EQ(items.selectedTag(), 2);
    // The choice goes by index, so the tag is looked up first. The refused choice of tag 9 must
    // also send no action: the log checked at the end opens with quality:3.
    EXPECT_FALSE(c->quality->userSelect(items.indexOfTag(9)));
    EXPECT_TRUE(c->quality->userSelect(items.indexOfTag(3)));
    // Three states, from mixed; a matrix cell; Return and end of editing.
    EXPECT_EQ(c->mirror->state(), ButtonState::Mixed);
    // The button starts mixed, and one click takes it to off, which the log records as mirror:off.
    rig.click(*c->mirror);
    // The click point is the centre of the second cell in the matrix's own coordinates, hence
    // mode:1 in the log.
    rig.click(*c->mode, c->mode->cellRect(1).centre());
    // Keys go to the first responder, so the typing below means nothing unless the field accepts
    // the focus.
    ASSERT_TRUE(w->makeFirstResponder(c->alias));
    rig.model.key(EventType::KeyDown, Key::None, "P");
    rig.model.key(EventType::KeyDown, Key::Return); // the edit ends, then the Return action
    // Return has already ended the edit, so giving up the focus must not report it again: the log
    // holds aliasEdited once.
    w->makeFirstResponder(nullptr);
    // A first-responder action finds the controller at the end of the window's chain.
    rig.click(*w->findView("showPanel"));
    EXPECT_TRUE(c->panel->isVisible());
    rig.click(*c->panel->findView("closePanel"));
    EXPECT_FALSE(c->panel->isVisible());
    // The whole log is compared in order, so an extra, missing or swapped action fails here, even
    // if each control ended in the right state.
    EXPECT_EQ(c->log, (std::vector<std::string>{"quality:3", "mirror:off", "mode:1", "aliasEdited:P", "alias:P",
                                                "panel", "closePanel"}));
}

TEST(Nib, FramesAreAppKitCoordinatesInTheirSuperview) {
    AppKitRig rig;
    auto c = openIdioms(rig);
    Window* w = c->window();
    // The file's 480 x 360 at (200, 200) from the screen's bottom left is the content; the frame
    // adds the 22 point title bar on top. The pop-up is 24 high at y 300 in that content view,
    // whose bottom is the window's.
    EXPECT_EQ(frameOf(*w), (Rect{200, 200, 480, 360 + Window::kTitleBarHeight}));
    EXPECT_EQ(contentRectOf(*w), (Rect{200, 200, 480, 360}));
    // View frames count from the top left of the window, so the content starts one title bar down,
    // while contentRectOf above counts from the bottom left of the screen.
    EXPECT_EQ(w->contentView().frame(), (Rect{0, Window::kTitleBarHeight, 480, 360}));
    // The file's y of 300 plus the height of 24 puts the pop-up's top edge at 324 from the bottom;
    // in a content view 360 high that is 360 - 324 = 36 from the top.
    EXPECT_EQ(c->quality->frame(), (Rect{220, 360 - 324, 160, 24}));
    // The outline at the content's top starts right under the title strip, not beneath it.
    EXPECT_EQ(w->findView("outlineScroll")->convertToWindow({0, 0}), (Point{0, Window::kTitleBarHeight}));
    EXPECT_EQ(frameInSuperview(*c->quality), (Rect{220, 300, 160, 24}));
    const Point inWindow = convertPointToWindow(*c->quality, {0, 0});
    EXPECT_EQ(inWindow, (Point{220, 300}));
    EXPECT_EQ(convertPointFromWindow(*c->quality, inWindow), (Point{0, 0}));
    // The window's bottom left is at (200, 200) on the screen, so (220, 300) becomes (420, 500).
    // The title bar plays no part, as it lies above the content.
    EXPECT_EQ(convertPointToScreen(*w, inWindow), (Point{420, 500}));
    EXPECT_EQ(convertPointFromScreen(*w, {420, 500}), inWindow);
    // A flipped cell measures its subviews from its top left.
    auto* cell = dynamic_cast<IdiomsCellView*>(c->outline->rowView(1)->subviews().front().get());
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(isFlipped(*cell));
    EXPECT_EQ(cell->text->frame(), (Rect{22, 4, 170, 16}));
    // Just x is compared: the y of a view's own origin depends on whether that view is flipped,
    // and the label and the cell can differ in that.
    EXPECT_EQ(convertPointToWindow(*cell->text, {0, 0}).x, convertPointToWindow(*cell, {22, 4}).x);
}

TEST(Nib, TheOutlineShowsTwoGroupsWithCellsFromTheirFileAwakenedAtEveryLoad) {
    AppKitRig rig;
    auto c = openIdioms(rig);
    OutlineView& o = *c->outline;
    // Two groups and three children make five rows only when both groups are expanded, so this
    // also checks that they open expanded.
    ASSERT_EQ(o.numberOfRows(), 5);
    std::vector<std::string> texts;
    for (int row = 0; row < o.numberOfRows(); ++row) {
        auto* cell = dynamic_cast<IdiomsCellView*>(o.rowView(row)->subviews().front().get());
        // A cell that could not be loaded shows up as a null cast here, and the controller's last
        // cell load tells why.
        ASSERT_NE(cell, nullptr) << c->lastCellLoad.failure;
        texts.push_back(cell->text->text() + "/" + cell->icon->imageName());
    }
    EXPECT_EQ(texts,
              (std::vector<std::string>{"LAN/group", "Porch/camera", "Garage/camera", "Cloud/group", "Office/camera"}));
    EXPECT_TRUE(o.rowView(0)->isGroupRow());
    // This is a lower bound because the outline may ask for a row's cell more than once; the next
    // check ties the awakenings to the exact number of loads.
    EXPECT_GE(c->cellLoads, 5);
    EXPECT_EQ(c->awakenings, 1 + c->cellLoads); // the window's file, then once per cell file
    const int loadsBefore = c->cellLoads;
    // An item is identified by the address of its node in the controller's groups, so the same
    // element must be passed, not a copy. It is the child of the second group, which is row 4.
    o.reloadItem(&c->groups[1].children[0]);
    EXPECT_GT(c->cellLoads, loadsBefore);
    EXPECT_EQ(c->awakenings, 1 + c->cellLoads);
    // The row is asked for its cell again, since the reload made a new one and a pointer kept from
    // before could be stale.
    auto* again = dynamic_cast<IdiomsCellView*>(o.rowView(4)->subviews().front().get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text->text(), "Office");
}

TEST(Nib, SheetsAndAlertsRunWhatFollowedInTheirCompletions) {
    AppKitRig rig;
    // The answers are scripted before the clicks and used in order: the first open gets the path,
    // the second is cancelled, and the alert is answered by the title of its button.
    rig.alerts->answerChooser({"/srv/fw/camera.bin"})
        .cancelChooser()
        .answerAlertButton("Remove", "Its recordings stay on the card.");
    auto c = openIdioms(rig);
    Window* w = c->window();
    rig.click(*w->findView("open"));
    rig.click(*w->findView("open"));
    rig.click(*w->findView("warn"));
    // The first button of an alert reports 1000 and the next one 1001, as in AppKit, so Remove
    // gives alert:1000.
    EXPECT_EQ(c->log, (std::vector<std::string>{"open:/srv/fw/camera.bin", "open:cancel", "alert:1000"}));
    ASSERT_EQ(rig.alerts->choosersShown.size(), 2u);
    EXPECT_TRUE(rig.alerts->choosersShown[0].sheet);
    EXPECT_EQ(rig.alerts->choosersShown[0].owner, w);
    EXPECT_EQ(rig.alerts->choosersShown[0].kind, ChooserKind::OpenFile);
    ASSERT_EQ(rig.alerts->alertsShown.size(), 1u);
    EXPECT_EQ(rig.alerts->alertsShown[0].title, "Remove the camera?");
    EXPECT_EQ(rig.alerts->alertsShown[0].buttons, (std::vector<std::string>{"Remove", "Cancel"}));
    // An empty list means that no dialog appeared without an answer waiting for it.
    EXPECT_TRUE(rig.unscripted.empty());
}

TEST(Nib, AnAlertOnTheRealAlertsCompletesWhenAnsweredOrDismissedWithItsWindow) {
    AppKitRig rig;
    auto modal = std::make_shared<ModalAlerts>(rig.dir.path());
    // The service is replaced before the second application is built from the services, and the
    // controller is opened after that, so its alert goes to these real alerts and not to the rig's
    // scripted ones.
    rig.services.alerts = modal;
    AppKitApplication app(rig.model, rig.services);
    auto c = openIdioms(rig);
    rig.click(*c->window()->findView("warn"));
    ASSERT_EQ(modal->pendingAlerts().size(), 1u);
    EXPECT_TRUE(c->log.empty()); // nothing runs until the answer
    // The answer is a button index: 1 is Cancel, reported as 1000 + 1 = 1001.
    ASSERT_TRUE(modal->answerAlert(modal->pendingAlerts()[0].id, 1));
    rig.click(*c->window()->findView("warn"));
    // Dismissing by owner still runs the completion, with -1 in place of a button, so code waiting
    // for an answer is not left hanging.
    modal->dismissOwner(c->window());
    EXPECT_EQ(c->log, (std::vector<std::string>{"alert:1001", "alert:-1"}));
}

TEST(Nib, TabsSwapAndAPushTransitionSlidesTheStage) {
    AppKitRig rig;
    auto c = openIdioms(rig);
    ASSERT_EQ(c->tabs->count(), 2);
    EXPECT_EQ(c->tabs->identifier(c->tabs->selectedIndex()), "general");
    ASSERT_TRUE(c->tabs->selectTab("wifi"));
    EXPECT_TRUE(c->tabs->tabView(0)->isHiddenOrHasHiddenAncestor());
    EXPECT_FALSE(c->tabs->tabView(1)->isHiddenOrHasHiddenAncestor());
    EXPECT_NE(c->window()->findView("wifiText"), nullptr);

    auto first = std::make_shared<View>("page1", c->stage->bounds());
    c->stage->addSubview(first);
    // The second page is not added by hand; replacing the subviews through the animator brings it
    // in.
    auto second = std::make_shared<View>("page2", c->stage->bounds());
    EXPECT_EQ(animationFor(*c->stage, "subviews").type, TransitionType::Push);
    animator(*c->stage).replaceSubviews(second);
    // At half the duration the incoming page has gone from x 200 to 100 and the outgoing one from
    // 0 to -100.
    rig.loop->runForSec(kDefaultAnimationSec / 2);
    EXPECT_EQ(second->frame().x, 100); // from the right, half way over the 200 wide stage
    EXPECT_EQ(first->frame().x, -100);
    // Another full duration runs well past the end, after which the old page must be gone from the
    // stage and not merely out of sight.
    rig.loop->runForSec(kDefaultAnimationSec);
    ASSERT_EQ(c->stage->subviews().size(), 1u);
    EXPECT_EQ(c->stage->subviews().front(), second);
    // A false result shows that the stage takes no animation under the key frame, unlike subviews.
    EXPECT_FALSE(setAnimation(*c->stage, "frame", {}));
}

// One broken file and what its load must report. The failure text reads as file, object and
// reason, so a person can find the faulty element from the message alone.
struct BadFile {
    const char* xml;
    NibError error;
    const char* failure;
};

TEST(Nib, ANameTheTablesDoNotKnowFailsTheLoadNamingFileObjectAndMember) {
    AppKitRig rig;
    const BadFile cases[] = {
        {R"(<window name="w"><label name="message" outlet="mesage"/></window>)", NibError::UnknownOutlet,
         "bad: message: no outlet 'mesage' in IdiomsWindowController"},
        {R"(<window name="w"><label name="message" outlet="quality"/></window>)", NibError::OutletKind,
         "bad: message: outlet 'quality' of IdiomsWindowController cannot hold it"},
        {R"(<window name="w"><button name="ok" action="okPressed:"/></window>)", NibError::UnknownAction,
         "bad: ok: no action 'okPressed:' in IdiomsWindowController"},
        {R"(<window name="w"><button name="ok" action="openFile:" target="nobody"/></window>)", NibError::UnknownTarget,
         "bad: ok: no target 'nobody'"},
        {R"(<window name="w"><label name="l" outlet="nobody.text"/></window>)", NibError::UnknownTarget,
         "bad: l: no object 'nobody' for an outlet"},
        {R"(<window name="w"><gauge name="g"/></window>)", NibError::UnknownElement, "bad: g: unknown element <gauge>"},
        {R"(<window name="w"><view name="v" class="Nope"/></window>)", NibError::UnknownClass,
         "bad: v: no view class 'Nope'"},
        {R"(<window name="w"><label name="l" action="openFile:"/></window>)", NibError::UnknownAction,
         "bad: l: a Label sends no action"},
        {R"(<menu name="m"/>)", NibError::UnknownElement, "bad: m: root element <menu>"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.xml);
        InterfaceNode root;
        // Each text must parse, so that the error under test comes from the load and not from the
        // XML.
        ASSERT_EQ(ParseInterface(bad.xml, root), ResourceError::Ok);
        // Owner and contents are new for each case, so nothing bound or awakened by one case can
        // hide a fault in the next.
        IdiomsWindowController owner;
        NibContents contents;
        const NibLoadResult r = loadNibTree(root, "bad", owner, contents);
        EXPECT_EQ(r.error, bad.error);
        EXPECT_EQ(r.failure, bad.failure);
        // The failure often lies in a child of a valid window, so this checks that the window
        // built around it is not handed out either.
        EXPECT_TRUE(contents.windows.empty());
        EXPECT_EQ(owner.awakenings, 0); // a failed load wakes nobody
    }
    IdiomsWindowController owner;
    NibContents contents;
    // Here the file is looked up by name in the resources, so a missing file is reported as an
    // error of its own.
    EXPECT_EQ(loadNib(*rig.services.resources, "Missing", owner, contents).error, NibError::NotFound);
}

TEST(Nib, TheFolderCheckLoadsEveryFileAndResolvesEveryOutletAndAction) {
    AppKitRig rig;
    EXPECT_EQ(checkInterfaceFolder(APPKIT_FIXTURES), std::vector<std::string>{});

    vq::test::TempDir folder("appkit-check");
    // The stream is a temporary that closes at the end of the statement, so the file is fully
    // written before the folder is checked.
    auto write = [&](const std::string& name, const std::string& xml) { std::ofstream(folder.file(name)) << xml; };
    write("Good.xml", R"(<interface owner="IdiomsPromptController"><window name="w" outlet="window">
        <label name="message" outlet="message"/></window></interface>)");
    write("Misspelt.xml", R"(<interface owner="IdiomsWindowController"><window name="w">
        <button name="open" action="opnFile:"/></window></interface>)");
    write("Orphan.xml", R"(<interface owner="NoSuchController"/>)");
    write("notes.txt", "not an interface file");
    // The list is compared exactly: the good file and the text file must add no line, and one bad
    // file must not stop the check of the others.
    EXPECT_EQ(checkInterfaceFolder(folder.path()),
              (std::vector<std::string>{"Misspelt: open: no action 'opnFile:' in IdiomsWindowController",
                                        "Orphan: no owner class 'NoSuchController'"}));
}

} // namespace
} // namespace vq::ui::appkit

namespace vq::ui::appkit {
namespace {

// A view-based table: its data source makes each cell from the cell file.
struct CellTable : TableDataSource {
    IdiomsWindowController& owner;
    std::vector<std::string> rows{"Porch", "Garage"};
    explicit CellTable(IdiomsWindowController& o) : owner(o) {}
    int numberOfRows(TableView&) override { return int(rows.size()); }
    std::shared_ptr<View> viewFor(TableView&, const std::string&, int row) override {
        auto v = loadViewNib(*AppKitApplication::shared().resources(), "IdiomsCell", owner);
        // A failed load gives a null cast and the text is skipped; the null view is then returned,
        // and the test's own assertion on the cell reports it.
        if (auto* cell = dynamic_cast<IdiomsCellView*>(v.get())) cell->text->setText(rows[size_t(row)]);
        return v;
    }
};

TEST(Nib, ATableMakesItsCellsFromTheCellFileAndADriverActsOnTheWindowByName) {
    AppKitRig rig;
    // The alert's answer is set by button index this time, so the click on warn below logs
    // alert:1001.
    rig.alerts->answerAlert(1);
    auto c = openIdioms(rig);
    TableView table("cameras", {0, 0, 200, 100});
    table.addColumn({"name", "Name", 200});
    CellTable source(*c);
    table.setDataSource(&source);
    // The reload asks the source for its rows and cells, so the source must be set first. Row 1 is
    // then Garage.
    table.reloadData();
    auto* cell = dynamic_cast<IdiomsCellView*>(table.cellView("name", 1));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text->text(), "Garage");

    Driver driver(rig.model);
    // Each line names a window and a view in it. The order matters: the panel starts hidden, so
    // showPanel has to run before the click on its closePanel button.
    std::istringstream script("click idioms/warn\nclick idioms/showPanel\nclick idiomsPanel/closePanel\n");
    const Driver::ScriptResult r = driver.runScript(script);
    EXPECT_TRUE(r.ok) << r.line << ": " << r.error;
    EXPECT_EQ(c->log, (std::vector<std::string>{"alert:1001", "panel", "closePanel"}));
}

} // namespace
} // namespace vq::ui::appkit
