/*
 * Tests UnixTimeOf, which turns a UTC calendar date and time into seconds since 1970, and
 * ParseRetryAfter, which reads a Retry-After value against a given current time and yields a delay
 * in seconds. The value is either a decimal count of seconds or a date in one of three HTTP date
 * forms. Dates already passed give zero, and each delay is capped at kMaxRetryAfterSeconds. On
 * refusal, the delay argument is left untouched.
 */
#include "net/retry_after.h"

#include <gtest/gtest.h>

namespace {

// 1994-11-06 08:49:37 UTC, the date of the HTTP standard's examples.
constexpr int64_t kExample = 784111777;

TEST(UnixTimeOf, KnownDates) {
    EXPECT_EQ(0, UnixTimeOf(1970, 1, 1, 0, 0, 0));
    EXPECT_EQ(kExample, UnixTimeOf(1994, 11, 6, 8, 49, 37));
    // 29 February 2000 exists because 2000 is divisible by 400.
    EXPECT_EQ(951782400, UnixTimeOf(2000, 2, 29, 0, 0, 0));
    EXPECT_EQ(4107542400, UnixTimeOf(2100, 3, 1, 0, 0, 0));  // 2100 is no leap year
}

// The second date form's two-digit years read 94 as 1994 and 00 as 2000. A date thirty days ahead
// exceeds the one-week cap and is clipped; a date already passed gives zero. Seconds too large for
// any integer clip rather than wrap.
TEST(ParseRetryAfter, SecondsAndTheThreeDateForms) {
    struct Case {
        const char* value;
        int64_t now;
        uint32_t delay;
    } cases[] = {
        {"3600", 0, 3600},
        {"0", 0, 0},
        {"  120 ", 0, 120},
        {"604800", 0, 604800},
        {"604801", 0, kMaxRetryAfterSeconds},                  // a week at most
        {"99999999999999999999999", 0, kMaxRetryAfterSeconds},  // no overflow
        {"Sun, 06 Nov 1994 08:49:37 GMT", kExample - 90, 90},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kExample - 90, 90},
        {"Sun Nov  6 08:49:37 1994", kExample - 90, 90},
        {"sun, 06 nov 1994 08:49:37 gmt", kExample - 1, 1},    // names in any case
        {"Sun, 06 Nov 1994 08:49:37 GMT", kExample + 5000, 0},  // passed: now
        {"Sun, 06 Nov 1994 08:49:37 GMT", kExample - 30 * 86400, kMaxRetryAfterSeconds},
        {"Thu, 01 Jan 2037 00:00:00 GMT", UnixTimeOf(2036, 12, 31, 23, 0, 0), 3600},
        {"Wednesday, 01-Mar-00 00:00:00 GMT", UnixTimeOf(2000, 2, 29, 23, 59, 0), 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The delay starts at a value no case expects, so a parse that returned true without
        // writing would show.
        uint32_t delay = 12345;
        ASSERT_TRUE(ParseRetryAfter(c.value, c.now, delay));
        EXPECT_EQ(c.delay, delay);
    }
}

// Refused values include a sign, a fraction, a unit suffix, a day the month lacks, hour 24, a zone
// other than GMT, a repeated field, years before 1970 and a three-digit day.
TEST(ParseRetryAfter, RefusesWhatIsNeitherSecondsNorADate) {
    const char* cases[] = {
        "",
        "   ",
        "-5",
        "1.5",
        "3600s",
        "soon",
        "Sun, 06 Nov 1994 08:49 GMT",        // no seconds
        "Sun, 06 Foo 1994 08:49:37 GMT",     // no month
        "Sun, 31 Nov 1994 08:49:37 GMT",     // no such day
        "Sun, 29 Feb 1900 08:49:37 GMT",     // no leap year
        "Sun, 06 Nov 1994 24:00:00 GMT",
        "Sun, 06 Nov 1994 08:49:37 GMT GMT",
        "Sun, 06 Nov 1994 08:49:37 PST",
        "Sun, 06 Nov 1994 1994 08:49:37 GMT",
        "Sun, 06 Nov 1969 08:49:37 GMT",     // before 1970
        "Sun, 006 Nov 1994 08:49:37 GMT",
    };
    for (const char* value : cases) {
        SCOPED_TRACE(value);
        uint32_t delay = 7;
        EXPECT_FALSE(ParseRetryAfter(value, kExample, delay));
        EXPECT_EQ(7u, delay);
    }
}

}  // namespace
