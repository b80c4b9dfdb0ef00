// The date and time page over the recording DevSetup fake, on its shipped skin: the zone and the
// clock read and shown, the checks in field order, and what an apply writes in which zone.
#include <cstdlib>
#include <ctime>
#include <optional>

#include "LanPagesRig.h"
#include "pages/SetDateTime.h"

using namespace pagestest;

namespace {

// The tests spell each key twice: as text here, matched against the recorded LocalConfigAdd calls,
// and as the number that indexes dev.configAnswers. Change both together.
constexpr const char* kZoneKey = "0x0C000012";
constexpr const char* kClockKey = "0x0500000C";

// The process's TZ value as it was, put back at the end.
class KeepTz {
public:
    // An unset TZ leaves saved_ empty, so the destructor can tell it from a TZ that was set to an
    // empty text.
    KeepTz() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    ~KeepTz() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        // The C library keeps the zone it last parsed. Without this call a later localtime_r could
        // still convert in the zone a test had set.
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

// Copies the text, because a later setenv or unsetenv may invalidate the pointer getenv returns.
// No value means unset, which differs from set but empty.
std::optional<std::string> Tz() {
    const char* tz = std::getenv("TZ");
    return tz ? std::optional<std::string>(tz) : std::nullopt;
}

// The expected clock value, worked out apart from the page. timegm reads the fields as UTC
// whatever TZ says, then the zone's hours are taken off: 1970-1-1 08:00 in zone 8 is 28800 - 28800
// = 0.
long long Seconds(int y, int mo, int d, int h, int mi, int s, int zone) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return static_cast<long long>(timegm(&t)) - zone * 3600LL;
}

class DateTimePage : public LanPageTest {
protected:
    // The page made and shown as the sheet does when its tab is chosen.
    std::unique_ptr<pages::CSetDateTime> Shown(bool lan = true) {
        return ShowPage<pages::CSetDateTime>(pages::kDateTimeTemplate, lan);
    }
    // A control missing from the skin is left out, so the comparison with five texts fails instead
    // of a null pointer being followed.
    std::vector<std::string> Fields(pages::CSetDateTime& page) {
        std::vector<std::string> out;
        for (const char* name : {"EditYear", "EditMonth", "EditDay", "EditHour", "EditMinute"})
            if (auto* edit = Control<DuiLib::CEditUI>(page.Skin(), name)) out.push_back(edit->GetText());
        return out;
    }
    // -2 stands for a missing combo, to keep it apart from the -1 of a combo with nothing
    // selected.
    int ZoneIndex(pages::CSetDateTime& page) {
        auto* combo = Control<DuiLib::CComboUI>(page.Skin(), "ComboTimeZone");
        return combo ? combo->GetCurSel() : -2;
    }
    // A shorter list fills only the leading fields; texts past the fifth are ignored.
    void TypeDate(pages::CSetDateTime& page, const std::vector<std::string>& fields) {
        const char* names[] = {"EditYear", "EditMonth", "EditDay", "EditHour", "EditMinute"};
        for (size_t i = 0; i < fields.size() && i < 5; ++i)
            Type(page.Skin(), names[i], fields[i]);
    }
    // The items run from zone -12 at index 0, so zone 3 is item 15. A missing combo is passed over
    // silently, and the caller's later checks have to notice it.
    void ChooseZone(pages::CSetDateTime& page, int zone) {
        if (auto* combo = Control<DuiLib::CComboUI>(page.Skin(), "ComboTimeZone")) combo->SelectItem(zone + 12);
    }
    // Read from the entry at each call. The handle is opened while the page is shown, so ask for
    // it after Shown().
    void* ZoneHandle() const { return entry->blocks[pages::kRecordDateTime].handle; }
    void* ClockHandle() const { return entry->blocks[pages::kRecordCameraTime].handle; }
    // Counts all recorded queries, so a test clears dev.calls first when it wants those of one
    // apply.
    size_t Queries() const { return dev.count("LocalConfigQueryExecute"); }
};

TEST_F(DateTimePage, TheClockIsShownInTheCamerasZone) {
    // The clock's answer is seconds since 1970 in UTC: 0 in zone 8 shows as 08:00 on 1 January.
    dev.configAnswers = {{0x0C000012, "8"}, {0x0500000C, "0"}};
    auto page = Shown();
    EXPECT_EQ(Fields(*page), (std::vector<std::string>{"1970", "1", "1", "8", "0"}));
    EXPECT_EQ(ZoneIndex(*page), 20);
    EXPECT_EQ(entry->blocks[pages::kRecordDateTime].loaded, 1);
    EXPECT_EQ(entry->blocks[pages::kRecordCameraTime].loaded, 1);
    // The serials fix the opening order, zone before clock. The second argument of each open
    // equals the top byte of that record's key: 0x0C is 12, 0x05 is 5.
    EXPECT_EQ(Serial(entry->blocks[pages::kRecordDateTime].handle), 1);
    EXPECT_EQ(Serial(entry->blocks[pages::kRecordCameraTime].handle), 2);
    const auto inits = dev.callsOf("LocalConfigInit");
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(inits[0].args[1], "12");
    EXPECT_EQ(inits[1].args[1], "5");
    // A read adds the zone's key without a value, and none of the other entries that go ahead of a
    // written zone.
    EXPECT_EQ(AddsOn(ZoneHandle()), (std::vector<std::string>{std::string(kZoneKey) + "=(null)"}));
    EXPECT_TRUE(messages.shown.empty());

    // A later activation shows the cache without asking the camera.
    const size_t before = dev.calls.size();
    // A new page over the same entry: the loaded flags live in the entry, not in the page, so not
    // even a handle is opened again.
    auto again = Shown();
    EXPECT_EQ(dev.calls.size(), before);
    EXPECT_EQ(Fields(*again), (std::vector<std::string>{"1970", "1", "1", "8", "0"}));
}

TEST_F(DateTimePage, HexadecimalClockTextsAreSecondsAndRetypingTheLoadedDateChangesNothing) {
    dev.configAnswers = {{0x0C000012, "0"}, {0x0500000C, "0x10"}};
    auto page = Shown();
    EXPECT_EQ(Fields(*page), (std::vector<std::string>{"1970", "1", "1", "0", "0"}));
    // No field shows the seconds, so the 16 of 0x10 can only be seen in the page's record.
    EXPECT_EQ(page->Clock().time.second, 16);
    // "01" and "00" are other texts than the loaded "1" and "0" but the same numbers: the date
    // fields are compared by value.
    Type(page->Skin(), "EditMonth", "01");
    Type(page->Skin(), "EditHour", "00");
    EXPECT_EQ(page->Changes().Count(), 0);
    EXPECT_EQ(entry->blocks[pages::kRecordDateTime].changed, 0);
    dev.calls.clear();
    EXPECT_EQ(page->ApplyPage(), TRUE);
    EXPECT_EQ(dev.count("LocalConfigAdd"), 0u);
    EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 0u);
}

TEST_F(DateTimePage, AFailedZoneReadShowsTheClockInTheComputersZoneAndTzStaysAsItWas) {
    // Declared outside the loop, as both rounds change TZ and it must be restored even when an
    // assertion leaves the test early.
    KeepTz keep;
    // A POSIX TZ counts west as positive, so XYZ-3 is three hours ahead of UTC. The cast gives
    // both list elements one type; a bare nullptr would not compile here.
    for (const char* tz : {"XYZ-3", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(tz ? tz : "TZ unset");
        if (tz)
            setenv("TZ", tz, 1);
        else
            unsetenv("TZ");
        tzset();
        const std::optional<std::string> before = Tz();
        // Without a renewed entry the second round would show the first round's cached clock and
        // never reach the failing query.
        Renew();
        messages.shown.clear();
        dev.configAnswers = {{0x0C000012, "8"}, {0x0500000C, "7200"}};
        // The results are used up in order: the zone's query, which comes first, fails and the
        // clock's succeeds.
        dev.willReturn("LocalConfigQueryExecute", {-1, 0});
        dev.errorCode = 4;
        auto page = Shown();
        time_t when = 7200;
        struct tm local {};
        // The expected hour comes from the C library, so the round without TZ holds on a machine
        // in another zone. With XYZ-3 it is fixed as well: 02:00 UTC is 5 o'clock.
        localtime_r(&when, &local);
        EXPECT_EQ(Fields(*page)[3], std::to_string(local.tm_hour));
        if (tz) {
            EXPECT_EQ(Fields(*page)[3], "5");
        }
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "获取失败 [超时]!");
        EXPECT_EQ(messages.shown[0].caption, "日期与时间提示");
        EXPECT_EQ(entry->blocks[pages::kRecordDateTime].loaded, 0);
        EXPECT_EQ(entry->blocks[pages::kRecordCameraTime].loaded, 1);

        // Typed back in that same zone.
        Type(page->Skin(), "EditMinute", "30");
        // With XYZ-3 the page goes from 05:00 to 05:30, which is 7200 + 1800 = 9000 seconds.
        // Clearing the calls first leaves only what the apply adds.
        dev.calls.clear();
        EXPECT_EQ(page->ApplyPage(), TRUE);
        EXPECT_EQ(AddsOn(ClockHandle()),
                  (std::vector<std::string>{std::string(kClockKey) + "=" + std::to_string(7200 + 1800)}));
        EXPECT_EQ(AddsOn(ZoneHandle()), std::vector<std::string>{std::string(kZoneKey) + "=(null)"})
            << "no zone was read, none is written: only the read after the write asks for it";
        // Neither the read nor the write in the computer's zone may leave the process with another
        // TZ.
        EXPECT_EQ(Tz(), before);
        dev.errorCode = 0;
    }
}

TEST_F(DateTimePage, TheChecksRunInFieldOrder) {
    struct Row {
        std::vector<std::string> fields;
        uint32_t refused; // 0: accepted
    };
    // 2012 is a leap year and 2013 is not, so only the first 29 February passes. Blanks or a sign
    // make a field not numeric, while no text at all counts as empty. In the last row the month is
    // wrong too, but the empty year alone is told.
    const Row rows[] = {
        {{"2012", "2", "29", "10", "0"}, 0},
        {{"2013", "2", "29", "10", "0"}, pages::kTextWrongDate},
        {{"2100", "2", "29", "10", "0"}, pages::kTextWrongDate}, // the year range first
        {{"1969", "1", "1", "0", "0"}, pages::kTextWrongDate},
        {{"2020", "13", "1", "0", "0"}, pages::kTextMonthRange},
        {{"2020", "0", "1", "0", "0"}, pages::kTextMonthRange},
        {{"2020", "4", "31", "0", "0"}, pages::kTextWrongDate},
        {{"2020", "1", "1", "24", "0"}, pages::kTextHourRange},
        {{"2020", "1", "1", "0", "60"}, pages::kTextMinuteRange},
        {{"2020", "  ", "1", "0", "0"}, pages::kTextDateTimeNotNumeric},
        {{"2020", "1", "-1", "0", "0"}, pages::kTextDateTimeNotNumeric},
        {{"+202", "1", "1", "0", "0"}, pages::kTextDateTimeNotNumeric},
        {{"2020", "1", "1", "", "0"}, pages::kTextDateTimeEmpty},
        {{"", "13", "1", "0", "0"}, pages::kTextDateTimeEmpty}, // the first field's failure stops
    };
    // In zone 8 this is 13 September 2020, 20:26, which no row types, so the accepted row is a
    // real change.
    dev.configAnswers = {{0x0C000012, "8"}, {0x0500000C, "1600000000"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fields[0] + "-" + row.fields[1] + "-" + row.fields[2] + " " + row.fields[3] + ":" +
                     row.fields[4]);
        Renew();
        auto page = Shown();
        // Cleared after the page is shown, so that only the apply's messages and calls are judged.
        messages.shown.clear();
        dev.calls.clear();
        TypeDate(*page, row.fields);
        const BOOL applied = page->ApplyPage();
        if (row.refused == 0) {
            EXPECT_EQ(applied, TRUE);
            EXPECT_TRUE(messages.shown.empty());
            // One add is the written time itself; reading the clock back adds nothing on its
            // handle.
            EXPECT_EQ(AddsOn(ClockHandle()).size(), 1u);
        } else {
            EXPECT_EQ(applied, FALSE);
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, LoadResString(row.refused));
            EXPECT_EQ(messages.shown[0].caption, "日期与时间提示");
            EXPECT_EQ(messages.shown[0].style, pages::kStyleRefused);
            // The checks come before the first add, so a refused date leaves nothing half sent.
            EXPECT_EQ(dev.count("LocalConfigAdd"), 0u);
        }
    }
}

TEST_F(DateTimePage, OnlyTheZoneChangedSendsTheZoneAloneAndReadsBack) {
    dev.configAnswers = {{0x0C000012, "8"}, {0x0500000C, "0"}};
    auto page = Shown();
    ChooseZone(*page, 9);
    EXPECT_EQ(entry->blocks[pages::kRecordDateTime].changed, 1);
    EXPECT_EQ(sheet.calls.back(), "UpdateApplyButton");
    dev.calls.clear();
    // The read back is answered from this table, so the new zone is entered before the apply, as a
    // camera that took it would report.
    dev.configAnswers[0x0C000012] = "9";
    EXPECT_EQ(page->ApplyPage(), TRUE);
    // Two leading entries and the new zone form the write; the key without a value belongs to the
    // read that follows.
    EXPECT_EQ(AddsOn(ZoneHandle()),
              (std::vector<std::string>{"0x0C000001=admin", "0x0C000002=first-pass", std::string(kZoneKey) + "=9",
                                        std::string(kZoneKey) + "=(null)"}));
    EXPECT_EQ(AddsOn(ClockHandle()), std::vector<std::string>{}) << "no clock";
    EXPECT_EQ(Queries(), 2u) << "zone and clock read back";
    // The camera's clock is still 0 seconds; only the zone it is shown in moved, from 8 to 9
    // o'clock.
    EXPECT_EQ(Fields(*page), (std::vector<std::string>{"1970", "1", "1", "9", "0"}));
    EXPECT_EQ(ZoneIndex(*page), 21);
    EXPECT_EQ(page->Zone().zone, 9);
    EXPECT_EQ(entry->blocks[pages::kRecordDateTime].changed, 0);
}

// Zone and clock in one apply: the zone first; the typed time in the new zone once the camera took
// it, in the old one when it refused; one read at the end.
TEST_F(DateTimePage, TheApplyWritesTheZoneFirstAndTheTypedTimeInTheZoneTheCameraHas) {
    // The typed 2021-6-15 07:45 becomes 04:45 UTC in zone 3, but 23:45 UTC of the day before in
    // zone 8, so a clock converted in the wrong zone cannot pass.
    struct Row {
        const char* what;
        std::optional<int> newZone;
        bool typed;
        bool zoneRefused;
        std::optional<int> clockZone; // the zone the clock is converted in; none: no clock
    };
    const Row rows[] = {
        {"date only", std::nullopt, true, false, 8},
        {"zone only", 3, false, false, std::nullopt},
        {"both, zone taken", 3, true, false, 3},
        {"both, zone refused", 3, true, true, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        dev.configAnswers = {{0x0C000012, "8"}, {0x0500000C, "1600000005"}};
        auto page = Shown();
        // The typed fields have no seconds, so the write keeps the loaded ones, here 45. They are
        // taken now because the apply reads the clock again.
        const int second = page->Clock().time.second;
        if (row.newZone) ChooseZone(*page, *row.newZone);
        if (row.typed) TypeDate(*page, {"2021", "6", "15", "7", "45"});
        dev.calls.clear();
        messages.shown.clear();
        // Only the first commit fails, and that is the zone's; the clock's commit after it
        // succeeds.
        if (row.zoneRefused) dev.willReturn("LocalConfigCommitExecute", {-1});
        EXPECT_EQ(page->ApplyPage(), TRUE);
        const std::vector<std::string> zoneAdds = AddsOn(ZoneHandle());
        // The zone's value is third, behind the two leading entries, and the size check guards
        // that index. It is there in the refused row too, since the refusal comes only with the
        // commit.
        EXPECT_EQ(zoneAdds.size() >= 3 && zoneAdds[2] == std::string(kZoneKey) + "=3", row.newZone.has_value());
        std::vector<std::string> clockAdds;
        if (row.clockZone)
            clockAdds = {std::string(kClockKey) + "=" +
                         std::to_string(Seconds(2021, 6, 15, 7, 45, second, *row.clockZone))};
        EXPECT_EQ(AddsOn(ClockHandle()), clockAdds);
        // The commit order: the zone's handle before the clock's.
        const auto commits = dev.callsOf("LocalConfigCommitExecute");
        if (row.newZone && row.clockZone) {
            ASSERT_EQ(commits.size(), 2u);
            EXPECT_EQ(commits[0].args[0], vq::apptest::HandleArg(ZoneHandle()));
            EXPECT_EQ(commits[1].args[0], vq::apptest::HandleArg(ClockHandle()));
        }
        EXPECT_EQ(Queries(), 2u) << "one read of zone and clock";
        // A refused zone gives one message, yet the apply returns TRUE and still writes the clock.
        EXPECT_EQ(messages.shown.size(), row.zoneRefused ? 1u : 0u);
        Renew();
    }
}

TEST_F(DateTimePage, ANeverReadPageSendsNothing) {
    // A default holds for every query, unlike the queued results of willReturn, so neither zone
    // nor clock is ever loaded.
    dev.setDefault("LocalConfigQueryExecute", -1);
    auto page = Shown();
    EXPECT_EQ(messages.shown.size(), 2u) << "zone and clock each told";
    TypeDate(*page, {"2021", "6", "15", "7", "45"});
    ChooseZone(*page, 3);
    dev.calls.clear();
    messages.shown.clear();
    // The typed values have no loaded record to be compared with, so the apply ends in success
    // without a message or a write.
    EXPECT_EQ(page->ApplyPage(), TRUE);
    EXPECT_EQ(dev.count("LocalConfigAdd"), 0u);
    EXPECT_EQ(dev.count("LocalConfigCommitExecute"), 0u);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(DateTimePage, ACloudPageDoesNothing) {
    auto page = Shown(false);
    ChooseZone(*page, 3);
    // Without LAN access the apply and the refresh both return before a handle is opened, even
    // with another zone chosen.
    EXPECT_EQ(page->ApplyPage(), TRUE);
    page->RefreshPage();
    EXPECT_EQ(dev.count("LocalConfigInit"), 0u);
    EXPECT_EQ(dev.count("LocalConfigQueryExecute"), 0u);
    EXPECT_EQ(dev.count("LocalConfigAdd"), 0u);
}

TEST_F(DateTimePage, MissingHandlesAreToldOnReadAndWrite) {
    dev.willReturn("LocalConfigInit", {1, 0}); // the clock's handle cannot be opened
    dev.configAnswers = {{0x0C000012, "8"}};
    auto page = Shown();
    ASSERT_EQ(messages.shown.size(), 1u);
    // No error code is set here, so the text lacks the bracketed reason that code 4 brings.
    EXPECT_EQ(messages.shown[0].text, "获取失败!");
    EXPECT_EQ(entry->blocks[pages::kRecordCameraTime].handle, nullptr);
}

TEST(ZoneClock, SecondsAndFieldsInAWholeHourZone) {
    pages::DateTimeRecord t{};
    ASSERT_TRUE(pages::ZoneFieldsOf(0, 8, t));
    EXPECT_EQ(t.year, 1970);
    EXPECT_EQ(t.hour, 8);
    // Twelve hours before the start of 1970 is noon on 31 December 1969.
    ASSERT_TRUE(pages::ZoneFieldsOf(0, -30, t)) << "held to -12";
    EXPECT_EQ(t.day, 31);
    EXPECT_EQ(t.hour, 12);
    long long s = 0;
    ASSERT_TRUE(pages::ZoneSecondsOf({1970, 1, 1, 8, 0, 0}, 8, s));
    EXPECT_EQ(s, 0);
    // This moment is already 1 March, 04:59:59, in UTC, so the way back gives 29 February only if
    // both directions use the zone.
    ASSERT_TRUE(pages::ZoneSecondsOf({2012, 2, 29, 23, 59, 59}, -5, s));
    ASSERT_TRUE(pages::ZoneFieldsOf(s, -5, t));
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    // The largest 64-bit value has no room for the 43200 seconds of zone 12; the function has to
    // return false.
    EXPECT_FALSE(pages::ZoneFieldsOf(0x7FFFFFFFFFFFFFFFLL, 12, t));
}

} // namespace
