// The SD-card media window headless on the shipped skin archive over the fake control: the answer
// reader, the labels under a pinned locale, the wheel's arithmetic, the tree's rows, every fetch as
// a call script, browsing by clicks, the wheel on the virtual clock, and the window chrome.
#include <clocale>
#include <cstdlib>

#include "SDMediaRig.h"

namespace videotest {
namespace {

// ---- Tables -----------------------------------------------------------------------------------------------------
TEST(MediaAnswer, LinesAndFieldsAreReadWithinTheirBounds) {
    // At 300 characters this is longer than both bounds the table checks, 127 for a name and 255
    // for a line, so each cut shows in the result.
    const std::string longName(300, 'n');
    std::vector<std::string> many;
    for (int i = 0; i < 25; ++i)
        many.push_back("0&" + std::to_string(i) + "H.0M.0S.avi");
    // The answers run through three header lines before the entries, and the second of them holds
    // the flags, so "0\r\n16\r\n2\r\n" reads as flags 16. Most rows build the header with Answer;
    // the ones with odd line ends spell it out. In the row whose line is cut at 255 the trailing
    // "&x" lies beyond the cut, and the name still ends at 127.
    const struct {
        const char* what;
        std::string answer;
        uint32_t flags;
        std::vector<std::pair<int32_t, std::string>> entries;
    } rows[] = {
        {"complete, empty", Answer(1, {}), 1, {}},
        {"incomplete, empty", Answer(0, {}), 0, {}},
        {"a folder and a file",
         Answer(0, {"1&2013-9-16", "0&10H.5M.3S.avi"}),
         0,
         {{1, "2013-9-16"}, {0, "10H.5M.3S.avi"}}},
        {"empty lines skipped", "0\r\n16\r\n2\r\n\r\n1&a\r\n\r\n", 16, {{1, "a"}}},
        {"no ampersand: all type", Answer(0, {"1"}), 0, {{1, ""}}},
        {"a non-numeric type", Answer(0, {"x&a.avi", "&b"}), 0, {{0, "a.avi"}, {0, "b"}}},
        {"a name after the first ampersand", Answer(0, {"0&a&b"}), 0, {{0, "a&b"}}},
        {"a long name cut at 127", Answer(0, {"0&" + longName}), 0, {{0, std::string(127, 'n')}}},
        {"a long line cut at 255", Answer(0, {"0&" + longName + "&x"}), 0, {{0, std::string(127, 'n')}}},
        {"a huge type", Answer(0, {"99999999999999&x"}), 0, {{INT32_MAX, "x"}}},
        {"no line end", "0\r\n1", 1, {}},
        {"nothing", "", 0, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const app::MediaAnswer a = app::ReadMediaAnswer(r.answer);
        EXPECT_EQ(a.flags, r.flags);
        // The entries are copied into pairs because the expected values are pairs: one comparison
        // then covers the number, the order, the type and the name of the entries.
        std::vector<std::pair<int32_t, std::string>> got;
        for (const auto& e : a.entries)
            got.emplace_back(e.type, e.name);
        EXPECT_EQ(got, r.entries);
    }
    // Of 25 entries the reader keeps the first 20, numbered 0 to 19, which is why the last name is
    // the 19H one. The listing code relies on this cap when it places its "More" row.
    const app::MediaAnswer capped = app::ReadMediaAnswer(Answer(0, many));
    // A fatal check, because back() on an empty vector in the next step would be undefined.
    ASSERT_EQ(capped.entries.size(), 20u);
    EXPECT_EQ(capped.entries.back().name, "19H.0M.0S.avi");
}

TEST(MediaLabels, DatesAndTimesUnderAPinnedLocale) {
    // A locale object of the test's own, so the table gets month/day/two-digit year whatever
    // locale the process runs under. It has to live until the last row is checked and is released
    // after the loop.
    const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
    ASSERT_NE(c, nullptr);
    // A label needs the name's form to fit its type: type 1 wants a date, the other types here a
    // time, and a mismatch gives an empty label. Dates are checked against the calendar, so 29
    // February passes in 2012 and not in 2013. Times are only padded to two digits and not checked
    // for range: 25H stays 25, and -5H becomes "-5".
    const struct {
        int32_t type;
        const char *name, *label;
    } rows[] = {
        {1, "2013-9-16", "09/16/13"},
        {0, "10H.5M.3S.avi", "10:05:03"},
        {7, "0H.0M.59S.avi", "00:00:59"},
        {1, "2013-2-29", ""},
        {1, "2012-2-29", "02/29/12"},
        {1, "Motion", ""},
        {0, "clip.avi", ""},
        {0, "25H.0M.0S.avi", "25:00:00"},
        {0, "2013-9-16", ""},
        {1, "10H.5M.3S.avi", ""},
        {1, "", ""},
        {0, "", ""},
        {0, "-5H.1M.1S.avi", "-5:01:01"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(app::MediaEntryLabel(r.type, r.name, c), r.label) << r.type << " " << r.name;
    ::freelocale(c);
    // The window's own locale is the environment's, pinned above.
    EXPECT_EQ(app::MediaEntryLabel(1, "2013-9-16", app::UserLabelLocale()), "09/16/13");
}

TEST(MediaWheel, PushesSpeedsAndSteps) {
    // Independent rows, each from rest, checked against numbers worked by hand.
    struct Row {
        // The notches in order, true for up. One notch is worth 8: two the same way add up to 16,
        // while one against the current direction gives 4 the new way and not 0. Twenty notches
        // would make 160 and thirty 240, so the last two rows show the limits of 100 for the speed
        // and 50 for the steps.
        std::vector<bool> ups;
        int32_t speed, steps;
    };
    const Row rows[] = {
        {{true}, 8, 10},
        {{false}, -8, 10},
        {{true, true}, 16, 20},
        {{true, false}, -4, 10},
        {{false, true}, 4, 10},
        {{false, false, false}, -24, 20},
        {std::vector<bool>(20, false), -100, 50},
        {std::vector<bool>(30, true), 100, 50},
    };
    for (const Row& r : rows) {
        app::SmoothWheel s;
        for (bool up : r.ups)
            s.Push(up);
        EXPECT_EQ(s.speed, r.speed) << r.ups.size();
        EXPECT_EQ(s.steps, r.steps) << r.ups.size();
        // The total is set again by each push to the steps now due. It is the divisor of the fade,
        // so a tick after a push starts from the full new speed.
        EXPECT_EQ(s.total, r.steps);
    }
    // A faded push: 8 over 10 steps, three ticks later 8 x 0.49 = 3, then up again: 3 + 8.
    app::SmoothWheel f;
    f.Push(true);
    // A tick first takes one step off and then scales the pushed speed by the square of the share
    // left, truncating: 8 x (9/10)^2 = 6.48 gives 6, 8 x (8/10)^2 = 5.12 gives 5, and 8 x (7/10)^2
    // = 3.92 gives 3.
    EXPECT_EQ(f.Tick(), 6);
    EXPECT_EQ(f.Tick(), 5);
    EXPECT_EQ(f.Tick(), 3);
    // The new push builds on the faded speed of 3, not on the 8 first pushed, so a scroll that is
    // nearly over does not jump back to its old pace.
    f.Push(true);
    EXPECT_EQ(f.speed, 11);
    EXPECT_EQ(f.steps, 15);
}

TEST(MediaChrome, ControlPlaceAndTitle) {
    // Only the width depends on the list: 1000 - 2 = 998 without it and 214 less, 784, with it.
    // Both heights are 700 - 126 = 574. The window test further down expects the same numbers from
    // the real control.
    const RECT shown = app::MediaControlRect(1000, 700, true), hidden = app::MediaControlRect(1000, 700, false);
    EXPECT_EQ(shown.left, 1);
    EXPECT_EQ(shown.top, 67);
    EXPECT_EQ(shown.right - shown.left, 784);
    EXPECT_EQ(shown.bottom - shown.top, 574);
    EXPECT_EQ(hidden.right - hidden.left, 998);
    EXPECT_EQ(hidden.bottom - hidden.top, 574);
    // Name and serial are trimmed before they are judged, so " " counts as no name. A serial goes
    // in brackets and the brackets vanish with it. The address stands in for a missing name only
    // when the cloud flag is off; a cloud camera with neither name nor serial gets an empty title.
    const struct {
        const char *name, *serial;
        bool cloud;
        const char *address, *title;
    } rows[] = {{"Hall", "SN1", true, "", "Hall[SN1]"}, {" Hall ", " SN1 ", true, "", "Hall[SN1]"},
                {"Hall", "", true, "", "Hall"},         {"", "SN1", true, "", "[SN1]"},
                {"", "", true, "10.0.0.9", ""},         {" ", "", false, "10.0.0.9", "10.0.0.9"},
                {"Yard", "", false, "10.0.0.9", "Yard"}};
    for (const auto& r : rows)
        EXPECT_EQ(app::MediaWindowTitle(r.name, r.serial, r.cloud, r.address), r.title) << r.title;
}

// ---- The window ----------------------------------------------------------------------------------------------------
TEST_F(MediaTest, TheTwoAlarmFoldersStartTheTree) {
    CSDMediaWnd& w = Open(CloudCamera());
    ASSERT_NE(w.List(), nullptr);
    // Each string is label|name|path|kind|index. The path is built from the name and not from the
    // label, since it is what the camera is later asked for.
    EXPECT_EQ(Rows(w.List()->Root()), (std::vector<std::string>{"t713|MotionFiredEvents|/MotionFiredEvents|1|0",
                                                                "t714|DIDOFiredEvents|/DIDOFiredEvents|1|0"}));
    for (int i = 0; i < 2; ++i) {
        MediaTreeNode* f = Folder(i);
        EXPECT_EQ(f->level, 0);
        EXPECT_FALSE(f->expanded);
        EXPECT_EQ(f->row->GetFixedHeight(), 30);
        EXPECT_EQ(f->row->GetBkImage(), "file='tree-top.png' corner='2,1,2,1' fade='100'");
        // The icon is one picture of two frames: frame 0 marks a collapsed folder, and frame 1
        // appears once it is expanded.
        EXPECT_EQ(f->row->FindControlByName("recName")->GetText(), "<a><i tree-expand.png 2 0></a>" + f->label);
        EXPECT_TRUE(f->row->FindControlByName("refresh")->IsVisible());
        // The indent is level x 24 + 6, so a top folder at level 0 starts at 6.
        EXPECT_EQ(static_cast<DuiLib::CContainerUI*>(f->row->FindControlByName("horPanel"))->GetInset().left, 6);
    }
    EXPECT_TRUE(w.m_bListShown);
    EXPECT_FALSE(w.Control("BtnShowList")->IsVisible());
    EXPECT_TRUE(w.Control("BtnHideList")->IsVisible());
    EXPECT_EQ(w.Control("TxtCaption")->GetText(), " Hall[SN0001]");
    EXPECT_EQ(TakeCalls(), Calls{}); // nothing is fetched before a click
}

TEST_F(MediaTest, AnswerTable) {
    // FetchMediaList is called directly in most parts here, without a click, so that its return
    // value and the indexes it hands out can be checked by themselves. Each part but the last
    // empties the folder when it is done, because rows left over would change the next part's
    // counts.
    CSDMediaWnd& w = Open(CloudCamera());
    MediaFileListUI& list = *w.List();
    MediaTreeNode* motion = Folder(0);
    const std::string dir = "/MotionFiredEvents";
    std::vector<std::string> five;
    for (int i = 0; i < 5; ++i)
        five.push_back("0&" + std::to_string(i) + "H.0M.0S.avi");

    // Three lines, complete: nothing; incomplete: one "More" at the first index.
    Answers({Answer(1, {}), Answer(0, {})});
    // The queued answers are used up in order: this call gets the complete listing and the next
    // one the incomplete one. A return of 0 means an answer was read, even one without entries.
    EXPECT_EQ(w.FetchMediaList(motion, dir, 7, 1, ".avi", 1), 0);
    EXPECT_TRUE(motion->children.empty());
    EXPECT_EQ(w.FetchMediaList(motion, dir, 7, 1, ".avi", 1), 0);
    // A "More" row has no label, carries the folder's own path with no name added, and its index
    // is where the next fetch has to start. With no entries in the answer that is still 7.
    EXPECT_EQ(Rows(motion), (std::vector<std::string>{"|More|" + dir + "|0|7"}));
    EXPECT_EQ(motion->children[0]->row->FindControlByName("recName")->GetText(), "<a><i more-nor.png></a>");
    EXPECT_FALSE(motion->children[0]->row->FindControlByName("refresh")->IsVisible());
    EXPECT_EQ(motion->children[0]->row->FindControlByName("recName")->GetFixedWidth(), 0);
    Calls twice = Fetch(dir, 7);
    for (const std::string& c : Fetch(dir, 7))
        twice.push_back(c);
    EXPECT_EQ(TakeCalls(), twice);
    list.RemoveChildren(motion);

    // The first page of five, incomplete: -1 to 3 and "More" at 4; the click asks for 4 and the old
    // row goes; the same page twice adds nothing twice.
    Answers({Answer(0, five), Answer(0, five)});
    EXPECT_EQ(w.FetchMediaList(motion, dir, -1, 1, ".avi", 1), 0);
    EXPECT_EQ(w.FetchMediaList(motion, dir, -1, 1, ".avi", 1), 0);
    std::vector<std::string> want;
    // Entry i of a page gets the first index plus i. The first page starts at -1, so the five
    // files take -1, 0, 1, 2 and 3, and "More" takes -1 + 5 = 4.
    for (int i = 0; i < 5; ++i)
        want.push_back("0" + std::to_string(i) + ":00:00|" + std::to_string(i) + "H.0M.0S.avi|" + dir + "/" +
                       std::to_string(i) + "H.0M.0S.avi|0|" + std::to_string(i - 1));
    want.push_back("|More|" + dir + "|0|4");
    EXPECT_EQ(Rows(motion), want);
    // The calls of the two fetches above are thrown away here, so the check after the click sees
    // the click's own calls alone.
    TakeCalls();
    Answers({Answer(1, {"0&7H.0M.0S.avi"})});
    // The node passed here is removed by the fetch it starts, so it must not be used afterwards;
    // back() below is already the new file. The count stays at six, five files and the one that
    // took the place of "More".
    Notify("itemclick", motion->children.back().get());
    EXPECT_EQ(TakeCalls(), Fetch(dir, 4));
    ASSERT_EQ(motion->children.size(), 6u);
    EXPECT_EQ(motion->children.back()->name, "7H.0M.0S.avi");
    // The new file takes over the index the "More" row held, so the numbering runs on without a
    // gap.
    EXPECT_EQ(motion->children.back()->index, 4);
    list.RemoveChildren(motion);

    // 25 entries: 20 rows and "More" at first index + 20.
    std::vector<std::string> many;
    for (int i = 0; i < 25; ++i)
        many.push_back("0&f" + std::to_string(i));
    // Indexes follow the entries kept, not those sent: the twentieth gets 40 + 19 = 59 and "More"
    // gets 60. The five entries beyond the cap are therefore not lost, as the next page starts
    // with them.
    Answers({Answer(0, many)});
    EXPECT_EQ(w.FetchMediaList(motion, dir, 40, 1, ".avi", 1), 0);
    ASSERT_EQ(motion->children.size(), 21u);
    EXPECT_EQ(motion->children[19]->index, 59);
    EXPECT_TRUE(motion->children[20]->more);
    EXPECT_EQ(motion->children[20]->index, 60);
    list.RemoveChildren(motion);

    // Below a level-3 parent folders are dropped, files kept; odd lines are read safely.
    MediaTreeNode* deep = motion;
    // Each round hangs one folder under the previous one. The motion folder is at level 0, so
    // three rounds end at level 3.
    for (int level = 1; level <= 3; ++level)
        deep = list.AddNode("", "d" + std::to_string(level), deep->path, 1, 0, deep);
    ASSERT_EQ(deep->level, 3);
    // A dropped folder still uses up its index, because the index is a place in the camera's
    // listing: the folder would be -1, so the files after it get 0, 1, 2 and 3. "zz" has no
    // ampersand and becomes type 0 with an empty name, which leaves its path ending in a slash.
    Answers({Answer(1, {"1&2013-9-16", "0&1H.2M.3S.avi", "zz", "x&odd.avi", "0&More"})});
    EXPECT_EQ(w.FetchMediaList(deep, deep->path, -1, 1, ".avi", 1), 0);
    EXPECT_EQ(Rows(deep), (std::vector<std::string>{
                              "01:02:03|1H.2M.3S.avi|" + deep->path + "/1H.2M.3S.avi|0|0", "||" + deep->path + "/|0|1",
                              "|odd.avi|" + deep->path + "/odd.avi|0|2", "|More|" + deep->path + "/More|0|3"}));
    EXPECT_FALSE(deep->children[3]->more) << "a camera's file named More is a file";
    EXPECT_EQ(deep->children[0]->level, 4);
    // The row widens with its depth by the same 24 per level as the indent, so at level 4 it is 4
    // x 24 + 142 = 238 wide and its panel starts at 102.
    EXPECT_EQ(deep->children[0]->row->GetFixedWidth(), 4 * 24 + 142);
    EXPECT_EQ(
        static_cast<DuiLib::CContainerUI*>(deep->children[0]->row->FindControlByName("horPanel"))->GetInset().left,
        4 * 24 + 6);
}

TEST_F(MediaTest, EveryFetchSetsTheTimeOutAndBackAlsoWithoutAnAnswer) {
    CSDMediaWnd& w = Open(CloudCamera());
    MediaTreeNode* io = Folder(1);
    // No answer is queued, so the control returns the "<NULL>" default set in SetUp. This gives
    // -1, unlike an empty listing, which gives 0, and no "More" row appears.
    EXPECT_EQ(w.FetchMediaList(io, io->path, -1, 1, ".avi", 1), -1);
    EXPECT_TRUE(io->children.empty());
    // The script ends with SetConfigTimeout(0): the longer time-out belongs to this one request
    // and has to be put back on the failure path as well.
    EXPECT_EQ(TakeCalls(), Fetch("/DIDOFiredEvents", -1));
    EXPECT_EQ(w.List()->GetRowCount(), 2);
}

TEST_F(MediaTest, BrowsingHandsTheChosenFileOver) {
    CSDMediaWnd& w = Open(CloudCamera());
    // The files the control was asked to play, with the caption while it was asked.
    std::vector<std::pair<std::string, std::string>> played;
    // Takes the path from the recorded call but the caption from the window as it is now, so the
    // caption is the one shown during playback's start only if this runs inside a control call.
    // Clearing the calls keeps a second run from counting a file twice.
    auto takePlayed = [&] {
        for (const auto& c : Fake().calls)
            if (c.name == "SetMFileAttr") played.emplace_back(c.args.at(1).text, w.Control("TxtCaption")->GetText());
        Fake().calls.clear();
    };
    MediaTreeNode* motion = Folder(0);
    // One answer for each click to come, the folder's days first and then the day's files. Both
    // are complete, so the single child found each time is not joined by a "More" row.
    Answers({Answer(1, {"1&2013-9-16"}), Answer(1, {"0&10H.5M.3S.avi"})});
    Notify("itemclick", motion);
    ASSERT_EQ(motion->children.size(), 1u);
    EXPECT_TRUE(motion->expanded);
    MediaTreeNode* day = motion->children[0].get();
    EXPECT_EQ(day->label, "09/16/13");
    Notify("itemclick", day);
    ASSERT_EQ(day->children.size(), 1u);
    MediaTreeNode* file = day->children[0].get();
    EXPECT_EQ(file->row->FindControlByName("recName")->GetText(), "<a><i avi.png></a>10:05:03");
    // The second request uses the day's raw name, 2013-9-16, as the camera gave it; the label
    // 09/16/13 is for display.
    Calls want = Fetch("/MotionFiredEvents", -1);
    for (const std::string& c : Fetch("/MotionFiredEvents/2013-9-16", -1))
        want.push_back(c);
    EXPECT_EQ(TakeCalls(), want);
    // A click on a file does nothing; a double click hands it over; on a folder it does nothing.
    Notify("itemclick", file);
    Notify("itemactivate", day);
    takePlayed();
    EXPECT_TRUE(played.empty());
    // Runs while the control is inside Invite, by which time SetMFileAttr has been recorded. That
    // catches the caption as it stands during the call and shows that it is set before the call
    // and not after it.
    Fake().during(Dispid("Invite"), {[&](vq::apptest::FakeControl&) { takePlayed(); }});
    Notify("itemactivate", file);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].first, "/MotionFiredEvents/2013-9-16/10H.5M.3S.avi");
    EXPECT_EQ(played[0].second, " Hall[SN0001] 09/16/13 10:05:03");
    // Joined from the label of the day folder and the label of the file, and the caption puts the
    // window's title in front of it.
    EXPECT_EQ(w.m_strFileLabel, "09/16/13 10:05:03");
    // BtnPlay plays it again.
    DuiLib::TNotifyUI click;
    // This click names no node, so the file played must come from what the window remembered at
    // the double click.
    click.sType = "click";
    click.pSender = w.Control("BtnPlay");
    w.GetSkinWindow()->Notify(click);
    Pump();
    takePlayed();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1].first, played[0].first);
}

TEST_F(MediaTest, AFailedFolderTogglesThenFetchesAgainAndTheRefreshMarkFetchesAtOnce) {
    Open(CloudCamera());
    MediaTreeNode* io = Folder(1);
    Notify("itemclick", io); // no answer: expanded, empty
    EXPECT_TRUE(io->expanded);
    EXPECT_TRUE(io->children.empty());
    EXPECT_EQ(io->row->FindControlByName("recName")->GetText(), "<a><i tree-expand.png 2 1></a>t714");
    Notify("itemclick", io); // collapses without a fetch
    EXPECT_FALSE(io->expanded);
    // One fetch for two clicks: the first expanded the folder and asked, the second only closed
    // it.
    EXPECT_EQ(TakeCalls(), Fetch("/DIDOFiredEvents", -1));
    Answers({Answer(1, {"1&2014-1-2"})});
    // The folder is collapsed and still empty, so opening it asks the camera again; a failed fetch
    // is not remembered as an empty folder.
    Notify("itemclick", io);
    EXPECT_TRUE(io->expanded);
    EXPECT_EQ(io->children.size(), 1u);
    EXPECT_EQ(TakeCalls(), Fetch("/DIDOFiredEvents", -1));

    // The refresh mark: a press on it marks the row and clicks it: the children go, the folder is
    // fetched at once, the mark cleared and the folder left expanded (also from collapsed).
    Notify("itemclick", io); // collapsed, children kept
    EXPECT_FALSE(io->expanded);
    Answers({Answer(1, {"1&2014-1-3", "1&2014-1-4"})});
    DuiLib::CControlUI* refresh = io->row->FindControlByName("refresh");
    // The press goes to the mark at its own centre, as a mouse would hit it, instead of through
    // the Notify helper, so the path from the mark to the row's click is covered too.
    const RECT at = refresh->GetPos();
    DuiLib::TEventUI press;
    press.Type = DuiLib::UIEVENT_BUTTONDOWN;
    press.pSender = refresh;
    press.ptMouse = POINT{(at.left + at.right) / 2, (at.top + at.bottom) / 2};
    refresh->DoEvent(press);
    Pump();
    EXPECT_EQ(TakeCalls(), Fetch("/DIDOFiredEvents", -1));
    // The earlier day, 2014-1-2, is gone, and the indexes start at -1 again: a refresh replaces
    // the children with a new first page and does not add to them.
    EXPECT_EQ(Rows(io), (std::vector<std::string>{"01/03/14|2014-1-3|/DIDOFiredEvents/2014-1-3|1|-1",
                                                  "01/04/14|2014-1-4|/DIDOFiredEvents/2014-1-4|1|0"}));
    EXPECT_TRUE(io->expanded);
    // The row's user data holds the refresh mark and must be empty again once the click is
    // handled, or the mark would still be there at the next plain click.
    EXPECT_EQ(io->row->GetUserData(), "");
}

TEST_F(MediaTest, ExpandingShowsExactlyTheRowsWhoseParentsAreExpanded) {
    CSDMediaWnd& w = Open(CloudCamera());
    MediaFileListUI& list = *w.List();
    MediaTreeNode* motion = Folder(0);
    // The arguments are label, name, path, kind, index and parent. Added without a fetch, the
    // nodes leave the tree's own rules to be tested alone.
    MediaTreeNode* day1 = list.AddNode("d1", "day1", motion->path, 1, 0, motion);
    MediaTreeNode* day2 = list.AddNode("d2", "day2", motion->path, 1, 1, motion);
    list.AddNode("f1", "file1", day1->path, 0, 0, day1);
    list.AddNode("f2", "file2", day2->path, 0, 0, day2);
    list.AddNode("f3", "file3", day1->path, 0, 1, day1); // after day1's last descendant
    using Rs = std::vector<std::string>;
    // The list is flat: each node's descendants follow it directly, whatever order they were added
    // in. Files under a collapsed day are hidden although they are present.
    EXPECT_EQ(ListRows(),
              (Rs{"MotionFiredEvents", "(day1)", "(file1)", "(file3)", "(day2)", "(file2)", "DIDOFiredEvents"}));
    list.ExpandNode(motion, true);
    EXPECT_EQ(ListRows(),
              (Rs{"MotionFiredEvents", "day1", "(file1)", "(file3)", "day2", "(file2)", "DIDOFiredEvents"}));
    list.ExpandNode(day1, true);
    EXPECT_EQ(ListRows(), (Rs{"MotionFiredEvents", "day1", "file1", "file3", "day2", "(file2)", "DIDOFiredEvents"}));
    // Collapsing hides the whole subtree but does not touch the expanded flag of day1 below it,
    // which the next expansion depends on.
    list.ExpandNode(motion, false);
    EXPECT_EQ(ListRows(),
              (Rs{"MotionFiredEvents", "(day1)", "(file1)", "(file3)", "(day2)", "(file2)", "DIDOFiredEvents"}));
    list.ExpandNode(motion, true); // day1 kept its own state
    EXPECT_EQ(ListRows(), (Rs{"MotionFiredEvents", "day1", "file1", "file3", "day2", "(file2)", "DIDOFiredEvents"}));
    // A new row under an expanded, shown parent starts shown.
    list.AddNode("f4", "file4", day1->path, 0, 2, day1);
    // Row 4 comes after the motion folder, day1, file1 and file3, so the new file stands at the
    // end of day1's rows and not at the end of the list.
    EXPECT_EQ(ListRows()[4], "file4");
    // Removing a row removes its subtree; the list's own Add takes labels only.
    EXPECT_TRUE(list.Remove(day1->row));
    EXPECT_EQ(ListRows(), (Rs{"MotionFiredEvents", "day2", "(file2)", "DIDOFiredEvents"}));
    EXPECT_EQ(motion->children.size(), 1u);
    // The list refuses this container, so it still belongs to the test, which deletes it. The
    // label further down is accepted and is not deleted here.
    auto* container = new DuiLib::CListContainerElementUI;
    EXPECT_FALSE(list.Add(container));
    delete container;
    auto* label = new DuiLib::CListLabelElementUI;
    EXPECT_TRUE(list.AddAt(label, 0));
    EXPECT_EQ(list.GetRowAt(0), label);
    list.RemoveAll();
    EXPECT_EQ(list.GetRowCount(), 0);
    EXPECT_TRUE(list.Root()->children.empty());
    // The root outlives RemoveAll and keeps the values new top rows depend on: level -1 puts its
    // children at level 0, and being expanded lets them show.
    EXPECT_EQ(list.Root()->level, -1);
    EXPECT_TRUE(list.Root()->expanded);
}

TEST_F(MediaTest, TheWheelScrollsOnTheVirtualClockAndStopsAtBothEnds) {
    CSDMediaWnd& w = Open(CloudCamera());
    MediaFileListUI& list = *w.List();
    MediaTreeNode* motion = Folder(0);
    for (int i = 0; i < 60; ++i)
        list.AddNode("", std::string("f").append(std::to_string(i)), motion->path, 0, i, motion);
    list.ExpandNode(motion, true);
    w.GetSkinWindow()->GetManager().NeedUpdate();
    const int range = list.ScrollRange();
    // The range must leave room for the 90 pixels scrolled below; with less, the end of the list
    // would cut the positions worked out by hand.
    ASSERT_GT(range, 100);
    auto wheel = [&](bool up) {
        DuiLib::TEventUI e;
        e.Type = DuiLib::UIEVENT_SCROLLWHEEL;
        // The notch is a signed value in the high word; the cast to WORD keeps the bits of a
        // negative delta so that it can be read back as negative.
        e.wParam = MAKEWPARAM(0, static_cast<WORD>(up ? WHEEL_DELTA : -WHEEL_DELTA));
        list.DoEvent(e);
    };
    auto tick = [&] {
        // The scroll runs on a timer of the virtual clock: advancing it by 50 ms makes one step
        // due, and pumping delivers it.
        clock.advanceMs(50);
        Pump();
    };
    // Two notches down: speed -16 over 20 steps; the positions worked by hand.
    wheel(false);
    wheel(false);
    EXPECT_EQ(list.Wheel().speed, -16);
    EXPECT_EQ(list.Wheel().steps, 20);
    // Each position adds 16 x (steps left / 20)^2, truncated: 16 x 0.9025 = 14.44 adds 14, 16 x
    // 0.81 = 12.96 adds 12 and gives 26, 16 x 0.7225 = 11.56 adds 11 and gives 37. The fifteenth
    // step, 16 x (5/20)^2, adds the last 1 and gives 90.
    const int positions[] = {14, 26, 37, 47, 56, 63, 69, 74, 78, 82, 85, 87, 88, 89, 90};
    for (int p : positions) {
        tick();
        EXPECT_EQ(list.GetScrollPos(), p);
    }
    tick(); // 16 x (4/20)^2 truncates to 0: the scroll ends
    EXPECT_EQ(list.GetScrollPos(), 90);
    EXPECT_EQ(list.Wheel().speed, 0);
    EXPECT_EQ(list.Wheel().steps, 0);
    tick();
    EXPECT_EQ(list.GetScrollPos(), 90);
    // Up from near the top stops there.
    list.ScrollTo(10);
    for (int i = 0; i < 3; ++i)
        wheel(true);
    // Exactly 3 x 8, so the finished scroll above left no speed behind.
    EXPECT_EQ(list.Wheel().speed, 24);
    // From speed 24 the first step would be 24 x (19/20)^2 = 21 pixels, more than the 10 there
    // are, so the position is held at 0. The loop leaves once the steps are cleared, and its limit
    // of five ticks keeps a scroll that does not stop from hanging the test.
    for (int i = 0; i < 5 && list.Wheel().steps; ++i)
        tick();
    EXPECT_EQ(list.GetScrollPos(), 0);
    EXPECT_EQ(list.Wheel().steps, 0) << "stopped at the top";
    // Down from near the bottom stops there.
    list.ScrollTo(range - 10);
    for (int i = 0; i < 3; ++i)
        wheel(false);
    for (int i = 0; i < 5 && list.Wheel().steps; ++i)
        tick();
    EXPECT_EQ(list.GetScrollPos(), range);
    EXPECT_EQ(list.Wheel().steps, 0) << "stopped at the bottom";
    EXPECT_EQ(list.Wheel().speed, 0);
}

TEST_F(MediaTest, ChromeOfAThousandBySevenHundredWindow) {
    CSDMediaWnd& w = Open(CloudCamera());
    ::SetWindowPos(w.m_hWnd, nullptr, 10, 10, 1000, 700, SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    auto controlRect = [&] {
        RECT r{};
        ::GetWindowRect(Fake().Window(), &r);
        // Only the corner is converted to the window's client coordinates; the size is the same in
        // both systems and is added back.
        POINT tl{r.left, r.top};
        ::ScreenToClient(w.m_hWnd, &tl);
        return RECT{tl.x, tl.y, tl.x + (r.right - r.left), tl.y + (r.bottom - r.top)};
    };
    RECT c = controlRect();
    EXPECT_EQ(c.left, 1);
    EXPECT_EQ(c.top, 67);
    EXPECT_EQ(c.right - c.left, 784);
    EXPECT_EQ(c.bottom - c.top, 574);
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    // The call returns 0 when the window has no region, and the box read below would then mean
    // nothing, so the test stops here.
    ASSERT_NE(::GetWindowRgn(w.m_hWnd, region), 0);
    RECT box{};
    ::GetRgnBox(region, &box);
    EXPECT_EQ(box.right, 1001);
    EXPECT_EQ(box.bottom, 701);
    ::W32DeleteRegion(region);

    DuiLib::TNotifyUI click;
    click.sType = "click";
    click.pSender = w.Control("BtnHideList");
    w.GetSkinWindow()->Notify(click);
    Pump();
    RECT window{};
    ::GetWindowRect(w.m_hWnd, &window);
    // Hiding the list takes its 214 pixels off the window, 1000 - 786, instead of giving them to
    // the control, which therefore keeps its width of 784.
    EXPECT_EQ(window.right - window.left, 786);
    EXPECT_FALSE(w.Control("PanelList")->IsVisible());
    EXPECT_TRUE(w.Control("BtnShowList")->IsVisible());
    EXPECT_FALSE(w.Control("BtnHideList")->IsVisible());
    c = controlRect();
    EXPECT_EQ(c.right - c.left, 784); // 786 - 2
    click.pSender = w.Control("BtnShowList");
    w.GetSkinWindow()->Notify(click);
    Pump();
    ::GetWindowRect(w.m_hWnd, &window);
    EXPECT_EQ(window.right - window.left, 1000);
    EXPECT_TRUE(w.Control("PanelList")->IsVisible());
    EXPECT_EQ(controlRect().right - controlRect().left, 784);

    // A caption double click maximises to the work area and back; the two buttons swap.
    ::SendMessageA(w.m_hWnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    Pump();
    EXPECT_TRUE(::IsZoomed(w.m_hWnd));
    RECT work{};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    ::GetWindowRect(w.m_hWnd, &window);
    // The size is compared with the work area and not the screen, because a maximised window
    // without the system's own frame could otherwise cover the taskbar.
    EXPECT_EQ(window.right - window.left, work.right - work.left);
    EXPECT_EQ(window.bottom - window.top, work.bottom - work.top);
    EXPECT_FALSE(w.Control("BtnMax")->IsVisible());
    EXPECT_TRUE(w.Control("BtnRestore")->IsVisible());
    ::SendMessageA(w.m_hWnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    Pump();
    EXPECT_FALSE(::IsZoomed(w.m_hWnd));
    EXPECT_TRUE(w.Control("BtnMax")->IsVisible());
    // Enter and Escape are swallowed: the window stays.
    for (WPARAM key : {WPARAM(VK_RETURN), WPARAM(VK_ESCAPE)}) {
        ::PostMessageA(w.m_hWnd, WM_KEYDOWN, key, 0);
        // The keys were posted and not sent, so they arrive in this pump and pass through the
        // message loop as real key presses do.
        Pump();
        EXPECT_TRUE(::IsWindow(w.m_hWnd));
    }
    // The caption drags except over the controls a person works.
    const RECT caption = w.Control("TxtCaption")->GetPos();
    // The control's position is in client coordinates while the hit test takes screen coordinates,
    // so the centre is converted first.
    POINT over{(caption.left + caption.right) / 2, (caption.top + caption.bottom) / 2};
    ::ClientToScreen(w.m_hWnd, &over);
    EXPECT_EQ(::SendMessageA(w.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(over.x, over.y)), HTCLIENT); // a label
}

TEST_F(MediaTest, ALanWindowNamesItsSerialAndItsEndClearsTheEntry) {
    Entry lan = LanCamera(2, "", "");
    CSDMediaWnd& w = Open(std::move(lan), false);
    EXPECT_EQ(w.m_strTitle, "127.0.0.9");
    // A LAN camera's requests name its address.
    EXPECT_EQ(w.Account(), "127.0.0.9");
    w.SendMessage(WM_CLOSE);
    Pump();
    // TearDown reads this pointer to decide whether a window still has to be closed, so the window
    // must clear it as it ends. From here on the checks use the entry and the fake, and not w,
    // whose window is gone.
    EXPECT_EQ(entry->mediaWindow, nullptr);
    EXPECT_EQ(entry->mediaOpen, 0);
    EXPECT_TRUE(Fake().Destroyed());
}

} // namespace
} // namespace videotest

namespace videotest {
namespace {

// The control pumps messages while it waits: a click on the list or a close arriving then waits
// for nothing and changes nothing (the node being filled and the window stay).
TEST_F(MediaTest, ClicksAndACloseDuringAFetchAreIgnored) {
    CSDMediaWnd& w = Open(CloudCamera());
    MediaTreeNode* motion = Folder(0);
    MediaTreeNode* io = Folder(1);
    Answers({Answer(1, {"1&2013-9-16"})});
    // The hook runs inside the fetch, with FetchMediaList still on the stack. Both the click and
    // the close are delivered synchronously, so they meet the window in the middle of its wait.
    Fake().during(Dispid("ListMediaStorage"), {[&](vq::apptest::FakeControl&) {
                      DuiLib::TNotifyUI msg;
                      msg.sType = "itemclick";
                      msg.pSender = io->row;
                      w.GetSkinWindow()->Notify(msg);
                      w.SendMessage(WM_CLOSE);
                  }});
    Notify("itemclick", motion);
    EXPECT_TRUE(::IsWindow(w.m_hWnd));
    // The answer still lands in the folder that was clicked first, which requires its node to have
    // survived the close.
    EXPECT_EQ(motion->children.size(), 1u);
    EXPECT_FALSE(io->expanded);
    // A single fetch also shows that the second click was dropped and not put off: Notify pumps
    // the messages after the fetch, and a delayed click would have added its calls here.
    EXPECT_EQ(TakeCalls(), Fetch("/MotionFiredEvents", -1));
}

} // namespace
} // namespace videotest
