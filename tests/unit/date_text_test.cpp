#include "driver/date_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

TEST(ParseDate, SecondsAndZonedDates) {
    const struct {
        const char* text;
        int64_t seconds;
    } cases[] = {
        {"@0", 0},
        {"@-1", -1},
        {"@1700000000", 1700000000},
        {"1970-01-01T00:00:00Z", 0},
        {"2006-03-14T09:26:53Z", 1142328413},
        {"2006-03-14 09:26Z", 1142328360},
        {"2000-02-29T12:00:00+01:00", 951822000},
        {"2000-02-29T12:00:00-0130", 951831000},
        {"1969-12-31T23:59:59Z", -1},
        {"2100-01-01T00:00:00Z", 4102444800},
    };
    for (const auto& c : cases) {
        int64_t seconds = 7;
        EXPECT_TRUE(parse_date(c.text, &seconds)) << c.text;
        EXPECT_EQ(seconds, c.seconds) << c.text;
    }
}

TEST(ParseDate, WithoutAZoneTheDateIsLocal) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    int64_t seconds = 0;
    EXPECT_TRUE(parse_date("2006-03-14 04:26:53", &seconds));
    EXPECT_EQ(seconds, 1142328413);
    EXPECT_TRUE(parse_date("2006-03-14", &seconds));
    EXPECT_EQ(seconds, 1142312400);
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(ParseDate, Refused) {
    for (const char* text :
         {"", "@", "@12x", "yesterday", "2006-3-14", "2006-02-30", "2006-13-01", "2006-03-14T25:00",
          "2006-03-14T09", "2006-03-14Zx", "2006-03-14T09:26:53+", "@99999999999999999999"}) {
        int64_t seconds = 7;
        EXPECT_FALSE(parse_date(text, &seconds)) << text;
        EXPECT_EQ(seconds, 7) << text;
    }
}

}  // namespace
