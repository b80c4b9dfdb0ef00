// Local and zone time texts; the zone time leaves TZ as it found it, set or unset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "shell/TimeText.h"

namespace {

// An unset TZ gives nullopt and an empty one gives an empty string, so the tests can tell the two
// apart. The text is copied because later setenv calls may invalidate getenv's pointer.
std::optional<std::string> tzValue() {
    const char* v = std::getenv("TZ");
    return v ? std::optional<std::string>(v) : std::nullopt;
}

std::string zoneTime(const char* seconds, const char* zone) {
    // The preset text makes a call that returns 0 without writing fail the comparison.
    char out[32] = "unchanged";
    int32_t r = FormatZoneTime(seconds, zone, out, sizeof out);
    return r == 0 ? std::string(out) : "fail";
}

// Restores the test process's TZ after each test.
class TimeText : public ::testing::Test {
protected:
    void SetUp() override { saved_ = tzValue(); }
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        // The C library keeps its own zone data, so it must reread TZ after the variable is
        // restored.
        tzset();
    }
    std::optional<std::string> saved_;
};

} // namespace

TEST_F(TimeText, ZoneTimeIsArithmeticOnTheWholeHours) {
    // Zones are whole hours added to UTC. 0x50E22700 is 1356998400, midnight on 2013-01-01, so
    // zone 8 gives 08:00:00.
    struct Case {
        const char* seconds;
        const char* zone;
        const char* text;
    } cases[] = {
        {"0", "8", "1970-01-01 08:00:00"},           {"0", "20", "1970-01-01 12:00:00"}, // held to 12
        {"0", "-20", "1969-12-31 12:00:00"},                                             // held to -12
        {"0", "-5", "1969-12-31 19:00:00"},          {"1356998400", "0", "2013-01-01 00:00:00"},
        {"0x50E22700", "8", "2013-01-01 08:00:00"}, // hexadecimal seconds
        {"010", "0", "1970-01-01 00:00:08"},        // octal
        {"951782400", "0x1", "2000-02-29 01:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zoneTime(c.seconds, c.zone), c.text) << c.seconds << " " << c.zone;
    // This is the largest signed 64-bit value, so adding twelve hours (43200 seconds) would not
    // fit.
    EXPECT_EQ(zoneTime("9223372036854775807", "12"), "fail");
    // Eight bytes hold seven characters and the terminator, so the text ends after "1970-01" and
    // the call still returns 0.
    char out[8];
    EXPECT_EQ(FormatZoneTime(nullptr, "8", out, sizeof out), -1);
    EXPECT_EQ(FormatZoneTime("0", nullptr, out, sizeof out), -1);
    EXPECT_EQ(FormatZoneTime("0", "8", nullptr, 8), -1);
    EXPECT_EQ(FormatZoneTime("0", "8", out, sizeof out), 0);
    EXPECT_STREQ(out, "1970-01") << "cut to the output's size";
}

TEST_F(TimeText, ZoneTimeLeavesTzAsItWas) {
    unsetenv("TZ");
    EXPECT_EQ(zoneTime("0", "8"), "1970-01-01 08:00:00");
    EXPECT_EQ(tzValue(), std::nullopt);
    // Set but empty is a separate case: restoring it by unsetting TZ would fail the next check.
    setenv("TZ", "", 1);
    EXPECT_EQ(zoneTime("0", "8"), "1970-01-01 08:00:00");
    EXPECT_EQ(tzValue(), std::optional<std::string>(""));
    setenv("TZ", "Asia/Shanghai", 1);
    EXPECT_EQ(zoneTime("0", "-3"), "1969-12-31 21:00:00");
    EXPECT_EQ(tzValue(), std::optional<std::string>("Asia/Shanghai"));
}

TEST_F(TimeText, LocalTimeFollowsTheProcesssZone) {
    setenv("TZ", "UTC-8", 1); // POSIX sign: eight hours east
    tzset();
    char out[32];
    ASSERT_EQ(FormatLocalTime("0", out, sizeof out), 0);
    EXPECT_STREQ(out, "1970-01-01 08:00:00");
    setenv("TZ", "UTC0", 1);
    // Without this call the conversion could keep using the eight-hour zone set above.
    tzset();
    ASSERT_EQ(FormatLocalTime("0x10", out, sizeof out), 0);
    EXPECT_STREQ(out, "1970-01-01 00:00:16");
    EXPECT_EQ(FormatLocalTime(nullptr, out, sizeof out), -1);
    EXPECT_EQ(FormatLocalTime("0", nullptr, 32), -1);
    EXPECT_EQ(FormatLocalTime("0", out, 0), -1);
    EXPECT_EQ(FormatLocalTime("9223372036854775807", out, sizeof out), -1) << "a time the conversion refuses";
}
