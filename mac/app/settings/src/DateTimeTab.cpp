// The date and time tab: the camera's clock (seconds since 1970, through the time requests) shown
// as a date and time in the camera's zone (a general configuration key, whole hours from UTC).
// The clock has one client and the zone another, so a reply is routed by its sender.
//
// The six fields are a UTC calendar date moved by the zone: filling adds the zone's hours, reading
// them back takes the pop-up's zone off again, so fields left as they were send the camera its own
// seconds. None of it goes through this computer's time zone.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "settings/VQLocalProtertySettingWindowController.h"

namespace vq::app {

using C = VQLocalProtertySettingWindowController;
using Kind = LocalReply::Kind;

namespace {

struct CivilDate {
    long year;
    long month;
    long day;
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
long daysFromCivil(long y, long m, long d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate civilFromDays(long z) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (m <= 2), m, d};
}

// The text's leading whole number, as a number text's integer value reads it: 0 when it has none,
// the nearest bound when it is too large.
long leadingNumber(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

// A text of digits only as a number; the largest value when it does not fit.
long digitValue(const std::string& text) {
    long v = 0;
    for (unsigned char c : text) {
        if (v > (LONG_MAX - (c - '0')) / 10) return LONG_MAX;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool isLeap(long y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The check table's day limit: no century rule, and month 0 takes any day.
long checkedDayLimit(long month, long year) {
    switch (month) {
    case 0:
        return LONG_MAX;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return year % 4 == 0 ? 29 : 28;
    default:
        return 31;
    }
}

// The days a month really has.
long realDayLimit(long month, long year) {
    return month == 2 ? (isLeap(year) ? 29 : 28) : checkedDayLimit(month, year);
}

std::string formatLong(const char* format, long v) {
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string password(const sdk::TermDeviceRef& d) {
    return d && d->localPassword ? *d->localPassword : std::string();
}

} // namespace

C::TimeFields C::checkTimeFields() const {
    struct Field {
        ui::TextField* field;
        const char* emptyKey;
        const char* wrongKey;
    };
    const Field fields[] = {
        {timeViewYear, "kIpcamTimeViewYearIsEmpty", "kIpcamTimeViewYearIsWrong"},
        {timeViewMonth, "kIpcamTimeViewMonthIsEmpty", "kIpcamTimeViewMonthIsWrong"},
        {timeViewDay, "kIpcamTimeViewDayIsEmpty", "kIpcamTimeViewDayIsWrong"},
        {timeViewHour, "kIpcamTimeViewHourIsEmpty", "kIpcamTimeViewHourIsWrong"},
        {timeViewMinute, "kIpcamTimeViewMinuteIsEmpty", "kIpcamTimeViewMinuteIsWrong"},
        {timeViewSecond, "kIpcamTimeViewSecondIsEmpty", "kIpcamTimeViewSecondIsWrong"},
    };
    enum { Year, Month, Day, Hour, Minute, Second };
    long v[6] = {};
    auto refuse = [&](int i, bool empty) {
        TimeFields r;
        r.refusedField = fields[i].field;
        r.refusedKey = empty ? fields[i].emptyKey : fields[i].wrongKey;
        return r;
    };
    for (int i = Year; i <= Second; ++i) {
        const std::string& text = fields[i].field->value();
        if (text.empty()) return refuse(i, true);
        if (!judgeWhetherIsNotDigitString(text)) return refuse(i, false);
        v[i] = digitValue(text);
        const long limit = i == Month    ? 12
                           : i == Day    ? checkedDayLimit(v[Month], v[Year])
                           : i == Hour   ? 23
                           : i == Minute ? 60
                           : i == Second ? 60
                                         : LONG_MAX;
        if (v[i] > limit) return refuse(i, false);
    }
    // Fields that pass the table but name no instant (a four-digit year of the calendar, month 0,
    // day 0, 29 February of a century year not divisible by 400, minute or second 60): nothing to send.
    if (v[Year] < 1 || v[Year] > 9999) return refuse(Year, false);
    if (v[Month] < 1) return refuse(Month, false);
    if (v[Day] < 1 || v[Day] > realDayLimit(v[Month], v[Year])) return refuse(Day, false);
    if (v[Minute] > 59) return refuse(Minute, false);
    if (v[Second] > 59) return refuse(Second, false);
    const long zone = timeViewTimezonePopUpButton->list().selectedTag();
    TimeFields r;
    r.seconds =
        daysFromCivil(v[Year], v[Month], v[Day]) * 86400 + v[Hour] * 3600 + v[Minute] * 60 + v[Second] - zone * 3600;
    return r;
}

void C::timeViewRefresh(ui::View*) {
    sdk::SdkError error = 0;
    if (!timeViewLocalSetting->getTime(getTermDevice(), kLocalSettingTimeoutSec, &error))
        handleLocalSettingError(error);
}

void C::timeViewDone(ui::View*) {
    sendTime(true);
}

void C::timeViewApply(ui::View*) {
    sendTime(false);
}

void C::sendTime(bool done) {
    const TimeFields f = checkTimeFields();
    if (!f.seconds) {
        show(f.refusedKey);
        window_->makeFirstResponder(f.refusedField);
        return;
    }
    // Done sends the seconds with six decimals, Apply as a whole number.
    const std::string text = done ? std::to_string(static_cast<double>(*f.seconds)) : formatLong("%ld", *f.seconds);
    sdk::SdkError error = 0;
    if (!timeViewLocalSetting->setTime(getTermDevice(), text, kLocalSettingTimeoutSec, &error)) {
        handleLocalSettingError(error);
        return;
    }
    isTimeViewDone = done;
    // Apply writes the zone at once, without waiting for the clock (which writes it again).
    if (!done) sendTimeZone();
}

// The zone of the pop-up to the camera; without an administrator password the window ends.
void C::sendTimeZone() {
    const sdk::TermDeviceRef device = getTermDevice();
    if (password(device).empty()) {
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        return;
    }
    lan::LanDict config;
    config[kTimeZoneKey] = formatLong("%ld", timeViewTimezonePopUpButton->list().selectedTag());
    startConfigWrite(*timeViewTimeZoneLocalSetting, config);
}

void C::timeZoneFollowsClock() {
    const TimeFields f = checkTimeFields();
    if (f.seconds) timeDict[kTimeKey] = std::to_string(static_cast<double>(*f.seconds));
    sendTimeZone();
}

void C::onGetTimeFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) {
    auto keep = weak_from_this().lock(); // the close may drop the delegate's reference
    if (&sender != timeViewLocalSetting.get()) return;
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Failure:
        show("kIpcamTimeViewRefreshFail");
        timeDict.erase(kTimeKey);
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    case Kind::Success: {
        if (auto t = result->get(kTimeKey)) timeDict[kTimeKey] = *t;
        const sdk::TermDeviceRef device = getTermDevice();
        if (password(device).empty()) {
            show("kIpcamLocalProtertyAdminPasswordIsWrong");
            closeWindow();
            break;
        }
        startConfigRead(*timeViewTimeZoneLocalSetting, {kTimeZoneKey});
        break;
    }
    }
}

void C::timeZoneReadReply(const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Failure:
        show("kIpcamTimeViewRefreshFail");
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    case Kind::Success:
        if (auto z = result->get(kTimeZoneKey)) {
            timeDict[kTimeZoneKey] = *z;
            timeViewRefreshSuccess();
        }
        break;
    }
}

void C::onSetTimeFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) {
    auto keep = weak_from_this().lock();
    if (&sender != timeViewLocalSetting.get()) return;
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Failure:
        show("kIpcamTimeViewSettingFail");
        if (isTimeViewDone) closeWindow();
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    case Kind::Success:
        timeZoneFollowsClock();
        break;
    }
}

void C::timeZoneWriteReply(const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Failure:
        show("kIpcamTimeViewSettingFail");
        if (isTimeViewDone) closeWindow();
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    case Kind::Success:
        if (isTimeViewDone)
            closeWindow();
        else if (result->has(kTimeZoneKey))
            timeDict[kTimeZoneKey] = formatLong("%ld", timeViewTimezonePopUpButton->list().selectedTag());
        break;
    }
}

void C::timeViewRefreshSuccess() {
    ui::TextField* const fields[] = {timeViewYear, timeViewMonth,  timeViewDay,
                                     timeViewHour, timeViewMinute, timeViewSecond};
    auto empty = [&] {
        for (ui::TextField* f : fields)
            f->setValue({});
    };
    const auto zoneAt = timeDict.find(kTimeZoneKey);
    if (zoneAt == timeDict.end()) return empty();
    const long zone = leadingNumber(zoneAt->second);
    timeViewTimezonePopUpButton->list().selectTag(static_cast<int>(std::clamp(zone, long{INT_MIN}, long{INT_MAX})));
    const auto timeAt = timeDict.find(kTimeKey);
    if (timeAt == timeDict.end()) return empty();
    long shown = 0;
    long shift = 0;
    // A clock or zone too far out for the calendar's numbers shows no date.
    if (__builtin_mul_overflow(zone, 3600L, &shift) ||
        __builtin_add_overflow(leadingNumber(timeAt->second), shift, &shown))
        return empty();
    long days = shown / 86400;
    long rest = shown % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const CivilDate date = civilFromDays(days);
    const long values[] = {date.year, date.month, date.day, rest / 3600, rest / 60 % 60, rest % 60};
    for (size_t i = 0; i < std::size(fields); ++i)
        fields[i]->setValue(formatLong("%ld", values[i]));
}

} // namespace vq::app
